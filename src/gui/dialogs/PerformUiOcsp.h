#pragma once
// The OCSP check for a user in front of the result dialog: each request
// behind the progress dialog, the ladder of proxy and responder
// authentication, and the outcome in the OCSP result dialog.
#include "gui/dialogs/OcspUiIfc.h"
#include "net/PerformOcsp.h"

class DlgAuthCredentials;

class PerformUiOcsp : public PerformOcsp, public OcspUiIfc {
 public:
  PerformUiOcsp(LogicGuiIfc* gui, OcspAddress* address, ServerParams* ocspSettings, ProxyParams* proxySettings);
  ~PerformUiOcsp() override;

  bool couldProofOcsp(RefPtr<CertEntry> entry) override { return PerformOcsp::couldProofOcsp(entry.get()); }
  bool enableProofOcsp(RefPtr<CertEntry> entry) override { return PerformOcsp::enableProofOcsp(entry.get()); }
  bool enableProofOcsp(CertEntry* entry) override { return PerformOcsp::enableProofOcsp(entry); }
  void proofOcsp(RefPtr<CertEntry> entry) override { proofOcsp(entry.get()); }
  void proofOcsp(CertEntry* entry) override;
  bool handleOcspResponse() override;
  bool couldSaveOcspResponse() override { return hasResponse(); }
  void saveOcspResponse() override { PerformOcsp::saveOcspResponse(); }
  bool hasOcspCert() override;
  void showOcspCert() override;

  // The holder given to the client before each request; the process-wide
  // one unless a test sets its own.
  void setAuthHolder(DlgAuthCredentials* holder) { holder_ = holder; }
  // What the last check showed in the result dialog (for its callers' logs).
  struct Shown {
    bool dialog = false;
    bool good = false;
    bool signatureOk = false;
    UniString certStatusText;
    UniString signatureText;
  };
  const Shown& lastShown() const { return shown_; }

 private:
  // The reason the answer does not count, empty when it does.
  std::u16string judgementReason();

  DlgAuthCredentials* holder_;
  Shown shown_;
};
