#pragma once
// The parsed certificate: extension block, to-be-signed part and the
// certificate's own fields, held by value.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "asn1/ASN1Object.h"
#include "core/ByteBuffer.h"
#include "x509/AlgorithmIdentifier.h"
#include "x509/DerTree.h"
#include "x509/Name.h"
#include "x509/SubjectPublicKeyInfo.h"
#include "x509/X509Extensions.h"
#include "x509/X509StoreIfc.h"

class TBSCertificate : public X509Extensions {
 public:
  void reset();
  bool isVersion1() const { return !versionNumbers.empty() && versionNumbers.front() == 0; }
  bool isVersion3() const { return !versionNumbers.empty() && versionNumbers.front() == 2; }

  std::vector<int32_t> versionNumbers;
  std::string serialNumber;
  std::string serialNumberHex;
  AlgorithmIdentifier signature;
  Name issuer;
  Validity validity;
  Name subject;
  SubjectPublicKeyInfo subjectPublicKeyInfo;
};

class X509Certificate : public TBSCertificate {
 public:
  X509Certificate();
  X509Certificate(const X509Certificate& other) = default;
  // Hands the parsed tree over without copying it.
  X509Certificate(X509Certificate&& other) noexcept = default;
  X509Certificate& operator=(const X509Certificate& other) = default;
  X509Certificate& operator=(X509Certificate&& other) noexcept = default;
  ~X509Certificate() = default;

  // ---- life cycle ----
  bool init(const ASN1Object& element, bool addToCache);
  bool init(const ByteVec& bytes, bool addToCache);
  void reset();
  void setQualifiedState(bool state) { isQualifiedState = state; }

  // ---- labels ----
  std::string getSubjectLabel(const std::string& oid) const;
  void getIssuerLabel(std::u16string& label, const std::string& oid) const;
  std::string getIssuerLabelText(const std::string& oid) const;

  // ---- revocation and responder addresses ----
  std::string getAddress(const std::string& scheme, const CRLDistributionPoints& points) const;
  std::string getCRLAddressLdap() const;
  std::string getCRLAddressHttp() const;
  bool getCRLAddresses(std::vector<std::string>& addresses) const;
  bool hasCRLAddresses() const;
  std::string getOCSPAddress() const;

  // ---- time and elements ----
  void getCertSignTime(std::string& text, bool useDateOfCertGen) const;
  // Elements inside the certificate's own tree; IndexException when missing.
  // The non-const ones are for changing: copies no longer share the tree.
  ASN1Object* getTBSObject();
  ASN1Object* getIssuerObject();
  ASN1Object* getSerialNumberObject();
  ASN1Object* getSubjectPublicKeyInfoObject();
  ASN1Object* getSubjectObject();
  const ASN1Object& getTBSObject() const;
  const ASN1Object& getTBSChild(int index) const;
  bool addIssuerAndSerialNumber(ASN1Object& target, bool issuerSerial) const;

  // ---- trust tests ----
  // SHA-1 of the TBSCertificate as 20 upper-case hex pairs separated by
  // blanks; empty when no SHA-1 is installed.
  void getTBSFingerprint(std::string& text) const;
  static bool isRegTPFingerprint(const std::string& fingerprint);
  bool isRegTPOrganisation() const;
  bool isTCCertificate() const;
  bool isGerman() const;
  bool isQualified() const;
  bool hasFullCertPath(CertPath& path) const;
  int getCertPathDepth() const;
  static bool verifyHash(const ByteVec& hash, const ByteVec& signature, const ByteVec& certBytes);
  bool isKelvarCertWithWrongPadding() const;
  // Signed with MD2, MD4 or MD5 (named in either algorithm field).
  bool hasWeakSignatureAlgorithm() const;
  // The outer signatureAlgorithm and the signature field of the
  // TBSCertificate are the same AlgorithmIdentifier, byte for byte.
  bool signatureAlgorithmsAgree() const;

  AlgorithmIdentifier signatureAlgorithm;
  std::string signatureBits;
  DerTree certificateTree;
  int32_t issuerIndex = 0;
  int32_t serialNumberIndex = 0;
  int32_t subjectPublicKeyInfoIndex = 0;
  int32_t subjectIndex = 0;
  ByteVec signatureValue;
  bool valid = false;
  bool isQualifiedState = false;

 private:
  static ASN1Object& editableChild(ASN1Object* node, int index);
};

// A parsed certificate that several holders read and none changes. Made
// with std::make_shared<X509Certificate> (a changeable object), so that its
// only holder may still mark it.
using SharedCertificate = std::shared_ptr<const X509Certificate>;

// MD2, MD4 and MD5 with RSA: signatures that make what they sign not valid.
bool isWeakSignatureAlgorithm(const std::string& oid);
// MD2, MD4 or MD5, alone or with RSA: a signature over such a digest is not valid.
bool isWeakDigestAlgorithm(const std::string& oid);

// The display label of the first attribute with the OID whose first value
// is not empty; empty when there is none.
void getLabelLocal(const Name& name, const std::string& oid, std::u16string& label);
std::string getLabelLocal(const Name& name, const std::string& oid);

// The regulator's root fingerprints: one fingerprint a line, read from
// "RegTPFingerprints.txt" in the installation directory on first use.
class RegTPFingerprints {
 public:
  static RegTPFingerprints& instance();
  // Replaces the table with the fingerprints of the file; lines that are not
  // 20 upper-case hex pairs separated by single blanks are skipped.
  bool load(const std::string& path);
  void clear();
  int find(const std::string& fingerprint) const;
  size_t size() const;
  // Counts every load and clear: what was judged with the table holds for
  // the count it was judged at.
  uint64_t changes() const { return changes_.load(); }

 private:
  RegTPFingerprints();
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
  std::atomic<uint64_t> changes_{0};
};
