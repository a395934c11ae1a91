#pragma once
// Reads certificates and their elements. Structural faults throw
// BaseException "CertParseError".
#include <string>

#include "asn1/ASN1Object.h"
#include "asn1/ObjectIdentifier.h"
#include "x509/AlgorithmIdentifier.h"
#include "x509/Name.h"
#include "x509/SubjectPublicKeyInfo.h"

class X509Certificate;
class TBSCertificate;
class X509Extensions;

class CertParser {
 public:
  // The shared instance; the parser has no state.
  static CertParser& instance();

  // ---- primitives ----
  static void parseObjectIdentifier(const ASN1Object& element, ObjectIdentifier& oid);
  static void parseAlgorithmIdentifier(const ASN1Object& element, AlgorithmIdentifier& id);
  static bool parseConstructedAlgorithmIdentifier(const ASN1Object& element, AlgorithmIdentifier& id);
  static int parseName(const ASN1Object& element, Name& name);
  static void parseAttributTypeAndValue(const ASN1Object& element, AttributTypeAndValue& attribute);
  static void parseValidity(const ASN1Object& element, Validity& validity);
  static void getChildText(const ASN1Object& element, bool withTypeName, std::string& text);

  // ---- certificates ----
  // The cache addition's result when addToCache is set, else false.
  bool parseCertificate(const ASN1Object& element, X509Certificate& cert, bool addToCache);
  void parseTBSCertificate(const ASN1Object& tbs, TBSCertificate& part, X509Certificate& cert);
  void parseVersion(const ASN1Object& first, std::vector<int32_t>& versions);
  void parseSerialNumber(const ASN1Object& element, std::string& text);
  void parseSerialNumberHex(const ASN1Object& element, std::string& text);
  void parseSubjectPublicKeyInfo(const ASN1Object& element, SubjectPublicKeyInfo& info);
  void parsePublicKeyValue(const ASN1Object& key, const AlgorithmIdentifier& id, int32_t kind, PublicKeyValue& value);
  void parseExtensions(const ASN1Object& element, X509Extensions& block, const std::string& serialNumber);

 private:
  // The wrapper form reaches the inner certificate; owned is the tree to
  // keep when the caller gives it up (the byte form of init).
  friend class X509Certificate;
  bool parseCertificateTree(const ASN1Object& element, X509Certificate& cert, bool addToCache,
                            std::unique_ptr<ASN1Object>* owned);
};

// Throws BaseException "CertParseError".
[[noreturn]] void throwCertParseError();
