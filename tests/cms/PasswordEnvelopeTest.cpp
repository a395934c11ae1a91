// Enveloped data for a password: openssl cms -decrypt -pwri_password opens
// what the writer made; a wrong password does not; the reader hands the
// password recipient's fields on as written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "cms/PK7Parser.h"
#include "cms/PasswordEnvelope.h"
#include "cms/Pk7Fixtures.h"
#include "cms/Random.h"

namespace {

std::string workDir() {
  static const std::string dir = [] {
    std::string d = std::string(QV_BINARY_DIR) + "/tests/cms/pwenv." + std::to_string(getpid());
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

ByteVec envelope(const ByteVec& content, const std::string& password) {
  ASN1Object target;
  SecureString secret;
  secret.assignUtf8(password.c_str());
  EXPECT_TRUE(createPasswordEnvelopedData(content, secret, target));
  ByteVec der;
  EXPECT_TRUE(target.getData(der));
  return der;
}

int opensslDecrypt(const std::string& in, const std::string& password, const std::string& out) {
  std::string command = "openssl cms -decrypt -binary -inform DER -in '" + in + "' -pwri_password '" + password +
                        "' -out '" + out + "' >/dev/null 2>&1";
  return std::system(command.c_str());
}

// Records the password recipient it is handed; has no key.
class Recorder : public SymDecryptionHdl {
 public:
  bool decrypt(const std::vector<PasswordRecipient>& recipients, const std::vector<ByteVec>& keys, ByteVec&,
               PK7ParserContext&) override {
    seen = recipients;
    wrappedKeys = keys;
    return false;
  }
  std::vector<PasswordRecipient> seen;
  std::vector<ByteVec> wrappedKeys;
};

// The reader wants a key-transport handler too; this one has no key.
class NoKey : public AsymDecryptionHdl {
 public:
  bool decrypt(const std::vector<X509Certificate>&, const std::vector<ByteVec>&, const std::vector<ByteVec>&, ByteVec&,
               PK7ParserContext&) override {
    return false;
  }
};

}  // namespace

TEST(PasswordEnvelope, OpensslDecryptsWithThePasswordOnly) {
  ByteVec content{'K', 'e', 'n', 'n', 'w', 'o', 'r', 't', '\r', '\n'};
  ByteVec noise;
  ASSERT_TRUE(randomBytes(3001, noise));
  content.insert(content.end(), noise.begin(), noise.end());
  const std::string password = "Passwort f\xc3\xbcr alle";
  // Content lengths around the block size, the empty one included.
  for (size_t length : {content.size(), size_t{0}, size_t{7}, size_t{8}, size_t{9}}) {
    SCOPED_TRACE(length);
    ByteVec part(content.begin(), content.begin() + static_cast<long>(length));
    std::string in = workDir() + "/env" + std::to_string(length) + ".p7m";
    std::string out = in + ".out";
    writeBytes(in, envelope(part, password));
    ASSERT_EQ(opensslDecrypt(in, password, out), 0);
    EXPECT_EQ(readFixtureFile(out), part);
    std::filesystem::remove(out);
    EXPECT_NE(opensslDecrypt(in, "Passwort fur alle", out), 0);
  }
  // Salt, IVs and key are new each time.
  EXPECT_NE(envelope(content, password), envelope(content, password));
}

TEST(PasswordEnvelope, EmptyPasswordIsRefused) {
  ASN1Object target;
  EXPECT_FALSE(createPasswordEnvelopedData(ByteVec{1, 2, 3}, SecureString(), target));
  ByteVec der;
  target.getData(der);
  EXPECT_TRUE(der.empty());
}

TEST(PasswordEnvelope, ReaderSeesThePasswordRecipientAsWritten) {
  ASN1Object root;
  ASSERT_TRUE(root.parse(envelope(ByteVec{'x'}, "pw")));
  Recorder recorder;
  NoKey asym;
  PK7Parser parser;
  TestItem item;
  EXPECT_FALSE(parser.parseByIfc(&root, &item, "x.p7m", &asym, nullptr, &recorder));
  ASSERT_EQ(recorder.seen.size(), 1u);
  const PasswordRecipient& r = recorder.seen[0];
  EXPECT_EQ(r.keyDerivationAlgorithm, "1 2 840 113549 1 5 12");
  EXPECT_EQ(r.keyWrapAlgorithm, "1 2 840 113549 1 9 16 3 9");
  EXPECT_EQ(r.keyEncryptionAlgorithm, "1 2 840 113549 3 7");
  EXPECT_EQ(r.iterationCount, kPasswordEnvelopeIterations);
  EXPECT_EQ(r.salt.size(), 8u);
  EXPECT_EQ(r.iv.size(), 8u);
  ASSERT_EQ(recorder.wrappedKeys.size(), 1u);
  // Length, check bytes and a 24-byte key in whole blocks.
  EXPECT_EQ(recorder.wrappedKeys[0].size(), 32u);
}
