// CRLs from openssl ca: parsing, revoked entries, file names, the store's
// signature check, times and replacement.
#include "CertStoreFixtures.h"

namespace {

X509CRLManager* crls() { return X509CRLManager::getInstance(); }

void trustInter() {
  installFixture("root");
  cacheFixture("inter");
}

TEST(X509Crl, RevokedEntryIsFoundWithItsReason) {
  for (const char* name : {"crl_sha256", "crl_sha1"}) {
    SCOPED_TRACE(name);
    X509Crl crl = fixtureCrl(name);
    EXPECT_EQ(crl.parsed, 1);
    EXPECT_EQ(crl.version, "1");  // the INTEGER 1 of a version-2 CRL
    EXPECT_TRUE(crl.hasNextUpdate);
    EXPECT_TRUE(crl.hasCrlNumber);
    EXPECT_TRUE(crl.hasAuthorityKeyIdentifier);
    ASSERT_EQ(crl.entries.size(), 1u);
    X509Certificate revoked = fixtureCert("leaf_revoked");
    CrlEntry entry;
    ASSERT_TRUE(crl.getRevokedEntry(*revoked.getSerialNumberObject(), entry));
    EXPECT_EQ(entry.getReason(), 2);  // keyCompromise
    EXPECT_EQ(storeFixtureText("crl_sha256.reason"), "KeyCompromise");
    EXPECT_FALSE(entry.revocationDate.empty());
    X509Certificate good = fixtureCert("leaf");
    EXPECT_FALSE(crl.getRevokedEntry(*good.getSerialNumberObject(), entry));
  }
}

TEST(X509Crl, SerialValuesMatchWhateverTheirEncoding) {
  // 00 80 and FF 80 are the minimal forms; a redundant 00 or FF octet does
  // not change the value.
  EXPECT_EQ(integerValueKey({0x00, 0x00, 0x80}), integerValueKey({0x00, 0x80}));
  EXPECT_EQ(integerValueKey({0xFF, 0xFF, 0x80}), integerValueKey({0xFF, 0x80}));
  EXPECT_NE(integerValueKey({0x00, 0x80}), integerValueKey({0xFF, 0x80}));
  EXPECT_EQ(integerValueKey({0x05}), std::string("\x05"));
}

TEST(X509Crl, NumberAndFileName) {
  X509Crl crl = fixtureCrl("crl_sha256");
  EXPECT_EQ(storeFixtureText("crl_sha256.number"), "0x01");
  EXPECT_EQ(crl.crlNumberText, "02 01 01 ");
  EXPECT_EQ(crl.getFileName(), "Store_Test_CA_02_01_01_.crl");
  X509Crl newer = fixtureCrl("crl_newer");
  EXPECT_EQ(storeFixtureText("crl_newer.number"), "0x05");
  EXPECT_EQ(newer.getFileName(), "Store_Test_CA_02_01_05_.crl");
}

TEST(X509Crl, TimesAreJudged) {
  X509Crl current = fixtureCrl("crl_sha256");
  X509Crl expired = fixtureCrl("crl_expired");
  EXPECT_EQ(current.checkTimes("20200601000000Z"), kCrlCurrent);
  EXPECT_EQ(current.checkTimes("20180601000000Z"), kCrlNotYetValid);
  EXPECT_EQ(current.checkTimes("20400601000000Z"), kCrlExpired);
  EXPECT_EQ(expired.checkTimes("20200601000000Z"), kCrlExpired);
  EXPECT_EQ(current.checkTimes("no time"), kCrlBadTime);
}

TEST(X509Crl, MalformedBytesAreRefused) {
  ByteVec bytes = storeFixture("crl_sha256.der");
  X509Crl crl;
  EXPECT_FALSE(crl.load(ByteVec(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2))));
  EXPECT_FALSE(crl.load(ByteVec()));
  EXPECT_FALSE(crl.load(ByteVec{0x30, 0x03, 0x30, 0x01, 0x02}));
  EXPECT_EQ(crl.parsed, 0);
  // A tbsCertList that ends with thisUpdate fails.
  ASN1Object tree;
  ASSERT_TRUE(tree.parse(bytes));
  ASN1Object& tbs = *tree.children[0];
  while (tbs.children.count() > 4) tbs.children.removeAt(tbs.children.count() - 1);
  EXPECT_FALSE(X509Crl().init(tree));
}

TEST(X509CRLManager, StoredOnlyWhenTheNamedIssuerWithATrustedPathSigned) {
  trustInter();
  cacheFixture("fakeinter");  // same subject, other key, no trusted path
  struct Case {
    const char* name;
    bool stored;
  } cases[] = {{"crl_tampered", false}, {"crl_otherkey", false}, {"crl_sha1", true}};
  for (const Case& c : cases) {
    X509Crl crl;
    // The tampered one still parses.
    ASSERT_TRUE(crl.load(storeFixture(std::string(c.name) + ".der"))) << c.name;
    EXPECT_EQ(crls()->addCrl(crl, "dir", c.name), c.stored) << c.name;
  }
  EXPECT_EQ(crls()->count(), 1u);
  bool fromIssuer = false;
  std::shared_ptr<const X509Crl> found = crls()->getCrlForCert(fixtureCert("leaf_revoked"), "", fromIssuer);
  ASSERT_TRUE(found);
  EXPECT_TRUE(fromIssuer);
  EXPECT_EQ(found->sourceName, "crl_sha1");
  EXPECT_FALSE(crls()->getCrlForCert(fixtureCert("inter"), "", fromIssuer));
}

TEST(X509CRLManager, WithoutTheIssuerInTheStoreNothingIsStored) {
  EXPECT_FALSE(crls()->addCrl(fixtureCrl("crl_sha256"), "dir", "a.crl"));
  cacheFixture("inter");  // issuer known but no trust anchor above it
  EXPECT_FALSE(crls()->addCrl(fixtureCrl("crl_sha256"), "dir", "a.crl"));
  installFixture("root");
  EXPECT_TRUE(crls()->addCrl(fixtureCrl("crl_sha256"), "dir", "a.crl"));
}

TEST(X509CRLManager, NewerCrlOfTheIssuerReplacesTheOlder) {
  trustInter();
  EXPECT_TRUE(crls()->addCrl(fixtureCrl("crl_sha256"), "one", "first.crl"));
  EXPECT_TRUE(crls()->addCrl(fixtureCrl("crl_newer"), "two", "newer.crl"));
  bool fromIssuer = false;
  std::shared_ptr<const X509Crl> held = crls()->getCrlForCert(fixtureCert("leaf"), "", fromIssuer);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->sourceName, "newer.crl");
  // An older one coming later does not displace it; the handle stays valid.
  EXPECT_TRUE(crls()->addCrl(fixtureCrl("crl_expired"), "one", "old.crl"));
  EXPECT_EQ(crls()->count(), 1u);
  EXPECT_EQ(crls()->getCrlForCert(fixtureCert("leaf"), "", fromIssuer)->sourceName, "newer.crl");
  EXPECT_EQ(held->crlNumberText, "02 01 05 ");
  EXPECT_EQ(crls()->sources(), (std::vector<std::string>{"one", "two"}));
}

TEST(X509CRLManager, ExpiredCrlIsStoredAndReportedExpired) {
  trustInter();
  EXPECT_TRUE(crls()->addCrl(fixtureCrl("crl_expired"), "dir", "expired.crl"));
  bool fromIssuer = false;
  std::shared_ptr<const X509Crl> crl = crls()->getCrlForCert(fixtureCert("leaf"), "", fromIssuer);
  ASSERT_TRUE(crl);
  EXPECT_EQ(crl->checkTimes("20200601000000Z"), kCrlExpired);
}

TEST(X509CRLManager, CrlSignerNeedsCrlSignWhereKeyUsageIsPresent) {
  trustInter();
  X509Certificate signer;
  EXPECT_TRUE(X509CRLManager::findCrlSigner(fixtureCrl("crl_sha256"), &signer));
  EXPECT_TRUE(X509Manager::compareCertificates(signer, fixtureCert("inter")));
  EXPECT_TRUE(X509CRLManager::verifyCrlSignature(fixtureCrl("crl_sha256"), fixtureCert("inter")));
  EXPECT_FALSE(X509CRLManager::verifyCrlSignature(fixtureCrl("crl_sha256"), fixtureCert("fakeinter")));
  EXPECT_FALSE(X509CRLManager::verifyCrlSignature(fixtureCrl("crl_tampered"), fixtureCert("inter")));
}

}  // namespace
