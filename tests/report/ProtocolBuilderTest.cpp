// The verification-protocol builders on judged fixture certificates with a
// scripted online verifier: protocol file names, certificate files checked
// with openssl, the online documentation per path certificate, the verdict
// table, data copies, print shells and the OCSP protocol section.
#include <climits>
#include <cstdlib>

#include "certstore/CertStoreFixtures.h"
#include "messages/OCSP2StrMap.h"
#include "messages/Vxb2StrMap.h"
#include "report/ProtocollIntro.h"
#include "report/XmlTestSupport.h"
#include "report/ProtocolTestSupport.h"
#include "report/doc/OCSPPrint.h"

namespace {

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new StoreEnvironment());

// Roots are installed, intermediates merely cached. Path building in the tests below depends on
// this, so a test that expects a complete path calls it first. Leaves are left to the test.
void loadStore() {
  installFixture("root");
  installFixture("rootk");
  for (const char* ca : {"inter", "inter_expired", "interk"}) cacheFixture(ca);
}

// Judged at the signing time, as the documentation tree leaves it.
void judged(const std::string& name) {
  // Proves the entry at the same time that signer() uses by default, so the stored judgement and
  // the signing time agree unless a test gives another one.
  RefPtr<CertEntry> entry = cacheFixture(name);
  CertStatusProof(TimeItem(true, "20200601120000Z")).certStatusProof(entry);
}

StubProtocolItem::Signer signer(const std::string& name, const std::string& time = "20200601120000Z") {
  StubProtocolItem::Signer s;
  s.cert = fixtureCert(name);
  s.signingTime = time;
  return s;
}

std::string cn(const std::string& name) { return fixtureCert(name).getSubjectLabel("2 5 4 3"); }

// Finds the fixture behind a certificate by comparing it with the listed leaves. Anything else
// comes back as "leaf", so a new leaf used with OnlineDocumentation::run must be added to the
// list, or the wrong certificate is judged.
std::string fixtureName(const X509Certificate& cert) {
  for (const char* name : {"leaf", "leaf2", "leaf_sha512"})
    if (X509Manager::compareCertificates(cert, fixtureCert(name))) return name;
  return "leaf";
}

// The chain builder with its directory set from outside.
class TestChain : public ExtendedChainVerificationProtocoll {
 public:
  // The last two arguments are the ones ProtocolChain.DataCopiesAndSignedExports passes as
  // writeSource and writeSourceAlways: here on and off.
  TestChain(bool certPaths = true) : ExtendedChainVerificationProtocoll(true, certPaths, true, false) {}
  // Lets a test call the certificate or online step by itself, without createProtocoll and the
  // directory it is given.
  void setDirectory(const std::string& d) { protocolDirectory = UniString(d); }
  CertCheckRecord& record() { return checkRecord; }
};

// Expects the path of a file and resolves the directory part, with links and ".." removed. The
// result is empty if that directory does not exist. To resolve a directory itself, callers add any
// file name, as in dir + "x".
std::string realDirectory(const std::string& path) {
  char buffer[PATH_MAX];
  std::string dir = File::getDirectory(path);
  return realpath(dir.c_str(), buffer) != nullptr ? std::string(buffer) : std::string();
}

TEST(ProtocolFiles, HostileNamesGiveValidBaseNamesInsideTheDirectory) {
  std::string dir = workDirectory("hostile");
  std::string realDir = realDirectory(dir + "x");
  // Covers separators of both kinds, control characters, a label longer than the limit, an empty
  // one, the two special directory names and non-ASCII letters.
  const std::u16string labels[] = {u"../../etc/passwd", u"a/b\\c", std::u16string(u"x\x01y\x7F"),
                                   std::u16string(300, u'a'), u"", u".", u"..", u"Ünïcode € name", u"..\\..\\x"};
  for (const std::u16string& label : labels) {
    std::string name = protocolFileName(UniString(label), "cer").toString();
    EXPECT_EQ(name.find('/'), std::string::npos) << name;
    EXPECT_EQ(name.find('\\'), std::string::npos) << name;
    // The limit includes the extension: 300 letters must be cut to leave room for ".cer".
    EXPECT_LE(name.size(), 200u) << name;
    // More than the four characters of ".cer": even the empty label has to yield something in
    // front of the extension.
    EXPECT_GT(name.size(), 4u) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".cer");
    // The cast is needed because isalnum is undefined for negative values, which bytes of UTF-8
    // text have where char is signed.
    for (char c : name) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_') << name;
    std::string path = dir + name;
    // Writing the file shows that the file system accepts the name; the next check shows that it
    // landed in the directory and not beside or above it.
    ASSERT_TRUE(writeFile(ByteVec{1}, path)) << name;
    EXPECT_EQ(realDirectory(path), realDir) << name;
  }
  // Names for directories: the same rules without an extension.
  EXPECT_EQ(protocolFileName(UniString(".."), "").toString(), "__");
  // A blank becomes an underscore, while letters, digits and underscores already there are kept.
  EXPECT_EQ(protocolFileName(UniString("item name_2024"), "").toString(), "item_name_2024");
}

TEST(VerificationStrategy, CertificateFilesAreTheCertificatesOnce) {
  loadStore();
  std::string dir = workDirectory("certs");
  StubProtocolItem item;
  // The same signer twice and a second leaf under the same issuer, so both a repeated signer and
  // repeated path certificates have to be merged.
  item.signers = {signer("leaf"), signer("leaf"), signer("leaf_sha512")};
  TestChain chain;
  chain.setDirectory(dir);
  ProtocollResult result(true, true);
  ASSERT_TRUE(chain.createCertDocumentaionTree(&item, &result));
  // leaf, leaf_sha512, inter, root: the shared path certificates once.
  ASSERT_EQ(chain.getWrittenFiles().size(), 4u);
  // A set of the names: four entries also rule out two certificates written to one file.
  std::set<std::string> names;
  for (const UniString& file : chain.getWrittenFiles()) names.insert(file.toString());
  EXPECT_EQ(names.size(), 4u);
  for (const char* name : {"leaf", "leaf_sha512", "inter", "root"}) {
    X509Certificate cert = fixtureCert(name);
    // The name is derived from the certificate alone, so the test can predict it without asking
    // the builder which file belongs to which certificate.
    std::string path = dir + certificateFileName(cert, "cer").toString();
    ASSERT_TRUE(names.count(path)) << path;
    // openssl must read the file as DER and write it out again, and the result must match the
    // fixture byte for byte. The parts are joined with &&, so the exit code is 0 just when both
    // succeed.
    std::string command = "openssl x509 -inform DER -in '" + path + "' -outform DER -out '" + path +
                          ".openssl' 2>/dev/null && cmp -s '" + path + ".openssl' '" + storeFixtureDir() + "/" +
                          name + ".der'";
    EXPECT_EQ(std::system(command.c_str()), 0) << name;
  }
  // An item without signers writes nothing and succeeds.
  StubProtocolItem empty;
  // A new builder, so the check for an empty file list is not disturbed by the four files of the
  // first one.
  TestChain other;
  other.setDirectory(dir);
  EXPECT_TRUE(other.createCertDocumentaionTree(&empty, &result));
  EXPECT_TRUE(other.getWrittenFiles().empty());
}

// The list keeps the order met and each certificate once by its bytes; a
// certificate without a tree is never taken for another.
TEST(VerificationStrategy, ProtocolCertificatesOnceInTheOrderMet) {
  X509Certificate leaf = fixtureCert("leaf"), inter = fixtureCert("inter"), root = fixtureCert("root");
  ProtocolCertificates list;
  EXPECT_TRUE(list.add(inter));
  EXPECT_TRUE(list.add(leaf));
  // Refused although other certificates were added in between: the whole list is searched, not
  // just its last entry.
  EXPECT_FALSE(list.add(fixtureCert("inter")));
  EXPECT_TRUE(list.contains(leaf));
  EXPECT_FALSE(list.contains(root));
  // Two empty certificates do not count as duplicates, so both are added, and contains() still
  // denies having one. That makes five entries: inter, leaf, two empty ones and root at index 4.
  EXPECT_TRUE(list.add(X509Certificate()));
  EXPECT_TRUE(list.add(X509Certificate()));
  EXPECT_FALSE(list.contains(X509Certificate()));
  EXPECT_TRUE(list.add(root));
  ASSERT_EQ(list.list().size(), 5u);
  EXPECT_TRUE(X509Manager::compareCertificates(list.list()[0], inter));
  EXPECT_TRUE(X509Manager::compareCertificates(list.list()[1], leaf));
  EXPECT_TRUE(X509Manager::compareCertificates(list.list()[4], root));
}

TEST(VerificationStrategy, UnwritableCertificateFileIsReported) {
  loadStore();
  StubProtocolItem item;
  item.signers = {signer("leaf")};
  TestChain chain;
  // workDirectory makes the first part; "missing/sub/" below it does not exist, and this step is
  // expected to fail and not to create it.
  chain.setDirectory(workDirectory("unwritable") + "missing/sub/");
  ProtocollResult result(true, true);
  EXPECT_FALSE(chain.createCertDocumentaionTree(&item, &result));
  // leaf, inter and root are listed although the call failed. The list alone is therefore no proof
  // that the files exist; the return value has to be checked too.
  EXPECT_EQ(chain.getWrittenFiles().size(), 3u);
}

// Drives the online step alone. Each test changes the scripted answers for single certificates,
// calls run() and reads the flags, texts and answers left in result_. Path entries hold the
// certificates above the signer, the signer's own flags are in certCheckFlags.
class OnlineDocumentation : public ::testing::Test {
 protected:
  void SetUp() override {
    loadStore();
    dir_ = workDirectory("online");
    chain_.setDirectory(dir_);
    chain_.setOnlineVerifier(&verifier_);
    // An unchanged Answer is a good, verified one whose file is written, so a test needs to
    // replace just the answer it is about.
    for (const char* name : {"leaf", "inter", "root"}) verifier_.answers[cn(name)] = ScriptedVerifier::Answer();
  }
  // Judges the signers' certificates first, then runs the online step. texts_ and revokedBefore_
  // are set anew on each call, but result_ is not; a test that calls run() in a loop has to
  // replace it itself.
  bool run(StubProtocolItem& item) {
    for (int i = 0; i < item.getCertItemCount(); ++i) judged(fixtureName(item.signers[size_t(i)].cert));
    texts_.clear();
    // Starts as true so that a false afterwards proves the builder wrote it.
    revokedBefore_ = true;
    return chain_.createOnlineDocumentaionTree(&item, &result_, &texts_, &revokedBefore_);
  }
  std::string dir_;
  TestChain chain_;
  ScriptedVerifier verifier_;
  ProtocollResult result_{true, true};
  std::vector<UniString> texts_;
  bool revokedBefore_ = true;
};

TEST_F(OnlineDocumentation, EveryPathCertificateIsCheckedOnce) {
  StubProtocolItem item;
  item.signers = {signer("leaf")};
  ASSERT_TRUE(run(item));
  // The order counts as well: from the signer up to the root. Later checks on "the last answer"
  // depend on it.
  EXPECT_EQ(verifier_.asked, (std::vector<std::string>{cn("leaf"), cn("inter"), cn("root")}));
  ASSERT_EQ(chain_.getWrittenFiles().size(), 3u);
  for (const UniString& file : chain_.getWrittenFiles()) {
    // rfind with position 0 tests for a prefix: the file must lie in the protocol directory.
    EXPECT_EQ(file.toString().rfind(dir_, 0), 0u);
    EXPECT_EQ(file.toString().substr(file.toString().size() - 5), ".ocsp");
  }
  EXPECT_EQ(result_.certCheckFlags.size(), 1u);
  ASSERT_EQ(result_.pathCheckFlags.size(), 1u);
  // Two and not three: inter and root. The signer's own check is the single entry in
  // certCheckFlags.
  EXPECT_EQ(result_.pathCheckFlags[0].size(), 2u);
  EXPECT_EQ(result_.responderCerts.size(), 1u);
  EXPECT_EQ(result_.pathResponderCerts.size(), 1u);
  EXPECT_TRUE(result_.onlineVerified);
  EXPECT_TRUE(result_.certCheckFlags[0].onlineValid);
  EXPECT_FALSE(revokedBefore_);
  // Three certificates were asked but one text remains, that of the root, which was asked last.
  ASSERT_EQ(texts_.size(), 1u);
  EXPECT_EQ(texts_[0].toString(), "status of " + cn("root"));
}

TEST_F(OnlineDocumentation, NoSignersAndNoPath) {
  StubProtocolItem none;
  ASSERT_TRUE(run(none));
  EXPECT_FALSE(result_.onlineVerified);
  EXPECT_TRUE(texts_.empty());
  StubProtocolItem orphan;
  orphan.signers = {signer("leaf2")};  // its root is not installed: no path
  ASSERT_TRUE(run(orphan));
  EXPECT_FALSE(result_.onlineVerified);
  // Without a path nobody is asked, not even about the signer's own certificate.
  EXPECT_TRUE(verifier_.asked.empty());
  // The lists stay in step with the signers.
  EXPECT_EQ(result_.certCheckFlags.size(), 1u);
  // The signer without a path still takes a place in each list. Index i would otherwise point to
  // another signer as soon as one before it had no path.
  EXPECT_EQ(result_.pathCheckFlags.size(), 1u);
  EXPECT_EQ(result_.responderCerts.size(), 1u);
  EXPECT_EQ(result_.pathResponderCerts.size(), 1u);
}

TEST_F(OnlineDocumentation, RevocationTimesAgainstTheSigningTime) {
  // A revocation at the very second of signing counts as before it. A later one leaves the
  // certificate valid online, provided the answer was verified; without that revokedAfterSigning
  // is still set but onlineValid is not.
  struct Case {
    const char* what;
    std::string revocation;
    bool verified;
    bool onlineValid;
    bool revokedAfter;
    bool revokedBefore;
  } cases[] = {
      {"revoked at the signing time", "20200601120000Z", true, false, false, true},
      {"revoked before", "20190101000000Z", true, false, false, true},
      {"revoked after, verified", "20210101000000Z", true, true, true, false},
      {"revoked after, answer not verified", "20210101000000Z", false, false, true, false},
  };
  for (const Case& c : cases) {
    ScriptedVerifier::Answer revoked;
    revoked.good = false;
    revoked.revocationTime = c.revocation;
    revoked.verified = c.verified;
    verifier_.answers[cn("inter")] = revoked;
    // A new result for each row, so that at(0) below reads the entry of this run and not one of an
    // earlier row.
    result_ = ProtocollResult(true, true);
    StubProtocolItem item;
    item.signers = {signer("leaf")};
    ASSERT_TRUE(run(item));
    // First signer, first path certificate: inter, the one whose answer was replaced.
    const CertCheckFlags& issuer = result_.pathCheckFlags.at(0).at(0);
    EXPECT_EQ(issuer.onlineValid, c.onlineValid) << c.what;
    EXPECT_EQ(issuer.revokedAfterSigning, c.revokedAfter) << c.what;
    EXPECT_TRUE(issuer.hasRevocationTime) << c.what;
    // The root, checked last, is good: the issuer's revocation still counts.
    EXPECT_EQ(revokedBefore_, c.revokedBefore) << c.what;
    // Looked at just for revocations before signing; in the other rows the flags of the issuer
    // tell the outcome.
    if (c.revokedBefore) {
      EXPECT_FALSE(result_.onlineVerified) << c.what;
    }
  }
}

TEST_F(OnlineDocumentation, AnswerBeforeTheSigningTime) {
  ScriptedVerifier::Answer early;
  // Five months before the default signing time of 1 June 2020.
  early.responseTime = "20200101000000Z";
  verifier_.answers[cn("leaf")] = early;
  StubProtocolItem item;
  item.signers = {signer("leaf")};
  ASSERT_TRUE(run(item));
  // The three effects belong together: the flag is set, the good answer does not make the
  // certificate valid online, and the whole online check fails although inter and root were fine.
  EXPECT_TRUE(result_.certCheckFlags[0].answerBeforeSigning);
  // A "good" made before the signature says nothing about it.
  EXPECT_FALSE(result_.certCheckFlags[0].onlineValid);
  EXPECT_FALSE(result_.onlineVerified);
  ASSERT_FALSE(result_.onlineAnswers.empty());
  ASSERT_FALSE(result_.onlineAnswers[0].empty());
  // The first index is the signer, the second the certificate in the order asked, so [0][0] is the
  // leaf's answer. It is kept with the reason for not counting it, not dropped.
  EXPECT_FALSE(result_.onlineAnswers[0][0].counted);
  EXPECT_EQ(result_.onlineAnswers[0][0].failureText.toString(), "the answer was produced before the signing time");
  EXPECT_TRUE(result_.hasAnswersBeforeSigning());
}

// Nor does one made before the certificate's notBefore.
TEST_F(OnlineDocumentation, AnswerBeforeTheCertificateWasValid) {
  // The leaf is valid from 2018 on; it claims to have signed before.
  ScriptedVerifier::Answer early;
  early.responseTime = "20170701000000Z";
  verifier_.answers[cn("leaf")] = early;
  StubProtocolItem item;
  // Signed 1 June 2017, answered 1 July 2017, valid from 2018. The answer is later than the
  // signature, so answerBeforeSigning must stay false and the other reason must be given.
  item.signers = {signer("leaf", "20170601000000Z")};
  ASSERT_TRUE(run(item));
  ASSERT_FALSE(result_.onlineAnswers.empty());
  ASSERT_FALSE(result_.onlineAnswers[0].empty());
  EXPECT_FALSE(result_.certCheckFlags[0].answerBeforeSigning);
  EXPECT_FALSE(result_.onlineAnswers[0][0].counted);
  EXPECT_EQ(result_.onlineAnswers[0][0].failureText.toString(),
            "the answer was produced before the certificate was valid");
  EXPECT_FALSE(result_.onlineVerified);
}

TEST_F(OnlineDocumentation, UnwrittenAnswerIsReported) {
  ScriptedVerifier::Answer lost;
  // The verifier still answers but leaves no file. One lost file on the path is enough to make the
  // whole step return false.
  lost.writeFile = false;
  verifier_.answers[cn("inter")] = lost;
  StubProtocolItem item;
  item.signers = {signer("leaf")};
  EXPECT_FALSE(run(item));
}

// ---- verdicts ---------------------------------------------------------------------------

CertCheckFlags checked(bool good, bool received = true, bool revocation = false, bool after = false) {
  // Builds the flags of one check for the verdict table. checked(false, true, true, false) is a
  // certificate revoked before signing, checked(false, true, true, true) one revoked after it, and
  // checked(false, false) one without an answer.
  CertCheckFlags f;
  f.responseReceived = received;
  f.responseSuccessful = received;
  f.certGood = good;
  f.hasRevocationTime = revocation;
  f.revokedAfterSigning = after;
  f.responderUnverified = false;
  // Follows the rule tested above: a certificate revoked after signing still counts as valid
  // online.
  f.onlineValid = good || after;
  return f;
}

TEST(ProtocolVerdict, WorstCheckDecides) {
  // The last three numbers are the verdicts under Chain, ExtendedChain and Shell: 0 valid, 1 not
  // valid, 2 not decidable online. The rules differ in one row: an answer from before the signing
  // gives 2 under ExtendedChain and 0 under the others.
  struct Row {
    const char* what;
    bool data, certs, online, haveVerifier, revokedBefore;
    std::vector<CertCheckFlags> signer;
    std::vector<CertCheckFlags> path;
    int chain, extended, shell;
  } rows[] = {
      {"signature bad", false, true, true, true, false, {checked(true)}, {}, 1, 1, 1},
      {"path incomplete", true, false, true, true, false, {checked(true)}, {}, 1, 1, 1},
      {"issuer revoked before signing", true, true, false, true, true, {checked(true)},
       {checked(false, true, true, false), checked(true)}, 1, 1, 1},
      {"issuer revoked before, not the last check", true, true, false, true, false, {checked(true)},
       {checked(false, true, true, false), checked(true)}, 1, 1, 1},
      {"issuer revoked after signing", true, true, true, true, false, {checked(true)},
       {checked(false, true, true, true), checked(true)}, 0, 0, 0},
      {"OCSP unverified", true, true, false, true, false,
       {[] {
         // Starts from a good check and changes the responder flag alone, so that flag must be
         // what turns the verdict to 2.
         CertCheckFlags f = checked(true);
         f.responderUnverified = true;
         return f;
       }()},
       {}, 2, 2, 2},
      {"unknown certificate", true, true, false, true, false, {checked(false)}, {}, 1, 1, 1},
      {"no answer", true, true, false, true, false, {checked(false, false)}, {}, 2, 2, 2},
      {"no online verifier", true, true, false, false, false, {}, {}, 2, 2, 2},
      {"answer before signing", true, true, true, true, false,
       {[] {
         CertCheckFlags f = checked(true);
         f.answerBeforeSigning = true;
         return f;
       }()},
       {}, 0, 2, 0},
      {"all good", true, true, true, true, false, {checked(true)}, {checked(true)}, 0, 0, 0},
  };
  for (const Row& row : rows) {
    for (VerdictRule rule : {VerdictRule::Chain, VerdictRule::ExtendedChain, VerdictRule::Shell}) {
      ProtocollResult r(true, true);
      r.dataVerified = row.data;
      r.dataCertSignStatus = row.certs;
      r.onlineVerified = row.online;
      // Starts at the best verdict, so the rows that expect 1 or 2 show that decideVerdict wrote
      // it.
      r.verdict = 0;
      r.certCheckFlags = row.signer;
      // One inner list per signer; the table has a single signer throughout.
      r.pathCheckFlags = {row.path};
      // One row has a revoked issuer in the path but passes revokedBefore as false. It still
      // expects 1, so the path flags must be read as well as this argument.
      decideVerdict(r, row.haveVerifier, row.revokedBefore, rule);
      int expected = rule == VerdictRule::Chain ? row.chain : rule == VerdictRule::ExtendedChain ? row.extended : row.shell;
      EXPECT_EQ(r.verdict, expected) << row.what << " rule " << static_cast<int>(rule);
    }
  }
}

// The chain builder from the documentation tree to the verdict, on judged
// fixture paths under both validity models.
TEST(ProtocolVerdict, FixturePathsUnderBothModels) {
  loadStore();
  // An empty issuerRevocation means a good answer. For leaf_wrongkey issuer and root stay empty
  // and no answers are scripted for them.
  struct Row {
    const char* leaf;
    const char* issuer;
    const char* root;
    bool dataVerified;
    std::string issuerRevocation;
    int verdict;
  } rows[] = {
      {"leaf", "inter", "root", true, "", 0},
      {"leaf", "inter", "root", false, "", 1},
      {"leaf", "inter", "root", true, "20190101000000Z", 1},
      {"leaf", "inter", "root", true, "20210101000000Z", 0},
      // An intermediate that expired after issuing: not valid under the
      // shell model, valid under the chain model its root names.
      {"leaf_chain", "inter_expired", "root", true, "", 1},
      {"leafk", "interk", "rootk", true, "", 0},
      {"leaf_wrongkey", "", "", true, "", 1},
  };
  for (const Row& row : rows) {
    // Opened for each row, so that a row does not build on the status tree the row before it
    // filled.
    XmlTreeScope scope;
    std::string dir = workDirectory(std::string("verdict_") + row.leaf);
    StubProtocolItem item;
    item.exportPath = UniString(dir + "data.p7m");
    // The file has to exist, because the builder also copies the signed data.
    writeFile(ByteVec{1}, dir + "data.p7m");
    item.signers = {signer(row.leaf)};
    item.dataVerified = row.dataVerified;
    ScriptedVerifier verifier;
    for (const char* name : {row.leaf, row.issuer, row.root}) {
      if (*name == 0) continue;
      ScriptedVerifier::Answer answer;
      // Compares pointers, not text. That works because the loop variable is a copy of row.issuer
      // itself; names taken from another array would need a string comparison.
      if (name == row.issuer && !row.issuerRevocation.empty()) {
        answer.good = false;
        answer.revocationTime = row.issuerRevocation;
      }
      verifier.answers[cn(name)] = answer;
    }
    ExtendedChainVerificationProtocoll chain(true, true, true, false);
    // Item and verifier are handed over before createProtocoll, which works through both of them.
    chain.documentedItem = &item;
    chain.setOnlineVerifier(&verifier);
    ProtocollResult result(true, true);
    UniString directory(dir), xml;
    ASSERT_TRUE(chain.createProtocoll(directory, xml, &result, -1, true, true, false)) << row.leaf;
    EXPECT_EQ(result.verdict, row.verdict) << row.leaf << " " << row.issuerRevocation;
    // The protocol is named after the verified file, not after data.p7m, and lies directly in the
    // given directory because the last argument is false.
    EXPECT_EQ(xml.toString(), dir + "verified.txt.xml");
  }
}

// The issuer's CRL has expired (nextUpdate 2018, signing time 2020): the
// store gives no revocation status from it, neither "not revoked" nor
// "revoked", the path stays valid, and the online check decides the verdict.
TEST(ProtocolVerdict, ExpiredCrlLeavesTheVerdictToTheOnlineCheck) {
  loadStore();
  X509CRLManager* crls = X509CRLManager::getInstance();
  // The CRL manager is one object for the whole program. It is emptied here so that lists of other
  // tests do not answer for the issuer, and again at the end so that this one does not answer in
  // theirs.
  crls->clearForTests();
  ASSERT_TRUE(crls->addCrl(fixtureCrl("crl_expired"), "dir", "expired.crl"));
  RevocationStatus status = crls->revocationStatus(fixtureCert("leaf"), "20200601120000Z");
  // Two exclusions and not one expected state: whichever state stands for "no statement" is
  // accepted, as long as it claims neither result.
  EXPECT_NE(status.state, RevocationState::kNotRevoked) << revocationStatusText(status);
  EXPECT_NE(status.state, RevocationState::kRevoked) << revocationStatusText(status);
  struct Row {
    const char* what;
    bool verifier;
    std::string issuerRevocation;
    int verdict;
  } rows[] = {
      {"online check good", true, "", 0},
      {"issuer revoked before signing online", true, "20190101000000Z", 1},
      {"no online verifier", false, "", 2},
  };
  for (const Row& row : rows) {
    XmlTreeScope scope;
    // The three rows expect three different verdicts, so the verdict serves as a directory name of
    // their own.
    std::string dir = workDirectory(std::string("expired_crl_") + std::to_string(row.verdict));
    StubProtocolItem item;
    item.exportPath = UniString(dir + "data.p7m");
    writeFile(ByteVec{1}, dir + "data.p7m");
    item.signers = {signer("leaf")};
    item.dataVerified = true;
    ScriptedVerifier verifier;
    for (const char* name : {"leaf", "inter", "root"}) {
      ScriptedVerifier::Answer answer;
      if (std::string(name) == "inter" && !row.issuerRevocation.empty()) {
        answer.good = false;
        answer.revocationTime = row.issuerRevocation;
      }
      verifier.answers[cn(name)] = answer;
    }
    ExtendedChainVerificationProtocoll chain(true, true, true, false);
    chain.documentedItem = &item;
    // Without a verifier nothing replaces the expired CRL, so the verdict is 2 and not 0.
    if (row.verifier) chain.setOnlineVerifier(&verifier);
    ProtocollResult result(true, true);
    UniString directory(dir), xml;
    ASSERT_TRUE(chain.createProtocoll(directory, xml, &result, -1, true, true, false)) << row.what;
    // The local path result holds in all rows, also where the issuer is revoked online: that shows
    // in the verdict alone.
    EXPECT_TRUE(result.dataCertSignStatus) << row.what;
    EXPECT_EQ(result.verdict, row.verdict) << row.what;
  }
  crls->clearForTests();
}

// ---- data copies, directories and shells -------------------------------------------------

TEST(ProtocolChain, DataCopiesAndSignedExports) {
  loadStore();
  // copied is the data file in the output directory, exported the call for a signed export,
  // sourceCopied the copy of the source. If the data is not verified nothing is written, unless
  // writeSourceAlways is set. A .p7m is copied but not exported.
  struct Row {
    const char* file;
    bool dataVerified;
    bool writeSource, writeSourceAlways;
    bool copied, exported, sourceCopied;
  } rows[] = {
      {"data.txt", true, true, false, true, true, true},
      {"data.p7m", true, true, false, true, false, true},
      {"data.txt", false, true, false, false, false, false},
      {"data.txt", false, true, true, true, true, true},
      {"print.kylpo", true, true, false, false, true, true},
  };
  for (const Row& row : rows) {
    XmlTreeScope scope;
    std::string src = workDirectory("src");
    // The same directory for all rows. The third row expects no data.txt, although the first one
    // wrote it, so this relies on workDirectory handing it out empty.
    std::string out = workDirectory("out");
    writeFile(ByteVec{'d', 'a', 't', 'a'}, src + row.file);
    StubProtocolItem item;
    item.exportPath = UniString(src + row.file);
    item.itemName = UniString("stored.name");
    item.dataVerified = row.dataVerified;
    item.signers = {signer("leaf")};
    ScriptedVerifier verifier;
    for (const char* name : {"leaf", "inter", "root"}) verifier.answers[cn(name)] = ScriptedVerifier::Answer();
    ExtendedChainVerificationProtocoll chain(true, true, row.writeSource, row.writeSourceAlways);
    chain.documentedItem = &item;
    chain.setOnlineVerifier(&verifier);
    chain.setExportSigned(true);
    ProtocollResult result(true, true);
    UniString directory(out), xml;
    ASSERT_TRUE(chain.createProtocoll(directory, xml, &result, -1, true, true, false)) << row.file;
    // For print.kylpo the item's stored name is looked up and not the file's own, and even that
    // must not be there.
    std::string copyName = std::string(row.file) == "print.kylpo" ? "stored.name" : row.file;
    EXPECT_EQ(fileExists(out + copyName), row.copied) << row.file;
    // The stub counts its calls; an expected export has to happen exactly once.
    EXPECT_EQ(item.exports == 1, row.exported) << row.file;
    EXPECT_EQ(item.copies == 1, row.sourceCopied) << row.file;
    // Every file reported as written must lie under the output directory, none beside the source.
    for (const UniString& written : chain.getWrittenFiles()) EXPECT_EQ(written.toString().rfind(out, 0), 0u);
  }
}

TEST(ProtocolChain, FailuresAreReported) {
  loadStore();
  XmlTreeScope scope;
  std::string out = workDirectory("fail");
  StubProtocolItem item;
  item.exportPath = UniString(out + "data.txt");
  writeFile(ByteVec{1}, out + "data.txt");
  item.signers = {signer("leaf")};
  // The stub's export now fails, and createProtocoll must pass that on and not finish with a
  // protocol that looks complete.
  item.exportWorks = false;
  ExtendedChainVerificationProtocoll chain(true, true, true, true);
  chain.documentedItem = &item;
  chain.setExportSigned(true);
  ProtocollResult result(true, true);
  UniString directory(out), xml;
  EXPECT_FALSE(chain.createProtocoll(directory, xml, &result, -1, true, true, false));
  // A directory that cannot be made.
  writeFile(ByteVec{1}, out + "plainfile");
  // Export works again, so the blocked directory is what is left to make the second call fail.
  item.exportWorks = true;
  ExtendedChainVerificationProtocoll other(true, true, true, true);
  other.documentedItem = &item;
  // A plain file stands where a directory is needed. No rights can make a directory below it, so
  // this fails for every user, unlike a directory without write permission.
  UniString blocked(out + "plainfile/sub/");
  EXPECT_FALSE(other.createProtocoll(blocked, xml, &result, -1, true, true, false));
}

TEST(ProtocolChain, ItemSubdirectoryNamedAfterItemAndTime) {
  loadStore();
  XmlTreeScope scope;
  std::string out = workDirectory("subdir");
  StubProtocolItem item;
  item.exportPath = UniString(out + "my data.txt");
  writeFile(ByteVec{1}, out + "my data.txt");
  item.verificationTime = "20240301101500Z00";
  item.signers = {signer("leaf")};
  ExtendedChainVerificationProtocoll chain(true, true, true, true);
  chain.documentedItem = &item;
  ProtocollResult result(true, true);
  // Left empty on purpose: the builder then chooses the place next to the item's file and returns
  // it in directory, which the checks below read.
  UniString directory, xml;
  ASSERT_TRUE(chain.createProtocoll(directory, xml, &result, -1, true, true, true));
  // The item's name, cleaned as by protocolFileName, an underscore and the verification time: "my
  // data.txt" becomes "my_data.txt_20240301101500Z00".
  EXPECT_EQ(directory.toString(), out + "my_data.txt_20240301101500Z00/");
  EXPECT_EQ(xml.toString(), out + "my_data.txt_20240301101500Z00/verified.txt.xml");
  EXPECT_TRUE(File::isDirectory(directory.toString()));
  // The cleaning applies to the subdirectory; the copied file keeps its blank.
  EXPECT_TRUE(fileExists(directory.toString() + "my data.txt"));
  // No online verifier: valid locally, not decidable online.
  EXPECT_EQ(result.verdict, 2);
}

TEST(ProtocolShell, CollectShellItems) {
  StubProtocolItem items[6];
  // Numbers count down inside a shell and -1 belongs to none. Items 1, 2 and 3 with 2, 1, 0 form
  // one shell, found from any of its members. Item 5 stands alone, as its neighbour is -1.
  int shells[6] = {-1, 2, 1, 0, -1, 3};
  StubItemList list;
  for (int i = 0; i < 6; ++i) {
    items[i].shellNumber = shells[i];
    list.items.push_back(&items[i]);
  }
  struct Case {
    int index;
    bool found;
    // Positions in items, in list order; they are turned into pointers below and compared as a
    // whole. Indexes outside the list, such as -1 and 6, give false and an empty result.
    std::vector<int> members;
  } cases[] = {{2, true, {1, 2, 3}}, {1, true, {1, 2, 3}}, {3, true, {1, 2, 3}}, {0, false, {}},
               {4, false, {}},       {5, true, {5}},       {-1, false, {}},      {6, false, {}}};
  for (const Case& c : cases) {
    std::vector<ProtocolItem*> out;
    EXPECT_EQ(collectShellItems(&list, c.index, out), c.found) << c.index;
    std::vector<ProtocolItem*> expected;
    for (int m : c.members) expected.push_back(&items[m]);
    EXPECT_EQ(out, expected) << c.index;
  }
}

TEST(ProtocolShell, ThreeItemsInTheirOwnDirectories) {
  loadStore();
  XmlTreeScope scope;
  std::string src = workDirectory("shellsrc");
  std::string out = workDirectory("shellout");
  StubProtocolItem items[3];
  for (int i = 0; i < 3; ++i) {
    std::string opened = "page" + std::to_string(i) + ".tif";
    writeFile(ByteVec{1}, src + opened);
    // 2, 1, 0: the countdown of one shell, in the order the items are handed over.
    items[i].shellNumber = 2 - i;
    // All three name the same container, but texts[0] differs. The directory names expected below
    // come from texts[0], otherwise the items would share one directory.
    items[i].exportPath = UniString(src + "container.qvt");
    items[i].texts[0] = UniString(src + opened);
    items[i].signers = {signer("leaf")};
  }
  ExtendedShellVerificationProtocoll shell(true, true, true, false);
  shell.setShellItems({&items[0], &items[1], &items[2]});
  ScriptedVerifier verifier;
  for (const char* name : {"leaf", "inter", "root"}) verifier.answers[cn(name)] = ScriptedVerifier::Answer();
  shell.setOnlineVerifier(&verifier);
  ProtocollResult result(true, true);
  UniString directory(out), xml;
  ASSERT_TRUE(shell.createProtocoll(directory, xml, &result, -1, true, true, true));
  // The time is set during the run, so it is read back from the first item; the loop then demands
  // the same time for all three.
  std::string time = items[0].verificationTime;
  ASSERT_FALSE(time.empty());
  for (int i = 0; i < 3; ++i) {
    // Verified once per item: the shell must not repeat it when it forms the common result.
    EXPECT_EQ(items[i].verifications, 1);
    EXPECT_EQ(items[i].verificationTime, time);
    std::string sub = out + "page" + std::to_string(i) + ".tif_" + time + "/";
    EXPECT_TRUE(File::isDirectory(sub)) << sub;
    EXPECT_TRUE(fileExists(sub + "page" + std::to_string(i) + ".tif")) << sub;
  }
  // The returned path is that of the last item's protocol, although each item has a directory of
  // its own.
  EXPECT_EQ(xml.toString(), out + "page2.tif_" + time + "/page2.tif.xml");
  // The shell's verdict is kept apart from result, which gathers the checks of the items.
  EXPECT_EQ(shell.getShellResult()->verdict, 0);
  // Three items of one signer each: 3 snapshots, 3 path lists.
  EXPECT_EQ(result.certCheckFlags.size(), 3u);
  EXPECT_EQ(result.pathCheckFlags.size(), 3u);
  // The print-shell document of the run is well-formed.
  std::ostringstream doc;
  VerificationStatusTree tree;
  // Takes the summary and not result, because the printed document states the outcome of the whole
  // shell.
  tree.traverse(StatusTree::getInstance(), {&items[0], &items[1], &items[2]}, *shell.getShellResult(), doc);
  EXPECT_TRUE(xmllintAccepts(doc.str(), "shell.xml"));
  // A shell builder without items documents nothing and succeeds.
  ExtendedShellVerificationProtocoll none(true, true, true, false);
  ProtocollResult empty(true, true);
  UniString d(out), x;
  EXPECT_TRUE(none.createProtocoll(d, x, &empty, -1, true, true, false));
}

// A PDF's unsigned bytes after its signed revision, first in the shell:
// the shell's verdict is not valid and its document modified, whatever the
// signed revision's own result; the same shell without them is valid.
TEST(ProtocolShell, UnsignedAdditionsMakeTheShellNotValid) {
  loadStore();
  for (bool additions : {false, true}) {
    SCOPED_TRACE(additions ? "with additions" : "signed revision alone");
    XmlTreeScope scope;
    std::string src = workDirectory("pdfshellsrc");
    std::string out = workDirectory("pdfshellout");
    writeFile(ByteVec{'%', 'P', 'D', 'F'}, src + "file.pdf");
    StubProtocolItem tail, revision;
    // Both stand for parts of the same file, so path and name cannot tell them apart; the shell
    // number and the flags below do.
    for (StubProtocolItem* item : {&tail, &revision}) {
      item->pdf = true;
      item->exportPath = UniString(src + "file.pdf");
      item->texts[0] = UniString(src + "file.pdf");
    }
    // The bytes added last carry the higher number and come first, the signed revision has 0. The
    // tail has no signer, so nothing of it can be asked online.
    tail.shellNumber = 1;
    tail.unsignedAddition = true;
    tail.dataVerified = false;
    revision.shellNumber = 0;
    revision.signers = {signer("leaf")};
    std::vector<ProtocolItem*> items;
    // The tail is left out of the second shell entirely, so the same revision is measured with and
    // without it.
    if (additions) items.push_back(&tail);
    items.push_back(&revision);
    ExtendedShellVerificationProtocoll shell(true, true, true, false);
    shell.setShellItems(items);
    ScriptedVerifier verifier;
    for (const char* name : {"leaf", "inter", "root"}) verifier.answers[cn(name)] = ScriptedVerifier::Answer();
    shell.setOnlineVerifier(&verifier);
    ProtocollResult result(true, true);
    UniString directory(out), xml;
    ASSERT_TRUE(shell.createProtocoll(directory, xml, &result, -1, true, true, true));
    // The signed revision's own result is valid either way.
    EXPECT_EQ(result.verdict, 0);
    const ProtocollResult& summary = *shell.getShellResult();
    // One part that is not verified makes the whole shell not valid: 1 with the tail, 0 without
    // it.
    EXPECT_EQ(summary.verdict, additions ? 1 : 0);
    EXPECT_EQ(summary.dataVerified, !additions);
    // The signer's online answer stays what it was.
    EXPECT_TRUE(summary.onlineVerified);
    // With bytes after the signed revision the summary says why: the
    // document was changed after it was signed.
    EXPECT_EQ(getIntroText(summary, 4).toString(),
              additions ? UniString(getVxbMsgText(VXB_VLOG_STATUS_FAILED)).toString() + " " +
                              UniString(getVxbMsgText(VXB_VLOG_FILESIGN_FAILED)).toString()
                        : UniString(getVxbMsgText(VXB_VLOG_STATUS_OK)).toString());
  }
}

// ---- the OCSP protocol section -----------------------------------------------------------

// A check that answers without a network.
class ScriptedCheck : public PerformOcspAdapter {
 public:
  // Passes no parent to the base class; address, server and proxy are the same objects the test
  // gives to OCSPPrint.
  ScriptedCheck(OcspAddress* address, ServerParams* server, ProxyParams* proxy)
      : PerformOcspAdapter(nullptr, address, server, proxy) {}
  bool enableProofOcsp(CertEntry*) override { return enable; }
  // Fills in what a finished query would leave behind. The members below choose the outcome, and a
  // test may change them between two calls.
  void proofOcsp(CertEntry*) override {
    responseAvailable = answer;
    certGood = good;
    response.status = 0;
    response.judgement = OcspJudgement::Verified;
    statusText = UniString("status");
    detailText = UniString("detail");
  }
  // The signature result is set here and not in proofOcsp, so a caller sees the scripted value
  // just after it has saved the response.
  void saveOcspResponse() override { signatureVerified = verified; }
  bool enable = true, answer = true, good = true, verified = true;
};

class OcspSection : public ::testing::Test {
 protected:
  // Searches the shared status tree, into which OCSPPrint writes, so the tests read its output
  // there and not from a return value.
  StatusNode* node(const char* name) { return StatusTree::getInstance()->findNode(StatusNodeName(name)); }
  CertCheckRecord record(const std::string& name) {
    CertCheckRecord r;
    RefPtr<CertEntry> entry;
    X509Manager::getInstance()->getOrCreateEntry(entry, fixtureCert(name), true, true);
    r.entry = entry;
    // The directory plays no part: the protocol line is expected to show the bare name
    // "leaf.ocsp".
    r.responseFile = UniString("/tmp/x/" + name + ".ocsp");
    return r;
  }
  XmlTreeScope scope_;
  ServerParams server_;
  ProxyParams proxy_;
};

TEST_F(OcspSection, NoAddressAndNoAskingGivesTwoLines) {
  // No check is set and the server settings are left as they come, so the section has to be
  // written without any query.
  OcspAddress address(server_, proxy_);
  OCSPPrint print(nullptr, &address, &server_, &proxy_);
  CertCheckRecord r = record("leaf");
  EXPECT_FALSE(print.verifyCert(r));
  StatusNode* lines = node("OCSPProtocoll");
  ASSERT_NE(lines, nullptr);
  // The message and a separator after it; the certificate section is closed in the same way
  // although nothing was checked.
  ASSERT_EQ(lines->lineCount(), 2);
  EXPECT_EQ(lines->lineAt(0).status, 128);
  EXPECT_EQ(lines->lineAt(0).text.wstr(), getOcspMsgText(VERICERT_OCSP_NO_ADDRESS));
  EXPECT_TRUE(lines->lineAt(1).separator);
  StatusNode* certs = node("OCSPCerts");
  ASSERT_NE(certs, nullptr);
  ASSERT_EQ(certs->lineCount(), 2);
  EXPECT_EQ(certs->lineAt(0).status, 100);
  EXPECT_TRUE(certs->lineAt(1).separator);
  EXPECT_FALSE(r.flags.flag4);
}

TEST_F(OcspSection, ConfiguredResponderAddressProxyAndOutcome) {
  server_.disable = false;
  server_.connectToDefault = true;
  server_.serverName = "ocsp.example/status";
  server_.serverPort = 8080;
  proxy_.useProxy = true;
  // The name carries its port. The protocol is expected to cut it off: "proxy.example" in one line
  // and 3128 in the next.
  proxy_.proxyServer = "proxy.example:3128";
  proxy_.proxyPort = 3128;
  OcspAddress address(server_, proxy_);
  OCSPPrint print(nullptr, &address, &server_, &proxy_);
  ScriptedCheck check(&address, &server_, &proxy_);
  // From here on print asks the scripted check, so the settings above appear in the protocol but
  // no connection is made.
  print.check = &check;
  CertCheckRecord r = record("leaf");
  EXPECT_TRUE(print.verifyCert(r));
  EXPECT_TRUE(r.flags.flag5);  // no address in the certificate, a responder configured
  EXPECT_TRUE(r.flags.responseReceived);
  std::vector<std::pair<int32_t, std::u16string>> lines;
  StatusNode* n = node("OCSPProtocoll");
  // The lines are copied, since the node is cleared for the later runs.
  for (int i = 0; i < n->lineCount(); ++i) lines.emplace_back(n->lineAt(i).status, n->lineAt(i).text.wstr());
  // At least seven lines must be there before they are read by index.
  ASSERT_GE(lines.size(), 7u);
  // Each kind of line has its own status number. The lines are ordered by content and not by
  // number: address, port and proxy (8, 16, 32, 64) come before status, detail and file (1, 2, 4).
  EXPECT_EQ(lines[0].first, 8);
  EXPECT_NE(UniString(lines[0].second).toString().find("ocsp.example"), std::string::npos);
  EXPECT_EQ(lines[1], std::make_pair(16, wformat(getOcspMsgText(VERICERT_OCSP_PORT).c_str(), u"8080")));
  EXPECT_EQ(lines[2], std::make_pair(32, wformat(getOcspMsgText(VERICERT_OCSP_PROXI_NAME).c_str(), u"proxy.example")));
  EXPECT_EQ(lines[3], std::make_pair(64, wformat(getOcspMsgText(VERICERT_OCSP_PROXI_PORT).c_str(), u"3128")));
  EXPECT_EQ(lines[4], std::make_pair(1, std::u16string(u"status")));
  EXPECT_EQ(lines[5], std::make_pair(2, std::u16string(u"detail")));
  EXPECT_EQ(lines[6],
            std::make_pair(4, wformat(getOcspMsgText(VERICERT_OCSP_RESPONSE_WRITE).c_str(), u"leaf.ocsp")));
  EXPECT_TRUE(n->lineAt(n->lineCount() - 1).separator);
  // Without proxy the two proxy lines are absent; a bad answer is named.
  proxy_.useProxy = false;
  // print is not built anew after the proxy was switched off, so it must read the settings on each
  // verifyCert call.
  check.good = false;
  check.verified = false;
  // Without clearing, the proxy lines of the first run could still be found by the loop below.
  n->clearTexts();
  EXPECT_FALSE(print.verifyCert(r));
  bool notGood = false;
  for (int i = 0; i < n->lineCount(); ++i) {
    EXPECT_NE(n->lineAt(i).status, 32);
    EXPECT_NE(n->lineAt(i).status, 64);
    // Searched by text, since the check fixes the wording here and not the position of the line.
    if (n->lineAt(i).text.wstr() == getOcspMsgText(VERICERT_OCSP_STATUS_NOT_GOOD)) notGood = true;
  }
  EXPECT_TRUE(notGood);
  // No answer: the connection line.
  check.answer = false;
  n->clearTexts();
  EXPECT_FALSE(print.verifyCert(r));
  // Status 128 also marks the missing address in the first test, so the text has to be compared to
  // tell the two cases apart.
  EXPECT_NE(n->findLineByStatus(128), nullptr);
  EXPECT_EQ(n->findLineByStatus(128)->text.wstr(), getOcspMsgText(VERICERT_OCSP_NO_CONNECT));
}

}  // namespace
