// Path findings that openssl-made paths bring: name constraints, MD5
// signatures, critical policy extensions, a repeated policy and an outer
// signature algorithm that differs from the signed one.
#include <fstream>
#include <set>
#include <sstream>

#include "CertStoreFixtures.h"
#include "messages/MsgTextData.h"

namespace {

// Judges certificate paths with CertStatusProof and compares the findings in the status record
// with expected codes, with openssl's stored verdicts and with the PKITS case table; two further
// tests check the texts of the findings. Certificates are parsed from files, put in the store as
// anchor or cached entry, and judged through the leaf's entry. The store and the message catalog
// are shared by the process, so the judging tests release the store before and after their work,
// and the language test ends by loading English again.
const std::string& pathFixtureDir() {
  static const std::string dir = makeFixtureDir("paths", "make_path_fixtures.sh", FixtureLocking::LockAndWait);
  return dir;
}

X509Certificate pathCert(const std::string& name) {
  // A gtest ASSERT cannot be used in a function that returns a value, so a parse failure is
  // recorded and the unparsed certificate is still returned.
  X509Certificate cert;
  EXPECT_TRUE(cert.init(readFixtureFile(pathFixtureDir() + "/" + name + ".der"), false)) << name;
  return cert;
}

// An installed entry is a trust anchor; otherwise both flags are true and the certificate only
// enters the cache, where it can be an issuer but not an anchor.
RefPtr<CertEntry> entryOf(const std::string& name, bool installed) {
  RefPtr<CertEntry> entry;
  X509Manager::getInstance()->getOrCreateEntry(entry, pathCert(name), !installed, !installed);
  return entry;
}

// Packs code and position into one number, so positions must stay below 10. Position 0 is the
// judged certificate and 1 its issuer: a finding of code 5 at the issuer would read 51.
std::vector<int> reasonCodes(const CertVerifyStatus& status) {
  std::vector<int> codes;
  for (const CertVerifyReason& reason : status.reasons) codes.push_back(reason.code * 10 + reason.position);
  return codes;
}

// Reads the output of openssl verify that was saved beside the fixtures; openssl is not run here.
std::string opensslVerdict(const std::string& leaf) {
  ByteVec text = readFixtureFile(pathFixtureDir() + "/" + leaf + ".verify");
  return std::string(text.begin(), text.end());
}

}  // namespace

TEST(PathConstraints, FindingsOfEachPath) {
  X509Manager::releaseInstance();
  entryOf("root", true);
  for (const char* ca : {"ca_nc", "ca_md5", "ca_polcons", "ca_polmap"}) entryOf(ca, false);
  struct Case {
    const char* leaf;
    std::vector<int> reasons;  // code * 10 + position
    // openssl verify's error for the path: 0 none, 47 permitted and 48
    // excluded subtree violation.
    int opensslError;
  };
  // A row may have findings and still expect 0 from openssl, as leaf_md5 does: the judgement here
  // is stricter than that verify run, so the two expectations are kept apart.
  const Case cases[] = {
      {"leaf_nc_ok", {}, 0},
      {"leaf_nc_dns", {kReasonNameConstraintViolated * 10}, 47},
      {"leaf_nc_dn", {kReasonNameConstraintViolated * 10}, 47},
      {"leaf_nc_email", {kReasonNameConstraintViolated * 10}, 47},
      {"leaf_nc_ip", {kReasonNameConstraintViolated * 10}, 47},
      {"leaf_nc_excluded", {kReasonNameConstraintViolated * 10}, 48},
      {"leaf_sha1", {}, 0},
      {"leaf_md5", {kReasonWeakSignatureAlgorithm * 10}, 0},
      {"leaf_under_md5", {kReasonWeakSignatureAlgorithm * 10 + 1}, 0},
      {"leaf_under_polcons", {kReasonPolicyNotProcessed * 10 + 1}, 0},
      {"leaf_under_polmap", {kReasonPolicyNotProcessed * 10 + 1}, 0},
      {"leaf_duppolicy", {kReasonMalformedExtension * 10}, 0},
      // Nothing applies name constraints in an end-entity certificate.
      {"leaf_leafnc", {kReasonNameConstraintsInLeaf * 10}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.leaf);
    RefPtr<CertEntry> entry = entryOf(c.leaf, false);
    // The braces matter: with parentheses this would declare a function. A TimeItem without text
    // means the current time, so these fixtures must be valid on the day the test runs.
    CertStatusProof proof{TimeItem()};
    EXPECT_TRUE(proof.certStatusProof(entry));
    const CertVerifyStatus& s = entry->getVerifyStatus();
    EXPECT_TRUE(s.hasFullCertPath);
    EXPECT_TRUE(s.trusted);
    // Holds for the weak-algorithm rows too: an MD5 signature verifies and is reported as a
    // finding, not as a failed signature.
    EXPECT_TRUE(s.signatureStatusHD);
    EXPECT_EQ(reasonCodes(s), c.reasons);
    EXPECT_EQ(s.isPathValid(), c.reasons.empty());
    std::string verdict = opensslVerdict(c.leaf);
    // "at 0" is the depth openssl prints, so the error must be reported for the leaf itself and
    // not for a CA above it.
    if (c.opensslError == 0) EXPECT_NE(verdict.find(": OK"), std::string::npos) << verdict;
    else EXPECT_NE(verdict.find("error " + std::to_string(c.opensslError) + " at 0"), std::string::npos) << verdict;
  }
  X509Manager::releaseInstance();
}

TEST(PathConstraints, OuterSignatureAlgorithmMustEqualTheSignedOne) {
  X509Manager::releaseInstance();
  entryOf("root", true);
  X509Certificate mismatch = pathCert("leaf_mismatch");
  EXPECT_FALSE(mismatch.signatureAlgorithmsAgree());
  EXPECT_TRUE(pathCert("leaf_sha1").signatureAlgorithmsAgree());
  RefPtr<CertEntry> entry = entryOf("leaf_mismatch", false);
  CertStatusProof proof{TimeItem()};
  proof.certStatusProof(entry);
  const CertVerifyStatus& s = entry->getVerifyStatus();
  std::vector<int> codes = reasonCodes(s);
  // Searches for the code instead of comparing the whole list, so other findings may stand beside
  // it.
  EXPECT_NE(std::find(codes.begin(), codes.end(), kReasonSignatureAlgorithmMismatch * 10), codes.end());
  EXPECT_FALSE(s.isPathValid());
  X509Manager::releaseInstance();
}

TEST(PathConstraints, EachFindingHasItsOwnText) {
  std::set<std::string> texts;
  // Relies on the codes being consecutive. The set drops repeated texts, and the total of last
  // code plus 3 fits distinct texts only if the first code is 1.
  for (int code = kReasonNotTrusted; code <= kReasonNameConstraintsInLeaf; ++code)
    texts.insert(certVerifyReasonText({code, 0, ""}));
  for (int code : {kReasonWeakDigest, kReasonFutureSigningTime, kReasonLocalTimeDiffers})
    texts.insert(certVerifyReasonText({code, 0, ""}));
  EXPECT_EQ(texts.size(), static_cast<size_t>(kReasonNameConstraintsInLeaf + 3));
  // One code without a text would still add one distinct entry, the fallback, and pass the count,
  // so the fallback is ruled out by name.
  EXPECT_EQ(texts.count("Unknown finding"), 0u);
}

TEST(PathConstraints, FindingsSpeakTheLoadedLanguage) {
  struct Case {
    int32_t catalog;
    const char* text;
  };
  const Case cases[] = {
      {kCatalogGerman, "Das Wurzelzertifikat ist kein vertrauensw\xc3\xbcrdiger Anker: CN=Root"},
      {kCatalogEnglish, "The root certificate is not a trusted anchor: CN=Root"},
  };
  for (const Case& c : cases) {
    initMsgMaps(c.catalog);
    EXPECT_EQ(certVerifyReasonText({kReasonNotTrusted, 0, "CN=Root"}), c.text);
  }
  // Every finding has a text of its own in German too.
  initMsgMaps(kCatalogGerman);
  std::set<std::string> texts;
  // The codes outside the range are listed by hand. One that also lay inside it would be in the
  // vector twice but in the set once, and the size comparison would fail.
  std::vector<int32_t> codes = {kReasonNameConstraintsInLeaf, kReasonRevoked,          kReasonWeakCrlSignature,
                                kReasonWeakDigest,           kReasonFutureSigningTime, kReasonLocalTimeDiffers};
  for (int32_t code = kReasonNotTrusted; code <= kReasonMalformedExtension; ++code) codes.push_back(code);
  for (int32_t code : codes) texts.insert(certVerifyReasonText({code, 0, ""}));
  initMsgMaps(kCatalogEnglish);
  EXPECT_EQ(texts.size(), codes.size());
  EXPECT_EQ(texts.count("Unbekannter Befund"), 0u);
}

// NIST PKITS 4.13: the name-constraint cases, judged for their findings
// (revocation is not what these cases test). In 4.13.19 and 4.13.20 a
// self-issued certificate under a new key continues to its issuer, and
// only the judged certificate is bound by its constraints.
TEST(PathConstraints, PkitsNameConstraintCases) {
  const std::string data = std::string(QV_SOURCE_DIR) + "/tests/data/pkits/";
  std::ifstream in(data + "cases.tsv");
  int seen = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("413", 0) != 0) continue;
    std::vector<std::string> fields;
    std::stringstream split(line);
    for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
    // Fields up to index 5 are read below. An empty last column is not counted, because getline
    // yields nothing after a final tab.
    ASSERT_GE(fields.size(), 6u);
    SCOPED_TRACE(fields[1]);
    ++seen;
    // Every row gets an empty store, so a CA loaded for one case cannot become an issuer in the
    // next.
    X509Manager::releaseInstance();
    auto load = [&](const std::string& file, bool installed) {
      X509Certificate cert;
      EXPECT_TRUE(cert.init(readFixtureFile(data + "certs/" + file), false)) << file;
      RefPtr<CertEntry> entry;
      X509Manager::getInstance()->getOrCreateEntry(entry, cert, !installed, !installed);
      return entry;
    };
    load("TrustAnchorRootCertificate.crt", true);
    std::stringstream list(fields[3]);
    // An empty column gives no rounds, which leaves the leaf directly under the trust anchor.
    for (std::string ca; std::getline(list, ca, ',');) load(ca, false);
    RefPtr<CertEntry> leaf = load(fields[2], false);
    TimeItem time;
    // A fixed time keeps the outcome independent of the day the test runs.
    time.setTime("20200601120000Z");
    CertStatusProof proof(time);
    proof.certStatusProof(leaf);
    const CertVerifyStatus& s = leaf->getVerifyStatus();
    EXPECT_TRUE(s.hasFullCertPath);
    bool violated = false;
    for (const CertVerifyReason& r : s.reasons) violated |= r.code == kReasonNameConstraintViolated;
    EXPECT_EQ(violated, fields[5] == "invalid");
    // Stricter than the check before it: a valid case must have no finding of any kind, while an
    // invalid one may have others besides the violation.
    EXPECT_EQ(s.reasons.empty(), fields[5] == "valid");
  }
  // Without this count a missing or shortened table would run few or no cases and still pass.
  EXPECT_EQ(seen, 38);
  X509Manager::releaseInstance();
}
