// PKCS #12 key derivation against published vectors and openssl kdf, and
// the password-based encryption built on it.
#include "cms/PBE.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "cms/CmsFixtures.h"
#include "cms/sCryptoKey.h"
#include "core/Exceptions.h"
#include "core/TraceTestSupport.h"

namespace {

// Tests password-based encryption from the key derivation up to the pass phrase form. bmpPassword
// widens each password byte to two and appends two zero bytes; scPBKDF12 and PBE::crypt take a
// password in that form, while PBE::encrypt and PBE::decrypt take the phrase itself. The levels
// report failure differently: scPBKDF12 returns an empty result, PBE::crypt throws BaseException,
// and PBE::decrypt returns false.
SecureBytes secure(const ByteVec& bytes) { return SecureBytes(bytes.begin(), bytes.end()); }
ByteVec plainBytes(const SecureBytes& bytes) { return ByteVec(bytes.begin(), bytes.end()); }
// Takes each character as one byte, which suits the ASCII passwords here; others go through
// passwordBytes first.
SecureBytes bmp(const std::string& text) { return bmpPassword(secure(textBytes(text))); }

TEST(scPBKDF12, PublishedVectors) {
  // The PKCS #12 test vectors for the passwords "smeg" and "queeg".
  struct Case {
    const char* password;
    const char* salt;
    int iterations;
    // The PKCS #12 purpose byte: 1 derives a key, 2 an initialisation vector. The same password
    // and salt thus give unrelated bytes for the two.
    uchar id;
    size_t n;
    const char* key;
  } cases[] = {
      {"smeg", "0A58CF64530D823F", 1, 1, 24, "8AAAE6297B6CB04642AB5B077851284EB7128F1A2A7FBCA3"},
      {"smeg", "0A58CF64530D823F", 1, 2, 8, "79993DFE048D3B76"},
      {"queeg", "05DEC959ACFF72F7", 1000, 1, 24, "ED2034E36328830FF09DF1E1A07DD357185DAC0D4F9EB3D4"},
      {"queeg", "05DEC959ACFF72F7", 1000, 2, 8, "11DEDAD7758D4860"},
  };
  for (const Case& c : cases) {
    SecureBytes key = scPBKDF12(kHashSHA1, bmp(c.password), fromHex(c.salt), c.iterations, c.id, c.n);
    EXPECT_EQ(hexOf(plainBytes(key)), c.key) << c.password << " " << int(c.id);
  }
}

TEST(scPBKDF12, MatchesOpensslKdf) {
  std::ifstream in(cmsFixture("kdf.txt"));
  int lines = 0;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string salt, digest, password, expected;
    int iterations = 0, id = 0;
    size_t n = 0;
    fields >> salt >> iterations >> id >> n >> digest >> password >> expected;
    HashAlgorithm hash = digest == "SHA1"     ? kHashSHA1
                         : digest == "SHA224" ? kHashSHA224
                         : digest == "SHA256" ? kHashSHA256
                         : digest == "SHA384" ? kHashSHA384
                         : digest == "SHA512" ? kHashSHA512
                                              : kHashMD5;
    // The password column is hex and goes in as it stands, without bmpPassword.
    SecureBytes key = scPBKDF12(hash, secure(fromHex(password)), fromHex(salt), iterations, static_cast<uchar>(id), n);
    EXPECT_EQ(hexOf(plainBytes(key)), expected) << line;
    ++lines;
  }
  // The count catches a missing or shortened kdf.txt, with which the loop would pass after
  // checking little or nothing.
  EXPECT_EQ(lines, 10);
}

TEST(scPBKDF12, LengthsAndRefusals) {
  SecureBytes password = bmp("abc");
  ByteVec salt = fromHex("0102030405060708");
  // SHA-1 delivers 20 bytes at a time, so 40 takes two full rounds and 24 cuts the second after
  // four bytes. A shorter request must be a prefix of a longer one.
  SecureBytes two = scPBKDF12(kHashSHA1, password, salt, 5, 1, 40);
  SecureBytes cut = scPBKDF12(kHashSHA1, password, salt, 5, 1, 24);
  ASSERT_EQ(two.size(), 40u);
  EXPECT_EQ(SecureBytes(two.begin(), two.begin() + 24), cut);
  // An iteration count of 0 is treated as 1.
  EXPECT_EQ(scPBKDF12(kHashSHA1, password, salt, 0, 1, 20), scPBKDF12(kHashSHA1, password, salt, 1, 1, 20));
  // Refusal shows only as an empty result, so a caller has to check the size before using the key.
  EXPECT_TRUE(scPBKDF12(kHashMD2, password, salt, 1, 1, 20).empty());
  EXPECT_TRUE(scPBKDF12(kHashRIPEMD160, password, salt, 1, 1, 20).empty());
  EXPECT_TRUE(scPBKDF12(kHashSHA1, password, salt, 1, 1, 0).empty());
  EXPECT_TRUE(scPBKDF12(kHashSHA1, password, salt, kMaxPbeIterations + 1, 1, 20).empty());
  EXPECT_EQ(scPBKDF12(kHashSHA1, password, {}, 1, 1, 20).size(), 20u);
}

TEST(PBE, BmpPassword) {
  EXPECT_EQ(plainBytes(bmp("")), (ByteVec{0, 0}));
  EXPECT_EQ(plainBytes(bmp("abc")), (ByteVec{0, 'a', 0, 'b', 0, 'c', 0, 0}));
  // Passwords reach the derivation as Windows-1252 bytes.
  SecureBytes umlaut = bmpPassword(passwordBytes(SecureString(UniString(u"\u00e4\u20ac"))));
  // The euro sign is U+20AC but 0x80 in Windows-1252, so it widens to 00 80 and not to 20 AC.
  EXPECT_EQ(plainBytes(umlaut), (ByteVec{0, 0xE4, 0, 0x80, 0, 0}));
}

TEST(PBE, CryptBothSchemesRoundTrip) {
  TraceCapture capture;
  for (const char* oid : {kOidPbeSha13DES, kOidPbeSha1Rc2_40}) {
    PBEParameters params;
    params.algorithm.set(oid, u"");
    params.salt = fromHex("A1A2A3A4A5A6A7A8");
    params.iterations = 2048;
    params.data = readCmsFixture("plain64.bin");
    ByteVec cipherText, plain;
    // The last argument gives the direction: false encrypts, true decrypts. No padding is added,
    // so 64 bytes stay 64.
    PBE::crypt(cipherText, params, bmp("geheim"), false);
    EXPECT_EQ(cipherText.size(), 64u);
    EXPECT_NE(cipherText, params.data);
    PBEParameters back = params;
    back.data = cipherText;
    EXPECT_EQ(PBE::crypt(plain, back, bmp("geheim"), true), params.data) << oid;
  }
}

TEST(PBE, CryptRefusesWhatItCannotDo) {
  TraceCapture capture;
  PBEParameters params;
  params.data = ByteVec(16, 1);
  ByteVec out;
  // The third identifier is the PKCS #12 scheme with 128-bit RC4, so belonging to the same family
  // as the supported ones is not enough.
  for (const char* oid : {"1 3 14 3 2 26", "", "1 2 840 113549 1 12 1 1"}) {
    params.algorithm.set(oid, u"");
    try {
      PBE::crypt(out, params, bmp("x"), true);
      ADD_FAILURE() << oid;
    } catch (const BaseException& e) {
      EXPECT_STREQ(e.what(), "Parse Exception");
    }
  }
  // A remainder of less than a block is not dropped silently.
  params.algorithm.set(kOidPbeSha13DES, u"");
  params.data = ByteVec(13, 1);
  EXPECT_THROW(PBE::crypt(out, params, bmp("x"), true), BaseException);
  // Whole blocks again, so that only the iteration count can cause the refusal.
  params.data = ByteVec(16, 1);
  params.iterations = kMaxPbeIterations + 1;
  EXPECT_THROW(PBE::crypt(out, params, bmp("x"), true), BaseException);
}

TEST(PBE, PassPhraseFormRoundTripAndFailures) {
  TraceCapture capture;
  for (const char* passPhrase : {"tolvane", "", "abc", "a longer pass phrase"}) {
    ByteVec stored, plain;
    SecureString phrase{std::string(passPhrase)};
    ASSERT_TRUE(PBE::encrypt(stored, phrase, textBytes("proxy-secret")));
    // The 12 bytes of text are padded to 16 and nothing is added: the stored form carries no salt
    // or iteration count that decrypt could read.
    EXPECT_EQ(stored.size(), 16u);
    ASSERT_TRUE(PBE::decrypt(plain, phrase, stored)) << passPhrase;
    EXPECT_EQ(bytesText(plain), "proxy-secret");
    SecureString wrong{std::string(passPhrase) + "x"};
    EXPECT_FALSE(PBE::decrypt(plain, wrong, stored)) << passPhrase;
    EXPECT_TRUE(plain.empty());
    EXPECT_EQ(std::string(pbeDecryptToText(phrase, stored).c_str()), "proxy-secret");
    EXPECT_TRUE(pbeDecryptToText(wrong, stored).empty());
  }
  // The empty pass phrase: eight zero bytes as password and salt.
  PBEParameters params;
  params.algorithm.set(kOidPbeSha1Rc2_40, u"");
  params.salt = ByteVec(8, 0);
  params.iterations = 2000;
  // PBE::crypt does not pad, so the text is padded first: \"x\" becomes 0x78 and seven bytes of
  // 0x07.
  pkcs5Pad(textBytes("x"), params.data);
  ByteVec stored, plain;
  // The eight zero bytes go in directly, since bmp(\"\") would give only two.
  PBE::crypt(stored, params, SecureBytes(8, 0), false);
  ASSERT_TRUE(PBE::decrypt(plain, SecureString(std::string()), stored));
  EXPECT_EQ(bytesText(plain), "x");
  // Data of no whole block and data whose plain text ends in 0x0A fail.
  EXPECT_FALSE(PBE::decrypt(plain, SecureString(std::string()), ByteVec(12, 1)));
  // A pad length of 10 cannot occur with blocks of eight bytes. Encrypting without pkcs5Pad lets
  // these bytes reach the padding check in decrypt.
  params.data = ByteVec(8, 0x0A);
  PBE::crypt(stored, params, SecureBytes(8, 0), false);
  EXPECT_FALSE(PBE::decrypt(plain, SecureString(std::string()), stored));
}

TEST(PBE, ProxyPassPhraseIsASetting) {
  EXPECT_EQ(std::string(proxyPassPhrase().c_str()), "tolvane");
  setProxyPassPhrase(SecureString(std::string("anders")));
  EXPECT_EQ(std::string(proxyPassPhrase().c_str()), "anders");
  // The setting outlives the test, so the initial value is put back for whatever runs later in the
  // same process.
  setProxyPassPhrase(SecureString(std::string("tolvane")));
}

TEST(PBE, NoPasswordInTheTrace) {
  TraceCapture capture("all");
  ByteVec stored, plain;
  SecureString phrase(std::string("Sehr-Geheim-42"));
  // The results are ignored here; what counts is what the two calls write to the trace.
  PBE::encrypt(stored, phrase, textBytes("Inhalt-Klartext"));
  PBE::decrypt(plain, phrase, stored);
  std::string text = capture.text();
  EXPECT_EQ(text.find("Sehr-Geheim-42"), std::string::npos);
  EXPECT_EQ(text.find("Inhalt-Klartext"), std::string::npos);
}

}  // namespace
