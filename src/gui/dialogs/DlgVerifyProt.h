/*
 * Separates what the summary shows from how it is shown. The dialog reads texts and results
 * through VerifyProtIfc, and VerifyProtParams answers from the protocol parameters plus three
 * texts that fillVerifyProtTexts sets beforehand. VerifyProtWex builds the panel and answers its
 * info button; DlgVerifyProt derives from it and adds the window and the bottom row. Each of the
 * two has its own click handler class, because dispatchClick is not virtual.
 */
#pragma once
// The summary of a written verification protocol: the verified file, the
// time, the protocol folder, the verdict with its icon, the qualified
// signatures and the three checks made, with a button that opens the file.
#include <cstdint>
#include <string>

#include "gui/Controls.h"
#include "gui/Dialog.h"
#include "gui/ItemLayout.h"
#include "report/DlgVerificationProtocollParams.h"

// The texts and verdicts the dialog shows; borrowed for the dialog's run.
class VerifyProtIfc {
 public:
  virtual UniString getFileName() = 0;
  virtual UniString getVerificationTime() = 0;
  virtual std::u16string getFileNameLabel() = 0;
  virtual std::u16string getTimeLabel() = 0;
  virtual UniString getPathLabel() = 0;
  virtual UniString getLogDirectory() = 0;
  virtual std::u16string getResultTitle() = 0;
  virtual std::u16string getInfoButtonText() = 0;
  // Read when the info button is clicked, not when the panel is built.
  virtual std::u16string getInfoText() = 0;
  virtual std::u16string getStatusOkText() = 0;
  virtual std::u16string getStatusFailedText() = 0;
  virtual std::u16string getStatusLocalOnlyText() = 0;
  virtual std::u16string getDocumentHeading() = 0;
  virtual std::u16string getDocumentOkText() = 0;
  virtual std::u16string getDocumentFailedText() = 0;
  virtual std::u16string getCertHeading() = 0;
  virtual std::u16string getCertOkText() = 0;
  virtual std::u16string getCertFailedText() = 0;
  virtual std::u16string getOnlineHeading() = 0;
  virtual std::u16string getOnlineOkText() = 0;
  virtual std::u16string getOnlineFailedText() = 0;
  virtual std::u16string getShowLogText() = 0;
  virtual std::u16string getTitle() = 0;
  virtual std::u16string getAccomplishedTitle() = 0;
  // Read anew at each click on the log button, so a path changed during the run takes effect.
  virtual UniString getLogFilePath() = 0;
  virtual std::u16string getQualifiedText() = 0;
  virtual std::u16string getQualifiedTitle() = 0;
  // 0 selects the ok text, 1 the failed text and any other value the local-only text; only 0, 1
  // and 2 have an icon.
  virtual int getResultState() = 0;
  // Selects both the icon and the text of the document check.
  virtual bool isDocumentOk() = 0;
  virtual bool isCertOk() = 0;
  virtual bool isOnlineOk() = 0;
  virtual bool isQualified() = 0;
  virtual void showClicked() = 0;
  // Decides whether the info button exists. The dialog asks this apart from getResultState, so an
  // implementation has to keep the two in step.
  virtual bool isLocalOnly() = 0;

 protected:
  // Protected and not virtual: code outside cannot delete an object through this interface, which
  // suits one that is only borrowed.
  ~VerifyProtIfc() = default;
};

// The interface over the parameters the protocol creation filled.
class VerifyProtParams : public DlgVerificationProtocollParams, public VerifyProtIfc {
 public:
  UniString getFileName() override { return fileName; }
  UniString getVerificationTime() override { return verificationTime; }
  std::u16string getFileNameLabel() override { return fileNameLabel; }
  std::u16string getTimeLabel() override { return timeLabel; }
  UniString getPathLabel() override { return pathLabel; }
  UniString getLogDirectory() override { return logDirectory; }
  std::u16string getResultTitle() override { return resultTitle; }
  std::u16string getInfoButtonText() override { return infoButtonText; }
  std::u16string getInfoText() override { return infoText; }
  std::u16string getStatusOkText() override { return statusOkText; }
  std::u16string getStatusFailedText() override { return statusFailedText; }
  std::u16string getStatusLocalOnlyText() override { return statusLocalOnlyText; }
  std::u16string getDocumentHeading() override { return documentHeading; }
  std::u16string getDocumentOkText() override { return documentOkText; }
  std::u16string getDocumentFailedText() override { return documentFailedText; }
  std::u16string getCertHeading() override { return certHeading; }
  std::u16string getCertOkText() override { return certOkText; }
  std::u16string getCertFailedText() override { return certFailedText; }
  std::u16string getOnlineHeading() override { return onlineHeading; }
  std::u16string getOnlineOkText() override { return onlineOkText; }
  std::u16string getOnlineFailedText() override { return onlineFailedText; }
  std::u16string getShowLogText() override { return showLogText; }
  std::u16string getTitle() override { return title; }
  std::u16string getAccomplishedTitle() override { return accomplishedTitle; }
  UniString getLogFilePath() override { return logFilePath; }
  std::u16string getQualifiedText() override { return qualifiedText; }
  std::u16string getQualifiedTitle() override { return qualifiedTitle; }
  int getResultState() override { return resultState; }
  bool isDocumentOk() override { return documentOk; }
  bool isCertOk() override { return certOk; }
  bool isOnlineOk() override { return onlineOk; }
  bool isQualified() override { return qualified; }
  // The base must be named here; an unqualified call would reach this override again and recurse
  // without end.
  void showClicked() override { DlgVerificationProtocollParams::showClicked(); }
  // Derived from the state instead of stored, so the info button and the local-only verdict cannot
  // disagree.
  bool isLocalOnly() override { return resultState == 2; }

  std::u16string showLogText;        // VXB_VLOG_SHOW
  std::u16string title;              // VXB_VLOG
  std::u16string accomplishedTitle;  // VXB_VLOG_PROOF
};

// Fills the three texts the protocol parameters do not hold.
void fillVerifyProtTexts(VerifyProtParams& params);

// The panel without a window, for a dialog to place among its items. The object must outlive the
// use of the panel, because the info button's handler points back to it.
class VerifyProtWex {
 public:
  VerifyProtWex() = default;
  ~VerifyProtWex();
  // Builds the panel anew; null without an interface.
  ItemBox* getVerifyProtItem(double width, double left, double top, double right, double bottom, VerifyProtIfc* ifc);
  // Hidden, not overridden, by the method of the same name in DlgVerifyProt: the static type of
  // the pointer decides which one runs.
  void dispatchClick(DlgItem* button);

 private:
  RefPtr<ItemBox> panel_;
  // Null unless the last panel was built for a local-only result.
  RefPtr<Button> infoButton_;
  VerifyProtIfc* ifc_ = nullptr;
};

class DlgVerifyProt : public Dialog, public VerifyProtWex {
 public:
  ~DlgVerifyProt() override;
  static bool showDialog(VerifyProtIfc* ifc);
  // Returns only once the dialog is closed; false without an interface, in which case no window
  // appears.
  bool runDlg(VerifyProtIfc* ifc, double width);
  void dispatchClick(DlgItem* button);
  // A log file that no program took is told here, on the dialog's thread.
  intptr_t windowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam, bool& handled) override;

 private:
  RefPtr<ItemBox> bottomRow_;
  RefPtr<Button> okButton_;
  RefPtr<Button> showLogButton_;
  // A second pointer beside the one in VerifyProtWex, which is private there. runDlg sets both to
  // the same interface, and each dispatchClick uses its own.
  VerifyProtIfc* ifc_ = nullptr;
};

// Calls through DlgVerifyProt and so reaches the version that knows the log button. The owner is
// not held, only pointed to; it has to exist as long as clicks can arrive.
class VerifyProtClickHandler : public ClickHandler {
 public:
  explicit VerifyProtClickHandler(DlgVerifyProt* owner) : owner_(owner) {}
  int handle(DlgItem* item) override {
    owner_->dispatchClick(item);
    return 0;
  }

 private:
  DlgVerifyProt* owner_;
};

// Looks like the handler above, but the call through VerifyProtWex reaches the base version, which
// knows the info button. With one handler type for both, one of the buttons would stop reacting.
class VerifyProtPanelClickHandler : public ClickHandler {
 public:
  explicit VerifyProtPanelClickHandler(VerifyProtWex* owner) : owner_(owner) {}
  int handle(DlgItem* item) override {
    owner_->dispatchClick(item);
    return 0;
  }

 private:
  VerifyProtWex* owner_;
};
