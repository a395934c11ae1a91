#pragma once
// The OCSP request: one Request per certificate with a SHA-1 CertID, no
// signature, no nonce, no requestor name.
#include <string>
#include <vector>

#include "core/ByteBuffer.h"
#include "x509/X509Certificate.h"

// DER element of a tag around content bytes (definite, minimal length).
ByteVec derElement(unsigned char tag, const ByteVec& content);

class CertID {
 public:
  // Fills the four blocks; throws IndexException when the issuer's key
  // structure has no key element.
  void init(X509Certificate& certificate, const std::string& hashOid, X509Certificate& issuer);
  ByteVec encode() const;

  ByteVec hashAlgorithm;
  ByteVec issuerNameHash;
  ByteVec issuerKeyHash;
  ByteVec serialNumber;
};

class OCSPRequest;

class OCSPTBSRequest {
 public:
  ByteVec encode(std::vector<X509Certificate>& certificates, const OCSPRequest& request,
                 std::vector<X509Certificate>& issuers);

  ByteVec requestorName;
  std::vector<ByteVec> requestList;
  ByteVec requestExtensions;
};

std::vector<ByteVec> encodeRequestList(std::vector<X509Certificate>& certificates, const OCSPRequest& request,
                                       std::vector<X509Certificate>& issuers);

class OCSPRequest {
 public:
  OCSPRequest(const X509Certificate& certificate, const X509Certificate& issuer);

  ByteVec encode();
  const std::string& hashAlgorithmOid() const noexcept { return hashOid_; }

  std::vector<X509Certificate> certificates;
  std::vector<X509Certificate> issuers;
  OCSPTBSRequest tbsRequest;

 private:
  std::string hashOid_ = "1 3 14 3 2 26";
};
