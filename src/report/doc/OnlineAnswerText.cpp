/*
 * Puts the result of an online check into words. The functions build on each other: the reason
 * name goes into the revocation text, that into the answer text, and that into the signer's
 * revocation state. The wording is looked up in message catalogues, with an English text passed
 * along for most lines. Two predicates separate revocations after signing by whether the signing
 * time is proven or merely claimed.
 */
#include "report/doc/OnlineAnswerText.h"

#include "asn1/Time.h"
#include "certstore/X509CRLManager.h"
#include "messages/CertMsgMap.h"
#include "messages/EnumStringMap.h"
#include "messages/OCSP2StrMap.h"
#include "messages/Vxb2StrMap.h"

namespace {

std::string vxbSay(int32_t key, const char* english) { return catalogTextOr(getVxbMsgText(key), english); }

// One line: the service's lines joined.
std::string oneLine(const UniString& text) {
  std::string out = text.toString();
  // Each run of line breaks becomes ": " and one at the end disappears, so "a", CR, LF, "b", LF
  // gives "a: b". Every pass removes a run and inserts no new break, so the loop ends.
  for (size_t at; (at = out.find_first_of("\r\n")) != std::string::npos;) {
    size_t end = out.find_first_not_of("\r\n", at);
    out.replace(at, (end == std::string::npos ? out.size() : end) - at, end == std::string::npos ? "" : ": ");
  }
  return out;
}

}  // namespace

std::string ocspReasonName(int code) {
  // The CRL's names are numbered from unspecified (1); codes 7, 9 and 10
  // have none.
  if (code >= 0 && code <= 6) return crlReasonName(code + 1);
  // Because 7 has no name, the shift by one ends here: code 6 asks for name 7, and code 8 for name
  // 8. The remaining codes, -1 among them, give an empty text.
  return code == 8 ? crlReasonName(8) : std::string();
}

bool timeBefore(const std::string& first, const std::string& second) {
  if (first.empty() || second.empty()) return false;
  Time a(first), b(second);
  return a.isValid() && b.isValid() && a.isBefore(b);
}

std::string afterClaimedTimeText(bool carriesToken) {
  return carriesToken ? vxbSay(VXB_VERDICT_REVOKED_AFTER_CLAIM_STAMPED,
                               "after the signing time the signer claims; the time stamp the signature carries is "
                               "not taken as proof of an older signature")
                      : vxbSay(VXB_VERDICT_REVOKED_AFTER_CLAIM,
                               "after the signing time the signer claims; no time stamp proves the signature older");
}

std::string onlineRevokedText(const std::string& revocationTime, int reason, bool afterSigning, bool timeClaimed,
                              bool carriesToken) {
  std::string when = Time::asn1Time2guiTime(revocationTime);
  std::string why = ocspReasonName(reason);
  // Only a signing time that is more than a claim gets this plain wording; a claimed one falls
  // through and has the explanation appended.
  if (afterSigning && !timeClaimed) {
    std::string text =
        catalogTextOr(getVxbMsgText(VXB_VERDICT_ONLINE_REVOKED_AFTER), "revoked on %ls, after the signed time", when);
    return why.empty() ? text : text + " (" + why + ")";
  }
  std::string text = catalogTextOr(getCertMsgText(CE_CRL_REVOKED_ON), "revoked on %ls", when);
  if (!why.empty()) text += " (" + why + ")";
  if (afterSigning) text += ", " + afterClaimedTimeText(carriesToken);
  return text;
}

std::string onlineAnswerText(const OnlineAnswer& a) {
  if (!a.flags.flag4) return oneLine(a.failureText);
  if (!a.flags.responseReceived)
    return a.failureText.empty() ? utf16ToUtf8(getOcspMsgText(VERICERT_OCSP_NO_CONNECT)) : oneLine(a.failureText);
  if (!a.counted && !a.failureText.empty())
    return catalogTextOr(getVxbMsgText(VXB_VERDICT_ONLINE_NOT_COUNTED), "the answer does not count: %ls",
                         oneLine(a.failureText));
  // The revocation time is looked at before certGood, so a revocation is told with its date
  // whatever that flag says.
  if (!a.revocationTime.empty())
    return onlineRevokedText(a.revocationTime, a.revocationReason, a.flags.revokedAfterSigning, a.timeClaimed,
                             a.carriesToken);
  if (!a.flags.certGood) return vxbSay(VXB_VERDICT_ONLINE_UNKNOWN_CERT, "unknown to the responder");
  return vxbSay(VXB_VERDICT_GOOD, "good");
}

bool goodOnlineAnswer(const OnlineAnswer& a) {
  // A revocation after signing counts as good only if the signing time is not merely claimed;
  // revokedAfterClaimedTime covers the claimed case.
  return a.flags.flag4 && a.flags.responseReceived && a.counted &&
         (a.flags.certGood || (a.flags.revokedAfterSigning && !a.timeClaimed));
}

bool revokedAfterClaimedTime(const OnlineAnswer& a) {
  return a.flags.flag4 && a.flags.responseReceived && a.counted && a.flags.revokedAfterSigning && a.timeClaimed;
}

std::string onlineRevocationText(const OnlineAnswer& a) {
  // Unknown to its responder: the verdict counts such an answer.
  const bool unknown = a.flags.flag4 && ProtocollResult::isUnknownAnswer(a.flags);
  if (!unknown && (!a.flags.flag4 || !a.flags.responseReceived || !a.counted)) return std::string();
  std::string state;
  if (unknown)
    state = vxbSay(VXB_VERDICT_UNKNOWN, "unknown") + ", " +
            vxbSay(VXB_VERDICT_ONLINE_UNKNOWN_CERT, "unknown to the responder");
  else if (!a.revocationTime.empty())
    state = onlineAnswerText(a);
  else
    state = vxbSay(VXB_VERDICT_GOOD, "good") + ", " + catalogTextOr(getCertMsgText(CE_CRL_NOT_REVOKED), "not revoked");
  // In the English wording a good answer from responder R reads "good, not revoked (OCSP R)";
  // without a responder name it ends in "(OCSP)".
  return state + " (OCSP" + (a.responder.empty() ? std::string() : " " + a.responder) + ")";
}
