#pragma once
// The verification result dialog: whether the signed data is unchanged,
// who signed (the certificate and status panel), when the selected signer
// signed, and the buttons of the protocol, the time stamp and the content.
#include <string>

#include "certstore/CertStatusProof.h"
#include "gui/Controls.h"
#include "gui/Dialog.h"
#include "gui/MsgBox.h"
#include "gui/dialogs/CertSelectWex.h"
#include "gui/dialogs/ItemDialogIfcs.h"

class GenTimeStampThread;
class QvtCertItem;
class QvtData;

// The check time the dialog hands to a signer's status record.
struct CheckTimeRecord {
  std::string time;
  bool timeGiven = false;
  bool flag2 = true;
  bool flag3 = false;
  UniString itemName;
};

// Takes the record's time when it differs from the stored one (the record
// is then to be judged again); false when it is the same.
bool setTimeToCheck(CertVerifyStatus& status, const CheckTimeRecord& record);

class ItemDialog : public Dialog, public CertSelectWex {
 public:
  ItemDialog(ItemDialogGuiIfc* gui, ItemDialogLogicIfc* logic, ResultIconSource* icons, GenTimeStampThread* factory);
  ~ItemDialog() override;

  void update(Observable* observable) override;
  TimeItem getTimeItem(int index) override { return getCheckTime(index); }
  void addVerdictFindings(int index, CertVerifyStatus& status) override;
  int verdictMark(int index) override;
  TimeItem getCheckTime(int index);
  void updateLabels();
  RefPtr<DlgItem> buildImageComparisonGroup();
  // An opening of the content that no program took is told here, on the dialog's thread.
  intptr_t windowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam, bool& handled) override;

  QvtData* item() const;
  CheckTimeRecord checkTimeOf(int index) const;
  // The failing signer's reason when no signature found the data changed
  // and one was refused for another reason (its signed attributes, an
  // algorithm the library does not support); empty otherwise.
  std::string notVerifiedReason() const;
  // The signer of a panel row and the item it signed; null when the row has none.
  QvtCertItem* signerAt(int row, QvtData** signedItem = nullptr, int* indexInItem = nullptr) const;
  int signerCount() const;

  ItemDialogGuiIfc* gui;
  ItemDialogLogicIfc* logic;
  ResultIconSource* icons;
  GenTimeStampThread* timeStampFactory;
  int currentSigner = -1;
  RefPtr<FormattedLabel> timeKindLabel;
  RefPtr<FormattedLabel> timeValueLabel;
  RefPtr<FormattedLabel> statusLabel;
  RefPtr<Button> timestampButton;
  RefPtr<Button> protocolButton;
  RefPtr<Button> okButton;
  RefPtr<Button> startButton;
  RefPtr<Button> openFileButton;
  RefPtr<Icon> statusIcon;
  bool dataValid = false;
};
