// Trust tests: qualified status around the date limit, regulator roots and
// organisation, TC Velmora issuers, path depth, hash checks and the one
// certificate with the tolerant padding.
#include <gtest/gtest.h>

#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>

#include <cstdio>
#include <fstream>

#include "core/Exceptions.h"
#include "x509/X509Certificate.h"
#include "x509/X509Fixtures.h"

namespace {

// Puts the trust questions of X509Certificate to certificates that load parses from fixture files,
// a fresh object per call, so a test may change its own. A failed parse is reported with the
// file's name, but the test runs on. The fingerprint table and the certificate store are shared by
// the whole program, so the tests that change them end by clearing or resetting them.
X509Certificate load(const std::string& name) {
  X509Certificate cert;
  EXPECT_TRUE(cert.init(readX509Fixture(name), false)) << name;
  return cert;
}

}  // namespace

TEST(TrustTest, QualifiedStatusAroundTheDateLimit) {
  // Statements without QcCompliance count up to 2003-12-31 23:59:59 UTC.
  EXPECT_TRUE(load("qc-limit.der").isQualified());
  EXPECT_FALSE(load("qc-after.der").isQualified());
  // DateOfCertGen decides, not notBefore.
  EXPECT_TRUE(load("qc-dateofcertgen.der").isQualified());
  // QcCompliance after the limit; the signature-law policy in any case.
  EXPECT_TRUE(load("sigg.der").isQualified());
  EXPECT_TRUE(load("ee.der").isQualified());
  X509Certificate plain = load("ca.der");
  EXPECT_FALSE(plain.isQualified());
  // A state set by hand outweighs the contents: the same object answered false just before.
  plain.setQualifiedState(true);
  EXPECT_TRUE(plain.isQualified());
}

TEST(TrustTest, RegulatorFingerprintsComeFromTheSettingsFile) {
  X509Certificate cert = load("ca.der");
  std::string fingerprint;
  cert.getTBSFingerprint(fingerprint);
  // 20 bytes as two hex digits each, with one character between them: 20 * 2 + 19 = 59.
  ASSERT_EQ(fingerprint.size(), 59u);
  std::string lower = fingerprint;
  for (char& c : lower) c = static_cast<char>(std::tolower(c));
  // The process number keeps test programs running side by side off each other's file.
  std::string path = x509FixtureDir() + "/regtp." + std::to_string(getpid()) + ".txt";
  {
    std::ofstream out(path);
    // Only the third line counts, without its CR; the plain text, the lower-case copy and the
    // empty line are skipped, hence a size of 1.
    out << "not a fingerprint\n" << lower << "\r\n" << fingerprint << "\r\n\n";
  }
  RegTPFingerprints& table = RegTPFingerprints::instance();
  ASSERT_TRUE(table.load(path));
  EXPECT_EQ(table.size(), 1u);
  EXPECT_TRUE(X509Certificate::isRegTPFingerprint(fingerprint));
  EXPECT_FALSE(X509Certificate::isRegTPFingerprint(lower));
  EXPECT_FALSE(X509Certificate::isRegTPFingerprint(fingerprint + " "));
  table.clear();
  EXPECT_FALSE(X509Certificate::isRegTPFingerprint(fingerprint));
  EXPECT_FALSE(table.load(path + ".missing"));
  std::remove(path.c_str());
}

TEST(TrustTest, OrganisationTcVelmoraAndCountry) {
  EXPECT_TRUE(load("regtp-caps.der").isRegTPOrganisation());
  EXPECT_TRUE(load("regtp-long.der").isRegTPOrganisation());
  EXPECT_FALSE(load("ca.der").isRegTPOrganisation());
  EXPECT_TRUE(load("tc.der").isTCCertificate());
  EXPECT_FALSE(load("tc-noblank.der").isTCCertificate());
  EXPECT_TRUE(load("ca.der").isGerman());
  X509Certificate lowerCountry = load("ca.der");
  lowerCountry.issuer.attributes.at(0).values.at(0) = "PRINTABLE_STRING de";
  EXPECT_FALSE(lowerCountry.isGerman());
  // 00 44 00 45 is "DE" in two-byte characters; the string type is compared too, so it still does
  // not match.
  lowerCountry.issuer.attributes.at(0).values.at(0) = "UNICODE_STRING 00 44 00 45 ";
  EXPECT_FALSE(lowerCountry.isGerman());
}

TEST(TrustTest, KelvarPaddingToleranceByExactBytes) {
  EXPECT_TRUE(load("kelvar.der").isKelvarCertWithWrongPadding());
  EXPECT_FALSE(load("kelvar-serial1.der").isKelvarCertWithWrongPadding());
  EXPECT_FALSE(load("kelvar-utf8org.der").isKelvarCertWithWrongPadding());
  EXPECT_FALSE(load("kelvar-byteoff.der").isKelvarCertWithWrongPadding());
  X509Certificate empty;
  // A certificate never loaded throws here instead of answering false.
  EXPECT_THROW(empty.isKelvarCertWithWrongPadding(), IndexException);
}

TEST(TrustTest, PathDepthFromTheStore) {
  auto& store = x509Environment()->store;
  EXPECT_EQ(load("ca.der").getCertPathDepth(), 0);
  store.completeChains = false;
  EXPECT_EQ(load("ee.der").getCertPathDepth(), 2);
  store.completeChains = true;
  EXPECT_EQ(load("ee.der").getCertPathDepth(), 1);
  store.completeChains = false;
}

TEST(TrustTest, VerifyHashWithTheCertificatesKey) {
  // A key of our own and a certificate carrying it (the modulus and
  // exponent are all the check reads).
  CryptoPP::AutoSeededRandomPool rng;
  CryptoPP::RSA::PrivateKey key;
  key.GenerateRandomWithKeySize(rng, 1024);
  X509Certificate cert = load("ca.der");
  ByteVec der;
  cert.certificateTree.node().getData(der);
  // MinEncodedSize leaves out the sign octet. A 1024-bit modulus has its top bit set, so the
  // INTEGER below needs 00 in front or it would read as negative.
  ByteVec modulus(key.GetModulus().MinEncodedSize());
  key.GetModulus().Encode(modulus.data(), modulus.size());
  ByteVec exponent(key.GetPublicExponent().MinEncodedSize());
  key.GetPublicExponent().Encode(exponent.data(), exponent.size());
  // Certificate bytes with that key: build SubjectPublicKeyInfo by hand.
  ByteVec rsaKey = derSeq({derTlv(0x02, derCat({ByteVec{0x00}, modulus})), derTlv(0x02, exponent)});
  ByteVec spki = derSeq({derSeq({derOid("1.2.840.113549.1.1.1"), hexToBytes("05 00")}),
                         derTlv(0x03, derCat({ByteVec{0x00}, rsaKey}))});
  ASN1Object tree = cert.certificateTree.node();
  ASN1Object& tbs = *tree.children[0];
  ByteVec tbsBytes;
  ByteVec rebuilt;
  // Every TBS element is copied as it stands except the key; derTlv then writes a new outer
  // length, as the new key may differ in size.
  for (int i = 0; i < tbs.children.count(); ++i) {
    ByteVec part;
    if (i == cert.subjectPublicKeyInfoIndex) part = spki;
    else tbs.children[i]->getData(part);
    rebuilt.insert(rebuilt.end(), part.begin(), part.end());
  }
  ByteVec sigAlg, sigBits;
  tree.children[1]->getData(sigAlg);
  tree.children[2]->getData(sigBits);
  ByteVec certBytes = derSeq({derTlv(0x30, rebuilt), sigAlg, sigBits});

  ByteVec hash(20, 0x5A);
  ByteVec block(modulus.size(), 0xFF);
  block[0] = 0x00;
  block[1] = 0x01;
  ByteVec info = derSeq({derSeq({derOid("1.3.14.3.2.26"), hexToBytes("05 00")}), derTlv(0x04, hash)});
  // With a 128-byte modulus and a 35-byte DigestInfo the 00 separator lands at index 92: 00 01,
  // then 90 octets FF, 00, and the DigestInfo from 93 to the end.
  block[block.size() - info.size() - 1] = 0x00;
  std::copy(info.begin(), info.end(), block.end() - static_cast<long>(info.size()));
  CryptoPP::Integer m(block.data(), block.size());
  // The bare private-key operation, with no padding added, since the block is padded already; its
  // leading 00 keeps m below the modulus.
  CryptoPP::Integer s = key.CalculateInverse(rng, m);
  ByteVec signature(modulus.size());
  s.Encode(signature.data(), signature.size());

  EXPECT_TRUE(X509Certificate::verifyHash(hash, signature, certBytes));
  // One byte less and one more, otherwise equal: a comparison over the common length alone would
  // accept both.
  ByteVec shorter(hash.begin(), hash.end() - 1);
  EXPECT_FALSE(X509Certificate::verifyHash(shorter, signature, certBytes));
  ByteVec longer = hash;
  longer.push_back(0x5A);
  EXPECT_FALSE(X509Certificate::verifyHash(longer, signature, certBytes));
  EXPECT_FALSE(X509Certificate::verifyHash(hash, signature, ByteVec{0x30, 0x00}));
}
