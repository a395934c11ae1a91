/*
 * Takes a large enveloping CMS SignedData file apart into its content octets and a small DER
 * skeleton with everything else. splitSignedDataContent reads the first bytes of the file, walks
 * the nested headers in them with readHeader and isOid, and checks how their ends line up. It then
 * computes the shortened lengths from the inside out, writes the new headers with appendHeader,
 * and reads the tail and the content straight from their offsets in the file. No state is kept
 * between calls.
 */
#include "container/SignedDataContent.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "core/Trace.h"

namespace {

// All headers up to and including that of the OCTET STRING must lie in these bytes; the content
// itself need not. A file whose digest algorithm set pushes them further back is refused.
constexpr size_t kHeadBytes = 4096;

struct Header {
  uint64_t start = 0;   // of the identifier
  uint64_t content = 0; // first content octet
  uint64_t length = 0;  // content length
  uint8_t tag = 0;
  uint64_t end() const { return content + length; }
};

// One identifier and definite length at pos of the head bytes.
bool readHeader(const ByteVec& head, uint64_t pos, Header& out) {
  if (pos + 2 > head.size()) return false;
  out.start = pos;
  out.tag = head[pos];
  if ((out.tag & 0x1F) == 0x1F) return false;  // no high tag numbers here
  uint8_t first = head[pos + 1];
  uint64_t p = pos + 2;
  if (first < 0x80) {
    out.length = first;
  } else {
    // In the long form the low seven bits give the number of length bytes that follow, high byte
    // first: 82 01 2C means two bytes and a length of 300. The indefinite form, 0x80, gives n = 0
    // and is refused, because the end of such an element cannot be computed from its header.
    size_t n = first & 0x7F;
    if (n == 0 || n > 8 || p + n > head.size()) return false;  // indefinite or too long
    uint64_t length = 0;
    for (size_t i = 0; i < n; ++i) length = length << 8 | head[p + i];
    p += n;
    out.length = length;
  }
  // An end past 2^64 would wrap around and point back into the file.
  if (out.length > UINT64_MAX - p) return false;
  out.content = p;
  return true;
}

void appendHeader(ByteVec& out, uint8_t tag, uint64_t length) {
  out.push_back(tag);
  if (length < 0x80) {
    out.push_back(static_cast<uchar>(length));
    return;
  }
  uchar bytes[8];
  size_t n = 0;
  for (uint64_t v = length; v != 0; v >>= 8) bytes[n++] = static_cast<uchar>(v);
  out.push_back(static_cast<uchar>(0x80 | n));
  while (n > 0) out.push_back(bytes[--n]);
}

// Must give the number of bytes appendHeader writes for the same length, since the enclosing
// lengths are computed before any header is written. A length of 300 makes 4 bytes in both.
size_t headerSize(uint64_t length) {
  size_t n = 0;
  for (uint64_t v = length; v != 0; v >>= 8) ++n;
  return length < 0x80 ? 2 : 2 + n;
}

const uchar kSignedDataOid[] = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};
const uchar kDataOid[] = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};

// The tables hold the tag and length bytes too, so the comparison starts at h.start. The test
// against head.size() has to come before memcmp, which reads the whole element from head.
bool isOid(const ByteVec& head, const Header& h, const uchar* oid, size_t size) {
  return h.tag == 0x06 && h.end() <= head.size() && h.end() - h.start == size &&
         std::memcmp(head.data() + h.start, oid, size) == 0;
}

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

// A short read is a failure, so a file cut off meanwhile gives no partial result. A count of 0
// succeeds once the seek does.
bool readAt(FILE* f, uint64_t offset, uchar* into, uint64_t count) {
  if (fseeko(f, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  while (count > 0) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(count, uint64_t{1} << 30));
    size_t got = std::fread(into, 1, want, f);
    if (got != want) return false;
    into += got;
    count -= got;
  }
  return true;
}

}  // namespace

bool splitSignedDataContent(const std::string& path, ByteVec& skeleton, ByteVec& content, uint64_t minContent) {
  TRACE_SCOPE("splitSignedDataContent");
  skeleton.clear();
  content.clear();
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return false;
  struct stat st {};
  if (fstat(fileno(file.get()), &st) != 0 || st.st_size <= 0) return false;
  uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size < minContent) return false;
  ByteVec head(static_cast<size_t>(std::min<uint64_t>(size, kHeadBytes)));
  if (!readAt(file.get(), 0, head.data(), head.size())) return false;
  // ContentInfo { signedData, [0] { SignedData { version, digestAlgorithms,
  // encapContentInfo { data, [0] { OCTET STRING } } ... } } }
  Header info, type, explicit0, signedData, version, digests, encap, encapType, explicit1, octets;
  if (!readHeader(head, 0, info) || info.tag != 0x30 || info.end() != size) return false;
  if (!readHeader(head, info.content, type) || !isOid(head, type, kSignedDataOid, sizeof kSignedDataOid)) return false;
  if (!readHeader(head, type.end(), explicit0) || explicit0.tag != 0xA0 || explicit0.end() != info.end()) return false;
  if (!readHeader(head, explicit0.content, signedData) || signedData.tag != 0x30 || signedData.end() != explicit0.end())
    return false;
  if (!readHeader(head, signedData.content, version) || version.tag != 0x02) return false;
  if (!readHeader(head, version.end(), digests) || digests.tag != 0x31) return false;
  if (!readHeader(head, digests.end(), encap) || encap.tag != 0x30 || encap.end() > signedData.end()) return false;
  if (!readHeader(head, encap.content, encapType) || !isOid(head, encapType, kDataOid, sizeof kDataOid)) return false;
  if (!readHeader(head, encapType.end(), explicit1) || explicit1.tag != 0xA0 || explicit1.end() != encap.end())
    return false;
  if (!readHeader(head, explicit1.content, octets) || octets.tag != 0x04 || octets.end() != explicit1.end())
    return false;
  if (octets.length < minContent) return false;
  // The new encapContentInfo holds its content type alone.
  uint64_t removed = (encap.end() - encap.start) - (2 + sizeof kDataOid);
  // For content of 1048576 bytes with shortest-form lengths, the three nested headers take 5 bytes
  // each and the type 11, so encap spans 1048602 bytes. 13 of them stay, and signedData shrinks by
  // 1048589.
  uint64_t signedLength = signedData.length - removed;
  uint64_t explicitLength = headerSize(signedLength) + signedLength;
  uint64_t infoLength = (type.end() - type.start) + headerSize(explicitLength) + explicitLength;
  ByteVec out;
  appendHeader(out, 0x30, infoLength);
  out.insert(out.end(), head.begin() + static_cast<long>(type.start), head.begin() + static_cast<long>(type.end()));
  appendHeader(out, 0xA0, explicitLength);
  appendHeader(out, 0x30, signedLength);
  out.insert(out.end(), head.begin() + static_cast<long>(version.start), head.begin() + static_cast<long>(encap.start));
  appendHeader(out, 0x30, sizeof kDataOid);
  out.insert(out.end(), kDataOid, kDataOid + sizeof kDataOid);
  uint64_t tail = size - encap.end();
  size_t prefix = out.size();
  out.resize(prefix + static_cast<size_t>(tail));
  if (!readAt(file.get(), encap.end(), out.data() + prefix, tail)) return false;
  ByteVec data(static_cast<size_t>(octets.length));
  if (!readAt(file.get(), octets.content, data.data(), octets.length)) return false;
  // The results are handed over only after both reads have succeeded, so every earlier return
  // leaves both outputs empty.
  skeleton.swap(out);
  content.swap(data);
  TRACE("content %llu bytes at %llu, skeleton %llu bytes", static_cast<unsigned long long>(octets.length),
        static_cast<unsigned long long>(octets.content), static_cast<unsigned long long>(skeleton.size()));
  return true;
}
