/*
 * Runs the online status check of one certificate and documents it. The base check picks a check
 * object, hands it the signing time, the response file and the state of any response at hand, and
 * copies the outcome into the record. The printing check first works out which responder to ask,
 * clears the record, calls the base check and turns the filled record into the lines of one
 * section. Both share the pointer to the last check object, from which the printer afterwards
 * reads the host, the port and the failure.
 */
#include "report/doc/OCSPPrint.h"

#include "certstore/CertEntry.h"
#include "certstore/CertStatusProof.h"
#include "certstore/X509Manager.h"
#include "core/File.h"
#include "core/Trace.h"
#include "messages/OCSP2StrMap.h"
#include "net/AddressUtils.h"
#include "report/CertVerifyPrinter.h"
#include "report/doc/OnlineAnswerText.h"

namespace {

// Gives the address lookups the certificate's own OCSP address, or an empty text for an invalid
// certificate. It keeps only a reference, so the certificate has to outlive it.
class CertificateAddress : public CertOcspAddressIfc {
 public:
  explicit CertificateAddress(const X509Certificate& cert) : cert_(cert) {}
  std::string getOCSPAddress() const override { return cert_.valid ? cert_.getOCSPAddress() : std::string(); }

 private:
  const X509Certificate& cert_;
};

const char* yesNo(bool value) { return value ? "yes" : "no"; }

UniString ocspText(int32_t id, const std::u16string& value) {
  return UniString(wformat(getOcspMsgText(id).c_str(), value.c_str()));
}

// The adapter a check without a check object of its own uses; kept until
// the next check, so that the printer can read where it went.
PerformOcsp* adapterFor(OCSPProtokoll& protokoll, std::unique_ptr<PerformOcspAdapter>& adapter) {
  // The assignment destroys the adapter of the previous check, to which lastCheck_ may still
  // point; verifyCert sets lastCheck_ anew right after this call.
  adapter = std::make_unique<PerformOcspAdapter>(protokoll.gui, protokoll.ocspAddress, protokoll.serverSettings,
                                                 protokoll.proxySettings);
  return adapter.get();
}

}  // namespace

OCSPProtokoll::OCSPProtokoll(LogicGuiIfc* guiIn, OcspAddress* address, ServerParams* server, ProxyParams* proxy)
    : gui(guiIn), ocspAddress(address), serverSettings(server), proxySettings(proxy) {}

// True only for an answer that is available, correctly signed and trusted. A false result can
// still leave the details of an answer in the record.
bool OCSPProtokoll::verifyCert(CertCheckRecord& record) {
  TRACE_SCOPE("OCSPProtokoll::verifyCert");
  std::string signTime;
  if (record.entry && record.entry->getVerifyStatusPtr() != nullptr)
    signTime = record.entry->getVerifyStatusPtr()->timeToCheckAgainst;
  PerformOcsp* c = check;
  if (c == nullptr) {
    TRACE("Use OCSPPerform Adapter");
    c = adapterFor(*this, ownAdapter_);
  }
  lastCheck_ = c;
  c->signTime = UniString(signTime);
  TRACE("Using SignTime %s", signTime.c_str());
  // File name and flag go in before the check, so a record that already holds a response presents
  // it to the check object. The flag is read back afterwards as the outcome.
  c->responseFileName = record.responseFile;
  c->responseAvailable = record.flags.responseReceived;
  // The check object serves every certificate: nothing of the last check
  // may count for this one.
  c->signatureVerified = false;
  TRACE("enableProofOCSP...");
  bool result = false;
  // A refused check copies nothing and the record keeps the values it came with, so a caller that
  // reuses a record has to clear it first, as OCSPPrint::verifyCert does.
  if (!c->enableProofOcsp(record.entry.get())) {
    TRACE("!enableProofOCSP");
  } else {
    TRACE("proofOCSP...");
    c->proofOcsp(record.entry.get());
    TRACE("...proofOCSP");
    if (c->responseAvailable) {
      TRACE("saveResponse (%s)...", record.responseFile.toString().c_str());
      c->saveOcspResponse();
      TRACE("Cert Revoced %s", yesNo(!c->revocationTime.empty()));
      if (!c->revocationTime.empty()) TRACE("Cert RevocationTime %s", c->revocationTime.toString().c_str());
      record.revocationTime = c->revocationTime;
      // The reason code counts only together with a revocation time; without one the record gets
      // -1, for which ocspReasonName gives an empty name.
      record.revocationReason = c->revocationTime.empty() ? -1 : c->response.tbs.response.revocationReason;
      record.flags.certGood = c->certGood;
      record.responseTime = c->responseTime;
      record.resultTexts[0] = c->statusText;
      record.resultTexts[1] = c->detailText;
      record.resultTexts[2] = c->signatureCheckText;
      record.furtherTexts[0] = c->revocationText;
      record.furtherTexts[1] = c->signingTimeText;
      record.flags.revokedAfterSigning = c->revokedAfterSigning;
      record.flags.hasRevocationTime = c->hasRevocationTime;
      record.flags.hasOcspAddress = c->hasOcspAddress;
      record.flags.responseSuccessful = c->response.status == 0;
      record.responderEntry.reset();
      if (!c->response.certificates.empty())
        X509Manager::getInstance()->getOrCreateEntry(record.responderEntry, c->response.certificates.front(), true,
                                                     true);
    }
    record.flags.responseReceived = c->responseAvailable;
    // Verified means the answer's signature checked out and the answer
    // counts: it answers this certificate, from an authorised, current signer.
    result = c->responseAvailable && c->signatureVerified && c->response.isTrusted();
    // The first cause that fits wins: the failure the check object reports, then the responder's
    // refusal, then the judgement of the answer. An unverified signature is told as BadSignature,
    // whatever the judgement holds.
    if (!result && c->getFailure() != nullptr) record.failureText = UniString(c->getFailure()->describe());
    else if (!result && c->responseAvailable && c->response.status != 0)
      record.failureText = c->statusText;  // the responder's refusal: "Please try again later."
    else if (!result && c->responseAvailable)
      record.failureText = UniString(ocspJudgementCause(c->signatureVerified ? c->response.judgement
                                                                             : OcspJudgement::BadSignature));
  }
  TRACE("return %s", result ? "true" : "false");
  return result;
}

OCSPPrint::OCSPPrint(LogicGuiIfc* guiIn, OcspAddress* address, ServerParams* server, ProxyParams* proxy)
    : OCSPProtokoll(guiIn, address, server, proxy), TreePrinter(nullptr, StatusNodeName("OCSPProtocoll")) {}

// Prints a section whether or not the check succeeds, and closes it with a separator. Without an
// address to ask, it ends after the notice and does not reach the base check.
bool OCSPPrint::verifyCert(CertCheckRecord& record) {
  TRACE_SCOPE("OCSPPrint::verifyCert");
  TRACE("OCSPProtokoll::verifyCert...");
  X509Certificate cert = record.entry ? record.entry->cert() : X509Certificate();
  CertificateAddress source(cert);
  std::string host, protocol, directory;
  int port = 0;
  if (ocspAddress != nullptr) {
    ocspAddress->getHost(source, host);
    ocspAddress->getProtokoll(source, protocol);
    ocspAddress->getDirectory(source, directory);
    ocspAddress->getPort(source, port);
  }
  if (traceScope_.enabled()) {
    TRACE("Cert: %s", cert.getSubjectLabel("2 5 4 3").c_str());
    TRACE("Host: %s", host.c_str());
  }
  // True when the certificate names no responder but the lookup still gave a host. A local keeps
  // it across the clearing of the flags further down.
  bool configuredOnly = (!cert.valid || cert.getOCSPAddress().empty()) && !host.empty();
  record.flags.flag5 = configuredOnly;
  bool result = false;
  if (host.empty() && (ocspAddress == nullptr || !ocspAddress->askUser)) {
    print(UniString(getOcspMsgText(VERICERT_OCSP_NO_ADDRESS)), 128);
    record.failureText = UniString(getOcspMsgText(VERICERT_OCSP_NO_ADDRESS));
    {
      CertVerifyPrinter certs(true, true, "OCSPCerts");
      certs.print(UniString(), 100);
      certs.printSeparator();
    }
    record.flags.flag4 = false;
  } else {
    // The base check fills these fields only when an answer arrives. Without the clearing, a
    // failed check would document the time, reason and texts of an earlier one.
    record.responseTime = UniString();
    record.revocationTime = UniString();
    record.revocationReason = -1;
    for (UniString& text : record.resultTexts) text = UniString();
    for (UniString& text : record.furtherTexts) text = UniString();
    record.failureText = UniString();
    record.flags.reset();
    // Set again after the reset, which would lose it.
    record.flags.flag5 = configuredOnly;
    record.responderEntry.reset();
    result = OCSPProtokoll::verifyCert(record);
    TRACE("OCSPProtokoll::verifyCert... %s", result ? "TRUE" : "FALSE");
    TRACE("%s:%d", host.c_str(), port);
    // Where the lookup left a gap, the check object tells which responder it used. A host or port
    // that the lookup did find stays as it is.
    if (host.empty() && lastCheck_ != nullptr) host = lastCheck_->getResponderHost();
    if (port == 0 && lastCheck_ != nullptr) port = lastCheck_->getResponderPort();
    TRACE("%s:%d", host.c_str(), port);
    std::string address;
    if (!protocol.empty()) address = protocol + "://";
    address += host;
    if (!directory.empty()) address += "/" + directory;
    print(ocspText(VERICERT_OCSP_NAME, UString(address)), 8);
    print(ocspText(VERICERT_OCSP_PORT, intToWString(port)), 16);
    if (proxySettings != nullptr && proxySettings->useProxy) {
      std::string proxyHost;
      AddressUtils::getHostnameFromAddress(proxySettings->proxyServer, proxyHost);
      print(ocspText(VERICERT_OCSP_PROXI_NAME, UString(proxyHost)), 32);
      print(ocspText(VERICERT_OCSP_PROXI_PORT, intToWString(proxySettings->proxyPort)), 64);
    }
    // The revocation line tells the answer's reason and, against the time
    // the signer merely claims, what the verdict makes of it.
    std::string revoked = record.revocationTime.toString();
    // Reason code 1 and a revocation after a merely claimed check time add " (keyCompromise)",
    // then a comma and the explanation. The addition goes into the record itself, so later readers
    // of this text see it too.
    if (!record.furtherTexts[0].empty() && !revoked.empty()) {
      bool after = timeBefore(record.checkTime, revoked);
      std::string reason = ocspReasonName(record.revocationReason);
      std::string said = reason.empty() ? std::string() : " (" + reason + ")";
      if (after && record.timeClaimed) said += ", " + afterClaimedTimeText(record.carriesToken);
      record.furtherTexts[0] += UniString(utf8ToUtf16(said));
    }
    const std::pair<const UniString*, int32_t> texts[] = {{&record.resultTexts[0], 1},
                                                          {&record.furtherTexts[0], 256},
                                                          {&record.furtherTexts[1], 512},
                                                          {&record.resultTexts[1], 2},
                                                          {&record.resultTexts[2], 4}};
    for (const auto& [text, mode] : texts)
      if (!text->empty()) print(*text, mode);
    bool received = record.flags.responseReceived;
    if (result && received) {
      print(ocspText(VERICERT_OCSP_RESPONSE_WRITE, fileName(record.responseFile).wstr()), 4);
    }
    if (!received) print(UniString(getOcspMsgText(VERICERT_OCSP_NO_CONNECT)), 128);
    // A received answer without a good result gets one of two explanations: the fixed notice if
    // the certificate is not good, otherwise the failure of the check object, if it has one.
    if (!result && received && !record.flags.certGood)
      print(UniString(getOcspMsgText(VERICERT_OCSP_STATUS_NOT_GOOD)), 128);
    if (!result && received && record.flags.certGood && lastCheck_ != nullptr && lastCheck_->getFailure() != nullptr)
      appendText(UniString(lastCheck_->getFailure()->describe()), 128);
    TRACE("OCSPProtokoll::verifyCert... FINISHED");
  }
  printSeparator();
  return result;
}
