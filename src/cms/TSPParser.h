#pragma once
// Time-stamp tokens: RFC 3161 responses and tokens, and PKCS#7 tokens, read
// into text and byte members, rendered and printed into the status tree.
// The time of a token counts only after verify() has checked its signature
// and its authority's certificate.
#include <cstdint>
#include <string>
#include <vector>

#include "core/ByteBuffer.h"
#include "core/UniString.h"
#include "status/StatusTree.h"
#include "x509/X509Certificate.h"

UniString tspLabelText(int32_t flag);

class TSPParser : public TreePrinter {
 public:
  TSPParser();
  ~TSPParser() override;

  bool parse(const ByteVec& token);
  bool fillValuesIETF(const ByteVec& token);
  bool fillValuesPKCS7(const ByteVec& token);
  bool fillValuesIETFFromPKCS7(const ByteVec& token);
  void parser2string(UniString& out);

  // Checks the token's signature with its authority's certificate (the one
  // in certificateBytes, else the one the token carries) and that this
  // certificate is a trust anchor or was issued by one; with an imprint
  // given, also that the token stamps it. On success the time counts.
  bool verify(const std::vector<X509Certificate>& trustAnchors, const ByteVec* expectedImprint = nullptr);
  // The token's time once verify() succeeded; false (out empty) before.
  bool getVerifiedSigningTime(std::string& out) const;
  bool isVerified() const noexcept { return verified_; }

  std::vector<std::string> statusList;
  std::vector<std::string> issuerValues;
  std::vector<std::string> issuerTypes;
  std::string signerSerialNumber;
  std::string signerMessageDigest;
  std::string hashAlgorithm;
  std::string signAlgorithm;
  std::string signature;
  std::string version;
  std::string tsaPolicyId;
  std::string imprintDigest;
  std::string imprintAlgorithm;
  std::string serialNumber;
  std::string signingTime;
  ByteVec signerMessageDigestBytes;
  ByteVec signatureBytes;
  ByteVec imprintDigestBytes;
  ByteVec certificateBytes;
  ByteVec tokenBytes;
  bool isPkcs7 = false;
  bool isIetf = false;
  bool isIetfFromPkcs7 = false;

  // Also kept for the check: the OID of the imprint's hash and the nonce
  // text of the TSTInfo (empty when none).
  std::string imprintAlgorithmOid;
  std::string nonce;
  // Printed under the token's time when not empty: what the verification
  // made of that time.
  std::u16string timeNote;

 private:
  ByteVec parsedToken_;
  bool verified_ = false;
};
