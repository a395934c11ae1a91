#pragma once
// The buttons of the verification result dialog: the time stamp check on a
// thread of its own, opening the signed content, the verification protocol
// and the image comparison.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cms/TimestampIfc.h"
#include "core/ThreadQR04.h"
#include "core/UniString.h"
#include "gui/DlgItem.h"
#include "gui/dialogs/ItemDialogIfcs.h"
#include "report/DlgVerificationProtocollParams.h"

class Button;
class ItemDialog;
class QvtData;

class TSClickHdl : public ClickHandler {
 public:
  TSClickHdl(ItemDialog* dialog, Button* button) : dialog_(dialog), button_(button) {}
  int handle(DlgItem* item) override;

 private:
  ItemDialog* dialog_;
  Button* button_;
};

class OpenFile : public ClickHandler {
 public:
  explicit OpenFile(ItemDialog* dialog) : dialog_(dialog) {}
  int handle(DlgItem* item) override;

 private:
  ItemDialog* dialog_;
};

class VerificationProtocollListener : public ClickHandler {
 public:
  explicit VerificationProtocollListener(ItemDialog* dialog) : dialog_(dialog) {}
  int handle(DlgItem* item) override;

 private:
  ItemDialog* dialog_;
};

class ImageCompareClickHdl : public ClickHandler {
 public:
  explicit ImageCompareClickHdl(ItemDialog* dialog) : dialog_(dialog) {}
  int handle(DlgItem* item) override;

 private:
  ItemDialog* dialog_;
};

// Opens an item's content: written under its own name into a private
// directory (a PDF item exports its signed revision there as a PDF) and
// handed to the desktop's opener unless it is a program. False when
// nothing was opened; the GUI was told why, each refusal and failure in
// its own text.
// The viewer is started without waiting for it; when it ends without
// having taken the file, the window is told (WM_SHELL_OPEN_FAILED).
bool openItemContent(QvtData& item, ItemDialogGuiIfc& gui, ui::Handle window = 0);
// The warning that no program takes the file, with its path.
UniString noProgramText(const std::string& path);
// The temporary folder of the openings (TMPDIR or /tmp).
std::string temporaryFolder();
// Removes the openings' folders in the folder whose processes have ended.
void removeStaleOpenFolders(const std::string& folder);
// Why a written file is not handed to the opener: a program or script by
// its executable bit, its ending or its first bytes (desktop entries
// included), or no plain file; None: any other file.
enum class OpenRefusal { None, Executable, NotPlain };
OpenRefusal openRefusal(const std::string& path);

// The read interface of the verification-protocol dialog over the record
// the protocol creation filled.
class VerificationProtocollParamsAdapter {
 public:
  DlgVerificationProtocollParams params;
  bool showClicked() {
    params.showClicked();
    return true;
  }
  bool isResultUndecided() const { return params.resultState == 2; }
};

// The time stamp work item: loads the signer's token into the client, then
// has the time stamp result shown.
class TimeStampThreadIfc {
 public:
  TimeStampThreadIfc(QvtData* item, ItemDialogGuiIfc* gui, int index, const std::string& server, int port);
  virtual ~TimeStampThreadIfc() = default;
  virtual bool workIfc();
  virtual void afterFinishIfc();
  virtual void start() = 0;
  virtual bool workSucceeded() { return false; }
  // Shows the outcome on the calling thread.
  void showOutcome();

  TimestampIfc client;
  std::u16string subject;
  int index;
  QvtData* item;
  ItemDialogGuiIfc* gui;
  // The dialog whose thread shows the outcome (0: the work's own thread).
  ui::Handle resultWindow = 0;
};

class TimeStampThread : public TimeStampThreadIfc {
 public:
  using TimeStampThreadIfc::TimeStampThreadIfc;
  ~TimeStampThread() override;
  void start() override;
  bool workSucceeded() override { return succeeded_; }
  // Waits until the work has ended.
  void join();

 private:
  static unsigned routine(void* self);
  ThreadQR04 thread_;
  bool succeeded_ = false;
};

// Makes the work objects and keeps them (and their threads) until it is
// destroyed, which waits for every one still running: the item and the GUI
// services they borrow belong to the same verification.
class GenTimeStampThread {
 public:
  virtual ~GenTimeStampThread();
  virtual TimeStampThreadIfc* genTimeStampThread(QvtData* item, ItemDialogGuiIfc* gui, int index,
                                                 const std::string& server, int port);
  void waitAll();
  // True for a work object made here and not yet waited for.
  bool holds(const TimeStampThreadIfc* work);

 private:
  std::mutex lock_;
  std::vector<std::unique_ptr<TimeStampThread>> made_;
};
