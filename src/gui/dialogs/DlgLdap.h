/*
 * Separates the panel from its window: LdapWex builds the panel and reacts to its buttons, and
 * DlgLdap inherits it beside Dialog to show it modally. LdapClickHandler links the two directions,
 * passing a button's click back to LdapWex.
 */
#pragma once
// The result of an online look-up in an LDAP directory: the server, the
// verdict on the certificate, the directory's answer and the status of the
// query, with the returned certificate and the revocation-list download.
#include <cstdint>

#include "gui/Controls.h"
#include "gui/Dialog.h"
#include "gui/ItemLayout.h"
#include "gui/dialogs/UiGenInstanceIfc.h"
#include "x509/X509Certificate.h"

class LdapWex {
 public:
  LdapWex() = default;
  ItemBox* getLdapItem(double width, double left, double top, double right, double bottom, LdapIfc* ldap,
                       X509Certificate certificate, UniString serverAddress, UniString resultText,
                       bool certStatus, const UniString& certStatusText, bool queryStatus,
                       const UniString& queryStatusText);
  // Virtual, so a derived class can change what a button does while dispatchClick keeps choosing
  // between them.
  virtual void clickResponseCert();
  virtual void clickDownloadCrl();
  intptr_t dispatchClick(DlgItem* button);

 protected:
  // Protected and not virtual: outside code can't delete an object through an LdapWex pointer,
  // only through its full type or Dialog.
  ~LdapWex();

  RefPtr<ItemBox> panel_;
  RefPtr<Button> responseCertButton_;
  RefPtr<Button> downloadButton_;
  // Borrowed, not owned; it must stay alive while the panel can be clicked, and may be null.
  LdapIfc* ldap_ = nullptr;
  X509Certificate certificate_;
};

class LdapClickHandler : public ClickHandler {
 public:
  explicit LdapClickHandler(LdapWex* panel) : panel_(panel) {}
  // The result of dispatchClick is dropped; the toolkit gets 0 for handled and unknown items
  // alike.
  int handle(DlgItem* item) override {
    panel_->dispatchClick(item);
    return 0;
  }

 private:
  LdapWex* panel_;
};

class DlgLdap : public Dialog, public LdapWex {
 public:
  ~DlgLdap() override;
  static bool showDialog(LdapIfc* ldap, X509Certificate certificate, UniString serverAddress, UniString resultText,
                         bool certStatus, UniString certStatusText, bool queryStatus, UniString queryStatusText);
  bool runDlg(LdapIfc* ldap, const X509Certificate& certificate, const UniString& serverAddress,
              const UniString& resultText, bool certStatus, const UniString& certStatusText, bool queryStatus,
              const UniString& queryStatusText, double width);

 private:
  RefPtr<ItemBox> bottomRow_;
};
