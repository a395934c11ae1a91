#pragma once
// The verdict record of one document item's verification protocol and the
// per-certificate record of the online check.
#include <cstdint>
#include <vector>

#include "certstore/CertEntry.h"
#include "core/UniString.h"
#include "x509/X509Certificate.h"

// Eleven one-byte flags, copied as one value.
struct CertCheckFlags {
  bool responseSuccessful = false;
  bool certGood = false;
  bool onlineValid = false;
  bool responseReceived = false;
  bool flag4 = true;  // false when no OCSP address is known for the certificate
  bool flag5 = false;  // no address in the certificate, a responder host is configured
  bool revokedAfterSigning = false;
  bool answerBeforeSigning = false;
  bool hasRevocationTime = false;
  bool hasOcspAddress = true;
  bool responderUnverified = true;

  void reset() { *this = CertCheckFlags(); }
};

class CertCheckRecord {
 public:
  RefPtr<CertEntry> entry;
  UniString responseFile;
  UniString responseTime;
  UniString revocationTime;
  UniString resultTexts[3];
  UniString furtherTexts[2];
  CertCheckFlags flags;
  RefPtr<CertEntry> responderEntry;
  // Why the check did not give a counted answer: the service's error, the
  // answer's judgement or the missing address; empty otherwise.
  UniString failureText;
  int revocationReason = -1;  // the answer's CRLReason code, -1 when it gives none
  // The time the answer is judged at and whether the signer merely claims
  // it; a token the signature carries that is not taken as proof.
  std::string checkTime;
  bool timeClaimed = false;
  bool carriesToken = false;

  // The certificate's online text: the three result texts in order.
  UniString onlineText() const;
};

// Checks one certificate online and fills the record.
class CertCheckVerifier {
 public:
  virtual ~CertCheckVerifier() = default;
  virtual bool verifyCert(CertCheckRecord& record) = 0;
};

// One certificate's online check as the verdict lines tell it.
struct OnlineAnswer {
  std::string subject;
  CertCheckFlags flags;
  bool counted = false;  // the verifier's result: a verified answer
  std::string revocationTime;
  UniString failureText;
  bool anchorWithoutResponder = false;  // the path's trust anchor, naming no responder: nothing to ask
  // Judged at a signing time the signer merely claims (no verified time
  // stamp): a revocation after it proves nothing good.
  bool timeClaimed = false;
  std::string responder;  // the OCSP address the certificate names
  int revocationReason = -1;  // the answer's CRLReason code, -1 when it gives none
  bool carriesToken = false;  // the signature carries a time stamp that was not taken as proof
};

class ProtocollResult {
 public:
  ProtocollResult(bool onlineCheck, bool pathCheck);

  void reset();
  void merge(ProtocollResult other);

  // Snapshot i of the signer certificates; the defaults for a bad index.
  const CertCheckFlags& certFlagsAt(int index) const;

  bool hasRevocedCertificates() const;
  bool hasUnknownCertificates() const;
  // An answer received that knows nothing of its certificate.
  static bool isUnknownAnswer(const CertCheckFlags& flags);
  bool hasFailedCertificates() const;
  bool hasAnswersBeforeSigning() const;
  bool hasUnverifiedCertificates() const;

  UniString text0;  // the opened file
  UniString text1;  // the verified file
  UniString text2;  // the signed item
  UniString text3;  // the verification time (ASN.1 time text)
  int32_t verdict = 1;  // 0 valid, 1 invalid, 2 valid locally, not decidable online
  bool dataVerified = false;
  bool dataSigned = true;  // false: the item holds no signature, nothing was compared or checked
  // Not verified because the data do not match a signature's digest (not
  // for another reason of the signature).
  bool dataModified = false;
  bool qualified = false;
  bool dataCertSignStatus = false;
  bool fourthItemFlag = false;
  bool isPdf = false;
  bool onlineVerified = false;
  // Every signer's path answered by the revocation answers the verification
  // used (its CRLs, else its online answers): good, or revoked after a
  // signing time merely claimed; and those answers, one per signer.
  bool revocationAnswered = false;
  UniString revocationAnswers;
  std::vector<CertCheckFlags> certCheckFlags;
  std::vector<std::vector<CertCheckFlags>> pathCheckFlags;
  std::vector<X509Certificate> responderCerts;
  std::vector<std::vector<X509Certificate>> pathResponderCerts;
  // Per signer: its own check, then those of its path; empty without checks.
  std::vector<std::vector<OnlineAnswer>> onlineAnswers;
  bool onlineCheck;
  bool pathCheck;

 private:
  int merged_ = 0;  // results merged since the reset
};
