#include "container/UnsupportedInput.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "container/SmimeMessage.h"
#include "core/Base64.h"

namespace {

// Enough for the ContentInfo and the algorithm after the recipients.
constexpr size_t kHeadBytes = 64 * 1024;

bool contains(const ByteVec& bytes, const unsigned char* what, size_t n) {
  return std::search(bytes.begin(), bytes.end(), what, what + n) != bytes.end();
}

// The content type OID of a DER ContentInfo at the start, as its last arcs.
enum class Content { None, Signed, Enveloped, Encrypted, AuthEnveloped };

Content contentTypeOf(const ByteVec& der) {
  if (der.size() < 16 || der[0] != 0x30) return Content::None;
  size_t at = 2;
  if (der[1] & 0x80) at += der[1] & 0x7F;
  static const unsigned char kPkcs7[] = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07};
  static const unsigned char kAuthEnveloped[] = {0x06, 0x0B, 0x2A, 0x86, 0x48, 0x86, 0xF7,
                                                 0x0D, 0x01, 0x09, 0x10, 0x01, 0x17};
  if (at + sizeof kAuthEnveloped <= der.size() &&
      std::memcmp(der.data() + at, kAuthEnveloped, sizeof kAuthEnveloped) == 0)
    return Content::AuthEnveloped;
  if (at + sizeof kPkcs7 + 1 > der.size() || std::memcmp(der.data() + at, kPkcs7, sizeof kPkcs7) != 0)
    return Content::None;
  switch (der[at + sizeof kPkcs7]) {
    case 2: return Content::Signed;
    case 3: return Content::Enveloped;
    case 6: return Content::Encrypted;
    default: return Content::None;
  }
}

// The content cipher named in the first bytes of encrypted data.
std::string cipherIn(const ByteVec& der) {
  static const unsigned char kAes[] = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01};
  auto aes = std::search(der.begin(), der.end(), kAes, kAes + sizeof kAes);
  if (aes != der.end() && aes + sizeof kAes < der.end()) {
    int mode = *(aes + sizeof kAes);
    return mode < 20 ? "AES-128" : mode < 40 ? "AES-192" : "AES-256";
  }
  static const unsigned char kDes3[] = {0x06, 0x08, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x03, 0x07};
  static const unsigned char kRc2[] = {0x06, 0x08, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x03, 0x02};
  static const unsigned char kDes[] = {0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x07};
  if (contains(der, kDes3, sizeof kDes3)) return "DES-EDE3";
  if (contains(der, kRc2, sizeof kRc2)) return "RC2";
  if (contains(der, kDes, sizeof kDes)) return "DES";
  return std::string();
}

std::string describeDer(const ByteVec& der, const std::string& form) {
  std::string cipher = cipherIn(der);
  std::string with = cipher.empty() ? std::string() : " (" + cipher + ")";
  switch (contentTypeOf(der)) {
    case Content::Enveloped:
      return form + " encrypted for recipients or with a password" + with + ": decrypting is not supported";
    case Content::Encrypted: return form + " encrypted with a key (encrypted data" + with + "): not supported";
    case Content::AuthEnveloped: return form + " encrypted with authentication (AES-GCM): not supported";
    default: return std::string();
  }
}

// The DER bytes of a PEM block "PKCS7" or "CMS"; false when there is none.
bool pemBlock(const ByteVec& bytes, ByteVec& der) {
  std::string text(bytes.begin(), bytes.end());
  for (const char* label : {"PKCS7", "CMS"}) {
    std::string begin = std::string("-----BEGIN ") + label + "-----";
    std::string end = std::string("-----END ") + label + "-----";
    size_t from = text.find(begin);
    if (from == std::string::npos || text.find_first_not_of(" \t\r\n") != from) continue;
    from += begin.size();
    size_t to = text.find(end, from);
    der.assign(bytes.begin() + static_cast<std::ptrdiff_t>(from),
               bytes.begin() + static_cast<std::ptrdiff_t>(to == std::string::npos ? text.size() : to));
    Base64::decodeBASE64(der);
    return true;
  }
  return false;
}

}  // namespace

std::string unsupportedInputIn(const ByteVec& bytes) {
  ByteVec der;
  if (pemBlock(bytes, der)) {
    std::string inner = describeDer(der, "PEM-armoured PKCS#7 data");
    // Signed data in PEM armour: only its DER form is read.
    return inner.empty() ? "PEM-armoured PKCS#7 data (only the DER form is read): not supported" : inner;
  }
  ByteVec content;
  bool hasContent = false;
  if (!bytes.empty() && bytes[0] != 0x30 && smimeMessageToDer(bytes, der, content, hasContent))
    return describeDer(der, "an S/MIME message");
  return describeDer(bytes, "PKCS#7 data");
}

std::string unsupportedInputOf(const std::string& path) {
  FILE* stream = std::fopen(path.c_str(), "rb");
  if (stream == nullptr) return std::string();
  ByteVec head(kHeadBytes);
  head.resize(std::fread(head.data(), 1, head.size(), stream));
  std::fclose(stream);
  return unsupportedInputIn(head);
}
