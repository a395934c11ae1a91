/*
 * Combines the results of several items into one verdict and answers questions about the online
 * checks of the signer certificates. A combined result starts with reset, which sets the neutral
 * values, and then takes one merge per item. The has functions scan certCheckFlags, which merge
 * leaves alone, so they speak only of the checks stored in this object.
 */
#include "report/ProtocollResult.h"

UniString CertCheckRecord::onlineText() const {
  UniString text = resultTexts[0];
  text += resultTexts[1];
  text += resultTexts[2];
  return text;
}

ProtocollResult::ProtocollResult(bool onlineCheck, bool pathCheck) : onlineCheck(onlineCheck), pathCheck(pathCheck) {}

void ProtocollResult::reset() {
  // These are the neutral values for merge, not the defaults of a new object: a flag starts true
  // and the first false item turns it off, just as verdict starts at 0, not 1.
  onlineVerified = dataVerified = dataCertSignStatus = qualified = fourthItemFlag = dataSigned = true;
  revocationAnswered = false;
  revocationAnswers = UniString();
  dataModified = false;
  merged_ = 0;
  verdict = 0;
  text0 = UniString();
  text3 = UniString();
  // All four per-signer lists, so that they stay in step.
  responderCerts.clear();
  certCheckFlags.clear();
  pathCheckFlags.clear();
  pathResponderCerts.clear();
  onlineAnswers.clear();
}

void ProtocollResult::merge(ProtocollResult other) {
  if (onlineVerified) onlineVerified = other.onlineVerified;
  // Answered when every merged item was.
  revocationAnswered = (merged_++ == 0 || revocationAnswered) && other.revocationAnswered;
  if (!other.revocationAnswers.empty()) {
    if (!revocationAnswers.empty()) revocationAnswers += UniString("; ");
    revocationAnswers += other.revocationAnswers;
  }
  if (dataVerified) dataVerified = other.dataVerified;
  dataModified = dataModified || other.dataModified;
  // A shell over an unsigned item is documented as not signed, as the item is.
  if (dataSigned) dataSigned = other.dataSigned;
  if (qualified) qualified = other.qualified;
  if (dataCertSignStatus) dataCertSignStatus = other.dataCertSignStatus;
  if (fourthItemFlag) fourthItemFlag = other.fourthItemFlag;
  // Invalid outweighs undecidable, which outweighs valid: the verdicts 0, 2, 1, 2 merge to 0, 2,
  // 1, 1.
  if (verdict == 0) verdict = other.verdict;
  else if (verdict == 2 && other.verdict == 1) verdict = 1;
  if (text0.empty()) text0 = other.text0;
  if (text3.empty()) text3 = other.text3;
}

const CertCheckFlags& ProtocollResult::certFlagsAt(int index) const {
  // The defaults live in a static object because the function returns a reference.
  static const CertCheckFlags spare;
  if (index < 0 || static_cast<size_t>(index) >= certCheckFlags.size()) return spare;
  return certCheckFlags[static_cast<size_t>(index)];
}

namespace {

template <class Test>
bool anyFlags(const std::vector<CertCheckFlags>& list, Test test) {
  for (const CertCheckFlags& flags : list)
    if (test(flags)) return true;
  // An empty list ends here, so without stored checks every has function answers false.
  return false;
}

}  // namespace

bool ProtocollResult::hasRevocedCertificates() const {
  return anyFlags(certCheckFlags, [](const CertCheckFlags& f) {
    // A revocation after the signing does not count here.
    return !f.certGood && f.hasRevocationTime && f.responseReceived && !f.revokedAfterSigning;
  });
}

bool ProtocollResult::hasUnknownCertificates() const {
  return anyFlags(certCheckFlags, isUnknownAnswer);
}

bool ProtocollResult::isUnknownAnswer(const CertCheckFlags& f) {
  return !f.certGood && !f.hasRevocationTime && f.responseReceived;
}

bool ProtocollResult::hasFailedCertificates() const {
  return anyFlags(certCheckFlags, [](const CertCheckFlags& f) { return !f.certGood && !f.responseSuccessful; });
}

bool ProtocollResult::hasAnswersBeforeSigning() const {
  return anyFlags(certCheckFlags, [](const CertCheckFlags& f) { return f.answerBeforeSigning; });
}

bool ProtocollResult::hasUnverifiedCertificates() const {
  return anyFlags(certCheckFlags, [](const CertCheckFlags& f) { return f.responderUnverified; });
}
