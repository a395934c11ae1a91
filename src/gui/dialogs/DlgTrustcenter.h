#pragma once
// The dialog of the certificate authority's directory service: issuer and
// serial number of a certificate in two fields, the online status query
// with the check of its signed reply, and the download of the certificate.
#include <cstdint>

#include "gui/Controls.h"
#include "gui/Dialog.h"
#include "gui/ItemLayout.h"
#include "gui/dialogs/HandleMfcUIIfcs.h"
#include "x509/X509Certificate.h"

class TCVelmoraWex : public HandleMfcUIIfcs {
 public:
  TCVelmoraWex() = default;
  ~TCVelmoraWex() override;

  ItemBox* getTCItem(double width, double left, double top, double right, double bottom, TCIfc* tc,
                     const X509Certificate& certificate);
  virtual void clickProofCert();
  virtual void clickViewCert();
  virtual void clickDownloadCert();
  intptr_t dispatchClick(DlgItem* button);

 protected:
  void refresh(TCIfc* tc);
  void query(bool download);

  RefPtr<ItemBox> panel_;
  RefPtr<Edit> issuerField_;
  RefPtr<Edit> serialField_;
  RefPtr<Edit> certStatusField_;
  RefPtr<Button> queryButton_;
  RefPtr<Button> displayButton_;
  RefPtr<Button> downloadButton_;
  RefPtr<Label> signatureValue_;
  RefPtr<Label> algorithmValue_;
  X509Certificate certificate_;
};

class TCClickHandler : public ClickHandler {
 public:
  explicit TCClickHandler(TCVelmoraWex* panel) : panel_(panel) {}
  int handle(DlgItem* item) override {
    panel_->dispatchClick(item);
    return 0;
  }

 private:
  TCVelmoraWex* panel_;
};

class DlgTrustcenter : public Dialog, public TCVelmoraWex {
 public:
  ~DlgTrustcenter() override;
  static bool showDialog(TCIfc* tc, X509Certificate certificate);
  bool runDlg(TCIfc* tc, const X509Certificate& certificate, double width);

 private:
  RefPtr<ItemBox> bottomRow_;
};
