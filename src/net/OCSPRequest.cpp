/*
 * Builds the DER bytes of an OCSP request from the inside out, because each DER element states its
 * length before its content. OCSPRequest::encode() asks its OCSPTBSRequest for the inner part,
 * which has encodeRequestList() make one entry per certificate and issuer pair. Each entry wraps a
 * CertID, whose init() must run before its encode(). derElement() does the wrapping at each level.
 */
#include "net/OCSPRequest.h"

#include <sstream>

#include "asn1/ASN1DEREncoder.h"
#include "cms/HashDigest.h"
#include "core/Trace.h"
#include "x509/DerAccess.h"

// Lengths below 0x80 take one byte; longer ones take a count byte followed by the length, high
// byte first. 127 content bytes give 7F, 300 give 82 01 2C. Empty content gives the length 00.
ByteVec derElement(unsigned char tag, const ByteVec& content) {
  ByteVec out;
  out.reserve(content.size() + 6);
  out.push_back(tag);
  size_t n = content.size();
  if (n < 0x80) {
    out.push_back(static_cast<uchar>(n));
  } else {
    uchar len[8];
    int count = 0;
    // Collects the length bytes lowest first; the loop below writes them out in reverse. Stopping
    // at 0 avoids leading zero bytes, which DER forbids.
    for (size_t v = n; v != 0; v >>= 8) len[count++] = static_cast<uchar>(v & 0xFF);
    out.push_back(static_cast<uchar>(0x80 | count));
    for (int i = count - 1; i >= 0; --i) out.push_back(len[i]);
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

namespace {

void append(ByteVec& out, const ByteVec& part) { out.insert(out.end(), part.begin(), part.end()); }

// Takes SHA-1 when init() reports failure, the algorithm OCSPRequest names anyway.
ByteVec digestOf(const std::string& oid, const ByteVec& data) {
  HashDigest digest;
  if (!digest.init(oid, data)) digest.initSHA1(data);
  return digest.bytes();
}

void traceStructure(const char* format, const ByteVec& bytes) {
  TRACE_SCOPE("OCSPRequest::encode");
  if (!traceIsOn()) return;
  ASN1Object tree;
  if (!tree.parse(bytes)) return;
  std::ostringstream listing;
  tree.printStructure(listing, {});
  TRACE(format, listing.str().c_str());
}

}  // namespace

// The name and the serial number come from the certificate to be checked, the key from its
// issuer's certificate.
void CertID::init(X509Certificate& certificate, const std::string& hashOid, X509Certificate& issuer) {
  TRACE_SCOPE("CertID::init");
  TRACE("init CertID ");
  TRACE("encode HashAlgorithm ");
  ByteVec oidContent;
  encodeObjectIdentifierContent(hashOid, oidContent);
  ByteVec algorithm = derElement(0x06, oidContent);
  // Adds the NULL parameters. For the SHA-1 identifier the finished block is 30 09 06 05 2B 0E 03
  // 02 1A 05 00.
  append(algorithm, ByteVec{0x05, 0x00});
  hashAlgorithm = derElement(0x30, algorithm);

  ByteVec issuerName;
  certificate.getIssuerObject()->getData(issuerName);
  issuerNameHash = derElement(0x04, digestOf(hashOid, issuerName));
  TRACE("encode issuer data ");

  ByteVec spkiBytes;
  issuer.getSubjectPublicKeyInfoObject()->getData(spkiBytes);
  ASN1Object spki;
  spki.parse(spkiBytes);
  const ASN1Object& key = childOf(spki, 1);
  ByteVec keyData;
  // The first content byte of a BIT STRING counts the unused bits and is not part of the key hash.
  // Content 00 30 82 is hashed from 30 on.
  if (key.content.size() > 1) keyData.assign(key.content.begin() + 1, key.content.end());
  if (traceIsOn()) {
    std::string hex;
    bytesToHexString(keyData, hex);
    TRACE("Key Data (excluding type/length) Object:\r\n%s", hex.c_str());
  }
  issuerKeyHash = derElement(0x04, digestOf(hashOid, keyData));
  TRACE("encode key data ");

  serialNumber.clear();
  // encode() appends this block without derElement(), so it must already contain its tag and
  // length.
  certificate.getSerialNumberObject()->getData(serialNumber);
  TRACE("init CertID finish ");
}

// The order is fixed: the fields carry no names, and a responder tells them apart by position.
ByteVec CertID::encode() const {
  ByteVec content = hashAlgorithm;
  append(content, issuerNameHash);
  append(content, issuerKeyHash);
  append(content, serialNumber);
  return derElement(0x30, content);
}

std::vector<ByteVec> encodeRequestList(std::vector<X509Certificate>& certificates, const OCSPRequest& request,
                                       std::vector<X509Certificate>& issuers) {
  TRACE_SCOPE("encodeRequestList");
  TRACE("encode RequestList with cert count=%i issuer count=%i hash=%s", static_cast<int>(certificates.size()),
        static_cast<int>(issuers.size()), request.hashAlgorithmOid().c_str());
  std::vector<ByteVec> list;
  // The issuer at index i belongs to the certificate at index i; entries without a partner are
  // skipped.
  for (size_t i = 0; i < certificates.size() && i < issuers.size(); ++i) {
    CertID id;
    id.init(certificates[i], request.hashAlgorithmOid(), issuers[i]);
    TRACE("encode CertID for cert %i", static_cast<int>(i));
    ByteVec encoded = id.encode();
    TRACE("encode Request for cert %i", static_cast<int>(i));
    list.push_back(derElement(0x30, encoded));
  }
  TRACE("encode RequestList finish ");
  return list;
}

ByteVec OCSPTBSRequest::encode(std::vector<X509Certificate>& certificates, const OCSPRequest& request,
                               std::vector<X509Certificate>& issuers) {
  TRACE_SCOPE("OCSPTBSRequest::encode");
  TRACE("encode RequestorName ");
  requestorName.clear();
  TRACE("encode RequestList ");
  requestList = encodeRequestList(certificates, request, issuers);
  ByteVec joined;
  for (const ByteVec& r : requestList) append(joined, r);
  // This wrapper is the list, the one below the TBSRequest around it. Version, requestor name and
  // extensions are optional and add no bytes.
  ByteVec content = derElement(0x30, joined);
  TRACE("encode Extensions ");
  requestExtensions.clear();
  ByteVec out = derElement(0x30, content);
  TRACE("encode TBSRequest ready ");
  return out;
}

OCSPRequest::OCSPRequest(const X509Certificate& certificate, const X509Certificate& issuer)
    : certificates{certificate}, issuers{issuer} {}

// Nothing follows the inner part, as the request is unsigned. The result starts with five nested
// sequences: request, TBSRequest, list, entry and CertID.
ByteVec OCSPRequest::encode() {
  TRACE_SCOPE("OCSPRequest::encode");
  TRACE("encode TBSRequest");
  ByteVec tbs = tbsRequest.encode(certificates, *this, issuers);
  TRACE("encode Signature ");
  ByteVec out = derElement(0x30, tbs);
  TRACE("encode OCSPRequest ready ");
  traceStructure("Struktur:\r\n%s", out);
  return out;
}
