// The certificate verification printer on judged fixture paths, its labels
// and the current-status queries.
#include <map>

#include "certstore/CertStoreFixtures.h"
#include "messages/CertMsgMap.h"
#include "report/CertVerifyPrinter.h"
#include "support/FixtureDir.h"

namespace {

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new StoreEnvironment());

// Expected texts are taken from the message table by id, so the tests do not depend on its
// wording.
UniString cat(int32_t id) { return UniString(getCertMsgText(id)); }

// The mode of each line, in the order printed.
std::vector<int32_t> modes(const StatusPrinter& printer) {
  std::vector<int32_t> out;
  for (int i = 0; i < printer.lineCount(); ++i) out.push_back(printer.lineAt(i).status);
  return out;
}

// Text and mode must both match on the same line; the whole text is compared, not a part of it.
bool hasLine(const StatusPrinter& printer, const UniString& text, int32_t mode) {
  for (int i = 0; i < printer.lineCount(); ++i)
    if (printer.lineAt(i).status == mode && printer.lineAt(i).text.wstr() == text.wstr()) return true;
  return false;
}

// Puts the root and three CA certificates into the store, then judges the named certificate as of
// noon on 1 June 2020. The verdict stays in the cached entry, where the printer and the tests find
// it, so this must run before printing. All the CAs are cached whatever the name, so each test
// chooses its case by the certificate alone.
void judge(const std::string& name) {
  installFixture("root");
  for (const char* ca : {"inter", "inter_expired", "ca_nobc"}) cacheFixture(ca);
  RefPtr<CertEntry> entry = cacheFixture(name);
  TimeItem time;
  time.setTime("20200601120000Z");
  CertStatusProof(time).certStatusProof(entry);
}

// Only the modes the block itself decides; the field groups are left out.
// Its node in the process's tree starts empty, as the documentation clears
// it before each file: lines an earlier test printed are not this one's.
class BlockPrinter : public CertVerifyPrinter {
 public:
  // A mask of -1 has all bits set, so no mode is left out by it. The node to clear has the name
  // given to the base class; before the first printing there may be none, hence the null check.
  BlockPrinter() : CertVerifyPrinter(true, true, "CertStatus") {
    setModeMask(-1);
    if (StatusNode* node = StatusTree::getInstance()->findNode(StatusNodeName("CertStatus"))) node->clearTexts();
  }
};

TEST(CertVerifyPrinter, CompletePathGivesIssuerAndRootSections) {
  judge("leaf");
  BlockPrinter printer;
  printer.printCertVerification(fixtureCert("leaf"));
  std::vector<int32_t> m = modes(printer);
  ASSERT_FALSE(m.empty());
  // The order matters here: the line for mode 0x800 comes first and a separator closes the block.
  EXPECT_EQ(m.front(), 0x800);
  EXPECT_TRUE(printer.lineAt(printer.lineCount() - 1).separator);
  EXPECT_EQ(std::count(m.begin(), m.end(), 99), 1);   // the issuer
  EXPECT_EQ(std::count(m.begin(), m.end(), 100), 1);  // the root
  EXPECT_EQ(std::count(m.begin(), m.end(), 0x4000), 3);
  EXPECT_TRUE(hasLine(printer, cat(CE_VCERT_VALIDITY_SCHALE), 0x800));
  EXPECT_TRUE(hasLine(printer, cat(CE_QUALIFIED_GRADE_NOQC), 0x800000));
  EXPECT_TRUE(hasLine(printer, cat(CE_VCERT_CERT_PATH_VALIDITY_OK), 0x400000));
  // Both texts stand on one line with nothing between them, so they must be joined before the
  // comparison.
  UniString pathText(cat(CE_VCERT_PATH_OK).wstr() + cat(CE_SIGNATURE_HASFULLPATH).wstr());
  EXPECT_TRUE(hasLine(printer, pathText, 0x80000));
  RefPtr<CertEntry> entry = cacheFixture("leaf");
  // Fetching the entry again gives the verdict judge() left: 0 here, and 1 in the tests whose
  // certificate fails.
  EXPECT_EQ(entry->certStatus, 0);
  // The node in the tree holds the same lines.
  ASSERT_NE(printer.getNode(), nullptr);
  EXPECT_EQ(printer.getNode()->lineCount(), printer.lineCount());
}

TEST(CertVerifyPrinter, ExpiredIssuerAppendsTheIssuerTextWithItsFlags) {
  judge("leaf_chain");
  BlockPrinter printer;
  printer.printCertVerification(fixtureCert("leaf_chain"));
  // Mode 0x400000 also carries the "OK" line and the findings in other tests, so the mode alone
  // would not show which result was printed.
  EXPECT_TRUE(hasLine(printer, cat(CE_VCERT_CERT_PATH_VALIDITY_NOT_AFTER), 0x400000));
  EXPECT_EQ(cacheFixture("leaf_chain")->certStatus, 1);
}

TEST(CertVerifyPrinter, NoParentGivesNoPathSectionAndTheFailureOnTheCurrentLine) {
  judge("leaf_wrongkey");
  BlockPrinter printer;
  printer.printCertVerification(fixtureCert("leaf_wrongkey"));
  std::vector<int32_t> m = modes(printer);
  EXPECT_EQ(std::count(m.begin(), m.end(), 99), 0);
  EXPECT_EQ(std::count(m.begin(), m.end(), 0x80000), 0);
  // Mode 100 is there even without a path, so counting it does not tell whether a root was found;
  // the missing 99 and 0x80000 lines do.
  EXPECT_EQ(std::count(m.begin(), m.end(), 100), 1);  // the empty path's marker
  EXPECT_TRUE(hasLine(printer, cat(CE_VCERT_CERT_PATH_VALIDITY_NOT_FULL), 0x400000));
  // The failure is looked for in the printer's current status and text, not in its finished lines.
  // The status is tested by bit and the text by a part of it, as both may hold more.
  EXPECT_NE(printer.getLineStatus() & 0x4000, 0);
  EXPECT_NE(printer.getText().wstr().find(cat(CE_SIGNATURE_HASNOFULLPATH).wstr()), std::u16string::npos);
}

// The path validity line says OK and the verdict is still 1, because a finding counts on its own.
// Someone reading only the first line would take the certificate for valid.
TEST(CertVerifyPrinter, FindingsArePrintedBesideTheModelResults) {
  judge("leaf_nobc");
  BlockPrinter printer;
  printer.printCertVerification(fixtureCert("leaf_nobc"));
  EXPECT_TRUE(hasLine(printer, cat(CE_VCERT_CERT_PATH_VALIDITY_OK), 0x400000));
  // The expected line is built from the same reason by the same text function, so kind, number and
  // detail must all agree with what the proof recorded.
  CertVerifyReason reason{kReasonIssuerNotCA, 1, "No BasicConstraints CA"};
  EXPECT_TRUE(hasLine(printer, UniString(certVerifyReasonText(reason)), 0x400000));
  EXPECT_EQ(cacheFixture("leaf_nobc")->certStatus, 1);
}

// Does not use judge(), because the revocation list has to be in the store before the proof runs
// and the time is a different one.
TEST(CertVerifyPrinter, RevocationLinesComeFromTheStoresVerdict) {
  installFixture("root");
  cacheFixture("inter");
  X509Crl crl;
  ASSERT_TRUE(crl.load(storeFixture("crl_sha256.der")));
  // The list goes into the process-wide manager once and serves both certificates, of which it
  // revokes only one.
  ASSERT_TRUE(X509CRLManager::getInstance()->addCrl(crl, "dir", "inter.crl"));
  for (const char* name : {"leaf", "leaf_revoked"}) {
    SCOPED_TRACE(name);
    RefPtr<CertEntry> entry = cacheFixture(name);
    TimeItem time;
    time.setTime("20290601120000Z");
    CertStatusProof(time).certStatusProof(entry);
    BlockPrinter printer;
    printer.printCertVerification(fixtureCert(name));
    const CertVerifyStatus& status = entry->getVerifyStatus();
    // Asked for the same time as the proof above, as the answer is given for a point in time.
    // State and printed text are then compared with this answer, so the printer cannot show a
    // verdict of its own.
    RevocationStatus expected = X509CRLManager::getInstance()->revocationStatus(fixtureCert(name), "20290601120000Z");
    EXPECT_EQ(status.revocation.state, expected.state);
    EXPECT_TRUE(hasLine(printer, UniString(revocationStatusText(expected)), 0x400000));
    bool revoked = std::string(name) == "leaf_revoked";
    EXPECT_EQ(expected.state, revoked ? RevocationState::kRevoked : RevocationState::kNotRevoked);
    EXPECT_EQ(entry->certStatus, revoked ? 1 : 0);
  }
}

// Not even the separator that otherwise ends the block is printed.
TEST(CertVerifyPrinter, EmptyCertificatePrintsNothing) {
  BlockPrinter printer;
  printer.printCertVerification(X509Certificate());
  EXPECT_EQ(printer.lineCount(), 0);
}

TEST(CertStatus, FieldsFollowTheSelectedModes) {
  X509Certificate leaf = fixtureCert("leaf");
  StatusPrinter printer;
  // 0x300000 is 0x200000 | 0x100000, the modes the two period lines come out with. No line has the
  // mode 0x80 itself, so the four bits give three lines.
  printer.setModeMask(0x2 | 0x80 | 0x300000);  // the period lines carry their own modes
  UniString out;
  ASSERT_TRUE(CertStatus::cert2string(printer, leaf, out));
  ASSERT_EQ(printer.lineCount(), 3);
  EXPECT_EQ(printer.lineAt(0).status, 0x2);
  EXPECT_EQ(printer.lineAt(1).status, 0x200000);
  EXPECT_EQ(printer.lineAt(2).status, 0x100000);
  EXPECT_NE(out.wstr().find(UString(leaf.serialNumber)), std::u16string::npos);
  StatusPrinter none;
  none.setModeMask(0);
  // The output still holds the text of the call above, so this also shows that it is emptied when
  // there is nothing to print.
  EXPECT_FALSE(CertStatus::cert2string(none, X509Certificate(), out));
  EXPECT_TRUE(out.empty());
}

// Within a kept-texts scope every certificate and selection of fields is
// printed as it is without one, asked in any order and again: never with
// the lines of another certificate or of another selection.
TEST(CertStatus, KeptFieldsPrintAsMadeForEachCertificateAndSelection) {
  // "leaf" is there twice with different masks, so texts kept by certificate alone would be
  // caught. The other rows change both the certificate and the mask.
  struct Case {
    const char* cert;
    int32_t mask;
  } cases[] = {{"leaf", -1}, {"leaf", 0x2 | 0x80 | 0x300000}, {"root", -1}, {"leaf_sha512", 0x400 | 0x10000},
               {"inter", 0x1 | 0x2000 | 0x8 | 0x10}};
  using Lines = std::vector<std::pair<std::u16string, int32_t>>;
  // Uses a new printer for each call, so lines can only come from this one printing. Text and mode
  // of each line are compared, and the joined text is handed out beside them.
  auto print = [](const Case& c, UniString& out) {
    StatusPrinter printer;
    printer.setModeMask(c.mask);
    EXPECT_TRUE(CertStatus::cert2string(printer, fixtureCert(c.cert), out));
    Lines lines;
    for (int i = 0; i < printer.lineCount(); ++i) lines.emplace_back(printer.lineAt(i).text.wstr(), printer.lineAt(i).status);
    return lines;
  };
  // These must be made before the scope below exists, as they are the measure for what is printed
  // inside it.
  std::vector<Lines> expected;
  std::vector<std::u16string> texts;
  for (const Case& c : cases) {
    UniString out;
    expected.push_back(print(c, out));
    texts.push_back(out.wstr());
    EXPECT_FALSE(expected.back().empty()) << c.cert;
  }
  // If these two were equal, mixing up the certificates would go unnoticed.
  EXPECT_NE(expected[0], expected[2]);  // leaf and root differ
  // Lives to the end of the test, so all three rounds work with the same kept texts.
  CertTextScope scope;
  for (int round = 0; round < 3; ++round)  // printed, kept, printed from what was kept
    for (size_t k = 0; k < std::size(cases); ++k) {
      // The middle round runs backwards: with five cases, k = 0 takes case 4 and k = 4 takes case
      // 0. A result that depended on the case asked just before would differ there.
      size_t i = round == 1 ? std::size(cases) - 1 - k : k;
      UniString out;
      EXPECT_EQ(print(cases[i], out), expected[i]) << cases[i].cert << " " << cases[i].mask << ", round " << round;
      EXPECT_EQ(out.wstr(), texts[i]) << cases[i].cert << " " << cases[i].mask;
    }
}

// The certificate decides the digest. 64 * 3 = 192 counts two hex digits and a separator for each
// byte; a digest of 32 bytes would come to only 96 by the same count.
TEST(CertStatus, FingerprintUsesTheSignatureDigest) {
  StatusPrinter printer;
  printer.setModeMask(0x400 | 0x10000);
  UniString out;
  ASSERT_TRUE(CertStatus::cert2string(printer, fixtureCert("leaf_sha512"), out));
  ASSERT_GE(printer.lineCount(), 1);
  // SHA-512: 64 bytes as hex pairs.
  EXPECT_GT(printer.lineAt(0).text.wstr().size(), 64u * 3);
  bool keyUsage = false;
  for (int i = 1; i < printer.lineCount(); ++i)
    keyUsage = keyUsage || CertStatus::getLabel(0x10000, printer.lineAt(i).text).wstr() == cat(CE_CERT_EXT_KEY_USAGE).wstr();
  EXPECT_TRUE(keyUsage);
}

// Some modes have a fixed label. For 0x10000 it is the part of the text before " * ", or a general
// label if the text has no star. A mode without a label gives "CertStatus" and its decimal number;
// 7 is not taken apart into the bits 1, 2 and 4.
TEST(CertStatus, Labels) {
  EXPECT_EQ(CertStatus::getLabel(0x800, UniString()).wstr(), cat(CE_IFC_VALIDITYMODE).wstr());
  EXPECT_EQ(CertStatus::getLabel(0x22, UniString()).wstr(), cat(CE_CERT_VALIDITY_RESULT).wstr());
  EXPECT_EQ(CertStatus::getLabel(0x10000, UniString("Key usage * \r\n1:1")).toString(), "Key usage");
  EXPECT_EQ(CertStatus::getLabel(0x10000, UniString("no star")).wstr(), cat(CE_CERT_EXTENSIONS).wstr());
  EXPECT_EQ(CertStatus::getLabel(99, UniString()).toString(), "CertStatus99");
  EXPECT_EQ(CertStatus::getLabel(7, UniString()).toString(), "CertStatus7");
}

// The leaf is neither cached nor judged by this test first; the call takes the bare certificate
// and fills both outputs. No signing time was given, so none may be set in the status.
TEST(CertStatus, CurrentStatusJudgesNow) {
  installFixture("root");
  cacheFixture("inter");
  CertVerifyStatus status;
  CertEntryPath path;
  CertStatus::getCurrentCertStatus(fixtureCert("leaf"), status, path);
  EXPECT_TRUE(status.evaluated);
  EXPECT_TRUE(status.isPathValid());
  EXPECT_FALSE(status.signTime);
  EXPECT_EQ(path.size(), 2u);
}

TEST(LabeledValues, JoinsNonEmptyValues) {
  StatusPrinter printer;
  printer.setModeMask(-1);
  // The empty value in the middle leaves no gap and no extra star. The returned text is without
  // the label, while the printed line starts with it.
  UniString joined = labeledValues(printer, UniString("L"), {UniString("a"), UniString(), UniString("b")}, 0x1);
  EXPECT_EQ(joined.toString(), "a * \r\nb");
  ASSERT_EQ(printer.lineCount(), 1);
  EXPECT_EQ(printer.lineAt(0).text.toString(), "L * \r\na * \r\nb");
  // Without values no line is added, not even one with the label alone; the count below stays at
  // 1.
  EXPECT_TRUE(labeledValues(printer, UniString("L"), {}, 0x1).empty());
  EXPECT_EQ(printer.lineCount(), 1);
}

}  // namespace

namespace {

// The fixture directory is made on the first call and kept for the rest of the process. EXPECT is
// used because ASSERT cannot stand in a function that returns a value; after a failure the
// certificate is still returned.
X509Certificate x509Fixture(const std::string& name) {
  static const std::string dir = makeFixtureDir("x509", "make_x509_fixtures.sh", FixtureLocking::LockAndWait);
  X509Certificate cert;
  EXPECT_TRUE(cert.init(readFixtureFile(dir + "/" + name), false)) << name;
  return cert;
}

// The extension lines of cert2string by their label: label -> the text after " * \r\n".
std::map<std::u16string, std::u16string> extensionLines(const X509Certificate& cert) {
  StatusPrinter printer;
  printer.setModeMask(0x10000);
  UniString out;
  EXPECT_TRUE(CertStatus::cert2string(printer, cert, out));
  std::map<std::u16string, std::u16string> lines;
  for (int i = 0; i < printer.lineCount(); ++i) {
    EXPECT_EQ(printer.lineAt(i).status, 0x10000);
    const std::u16string& text = printer.lineAt(i).text.wstr();
    size_t star = text.find(u" * \r\n");
    // The separator has five characters: blank, star, blank, CR and LF. For "L * \r\na" it is
    // found at 1, so the label is "L" and the text starts at 6. Lines without it are skipped, and
    // a later line with the same label replaces an earlier one.
    if (star != std::u16string::npos) lines[text.substr(0, star)] = text.substr(star + 5);
  }
  return lines;
}

bool contains(const std::u16string& text, const std::u16string& part) { return text.find(part) != std::u16string::npos; }

}  // namespace

TEST(CertStatus, EveryExtensionIsPrintedWithItsValues) {
  auto m = [](int32_t id) { return getCertMsgText(id); };
  {
    // The signature-law extensions, the qualified-certificate statement with
    // its content.
    auto lines = extensionLines(x509Fixture("sigg.der"));
    // The map holds a label at most once, so a count of 1 means it was printed, not that it was
    // printed a single time.
    for (int32_t label : {CE_CERT_EXT_KEY_USAGE, CE_CERT_EXT_SUBJECT_ALT_NAME, CE_CERT_EXT_LIABILITYLIMITATIONFLAG,
                          CE_CERT_EXT_DATEOFCERTGEN, CE_CERT_EXT_PROCURATION, CE_CERT_EXT_ADMISSION,
                          CE_CERT_EXT_MONETARYLIMIT, CE_CERT_EXT_DECLARATIONOFMAJORITY, CE_CERT_EXT_ICCSN,
                          CE_CERT_EXT_PKREFERENCE, CE_CERT_EXT_RESTRICTION, CE_CERT_EXT_QCSTATEMENT})
      EXPECT_EQ(lines.count(m(label)), 1u) << UniString(m(label)).toString();
    // Asking the map with [] adds an empty text for a missing label, so the checks below fail
    // instead of throwing. The reference stays good while such entries are added, because a
    // std::map does not move its elements.
    const std::u16string& qc = lines[m(CE_CERT_EXT_QCSTATEMENT)];
    // The statement must show its values, not just the remark that it is there.
    EXPECT_FALSE(contains(qc, u"present")) << UniString(qc).toString();
    EXPECT_TRUE(contains(qc, u"10000")) << UniString(qc).toString();  // the embedded limit
    EXPECT_TRUE(contains(qc, u"30")) << UniString(qc).toString();     // the retention period
    EXPECT_TRUE(contains(lines[m(CE_CERT_EXT_MONETARYLIMIT)], u"25000"));
    EXPECT_TRUE(contains(lines[m(CE_CERT_EXT_RESTRICTION)], u"Nur fuer Tests"));
    EXPECT_TRUE(contains(lines[m(CE_CERT_EXT_ICCSN)], u"ABC"));
    EXPECT_TRUE(contains(lines[m(CE_CERT_EXT_PKREFERENCE)], u"0A 1B"));
    EXPECT_TRUE(contains(lines[m(CE_CERT_EXT_LIABILITYLIMITATIONFLAG)], m(CE_IFC_LIAB_SET)));
    EXPECT_TRUE(contains(lines[m(CE_CERT_EXT_KEY_USAGE)], m(CE_IFC_KEYUSAGE_V_NONREPU_STR)));
  }
  {
    // The PKIX extensions of an openssl certificate.
    auto lines = extensionLines(x509Fixture("ee.der"));
    // A second certificate covers extensions the first list does not ask for; only key usage is in
    // both.
    for (int32_t label : {CE_CERT_EXT_KEY_USAGE, CE_CERT_EXT_EXT_KEY_USAGE, CE_CERT_EXT_BASICCONSTRAINTS,
                          CE_CERT_EXT_SUBJECTKEYIDENTIFIER, CE_CERT_EXT_AUTHORITYKEYIDENTIFIER,
                          CE_CERT_EXT_SUBJECTDIRECTORYATTRIBUTES})
      EXPECT_EQ(lines.count(m(label)), 1u) << UniString(m(label)).toString();
    EXPECT_TRUE(contains(lines[m(CE_CERT_EXT_BASICCONSTRAINTS)], m(CE_IFC_BASICCONSTRAINTS_CA_FALSE)));
    EXPECT_TRUE(contains(lines[m(CE_CERT_EXT_EXT_KEY_USAGE)], m(CE_IFC_EXTKEYUSAGE_V_TIME)));
    EXPECT_TRUE(contains(lines[m(CE_CERT_EXT_SUBJECTKEYIDENTIFIER)], m(CE_IFC_SUBJECTKEYIDENTIFIER_KID)));
  }
}
