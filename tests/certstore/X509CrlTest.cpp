// CRLs from openssl ca: parsing, revoked entries, file names, the store's
// signature check, times and replacement.
#include "CertStoreFixtures.h"
#include "support/DerWriter.h"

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

namespace {

ByteVec tlv(uchar tag, const ByteVec& body) { return derTlv(tag, body); }

ByteVec cat(std::initializer_list<ByteVec> parts) { return derCat(parts); }

// A version-1 CRL without nextUpdate and without signature value.
ByteVec handMadeCrl(const std::vector<ByteVec>& entries, bool withNextUpdate) {
  ByteVec algorithm{0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B, 0x05, 0x00};
  ByteVec name = tlv(0x30, tlv(0x31, tlv(0x30, cat({ByteVec{0x06, 0x03, 0x55, 0x04, 0x03}, tlv(0x0C, {'C', 'A'})}))));
  ByteVec thisUpdate = tlv(0x17, ByteVec{'2', '0', '0', '1', '0', '1', '0', '0', '0', '0', '0', '0', 'Z'});
  ByteVec nextUpdate = tlv(0x18, ByteVec{'2', '0', '3', '0', '0', '1', '0', '1', '0', '0', '0', '0', '0', '0', 'Z'});
  ByteVec list;
  for (const ByteVec& e : entries) list = cat({list, e});
  ByteVec tbs = cat({algorithm, name, thisUpdate});
  if (withNextUpdate) tbs = cat({tbs, nextUpdate});
  tbs = cat({tbs, tlv(0x30, list)});
  return tlv(0x30, cat({tlv(0x30, tbs), algorithm, tlv(0x03, {0x00, 0x00})}));
}

ByteVec revoked(const ByteVec& serial, char day, int reason) {
  ByteVec date = tlv(0x17, ByteVec{'2', '0', '0', '1', '0', static_cast<uchar>(day), '0', '0', '0', '0', '0', '0', 'Z'});
  ByteVec body = cat({tlv(0x02, serial), date});
  if (reason >= 0) {
    ByteVec ext = tlv(0x30, cat({ByteVec{0x06, 0x03, 0x55, 0x1D, 0x15}, tlv(0x04, {0x0A, 0x01, static_cast<uchar>(reason)})}));
    body = cat({body, tlv(0x30, ext)});
  }
  return tlv(0x30, body);
}

TEST(X509Crl, VersionOneCrlAndTheFirstOfTwoEqualSerials) {
  X509Crl crl;
  ASSERT_TRUE(crl.load(handMadeCrl({revoked({0x05}, '2', 1), revoked({0x07}, '3', 7), revoked({0x05}, '4', 8)}, false)));
  EXPECT_EQ(crl.version, "1");
  EXPECT_FALSE(crl.hasNextUpdate);
  EXPECT_FALSE(crl.hasCrlNumber);
  ASSERT_EQ(crl.entries.size(), 3u);
  ASN1Object serial;
  ASSERT_TRUE(serial.parse(tlv(0x02, {0x05})));
  CrlEntry entry;
  ASSERT_TRUE(crl.getRevokedEntry(serial, entry));
  EXPECT_EQ(entry.revocationDate, crl.entries[0].revocationDate);
  EXPECT_EQ(entry.getReason(), 2);
  EXPECT_EQ(crl.entries[1].getReason(), 9);  // certificateHold (6) is 7, value 7 is other
  EXPECT_EQ(crl.entries[2].getReason(), 8);  // removeFromCRL
  EXPECT_EQ(crl.getFileName(), "CA_.crl");
  X509Crl general;
  ASSERT_TRUE(general.load(handMadeCrl({revoked({0x01}, '2', -1)}, true)));
  EXPECT_TRUE(general.hasNextUpdate);
  EXPECT_EQ(general.entries.size(), 1u);
  EXPECT_EQ(general.entries[0].getReason(), 9);
}

}  // namespace

namespace {

TEST(X509CRLManager, DistributionPointWithCrlIssuerSelectsThatIssuersCrl) {
  trustInter();
  ASSERT_TRUE(crls()->addCrl(fixtureCrl("crl_sha256"), "dir", "inter.crl"));
  ASSERT_TRUE(crls()->addCrl(fixtureCrl("root_crl"), "dir", "root.crl"));
  X509Certificate leaf = fixtureCert("leaf_dp");
  bool fromIssuer = true;
  std::shared_ptr<const X509Crl> crl = crls()->getCrlForCert(leaf, "http://crl.example/store.crl", fromIssuer);
  ASSERT_TRUE(crl);
  EXPECT_FALSE(fromIssuer);
  EXPECT_EQ(crl->sourceName, "root.crl");
  // Another address: the CRL of the certificate's issuer.
  crl = crls()->getCrlForCert(leaf, "ldap://elsewhere", fromIssuer);
  ASSERT_TRUE(crl);
  EXPECT_TRUE(fromIssuer);
  EXPECT_EQ(crl->sourceName, "inter.crl");
}

}  // namespace
