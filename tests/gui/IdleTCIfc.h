#pragma once
// A directory-service interface that answers nothing beyond whether a
// check could run: tests override the few calls they follow.
#include "gui/dialogs/UiGenInstanceIfc.h"

class IdleTCIfc : public TCIfc {
 public:
  UniString getIssuerDN(const X509Certificate&) override { return UniString(); }
  UniString getSerialNumber(const X509Certificate&) override { return UniString(); }
  void showError(const UniString&) override {}
  bool getResponseCertFilename(const X509Certificate&, UniString&) override { return false; }
  void proofCertStatus(const UniString&, const UniString&) override {}
  bool hasResponseCert() override { return false; }
  void viewResponseCert() override {}
  void downloadCert(const UniString&, const UniString&) override {}
  UniString getSignatureStatus() override { return UniString(); }
  UniString getMicAlgorithm() override { return UniString(); }
  UniString getResponseText() override { return UniString(); }
};
