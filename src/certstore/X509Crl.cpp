#include "certstore/X509Crl.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <sstream>

#include "asn1/ASN1Decoder.h"
#include "asn1/Time.h"
#include "cms/HashDigest.h"
#include "core/Exceptions.h"
#include "core/File.h"
#include "core/Trace.h"
#include "core/UniString.h"
#include "messages/CertMsgMap.h"
#include "messages/EnumStringMap.h"
#include "x509/CertParser.h"

namespace {

const ASN1Object& child(const ASN1Object& node, int index) {
  if (index < 0 || index >= node.children.count()) throw BaseException("ASN1Object int []");
  return node.children.at(index);
}

std::string decoded(const ASN1Object& node) {
  std::string text;
  ASN1DecoderInterface::derDecode(node, text);
  return text;
}

std::string structure(const ASN1Object& node) {
  std::ostringstream out;
  node.printStructure(out, {});
  return out.str();
}

bool isCriticalFlag(const ASN1Object& node) {
  return node.getTypeName() == "BOOLEAN" && !node.content.empty() && node.content[0] != 0;
}

int32_t reasonOf(const ASN1Object& value) {
  const ContentOctets& octets = value.content;
  if (octets.size() < 3) return 9;
  switch (octets[2]) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 3;
    case 3: return 4;
    case 4: return 5;
    case 5: return 6;
    case 6: return 7;
    case 8: return 8;
    default: return 9;
  }
}

// ---- the frame of a CertificateList, read in place --------------------------------------

enum : uchar { kInteger = 0x02, kBitString = 0x03, kOctetString = 0x04, kOid = 0x06, kBoolean = 0x01,
               kUtcTime = 0x17, kGeneralizedTime = 0x18, kSequence = 0x30, kExtensionsTag = 0xA0 };

// One element: its tag, where it starts, where its value starts and ends.
struct Tlv {
  uchar tag = 0;
  size_t at = 0;
  size_t valueAt = 0;
  size_t end = 0;
  size_t size() const { return end - valueAt; }
};

// The definite-length element at `at` that ends at or before `limit`.
[[gnu::always_inline]] inline bool readTlv(const uchar* data, size_t limit, size_t at, Tlv& out) {
  if (at >= limit || limit - at < 2) return false;
  uchar tag = data[at];
  if ((tag & 0x1F) == 0x1F) return false;
  size_t p = at + 1;
  size_t length = data[p++];
  if (length & 0x80) {
    size_t n = length & 0x7F;
    if (n == 0 || n > 4 || limit - p < n) return false;
    length = 0;
    for (size_t i = 0; i < n; ++i) length = (length << 8) | data[p++];
  }
  if (limit - p < length) return false;
  out = {tag, at, p, p + length};
  return true;
}

bool isTime(uchar tag) { return tag == kUtcTime || tag == kGeneralizedTime; }

// The element's bytes as a tree.
bool treeOf(const uchar* data, const Tlv& t, ASN1Object& out) {
  ByteVec slice(data + t.at, data + t.end);
  return out.parse(slice);
}

std::string decodedOf(const uchar* data, const Tlv& t) {
  ASN1Object node;
  if (!treeOf(data, t, node)) throw BaseException("ASN1Object parse");
  return decoded(node);
}

// Extension ::= SEQUENCE { extnID OID, critical BOOLEAN DEFAULT FALSE, extnValue OCTET STRING }.
struct ExtensionFrame {
  Tlv whole, oid, value;
  bool critical = false;
};

[[gnu::always_inline]] inline bool readExtension(const uchar* data, size_t limit, size_t at, ExtensionFrame& out) {
  if (!readTlv(data, limit, at, out.whole) || out.whole.tag != kSequence) return false;
  size_t end = out.whole.end;
  if (!readTlv(data, end, out.whole.valueAt, out.oid) || out.oid.tag != kOid || out.oid.size() == 0) return false;
  Tlv next;
  if (!readTlv(data, end, out.oid.end, next)) return false;
  out.critical = false;
  if (next.tag == kBoolean) {
    if (next.size() != 1) return false;
    out.critical = data[next.valueAt] != 0;
    if (!readTlv(data, end, next.end, next)) return false;
  }
  if (next.tag != kOctetString || next.end != end) return false;
  out.value = next;
  return true;
}

bool oidIs(const uchar* data, const Tlv& oid, std::initializer_list<uchar> expected) {
  return oid.size() == expected.size() && std::memcmp(data + oid.valueAt, expected.begin(), expected.size()) == 0;
}

// reasonCode and invalidityDate are understood in entries.
bool isKnownEntryExtension(const uchar* data, const Tlv& oid) {
  return oidIs(data, oid, {0x55, 0x1D, 0x15}) || oidIs(data, oid, {0x55, 0x1D, 0x18});
}

// Where the value of an INTEGER's content octets starts without redundant
// sign octets.
size_t valueStart(const uchar* content, size_t size) {
  size_t start = 0;
  while (start + 1 < size &&
         ((content[start] == 0x00 && content[start + 1] < 0x80) || (content[start] == 0xFF && content[start + 1] >= 0x80)))
    ++start;
  return start;
}

int compareValues(const uchar* a, size_t na, const uchar* b, size_t nb) {
  if (na != nb) return na < nb ? -1 : 1;
  return na == 0 ? 0 : std::memcmp(a, b, na);
}

// An INTEGER's value octets without redundant sign octets.
struct SerialValue {
  const uchar* octets;
  size_t size;
};

int compareValues(const SerialValue& a, const SerialValue& b) { return compareValues(a.octets, a.size, b.octets, b.size); }

// The serial value of the revoked entry whose SEQUENCE starts at `at`, read
// from headers the load has checked.
SerialValue serialOfEntry(const uchar* d, size_t at) {
  size_t p = at + 1;
  p += d[p] & 0x80 ? 1 + (d[p] & 0x7F) : 1;  // past the SEQUENCE's length, at the INTEGER
  size_t size = d[p + 1];
  p += 2;
  if (size & 0x80) {
    size_t n = size & 0x7F;
    size = 0;
    for (size_t i = 0; i < n; ++i) size = (size << 8) | d[p++];
  }
  size_t start = valueStart(d + p, size);
  return {d + p + start, size - start};
}

// The first eight value octets as a number, zero-padded; `limit` is the end
// of the bytes that may be read.
[[gnu::always_inline]] inline uint64_t leadingOctets(const SerialValue& value, const uchar* limit) {
  uint64_t high = 0;
  if (limit - value.octets >= static_cast<std::ptrdiff_t>(sizeof high)) {
    std::memcpy(&high, value.octets, sizeof high);
    if constexpr (std::endian::native == std::endian::little) high = __builtin_bswap64(high);
    if (value.size < sizeof high) high = value.size == 0 ? 0 : high & (~uint64_t{0} << (64 - 8 * value.size));
    return high;
  }
  uchar octets[sizeof high] = {};
  std::memcpy(octets, value.octets, std::min(value.size, sizeof high));
  std::memcpy(&high, octets, sizeof high);
  if constexpr (std::endian::native == std::endian::little) high = __builtin_bswap64(high);
  return high;
}

void readScope(const ASN1Object& value, CrlScope& scope) {
  scope = CrlScope();
  scope.present = true;
  if (!value.isSequence()) throw BaseException("issuingDistributionPoint");
  for (int i = 0; i < value.children.count(); ++i) {
    const ASN1Object& field = value.children.at(i);
    uchar tag = field.identifier.empty() ? 0 : field.identifier.front();
    bool flag = !field.content.empty() && field.content[0] != 0;
    switch (tag) {
      case 0xA0: {
        const ASN1Object& name = child(field, 0);
        uchar nameTag = name.identifier.empty() ? 0 : name.identifier.front();
        if (nameTag == 0xA0) {
          if (!scope.fullName.set(name)) throw BaseException("issuingDistributionPoint fullName");
        } else if (nameTag == 0xA1) {
          scope.relativeName = name;
        } else {
          throw BaseException("issuingDistributionPoint name");
        }
        break;
      }
      case 0x81: scope.onlyContainsUserCerts = flag; break;
      case 0x82: scope.onlyContainsCACerts = flag; break;
      case 0x83: scope.onlySomeReasons = true; break;
      case 0x84: scope.indirectCRL = flag; break;
      case 0x85: scope.onlyContainsAttributeCerts = flag; break;
      default: throw BaseException("issuingDistributionPoint field");
    }
  }
}

}  // namespace

std::string integerValueKey(const uchar* content, size_t size) {
  size_t start = valueStart(content, size);
  return std::string(reinterpret_cast<const char*>(content) + start, size - start);
}

std::string integerValueKey(const ByteVec& content) { return integerValueKey(content.data(), content.size()); }

// ---- entries --------------------------------------------------------------------------------

bool CrlEntry::init(const ASN1Object& element) { return init(element, nullptr); }

bool CrlEntry::init(const ASN1Object& element, CrlOidCache* oids) {
  TRACE_SCOPE("CrlEntry::init");
  try {
    if (element.children.count() < 2) throw BaseException("ASN1Object int []");
    serialNumber = child(element, 0);
    serialText = decoded(child(element, 0));
    revocationDate = decoded(child(element, 1));
    extensions.clear();
    hasUnknownCriticalExtension = false;
    if (element.children.count() > 2) {
      const ASN1Object& list = child(element, 2);
      for (int i = 0; i < list.children.count(); ++i) {
        const ASN1Object& e = child(list, i);
        CrlExtension extension;
        const ASN1Object& oidNode = child(e, 0);
        if (oids != nullptr && oidNode.isObjectIdentifier()) {
          std::string key(reinterpret_cast<const char*>(oidNode.content.data()), oidNode.content.size());
          auto found = oids->find(key);
          if (found == oids->end()) {
            CertParser::parseObjectIdentifier(oidNode, extension.oid);
            oids->emplace(std::move(key), extension.oid);
          } else {
            extension.oid = found->second;
          }
        } else {
          CertParser::parseObjectIdentifier(oidNode, extension.oid);
        }
        int n = e.children.count();
        if (n == 2) extension.value = child(e, 1);
        else if (n == 3) extension.value = child(e, 2);
        extension.critical = n == 3 && isCriticalFlag(child(e, 1));
        const std::string& oid = extension.oid.oidText;
        if (oid == "2 5 29 21" && !extension.value.empty()) extension.reason = reasonOf(extension.value.node());
        // reasonCode and invalidityDate are understood; others not.
        if (extension.critical && oid != "2 5 29 21" && oid != "2 5 29 24") hasUnknownCriticalExtension = true;
        extensions.push_back(std::move(extension));
      }
    }
    return true;
  } catch (...) {
    if (traceIsOn()) TRACE("ASN1Error %s", structure(element).c_str());
    return false;
  }
}

int32_t CrlEntry::getReason() const {
  for (const CrlExtension& extension : extensions)
    if (extension.oid.oidText == "2 5 29 21") return extension.reason;
  return 9;
}

// ---- the revoked entries, read in one pass ---------------------------------------------------

namespace {

// An element's header at `at` below `available`: 1 read, 0 not all there yet,
// -1 not a definite-length header.
int readHeader(const uchar* d, size_t available, size_t at, Tlv& out) {
  if (at >= available || available - at < 2) return 0;
  uchar tag = d[at];
  if ((tag & 0x1F) == 0x1F) return -1;
  size_t p = at + 1;
  size_t length = d[p++];
  if (length & 0x80) {
    size_t n = length & 0x7F;
    if (n == 0 || n > 4) return -1;
    if (available - p < n) return 0;
    length = 0;
    for (size_t i = 0; i < n; ++i) length = (length << 8) | d[p++];
  }
  out = {tag, at, p, p + length};
  return 1;
}

// The list's reading as it stands between entries.
struct EntryRunState {
  bool sorted;
  uint64_t previousHigh;  // the last serial's value (the run's serials are of one size)
  size_t previousAt;
  size_t count;
  std::vector<uint32_t>& entries;
};

// Frames the entries from `p` that have the shape of the one before them:
// `size` bytes each, the same first four bytes (`shape`) and the same date
// tag and length at `dateAt`, a serial of `serialSize` (1 to 8) octets.
// While the list is in order, a serial starting with 0x00 or 0xFF (a sign
// octet may be redundant) ends the run, and the others are compared as one
// number. Each entry is a few loads and compares in registers. Returns
// where it stopped: at an entry of another shape, one such serial, the end
// of what may be framed, or near `limit` (no read goes past it).
[[gnu::noinline]] size_t frameSameShape(const uchar* d, size_t p, size_t end, const uchar* limit, size_t size,
                                        size_t dateAt, size_t serialSize, EntryRunState& state) {
  uint32_t shape;
  uint16_t date;
  std::memcpy(&shape, d + p - size, sizeof shape);
  std::memcpy(&date, d + p - size + dateAt, sizeof date);
  const uint64_t mask = ~uint64_t{0} << (64 - 8 * serialSize);
  bool sorted = state.sorted;
  uint64_t previous = state.previousHigh;
  size_t count = state.count;
  const size_t start = p;
  // The last place an entry may start: it ends by `end`, and its first
  // twelve bytes (its headers and the eight octets read for its serial)
  // lie below `limit`.
  const size_t readable = static_cast<size_t>(limit - d);
  if (end < size || readable < 12) return p;
  const size_t last = std::min(end - size, readable - 12);
  while (p <= last) {
    const uchar* e = d + p;
    uint32_t head;
    uint16_t dateHead;
    std::memcpy(&head, e, sizeof head);
    std::memcpy(&dateHead, e + dateAt, sizeof dateHead);
    if (head != shape || dateHead != date) break;
    if (sorted) {
      if (e[4] == 0x00 || e[4] == 0xFF) break;
      uint64_t high;
      std::memcpy(&high, e + 4, sizeof high);
      if constexpr (std::endian::native == std::endian::little) high = __builtin_bswap64(high);
      high &= mask;
      sorted = previous <= high;
      previous = high;
    }
    if (count % kCrlIndexStride == 0) state.entries.push_back(static_cast<uint32_t>(p));
    ++count;
    p += size;
  }
  if (p != start) {
    state.sorted = sorted;
    state.previousHigh = previous;
    state.previousAt = p - size + 4;
    state.count = count;
  }
  return p;
}

}  // namespace

void CrlEntryScan::advance(const uchar* der, size_t available) {
  if (stage_ == Stage::List) findList(der, available);
  if (stage_ == Stage::Entries && !readEntries(der, available)) stage_ = Stage::Failed;
}

// CertificateList, tbsCertList, version OPTIONAL, signature, issuer,
// thisUpdate, nextUpdate OPTIONAL, then revokedCertificates if a SEQUENCE
// follows. Only the headers are looked at; the load checks the rest.
void CrlEntryScan::findList(const uchar* d, size_t available) {
  Tlv list, tbs, e;
  int state = readHeader(d, available, 0, list);
  if (state > 0) state = readHeader(d, available, list.valueAt, tbs);
  size_t at = tbs.valueAt;
  if (state > 0) state = readHeader(d, available, at, e);
  if (state > 0 && e.tag == kInteger) state = readHeader(d, available, at = e.end, e);  // signature
  if (state > 0) state = readHeader(d, available, at = e.end, e);                       // issuer
  if (state > 0) state = readHeader(d, available, at = e.end, e);                       // thisUpdate
  if (state > 0) {
    at = e.end;
    if (at >= tbs.end) {
      stage_ = Stage::Done;  // no list
      return;
    }
    state = readHeader(d, available, at, e);
    if (state > 0 && isTime(e.tag)) {
      at = e.end;
      if (at >= tbs.end) {
        stage_ = Stage::Done;
        return;
      }
      state = readHeader(d, available, at, e);
    }
  }
  if (state < 0) stage_ = Stage::Failed;
  if (state <= 0) return;
  if (e.tag != kSequence) {
    stage_ = Stage::Done;
    return;
  }
  start(e.valueAt, e.end);
}

void CrlEntryScan::start(size_t at, size_t end) {
  stage_ = Stage::Entries;
  listAt_ = at;
  listEnd_ = end;
  next_ = at;
}

bool CrlEntryScan::readEntries(const uchar* d, size_t available) {
  // Entries are read up to what is there; one not whole yet is read again
  // when more came, and fails only when all of the list is there.
  const bool whole = available >= listEnd_;
  const size_t end = whole ? listEnd_ : available;
  const uchar* limit = d + available;
  // The state in locals for the loop, back in the members after it.
  std::vector<uint32_t> entries = std::move(entries_);
  size_t count = count_;
  bool sorted = sorted_;
  bool hasPrevious = hasPrevious_;
  size_t previousAt = previousAt_;
  size_t previousSize = previousSize_;
  uint64_t previousHigh = previousHigh_;
  bool failed = false;
  // Each entry's start, and whether its serial keeps the list in order.
  auto take = [&](size_t at, size_t serialAt, size_t serialSize) __attribute__((always_inline)) {
    if (sorted) {
      size_t start = d[serialAt] == 0x00 || d[serialAt] == 0xFF ? valueStart(d + serialAt, serialSize) : 0;
      SerialValue value{d + serialAt + start, serialSize - start};
      uint64_t high = leadingOctets(value, limit);
      if (hasPrevious) {
        if (value.size != previousSize) sorted = previousSize < value.size;
        else if (high != previousHigh) sorted = previousHigh < high;
        else if (value.size > 8) sorted = std::memcmp(d + previousAt + 8, value.octets + 8, value.size - 8) <= 0;
      }
      hasPrevious = true;
      previousAt = serialAt + start;
      previousSize = value.size;
      previousHigh = high;
    }
    if (count % kCrlIndexStride == 0) entries.push_back(static_cast<uint32_t>(at));
    ++count;
  };
  size_t p = next_;
  while (p < end) {
    const uchar* e = d + p;
    size_t entryEnd, serialAt, serialSize;
    bool direct = false;
    // Most entries have short lengths throughout and no extensions: their
    // headers are read at once; any other goes the general way below.
    uint64_t head = 0;
    if (limit - e >= 8) {
      std::memcpy(&head, e, sizeof head);
      if constexpr (std::endian::native == std::endian::big) head = __builtin_bswap64(head);
    }
    // SEQUENCE, short length, INTEGER, short length (all 0 without eight bytes).
    size_t length = (head >> 8) & 0x7F, serialLength = (head >> 24) & 0x7F;
    uchar dateTag = 0, dateLength = 0x80;
    if ((head & 0x80FF80FF) == 0x00020030 && serialLength != 0 && length >= serialLength + 4 &&
        length + 2 <= end - p) {
      dateTag = e[4 + serialLength];
      dateLength = e[5 + serialLength];
    }
    if (dateLength < 0x80 && isTime(dateTag) && serialLength + dateLength + 4 == length) {
      entryEnd = p + 2 + length;
      serialAt = p + 4;
      serialSize = serialLength;
      direct = true;
    } else {
      Tlv entry, serial, date;
      bool framed = readTlv(d, end, p, entry);
      if (!framed && !whole) break;  // the rest of it is still to come
      if (!framed || entry.tag != kSequence || !readTlv(d, entry.end, entry.valueAt, serial) ||
          serial.tag != kInteger || serial.size() == 0 || !readTlv(d, entry.end, serial.end, date) ||
          !isTime(date.tag)) {
        failed = true;
        break;
      }
      if (date.end < entry.end) {
        Tlv extensions;
        if (!readTlv(d, entry.end, date.end, extensions) || extensions.tag != kSequence ||
            extensions.end != entry.end) {
          failed = true;
          break;
        }
        for (size_t q = extensions.valueAt; q < extensions.end && !failed;) {
          ExtensionFrame x;
          if (!readExtension(d, extensions.end, q, x)) failed = true;
          else if (x.critical && !isKnownEntryExtension(d, x.oid)) unknownCritical_ = true;
          q = x.whole.end;
        }
        if (failed) break;
      }
      entryEnd = entry.end;
      serialAt = serial.valueAt;
      serialSize = serial.size();
    }
    if (entries.empty())  // about this size each
      entries.reserve((listEnd_ - listAt_) / (entryEnd - p) / kCrlIndexStride + 16);
    take(p, serialAt, serialSize);
    if (direct) {
      // Entries of the same shape (lengths, tags) often follow: their places
      // are known ahead, so their headers are compared whole without waiting
      // on each entry's length for the next.
      const size_t size = entryEnd - p;
      const size_t dateAt = 4 + serialSize;
      uchar shape[4];
      std::memcpy(shape, e, sizeof shape);
      const uchar dateTag = e[dateAt];
      const uchar dateLength = e[dateAt + 1];
      p = entryEnd;
      while (end - p >= size) {
        if (serialSize <= 8 && (!sorted || previousSize == serialSize)) {
          EntryRunState state{sorted, previousHigh, previousAt, count, entries};
          p = frameSameShape(d, p, end, limit, size, dateAt, serialSize, state);
          sorted = state.sorted;
          previousHigh = state.previousHigh;
          previousAt = state.previousAt;
          count = state.count;
          if (end - p < size) break;
        }
        const uchar* next = d + p;
        if (std::memcmp(next, shape, sizeof shape) != 0 || next[dateAt] != dateTag || next[dateAt + 1] != dateLength)
          break;
        take(p, p + 4, serialSize);
        p += size;
      }
      continue;
    }
    p = entryEnd;
  }
  entries_ = std::move(entries);
  count_ = count;
  sorted_ = sorted;
  hasPrevious_ = hasPrevious;
  previousAt_ = previousAt;
  previousSize_ = previousSize;
  previousHigh_ = previousHigh;
  next_ = p;
  if (failed) return false;
  if (whole && p == listEnd_) {
    stage_ = Stage::Done;
    if (entries_.capacity() > entries_.size() + entries_.size() / 4 + 16) entries_.shrink_to_fit();
  }
  return true;
}

// ---- the CRL --------------------------------------------------------------------------------

namespace {

// The vector's bytes, owned with it.
std::shared_ptr<const uchar> sharedBytes(std::shared_ptr<ByteVec> bytes) {
  const uchar* data = bytes->data();
  return std::shared_ptr<const uchar>(std::move(bytes), data);
}

}  // namespace

bool X509Crl::load(const ByteVec& bytes) { return parse(sharedBytes(std::make_shared<ByteVec>(bytes)), bytes.size()); }

bool X509Crl::load(ByteVec&& bytes) {
  size_t size = bytes.size();
  return parse(sharedBytes(std::make_shared<ByteVec>(std::move(bytes))), size);
}

bool X509Crl::load(std::shared_ptr<const uchar> der, size_t size, CrlEntryScan* scan) {
  if (!der) size = 0;
  return parse(std::move(der), size, scan);
}

bool X509Crl::init(const ASN1Object& crl) {
  auto bytes = std::make_shared<ByteVec>();
  if (!crl.getData(*bytes)) {
    clear();
    return false;
  }
  size_t size = bytes->size();
  return parse(sharedBytes(std::move(bytes)), size);
}

void X509Crl::clear() {
  parsed = 0;
  version.clear();
  signatureAlgorithm = AlgorithmIdentifier();
  outerSignatureAlgorithm = AlgorithmIdentifier();
  issuer.clear();
  thisUpdate.clear();
  nextUpdate.clear();
  hasNextUpdate = false;
  crlNumber.clear();
  crlNumberText.clear();
  hasCrlNumber = false;
  authorityKeyIdentifier = AuthorityKeyIdentifier();
  hasAuthorityKeyIdentifier = false;
  otherExtensions.clear();
  signature.clear();
  hasUnknownCriticalExtension = false;
  hasUnknownCriticalEntryExtension = false;
  scopeBytes.clear();
  scope = CrlScope();
  weakSignature = false;
  body_.reset();
  issuerElement_.reset();
}

bool X509Crl::parse(std::shared_ptr<const uchar> bytes, size_t size, CrlEntryScan* given) {
  TRACE_SCOPE("X509Crl::init");
  clear();
  const uchar* d = bytes.get();
  if (size == 0 || size > std::numeric_limits<uint32_t>::max()) return false;
  std::string failure;
  auto body = std::make_shared<Body>();
  bool sorted = true;
  try {
    // CertificateList ::= SEQUENCE { tbsCertList, signatureAlgorithm, signatureValue }
    Tlv list, tbs, outerAlgorithm, bits;
    if (!readTlv(d, size, 0, list) || list.tag != kSequence || list.end != size)
      throw BaseException("no CertificateList");
    if (!readTlv(d, list.end, list.valueAt, tbs) || tbs.tag != kSequence) throw BaseException("no tbsCertList");
    if (!readTlv(d, list.end, tbs.end, outerAlgorithm) || outerAlgorithm.tag != kSequence)
      throw BaseException("no signatureAlgorithm");
    if (!readTlv(d, list.end, outerAlgorithm.end, bits) || bits.tag != kBitString || bits.size() < 1 ||
        bits.end != list.end)
      throw BaseException("no signatureValue");
    body->tbsAt = static_cast<uint32_t>(tbs.at);
    body->tbsSize = static_cast<uint32_t>(tbs.end - tbs.at);

    // tbsCertList ::= SEQUENCE { version INTEGER (v2) OPTIONAL, signature, issuer, thisUpdate,
    //   nextUpdate OPTIONAL, revokedCertificates OPTIONAL, [0] crlExtensions OPTIONAL }
    size_t at = tbs.valueAt;
    Tlv e;
    if (!readTlv(d, tbs.end, at, e)) throw BaseException("ASN1Object int []");
    if (e.tag == kInteger) {
      if (e.size() != 1 || d[e.valueAt] != 0x01) throw BaseException("version is not v2");
      version = "1";
      at = e.end;
      if (!readTlv(d, tbs.end, at, e)) throw BaseException("ASN1Object int []");
    } else {
      version = "1";
    }
    TRACE("Version: %s", version.c_str());
    ASN1Object node;
    if (e.tag != kSequence || !treeOf(d, e, node) || !signatureAlgorithm.parse(node))
      throw BaseException("AlgorithmIdentifier");
    at = e.end;
    if (!readTlv(d, tbs.end, at, e) || e.tag != kSequence) throw BaseException("issuer");
    ASN1Object name;
    if (!treeOf(d, e, name)) throw BaseException("issuer");
    CertParser::parseName(name, issuer);
    issuerElement_ = name;
    at = e.end;
    if (!readTlv(d, tbs.end, at, e) || !isTime(e.tag)) throw BaseException("thisUpdate");
    thisUpdate = decodedOf(d, e);
    TRACE("ThisUp: %s", thisUpdate.c_str());
    at = e.end;
    if (at < tbs.end) {
      if (!readTlv(d, tbs.end, at, e)) throw BaseException("ASN1Object int []");
      if (isTime(e.tag)) {
        nextUpdate = decodedOf(d, e);
        hasNextUpdate = true;
        at = e.end;
      }
    }
    TRACE("NextUp: %s", nextUpdate.c_str());
    if (at < tbs.end) {
      if (!readTlv(d, tbs.end, at, e)) throw BaseException("ASN1Object int []");
      if (e.tag == kSequence) {
        // revokedCertificates: SEQUENCE { userCertificate INTEGER, revocationDate Time,
        //   crlEntryExtensions Extensions OPTIONAL }
        // The entries read as the bytes arrived, when they are this list's.
        CrlEntryScan own;
        CrlEntryScan* scan = given;
        if (scan == nullptr || scan->stage_ != CrlEntryScan::Stage::Done || scan->listAt_ != e.valueAt ||
            scan->listEnd_ != e.end) {
          own.start(e.valueAt, e.end);
          if (!own.readEntries(d, size) || own.stage_ != CrlEntryScan::Stage::Done) throw BaseException("revoked entry");
          scan = &own;
        }
        body->entries = std::move(scan->entries_);
        body->count = scan->count_;
        body->stride = kCrlIndexStride;
        sorted = scan->sorted_;
        if (scan->unknownCritical_) hasUnknownCriticalEntryExtension = true;
        if (scan == given) *given = CrlEntryScan();
        // A list out of order is looked up through every entry's start
        // (the entries were framed, so their headers read).
        if (!sorted && body->count > 1) {
          std::vector<uint32_t> every;
          every.reserve(body->count);
          for (size_t at = e.valueAt; every.size() < body->count;) {
            every.push_back(static_cast<uint32_t>(at));
            Tlv entry;
            if (!readTlv(d, e.end, at, entry)) throw BaseException("revoked entry");
            at = entry.end;
          }
          body->entries = std::move(every);
          body->stride = 1;
        }
        TRACE("Entrys: %i ", static_cast<int>(body->count));
        at = e.end;
        if (at < tbs.end && !readTlv(d, tbs.end, at, e)) throw BaseException("ASN1Object int []");
      }
      if (at < tbs.end) {
        if (e.tag != kExtensionsTag || e.end != tbs.end) throw BaseException("tbsCertList element");
        Tlv sequence;
        if (!readTlv(d, e.end, e.valueAt, sequence) || sequence.tag != kSequence || sequence.end != e.end)
          throw BaseException("crlExtensions");
        int n = 0;
        for (size_t q = sequence.valueAt; q < sequence.end; ++n) {
          ExtensionFrame x;
          if (!readExtension(d, sequence.end, q, x)) throw BaseException("crlExtension");
          q = x.whole.end;
        }
        int k = 0;
        for (size_t q = sequence.valueAt; q < sequence.end; ++k) {
          ExtensionFrame x;
          readExtension(d, sequence.end, q, x);
          q = x.whole.end;
          ASN1Object extension;
          if (!treeOf(d, x.whole, extension)) throw BaseException("crlExtension");
          ObjectIdentifier oid;
          CertParser::parseObjectIdentifier(child(extension, 0), oid);
          TRACE("Extension: %i von %i: %s", k, n, oid.oidText.c_str());
          int count = extension.children.count();
          if (oid.oidText == "2 5 29 20") {
            const ASN1Object& value = child(extension, count - 1);
            crlNumber.assign(value.content.begin(), value.content.end());
            decodeHex(crlNumber, crlNumberText);
            hasCrlNumber = true;
          } else if (oid.oidText == "2 5 29 35") {
            authorityKeyIdentifier.init(extension);
            hasAuthorityKeyIdentifier = true;
          } else if (oid.oidText == "2 5 29 28") {
            scopeBytes.assign(d + x.value.valueAt, d + x.value.end);
            ASN1Object value;
            if (!value.parse(scopeBytes)) throw BaseException("issuingDistributionPoint");
            readScope(value, scope);
          } else {
            AttributTypeAndValue other;
            other.type = oid;
            // The extnValue, with its type name as a name's values carry it.
            other.values.push_back(child(extension, count - 1).getValueText(true));
            otherExtensions.push_back(std::move(other));
            if (x.critical) hasUnknownCriticalExtension = true;
          }
        }
      }
    }
    if (!treeOf(d, outerAlgorithm, node) || !outerSignatureAlgorithm.parse(node))
      throw BaseException("AlgorithmIdentifier");
    HashAlgorithm hash = hashAlgorithmOf(outerSignatureAlgorithm.algorithm.oidText);
    weakSignature = hash == kHashMD5 || hash == kHashMD2;
    signature.assign(d + bits.valueAt, d + bits.end);
  } catch (const std::exception& error) {
    failure = error.what();
  } catch (...) {
    failure = "unknown";
  }
  if (!failure.empty()) {
    TRACE("ASN1Error %s", failure.c_str());
    clear();
    return false;
  }
  if (!sorted) indexBySerial(d, size, *body);
  body->der = std::move(bytes);
  body->derSize = size;
  body_ = std::move(body);
  TRACE("Crl finished");
  parsed = 1;
  return true;
}

// Entry positions by serial value (length, then octets); equal values keep
// the list order. A list in that order already (as openssl writes one) needs
// no index. Any other is spread over buckets by length and by the 16 highest
// bits in which the first eight octets of its values differ, with those
// octets beside each position, and each bucket is put in order by them: a
// list in any order (by revocation time, say) costs about what a sorted one
// does, and the index is one position per entry.
void X509Crl::indexBySerial(const uchar* d, size_t size, Body& body) {
  const std::vector<uint32_t>& entries = body.entries;
  const size_t n = entries.size();
  body.bySerial.clear();
  // Values of up to kGrouped octets are grouped by length; longer ones share
  // the last group, which is one bucket.
  constexpr size_t kGrouped = 64;
  struct Group {
    size_t count = 0;
    uint64_t first = 0;
    uint64_t differ = 0;
    int shift = 0;
    uint64_t mask = 0;
    size_t base = 0;
  };
  std::vector<Group> groups(kGrouped + 2);
  auto groupOf = [](size_t size) { return std::min(size, kGrouped + 1); };
  const uchar* limit = d + size;
  for (size_t i = 0; i < n; ++i) {
    SerialValue value = serialOfEntry(d, entries[i]);
    Group& g = groups[groupOf(value.size)];
    uint64_t high = leadingOctets(value, limit);
    if (g.count++ == 0) g.first = high;
    else g.differ |= high ^ g.first;
  }

  size_t buckets = 0;
  for (size_t k = 0; k < groups.size(); ++k) {
    Group& g = groups[k];
    g.base = buckets;
    // About four entries a bucket, at most 65536 buckets a group.
    if (k <= kGrouped && g.count >= 4096 && g.differ != 0) {
      int bits = std::min(16, static_cast<int>(std::bit_width(g.count / 4)) - 1);
      g.shift = std::max(0, 63 - std::countl_zero(g.differ) - (bits - 1));
      g.mask = (uint64_t{1} << bits) - 1;
    }
    buckets += g.mask + 1;
  }
  auto bucketOf = [&](const SerialValue& value, uint64_t high) {
    const Group& g = groups[groupOf(value.size)];
    return g.base + static_cast<size_t>((high >> g.shift) & g.mask);
  };
  // After the spread, bucket b holds the places end[b - 1] to end[b].
  std::vector<uint32_t> end(buckets);
  for (uint32_t at : entries) {
    SerialValue value = serialOfEntry(d, at);
    ++end[bucketOf(value, leadingOctets(value, limit))];
  }
  size_t largest = 0;
  for (size_t b = 0, sum = 0; b < buckets; ++b) {
    largest = std::max<size_t>(largest, end[b]);
    size_t size = end[b];
    end[b] = static_cast<uint32_t>(sum);
    sum += size;
  }
  body.bySerial.resize(n);
  std::unique_ptr<uint64_t[]> highs(new uint64_t[n]);  // each place is written below
  for (size_t i = 0; i < n; ++i) {
    SerialValue value = serialOfEntry(d, entries[i]);
    uint64_t high = leadingOctets(value, limit);
    uint32_t place = end[bucketOf(value, high)]++;
    body.bySerial[place] = static_cast<uint32_t>(i);
    highs[place] = high;
  }

  struct Key {
    uint64_t high;
    uint32_t position;
  };
  auto value = [&](const Key& k) { return serialOfEntry(d, entries[k.position]); };
  std::vector<Key> keys;
  keys.reserve(largest);
  for (size_t k = 0; k < groups.size(); ++k) {
    const Group& g = groups[k];
    for (size_t b = g.base; b <= g.base + g.mask; ++b) {
      size_t first = b == 0 ? 0 : end[b - 1];
      size_t last = end[b];
      if (last - first < 2) continue;
      keys.clear();
      for (size_t i = first; i < last; ++i) keys.push_back({highs[i], body.bySerial[i]});
      if (k <= kGrouped) {
        // One length: the leading octets decide unless they agree.
        std::sort(keys.begin(), keys.end(), [&](const Key& x, const Key& y) {
          if (x.high != y.high) return x.high < y.high;
          if (k > 8) {
            int c = std::memcmp(value(x).octets + 8, value(y).octets + 8, k - 8);
            if (c != 0) return c < 0;
          }
          return x.position < y.position;
        });
      } else {
        std::sort(keys.begin(), keys.end(), [&](const Key& x, const Key& y) {
          int c = compareValues(value(x), value(y));
          return c != 0 ? c < 0 : x.position < y.position;
        });
      }
      for (size_t i = first; i < last; ++i) body.bySerial[i] = keys[i - first].position;
    }
  }
}

bool X509Crl::getData(ByteVec& out) const {
  if (!body_) return false;
  out.assign(body_->der.get(), body_->der.get() + body_->derSize);
  return true;
}

bool X509Crl::sameBytes(const X509Crl& other) const {
  if (!body_ || !other.body_ || body_->derSize != other.body_->derSize) return false;
  return body_->der == other.body_->der || std::memcmp(body_->der.get(), other.body_->der.get(), body_->derSize) == 0;
}

size_t X509Crl::Body::startOf(size_t index) const {
  const uchar* d = der.get();
  size_t at = entries[index / stride];
  for (size_t step = index % stride; step > 0; --step) {
    Tlv t;
    if (!readTlv(d, derSize, at, t)) return derSize;
    at = t.end;
  }
  return at;
}

CrlEntry X509Crl::entryAt(size_t index) const {
  CrlEntry entry;
  if (!body_ || index >= body_->count) return entry;
  const uchar* d = body_->der.get();
  Tlv t;
  if (!readTlv(d, body_->derSize, body_->startOf(index), t)) return entry;
  ASN1Object node;
  if (treeOf(d, t, node)) entry.init(node);
  return entry;
}

bool X509Crl::getRevokedEntry(const ASN1Object& serial, CrlEntry& out) const {
  return getRevokedEntry(serial.content.data(), serial.content.size(), out);
}

bool X509Crl::getRevokedEntry(const uchar* serial, size_t size, CrlEntry& out) const {
  if (!body_ || size == 0) return false;
  size_t start = valueStart(serial, size);
  const SerialValue wanted{serial + start, size - start};
  const uchar* d = body_->der.get();
  const Body& body = *body_;
  const std::vector<uint32_t>& entries = body.entries;
  const std::vector<uint32_t>& bySerial = body.bySerial;
  if (!bySerial.empty()) {
    size_t low = 0, high = bySerial.size();
    while (low < high) {
      size_t middle = low + (high - low) / 2;
      if (compareValues(serialOfEntry(d, entries[bySerial[middle]]), wanted) < 0) low = middle + 1;
      else high = middle;
    }
    if (low == bySerial.size() || compareValues(serialOfEntry(d, entries[bySerial[low]]), wanted) != 0) return false;
    out = entryAt(bySerial[low]);
    return true;
  }
  // In order: the first indexed entry not below the value, then the entries
  // before it back to the indexed one below (the first of equal values may
  // stand there).
  size_t low = 0, high = entries.size();
  while (low < high) {
    size_t middle = low + (high - low) / 2;
    if (compareValues(serialOfEntry(d, entries[middle]), wanted) < 0) low = middle + 1;
    else high = middle;
  }
  size_t index = low * body.stride;
  if (low > 0) {
    size_t at = entries[low - 1];
    for (size_t k = (low - 1) * body.stride + 1; k < std::min(index, body.count); ++k) {
      Tlv t;
      if (!readTlv(d, body.derSize, at, t)) return false;
      at = t.end;
      if (compareValues(serialOfEntry(d, static_cast<uint32_t>(at)), wanted) >= 0) {
        index = k;
        break;
      }
    }
  }
  if (index >= body.count || compareValues(serialOfEntry(d, static_cast<uint32_t>(body.startOf(index))), wanted) != 0)
    return false;
  out = entryAt(index);
  return true;
}

int32_t X509Crl::checkTimes(const std::string& time) const {
  Time now(time);
  Time issued(thisUpdate);
  if (!now.isValid() || !issued.isValid()) return kCrlBadTime;
  if (now.isBefore(issued)) return kCrlNotYetValid;
  if (hasNextUpdate) {
    Time next(nextUpdate);
    if (!next.isValid()) return kCrlBadTime;
    if (next.isBefore(now)) return kCrlExpired;
  }
  return kCrlCurrent;
}

std::string crlText(int32_t id, const char* english) { return catalogTextOr(getCertMsgText(id), english); }

std::string X509Crl::unusableReason() const {
  if (parsed != 1) return crlText(CE_CRL_NOT_READ, "the CRL was not read");
  if (weakSignature) return crlText(CE_CRL_WEAK, "the CRL is signed with MD2 or MD5");
  if (hasUnknownCriticalExtension) return crlText(CE_CRL_CRITICAL_EXTENSION, "the CRL carries an unknown critical extension");
  if (hasUnknownCriticalEntryExtension) return crlText(CE_CRL_CRITICAL_ENTRY_EXTENSION, "an entry of the CRL carries an unknown critical extension");
  if (scope.indirectCRL) return crlText(CE_CRL_INDIRECT, "the CRL is an indirect CRL");
  if (scope.onlySomeReasons) return crlText(CE_CRL_SOME_REASONS, "the CRL covers only some reasons");
  if (scope.onlyContainsAttributeCerts) return crlText(CE_CRL_ATTRIBUTE_CERTS, "the CRL covers only attribute certificates");
  return std::string();
}

std::string X509Crl::getFileName() const {
  std::string value;
  bool isHexOfWC = false;
  issuer.findOrganisationOrCommonName(value, isHexOfWC);
  std::string text = wstring2ansi(UString(value, isHexOfWC ? 1 : 0));
  text += "_" + crlNumberText + ".crl";
  std::string out;
  for (char c : text) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
    out += keep ? c : '_';
  }
  return out;
}
