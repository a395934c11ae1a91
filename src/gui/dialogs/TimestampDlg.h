#pragma once
// The outcome of checking one signer's time stamp: the service, the token's
// fields, the verdict with its icon, and the authority's certificate.
#include "cms/TimestampIfc.h"
#include "gui/Controls.h"
#include "gui/Dialog.h"
#include "gui/MsgBox.h"
#include "gui/dialogs/ItemDialogIfcs.h"

class TimestampDlg : public Dialog {
 public:
  TimestampDlg(ItemDialogGuiIfc* gui, ItemDialogLogicIfc* logic, ResultIconSource* icons)
      : gui(gui), logic(logic), icons(icons) {}
  ~TimestampDlg() override;
  // Asks the service, downloads the authority's certificate, checks the
  // token and builds the dialog; always true.
  bool init(TimestampIfc& client, const std::u16string& subject);

  RefPtr<Button> certificateButton;
  RefPtr<Button> closeButton;
  ByteVec certificateBytes;
  ItemDialogGuiIfc* gui;
  ItemDialogLogicIfc* logic;
  ResultIconSource* icons;
  // The verdict: the token stamps the item and is signed by an authority
  // whose certificate leads to an installed trust anchor.
  bool verified = false;
  UniString verdictText;
};

class TSCertClickHdl : public ClickHandler {
 public:
  TSCertClickHdl(TimestampDlg* dialog, Button* button) : dialog_(dialog), button_(button) {}
  int handle(DlgItem* item) override;

 private:
  TimestampDlg* dialog_;
  Button* button_;
};

// Builds, runs and destroys the dialog on the calling thread.
void runTimestampDlg(ItemDialogGuiIfc* gui, ItemDialogLogicIfc* logic, ResultIconSource* icons, TimestampIfc& client,
                     const std::u16string& subject);
