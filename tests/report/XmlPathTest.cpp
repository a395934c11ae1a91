// The documentation of a five-certificate path made with openssl: the
// signature certificate, three issuer certificates in path order and the
// root, with the names and serials the certificates hold, in English and
// German.
#include "certstore/CertStatusProof.h"
#include "certstore/X509Manager.h"
#include "report/XmlTestSupport.h"
#include "support/FixtureDir.h"

namespace {

// Loads English before the first test. document() switches the language for each call and goes
// back to English at its end.
struct Catalog : ::testing::Environment {
  void SetUp() override { initMsgMaps(kCatalogEnglish); }
};
::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new Catalog());

// The static local runs the fixture script on first use and keeps the folder for all later calls
// in this process.
const std::string& fixtureDir() {
  static const std::string dir = makeFixtureDir("docpath", "make_doc_fixtures.sh", FixtureLocking::LockAndWait);
  return dir;
}

// ASSERT cannot be used in a function that returns a value, so a file that fails to load is
// recorded under its name and the test goes on.
X509Certificate cert(const std::string& name) {
  X509Certificate c;
  EXPECT_TRUE(c.init(readFixtureFile(fixtureDir() + "/" + name + ".der"), false) && c.valid) << name;
  return c;
}

// Builds the path in the certificate store, proves it, prints the result into the CertStatus node
// and writes the whole document from the tree. The language is set before anything is printed, so
// that texts and element names come from the same catalog.
std::string document(int32_t language, const std::string& leaf = "leaf") {
  // Comes first because it empties the tree; lines left by an earlier call would otherwise turn up
  // in this document.
  XmlTreeScope scope;
  initMsgMaps(language);
  RefPtr<CertEntry> entry;
  X509Manager* store = X509Manager::getInstance();
  // The certificates go in from the root down, each issuer before what lies below it. Both flags
  // are false for the root and true for the others.
  store->getOrCreateEntry(entry, cert("root"), false, false);
  for (const char* ca : {"ca1", "ca2", "ca3"}) store->getOrCreateEntry(entry, cert(ca), true, true);
  // entry is reused for each certificate. The leaf must come last, because the proof below runs on
  // whatever entry refers to then.
  store->getOrCreateEntry(entry, cert(leaf), true, true);
  CertStatusProof(TimeItem()).certStatusProof(entry);
  StubDocumentItem item;
  {
    // The block ends the printer's life before the depth is read and the tree is written out.
    CertVerifyPrinter printer(true, true, "CertStatus");
    printer.printCertVerification(cert(leaf));
  }
  // One entry means one signature certificate; its value is the depth of the path.
  item.depths = {cert(leaf).getCertPathDepth()};
  std::ostringstream out;
  VerificationStatusTree doc;
  doc.traverse(StatusTree::getInstance(), item, out, 0);
  initMsgMaps(kCatalogEnglish);
  return out.str();
}

TEST(XmlCertificatePath, FiveCertificatesInPathOrder) {
  struct Case {
    int32_t language;
    const char* path;
    const char* subject;
    const char* serial;
  } cases[] = {
      {kCatalogEnglish, "/VerificationDocumentation/Details/Signature/CertificatePath/", "Subject", "SerialNumber"},
      {kCatalogGerman, "/Pruefdokumentation/Details/Signatur/Zertifikatspfad/", "Inhaber", "Seriennummer"},
  };
  for (const Case& c : cases) {
    std::string xml = document(c.language);
    // Stops here on malformed XML, as elementPaths would otherwise return Python's error text in
    // place of paths.
    ASSERT_TRUE(xmllintAccepts(xml, "path.xml"));
    std::string paths = elementPaths(xml, "path_paths.xml");
    bool english = c.language == kCatalogEnglish;
    std::string signer = std::string(c.path) + (english ? "SignatureCertificate" : "Signaturzertifikat") +
                         (english ? "/CertificateContent/" : "/Zertifikatsinhalte/");
    std::string issuer = std::string(c.path) + (english ? "IssuerCertificates/IssuerCertificate" :
                                                          "Ausstellerzertifikate/Ausstellerzertifikat") +
                         (english ? "/CertificateContent/" : "/Zertifikatsinhalte/");
    std::string root = std::string(c.path) + (english ? "RootCertificate" : "Wurzelzertifikat") +
                       (english ? "/CertificateContent/" : "/Zertifikatsinhalte/");
    // The path runs from the leaf upwards, so the issuer that was stored last, ca3, comes first
    // and ca1 stands next to the root.
    struct Expect {
      std::string prefix;
      const char* name;
    } order[] = {{signer, "leaf"}, {issuer, "ca3"}, {issuer, "ca2"}, {issuer, "ca1"}, {root, "root"}};
    // The three issuers share the same element path, so only the moving start position tells them
    // apart: each search begins at the serial number of the certificate before.
    size_t at = 0;
    for (const Expect& e : order) {
      X509Certificate x = cert(e.name);
      std::string cn = x.getSubjectLabel("2 5 4 3");
      size_t subject = paths.find(e.prefix + c.subject + "\t", at);
      ASSERT_NE(subject, std::string::npos) << e.name << "\n" << paths;
      // Limits the comparison to this element's line, so that a name elsewhere in the document
      // does not count.
      size_t lineEnd = paths.find('\n', subject);
      EXPECT_NE(paths.substr(subject, lineEnd - subject).find(cn), std::string::npos) << e.name;
      size_t serial = paths.find(e.prefix + c.serial + "\t", subject);
      ASSERT_NE(serial, std::string::npos) << e.name;
      EXPECT_NE(paths.substr(serial, paths.find('\n', serial) - serial).find(x.serialNumber), std::string::npos)
          << e.name;
      at = serial;
    }
  }
}

// A qualified certificate with its statements (compliance, limit value,
// retention period, secure signature creation device): its grade, the
// chain model it brings and each statement with the values the
// certificate holds.
TEST(XmlCertificatePath, QualifiedCertificateWithItsStatements) {
  struct Case {
    int32_t language;
    const char* signer;  // the signature certificate's content
    // Appended directly to signer. The English row includes the tab and the text; the German one
    // ends at the tab and so asks only for the element.
    const char* mode;
    const char* grade;
    const char* gradeText;
    const char* statements;
    // Looked for in this order within one element. elementPaths shows a line feed as "|", so " *
    // |10 * |" means that 10 stands on a line of its own.
    std::vector<std::string> values;
  } cases[] = {
      {kCatalogEnglish,
       "/VerificationDocumentation/Details/Signature/CertificatePath/SignatureCertificate/",
       "ValidityVerificationMode\tValidity verification mode: Kette", "CertificateContent/certificateGrade",
       "Qualified certificate",
       "CertificateContent/QualifiedCertificateStatement",
       {"QcCompliance", "QcEuLimitValue", "Currency: EUR", "Amount: 10000", "Exponent: 0", "QcEuRetentionPeriod",
        " * |10 * |", "QcSSCD"}},
      {kCatalogGerman, "/Pruefdokumentation/Details/Signatur/Zertifikatspfad/Signaturzertifikat/",
       "Gueltigkeitsmodell\t", "Zertifikatsinhalte/Zertifikatsstufe", "Qualifiziertes Zertifikat",
       "Zertifikatsinhalte/AngabenZumQualifiziertenZertifikat",
       {"Qualifiziertes Zertifikat", "Transaktionslimit", ": EUR", "Betrag: 10000", "Exponent: 0",
        "Aufbewahrungsfrist", " * |10 * |", "Sichere Signaturerstellungseinheit"}},
  };
  for (const Case& c : cases) {
    // The qualified certificate takes the place of the leaf below the same issuers.
    std::string xml = document(c.language, "qcleaf");
    ASSERT_TRUE(xmllintAccepts(xml, "qc.xml"));
    std::string paths = elementPaths(xml, "qc_paths.xml");
    // Returns the element's line, or an empty string if there is none. It captures paths by
    // reference, so once paths is assigned anew further down, the same calls read the plain leaf's
    // document.
    auto line = [&](const std::string& element) {
      size_t at = paths.find(std::string(c.signer) + element + "\t");
      return at == std::string::npos ? std::string() : paths.substr(at, paths.find('\n', at) - at);
    };
    std::string mode = c.mode;
    EXPECT_NE(paths.find(std::string(c.signer) + mode), std::string::npos) << paths;
    std::string grade = line(c.grade);
    // The tab in front ties the grade to the start of the element's text; the words further inside
    // it would not match.
    EXPECT_NE(grade.find(std::string("\t") + c.gradeText), std::string::npos) << grade;
    std::string statements = line(c.statements);
    ASSERT_NE(statements, "") << c.statements << "\n" << paths;
    size_t at = 0;
    for (const std::string& value : c.values) {
      size_t found = statements.find(value, at);
      EXPECT_NE(found, std::string::npos) << value << " in " << statements;
      // Moves past each value found. A missing one leaves the position alone, so the values after
      // it are still checked.
      if (found != std::string::npos) at = found + value.size();
    }
    // The leaf of the same path is no qualified certificate: another
    // grade, no statements.
    paths = elementPaths(document(c.language), "plain_paths.xml");
    EXPECT_EQ(line(c.statements), "");
    // grade still holds the line of the qualified certificate, taken before paths was replaced.
    EXPECT_NE(line(c.grade), grade);
    EXPECT_EQ(line(c.grade).find(std::string("\t") + c.gradeText), std::string::npos) << line(c.grade);
  }
}

}  // namespace
