/*
 * Recognises PKCS#7 data that is encrypted or wrapped in PEM, and a few image formats, from a
 * file's first bytes, and returns text for a message. The bytes are tried as PEM, then as an
 * S/MIME message, then as bare DER; the form that fits yields DER bytes for describeDer, which
 * joins content type, cipher and form name into a sentence. An empty string means there is nothing
 * to report, and that covers signed DER, unknown data and a file that cannot be opened. The
 * functions share no state.
 */
#include "container/UnsupportedInput.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "container/SmimeMessage.h"
#include "core/Base64.h"
#include "messages/EnumStringMap.h"
#include "messages/Vxb2StrMap.h"

namespace {

// Enough for the ContentInfo and the algorithm after the recipients.
constexpr size_t kHeadBytes = 64 * 1024;

bool contains(const ByteVec& bytes, const unsigned char* what, size_t n) {
  return std::search(bytes.begin(), bytes.end(), what, what + n) != bytes.end();
}

// The content type OID of a DER ContentInfo at the start, as its last arcs.
enum class Content { None, Signed, Enveloped, Encrypted, AuthEnveloped };

// Steps over the outer SEQUENCE header and compares the OID that must follow it. Nothing behind
// the OID is looked at, so the head of a longer file is enough.
Content contentTypeOf(const ByteVec& der) {
  if (der.size() < 16 || der[0] != 0x30) return Content::None;
  // A short length takes one byte; in the long form its low seven bits count the length bytes that
  // follow. 30 82 xx xx gives 2 + 2, so the OID is expected at offset 4.
  size_t at = 2;
  if (der[1] & 0x80) at += der[1] & 0x7F;
  static const unsigned char kPkcs7[] = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07};
  static const unsigned char kAuthEnveloped[] = {0x06, 0x0B, 0x2A, 0x86, 0x48, 0x86, 0xF7,
                                                 0x0D, 0x01, 0x09, 0x10, 0x01, 0x17};
  // The offset can be as high as 129 here, so each comparison checks the size first.
  if (at + sizeof kAuthEnveloped <= der.size() &&
      std::memcmp(der.data() + at, kAuthEnveloped, sizeof kAuthEnveloped) == 0)
    return Content::AuthEnveloped;
  // The extra 1 keeps the byte that the switch reads inside the buffer.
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
  // Searched for rather than parsed, so it works on data cut short and without walking the
  // recipients.
  auto aes = std::search(der.begin(), der.end(), kAes, kAes + sizeof kAes);
  if (aes != der.end() && aes + sizeof kAes < der.end()) {
    // The byte after the shared prefix falls into blocks of twenty: 2 gives AES-128, 22 gives
    // AES-192 and 42 gives AES-256.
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

// The catalog text of the key (english before any load) with its "%ls"
// filled in order.
std::string sentence(int32_t key, const char* english, std::initializer_list<std::string> values) {
  return catalogTextFilled(getVxbMsgText(key), english, values);
}

std::string formName(int32_t key) {
  switch (key) {
    case VXB_FORM_SMIME: return sentence(key, "an S/MIME message", {});
    case VXB_FORM_PEM_PKCS7: return sentence(key, "PEM-armoured PKCS#7 data", {});
    default: return sentence(VXB_FORM_PKCS7, "PKCS#7 data", {});
  }
}

std::string describeDer(const ByteVec& der, int32_t formKey) {
  std::string cipher = cipherIn(der);
  // The cipher brings its own space and brackets, so an unknown cipher leaves no gap in the
  // sentence.
  std::string with = cipher.empty() ? std::string() : " (" + cipher + ")";
  switch (contentTypeOf(der)) {
    case Content::Enveloped:
      return sentence(VXB_UNREAD_ENVELOPED, "%ls encrypted for recipients or with a password%ls: decrypting is not supported",
                      {formName(formKey), with});
    case Content::Encrypted:
      return sentence(VXB_UNREAD_ENCRYPTED, "%ls encrypted with a key (encrypted data%ls): not supported",
                      {formName(formKey), with});
    case Content::AuthEnveloped:
      return sentence(VXB_UNREAD_AUTH_ENVELOPED, "%ls encrypted with authentication (AES-GCM): not supported",
                      {formName(formKey)});
    // Signed data ends here as well; for PEM input the caller puts its own sentence in place of
    // the empty text.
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
    // Only white space may stand before the BEGIN line; a block further down in a text does not
    // count.
    if (from == std::string::npos || text.find_first_not_of(" \t\r\n") != from) continue;
    from += begin.size();
    // Without an END line, as when the head stops inside the block, everything after BEGIN is
    // taken.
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
    std::string inner = describeDer(der, VXB_FORM_PEM_PKCS7);
    // Signed data in PEM armour: only its DER form is read.
    return inner.empty() ? sentence(VXB_UNREAD_PEM, "PEM-armoured PKCS#7 data (only the DER form is read): not supported", {})
                         : inner;
  }
  ByteVec content;
  bool hasContent = false;
  // A first byte of 0x30 is taken for DER and skips the mail parser. Bytes the parser refuses go
  // on to describeDer, which returns an empty text because they do not start with 0x30.
  if (!bytes.empty() && bytes[0] != 0x30 && smimeMessageToDer(bytes, der, content, hasContent))
    return describeDer(der, VXB_FORM_SMIME);
  return describeDer(bytes, VXB_FORM_PKCS7);
}

std::string unsupportedInputOf(const std::string& path) {
  FILE* stream = std::fopen(path.c_str(), "rb");
  if (stream == nullptr) return std::string();
  ByteVec head(kHeadBytes);
  // Shrinks the buffer to the bytes actually read, so a short file is not judged by its padding.
  head.resize(std::fread(head.data(), 1, head.size(), stream));
  std::fclose(stream);
  return unsupportedInputIn(head);
}

std::string unreadImageFormOf(const std::string& path) {
  unsigned char head[8] = {};
  FILE* stream = std::fopen(path.c_str(), "rb");
  if (stream == nullptr) return std::string();
  size_t got = std::fread(head, 1, sizeof head, stream);
  std::fclose(stream);
  static const unsigned char kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // The count is tested before the bytes, since a short file leaves zeros in head.
  if (got >= sizeof kPng && std::memcmp(head, kPng, sizeof kPng) == 0) return "PNG";
  if (got >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return "JPEG";
  if (got >= 6 && (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0)) return "GIF";
  return std::string();
}
