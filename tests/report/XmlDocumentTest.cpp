// Whole XML verification documents: the single-item and the print-shell
// layout, in English and German, from status trees printed by the protocol
// introductions and the certificate verification printer; golden files pin
// the bytes of one document per language.
#include "certstore/CertStoreFixtures.h"
#include "report/XmlTestSupport.h"

namespace {

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new StoreEnvironment());

// The golden files are read from the source tree named at compile time, not from the build
// directory, so an update changes the files kept with the tests.
std::string goldenPath(const std::string& name) { return std::string(QV_SOURCE_DIR) + "/tests/report/golden/" + name; }

// Read in binary, since the documents end their lines with CR LF and the comparison is by byte. A
// file that cannot be opened gives an empty string, which then fails the comparison.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The texts carry an umlaut and the characters that XML reserves, so every document built from
// them also exercises the conversion to its declared encoding and the escaping. As the flags are
// added after reset, which empties the list, the order matters.
ProtocollResult goodResult() {
  ProtocollResult r(true, true);
  r.reset();
  r.text0 = UniString("C:/in/Vertrag ä.p7m");
  r.text1 = UniString("Vertrag ä.txt");
  r.text2 = UniString("Vertrag <1> & \"2\"");
  r.text3 = UniString("20240301101500Z");
  r.certCheckFlags.push_back(CertCheckFlags());
  r.certCheckFlags.back().certGood = true;
  r.certCheckFlags.back().responseSuccessful = true;
  r.certCheckFlags.back().responderUnverified = false;
  return r;
}

// A status tree as a protocol run leaves it for one item with the given
// signers; the certificate lines are synthetic so that the bytes are fixed.
void printSyntheticItem(int signers, int section) {
  // The two introductions are only constructed and destroyed, each in its own block, to leave
  // their lines in the status tree before the other nodes are printed.
  ProtocollResult r = goodResult();
  { ProtocollIntro intro(r); }
  { ProtocollResultIntro resultIntro(r); }
  {
    TreePrinter data(nullptr, StatusNodeName("QvtData"));
    // Each leading separator closes an empty section, so the item's lines land in the section with
    // that number: with 2 they stand in the third, with 0 in the first.
    for (int s = 0; s < section; ++s) data.printSeparator();
    data.print(UniString("Certificate count: 3"), 2);
    data.print(UniString("Signer count: " + std::to_string(signers)), 4);
    data.print(UniString("Data byte count: 1234"), 8);
    data.print(UniString("The document is valid."), 64);
    data.printSeparator();
  }
  // The printers live outside the loop so that all signers write to the same five nodes, one
  // section after another. The document finds a signer's lines by the number of the section, which
  // makes the separators as important as the texts.
  TreePrinter creator(nullptr, StatusNodeName("PK7Creator"));
  TreePrinter status(nullptr, StatusNodeName("CertStatus"));
  TreePrinter tsp(nullptr, StatusNodeName("TSPParser"));
  TreePrinter ocsp(nullptr, StatusNodeName("OCSPProtocoll"));
  TreePrinter ocspCerts(nullptr, StatusNodeName("OCSPCerts"));
  for (int i = 0; i < signers; ++i) {
    std::string n = std::to_string(i + 1);
    creator.print(UniString("Verify file with certificate subject: Signer " + n), 1);
    creator.print(UniString("Signing time: 01.03.2024 10:00:00 GMT"), 2);
    creator.print(UniString("Signature: 0A 0B"), 16);
    creator.printSeparator();
    status.print(UniString("Validity model: shell"), 0x800);
    status.print(UniString("Subject * \r\nCN=Signer " + n), 1);
    status.print(UniString("Serial number: " + n + " (0" + n + ")"), 2);
    status.print(UniString("Issuer * \r\nCN=CA"), 0x2000);
    status.print(UniString("Signature algorithm: sha256WithRSAEncryption"), 4);
    status.print(UniString("Valid from: 01.01.2020"), 0x200000);
    status.print(UniString("Valid to: 01.01.2030"), 0x100000);
    status.print(UniString("Used time: 01.03.2024"), 0x40000);
    status.print(UniString("Valid at the signing time."), 0x20000);
    status.print(UniString("Certificate signature OK."), 0x4000);
    // The empty lines of status 99 and 100 divide the section into its certificates: the signer
    // before 99, the CA up to 100 and the root behind it. Without them the three subjects would
    // run together.
    status.print(UniString(), 99);
    status.print(UniString("Subject * \r\nCN=CA"), 1);
    status.print(UniString("Certificate signature OK."), 0x4000);
    status.print(UniString(), 100);
    status.print(UniString("Subject * \r\nCN=Root"), 1);
    // Printed behind the root's lines but said of the whole path: the document shows it under
    // ProofResult and not with the root certificate.
    status.print(UniString("Path OK."), 0x80000);
    status.print(UniString("Validity along the path OK."), 0x400000);
    status.printSeparator();
    tsp.print(UniString("Status: granted"), 1);
    tsp.printSeparator();
    // Three checks per signer: signer, CA and root.
    for (const char* who : {"signer", "ca", "root"}) {
      ocsp.print(UniString(std::string("OCSP responder address: http://ocsp/") + who), 8);
      ocsp.print(UniString("OCSP responder port: 80"), 16);
      ocsp.print(UniString("good"), 1);
      // Both OCSP nodes must close one section per check, as the document pairs them by number.
      // With two signers there are six sections, and those of the second signer are 3, 4 and 5
      // counted from 0.
      ocsp.printSeparator();
      ocspCerts.print(UniString(std::string("Subject * \r\nCN=Responder ") + who), 1);
      ocspCerts.print(UniString(), 100);
      ocspCerts.printSeparator();
    }
  }
}

// A CA and a root above every signer: path depth 2, three online checks.
StubDocumentItem stubItem(int signers) {
  StubDocumentItem item;
  // The depth counts the certificates above the signer, so 2 stands for the three checks that
  // printSyntheticItem writes per signer. With no signers the list is empty.
  item.depths.assign(static_cast<size_t>(signers), 2);
  return item;
}

class XmlDocument : public ::testing::Test {
 protected:
  // Fills the shared status tree first and then turns it into a document, so the catalog language
  // has to be chosen before the call. The depth of 0 afterwards shows that every element opened
  // was closed again.
  std::string single(int signers) {
    printSyntheticItem(signers, 0);
    StubDocumentItem item = stubItem(signers);
    std::ostringstream out;
    VerificationStatusTree doc;
    EXPECT_TRUE(doc.traverse(StatusTree::getInstance(), item, out, 0));
    EXPECT_EQ(openElementDepth(), 0);
    return out.str();
  }
  void checkGolden(const std::string& bytes, const std::string& name) {
    // Setting the variable to any value, even an empty one, replaces the golden file with the
    // current bytes. The comparison below then reads these back and passes, so only a run without
    // the variable checks anything.
    if (std::getenv("QV_UPDATE_GOLDEN") != nullptr) writeBytes(goldenPath(name), bytes);
    std::string golden = readAll(goldenPath(name));
    EXPECT_EQ(bytes, golden) << name;
  }
  // googletest creates the fixture object anew for each test, so this scope begins before the test
  // body and ends after it.
  XmlTreeScope scope_;
};

// First: later tests create the TSPParser node, which stays.
TEST_F(XmlDocument, WithoutTspAndCreatorNodesAndWithTheMatcodeHint) {
  ProtocollResult r = goodResult();
  { ProtocollIntro intro(r); }
  // A status of -1 stands for a separator, so this is one section with a single certificate.
  printLines("CertStatus", {{1, "Subject"}, {100, ""}, {-1, ""}});
  StubDocumentItem item = stubItem(1);
  // The flag alone brings the hint element into the document; no line of the status tree is needed
  // for it.
  item.matcode = true;
  std::ostringstream out;
  VerificationStatusTree doc;
  doc.traverse(StatusTree::getInstance(), item, out, 0);
  std::string xml = out.str();
  ASSERT_TRUE(xmllintAccepts(xml));
  std::string paths = elementPaths(xml);
  // elementPaths gives a line for each element, with its path, a tab and its text, so the missing
  // substring shows that no TSP element was written, not even an empty one.
  EXPECT_EQ(paths.find("/TSP"), std::string::npos);
  EXPECT_NE(paths.find("/VerificationDocumentation/VXBVDOCMATCODEHINTLABEL\tImportant note:"), std::string::npos) << paths;
  EXPECT_NE(paths.find("/Details/Signature/FileSignature/Proof/Result\t"), std::string::npos);
}

TEST_F(XmlDocument, SingleItemGoldenEnglish) {
  // The catalog is chosen before anything is printed, because the texts enter the status tree
  // already translated.
  initMsgMaps(kCatalogEnglish);
  std::string xml = single(1);
  EXPECT_TRUE(xmllintAccepts(xml, "single_en.xml"));
  checkGolden(xml, "single_en.xml");
}

TEST_F(XmlDocument, SingleItemGoldenGerman) {
  initMsgMaps(kCatalogGerman);
  std::string xml = single(1);
  // English is restored before the first check, so the tests that follow do not depend on how the
  // checks here end.
  initMsgMaps(kCatalogEnglish);
  EXPECT_TRUE(xmllintAccepts(xml, "single_de.xml"));
  checkGolden(xml, "single_de.xml");
  std::string paths = elementPaths(xml, "single_de_paths.xml");
  // The element names are translated along with the texts. Umlauts in them are spelled out, as in
  // Geoeffnete.
  EXPECT_NE(paths.find("/Pruefdokumentation/Zusammenfassung/GeoeffneteDatei\t"), std::string::npos) << paths;
  EXPECT_NE(paths.find("/Pruefdokumentation/Zusammenfassung/DurchgefuehrtePruefungen/"), std::string::npos);
  // elementPaths shows a line break inside a text as a vertical bar, so the printed subject with
  // its CR LF appears here on one line.
  EXPECT_NE(paths.find("/Pruefdokumentation/Details/Signatur/Dateisignatur/Zertifikatsinhalte/Inhaber\t"
                       "Subject * |CN=Signer 1"),
            std::string::npos);
  EXPECT_NE(paths.find("/Zertifikatspfad/Signaturzertifikat/Pruefung/Ergebnis/Gueltigkeitszeitpunkt\t"),
            std::string::npos);
}

TEST_F(XmlDocument, SingleItemShapeAndOrder) {
  std::string xml = single(2);
  ASSERT_TRUE(xmllintAccepts(xml));
  EXPECT_EQ(xml.rfind("<?xml version ='1.0' encoding='ISO-8859-1' ?>\r\n", 0), 0u);
  // Every line ends with CR LF.
  for (size_t at = xml.find('\n'); at != std::string::npos; at = xml.find('\n', at + 1))
    ASSERT_EQ(xml[at - 1], '\r') << at;
  std::string paths = elementPaths(xml);
  // The lines stand in document order. An entry that ends in a tab pins only the element and
  // accepts any text. The umlaut is expected in UTF-8 and the reserved characters unescaped, as
  // elementPaths returns the parsed content and not the bytes of the document.
  std::vector<std::string> expected = {
      "/VerificationDocumentation\t",
      "/VerificationDocumentation/Summary/OpenFilename\tOpen filename: C:/in/Vertrag \xC3\xA4.p7m",
      "/VerificationDocumentation/Summary/VerifiedFilename\tVerified filename: Vertrag \xC3\xA4.txt",
      "/VerificationDocumentation/Summary/SignedItem\tSigned item: Vertrag <1> & \"2\"",
      "/VerificationDocumentation/Summary/DateOfVerification\t",
      "/VerificationDocumentation/Summary/VerificationResult\t",
      "/VerificationDocumentation/Summary/AccomplishedProofs/StateOfDocumentsSignatureVerification\t",
      "/VerificationDocumentation/Summary/AccomplishedProofs/"
      "StateOfLocalCertificateVerificationInclPathRelativeToTheSigningTime\t",
      "/VerificationDocumentation/Summary/AccomplishedProofs/StateOfOnlineCertificateVerificationRelativToTheSigningTime\t",
      "/VerificationDocumentation/Details/OpenFilename\t",
      "/VerificationDocumentation/Details/DateOfVerification\t",
      "/VerificationDocumentation/Details/SignerCount\tSigner count: 2",
      "/VerificationDocumentation/Details/CertificateCount\tCertificate count: 3",
      "/VerificationDocumentation/Details/DataByteCount\tData byte count: 1234",
      "/VerificationDocumentation/Details/Signature/FileSignature/CertificateContent/Subject\tSubject * |CN=Signer 1",
      "/VerificationDocumentation/Details/Signature/FileSignature/CertificateContent/Issuer\tIssuer * |CN=CA",
      "/VerificationDocumentation/Details/Signature/FileSignature/CertificateContent/SerialNumber\tSerial number: 1 (01)",
      "/VerificationDocumentation/Details/Signature/FileSignature/Proof/VerifiedFilename\t",
      "/VerificationDocumentation/Details/Signature/FileSignature/Proof/SignedItem\t",
      "/VerificationDocumentation/Details/Signature/FileSignature/Proof/VerifyFileWithCertificateSubject\t"
      "Verify file with certificate subject: Signer 1",
      "/VerificationDocumentation/Details/Signature/FileSignature/Proof/Result/VerificationResult\t"
      "The document is valid.",
      "/VerificationDocumentation/Details/Signature/CertificatePath/SignatureCertificate/ValidityVerificationMode\t",
      "/VerificationDocumentation/Details/Signature/CertificatePath/SignatureCertificate/OCSP/OCSPProtocoll8\t"
      "OCSP responder address: http://ocsp/signer",
      "/VerificationDocumentation/Details/Signature/CertificatePath/IssuerCertificates/IssuerCertificate/OCSP/"
      "OCSPProtocoll8\tOCSP responder address: http://ocsp/ca",
      "/VerificationDocumentation/Details/Signature/CertificatePath/RootCertificate/OCSP/OCSPProtocoll8\t"
      "OCSP responder address: http://ocsp/root",
      "/VerificationDocumentation/Details/Signature/CertificatePath/ProofResult/SignatureInformations\tPath OK.",
      "/VerificationDocumentation/Details/Signature/TSP/Status\tStatus: granted",
      "/VerificationDocumentation/Details/Signature/FileSignature/CertificateContent/Subject\tSubject * |CN=Signer 2",
      "/VerificationDocumentation/Details/Signature/CertificatePath/SignatureCertificate/OCSP/OCSPProtocoll8\t"
      "OCSP responder address: http://ocsp/signer",
  };
  size_t at = 0;
  for (const std::string& line : expected) {
    // Starting behind the last hit makes the repeated entries meaningful: the final OCSP line can
    // be found only after the subject of Signer 2, so it belongs to the second signature.
    size_t found = paths.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << paths;
    at = found + line.size();
  }
  // Two signatures.
  size_t signatures = 0;
  // The tab behind Signature ends the path, so the many elements below a signature, whose paths go
  // on with a slash, are not counted.
  for (size_t p = paths.find("/Details/Signature\t"); p != std::string::npos;
       p = paths.find("/Details/Signature\t", p + 1))
    ++signatures;
  EXPECT_EQ(signatures, 2u);
  // The second signer's OCSP sections are the checks after the first
  // signer's three: its responder is the signer's again.
  EXPECT_NE(paths.find("SignatureCertificate/OCSP/CertificatePath/SignatureCertificate/CertificateContent/Subject\t"
                       "Subject * |CN=Responder signer"),
            std::string::npos);
}

TEST_F(XmlDocument, PrintShellNumbersItsShellsDownToOne) {
  ProtocollResult r = goodResult();
  // One introduction per item gives the summary a section for each shell.
  for (int item = 0; item < 3; ++item) {
    ProtocollIntro intro(r);
  }
  // Each -1 ends the section of one item, so the three counts belong to the items in the order of
  // the list passed to traverse.
  printLines("QvtData", {{4, "one"}, {-1, ""}, {4, "two"}, {-1, ""}, {4, "three"}, {-1, ""}});
  printLines("CertStatus", {{1, "A"}, {100, ""}, {-1, ""}, {1, "B"}, {100, ""}, {-1, ""}, {1, "C"}, {100, ""},
                            {-1, ""}});
  // The items have 1, 2 and 0 signers, while CertStatus has three sections in a row. The first
  // item takes A, the second B and C, and nothing is left for the third.
  StubDocumentItem a = stubItem(1), b = stubItem(2), c = stubItem(0);
  std::ostringstream out;
  VerificationStatusTree doc;
  EXPECT_TRUE(doc.traverse(StatusTree::getInstance(), {&a, &b, &c}, r, out));
  std::string xml = out.str();
  ASSERT_TRUE(xmllintAccepts(xml));
  EXPECT_EQ(openElementDepth(), 0);
  std::string paths = elementPaths(xml);
  // The numbers run down while the items keep their order: of three items the first becomes
  // Shell3, the second Shell2 and the last Shell1.
  size_t s3 = paths.find("/VerificationDocumentation/Details/Shell3\t");
  size_t s2 = paths.find("/VerificationDocumentation/Details/Shell2\t");
  size_t s1 = paths.find("/VerificationDocumentation/Details/Shell1\t");
  ASSERT_NE(s3, std::string::npos) << paths;
  ASSERT_NE(s2, std::string::npos);
  ASSERT_NE(s1, std::string::npos);
  EXPECT_LT(s3, s2);
  EXPECT_LT(s2, s1);
  EXPECT_NE(paths.find("/VerificationDocumentation/Summary/Shell3/VerifiedFilename\t"), std::string::npos);
  EXPECT_NE(paths.find("/Details/Shell3/SignerCount\tone"), std::string::npos);
  EXPECT_NE(paths.find("/Details/Shell2/SignerCount\ttwo"), std::string::npos);
  EXPECT_NE(paths.find("/Details/Shell1/SignerCount\tthree"), std::string::npos);
  // Signatures numbered across the shell: B and C belong to the second item.
  EXPECT_NE(paths.find("/Details/Shell3/Signature/FileSignature/CertificateContent/Subject\tA"), std::string::npos);
  EXPECT_NE(paths.find("/Details/Shell2/Signature/FileSignature/CertificateContent/Subject\tB"), std::string::npos);
  EXPECT_NE(paths.find("/Details/Shell2/Signature/FileSignature/CertificateContent/Subject\tC"), std::string::npos);
  // An item without signers still gets its shell with the signer count, but no Signature element.
  EXPECT_EQ(paths.find("/Details/Shell1/Signature"), std::string::npos);
}

// ---- documents of judged fixture certificates -------------------------------------------

void judge(const std::string& name) {
  // Both certificate hierarchies are set up whichever name is asked for, so a caller need not know
  // which one its certificate belongs to. They have to be in place before the proof below builds
  // the path.
  installFixture("root");
  for (const char* ca : {"inter", "inter_expired", "interk"}) cacheFixture(ca);
  installFixture("rootk");
  RefPtr<CertEntry> entry = cacheFixture(name);
  // The time is fixed, so the verdicts do not change with the day on which the tests run.
  TimeItem time(true, "20200601120000Z");
  CertStatusProof(time).certStatusProof(entry);
}

std::string fixtureDocument(const std::vector<std::string>& signers, int32_t language) {
  // Selected first, since the introductions and the certificate printer fetch their texts while
  // they print.
  initMsgMaps(language);
  ProtocollResult r = goodResult();
  { ProtocollIntro intro(r); }
  { ProtocollResultIntro resultIntro(r); }
  StubDocumentItem item;
  {
    // A single printer serves all signers, so their sections follow one another under CertStatus.
    // Its block ends before the document is written.
    CertVerifyPrinter printer(true, true, "CertStatus");
    for (const std::string& name : signers) {
      // The certificate is judged before it is printed, because the printer reports a verification
      // that has to have taken place.
      judge(name);
      X509Certificate cert = fixtureCert(name);
      printer.printCertVerification(cert);
      // Depths are added in the order of printing, since the document matches the signer and its
      // depth by position. Here the depth comes from the real path, not from the fixed 2 of
      // stubItem.
      item.depths.push_back(cert.getCertPathDepth());
    }
  }
  std::ostringstream out;
  VerificationStatusTree doc;
  doc.traverse(StatusTree::getInstance(), item, out, 0);
  // Restored here so that callers can pass either language without cleaning up.
  initMsgMaps(kCatalogEnglish);
  return out.str();
}

std::string decimalSerial(const std::string& name) { return fixtureCert(name).serialNumber; }

TEST_F(XmlDocument, FixtureSignersInBothLanguages) {
  // The element names depend on the language, so each row spells them out next to it. The rows
  // cover one signer, two signers in one document, and certificates from both hierarchies.
  struct Case {
    std::vector<std::string> signers;
    int32_t language;
    const char* root;
    const char* subject;
    const char* serial;
    const char* issuers;
  } cases[] = {
      {{"leaf"}, kCatalogEnglish, "VerificationDocumentation", "Subject", "SerialNumber", "IssuerCertificates"},
      {{"leaf", "leaf_sha512"}, kCatalogEnglish, "VerificationDocumentation", "Subject", "SerialNumber",
       "IssuerCertificates"},
      {{"leaf_chain"}, kCatalogGerman, "Pruefdokumentation", "Inhaber", "Seriennummer", "Ausstellerzertifikate"},
      {{"leafk"}, kCatalogGerman, "Pruefdokumentation", "Inhaber", "Seriennummer", "Ausstellerzertifikate"},
  };
  for (const Case& c : cases) {
    // All rows run within one test and share the process-wide tree. Without clearing it, the
    // sections of the first row would come before those of the second and be taken for its
    // signers.
    StatusTree::getInstance()->getRoot()->clearTexts();
    std::string xml = fixtureDocument(c.signers, c.language);
    ASSERT_TRUE(xmllintAccepts(xml)) << c.signers[0];
    std::string paths = elementPaths(xml);
    for (const std::string& name : c.signers) {
      X509Certificate cert = fixtureCert(name);
      std::string cn = cert.getSubjectLabel("2 5 4 3");
      EXPECT_NE(paths.find("/" + std::string(c.subject) + "\t"), std::string::npos) << paths;
      EXPECT_NE(paths.find(cn), std::string::npos) << cn << "\n" << paths;
      EXPECT_NE(paths.find("/" + std::string(c.serial) + "\t"), std::string::npos);
      EXPECT_NE(paths.find(decimalSerial(name)), std::string::npos) << name;
    }
    // Position 0 means that the list of paths begins with the root element in the right language,
    // not merely that the name occurs somewhere.
    EXPECT_EQ(paths.find("/" + std::string(c.root)), 0u) << paths;
    // The slash at the end asks for an element below the issuers, so an empty container would not
    // be enough.
    EXPECT_NE(paths.find("/" + std::string(c.issuers) + "/"), std::string::npos) << paths;
  }
}

}  // namespace
