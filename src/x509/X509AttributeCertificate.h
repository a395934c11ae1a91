#pragma once
// Attribute certificates (first version form) from PKCS#7 certificate
// sets: holder, issuer, validity, the attributes and optional extensions.
#include <string>
#include <vector>

#include "core/PtrArray.h"
#include "core/RefCounted.h"
#include "x509/AlgorithmIdentifier.h"
#include "x509/Attribute.h"
#include "x509/GeneralName.h"
#include "x509/X509Extensions.h"

class X509Certificate;

class IssuerAndSerial {
 public:
  IssuerAndSerial() { reset(); }
  void reset();
  bool parse(const ASN1Object& element);

  GeneralNames issuer;
  std::string serial;
  bool hasIssuerUID = false;
  std::string issuerUID;
};

using AttributeList = PtrArray<RefPtr<Attribute>>;

class AttributeCertificateInfo : public X509Extensions {
 public:
  AttributeCertificateInfo() { reset(); }
  void reset();
  bool parse(const ASN1Object& body, ASN1Object& holderOut);

  int32_t version = -1;
  bool holderIsIssuerAndSerial = false;
  GeneralNames holderNames;
  IssuerAndSerial holderIssuerAndSerial;
  GeneralNames issuer;
  AlgorithmIdentifier signature;
  std::string serialNumber;
  Validity validity;
  AttributeList attributes;
  bool hasIssuerUniqueID = false;
  std::string issuerUniqueID;
};

class X509AttributeCertificate {
 public:
  X509AttributeCertificate() { reset(); }
  ~X509AttributeCertificate() { reset(); }
  X509AttributeCertificate(const X509AttributeCertificate&) = default;
  X509AttributeCertificate(X509AttributeCertificate&&) noexcept = default;
  X509AttributeCertificate& operator=(const X509AttributeCertificate&) = default;
  X509AttributeCertificate& operator=(X509AttributeCertificate&&) noexcept = default;

  // Reads the whole structure; false (and no exception) for any fault.
  bool parse(ASN1Object element);
  void reset();
  AttributeCertificateInfo& getInfo() { return info; }
  const AttributeCertificateInfo& getInfo() const { return info; }
  const ASN1Object& getHolder(bool& isIssuerAndSerial) const {
    isIssuerAndSerial = info.holderIsIssuerAndSerial;
    return holder.node();
  }
  const ASN1Object& getASN1Object() const { return encoded.node(); }
  bool isHolderIssuerAndSerial() const { return info.holderIsIssuerAndSerial; }
  const GeneralNames& getHolderGeneralNames() const { return info.holderNames; }
  // The DER bytes that name the certificate in the holder form selected.
  static bool getCompareCertData(const X509Certificate& cert, bool holderIsIssuerAndSerial, ByteVec& out);
  // The reference bytes of the holder to compare with getCompareCertData;
  // false when the names form has no directory name.
  bool getHolderCompareData(ByteVec& out) const;

  AttributeCertificateInfo info;
  AlgorithmIdentifier signatureAlgorithm;
  std::string signatureValue;
  DerTree encoded;
  DerTree holder;

 private:
  bool parseChecked(const ASN1Object& element);
};
