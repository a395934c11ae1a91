#pragma once
// A decoded OCSP response (id-pkix-ocsp-basic) and the judgement whether it
// answers a given certificate: matching CertID, an authorised signer and
// current times.
#include <cstdint>
#include <string>
#include <vector>

#include "asn1/ObjectIdentifier.h"
#include "core/ByteBuffer.h"
#include "x509/Name.h"
#include "x509/X509Certificate.h"

class Response {
 public:
  void reset();
  std::string getCertIDSerialnumber() const;

  ByteVec certID;
  int certStatus = 2;
  std::string thisUpdate;
  std::string nextUpdate;      // empty when absent
  std::string revocationTime;
  int revocationReason = -1;   // CRLReason, -1 when absent
};

class TBSResponse {
 public:
  void reset();

  Name responderName;
  ByteVec responderKeyHash;
  std::string producedAt;
  Response response;                 // the first SingleResponse
  std::vector<Response> responses;   // every SingleResponse, in order
  ByteVec encoded;                   // DER of tbsResponseData, for the signature
};

// Why an answer does not count; Verified when it does.
enum class OcspJudgement {
  Verified = 0,
  NotSuccessful,     // response status other than successful
  NoMatchingCertID,  // no SingleResponse for the certificate asked about
  BadSignature,      // no enclosed certificate verified the signature
  UnauthorisedSigner,
  NotCurrent,        // thisUpdate or producedAt in the future, or nextUpdate passed
};
const char* ocspJudgementText(OcspJudgement judgement) noexcept;
// The judgement as a user is told it: the catalog's text in the run's
// language (UTF-8), the English one before a catalog is loaded.
std::string ocspJudgementCause(OcspJudgement judgement);

class OCSPResponse {
 public:
  static constexpr size_t kMaxResponseSize = 4 * 1024 * 1024;
  static constexpr int64_t kClockSkewSeconds = 300;
  static constexpr int kMaxCertificates = 64;

  bool fill(const ByteVec& bytes);
  std::u16string getResponseText(int selection) const;

  // Checks the answer for the certificate and its issuer at the time `now`
  // (UTC seconds). On Verified the single response for the certificate
  // becomes `tbs.response`. Trusted responders are certificates configured
  // to sign answers for any issuer.
  OcspJudgement judge(X509Certificate& certificate, X509Certificate& issuer,
                      const std::vector<X509Certificate>& trustedResponders, int64_t now);
  // The signer passed judge(); certGood needs it.
  bool isTrusted() const noexcept { return judgement == OcspJudgement::Verified; }

  int status = 6;
  TBSResponse tbs;
  ObjectIdentifier signatureAlgorithm;
  ByteVec signature;
  std::vector<X509Certificate> certificates;
  bool signatureVerified = false;
  ByteVec rawBytes;
  std::string signingTime;
  OcspJudgement judgement = OcspJudgement::NotSuccessful;

 private:
  bool fillResponseStatus(const ASN1Object& element);
  void fillTBSResponse(const ASN1Object& element);
  void fillResponderID(const ASN1Object& element);
  static void fillResponse(const ASN1Object& element, Response& out);
  void fillSignature(const ASN1Object& algorithm, const ASN1Object& bits);
  void fillCerts(const ASN1Object& sequence);
  void verifySignature();
  bool signerAuthorised(X509Certificate& signer, X509Certificate& issuer,
                        const std::vector<X509Certificate>& trustedResponders, int64_t now) const;
};

// The DER bytes of a certificate.
ByteVec certificateBytes(const X509Certificate& certificate);
// True when `child` carries a signature that verifies with the key of `parent`.
bool isSignedBy(X509Certificate& child, const X509Certificate& parent);
