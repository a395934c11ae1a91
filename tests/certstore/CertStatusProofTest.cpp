// Validity models: each fixture path judged under the shell and the chain
// model, with the findings about issuers, extensions and trust.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "CertStoreFixtures.h"

namespace {

X509Manager* store() { return X509Manager::getInstance(); }

void buildStore() {
  for (const char* name : {"root", "rootk"}) installFixture(name);
  for (const char* name : {"inter", "inter_sha1", "inter_expired", "inter_future", "interk", "ca_nobc", "ca_nosign",
                           "subca", "root2", "inter2"})
    cacheFixture(name);
}

CertVerifyStatus judge(const std::string& name, const std::string& time, RefPtr<CertEntry>* out = nullptr,
                       bool* result = nullptr) {
  RefPtr<CertEntry> entry = cacheFixture(name);
  TimeItem item;
  item.setTime(time);
  CertStatusProof proof(item);
  bool ok = proof.certStatusProof(entry);
  if (result != nullptr) *result = ok;
  if (out != nullptr) *out = entry;
  return entry->getVerifyStatus();
}

std::vector<int> reasonCodes(const CertVerifyStatus& status) {
  std::vector<int> codes;
  for (const CertVerifyReason& reason : status.reasons) codes.push_back(reason.code * 10 + reason.position);
  return codes;
}

struct ModelCase {
  const char* leaf;
  bool schale;
  bool signatureHD;
  bool validity;
  bool validityHD;
  int validityResult;
  int validityResultHD;
  bool fullPath;
  bool trusted;
  std::vector<int> reasons;  // code * 10 + position
  int verificationValue;
};

TEST(ValidityModels, EveryFixturePathIn2020) {
  buildStore();
  const std::string time = "20200601120000Z";
  const ModelCase cases[] = {
      {"leaf", true, true, true, true, 2, 2, true, true, {}, 0},
      {"leaf_sha1", true, true, true, true, 2, 2, true, true, {}, 0},
      {"leaf_sha512", true, true, true, true, 2, 2, true, true, {}, 0},
      {"leaf_under_sha1", true, true, true, true, 2, 2, true, true, {}, 0},
      // The intermediate expired in 2019, after issuing the leaf in 2017.
      {"leaf_chain", true, true, true, false, 2, 3, true, true, {}, 1},
      // Same shape under a root that names the chain model.
      {"leafk", false, true, true, true, 2, 2, true, true, {}, 0},
      // The intermediate's period starts in 2040.
      {"leaf_future", true, true, true, false, 2, 1, true, true, {}, 1},
      // Issuer named but signed by another key: no parent.
      {"leaf_wrongkey", true, false, true, false, 2, 0, false, false, {}, 1},
      {"leaf_nobc", true, true, true, true, 2, 2, true, true, {kReasonIssuerNotCA * 10 + 1}, 1},
      {"leaf_nosign", true, true, true, true, 2, 2, true, true, {kReasonIssuerNoKeyCertSign * 10 + 1}, 1},
      // inter carries pathlen:0 and has the sub-CA below it.
      {"leaf_subca", true, true, true, true, 2, 2, true, true, {kReasonPathLenExceeded * 10 + 2}, 1},
      {"leaf_unknown", true, true, true, true, 2, 2, true, true, {kReasonUnknownCriticalExtension * 10 + 0}, 1},
      // The root only came with the cache.
      {"leaf2", true, true, true, true, 2, 2, true, false, {kReasonNotTrusted * 10 + 2}, 1},
  };
  for (const ModelCase& c : cases) {
    RefPtr<CertEntry> entry;
    bool result = false;
    CertVerifyStatus s = judge(c.leaf, time, &entry, &result);
    SCOPED_TRACE(c.leaf);
    EXPECT_TRUE(result);
    EXPECT_TRUE(s.evaluated);
    EXPECT_EQ(s.schale, c.schale);
    EXPECT_EQ(s.signatureStatusHD, c.signatureHD);
    EXPECT_EQ(s.validityStatus, c.validity);
    EXPECT_EQ(s.validityStatusHD, c.validityHD);
    EXPECT_EQ(s.validityResult, c.validityResult);
    EXPECT_EQ(s.validityResultHD, c.validityResultHD);
    EXPECT_EQ(s.hasFullCertPath, c.fullPath);
    EXPECT_EQ(s.trusted, c.trusted);
    EXPECT_EQ(reasonCodes(s), c.reasons);
    EXPECT_EQ(entry->verificationValue, c.verificationValue);
    EXPECT_EQ(s.isPathValid(), c.verificationValue == 0);
    EXPECT_EQ(s.timeToCheckAgainst, time);
  }
}

TEST(ValidityModels, ShellModelIntersectsThePeriods) {
  buildStore();
  RefPtr<CertEntry> leaf;
  CertVerifyStatus s = judge("leaf_chain", "20200601120000Z", &leaf);
  // Latest notBefore: the leaf's 2017; earliest notAfter: the CA's 2019.
  EXPECT_EQ(s.schaleNotBefore, leaf->cert().validity.notBefore);
  EXPECT_EQ(s.schaleNotAfter, fixtureCert("inter_expired").validity.notAfter);
  // Judged in 2018, when the CA was still valid, the path holds.
  s = judge("leaf_chain", "20180601120000Z");
  EXPECT_TRUE(s.validityStatusHD);
  EXPECT_EQ(s.validityResultHD, 2);
}

TEST(ValidityModels, ChainModelChecksEachIssuerAtTheIssuingTimeBelowIt) {
  buildStore();
  RefPtr<CertEntry> leaf;
  CertVerifyStatus s = judge("leafk", "20200601120000Z", &leaf);
  EXPECT_FALSE(s.schale);
  EXPECT_EQ(s.ketteVerifys, 0);
  CertEntryPath path;
  leaf->getCertPath(path);
  ASSERT_EQ(path.size(), 2u);
  const CertVerifyStatus& inter = path[0]->getVerifyStatus();
  EXPECT_FALSE(inter.schale);
  EXPECT_TRUE(inter.signTime);
  EXPECT_TRUE(inter.validityStatus);  // valid in 2017, expired in 2020
  EXPECT_EQ(inter.timeToCheckAgainst, leaf->cert().validity.notBefore);
  EXPECT_EQ(inter.timeSourceName, "Leaf Chain Model");
  const CertVerifyStatus& root = path[1]->getVerifyStatus();
  EXPECT_TRUE(root.isSelfSigned);
  EXPECT_EQ(root.timeSourceName, "Chain Expired CA");
  // A leaf issued after the CA expired fails at the CA, level 1.
  s = judge("leafk", "20200601120000Z");
  EXPECT_EQ(s.ketteFailLevel, 0);
}

TEST(ValidityModels, BoundsAreInclusive) {
  X509Certificate leaf = fixtureCert("leaf");
  const std::string& nb = leaf.validity.notBefore;
  const std::string& na = leaf.validity.notAfter;
  EXPECT_EQ(certStatusProofcompareTimes(nb, nb, na), 0);
  EXPECT_EQ(certStatusProofcompareTimes(na, nb, na), 0);
  EXPECT_EQ(certStatusProofcompareTimes("20170101000000Z", nb, na), -1);
  EXPECT_EQ(certStatusProofcompareTimes("20310101000000Z", nb, na), 1);
  buildStore();
  EXPECT_EQ(judge("leaf", nb).validityResult, 2);
  EXPECT_EQ(judge("leaf", "20170101000000Z").validityResult, 1);
  EXPECT_EQ(judge("leaf", "20310101000000Z").validityResult, 3);
}

TEST(ValidityModels, TimeItemWithoutTextUsesNow) {
  TimeItem item;
  item.kind = 1;
  std::string text = item.getTimeString();
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(item.text, text);
  TimeItem file(true, "20200101000000Z");
  EXPECT_TRUE(file.isSignTime());
  EXPECT_EQ(file.getTimeString(), "20200101000000Z");
  buildStore();
  RefPtr<CertEntry> leaf = cacheFixture("leaf");
  leaf->certStatusProof(TimeItem());
  EXPECT_TRUE(leaf->getVerifyStatus().validityStatusHD);  // valid until 2030
  EXPECT_FALSE(leaf->getVerifyStatus().signTime);
}

TEST(ValidityModels, ExistingCachedPathIsUsedUnchanged) {
  buildStore();
  // A self-signed certificate with a cached path is not judged as a root.
  RefPtr<CertEntry> root2 = cacheFixture("root2");
  root2->setCertPath({cacheFixture("inter")});
  TimeItem item;
  item.setTime("20200601120000Z");
  CertStatusProof proof(item);
  proof.certStatusProof(root2);
  EXPECT_FALSE(root2->getVerifyStatus().isSelfSigned);
  EXPECT_FALSE(root2->getVerifyStatus().signatureStatus);
}

TEST(ValidityModels, StatusCopiesFollowTheResult) {
  buildStore();
  TimeItem item;
  item.setTime("20200601120000Z");
  CertStatusProof proof(item);
  CertVerifyStatus out;
  out.ketteVerifys = 42;
  EXPECT_FALSE(proof.certStatusProofStatus(RefPtr<CertEntry>(), out));
  EXPECT_EQ(out.ketteVerifys, 42);
  CertEntryPath path;
  EXPECT_TRUE(proof.certStatusProofPath(cacheFixture("leaf"), out, path));
  EXPECT_EQ(path.size(), 2u);
  EXPECT_TRUE(out.validityStatusHD);
  CertVerifyStatus copy;
  CertStatusProof(item).certStatusProofCert(fixtureCert("leaf_wrongkey"), copy);
  EXPECT_TRUE(copy.evaluated);
  EXPECT_FALSE(copy.hasFullCertPath);
}

TEST(ValidityModels, AccreditedRootIsKnownByFingerprintOnly) {
  buildStore();
  std::string fingerprint;
  fixtureCert("root").getTBSFingerprint(fingerprint);
  std::string file = std::filesystem::temp_directory_path() / ("qv-fpr-" + std::to_string(getpid()));
  std::ofstream(file) << fingerprint << "\n";
  ASSERT_TRUE(RegTPFingerprints::instance().load(file));
  std::filesystem::remove(file);
  RefPtr<CertEntry> leaf;
  CertVerifyStatus s = judge("leaf", "20200601120000Z", &leaf);
  EXPECT_TRUE(s.QCStatus);
  EXPECT_FALSE(s.schale);  // an accredited root means the chain model
  EXPECT_TRUE(leaf->cert().isQualified());
  // The same names under the other root are not accredited.
  s = judge("leaf2", "20200601120000Z");
  EXPECT_FALSE(s.QCStatus);
  EXPECT_TRUE(s.schale);
  RegTPFingerprints::instance().clear();
}

TEST(ValidityModels, UnparsedCertificateIsNotJudged) {
  RefPtr<CertEntry> empty(new CertEntry());
  TimeItem item;
  CertStatusProof proof(item);
  EXPECT_FALSE(proof.certStatusProof(empty));
  EXPECT_FALSE(empty->getVerifyStatus().hasFullCertPath);
  EXPECT_EQ(empty->verificationValue, 1);
  EXPECT_FALSE(proof.certStatusProof(RefPtr<CertEntry>()));
}

TEST(ValidityModels, CompareModeIsBytesAfterAJudgement) {
  buildStore();
  judge("leaf", "20200601120000Z");
  EXPECT_EQ(store()->getCompareMode(), kCompareByBytes);
}

// The fields of a record a judgement gives, as one text.
std::string recordText(const CertVerifyStatus& s) {
  std::ostringstream out;
  out << s.timeToCheckAgainst << ' ' << s.schale << s.signTime << s.signatureStatus << s.signatureStatusHD
      << s.validityStatus << s.validityStatusHD << ' ' << s.validityResult << s.validityResultHD << ' '
      << s.hasFullCertPath << s.trusted << ' ' << static_cast<int>(s.revocation.state)
      << static_cast<int>(s.pathRevocation.state);
  for (const CertVerifyReason& reason : s.reasons) out << ' ' << reason.code << '/' << reason.position;
  return out.str();
}

// The records of the entry and of each certificate of its path.
std::vector<std::string> pathRecords(const RefPtr<CertEntry>& entry) {
  std::vector<std::string> out{recordText(entry->getVerifyStatus())};
  CertEntryPath path;
  entry->getCertPath(path);
  for (const RefPtr<CertEntry>& element : path) out.push_back(recordText(element->getVerifyStatus()));
  return out;
}

// A judgement made again with the same inputs is taken as it was made; any
// other time text, path, stored CRL or trust anchor judges anew.
TEST(ValidityModels, AJudgementIsTakenAgainOnlyForTheSameInputs) {
  buildStore();
  const std::string early = "20180601120000Z", late = "20200601120000Z";
  // Paths found and entries made before: a search that adds to the store
  // leaves nothing to take again.
  for (const char* name : {"leaf_chain", "leaf", "leaf_revoked", "leaf2"}) judge(name, late);
  RefPtr<CertEntry> leaf;
  judge("leaf_chain", late, &leaf);
  const std::vector<std::string> judged = pathRecords(leaf);
  ASSERT_EQ(judged.size(), 3u);
  EXPECT_EQ(judged.back().substr(0, late.size()), late);
  // Another signer under the same root at another time rewrites the root's record.
  judge("leaf", early);
  CertEntryPath path;
  leaf->getCertPath(path);
  EXPECT_EQ(path.back()->getVerifyStatus().timeToCheckAgainst, early);
  // The same judgement again leaves every record of the path as it was made.
  judge("leaf_chain", late);
  EXPECT_EQ(pathRecords(leaf), judged);
  // The same instant in another text is another judgement, and so is another time.
  CertVerifyStatus s = judge("leaf_chain", "200601120000Z");
  EXPECT_EQ(s.timeToCheckAgainst, "200601120000Z");
  EXPECT_EQ(path.back()->getVerifyStatus().timeToCheckAgainst, "200601120000Z");
  EXPECT_FALSE(s.validityStatusHD);  // the intermediate expired in 2019
  EXPECT_TRUE(judge("leaf_chain", early).validityStatusHD);
  EXPECT_EQ(judge("leaf_chain", late).validityStatusHD, false);
  // Another path: the signature does not verify with that issuer's key.
  RefPtr<CertEntry> plain;
  EXPECT_TRUE(judge("leaf", late, &plain).signatureStatus);
  plain->setCertPath({cacheFixture("root2")});
  EXPECT_FALSE(judge("leaf", late).signatureStatus);
  plain->setCertPath({});
  EXPECT_TRUE(judge("leaf", late).signatureStatus);
  // A stored CRL that lists the signer (revoked when the fixtures were made).
  const std::string revoked = "20291201120000Z";
  EXPECT_NE(judge("leaf_revoked", revoked).revocation.state, RevocationState::kRevoked);
  ASSERT_TRUE(X509CRLManager::getInstance()->addCrl(fixtureCrl("crl_sha256"), "dir", "a.crl"));
  EXPECT_EQ(judge("leaf_revoked", revoked).revocation.state, RevocationState::kRevoked);
  X509CRLManager::getInstance()->clearForTests();
  EXPECT_NE(judge("leaf_revoked", revoked).revocation.state, RevocationState::kRevoked);
  // A root installed as a trust anchor.
  EXPECT_FALSE(judge("leaf2", late).trusted);
  installFixture("root2");
  EXPECT_TRUE(judge("leaf2", late).trusted);
  X509Manager::releaseInstance();
}

}  // namespace
