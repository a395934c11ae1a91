#pragma once
// The online check of one certificate for a verification protocol: the OCSP
// check copies its outcome into the builder's check record, and the printer
// documents each check as one section of the node "OCSPProtocoll".
#include <memory>

#include "net/PerformOcsp.h"
#include "report/ProtocollResult.h"
#include "status/StatusTree.h"

class OCSPProtokoll : public CertCheckVerifier {
 public:
  OCSPProtokoll(LogicGuiIfc* gui, OcspAddress* ocspAddress, ServerParams* serverSettings, ProxyParams* proxySettings);

  bool verifyCert(CertCheckRecord& record) override;

  LogicGuiIfc* gui;
  OcspAddress* ocspAddress;
  ServerParams* serverSettings;
  ProxyParams* proxySettings;
  // Not owned; null: each check makes its own adapter.
  PerformOcsp* check = nullptr;

 protected:
  // The check object of the last verifyCert; an adapter made for a check
  // lives until the next one, so that the printer can read it.
  PerformOcsp* lastCheck_ = nullptr;
  std::unique_ptr<PerformOcspAdapter> ownAdapter_;
};

class OCSPPrint : public OCSPProtokoll, public TreePrinter {
 public:
  OCSPPrint(LogicGuiIfc* gui, OcspAddress* ocspAddress, ServerParams* serverSettings, ProxyParams* proxySettings);

  bool verifyCert(CertCheckRecord& record) override;
};

// The check object of the protocol creation: the adapter's evaluation, with
// the progress display its owner gives it.
class PerformUiOcspVerificationProtocoll : public PerformOcspAdapter {
 public:
  using PerformOcspAdapter::PerformOcspAdapter;
};
