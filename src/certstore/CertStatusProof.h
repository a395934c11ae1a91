#pragma once
// Judging a certificate and its issuers at a time under the shell or the
// chain model.
#include <cstdint>
#include <string>
#include <vector>

#include "certstore/CertEntry.h"
#include "certstore/X509CRLManager.h"

class TimeItem {
 public:
  TimeItem() = default;
  TimeItem(bool fromFile, const std::string& text) : text(text), kind(fromFile ? 2 : 1) {}

  void setTime(const std::string& value) {
    text = value;
    kind = 1;
  }
  void setFile(const std::string& value) {
    text = value;
    kind = 2;
  }
  bool isSignTime() const { return kind == 2; }
  // The text; the current time's text when none was given (kept in the item).
  std::string getTimeString();

  std::string text;
  int32_t kind = 0;  // 0 now, 1 given by the caller, 2 signing time from a file
};

// A finding about the path beside the model's results.
enum : int32_t {
  kReasonNotTrusted = 1,                // the root is no trust anchor
  kReasonIssuerNotCA = 2,               // an issuer lacks basicConstraints cA
  kReasonPathLenExceeded = 3,           // an issuer's pathLenConstraint is exceeded
  kReasonIssuerNoKeyCertSign = 4,       // an issuer's keyUsage lacks keyCertSign
  kReasonUnknownCriticalExtension = 5,  // a certificate carries a critical extension not understood
  kReasonWeakSignatureAlgorithm = 6,    // a certificate is signed with MD2, MD4 or MD5
  kReasonSignatureAlgorithmMismatch = 7,  // outer signatureAlgorithm differs from the one in tbsCertificate
  kReasonNameConstraintViolated = 8,    // a name lies outside an issuer's name constraints
  kReasonPolicyNotProcessed = 9,        // a critical policy mapping or policy constraint is not processed
  kReasonMalformedExtension = 10,       // an extension breaks its own rules (a policy listed twice)
  kReasonNameConstraintsInLeaf = 11,    // an end-entity certificate carries critical name constraints
  kReasonPurposeNotSigning = 12,        // the signer's extendedKeyUsage allows no signing (detail: its purposes)
  kReasonKeyUsageNotSigning = 13,       // the signer's keyUsage has neither digitalSignature nor nonRepudiation
  kReasonUnsupportedSignatureAlgorithm = 14,  // a certificate is signed with an algorithm the library does not
                                              // implement (detail: its name)
};

// Revocation findings from the stored CRLs.
enum : int32_t {
  kReasonRevoked = 20,           // a CRL lists the certificate as revoked at the time checked
  kReasonWeakCrlSignature = 21,  // the CRLs that cover the certificate are signed with MD2 or MD5
  // A CRL lists the signer as revoked after the signing time it merely
  // claims: the path holds at that time, yet the signer is not shown valid
  // (detail: the verdict's revocation text). Told as kReasonRevoked.
  kReasonRevokedAfterClaim = 22,
};

// Findings about the signature itself (its digest, its signed time). All
// but kReasonLocalTimeDiffers make the signature not valid.
enum : int32_t {
  kReasonWeakDigest = 30,          // the document digest is MD2, MD4 or MD5 (detail: the algorithm)
  kReasonFutureSigningTime = 31,   // the signed signingTime lies after the verification time (detail: the time)
  kReasonLocalTimeDiffers = 32,    // a container's unsigned local time differs from the signed time (detail: it)
  kReasonKeyTooShort = 33,         // an RSA key under 1024 bits made the signature or a certificate signature
                                   // of the path (detail: the bits)
  kReasonExponentTooLarge = 34,    // an RSA key over 3072 bits with a public exponent over 64 bits made the
                                   // signature or a certificate signature of the path (detail: its bits)
};
// RSA keys shorter than this make what they sign not valid.
constexpr int kMinimumRsaKeyBits = 1024;
// The bit length of the certificate's RSA modulus; 0 for no RSA key.
int rsaKeyBits(const X509Certificate& cert);
// The bit length of the public exponent of an RSA key the signature check
// refuses (a large modulus with a large exponent); 0 for any other key.
int refusedRsaExponentBits(const X509Certificate& cert);
// The purposes of the certificate's extendedKeyUsage when the extension is
// present and allows no document or e-mail signing; empty otherwise.
std::string purposesNotForSigning(const X509Certificate& cert);
// True for a finding that makes the signature not valid.
bool isSignatureFinding(int32_t code);

struct CertVerifyReason {
  int32_t code = 0;
  int32_t position = 0;  // 0 the judged certificate, 1 its issuer, ...
  std::string subject;
  std::string detail{};  // e.g. the revocation reason and time; {}: may be left out of a brace list
  bool operator==(const CertVerifyReason& other) const {
    return code == other.code && position == other.position && subject == other.subject && detail == other.detail;
  }
};

// English description of a finding, with the subject of the certificate.
std::string certVerifyReasonText(const CertVerifyReason& reason);

class CertVerifyStatus {
 public:
  bool evaluated = false;
  bool signatureStatus = false;
  bool signatureStatusHD = false;
  bool validityStatus = false;
  bool validityStatusHD = false;
  bool QCStatus = false;
  bool hasFullCertPath = false;
  bool isSelfSigned = false;
  int32_t validityResult = 0;
  int32_t validityResultHD = 0;
  double remainingHours = -1.0;
  std::string timeToCheckAgainst;
  bool signTime = false;
  bool schale = true;
  bool timeSourceIsFile = false;
  std::string timeSourceName;
  int32_t ketteVerifys = 0;
  int32_t ketteFailLevel = 0;
  std::string schaleNotBefore;
  std::string schaleNotAfter;
  // The path ends in a trust anchor (installed issuer certificate).
  bool trusted = false;
  // Findings about issuers and extensions along the path.
  std::vector<CertVerifyReason> reasons;
  // What the stored CRLs say about this certificate at timeToCheckAgainst.
  RevocationStatus revocation;
  // The whole path below its anchor: kNotRevoked when every certificate has
  // a CRL answer "not revoked", else the first other answer, its cause
  // naming the certificate.
  RevocationStatus pathRevocation;

  // Signatures, validity, a trusted root and no findings.
  bool isPathValid() const {
    return signatureStatusHD && validityStatusHD && trusted && reasons.empty();
  }
};

// -1 time before notBefore, 1 after notAfter, 0 within (bounds inclusive).
int certStatusProofcompareTimes(const std::string& time, const std::string& notBefore, const std::string& notAfter);

class CertStatusProof {
 public:
  explicit CertStatusProof(const TimeItem& time);

  bool certStatusProof(RefPtr<CertEntry> entry);
  bool certStatusProofStatus(RefPtr<CertEntry> entry, CertVerifyStatus& out);
  bool certStatusProofPath(RefPtr<CertEntry> entry, CertVerifyStatus& out, CertEntryPath& path);
  void certStatusProofCert(const X509Certificate& cert, CertVerifyStatus& out);

  struct Args {
    RefPtr<CertEntry> entry;
    std::string ketteTime;
    bool timeSourceIsFile = false;
    std::string timeSourceName;
    bool isTop = false;
    int depth = 0;
  };

  bool certStatusProofI(Args args);
  bool certStatusProofRoot(const Args& args);
  bool certStatusProofWithParent(const Args& args, const RefPtr<CertEntry>& parent);
  bool certStatusProofWithoutParent(const Args& args);
  // fingerprint: the root's getTBSFingerprint.
  void setModelFromRoot(const Args& args, const std::string& fingerprint);
  bool markVisited(const CertEntry* entry);

  TimeItem timeItem;
  int32_t model = -1;  // 0 shell, 1 chain
  std::string timeText;
  bool markUsercert = false;
  bool hasRecursionError = false;
  std::vector<const CertEntry*> visited;

 private:
  // The model-dependent part of the three judgements; v the raw comparison.
  void applyModel(const Args& args, CertVerifyStatus& record, int32_t& v, bool withParent);
  void traceRecord(const Args& args, const char* name, const CertVerifyStatus& record);
  void judgeFindings(const Args& args);
};

// Findings about the path of the certificate (the cached path of its
// entry): issuers that are no CAs, exceeded path lengths, missing
// keyCertSign, unknown critical extensions, a root that is no trust anchor.
void collectPathFindings(const CertEntry& entry, const CertEntryPath& path, bool pathComplete,
                         std::vector<CertVerifyReason>& reasons, bool& trusted);
// Revocation findings about the certificate and its issuers below a trust
// anchor, each asked of the CRL store at the time its record was checked
// against; the certificate's own status goes into its record.
void collectRevocationFindings(CertEntry& entry, const CertEntryPath& path, const std::string& timeText,
                               std::vector<CertVerifyReason>& reasons);
// The name of a signature algorithm the library does not implement (no
// digest for it: "RSA-SHA3-256", "RSA-PSS", "ECDSA-SHA256"); empty for one it
// implements.
std::string unsupportedSignatureName(const AlgorithmIdentifier& algorithm);
// The OIDs of critical extensions the certificate model does not decode.
std::vector<std::string> unknownCriticalExtensions(const X509Certificate& cert);
