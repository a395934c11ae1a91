#pragma once
// The certificate details dialog: the status group boxes, the field list
// under a display selector with the details text of the selected line, and
// the buttons for installation, the online checks and the issuer.
#include <string>
#include <vector>

#include "certstore/CertStatusProof.h"
#include "gui/Controls.h"
#include "gui/Dialog.h"
#include "gui/ListControl.h"
#include "gui/dialogs/CertDlg.h"
#include "gui/dialogs/HandleMfcUIIfcs.h"

class MfcUICertDialog : public HandleMfcUIIfcs, public Dialog {
 public:
  MfcUICertDialog() = default;
  ~MfcUICertDialog() override;

  // Builds the content; false only when the field reader fails. The status
  // is overwritten when the certificate is evaluated here.
  bool init(const X509Certificate& cert, CertVerifyStatus& status, const TimeItem& time, double width);
  void handle(DlgItem* button);
  void refilter();
  void showLineDetails();

  // The status group boxes for an outer width.
  RefPtr<GroupBoxLumora> getSignatureGroupBox(double width);
  RefPtr<GroupBoxLumora> getValidityGroupBox(double width);
  RefPtr<GroupBoxLumora> getFingerprintGroupBox(double width);
  RefPtr<GroupBoxLumora> getQualifiedGroupBox(double width);
  UniString getSignatureText() const;
  UniString getValidityText() const;
  UniString getQualifiedText() const;

  // Read by the tests.
  const std::vector<CertDlgLine>& lines() const { return lines_; }
  const std::vector<int>& shownLines() const { return shown_; }
  const CertVerifyStatus& status() const { return status_; }
  ListBox* contentsList() const { return contents_.get(); }
  ComboBox* selector() const { return selector_.get(); }
  Edit* detailsText() const { return details_.get(); }
  Button* issuerButton() const { return issuerButton_.get(); }
  Button* ldapButton() const { return ldapButton_.get(); }
  Button* ocspButton() const { return ocspButton_.get(); }
  Button* installButton() const { return installButton_.get(); }
  Button* tcButton() const { return tcButton_.get(); }
  ListControl* fingerprintList() const { return fingerprints_.get(); }

 private:
  void fill(uint32_t mask);
  RefPtr<GroupBoxLumora> textGroupBox(int titleKey, int icon, const UniString& text, double width,
                                      double bottomMargin, bool withIssuerButton);

  RefPtr<ComboBox> selector_;
  RefPtr<ListBox> contents_;
  RefPtr<Button> ldapButton_;
  RefPtr<Button> ocspButton_;
  RefPtr<Button> installButton_;
  RefPtr<Button> tcButton_;
  RefPtr<Button> issuerButton_;
  RefPtr<Edit> details_;
  RefPtr<ClickHandler> buttonHandler_;
  RefPtr<ListControl> fingerprints_;
  std::vector<CertDlgLine> lines_;
  std::vector<int> shown_;
  std::vector<uint32_t> masks_;
  TimeItem time_;
  RefPtr<CertEntry> entry_;
  CertVerifyStatus status_;
  X509Certificate cert_;
  double width_ = 36.0;
};
