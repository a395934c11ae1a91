#pragma once
// A dialog's holder of the UI interfaces: asks the registered generator once
// for each, keeps what it got and deletes what it made.
#include "gui/dialogs/OcspUiIfc.h"
#include "gui/dialogs/UiGenInstanceIfc.h"

class HandleMfcUIIfcs {
 public:
  HandleMfcUIIfcs() = default;
  virtual ~HandleMfcUIIfcs();
  HandleMfcUIIfcs(const HandleMfcUIIfcs&) = delete;
  HandleMfcUIIfcs& operator=(const HandleMfcUIIfcs&) = delete;

  InstallCertIfc* getInstallCertIfc();
  LdapIfc* getLdapIfc();
  OcspUiIfc* getOcspIfc();
  TCIfc* getTCIfc();
  // Borrows the interface; null changes nothing.
  void setTCIfc(TCIfc* tc);

 protected:
  InstallCertIfc* v_instCertIfc = nullptr;
  LdapIfc* v_ldapIfc = nullptr;
  OcspUiIfc* v_ocspIfc = nullptr;
  TCIfc* v_tcIfc = nullptr;
  bool ownsInstCert_ = false;
  bool ownsLdap_ = false;
  bool ownsOcsp_ = false;
  bool ownsTC_ = false;
};
