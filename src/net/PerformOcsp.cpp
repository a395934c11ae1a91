/*
 * Runs an online status check: proofOcsp takes the certificate and its issuer, then repeats
 * address lookup and sending until no further proxy login is worth trying. The sending itself
 * happens in callBack, which leaves its outcome in members that proofOcsp and handleOcspResponse
 * read afterwards. An answer comes from the response store if one there still passes judgement,
 * otherwise from the network. handleOcspResponse is virtual: the base class only builds the texts,
 * while PerformOcspAdapter also decides whether the certificate counts as good.
 */
#include "net/PerformOcsp.h"

#include "asn1/Time.h"
#include "certstore/CertEntry.h"
#include "certstore/CertStatusProof.h"
#include "certstore/X509Manager.h"
#include "core/File.h"
#include "core/FileIO.h"
#include "core/ShownText.h"
#include "core/Trace.h"
#include "gui/GuiProgressHandler.h"
#include "messages/DlgMsgMap.h"
#include "messages/OCSP2StrMap.h"
#include "net/AddressUtils.h"
#include "net/EscapeQuery.h"
#include "net/OCSPResponseDirectory.h"
#include "report/CertVerifyPrinter.h"

namespace {

// Lets the address decision see a certificate without knowing its class. It holds a reference, so
// the certificate must outlive it; an invalid certificate counts as one that names no address.
class CertAddress : public CertOcspAddressIfc {
 public:
  explicit CertAddress(const X509Certificate& c) : c_(c) {}
  std::string getOCSPAddress() const override { return c_.valid ? c_.getOCSPAddress() : std::string(); }

 private:
  const X509Certificate& c_;
};

std::string narrow(const UniString& text) {
  UniString copy(text);
  return copy.c_str();
}

// The byte 0x3F becomes "3F " with a trailing blank. A line break follows after 16 bytes, so
// exactly 16 bytes already end with one, and no bytes give an empty text.
std::u16string hexLines(const ByteVec& bytes) {
  static const char16_t kDigits[] = u"0123456789ABCDEF";
  std::u16string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
    out += u' ';
    if ((i + 1) % 16 == 0) out += u"\r\n";
  }
  return out;
}

// The time may be text taken from a received answer, so control characters are escaped before it
// is shown.
std::u16string guiTime(const std::string& asn1) { return escapeControls(UniString(Time::asn1Time2guiTime(asn1)).wstr()); }

}  // namespace

// The pointers are kept, not owned. A null address, ocspIn or proxyIn turns the check off, since
// the methods below test for it; without a gui, questions count as declined and warnings are
// dropped.
PerformOcsp::PerformOcsp(LogicGuiIfc* guiIn, OcspAddress* addressIn, ServerParams* ocspIn, ProxyParams* proxyIn)
    : gui(guiIn), ocspSettings(ocspIn), proxySettings(proxyIn), address(addressIn) {
  resetRequest();
}

PerformOcsp::~PerformOcsp() = default;

// Clears the address and the two certificates only. The last response and gotResponse stay, so
// hasResponse() does not change.
void PerformOcsp::resetRequest() {
  host.clear();
  port = 0;
  certificate.reset();
  issuer.reset();
}

bool PerformOcsp::couldProofOcsp(CertEntry*) {
  TRACE_SCOPE("PerformOcsp::couldProofOcsp");
  bool could = ocspSettings != nullptr && address != nullptr && proxySettings != nullptr;
  if (could) TRACE("could proof == true");
  return could;
}

// The raw bytes are tested as well as the flag, so that saving never offers an empty file.
bool PerformOcsp::hasResponse() const {
  return ocspSettings != nullptr && address != nullptr && proxySettings != nullptr && gotResponse &&
         !response.rawBytes.empty();
}

// Sets certificate and issuer, the pair sendOcspRequest works on; when it returns false both keep
// their former values. An entry without a status record is checked first, before its path is read.
// The front of the path is taken as the issuer, and a self-signed certificate serves as its own.
bool PerformOcsp::takeCertificates(CertEntry& entry) {
  if (entry.getVerifyStatusPtr() == nullptr) entry.certStatusProof(TimeItem());
  CertEntryPath path;
  entry.getCertPath(path);
  if (!path.empty() && path.front()) {
    certificate = entry.cert();
    issuer = path.front()->cert();
    return true;
  }
  // A path's end is its own issuer; asked of the store, not of the status
  // record, which the last check of another path (a delegated responder's,
  // through this CA) may have written.
  if (X509Manager::getInstance()->isSelfSigned(entry.cert())) {
    certificate = entry.cert();
    issuer = entry.cert();
    return true;
  }
  return false;
}

// Tells whether a check can be offered, without sending anything. The disable setting only matters
// for a certificate without an address of its own. An issuer must also be at hand, either from the
// path or because the certificate is self-signed.
bool PerformOcsp::enableProofOcsp(CertEntry* entry) {
  TRACE_SCOPE("PerformOcsp::enableProofOcsp");
  if (ocspSettings == nullptr || address == nullptr || proxySettings == nullptr) return false;
  if (entry == nullptr) {
    TRACE("No cert!");
    return false;
  }
  if (entry->getVerifyStatusPtr() == nullptr) entry->certStatusProof(TimeItem());
  std::string ocsp = entry->cert().getOCSPAddress();
  TRACE("%s", ocsp.c_str());
  if (ocsp.empty() && ocspSettings->disable) return false;
  return entry->getCertPathLength() > 0 || X509Manager::getInstance()->isSelfSigned(entry->cert());
}

// Runs anew for each attempt of proofOcsp. A -1 from the address object is only traced here; what
// decides is whether a host and a nonzero port are there afterwards.
bool PerformOcsp::initOcspRequest() {
  TRACE_SCOPE("PerformOcsp::initOcspRequest");
  if (ocspSettings == nullptr || address == nullptr || proxySettings == nullptr) return false;
  CertAddress source(certificate);
  if (address->getHost(source, host) == -1) TRACE(" getHost return -1");
  if (address->getDirectory(source, directory) == -1) TRACE(" getDirectory return -1");
  if (address->getPort(source, port) == -1) TRACE(" getPort return -1");
  std::string protocolText;
  if (address->getProtokoll(source, protocolText) == -1) TRACE(" getProtokoll return -1");
  useProxy = address->getProxy(proxyHost, proxyPort);
  TRACE("Ocsp-Host: %s", host.c_str());
  TRACE("Ocsp-Directory: %s", directory.c_str());
  TRACE("Ocsp-Port: %i", port);
  TRACE("Ocsp-Protokoll: %s", protocolText.c_str());
  TRACE("UseProxie %i Name %s Port %i", useProxy, proxyHost.c_str(), proxyPort);
  // Exactly "http" gives 1; other text, an empty one included, gives 0. The address dialog shows
  // and changes the same value as its tunnelling choice.
  protocol = protocolText == "http" ? 1 : 0;
  if (host.empty() || port == 0) {
    if (address->askUser) {
      // Bounded: a dialog that keeps answering without a host ends the check.
      for (int round = 0; host.empty() || port == 0; ++round) {
        bool tunnelling = protocol == 1;
        std::string entered = host;
        // Rounds 0 to 15 may open the dialog, so it appears at most 16 times. A declined dialog or
        // a missing gui ends the check at once.
        if (round >= 16 || gui == nullptr || !gui->askServerAddress(entered, port, tunnelling)) return false;
        TRACE("hostname=%s, port=%d", entered.c_str(), port);
        TRACE("httpTunneling %s", tunnelling ? "is checked" : "is not checked");
        protocol = tunnelling ? 1 : 0;
        // The user may type a whole address. Directory and bare host are both cut from the
        // untouched input; if no host comes out of it, the loop asks again.
        AddressUtils::getParamFromAddress(entered, directory);
        AddressUtils::getHostnameFromAddress(entered, host);
      }
    } else if (address->disabled) {
      // Reached only when the user is not to be asked for an address.
      if (gui != nullptr) gui->showWarning(getDlgMsgText(DLG_OCSP_NOADDRESS));
      return false;
    }
  }
  return true;
}

// Nothing is returned to the caller: the outcome is in gotResponse, failure and the client's
// result code. progressEnd comes last, whether sending worked or not.
void PerformOcsp::callBack(void*) {
  sendOcspRequest();
  callBackDone = true;
  progressEnd();
}

// Judged against the present time, not signTime, so a stored answer that once passed can fail
// later and is then requested again.
bool PerformOcsp::judgeResponse() {
  return response.judge(certificate, issuer, trustedResponders, Time().utcSeconds()) == OcspJudgement::Verified;
}

// Clears the earlier outcome first, so that each jump to done before gotResponse is set reads as
// no answer. If certificate or issuer is invalid, it returns false without setting failure.
bool PerformOcsp::sendOcspRequest() {
  TRACE_SCOPE("PerformOcsp::sendOcspRequest");
  gotResponse = false;
  failure.reset();
  responseAvailable = false;
  TRACE("ocsp request....");
  if (certificate.valid && issuer.valid) {
    TRACE("user cert   %s", certificate.getSubjectLabel("2 5 4 3").c_str());
    TRACE("parent cert %s", issuer.getSubjectLabel("2 5 4 3").c_str());
    progressUpdate(getOcspMsgText(OCSP_STATUS_PREPARE));
    OCSPResponseDirectory& store = OCSPResponseDirectory::getInstance();
    // Held to the end of this block, network exchange included, so that no other holder of this
    // mutex changes the store between the lookup and the later addEntry. Other checks that need it
    // wait meanwhile.
    std::lock_guard<std::recursive_mutex> lock(store.mutex());
    bool stored = false;
    if (store.isInitialized()) {
      TRACE("OCSPResponseDirectory isInitialized()");
      if (store.hasEntry(certificate, signTime)) {
        TRACE("OCSP Response Entry available");
        if (OcspResponseEntry* entry = store.getEntry(certificate, signTime)) {
          UniString file;
          // An empty name skips the read below, and the request goes to the network.
          if (!store.getResponseFile(*entry, file)) file = UniString("");
          TRACE("Response (%s)", narrow(file).c_str());
          ByteVec bytes;
          if (!narrow(file).empty() && readFile(bytes, narrow(file))) {
            TRACE("Read Response (%s) OK", narrow(file).c_str());
            // A stored answer is used only when it passes the checks of a new one.
            if (response.fill(bytes) && judgeResponse()) {
              // The signing time the answer was looked up for goes along with it;
              // formatOcspResponse adds a line for it when it is not empty.
              response.signingTime = narrow(signTime);
              responseTime = UniString(response.tbs.response.thisUpdate);
              stored = true;
            } else {
              TRACE("ocspResponse.fill(%s) FAILED", narrow(file).c_str());
            }
          }
        }
      } else {
        TRACE("NO OCSP Response Entry available");
      }
    }
    if (!stored) {
      // proofOcsp switches proxyAuth between attempts; with the flag off, neither name nor
      // password reaches the transport.
      UniString user = proxySettings->proxyAuth ? proxySettings->proxyUser : UniString("");
      SecureString password = proxySettings->proxyAuth ? proxySettings->proxyPwd : SecureString();
      // The setting is in seconds, the client takes milliseconds: 30 becomes 30000. Zero or less
      // leaves the client's deadline as it is.
      if (ocspSettings->deadlineSeconds > 0) client.setDeadline(ocspSettings->deadlineSeconds * 1000);
      client.init(UniString(host), UniString(directory), port, signTime, protocol, useProxy, UniString(proxyHost),
                  proxyPort, user, password, proxySettings->proxyHttp11, proxySettings->proxySocks5);
      OCSPRequest request(certificate, issuer);
      TRACE("ocsp request encode...");
      progressUpdate(getOcspMsgText(OCSP_STATUS_SEND));
      TRACE("ocsp request send...");
      if (!client.sendRequest(request)) {
        failure = new ServiceError(getDlgMsgText(DLG_OCSP_SENDERROR), client.getLastError().get());
        // The jump leaves the block, which destroys the request and releases the store's lock.
        goto done;
      }
      TRACE("ocsp request should escape...");
      // An abort leaves failure null, so handleOcspResponse ends without a warning.
      if (netShouldEscape()) {
        TRACE("shouldEscape () : true -> abbort");
        goto done;
      }
      TRACE("ocsp get response...");
      progressUpdate(getOcspMsgText(OCSP_STATUS_RECEIVE));
      if (!client.getResponse(response)) {
        TRACE("ifc getResponse error");
        failure = new ServiceError(getDlgMsgText(DLG_OCSP_ANALYZEERROR), client.getLastError().get());
        goto done;
      }
      // This status is treated as a failed analysis although getResponse succeeded. The values 1
      // to 5 pass as an answer, and formatOcspResponse puts them into words.
      if (response.status == 6) {
        TRACE("ifc getResponse status unknown");
        failure = new ServiceError(getDlgMsgText(DLG_OCSP_ANALYZEERROR), client.getLastError().get());
        goto done;
      }
      responseTime = UniString(response.tbs.response.thisUpdate);
      // Only an answer that counts is kept for later checks.
      if (store.isInitialized() && response.status == 0 && judgeResponse()) {
        TRACE("Speichern der Response...");
        std::string serial = certificate.serialNumberHex;
        UniString name;
        // The label "Web" and the serial "01AF" give "Web_01AF.ocsp". Subject text can hold
        // characters a file name must not, hence the conversion.
        File::toValidFileName(UniString(certificate.getSubjectLabel("2 5 4 3") + "_" + serial + ".ocsp"), name);
        TRACE("Response Name=%s", narrow(name).c_str());
        store.addEntry(certificate, name, UniString(response.tbs.response.thisUpdate));
        UniString path;
        // The entry has to exist before the file, because the store names the path to write to.
        OcspResponseEntry* entry = store.getEntry(certificate, signTime);
        if (entry != nullptr && store.getResponseFile(*entry, path)) {
          TRACE("Response FileName=%s", narrow(path).c_str());
          if (!writeFile(response.rawBytes, narrow(path))) {
            TRACE("Response writeFile(%s) FAILED", narrow(path).c_str());
            // Without its file the entry would be found by later checks but yield no answer, so it
            // is taken out again.
            store.removeEntry(certificate);
          }
        }
      }
      if (!response.certificates.empty()) X509Manager::getInstance()->addCertToCache(response.certificates.front());
    }
    // Reached with a stored and with a new answer; a new one need not have passed judgeResponse
    // here, which the adapter calls again.
    gotResponse = true;
  }
done:
  TRACE("return %d", gotResponse ? 1 : 0);
  if (gotResponse) responseAvailable = true;
  return gotResponse;
}

// Changes the proxy settings while it runs and restores them at the end, so nobody else should use
// that record meanwhile. When it stops early for lack of settings, entry or issuer, the former
// outcome is already cleared.
void PerformOcsp::proofOcsp(CertEntry* entry) {
  TRACE_SCOPE("PerformOcsp::proofOcsp");
  gotResponse = false;
  failure.reset();
  responseAvailable = false;
  if (ocspSettings == nullptr || address == nullptr || proxySettings == nullptr) return;
  if (entry == nullptr) {
    TRACE("No cert!");
    return;
  }
  if (entry->getVerifyStatusPtr() == nullptr) entry->certStatusProof(TimeItem());
  hasOcspAddress = !entry->cert().getOCSPAddress().empty();
  if (hasOcspAddress || !ocspSettings->disable) {
    if (!takeCertificates(*entry)) return;
  }
  TRACE("call logic->gui->showOCSP");
  UniString keptUser = proxySettings->proxyUser;
  SecureString keptPassword = proxySettings->proxyPwd;
  bool keptAuth = proxySettings->proxyAuth;
  clearAuthenticationCache();
  // A SOCKS5 proxy asks in its handshake, never by an HTTP challenge: the
  // configured credentials are offered in its greeting from the start.
  proxySettings->proxyAuth = keptAuth && proxySettings->useProxy && !proxySettings->proxyHttp11;
  UniString lastChallenge("");
  bool initFailed = false;
  // With an HTTP proxy that asks for a login, the first attempt goes out without credentials, the
  // second with the configured ones, and the third with those the user enters.
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    if (!initOcspRequest()) {
      initFailed = true;
      break;
    }
    if (credentials) client.setCredentials(credentials.get());
    progressBegin(this, nullptr);
    // progressBegin must have run callBack to its end by now, because the result code read here
    // decides about another attempt. Only code 8 leads to one.
    if (client.getResultCode() != 8) {
      TRACE("Perform needs no auth");
      break;
    }
    if (!client.challengeFromProxy()) {
      // The responder itself asks: the proxy's credentials are not for it.
      TRACE("Perform: the server asks for its own credentials, none sent");
      break;
    }
    SecureString realmText;
    UniString challenge("");
    // The transport leaves the challenge in the password field of the credentials and the realm in
    // the user field, which is read further below.
    if (credentials && credentials->getPassword(realmText)) challenge = realmText.wc_str();
    // A challenge that differs from the previous one is answered once more with the same name and
    // password before the user is asked.
    if (credentials && challenge.wstr() != lastChallenge.wstr() && !lastChallenge.empty()) {
      proxySettings->proxyAuth = true;
      TRACE("Perform without auth (cur=%s/last=%s)", narrow(challenge).c_str(), narrow(lastChallenge).c_str());
    } else if (!proxySettings->proxyAuth) {
      // The configured credentials answer the proxy's challenge.
      if (!keptAuth && !credentials) break;
      proxySettings->proxyAuth = true;
      proxySettings->proxyUser = keptUser;
      proxySettings->proxyPwd = keptPassword;
      TRACE("Perform with auth and orginal user/pwd");
    } else if (credentials && narrow(proxySettings->proxyUser) == narrow(keptUser)) {
      TRACE("Perform with auth and user/pwd");
      UniString realm;
      credentials->getUser(realm);
      if (!credentials->askCredentials(realm, proxySettings->proxyUser, proxySettings->proxyPwd)) break;
      proxySettings->proxyAuth = true;
    } else {
      TRACE("Perform needs no auth");
      break;
    }
    lastChallenge = challenge;
  }
  // The configured credentials stay for the next check.
  proxySettings->proxyUser = keptUser;
  proxySettings->proxyPwd = keptPassword;
  proxySettings->proxyAuth = keptAuth;
  // Tested only after the settings are restored, so a declined address dialog leaves no changed
  // credentials behind.
  if (initFailed) return;
  handleOcspResponse();
}

// For status 1 to 5 the result is just the error text, and both output texts stay untouched. The
// table is indexed by status minus 1: status 3 picks the third entry, the one for trying later.
UniString formatOcspResponse(const OCSPResponse& response, UniString& revocationText, UniString& signingTimeText) {
  static const int kTexts[] = {DLG_OCSP_MALFORMEDREQUEST, DLG_OCSP_INTERNALERROR, DLG_OCSP_TRYLATER,
                               DLG_OCSP_SIGREQUIRED, DLG_OCSP_UNAUTHORIZED};
  if (response.status >= 1 && response.status <= 5) return UniString(getDlgMsgText(kTexts[response.status - 1]));
  std::u16string text = getDlgMsgText(DLG_OCSP_CERTSTATUS_1) + getDlgMsgText(DLG_OCSP_CERTSTATUS_2) +
                        escapeControls(UniString(response.tbs.response.getCertIDSerialnumber()).wstr()) +
                        getDlgMsgText(DLG_OCSP_CERTSTATUS_3);
  switch (response.tbs.response.certStatus) {
    case 0: text += getDlgMsgText(DLG_OCSP_CERTSTATUS_GOOD); break;
    case 1: {
      text += getDlgMsgText(DLG_OCSP_CERTSTATUS_REVOKED);
      std::u16string revoked = getDlgMsgText(DLG_OCSP_CERTSTATUS_REVOKED_TIME);
      if (!response.tbs.response.revocationTime.empty()) revoked += guiTime(response.tbs.response.revocationTime);
      // Written only for a revoked certificate. A caller that reuses the variable must clear it
      // first, as the adapter does.
      revocationText = UniString(revoked);
      text += revoked;
      break;
    }
    default: text += getDlgMsgText(DLG_OCSP_CERTSTATUS_UNKNOWN); break;
  }
  text += getDlgMsgText(DLG_OCSP_THISUPDATE);
  if (!response.tbs.response.thisUpdate.empty()) text += guiTime(response.tbs.response.thisUpdate);
  text += getDlgMsgText(DLG_OCSP_RESPONSE_SIGNATURE) + hexLines(response.signature);
  text += getDlgMsgText(DLG_OCSP_RESPONSE_SIGNATUREALGORITHM) + escapeControls(response.signatureAlgorithm.getName());
  if (!response.signingTime.empty())
    signingTimeText = UniString(wformat(getOcspMsgText(OCSP_SIGNTIME).c_str(), guiTime(response.signingTime).c_str()));
  return UniString(text);
}

// Also fills revocationText and signingTimeText, which is why handleOcspResponse calls it and
// ignores the returned text.
UniString PerformOcsp::buildResponseText() { return formatOcspResponse(response, revocationText, signingTimeText); }

// Writes the bytes as received, not a new encoding. Without a gui or a chosen name nothing is
// written.
void PerformOcsp::saveResponseToFile(LogicGuiIfc* g, const OCSPResponse& r) {
  TRACE_SCOPE("PerformOcsp::saveResponseToFile");
  UniString name;
  if (g != nullptr && g->askSaveFileName(UniString("OCSP-Response (*.ocsp)|*.ocsp|"), name)) {
    TRACE("fileName=%s", narrow(name).c_str());
    writeFile(r.rawBytes, narrow(name));
  }
}

void PerformOcsp::saveOcspResponse() {
  if (hasResponse()) saveResponseToFile(gui, response);
}

// True means the outcome was dealt with, not that the certificate is good: a failed request
// returns true as well. False is left for missing settings.
bool PerformOcsp::handleOcspResponse() {
  TRACE_SCOPE("PerformOcsp::handleOcspResponse");
  if (ocspSettings == nullptr || address == nullptr || proxySettings == nullptr) return false;
  if (!gotResponse) {
    TRACE("!ocspRequestRet");
    if (failure && gui != nullptr) gui->showWarning(failure->describe());
    return true;
  }
  buildResponseText();
  return true;
}

PerformOcspAdapter::PerformOcspAdapter(LogicGuiIfc* g, OcspAddress* a, ServerParams* o, ProxyParams* p)
    : PerformOcsp(g, a, o, p) {
  signatureVerified = false;
  certGood = false;
}

// Unlike the base class, this asks the address object for a host, so the settings count too. With
// no host it goes on only if askUser is set, since initOcspRequest can then ask for one. On
// success certificate and issuer are already set.
bool PerformOcspAdapter::enableProofOcsp(CertEntry* entry) {
  TRACE_SCOPE("PerformOcspAdapter::enableProofOcsp");
  if (entry == nullptr) {
    TRACE("cert not present RP invalid");
    return false;
  }
  if (entry->getVerifyStatusPtr() == nullptr) entry->certStatusProof(TimeItem());
  std::string h;
  CertAddress source(entry->cert());
  if (address != nullptr) address->getHost(source, h);
  if (h.empty() && (address == nullptr || !address->askUser)) return false;
  return takeCertificates(*entry);
}

// Opens no dialog: an empty responseFileName means no file. signatureVerified is copied here and
// not in handleOcspResponse, so it keeps its old value until this is called.
void PerformOcspAdapter::saveOcspResponse() {
  signatureVerified = response.signatureVerified;
  // A signed public answer, written as any documentation file, by the umask.
  if (!responseFileName.empty()) writeFileReplacing(response.rawBytes, narrow(responseFileName));
}

// The answer must carry at least one certificate, which the caller tests, since front() on an
// empty list is undefined.
bool PerformOcsp::checkResponderCertificate() {
  TRACE_SCOPE("PerformOcsp::checkResponderCertificate");
  const X509Certificate& signer = response.certificates.front();
  RefPtr<CertEntry> entry;
  if (!X509Manager::getInstance()->getOrCreateEntry(entry, signer, true, true) || !entry) return false;
  std::string produced;
  Time(response.tbs.producedAt).getTimeText(produced);
  CertStatusProof proof(TimeItem(true, Time::time2ShortGMT(produced)));
  proof.certStatusProof(entry);
  CertVerifyPrinter printer(true, true, "OCSPCerts");
  printer.printCertVerification(signer);
  CertVerifyStatus status;
  CertEntryPath path;
  // Read directly after the proof, because the status record holds the result of the last check
  // made. Signature, validity and a complete path must all be confirmed.
  CertStatus::getCurrentCertStatus(signer, status, path);
  TRACE("OCSP Signer %s", status.signatureStatusHD ? "ok" : "failed");
  return status.signatureStatusHD && status.validityStatusHD && status.hasFullCertPath;
}

// certGood starts as true and can only be withdrawn: by a certificate status other than 0, by a
// response status other than 0, or by a failed judgement. An answer saying "good" that is no
// longer current thus ends as not good.
bool PerformOcspAdapter::handleOcspResponse() {
  TRACE_SCOPE("PerformOcspAdapter::handleOcspResponse");
  if (ocspSettings == nullptr || address == nullptr || proxySettings == nullptr) return false;
  if (!gotResponse) {
    TRACE("!ocspRequestRet");
    if (failure && gui != nullptr) gui->showWarning(failure->describe());
    return true;
  }
  revocationTime = UniString("");
  revocationText = UniString("");
  signingTimeText = UniString("");
  hasRevocationTime = false;
  revokedAfterSigning = false;
  certGood = true;
  std::u16string groupText;
  switch (response.tbs.response.certStatus) {
    case 0:
      TRACE("cert good");
      groupText = getDlgMsgText(DLG_OCSP_CERTSTATUS_GROUPBOX_GOOD);
      break;
    case 1:
      groupText = getDlgMsgText(DLG_OCSP_CERTSTATUS_GROUPBOX_REVOKED);
      certGood = false;
      revocationTime = UniString(response.tbs.response.revocationTime);
      TRACE("cert revoced at %s", response.tbs.response.revocationTime.c_str());
      break;
    case 2:
      TRACE("cert unknown");
      certGood = false;
      break;
    default:
      certGood = false;
      break;
  }
  buildResponseText();
  std::u16string check;
  bool trusted = false;
  if (response.status == 0) {
    // Good only for an answer about this certificate from an authorised, current signer.
    trusted = judgeResponse();
    // The signature text and trusted are separate results: a signature can verify while the answer
    // still fails for another reason.
    check = getDlgMsgText(response.signatureVerified ? DLG_OCSP_VERIFYSIGN_OK : DLG_OCSP_VERIFYSIGN_FAILED);
    TRACE("OCSP answer %s (%s)", trusted ? "ok" : "failed", ocspJudgementText(response.judgement));
    // The empty test must come first, as it guards front() in the call. A signer that fails here
    // adds a line to the check text but leaves certGood alone.
    bool signerVerified = !response.certificates.empty() && checkResponderCertificate();
    if (!trusted || !signerVerified) check += u"\r\n" + getOcspMsgText(OCSP_VLOG_CERTONLINESTATUS_UNVERIFIEDCERT);
  } else {
    certGood = false;
  }
  if (!trusted) certGood = false;
  statusText = UniString(response.getResponseText(1));
  detailText = UniString(response.getResponseText(2));
  signatureCheckText = UniString(check);
  return true;
}
