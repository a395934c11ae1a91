#pragma once
// Certificate revocation lists: the CRL's DER bytes with its header fields
// and a compact index of its revoked entries. An entry record is made only
// when one is asked for.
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
#include "x509/GeneralName.h"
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

// The issuingDistributionPoint extension: which certificates the CRL covers.
class CrlScope {
 public:
  bool present = false;
  GeneralNames fullName;              // [0][0] of the distribution point
  DerTree relativeName;               // [0][1] nameRelativeToCRLIssuer, empty without
  bool onlyContainsUserCerts = false;
  bool onlyContainsCACerts = false;
  bool onlySomeReasons = false;
  bool indirectCRL = false;
  bool onlyContainsAttributeCerts = false;
};

// A list in serial order keeps the start of every 16th entry only: a look-up
// steps over at most 15 entries from there.
constexpr size_t kCrlIndexStride = 16;

// The revoked entries of a CRL read while its bytes arrive (a download):
// each advance() frames the entries that are whole so far, where the bytes
// were just written, and a load of the whole CRL takes what was read instead
// of reading the list again. What the load makes of it is the same either way.
class CrlEntryScan {
 public:
  // The CRL's first `available` bytes (they may have moved since the last call).
  void advance(const uchar* der, size_t available);

 private:
  friend class X509Crl;
  enum class Stage : uint8_t { List, Entries, Done, Failed };
  // Finds revokedCertificates from the element headers (List stage).
  void findList(const uchar* der, size_t available);
  void start(size_t at, size_t end);
  // Frames the entries from `next_` that are whole below `available`; false
  // when the list is malformed there.
  bool readEntries(const uchar* der, size_t available);

  Stage stage_ = Stage::List;
  size_t listAt_ = 0;
  size_t listEnd_ = 0;
  size_t next_ = 0;
  // Where every kCrlIndexStride-th entry starts, and how many there are.
  std::vector<uint32_t> entries_;
  size_t count_ = 0;
  // The serials in order (length, then octets) so far; the last one's value.
  bool sorted_ = true;
  bool hasPrevious_ = false;
  size_t previousAt_ = 0;
  size_t previousSize_ = 0;
  uint64_t previousHigh_ = 0;
  bool unknownCritical_ = false;
};

class X509Crl {
 public:
  // Reads a CertificateList; false for anything that does not have the
  // CRL structure (nothing stays filled then).
  bool load(const ByteVec& bytes);
  bool load(ByteVec&& bytes);
  // The DER bytes where a shared owner holds them (a download's reply
  // buffer): no copy is made. A scan that read these bytes as they arrived
  // gives its entries (it is left empty).
  bool load(std::shared_ptr<const uchar> der, size_t size, CrlEntryScan* scan = nullptr);
  bool init(const ASN1Object& crl);
  // The name the CRL is saved under (without directory).
  std::string getFileName() const;
  bool getRevokedEntry(const ASN1Object& serial, CrlEntry& out) const;
  // By the content octets of the serial INTEGER.
  bool getRevokedEntry(const uchar* serial, size_t size, CrlEntry& out) const;
  size_t entryCount() const { return body_ ? body_->count : 0; }
  // The entry at a position of the list, made from the bytes.
  CrlEntry entryAt(size_t index) const;
  // The CRL's DER encoding.
  bool getData(ByteVec& out) const;
  // The DER bytes where they are held (null and 0 before a successful load).
  const uchar* derBegin() const { return body_ ? body_->der.get() : nullptr; }
  size_t derSize() const { return body_ ? body_->derSize : 0; }
  // Both loaded from the same DER bytes (compared where they are held).
  bool sameBytes(const X509Crl& other) const;
  // The DER bytes of tbsCertList, what the signature covers (null and 0
  // before a successful load).
  const uchar* tbsBegin() const { return body_ ? body_->der.get() + body_->tbsAt : nullptr; }
  size_t tbsSize() const { return body_ ? body_->tbsSize : 0; }
  // The issuer Name element.
  const ASN1Object& issuerElement() const { return issuerElement_.node(); }
  // thisUpdate and nextUpdate against the time text (kCrl...).
  int32_t checkTimes(const std::string& time) const;
  // Why no certificate may be judged with this CRL; empty when it may.
  std::string unusableReason() const;

  int32_t parsed = 0;
  std::string sourceName;
  std::string version;
  AlgorithmIdentifier signatureAlgorithm;       // inside tbsCertList
  AlgorithmIdentifier outerSignatureAlgorithm;  // of the CertificateList
  Name issuer;
  std::string thisUpdate;
  std::string nextUpdate;
  bool hasNextUpdate = false;
  ByteVec crlNumber;
  std::string crlNumberText;
  bool hasCrlNumber = false;
  AuthorityKeyIdentifier authorityKeyIdentifier;
  bool hasAuthorityKeyIdentifier = false;
  std::vector<AttributTypeAndValue> otherExtensions;
  ByteVec signature;
  // A critical CRL extension that is not understood: the CRL cannot be used.
  bool hasUnknownCriticalExtension = false;
  // An entry carries a critical extension that is not understood: the CRL
  // cannot be used for any certificate (RFC 5280, 5.3).
  bool hasUnknownCriticalEntryExtension = false;
  // The DER bytes of the issuingDistributionPoint value (empty without).
  ByteVec scopeBytes;
  CrlScope scope;
  // The hash of the signature is MD2 or MD5.
  bool weakSignature = false;

 private:
  bool parse(std::shared_ptr<const uchar> der, size_t size, CrlEntryScan* scan = nullptr);
  void clear();

  struct Body {
    std::shared_ptr<const uchar> der;
    size_t derSize = 0;
    uint32_t tbsAt = 0;
    uint32_t tbsSize = 0;
    // Where every `stride`-th revoked entry's SEQUENCE starts, in list
    // order: every 16th of a list in serial order, every one of any other.
    std::vector<uint32_t> entries;
    size_t count = 0;
    size_t stride = 1;
    // Entry positions ordered by serial value, equal values by position;
    // empty when the list stands in that order itself (found while the
    // entries are read).
    std::vector<uint32_t> bySerial;
    // Where the entry at a position of the list starts.
    size_t startOf(size_t index) const;
  };
  // Orders the positions of a list whose serials are not in order.
  static void indexBySerial(const uchar* der, size_t size, Body& body);
  std::shared_ptr<const Body> body_;
  DerTree issuerElement_;
};

// The value of an INTEGER's content octets without redundant sign octets.
std::string integerValueKey(const ByteVec& content);
std::string integerValueKey(const uchar* content, size_t size);

// A text of the certificate catalog (CE_CRL_...) as UTF-8; english before a load.
std::string crlText(int32_t id, const char* english);
