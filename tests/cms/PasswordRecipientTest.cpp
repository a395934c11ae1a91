// Password recipients of openssl cms -pwri_password: the reader hands salt,
// iteration count, key-wrap IV and wrapped key to the password handler, whose
// test form unwraps the content key (PBKDF2 with HMAC-SHA-1, PWRI-KEK over
// DES-EDE3-CBC) and so shows every field arrived intact.
#include <cryptopp/des.h>
#include <cryptopp/modes.h>
#include <cryptopp/pwdbased.h>
#include <cryptopp/sha.h>

#include <gtest/gtest.h>

#include "asn1/ASN1Object.h"
#include "cms/PK7Parser.h"
#include "cms/Pk7Fixtures.h"

namespace {

const std::string& pwriDir() {
  static const std::string dir = [] {
    initMsgMaps(3005);
    return makeFixtureDir("pwri", "make_pwri_fixtures.sh", FixtureLocking::RenameOnly);
  }();
  return dir;
}
std::string pwriFixture(const std::string& name) { return pwriDir() + "/" + name; }
ByteVec pwriBytes(const std::string& name) {
  ByteVec bytes = readFixtureFile(pwriFixture(name));
  EXPECT_FALSE(bytes.empty()) << name;
  return bytes;
}

ByteVec fromHex(const std::string& hex) {
  ByteVec out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uchar>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// RFC 3211 key unwrap with DES-EDE3-CBC under the KEK; false when the check
// bytes do not match (a wrong password).
bool unwrapKey(const ByteVec& kek, const ByteVec& iv, const ByteVec& wrapped, ByteVec& key) {
  const size_t b = 8;
  if (wrapped.size() < 2 * b || wrapped.size() % b != 0 || iv.size() != b || kek.size() != 24) return false;
  ByteVec tmp(wrapped.size());
  const size_t n = wrapped.size();
  CryptoPP::CBC_Mode<CryptoPP::DES_EDE3>::Decryption last;
  // The last block, with the block before it as IV.
  last.SetKeyWithIV(kek.data(), kek.size(), wrapped.data() + n - 2 * b);
  last.ProcessData(tmp.data() + n - b, wrapped.data() + n - b, b);
  // The other blocks, with the decrypted last block as IV.
  CryptoPP::CBC_Mode<CryptoPP::DES_EDE3>::Decryption rest;
  rest.SetKeyWithIV(kek.data(), kek.size(), tmp.data() + n - b);
  rest.ProcessData(tmp.data(), wrapped.data(), n - b);
  // Then all of it once more with the IV.
  CryptoPP::CBC_Mode<CryptoPP::DES_EDE3>::Decryption again;
  again.SetKeyWithIV(kek.data(), kek.size(), iv.data());
  ByteVec plain(n);
  again.ProcessData(plain.data(), tmp.data(), n);
  const size_t length = plain[0];
  if (length + 4 > n || length == 0) return false;
  for (int i = 0; i < 3; ++i)
    if (static_cast<uchar>(plain[1 + i] ^ plain[4 + i]) != 0xFF) return false;
  key.assign(plain.begin() + 4, plain.begin() + 4 + static_cast<long>(length));
  return true;
}

// The password handler of a caller that knows the password.
class PasswordHolder : public SymDecryptionHdl {
 public:
  explicit PasswordHolder(std::string password) : password_(std::move(password)) {}
  bool decrypt(const std::vector<PasswordRecipient>& recipients, const std::vector<ByteVec>& keys, ByteVec& contentKey,
               PK7ParserContext&) override {
    ++calls;
    seen = recipients;
    seenKeys = keys;
    // The password recipient's wrapped key is the last of the shared list.
    if (recipients.empty() || keys.empty()) return false;
    const PasswordRecipient& r = recipients.back();
    if (r.iterationCount <= 0) return false;
    ByteVec kek(24);
    CryptoPP::PKCS5_PBKDF2_HMAC<CryptoPP::SHA1> pbkdf2;
    pbkdf2.DeriveKey(kek.data(), kek.size(), 0, reinterpret_cast<const CryptoPP::byte*>(password_.data()),
                     password_.size(), r.salt.data(), r.salt.size(), static_cast<unsigned>(r.iterationCount));
    return unwrapKey(kek, r.iv, keys.back(), contentKey);
  }
  int calls = 0;
  std::vector<PasswordRecipient> seen;
  std::vector<ByteVec> seenKeys;

 private:
  std::string password_;
};

// Counts calls; never has the key.
class NoKey : public AsymDecryptionHdl {
 public:
  bool decrypt(const std::vector<X509Certificate>&, const std::vector<ByteVec>&, const std::vector<ByteVec>&, ByteVec&,
               PK7ParserContext&) override {
    ++calls;
    return false;
  }
  int calls = 0;
};

std::string password() {
  ByteVec bytes = pwriBytes("password.txt");
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

TEST(Pk7PasswordRecipient, OpensslFilesDecryptWithThePassword) {
  struct Case {
    const char* file;
    size_t encryptedKeys;
  };
  for (const Case& c : {Case{"pwri_des3", 1}, Case{"mixed_des3", 2}}) {
    SCOPED_TRACE(c.file);
    std::vector<std::string> info = readLines(pwriFixture(std::string(c.file) + ".pwri"));
    ASSERT_EQ(info.size(), 3u);
    ASN1Object root;
    ASSERT_TRUE(root.parse(pwriBytes(std::string(c.file) + ".p7m")));
    PasswordHolder holder(password());
    NoKey asym;
    PK7Parser parser;
    TestItem item;
    ASSERT_TRUE(parser.parseByIfc(&root, &item, "letter.txt.p7m", &asym, nullptr, &holder)) << parser.causeText();
    EXPECT_EQ(item.dataBytes, pwriBytes("letter.txt"));
    EXPECT_TRUE(item.wasEncrypted);
    // Through the password handler only, with what openssl wrote.
    EXPECT_EQ(asym.calls, 0);
    EXPECT_EQ(holder.calls, 1);
    ASSERT_EQ(holder.seen.size(), 1u);
    const PasswordRecipient& r = holder.seen[0];
    EXPECT_EQ(r.keyDerivationAlgorithm, "1 2 840 113549 1 5 12");
    EXPECT_EQ(r.keyWrapAlgorithm, "1 2 840 113549 1 9 16 3 9");
    EXPECT_EQ(r.keyEncryptionAlgorithm, "1 2 840 113549 3 7");
    EXPECT_EQ(r.salt, fromHex(info[0]));
    EXPECT_EQ(r.iterationCount, std::stoi(info[1]));
    EXPECT_EQ(r.iv, fromHex(info[2]));
    EXPECT_EQ(holder.seenKeys.size(), c.encryptedKeys);
  }
}

TEST(Pk7PasswordRecipient, FailuresOfThePasswordPath) {
  ASN1Object des3;
  ASSERT_TRUE(des3.parse(pwriBytes("pwri_des3.p7m")));
  {
    // A wrong password: the handler declines, the reading fails.
    PasswordHolder holder("falsch");
    NoKey asym;
    PK7Parser parser;
    TestItem item;
    EXPECT_FALSE(parser.parseByIfc(&des3, &item, "x.p7m", &asym, nullptr, &holder));
    EXPECT_EQ(holder.calls, 1);
    EXPECT_NE(parser.causeText().find("Encryption failed."), std::string::npos) << parser.causeText();
    EXPECT_TRUE(item.dataBytes.empty() || item.dataBytes != pwriBytes("letter.txt"));
  }
  {
    // Without a password handler, or without the key-transport handler.
    NoKey asym;
    PK7Parser parser;
    TestItem item;
    EXPECT_FALSE(parser.parseByIfc(&des3, &item, "x.p7m", &asym, nullptr, nullptr));
    EXPECT_EQ(asym.calls, 0);
    PasswordHolder holder(password());
    PK7Parser second;
    TestItem other;
    EXPECT_FALSE(second.parseByIfc(&des3, &other, "x.p7m", nullptr, nullptr, &holder));
    EXPECT_NE(second.causeText().find("No Decryptor"), std::string::npos);
    EXPECT_EQ(holder.calls, 0);
  }
  {
    // AES content is not among the content algorithms.
    ASN1Object aes;
    ASSERT_TRUE(aes.parse(pwriBytes("pwri_aes.p7m")));
    PasswordHolder holder(password());
    NoKey asym;
    PK7Parser parser;
    TestItem item;
    EXPECT_FALSE(parser.parseByIfc(&aes, &item, "x.p7m", &asym, nullptr, &holder));
    EXPECT_NE(parser.causeText().find("EncryptionAlgorithm 2 16 840 1 101 3 4 1 2 f\xc3\xbcr EncryptedContentInfo"),
              std::string::npos)
        << parser.causeText();
  }
}
