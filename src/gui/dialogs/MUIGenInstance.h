#pragma once
// The generator of the certificate dialogs' logic objects for one result
// dialog, and the certificate installation through the shell.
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
  // Writes the certificate as a .cer file and opens it; false only
  // without a logic object.
  bool installCert(const X509Certificate& certificate) override;

  ItemDialogLogicIfc* logic;
};
