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

// Opens an item's content: written under its base name into a private
// directory (a PDF item exports its signed object there), opened only when
// name and content are one of the document types allowed. False when
// nothing was opened; the GUI was told why, each refusal and failure in
// its own text.
bool openItemContent(QvtData& item, ItemDialogGuiIfc& gui);
// Why a written file is not handed to the shell, judged by its name and
// first bytes; None: a document of an allowed type.
enum class OpenRefusal { None, Executable, NotPlain, UnknownType, ContentMismatch };
OpenRefusal openRefusal(const std::string& path);
// Whether the file's name and its first bytes make it a document that may
// be handed to the shell (never an executable, script, desktop entry or link).
bool isOpenableDocument(const std::string& path);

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

  TimestampIfc client;
  std::u16string subject;
  int index;
  QvtData* item;
  ItemDialogGuiIfc* gui;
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

 private:
  std::mutex lock_;
  std::vector<std::unique_ptr<TimeStampThread>> made_;
};
