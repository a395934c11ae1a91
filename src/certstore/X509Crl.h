#pragma once
// Certificate revocation lists: the parsed CRL with its revoked entries.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "asn1/ASN1Object.h"
#include "asn1/ObjectIdentifier.h"
#include "core/ByteBuffer.h"
#include "x509/AlgorithmIdentifier.h"
#include "x509/DerTree.h"
#include "x509/KeyExtensions.h"
#include "x509/Name.h"

class CrlExtension {
 public:
  ObjectIdentifier oid;
  DerTree value;
  int32_t reason = 9;
  bool critical = false;
};

// Parsed OIDs by their content octets: the entries of one CRL repeat the
// same few extension OIDs.
using CrlOidCache = std::unordered_map<std::string, ObjectIdentifier>;

class CrlEntry {
 public:
  bool init(const ASN1Object& element);
  bool init(const ASN1Object& element, CrlOidCache* oids);

  DerTree serialNumber;
  std::string serialText;
  std::string revocationDate;
  std::vector<CrlExtension> extensions;
  // A critical entry extension that is not understood: the entry cannot
  // be judged.
  bool hasUnknownCriticalExtension = false;

  // The reason of the reasonCode extension; 9 without one.
  int32_t getReason() const;
};

// How a CRL's thisUpdate and nextUpdate stand to a time.
enum : int32_t { kCrlCurrent = 0, kCrlNotYetValid = -1, kCrlExpired = 1, kCrlBadTime = 2 };

class X509Crl {
 public:
  bool load(const ByteVec& bytes);
  bool init(const ASN1Object& crl);
  // The name the CRL is saved under (without directory).
  std::string getFileName() const;
  bool getRevokedEntry(const ASN1Object& serial, CrlEntry& out) const;
  // The CRL's DER encoding.
  bool getData(ByteVec& out) const { return !tree.empty() && tree->getData(out); }
  const ASN1Object& asn1() const { return tree.node(); }
  // thisUpdate and nextUpdate against the time text (kCrl...).
  int32_t checkTimes(const std::string& time) const;

  int32_t parsed = 0;
  std::string sourceName;
  std::string version;
  AlgorithmIdentifier signatureAlgorithm;
  Name issuer;
  std::string thisUpdate;
  std::string nextUpdate;
  bool hasNextUpdate = false;
  std::vector<CrlEntry> entries;
  ByteVec crlNumber;
  std::string crlNumberText;
  bool hasCrlNumber = false;
  AuthorityKeyIdentifier authorityKeyIdentifier;
  bool hasAuthorityKeyIdentifier = false;
  std::vector<AttributTypeAndValue> otherExtensions;
  ByteVec signature;
  // A critical CRL extension that is not understood: the CRL cannot be used.
  bool hasUnknownCriticalExtension = false;

 private:
  bool initTree(std::unique_ptr<ASN1Object> crl);
  void buildIndex();
  DerTree tree;
  // The first entry position of each serial value.
  std::unordered_map<std::string, int32_t> index_;
};

// The value of an INTEGER's content octets without redundant sign octets.
std::string integerValueKey(const ByteVec& content);
std::string integerValueKey(const uchar* content, size_t size);
