// The certificate viewer model on certificates made with openssl: each
// basic section against what `openssl x509 -text` shows, and the extension
// sections of every extension the model knows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "gui/CertDlgFixtures.h"
#include "gui/dialogs/CertificateGUIInterfaceWex.h"
#include "asn1/OidNameIfc.h"
#include "messages/CertMsgMap.h"

namespace {

// Checks the display lines that the certificate viewer model builds from a certificate, without
// opening a window. Most tests load a fixture through model(), turn its UTF-16 lines into UTF-8
// with lines8 or joined, and compare them with catalog texts or with values cut out of openssl's
// own output. For hex blocks, opensslHex and hexOfLines bring both sides into the same form of
// upper-case pairs separated by blanks. The CertViewer fixture selects the English catalog before
// each test, because the model writes its texts in the current language during init.
std::string cert(int key) { return utf8(getCertMsgText(key)); }

// Keeps one element per display line, for checks of exact count and order.
std::vector<std::string> lines8(const DisplayLines& lines) {
  std::vector<std::string> out;
  for (const std::u16string& line : lines) out.push_back(utf8(line));
  return out;
}

// Ends each line with a line feed, so a search text with line feeds around it matches whole lines
// and their neighbours.
std::string joined(const DisplayLines& lines) {
  std::string out;
  for (const std::u16string& line : lines) out += utf8(line) + "\n";
  return out;
}

// The hex block of `openssl x509 -text` after a heading line, as upper-case
// pairs separated by blanks.
std::string opensslHex(const std::string& name, const std::string& heading) {
  std::string text = certDlgFixtureText(name + ".text");
  size_t at = text.find(heading);
  EXPECT_NE(at, std::string::npos) << heading;
  // Moves to the line after the heading, where the hex block starts.
  at = text.find('\n', at) + 1;
  std::string hex;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    std::string line = text.substr(at, end - at);
    // The block ends at the first line that is empty, has no colon, does not start with a hex
    // digit or has a blank inside. The blank test matters after a modulus: "Exponent: 65537
    // (0x10001)" starts with E, a hex digit, and has a colon, and only its blanks give it away.
    size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos || line.find(':', first) == std::string::npos ||
        !std::isxdigit(static_cast<unsigned char>(line[first])) || line.find(' ', first) != std::string::npos)
      break;
    // Each byte takes two digits and a colon, hence steps of 3: "0a:1b:" is read at 0 and 3 and
    // gives "0A 1B". The bound i + 1 ignores the colon at the end of a line.
    for (size_t i = first; i + 1 < line.size(); i += 3) {
      if (!hex.empty()) hex += ' ';
      hex += static_cast<char>(std::toupper(line[i]));
      hex += static_cast<char>(std::toupper(line[i + 1]));
    }
    // The last line of the text has no line feed; without this break, end + 1 would wrap to 0 and
    // the scan would start again at the top.
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return hex;
}

// Joins the model's hex lines from index from onwards. Lines carry no blank at their end, so one
// is put between them to match opensslHex.
std::string hexOfLines(const DisplayLines& lines, size_t from) {
  std::string hex;
  for (size_t i = from; i < lines.size(); ++i) {
    std::string line = utf8(lines[i]);
    // A full line has 16 bytes, that is 32 digits and 15 blanks, or 47 characters. Anything longer
    // is text, even if it starts with a hex digit.
    if (line.empty() || !std::isxdigit(static_cast<unsigned char>(line[0])) || line.size() > 47) break;
    if (!hex.empty()) hex += ' ';
    hex += line;
  }
  return hex;
}

// Uses EXPECT because an ASSERT can return only from a void function. After a failed init the test
// still gets the model and reports the failure along with its own.
CertificateGUIInterfaceWex model(const std::string& name) {
  CertificateGUIInterfaceWex m;
  EXPECT_TRUE(m.init(certDlgCert(name)));
  return m;
}

class CertViewer : public ::testing::Test {
 protected:
  // Runs before each test of the fixture, so the catalog is English whatever ran earlier.
  void SetUp() override { initMsgMaps(kCatalogEnglish); }
};

TEST_F(CertViewer, BasicSectionsAsOpensslShowsThem) {
  for (const char* name : {"ee", "v1", "sigg", "md5"}) {
    // Adds the fixture name to failure messages, as the checks are the same for each certificate.
    SCOPED_TRACE(name);
    CertificateGUIInterfaceWex m = model(name);
    std::string text = certDlgFixtureText(std::string(name) + ".text");
    // Version: "Version: 3 (0x2)".
    size_t v = text.find("Version: ");
    // "Version: " has 9 characters, so the one digit after it is the version: 3 gives "X.509v3".
    ASSERT_EQ(m.version.size(), 1u);
    EXPECT_EQ(utf8(m.version[0]), "X.509v" + text.substr(v + 9, 1));
    // Serial: "Serial Number: 4100 (0x1004)".
    size_t s = text.find("Serial Number: ") + 15;
    // Takes the digits up to the blank before the bracket. openssl writes the number on the
    // heading line only for serials that fit a long, so the fixtures need short ones.
    std::string decimal = text.substr(s, text.find(' ', s) - s);
    ASSERT_EQ(m.serialNumber.size(), 2u);
    EXPECT_EQ(utf8(m.serialNumber[0]), "Decimal: " + decimal);
    EXPECT_EQ(utf8(m.serialNumber[1]).rfind("Hexadecimal: ", 0), 0u);
    // The signature value byte for byte, the title line and an empty one first.
    ASSERT_GE(m.signature.size(), 3u);
    EXPECT_EQ(utf8(m.signature[0]), "Certificate signature of certificate issuer:");
    EXPECT_EQ(utf8(m.signature[1]), "");
    // A leading zero byte of the value is not shown (one signature in about 200 starts with it).
    std::string value = opensslHex(name, "Signature Value:");
    // Three characters go, the two zeros and their blank. The line count below still holds: 255
    // bytes fill 15 lines of 16 and leave 15 bytes for the sixteenth.
    if (value.rfind("00 ", 0) == 0) value.erase(0, 3);
    EXPECT_EQ(hexOfLines(m.signature, 2), value);
    // 2048 bits: 16 lines of at most 16 bytes and nothing after them.
    EXPECT_EQ(m.signature.size(), 2u + 16u);
    // Modulus with its sign octet, as openssl shows it.
    std::vector<std::string> key = lines8(m.publicKey);
    // Guards the fixed positions below: the modulus title is at index 6 and its hex lines start at
    // 7.
    ASSERT_GE(key.size(), 8u);
    EXPECT_EQ(key[0], "Public key of certificate holder:");
    EXPECT_EQ(key[2], "RSA encryption");
    EXPECT_EQ(key[6], "Modulus: ");
    // Unlike the signature value, the modulus keeps its leading zero byte, so nothing is erased
    // from openssl's side.
    EXPECT_EQ(hexOfLines(m.publicKey, 7), opensslHex(name, "Modulus:"));
    // rsaEncryption keys give no key-size line.
    EXPECT_EQ(joined(m.publicKey).find("Key size"), std::string::npos);
    // The names attribute by attribute.
    EXPECT_EQ(m.issuer.size(), 3u);
    // notBefore as openssl reads it (ISO form in the certificate-model view).
    std::string view = certDlgFixtureText(std::string(name) + ".dates");
    size_t nb = view.find("notBefore=") + 10;
    // The first 10 characters are the date, position 10 is a blank and the 8 from position 11 are
    // the time. The closing Z appears in the model as "Time (GMT)".
    std::string iso = view.substr(nb, view.find('\n', nb) - nb);  // 2026-12-28 04:10:49Z
    ASSERT_EQ(m.validity.size(), 2u);
    EXPECT_EQ(utf8(m.validity[0]), "Valid from: " + iso.substr(0, 10) + ", " + iso.substr(11, 8) + " Time (GMT)");
  }
}

// The signature's hex lines for given leading bytes: a zero first byte is dropped, a zero
// later one is kept, and a short last group counts its missing bits as clear.
TEST_F(CertViewer, SignatureLinesDropOnlyALeadingZeroByte) {
  struct Case {
    // One character per bit, highest bit first, so "1010" is filled up to 10100000 and gives A0. A
    // lone zero byte stays as "00", so the value is never left without a line.
    std::string bits;
    std::vector<std::string> lines;
  } cases[] = {
      {"00000000" "00000001" "11111111", {"01 FF"}},
      {"00000001" "00000000", {"01 00"}},
      {"00000000" "00000000", {"00"}},
      {"1010", {"A0"}},
      {std::string(8 * 17, '1'), {"FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF", "FF"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    X509Certificate certificate = certDlgCert("ee");
    // Only the signature bits of a real certificate are replaced, so init still gets a complete
    // record to work on.
    certificate.signatureBits = c.bits;
    CertificateGUIInterfaceWex m;
    ASSERT_TRUE(m.init(certificate));
    std::vector<std::string> lines = lines8(m.signature);
    // The title and the empty line are skipped below; with fewer than two lines, begin() + 2 would
    // lie past the end.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), c.lines);
  }
}

TEST_F(CertViewer, NamesAlignAndGiveTheLabel) {
  CertificateGUIInterfaceWex ee = model("ee");
  // C, O, OU, CN: the colons stand in one column.
  std::vector<std::string> subject = lines8(ee.subject);
  ASSERT_EQ(subject.size(), 4u);
  // Labels are padded to a common width, so the position found in the first line has to hold for
  // the others.
  size_t column = subject[0].find(": ");
  for (const std::string& line : subject) EXPECT_EQ(line.find(": "), column) << line;
  // A value is followed by one blank in the name lines, but the label below has none.
  EXPECT_EQ(subject.back().substr(column), ": Max Mustermann ");
  EXPECT_EQ(utf8(ee.label), "Max Mustermann");
  EXPECT_EQ(utf8(ee.issuer.back()).substr(utf8(ee.issuer.back()).find(": ")), ": Test Root ");

  CertificateGUIInterfaceWex umlaut = model("umlaut");
  EXPECT_EQ(utf8(umlaut.label), "Jürgen Müller");
  // Without a common name the label falls back to the organisation.
  CertificateGUIInterfaceWex orgonly = model("orgonly");
  EXPECT_EQ(utf8(orgonly.label), "Nur Organisation");
}

TEST_F(CertViewer, AlgorithmsAndVersion) {
  CertificateGUIInterfaceWex v1 = model("v1");
  EXPECT_EQ(lines8(v1.version), std::vector<std::string>{"X.509v1"});
  // sha256WithRSAEncryption carries a NULL parameter.
  ASSERT_GE(v1.signatureAlgorithm.size(), 1u);
  // Two lines, as the algorithm's name is followed by its parameter.
  ASSERT_EQ(v1.tbsSignatureAlgorithm.size(), 2u);
  // X.509 requires the algorithm inside the signed part and the one beside the signature to be the
  // same, so their first lines agree.
  EXPECT_EQ(v1.tbsSignatureAlgorithm[0], v1.signatureAlgorithm[0]);
  EXPECT_NE(utf8(v1.signatureAlgorithm[0]).find("SHA-256"), std::string::npos) << utf8(v1.signatureAlgorithm[0]);
  // A certificate without extensions has no section available.
  for (const CertSection& section : v1.extensions.sections) EXPECT_FALSE(section.available);
  EXPECT_TRUE(v1.extensions.unknownExtensions.empty());
  // Absent key usage and basic constraints still hold "No information".
  EXPECT_EQ(lines8(v1.extensions.sections[kSectionBasicConstraints].lines),
            std::vector<std::string>{"No information"});
}

TEST_F(CertViewer, PkixExtensionsOfTheFullCertificate) {
  CertificateGUIInterfaceWex ee = model("ee");
  const CertExtensionsWex& x = ee.extensions;
  // keyUsage = digitalSignature, nonRepudiation, keyEncipherment.
  std::vector<std::string> keyUsage = lines8(x.sections[kSectionKeyUsage].lines);
  // Covers the range of 8 and the indexes 8 and 9 used below.
  ASSERT_GE(keyUsage.size(), 10u);
  EXPECT_EQ(std::vector<std::string>(keyUsage.begin(), keyUsage.begin() + 8),
            (std::vector<std::string>{"Admitted key usage:", "", cert(CE_IFC_KEYUSAGE_V_DIGSIGN_STR),
                                      cert(CE_IFC_KEYUSAGE_V_DIGSIGN), cert(CE_IFC_KEYUSAGE_V_NONREPU_STR),
                                      cert(CE_IFC_KEYUSAGE_V_NONREPU), cert(CE_IFC_KEYUSAGE_V_KEYENCI_STR),
                                      cert(CE_IFC_KEYUSAGE_V_KEYENCI)}));
  EXPECT_EQ(keyUsage[8], "");
  EXPECT_EQ(keyUsage[9], "not admitted key usage:");
  // X.509 defines nine key usages. Three are set, so six remain with two lines each; the 11 are
  // the ten lines checked above and one more, which makes 23.
  EXPECT_EQ(keyUsage.size(), 11u + 2 * 6);
  // The explanation texts bring their indenting tab from the catalog; the model does not have to
  // add it.
  EXPECT_EQ(cert(CE_IFC_KEYUSAGE_V_DIGSIGN)[0], '\t');

  // extendedKeyUsage = serverAuth, clientAuth, timeStamping, ipsecEndSystem.
  EXPECT_EQ(lines8(x.sections[kSectionExtKeyUsage].lines),
            (std::vector<std::string>{"Admitted external key usage:", "Time stamp service", "",
                                      "Not admitted external key usage:", "Directory service", "",
                                      "Further key usage:", utf8(oidNames().getName("1 3 6 1 5 5 7 3 5"))}));

  EXPECT_EQ(lines8(x.sections[kSectionBasicConstraints].lines),
            (std::vector<std::string>{cert(CE_IFC_BASICCONSTRAINTS_CA_FALSE), "",
                                      "No restriction of cert path length."}));

  // The general names: e-mail first, then DNS, URL, IP addresses.
  std::string san = joined(x.sections[kSectionSubjectAltName].lines);
  EXPECT_NE(san.find("max@example.org"), std::string::npos) << san;
  EXPECT_NE(san.find("www.example.org"), std::string::npos);
  // An IP address is shown as its raw octets in hex, with a blank after each one, not in dotted
  // form.
  EXPECT_NE(san.find("IP:C0 A8 00 01 \n"), std::string::npos) << san;
  EXPECT_NE(joined(x.sections[kSectionIssuerAltName].lines).find("ca@example.org"), std::string::npos);

  std::vector<std::string> policies = lines8(x.sections[kSectionCertificatePolicies].lines);
  // ASSERT stops the test here, before the fixed indexes below could read past the end.
  ASSERT_GE(policies.size(), 5u);
  EXPECT_EQ(policies[0], "Certificate policies: ");
  EXPECT_EQ(policies[1], "");
  std::string policyText = joined(x.sections[kSectionCertificatePolicies].lines);
  EXPECT_NE(policyText.find("URL to CPS: http://cps.example/"), std::string::npos) << policyText;
  EXPECT_NE(policyText.find("Text: Notice text"), std::string::npos) << policyText;
  EXPECT_NE(policyText.find("Text: Only text"), std::string::npos) << policyText;
  // A policy without description shows its OID text alone.
  EXPECT_NE(policyText.find("\n1 3 6 1 4 1 99999 1\n1.\n"), std::string::npos) << policyText;

  std::string dp = joined(x.sections[kSectionCRLDistributionPoints].lines);
  EXPECT_NE(dp.find("Distribution point name:\n"), std::string::npos) << dp;
  // Parts that the distribution point lacks keep their headings, with an empty line where the
  // content would be.
  EXPECT_NE(dp.find("http://crl2.example/ca.crl\n\nReason flags:\n\nCRL issuer:\n"), std::string::npos) << dp;

  std::string aia = joined(x.sections[kSectionAuthorityInfoAccess].lines);
  EXPECT_NE(aia.find("Access method: "), std::string::npos) << aia;
  // The OID stands in brackets behind the method's name, in the form oidText gives.
  EXPECT_NE(aia.find("(1 3 6 1 5 5 7 48 1)\nAccess location:\n"), std::string::npos) << aia;
  EXPECT_NE(aia.find("http://ocsp.example/"), std::string::npos);

  // Key identifiers as openssl shows them.
  std::string ski = certDlgFixtureText("ee.der.txt");
  size_t at = ski.find("ski=") + 4;
  std::string expected = ski.substr(at, ski.find('\n', at) - at);
  // openssl separates the bytes with colons, the model with blanks.
  std::replace(expected.begin(), expected.end(), ':', ' ');
  std::vector<std::string> subjectKey = lines8(x.sections[kSectionSubjectKeyIdentifier].lines);
  ASSERT_EQ(subjectKey.size(), 2u);
  EXPECT_EQ(subjectKey[0], "Key identifier:");
  // Eight characters are three bytes and the two blanks between them, so only the start of the
  // identifier is compared.
  EXPECT_NE(subjectKey[1].find(expected.substr(0, 8)), std::string::npos) << subjectKey[1] << " / " << expected;
  std::string aki = joined(x.sections[kSectionAuthorityKeyIdentifier].lines);
  EXPECT_NE(aki.find("Authority certificate issuer:\n"), std::string::npos) << aki;
  EXPECT_NE(aki.find("Authority certificate serial number:\n"), std::string::npos) << aki;

  std::string mappings = joined(x.sections[kSectionPolicyMappings].lines);
  // Cuts the text after its first empty line, so just the first mapping is compared, with the
  // issuer's policy before the subject's.
  EXPECT_EQ(mappings.substr(0, mappings.find("\n\n") + 2),
            cert(CE_IFC_POLICYMAPPING_I) + "1 2 3 4\n" + cert(CE_IFC_POLICYMAPPING_S) + "1 2 3 5\n\n");
  std::string constraints = joined(x.sections[kSectionNameConstraints].lines);
  // Position 0 also fixes the order: permitted subtrees open the section.
  EXPECT_EQ(constraints.find("Permitted subtrees:\nBase:\n"), 0u) << constraints;
  EXPECT_NE(constraints.find("Excluded subtrees:\nBase:\n"), std::string::npos) << constraints;
  EXPECT_TRUE(x.sections[kSectionSubjectDirectoryAttributes].available);
  // A count of 0 is a real value that takes effect at once, so it is shown and not treated as
  // absent.
  EXPECT_EQ(lines8(x.sections[kSectionPolicyConstraints].lines),
            (std::vector<std::string>{cert(CE_IFC_POLICYCONSTRAINT_REQ) + " 0", cert(CE_IFC_POLICYCONSTRAINT_INH) + " 2"}));
  // Each section index needs a title in the catalog, so a new section without a key fails here.
  for (int i = 0; i < kSectionCount; ++i) EXPECT_GT(CertExtensionsWex::titleKey(i), 0) << i;
}

TEST_F(CertViewer, SignatureLawExtensions) {
  CertificateGUIInterfaceWex sigg = model("sigg");
  const CertExtensionsWex& x = sigg.extensions;
  // The limit is the amount times ten to the exponent: 25 * 10^3 = 25000.
  EXPECT_EQ(lines8(x.sections[kSectionMonetaryLimit].lines),
            (std::vector<std::string>{cert(CE_IFC_MONETARYLIMIT_CUR) + " EUR", cert(CE_IFC_MONETARYLIMIT_AMO) + " 25",
                                      cert(CE_IFC_MONETARYLIMIT_EXP) + " 3", cert(CE_IFC_MONETARYLIMIT_LIM) + " 25000"}));
  EXPECT_EQ(lines8(x.sections[kSectionDateOfCertGen].lines),
            std::vector<std::string>{"2004-03-15, 12:00:00 Time (GMT)"});
  EXPECT_EQ(lines8(x.sections[kSectionLiabilityLimitationFlag].lines), std::vector<std::string>{"Set"});
  EXPECT_EQ(lines8(x.sections[kSectionRestriction].lines), std::vector<std::string>{"Nur fuer Tests"});
  EXPECT_EQ(lines8(x.sections[kSectionValidityModel].lines), std::vector<std::string>{"Chain model"});
  std::string qc = joined(x.sections[kSectionQCStatement].lines);
  EXPECT_NE(qc.find(cert(CE_IFC_MONETARYLIMIT_LIM) + " 10000"), std::string::npos) << qc;
  EXPECT_TRUE(x.sections[kSectionProcuration].available);
  EXPECT_NE(joined(x.sections[kSectionProcuration].lines).find("Proc CA"), std::string::npos);
  // The signature-law alternative name: one name entry, a T.61 value.
  std::vector<std::string> san = lines8(x.sections[kSectionSubjectAltName].lines);
  // One line in all, so index 0 below exists and no further name was added.
  ASSERT_EQ(san.size(), 1u);
  EXPECT_NE(san[0].find(": Max Mustermann"), std::string::npos) << san[0];
  // Admission, declaration of majority, chip card serial number and public
  // key reference are shown with their decoded values too.
  for (int section : {kSectionAdmission, kSectionDeclarationOfMajority, kSectionICCSN, kSectionPKReference})
    EXPECT_TRUE(x.sections[section].available) << section;
  EXPECT_NE(joined(x.sections[kSectionAdmission].lines).find("Notar"), std::string::npos);
  EXPECT_NE(joined(x.sections[kSectionDeclarationOfMajority].lines).find("DE"), std::string::npos);
  // This section takes its label from CE_IFC_PKREFERENCE_ACRO, so a change to that catalog text
  // shows here too.
  EXPECT_NE(joined(x.sections[kSectionICCSN].lines).find(cert(CE_IFC_PKREFERENCE_ACRO) + " ABC"), std::string::npos);
  // Here the last byte keeps a blank behind it, which toHexLines would not leave.
  EXPECT_EQ(lines8(x.sections[kSectionPKReference].lines), std::vector<std::string>{"0A 1B "});
}

TEST_F(CertViewer, UnknownExtensionsAreDumped) {
  CertificateGUIInterfaceWex m = model("unknowncrit");
  const auto& unknown = m.extensions.unknownExtensions;
  // Stops the test before unknown[0] and unknown[1] are read if an extension was not collected.
  ASSERT_EQ(unknown.size(), 2u);
  // Neither OID has a description: the OID text is the title.
  EXPECT_EQ(utf8(unknown[0].title), "1 3 6 1 4 1 99999 7");
  EXPECT_EQ(utf8(unknown[1].title), "1 3 6 1 4 1 99999 8");
  // The whole dump is a single display line that contains its own CR LF pairs; each value in it is
  // followed by two of them.
  ASSERT_EQ(unknown[0].lines.size(), 1u);
  std::string dump = utf8(unknown[0].lines[0]);
  EXPECT_NE(dump.find(" Prüfung\r\n\r\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find(" 42\r\n\r\n"), std::string::npos) << dump;
  EXPECT_EQ(utf8(unknown[1].lines[0]), "Zusatz\r\n\r\n");
}

TEST_F(CertViewer, SharedFormats) {
  // A time in UTC says so; one without its zone names none.
  EXPECT_EQ(utf8(formatDateTime("20060131120000Z")), "2006-01-31, 12:00:00 Time (GMT)");
  EXPECT_EQ(utf8(formatDateTime("20010101000000Z")), "2001-01-01, 00:00:00 Time (GMT)");
  EXPECT_EQ(utf8(formatDateTime("20010101000000")), "2001-01-01, 00:00:00 Time");
  // The fields are cut from fixed positions. Those beyond the end come out empty and leave their
  // separators, so a short input gives an odd text but no failure.
  EXPECT_EQ(utf8(formatDateTime("2006")), "2006--, :: Time");
  std::string hex17;
  for (int i = 0; i < 17; ++i) hex17 += "AB ";
  DisplayLines lines = toHexLines(hex17);
  // 17 bytes split into 16 and 1, and the blank at the end of the input adds no third line.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(utf8(lines[1]), "AB");
  EXPECT_EQ(lines[0].size(), 16u * 3 - 1);
  // Exactly 16 bytes fill one line; no empty second one may follow.
  EXPECT_EQ(toHexLines(hex17.substr(0, 16 * 3 - 1)).size(), 1u);
  // Empty input still gives one line, an empty one, so index 0 can be read.
  EXPECT_EQ(toHexLines("").size(), 1u);
  EXPECT_EQ(toHexLines("")[0], u"");
  EXPECT_EQ(utf8(oidText(ObjectIdentifier("1 2 3", u"Name"))), "Name(1 2 3)");
  // When the name equals the OID text, the number is shown once instead of being repeated in
  // brackets.
  EXPECT_EQ(utf8(oidText(ObjectIdentifier("1 2 3", u"1 2 3"))), "1 2 3");
  // A negative width counts as 0, so a caller may subtract lengths without checking the sign.
  EXPECT_EQ(blanks(-2), u"");
  EXPECT_EQ(blanks(3), u"   ");
}

TEST_F(CertViewer, GermanCatalogTexts) {
  // Replaces the English catalog from SetUp and has to come before model(), since the texts are
  // fixed when the model is initialised.
  initMsgMaps(kCatalogGerman);
  CertificateGUIInterfaceWex m = model("ee");
  // "Uhr (GMT)" has 9 characters, so this compares the end of the line.
  EXPECT_EQ(utf8(m.validity[0]).substr(utf8(m.validity[0]).size() - 9), "Uhr (GMT)");
  EXPECT_EQ(utf8(m.validity[0]).rfind(utf8(getCertMsgText(CE_IFC_VAL_PRE)), 0), 0u);
  EXPECT_EQ(utf8(m.extensions.sections[kSectionKeyUsage].lines[0]), utf8(getCertMsgText(CE_IFC_KEYUSAGE_TRUE)));
  // The fixture's own tests would select English again in SetUp, but other tests in the same
  // process rely on finding it.
  initMsgMaps(kCatalogEnglish);
}

}  // namespace
