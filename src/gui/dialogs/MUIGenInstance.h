#pragma once
// The generator of the certificate dialogs' logic objects for one result
// dialog, and the certificate installation into the trusted issuers.
#include "gui/dialogs/ItemDialogIfcs.h"
#include "gui/dialogs/UiGenInstanceIfc.h"

class MUIGenInstance : public UiGenInstanceIfc {
 public:
  explicit MUIGenInstance(ItemDialogLogicIfc* logic) : logic(logic) {}
  InstallCertIfc* newInstanceInstallCertIfc() override;
  LdapIfc* newInstanceLdapIfc() override;
  OcspUiIfc* newInstanceOcspIfc() override;
  TCIfc* newInstanceTCIfc() override;

  ItemDialogLogicIfc* logic;  // borrowed, may be null
};

class QvtLogicInstallCert : public InstallCertIfc {
 public:
  explicit QvtLogicInstallCert(ItemDialogLogicIfc* logic) : logic(logic) {}
  // Asks, naming the certificate and its fingerprints, then writes it into
  // the folder of trusted issuer certificates and says what it did or why
  // it could not; true when the certificate is in the folder.
  bool installCert(const X509Certificate& certificate) override;

  ItemDialogLogicIfc* logic;
};
