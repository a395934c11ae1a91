// PEM text: the blocks of the kind asked for, decoded, in order, whatever
// the line ends, the line lengths and the text around them.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "x509/PemBlocks.h"

namespace {

// Base64 of the bytes in lines of `width` characters ended by `eol`.
std::string pemBody(const ByteVec& bytes, size_t width, const std::string& eol) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string flat;
  // Three bytes form a 24-bit group that is read as four 6-bit digits; absent bytes count as zero
  // bits and their digits become "=". The single byte 01 gives the group 010000 and the text
  // "AQ==".
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t group = static_cast<uint32_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<uint32_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= bytes[i + 2];
    // No mask is needed, since the group never exceeds 24 bits.
    flat += kAlphabet[group >> 18];
    flat += kAlphabet[(group >> 12) & 63];
    flat += i + 1 < bytes.size() ? kAlphabet[(group >> 6) & 63] : '=';
    flat += i + 2 < bytes.size() ? kAlphabet[group & 63] : '=';
  }
  std::string text;
  // width must be greater than zero, or the loop would never advance. The last line gets its line
  // end too, however short it is.
  for (size_t at = 0; at < flat.size(); at += width) text += flat.substr(at, width) + eol;
  return text;
}

ByteVec randomBytes(size_t size, unsigned seed) {
  // The standard fixes the sequence of this engine for a given seed, so a failing run can be
  // repeated exactly.
  std::mt19937 random(seed);
  ByteVec bytes(size);
  for (uchar& b : bytes) b = static_cast<uchar>(random());
  return bytes;
}

std::string block(const std::string& kind, const ByteVec& bytes, size_t width = 64, const std::string& eol = "\n") {
  return "-----BEGIN " + kind + "-----" + eol + pemBody(bytes, width, eol) + "-----END " + kind + "-----" + eol;
}

ByteVec textOf(const std::string& text) { return ByteVec(text.begin(), text.end()); }

}  // namespace

TEST(PemBlocks, EachBlockOfTheKindAskedForIsDecodedInOrder) {
  // The lengths cover each padding: 300 bytes need none, 2 and 5000 need one "=", 1 needs two. The
  // 5000 bytes make 6668 characters, which fit in one line of width 100000.
  const ByteVec a = randomBytes(300, 1), b = randomBytes(1, 2), c = randomBytes(2, 3), d = randomBytes(5000, 4);
  struct Case {
    const char* name;
    std::string text;
    std::vector<ByteVec> crls, certificates;
  };
  // A block without END gives nothing although its body is complete, and a block without content
  // adds no empty entry. After the broken CRL the certificate is still found, so the search has to
  // go on from the inner BEGIN and not behind it.
  const Case cases[] = {
      {"one CRL", block("X509 CRL", a), {a}, {}},
      {"CR LF line ends", block("X509 CRL", a, 64, "\r\n"), {a}, {}},
      {"one line of all the text, no line end after END", "-----BEGIN X509 CRL-----\n" + pemBody(d, 100000, "\n") +
                                                              "-----END X509 CRL-----",
       {d}, {}},
      {"lines of 76 and of 1 character", block("X509 CRL", d, 76) + block("X509 CRL", c, 1), {d, c}, {}},
      {"text around and between, a certificate between two CRLs",
       "notes\n" + block("X509 CRL", a) + "between\n" + block("CERTIFICATE", b) + block("X509 CRL", c) + "after",
       {a, c},
       {b}},
      {"the kinds of certificate block", block("X509 CERTIFICATE", a) + block("TRUSTED CERTIFICATE", c), {}, {a, c}},
      {"a block without its END line", block("X509 CRL", a) + "-----BEGIN X509 CRL-----\n" + pemBody(c, 64, "\n"),
       {a},
       {}},
      {"a block of empty lines only", "-----BEGIN X509 CRL-----\n\n\n-----END X509 CRL-----\n" + block("X509 CRL", b),
       {b},
       {}},
      {"a BEGIN of another kind inside a CRL block ends it",
       "-----BEGIN X509 CRL-----\n" + pemBody(a, 64, "\n") + block("CERTIFICATE", c), {}, {c}},
      {"a BEGIN at the very end", block("X509 CRL", b) + "-----BEGIN X509 CRL-----", {b}, {}},
      {"no block", "just text\n-----END X509 CRL-----\n", {}, {}},
      {"empty", "", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both readers get every text, so each case also checks that blocks of the other kind are left
    // out. The loop variable c hides the byte vector of that name.
    EXPECT_EQ(pemCrlBlocks(textOf(c.text)), c.crls);
    EXPECT_EQ(pemCertificateBlocks(textOf(c.text)), c.certificates);
  }
}
