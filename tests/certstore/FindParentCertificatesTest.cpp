// Parent search: issuers by name and signature, the shortest path, dead
// ends, the cached paths and the connection to the certificate model.
#include <algorithm>

#include "CertStoreFixtures.h"
#include "asn1/ASN1Decoder.h"
#include "certstore/FindParentCertificates.h"
#include "cms/HashDigest.h"
#include "core/TraceTestSupport.h"

namespace {

// Checks the store's issuer search and the signature check beneath it on fixture certificates.
// Entries go into the installed list, the cache or the other list, then a search from one
// certificate fills a path and a tree node, which the tests compare with the expected names,
// entries and depths. The first three tests skip the search and hand bare certificates to
// verifySignatureByParent; the last two reach the store through X509Certificate. The X509Manager
// singleton is the shared state, so it is fetched anew at each use and released around each test.
X509Manager* store() { return X509Manager::getInstance(); }

std::vector<std::string> labels(const CertEntryPath& path) {
  std::vector<std::string> out;
  for (const RefPtr<CertEntry>& entry : path) out.push_back(entry->cert().getSubjectLabel("2 5 4 3"));
  return out;
}

// Each test starts from an empty store and leaves none behind: an entry one
// test put in a list would be an issuer in the next.
class ParentSearch : public ::testing::Test {
 protected:
  // Releasing before the test as well as after it covers a singleton that a test outside this
  // class filled in the same process.
  void SetUp() override { X509Manager::releaseInstance(); }
  void TearDown() override { X509Manager::releaseInstance(); }
};

TEST_F(ParentSearch, SignaturesOfEveryDigestVerify) {
  struct Case {
    const char* cert;
    const char* issuer;
    bool verifies;
  } cases[] = {
      {"leaf", "inter", true},          {"leaf_sha1", "inter", true},  {"leaf_sha512", "inter", true},
      {"inter_sha1", "root", true},     {"root", "root", true},        {"leaf", "root", false},
      {"leaf_wrongkey", "inter", false}, {"leaf_wrongkey", "fakeinter", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(X509Manager::verifySignatureByParent(fixtureCert(c.cert), fixtureCert(c.issuer)), c.verifies)
        << c.cert << " by " << c.issuer;
}

TEST_F(ParentSearch, ChangedSignatureDoesNotVerify) {
  X509Certificate leaf = fixtureCert("leaf");
  // One flipped bit in the middle keeps the length, so the refusal comes from the value and not
  // from a size check.
  leaf.signatureValue[leaf.signatureValue.size() / 2] ^= 0x10;
  EXPECT_FALSE(X509Manager::verifySignatureByParent(leaf, fixtureCert("inter")));
  X509Certificate cut = fixtureCert("leaf");
  // Only the leading byte stays, the unused-bits count of the BIT STRING, so no signature octets
  // are left at all.
  cut.signatureValue.resize(1);
  EXPECT_FALSE(X509Manager::verifySignatureByParent(cut, fixtureCert("inter")));
}

// The checks are kept by their inputs: asked again, in any order, each
// certificate is answered for its own bytes, never with the answer of a
// certificate that differs only in its to-be-signed part, its signature,
// its algorithm or its issuer's key.
TEST_F(ParentSearch, RepeatedChecksAnswerForTheirOwnBytes) {
  X509Certificate leaf = fixtureCert("leaf");
  ByteVec der = storeFixture("leaf.der");
  const std::string name = "Leaf SHA256";
  // Replacing one character by another keeps every DER length right, so the changed bytes still
  // parse and only the signed content differs.
  auto at = std::search(der.begin(), der.end(), name.begin(), name.end());
  ASSERT_NE(at, der.end());
  *at = 'M';  // the subject inside the to-be-signed part, signature kept
  X509Certificate renamed;
  ASSERT_TRUE(renamed.init(der, false));
  X509Certificate flipped = leaf;
  flipped.signatureValue[flipped.signatureValue.size() / 2] ^= 0x10;
  X509Certificate otherAlgorithm = leaf;
  // Changes just the outer algorithm field; the to-be-signed bytes and the signature stay those of
  // leaf.
  otherAlgorithm.signatureAlgorithm.algorithm = fixtureCert("leaf_sha1").signatureAlgorithm.algorithm;
  X509Certificate inter = fixtureCert("inter"), root = fixtureCert("root");
  X509Certificate otherKey = inter;
  otherKey.subjectPublicKeyInfo.publicKey.publicExponent = {0x03};
  struct Case {
    const char* name;
    // The cases hold references, so the certificates above must outlive the table.
    const X509Certificate& cert;
    const X509Certificate& issuer;
    bool verifies;
  } cases[] = {
      {"leaf by inter", leaf, inter, true},         {"renamed subject", renamed, inter, false},
      {"flipped signature", flipped, inter, false}, {"other algorithm", otherAlgorithm, inter, false},
      {"other exponent", leaf, otherKey, false},    {"leaf by root", leaf, root, false},
      {"root by itself", root, root, true},         {"inter by root", inter, root, true},
  };
  // The first round meets new inputs, the later ones repeated inputs. The true answer for "leaf by
  // inter" comes just before "renamed subject", which has the same signature and issuer: a kept
  // answer looked up without the to-be-signed bytes would wrongly give true there.
  for (int round = 0; round < 3; ++round)
    for (const Case& c : cases)
      EXPECT_EQ(X509Manager::verifySignatureByParent(c.cert, c.issuer), c.verifies) << c.name << ", round " << round;
  // Traced, a check that was answered before runs in full all the same, so
  // the trace shows its values.
  for (const Case& c : cases) {
    // A capture per case keeps the text of one check from satisfying the search for the next.
    TraceCapture capture("all");
    EXPECT_EQ(X509Manager::verifySignatureByParent(c.cert, c.issuer), c.verifies) << c.name;
    EXPECT_NE(capture.text().find("Sign2Hash"), std::string::npos) << c.name;
  }
}

TEST_F(ParentSearch, SelfIssuedCertificateIsItsOwnPath) {
  RefPtr<CertEntry> root = installFixture("root");
  CertEntryPath path;
  EXPECT_TRUE(store()->findParentPath(root, path));
  ASSERT_EQ(path.size(), 1u);
  EXPECT_EQ(path[0].get(), root.get());
  RefPtr<CertEntry> parent;
  EXPECT_TRUE(store()->hasParentCertificate(root->cert(), parent));
  EXPECT_EQ(parent.get(), root.get());
  // The path found has one element, yet nothing is cached: the cached path leaves out the entry
  // itself, and a root has no issuer above it.
  EXPECT_EQ(root->getCertPathLength(), 0);
}

TEST_F(ParentSearch, FullPathIsCachedInEveryEntryButTheRoot) {
  RefPtr<CertEntry> root = installFixture("root");
  RefPtr<CertEntry> inter = cacheFixture("inter");
  RefPtr<CertEntry> leaf = cacheFixture("leaf");
  CertEntryPath path;
  // The searched path starts with the leaf, three names here, while the path cached in the leaf
  // holds the two above it. The same search also fills the cached path of inter.
  ASSERT_TRUE(store()->findParentPath(leaf, path));
  EXPECT_EQ(labels(path), (std::vector<std::string>{"Leaf SHA256", "Store Test CA", "Store Test Root"}));
  CertEntryPath cached;
  leaf->getCertPath(cached);
  EXPECT_EQ(labels(cached), (std::vector<std::string>{"Store Test CA", "Store Test Root"}));
  // The vector still holds the leaf's two issuers; getCertPath replaces them, as one name is
  // expected afterwards.
  inter->getCertPath(cached);
  EXPECT_EQ(labels(cached), (std::vector<std::string>{"Store Test Root"}));
  EXPECT_EQ(root->getCertPathLength(), 0);
  RefPtr<CertEntry> parent;
  EXPECT_TRUE(store()->hasParentCertificate(leaf->cert(), parent));
  EXPECT_EQ(parent.get(), inter.get());
}

TEST_F(ParentSearch, IssuerWithAnotherKeyMakesADeadEnd) {
  installFixture("root");
  cacheFixture("inter");
  RefPtr<CertEntry> leaf = cacheFixture("leaf_wrongkey");
  CertEntryPath path;
  CertTreeNode top;
  EXPECT_FALSE(store()->findParentCertificates(leaf, path, top));
  EXPECT_EQ(labels(path), (std::vector<std::string>{"Leaf Wrong Key"}));
  // The depth counts the leaf itself, so a search that stops at once gives 1. The path likewise
  // keeps the leaf although the search fails, so a caller must look at the result and not at
  // whether the path is empty.
  EXPECT_EQ(top.uncompleteDepth, 1);
  EXPECT_TRUE(top.children.empty());
  // A path that reaches no root is not cached in the entry.
  EXPECT_EQ(leaf->getCertPathLength(), 0);
}

TEST_F(ParentSearch, OnlyTheIssuerWhoseKeyVerifiesBecomesAChild) {
  installFixture("root");
  cacheFixture("fakeinter");  // same name as inter, another key
  cacheFixture("inter");
  RefPtr<CertEntry> leaf = cacheFixture("leaf");
  CertEntryPath path;
  CertTreeNode top;
  ASSERT_TRUE(store()->findParentCertificates(leaf, path, top));
  ASSERT_EQ(top.children.size(), 1u);
  EXPECT_EQ(labels(path), (std::vector<std::string>{"Leaf SHA256", "Store Test CA", "Store Test Root"}));
  // The names in the path would be the same with fakeinter, so the certificate itself is compared.
  EXPECT_TRUE(X509Manager::compareCertificates(path[1]->cert(), fixtureCert("inter")));
}

TEST_F(ParentSearch, InstalledAndCachedCopyIsOneChildTheInstalledEntry) {
  installFixture("root");
  RefPtr<CertEntry> installed = installFixture("inter");
  cacheFixture("inter");
  RefPtr<CertEntry> leaf = cacheFixture("leaf");
  CertEntryPath path;
  CertTreeNode top;
  ASSERT_TRUE(store()->findParentCertificates(leaf, path, top));
  ASSERT_EQ(top.children.size(), 1u);
  // Compares the entry's address, because both copies hold equal certificates and only the pointer
  // tells which list it came from.
  EXPECT_EQ(top.children[0]->entry, installed.get());
  // Leaf, inter and root make 3; the second copy of inter adds nothing.
  EXPECT_EQ(top.validDepth, 3);
}

TEST_F(ParentSearch, OtherListIsNeverAnIssuer) {
  installFixture("root");
  RefPtr<CertEntry> other;
  store()->addOtherCert(fixtureCert("inter"), other);
  RefPtr<CertEntry> leaf = cacheFixture("leaf");
  CertEntryPath path;
  EXPECT_FALSE(store()->findParentPath(leaf, path));
  EXPECT_EQ(path.size(), 1u);
}

TEST_F(ParentSearch, CertificateModelAsksTheRealStore) {
  installFixture("root");
  cacheFixture("inter");
  X509Certificate leaf = fixtureCert("leaf");
  CertPath path;
  EXPECT_TRUE(leaf.hasFullCertPath(path));
  EXPECT_EQ(path.size(), 3u);
  // The depth counts the steps above the certificate: a path of 3 gives 2, a lone root 0. For
  // leaf2, whose issuer is not in the store, it is 1, so a depth above 0 does not mean that a root
  // was found.
  EXPECT_EQ(leaf.getCertPathDepth(), 2);
  EXPECT_EQ(fixtureCert("root").getCertPathDepth(), 0);
  X509Certificate orphan = fixtureCert("leaf2");
  EXPECT_FALSE(orphan.hasFullCertPath(path));
  EXPECT_EQ(orphan.getCertPathDepth(), 1);
}

TEST_F(ParentSearch, CertificateModelUsesTheRealDigests) {
  // The TBS fingerprint is the SHA-1 of the to-be-signed part.
  X509Certificate root = fixtureCert("root");
  std::string fingerprint;
  root.getTBSFingerprint(fingerprint);
  ByteVec tbs;
  root.getTBSObject()->getData(tbs);
  HashDigest sha1;
  sha1.initSHA1(tbs);
  std::string expected;
  decodeHex(sha1.bytes(), expected);
  // decodeHex writes a separator after the last byte too, which the fingerprint does not have.
  expected.pop_back();
  EXPECT_EQ(fingerprint, expected);
  // 20 digest bytes give 40 hex digits, and the 19 separators between them bring the text to 59.
  EXPECT_EQ(fingerprint.size(), 59u);
  // verifyHash: an RSA signature block over a digest, and the certificate
  // that carries the key lands in the cache.
  ByteVec leafTbs;
  X509Certificate leaf = fixtureCert("leaf");
  leaf.getTBSObject()->getData(leafTbs);
  HashDigest digest;
  digest.initSHA256(leafTbs);
  // Skips the unused-bits byte of the BIT STRING, since verifyHash takes the bare RSA block.
  ByteVec signature(leaf.signatureValue.begin() + 1, leaf.signatureValue.end());
  EXPECT_TRUE(X509Certificate::verifyHash(digest.bytes(), signature, storeFixture("inter.der")));
  EXPECT_FALSE(X509Certificate::verifyHash(digest.bytes(), signature, storeFixture("root.der")));
  RefPtr<CertEntry> cached;
  EXPECT_TRUE(store()->lookupEntry(cached, fixtureCert("inter"), true, false));
}

}  // namespace
