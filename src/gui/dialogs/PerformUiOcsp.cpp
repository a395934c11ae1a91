/*
 * Runs an OCSP check as a loop of requests behind a progress dialog and turns the answer into
 * texts and flags for the result dialog. proofOcsp changes the shared proxy settings while it
 * climbs from no credentials to stored and then typed ones, and puts them back before
 * handleOcspResponse is called. handleOcspResponse judges the answer and keeps in shown_ what it
 * passes to the dialog. showOcspCert works later on the first certificate of that same response.
 */
#include "gui/dialogs/PerformUiOcsp.h"

#include "certstore/CertEntry.h"
#include "certstore/CertStatusProof.h"
#include "certstore/X509Manager.h"
#include "core/Trace.h"
#include "gui/ProgressState.h"
#include "gui/dialogs/DlgAuthCredentials.h"
#include "gui/dialogs/DlgOcspI.h"
#include "gui/dialogs/DlgCertViewWex.h"
#include "messages/DlgMsgMap.h"
#include "messages/OCSP2StrMap.h"

namespace {

bool sameSecret(const SecureString& a, const SecureString& b) {
  return std::u16string_view(a.wc_str()) == std::u16string_view(b.wc_str());
}

std::string narrow(const UniString& text) { return text.toString(); }

}  // namespace

PerformUiOcsp::PerformUiOcsp(LogicGuiIfc* g, OcspAddress* a, ServerParams* o, ProxyParams* p)
    : PerformOcsp(g, a, o, p), holder_(&DlgAuthCredentials::instance()) {}

PerformUiOcsp::~PerformUiOcsp() = default;

void PerformUiOcsp::proofOcsp(CertEntry* entry) {
  TRACE_SCOPE("PerformUiOcsp::proofOcsp");
  // Dropped ahead of the first early return, so that lastShown and hasOcspCert do not report an
  // earlier check when this one ends early.
  shown_ = Shown();
  gotResponse = false;
  failure.reset();
  responseAvailable = false;
  if (ocspSettings == nullptr || address == nullptr || proxySettings == nullptr) return;
  if (entry == nullptr) {
    TRACE("cert not present RP invalid");
    return;
  }
  RefPtr<CertEntry> held(entry);  // one reference for the whole check
  if (entry->getVerifyStatusPtr() == nullptr) entry->certStatusProof(TimeItem());
  hasOcspAddress = !entry->cert().getOCSPAddress().empty();
  if (hasOcspAddress || !ocspSettings->disable) {
    if (!takeCertificates(*entry)) return;
  }
  TRACE("call logic->gui->showOCSP");

  MfcUIProgressStateThread progress;
  // The loop writes to the settings object itself, so the user, the password and the flag are kept
  // here to be put back after it.
  const UniString storedUser = proxySettings->proxyUser;
  const SecureString storedPassword = proxySettings->proxyPwd;
  const bool storedAuth = proxySettings->proxyAuth;
  std::u16string lastChallenge, currentChallenge;
  clearAuthenticationCache();
  client.clearServerCredentials();
  // The first request goes out with proxy authentication off; the stored name and password are
  // used only once the proxy has asked.
  proxySettings->proxyAuth = false;
  bool prepared = true;
  bool cancelled = false;
  for (;;) {
    if (!initOcspRequest()) {
      prepared = false;
      break;
    }
    client.setCredentials(holder_);
    setProgress(&progress);
    progress.setEscapeAllowed(true);
    progress.setCancelButton(true, UniString());
    progress.setVisible(true);
    progress.setTitle(UniString(getDlgMsgText(DLG_OCSP_TITLE)));
    progressBegin(this, nullptr);
    setProgress(nullptr);
    // The escape is tested before the result code, so a cancelled request never leads to a
    // credentials prompt.
    if (progress.shouldEscape()) break;
    // Only code 8, the demand for credentials, can lead to another round; any other result leaves
    // the loop.
    if (client.getResultCode() != 8) break;
    TRACE("status=AUTH_NEEDED");
    bool fromProxy = client.challengeFromProxy();
    // The realm is read through the holder's getPassword. With the party in front, a realm "A"
    // gives "proxy:A" or "server:A", two different challenges.
    SecureString realm;
    holder_->getPassword(realm);
    // The party belongs to the challenge: a proxy's and a responder's are never the same.
    currentChallenge = (fromProxy ? u"proxy:" : u"server:") + std::u16string(realm.wc_str());
    // A challenge that differs from the last one is first answered with the credentials at hand,
    // without a prompt. Example: "proxy:A" comes first and takes the stored pair below, as
    // lastChallenge is empty. If "server:B" follows and no server credentials are set, this test
    // fails and the last branch asks the user.
    if (currentChallenge != lastChallenge && !lastChallenge.empty() &&
        (fromProxy || client.hasServerCredentials())) {
      if (fromProxy) proxySettings->proxyAuth = true;
      TRACE("Perform without auth (cur=%s/last=%s)", UniString(currentChallenge).toString().c_str(),
            UniString(lastChallenge).toString().c_str());
    } else if (fromProxy && !proxySettings->proxyAuth) {
      // The stored credentials answer the proxy's challenge, and only the proxy's.
      proxySettings->proxyAuth = true;
      proxySettings->proxyUser = storedUser;
      proxySettings->proxyPwd = storedPassword;
      TRACE("Perform with auth and orginal user/pwd");
    } else if (fromProxy) {
      // The user is asked only while the settings hold the stored pair. When the same challenge
      // returns after a different pair was typed, the loop ends here instead of asking again.
      if (narrow(proxySettings->proxyUser) != narrow(storedUser) ||
          !sameSecret(proxySettings->proxyPwd, storedPassword))
        break;
      TRACE("Perform with auth and user/pwd");
      UniString prompt(wformat(getDlgMsgText(DLG_OCSP_AUTH_PROXY).c_str(),
                               UniString(proxySettings->proxyServer + ":" + std::to_string(proxySettings->proxyPort))
                                   .wstr()
                                   .c_str()));
      UniString user;
      SecureString password;
      if (!holder_->askUser(prompt, user, password)) {
        cancelled = true;
        break;
      }
      proxySettings->proxyUser = user;
      proxySettings->proxyPwd = password;
      user = UniString();
      password.wipe();
      proxySettings->proxyAuth = true;
    } else {
      // The responder asks for its own credentials: the stored proxy
      // credentials are not for it; it gets only what the user types for it.
      std::string target = client.responderTarget();
      TRACE("Perform with the responder's own user/pwd (%s)", target.c_str());
      UniString prompt(wformat(getDlgMsgText(DLG_OCSP_AUTH_RESPONDER).c_str(), UniString(target).wstr().c_str()));
      UniString user;
      SecureString password;
      if (!holder_->askUser(prompt, user, password)) {
        cancelled = true;
        break;
      }
      // Handed over together with the target that the prompt named; the client keeps them for the
      // following rounds until they are cleared after the loop.
      client.setServerCredentials(target, user, password);
      user = UniString();
      password.wipe();
    }
    lastChallenge = currentChallenge;
  }
  if (prepared && !cancelled) TRACE("End Perform");
  // Each break of the loop leads here, also after a cancelled prompt or a failed initOcspRequest,
  // so typed proxy credentials do not stay in the settings.
  proxySettings->proxyUser = storedUser;
  proxySettings->proxyPwd = storedPassword;
  proxySettings->proxyAuth = storedAuth;
  client.clearServerCredentials();
  clearAuthenticationCache();
  if (!prepared) return;
  // After an escape the user gets a notice only; the answer is not evaluated.
  if (progress.shouldEscape()) {
    TRACE("enableAbort && pr.shouldEscape ()");
    if (gui != nullptr) gui->showInfo(getDlgMsgText(DLG_USER_ESCAPE_MSG));
    return;
  }
  handleOcspResponse();
}

// Verified and NotSuccessful give an empty text, which leaves the status text of
// handleOcspResponse as it is. The other judgements put their own reason into the frame text. A
// new judgement needs a case here, or key reaches getDlgMsgText as -1.
std::u16string PerformUiOcsp::judgementReason() {
  int key = -1;
  switch (response.judgement) {
    case OcspJudgement::Verified:
    case OcspJudgement::NotSuccessful: return std::u16string();
    case OcspJudgement::NoMatchingCertID: key = DLG_OCSP_CHECK_CERTID; break;
    case OcspJudgement::BadSignature: key = DLG_OCSP_CHECK_SIGNATURE; break;
    case OcspJudgement::UnauthorisedSigner: key = DLG_OCSP_CHECK_RESPONDER; break;
    case OcspJudgement::NotCurrent: key = DLG_OCSP_CHECK_TIME; break;
  }
  return wformat(getDlgMsgText(DLG_OCSP_NOT_ACCEPTED).c_str(), getDlgMsgText(key).c_str());
}

// False means that one of the three settings objects is missing. Without an answer the recorded
// failure, if there is one, is shown as a warning, and the result is still true.
bool PerformUiOcsp::handleOcspResponse() {
  TRACE_SCOPE("PerformUiOcsp::handleOcspResponse");
  if (ocspSettings == nullptr || address == nullptr || proxySettings == nullptr) return false;
  if (!gotResponse) {
    if (failure) {
      TRACE("showWarn (errorMessage)");
      if (gui != nullptr) gui->showWarning(failure->describe());
    }
    return true;
  }
  // The answer counts only when it passed the client's checks; judging
  // first also picks the single response for this certificate.
  bool successful = response.status == 0;
  // judgeResponse is reached only for status 0; for an error answer verified stays false.
  bool verified = successful && judgeResponse();
  TRACE("OCSP answer %s (%s)", verified ? "ok" : "failed", ocspJudgementText(response.judgement));
  UniString serverText(host);
  UniString responseText = buildResponseText();
  std::u16string certText;
  bool good = false;
  switch (response.tbs.response.certStatus) {
    case 0:
      certText = getDlgMsgText(DLG_OCSP_CERTSTATUS_GROUPBOX_GOOD);
      good = true;
      break;
    case 1: certText = getDlgMsgText(DLG_OCSP_CERTSTATUS_GROUPBOX_REVOKED); break;
    case 2: certText = getDlgMsgText(DLG_OCSP_CERTSTATUS_GROUPBOX_UNKNOWN); break;
    default: break;
  }
  std::u16string reason = successful ? judgementReason() : std::u16string();
  // Good needs certStatus 0 and a passed judgement. Example: certStatus 0 sets good and its text
  // above; if judgeResponse then fails with NotCurrent, good falls back to false and the time
  // reason replaces the text.
  if (!verified) good = false;
  if (!reason.empty()) certText = reason;
  // For an answer whose status is not 0 this flag passes on unchanged and the signature text stays
  // empty.
  bool signatureOk = response.signatureVerified;
  std::u16string signatureText;
  if (successful) {
    if (response.judgement == OcspJudgement::BadSignature || response.judgement == OcspJudgement::UnauthorisedSigner)
      signatureOk = false;
    signatureText = getDlgMsgText(signatureOk ? DLG_OCSP_VERIFYSIGN_OK : DLG_OCSP_VERIFYSIGN_FAILED);
    // An answer without certificates skips this check; a certificate that fails it turns the
    // signature flag off and adds a second sentence to the signature text.
    if (!response.certificates.empty() && !checkResponderCertificate()) {
      signatureOk = false;
      signatureText += u" " + getOcspMsgText(OCSP_VLOG_CERTONLINESTATUS_UNVERIFIEDCERT);
    }
  }
  certGood = good;
  signatureVerified = signatureOk;
  // Filled before showDialog is called, so lastShown gives the same values already during that
  // call.
  shown_.dialog = true;
  shown_.good = good;
  shown_.signatureOk = signatureOk;
  shown_.certStatusText = UniString(certText);
  shown_.signatureText = UniString(signatureText);
  DlgOcspI::showDialog(this, serverText, responseText, good, UniString(certText), signatureOk,
                       UniString(signatureText));
  return true;
}

// The emptiness test must stand before front(). showOcspCert relies on this method and takes the
// first certificate without a test of its own.
bool PerformUiOcsp::hasOcspCert() {
  return ocspSettings != nullptr && address != nullptr && proxySettings != nullptr && gotResponse &&
         !response.certificates.empty() && response.certificates.front().valid;
}

void PerformUiOcsp::showOcspCert() {
  TRACE_SCOPE("PerformUiOcsp::showOcspCert");
  if (!hasOcspCert()) return;
  const X509Certificate& signer = response.certificates.front();
  RefPtr<CertEntry> entry;
  if (X509Manager::getInstance()->getOrCreateEntry(entry, signer, true, true) && entry) {
    // Only an existing status of the entry is marked as not evaluated; the dialog below gets the
    // signer and a status of its own.
    if (CertVerifyStatus* status = entry->getVerifyStatusPtr()) status->evaluated = false;
  }
  // A fresh status with its defaults, checked at the current time.
  CertVerifyStatus status;
  DlgCertViewWex().showCertDialog(0, signer, status, TimeItem());
}
