// The certificate record, its parser and the queries, against what openssl
// reads from the same files.
#include <gtest/gtest.h>

#include <utility>

#include "asn1/ASN1Decoder.h"
#include "asn1/OidNameIfc.h"
#include "core/Exceptions.h"
#include "core/UniString.h"
#include "x509/CertParser.h"
#include "x509/X509Certificate.h"
#include "x509/DerAccess.h"
#include "x509/X509Fixtures.h"

namespace {

X509Certificate load(const std::string& name) {
  X509Certificate cert;
  EXPECT_TRUE(cert.init(readX509Fixture(name), false)) << name;
  EXPECT_TRUE(cert.valid) << name;
  return cert;
}

void expectNameMatches(const Name& name, const std::vector<std::pair<std::string, std::string>>& expected,
                       const std::string& label) {
  ASSERT_EQ(name.attributes.size(), expected.size()) << label;
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(name.attributes[i].type.oidText, expected[i].first) << label << " " << i;
    ASSERT_FALSE(name.attributes[i].values.empty());
    EXPECT_EQ(utf16ToUtf8(displayValue(name.attributes[i].values.front())), expected[i].second) << label << " " << i;
  }
}

// Names every OID "name of <text>" and counts the lookups.
class CountingOidNames : public OidNameIfc {
 public:
  std::u16string getName(const std::string& oid) const override {
    ++asked;
    return u"name of " + UString(oid);
  }
  mutable int asked = 0;
};

}  // namespace

TEST(CertificateTest, ParsingLooksUpNoOidNameUntilOneIsRead) {
  CountingOidNames names;
  setOidNames(&names);
  std::vector<X509Certificate> certs;
  for (const char* file : {"ca.der", "ee.der", "sigg.der", "v1.der"}) certs.push_back(load(file));
  EXPECT_EQ(names.asked, 0);
  const ObjectIdentifier& type = certs[1].subject.attributes.front().type;
  EXPECT_EQ(type.getName(), u"name of " + UString(type.oidText));
  EXPECT_EQ(certs[0].signatureAlgorithm.algorithm.getName(), u"name of 1 2 840 113549 1 1 11");
  EXPECT_EQ(names.asked, 2);
  setOidNames(nullptr);
}

TEST(CertificateTest, FieldsAgreeWithOpenssl) {
  for (const char* file : {"ca.der", "ee.der", "sigg.der", "v1.der", "y1999.der"}) {
    SCOPED_TRACE(file);
    X509Certificate cert = load(file);
    OpensslView view = readOpensslView(file);
    EXPECT_EQ(withoutSignOctet(cert.serialNumberHex), pairs(view.values["serial"]));
    EXPECT_EQ(cert.validity.notBefore, compactTime(view.values["notBefore"]));
    EXPECT_EQ(cert.validity.notAfter, compactTime(view.values["notAfter"]));
    expectNameMatches(cert.subject, view.subject, "subject");
    expectNameMatches(cert.issuer, view.issuer, "issuer");
    if (view.values.count("ski")) {
      std::string ski;
      for (char c : view.values["ski"]) ski += c == ':' ? ' ' : c;
      EXPECT_EQ(cert.subjectKeyIdentifier.keyIdentifier, ski + " ");
    }
    std::string fingerprint;
    cert.getTBSFingerprint(fingerprint);
    std::string expected;
    for (char c : pairs(view.values["sha1tbs"])) expected += static_cast<char>(std::toupper(c));
    EXPECT_EQ(fingerprint, expected);
    EXPECT_EQ(cert.subjectPublicKeyInfo.publicKey.kind, kKeyPkcs1Rsa);
    EXPECT_EQ(cert.signatureAlgorithm.algorithm.oidText, "1 2 840 113549 1 1 11");
    EXPECT_EQ(cert.signatureValue.size(), 257u);
    EXPECT_EQ(cert.signatureBits.size(), 2048u);
  }
}

TEST(CertificateTest, VersionsAndElementIndices) {
  X509Certificate v1 = load("v1.der");
  EXPECT_TRUE(v1.isVersion1());
  EXPECT_EQ(v1.serialNumberIndex, 0);
  EXPECT_EQ(v1.issuerIndex, 2);
  EXPECT_EQ(v1.subjectIndex, 4);
  EXPECT_EQ(v1.subjectPublicKeyInfoIndex, 5);
  X509Certificate v3 = load("ee.der");
  EXPECT_TRUE(v3.isVersion3());
  EXPECT_EQ(v3.serialNumberIndex, 1);
  EXPECT_EQ(v3.issuerIndex, 3);
  EXPECT_EQ(v3.subjectIndex, 5);
  EXPECT_EQ(v3.subjectPublicKeyInfoIndex, 6);
  // The elements are the certificate's own bytes.
  EXPECT_TRUE(v3.getIssuerObject()->compareBytes(v3.issuer.der.node()));
  EXPECT_TRUE(v3.getSubjectObject()->compareBytes(v3.subject.der.node()));
  EXPECT_EQ(v3.getSerialNumberObject()->content, hexToBytes("1000"));
}

TEST(CertificateTest, TwoDigitYearsFiftyToNinetyNineAreNineteenHundreds) {
  X509Certificate cert = load("y1999.der");
  EXPECT_EQ(cert.validity.notBefore, "19991231235959Z");
  EXPECT_EQ(cert.validity.notAfter, "20301231235959Z");
}

TEST(CertificateTest, CopyIsIndependentAndMoveHandsTheTreeOver) {
  X509Certificate source = load("ee.der");
  X509Certificate copy(source);
  EXPECT_NE(&copy.certificateTree.node(), &source.certificateTree.node());
  EXPECT_TRUE(copy.certificateTree.node().compareBytes(source.certificateTree.node()));
  source.reset();
  EXPECT_TRUE(copy.valid);
  EXPECT_EQ(copy.subjectAltNameSIGI.generalNames.names.size(), 8u);
  EXPECT_EQ(copy.getSubjectLabel("2 5 4 3"), "Max Mustermann");
  const ASN1Object* tree = &copy.certificateTree.node();
  X509Certificate moved(std::move(copy));
  EXPECT_EQ(&moved.certificateTree.node(), tree);
  X509Certificate assigned;
  assigned = moved;
  EXPECT_EQ(assigned.serialNumber, "4096");
}

// Copies share the tree; a change through one of them (the element getters
// for changing, node()) is never seen by another, whichever was made first.
TEST(CertificateTest, CopiesShareTheTreeButNeverItsChanges) {
  const X509Certificate source = load("ee.der");
  ByteVec original;
  ASSERT_TRUE(source.certificateTree.node().getData(original));

  X509Certificate copy(source);
  EXPECT_EQ(&std::as_const(copy).certificateTree.node(), &source.certificateTree.node());
  X509Certificate assigned;
  assigned = source;
  EXPECT_EQ(&std::as_const(assigned).certificateTree.node(), &source.certificateTree.node());

  // Changed after the copy: the copy gets a tree of its own first.
  copy.getSerialNumberObject()->content = ByteVec{0x01};
  EXPECT_NE(&std::as_const(copy).certificateTree.node(), &source.certificateTree.node());
  ByteVec bytes;
  ASSERT_TRUE(source.certificateTree.node().getData(bytes));
  EXPECT_EQ(bytes, original);
  EXPECT_EQ(std::as_const(assigned).getTBSChild(assigned.serialNumberIndex).content,
            source.getTBSChild(source.serialNumberIndex).content);

  // Handed out for changing before the copy: changes through the element
  // held stay with its certificate.
  X509Certificate holder(source);
  ASN1Object* serial = holder.getSerialNumberObject();
  X509Certificate later(holder);
  serial->content = ByteVec{0x02};
  EXPECT_EQ(std::as_const(later).getTBSChild(later.serialNumberIndex).content,
            source.getTBSChild(source.serialNumberIndex).content);
  ASN1Object& tree = holder.certificateTree.node();
  X509Certificate third;
  third = holder;
  tree.children.clear();
  bytes.clear();
  ASSERT_TRUE(std::as_const(third).certificateTree.node().getData(bytes));
  EXPECT_NE(bytes, original);  // the serial changed above
  EXPECT_EQ(std::as_const(third).getTBSChild(third.serialNumberIndex).content, (ByteVec{0x02}));
  EXPECT_EQ(childCount(std::as_const(holder).certificateTree.node()), 0);

  // An extension's value is shared the same way.
  Extension extension = source.keyUsage;
  ASSERT_FALSE(source.keyUsage.extnValue.empty());
  EXPECT_EQ(&std::as_const(extension).extnValue.node(), &source.keyUsage.extnValue.node());
  extension.extnValue.node().content = ByteVec{0x03};
  EXPECT_NE(source.keyUsage.extnValue.node().content, (ByteVec{0x03}));
}

TEST(CertificateTest, ResetEmptiesEverythingAndAReparseLeavesNoExtensionBehind) {
  X509Certificate cert = load("sigg.der");
  EXPECT_TRUE(cert.validityModel.present);
  cert.setQualifiedState(true);
  cert.reset();
  EXPECT_FALSE(cert.valid);
  EXPECT_FALSE(cert.isQualifiedState);
  EXPECT_EQ(cert.issuerIndex + cert.subjectIndex + cert.serialNumberIndex + cert.subjectPublicKeyInfoIndex, 0);
  EXPECT_FALSE(cert.validityModel.present);
  EXPECT_TRUE(cert.issuer.attributes.empty());
  EXPECT_THROW(cert.getIssuerObject(), IndexException);
  ASSERT_TRUE(cert.init(readX509Fixture("v1.der"), false));
  EXPECT_FALSE(cert.validityModel.present);
  EXPECT_FALSE(cert.keyUsage.present);
  EXPECT_TRUE(cert.unknownExtensions.empty());
}

TEST(CertificateTest, WrappedFormReadsTheInnerCertificate) {
  ByteVec der = readX509Fixture("ca.der");
  ByteVec oid = hexToBytes("06092A864886F70D010701");
  ByteVec body = oid;
  body.insert(body.end(), der.begin(), der.end());
  ByteVec wrapped{0x30, 0x82, static_cast<uchar>(body.size() >> 8), static_cast<uchar>(body.size() & 0xFF)};
  wrapped.insert(wrapped.end(), body.begin(), body.end());
  X509Certificate cert;
  ASSERT_TRUE(cert.init(wrapped, false));
  EXPECT_TRUE(cert.certificateTree.node().compareBytes(der));
  EXPECT_EQ(cert.getSubjectLabel("2 5 4 3"), "Test Root");
}

TEST(CertificateTest, RefusedInputLeavesTheRecord) {
  X509Certificate cert = load("ca.der");
  EXPECT_FALSE(cert.init(ByteVec{}, false));
  EXPECT_FALSE(cert.init(hexToBytes("30 03 02 01"), false));
  EXPECT_TRUE(cert.valid);
  // A parser failure resets first.
  EXPECT_FALSE(cert.init(hexToBytes("30 03 02 01 05"), false));
  EXPECT_FALSE(cert.valid);
}

TEST(CertificateTest, LabelsPreferTheirOrder) {
  X509Certificate cert = load("ee.der");
  EXPECT_EQ(cert.getSubjectLabel("2 5 4 3"), "Max Mustermann");
  EXPECT_EQ(cert.getSubjectLabel("2 5 4 11"), "Entwicklung");
  EXPECT_EQ(cert.getIssuerLabelText("2 5 4 99"), "Beispiel CA");
  std::u16string label;
  cert.getIssuerLabel(label, "2 5 4 3");
  EXPECT_EQ(label, u"Test Root");
  X509Certificate sigg = load("sigg.der");
  EXPECT_EQ(sigg.getSubjectLabel("2 5 4 10"), "Erika Mustermann");
}

TEST(CertificateTest, RevocationAndResponderAddresses) {
  X509Certificate cert = load("ee.der");
  EXPECT_EQ(cert.getCRLAddressLdap(), "ldap://ldap.example/cn=CRL?certificateRevocationList");
  EXPECT_EQ(cert.getCRLAddressHttp(), "http://crl.example/ca.crl");
  std::vector<std::string> all;
  EXPECT_TRUE(cert.getCRLAddresses(all));
  EXPECT_EQ(all, (std::vector<std::string>{"ldap://ldap.example/cn=CRL?certificateRevocationList",
                                           "http://crl.example/ca.crl", "http://crl2.example/ca.crl"}));
  EXPECT_TRUE(cert.hasCRLAddresses());
  EXPECT_EQ(cert.getOCSPAddress(), "http://ocsp.example/");
  X509Certificate root = load("ca.der");
  EXPECT_EQ(root.getCRLAddressLdap(), "");
  EXPECT_FALSE(root.getCRLAddresses(all));
  EXPECT_TRUE(all.empty());
  EXPECT_FALSE(root.hasCRLAddresses());
  EXPECT_EQ(root.getOCSPAddress(), "");
}

TEST(CertificateTest, SignTimePrefersDateOfCertGen) {
  std::string text;
  load("sigg.der").getCertSignTime(text, true);
  EXPECT_EQ(text, "20040315120000Z");
  X509Certificate ee = load("ee.der");
  ee.getCertSignTime(text, true);
  EXPECT_EQ(text, ee.validity.notBefore);
}

TEST(CertificateTest, IssuerAndSerialStructures) {
  X509Certificate cert = load("ee.der");
  ASN1Object plain;
  ASSERT_TRUE(cert.addIssuerAndSerialNumber(plain, false));
  ByteVec expected{0x30};
  ByteVec issuer;
  cert.getIssuerObject()->getData(issuer);
  ByteVec serial;
  cert.getSerialNumberObject()->getData(serial);
  ByteVec body = issuer;
  body.insert(body.end(), serial.begin(), serial.end());
  ASSERT_LT(body.size(), 128u);
  expected.push_back(static_cast<uchar>(body.size()));
  expected.insert(expected.end(), body.begin(), body.end());
  EXPECT_TRUE(plain.compareBytes(expected));

  ASN1Object wrapped;
  ASSERT_TRUE(cert.addIssuerAndSerialNumber(wrapped, true));
  ByteVec tagged{0xA4, static_cast<uchar>(issuer.size())};
  tagged.insert(tagged.end(), issuer.begin(), issuer.end());
  ByteVec names{0x30, static_cast<uchar>(tagged.size())};
  names.insert(names.end(), tagged.begin(), tagged.end());
  body = names;
  body.insert(body.end(), serial.begin(), serial.end());
  expected = {0x30, static_cast<uchar>(body.size())};
  expected.insert(expected.end(), body.begin(), body.end());
  EXPECT_TRUE(wrapped.compareBytes(expected));
  X509Certificate empty;
  EXPECT_THROW(empty.addIssuerAndSerialNumber(plain, false), IndexException);
}

TEST(CertificateTest, AddToCacheHandsTheCertificateToTheStore) {
  auto& store = x509Environment()->store;
  size_t before = store.cached.size();
  X509Certificate cert;
  ASSERT_TRUE(cert.init(readX509Fixture("ca.der"), true));
  ASSERT_EQ(store.cached.size(), before + 1);
  EXPECT_EQ(store.cached.back().serialNumber, cert.serialNumber);
}

// Hand-built structures for the parser's edge cases.
TEST(CertParserTest, SerialNumbersAndKeys) {
  ASN1Object serial;
  ASSERT_TRUE(serial.parse(hexToBytes("02 02 00 FF")));
  std::string text;
  CertParser::instance().parseSerialNumber(serial, text);
  EXPECT_EQ(text, "255");
  CertParser::instance().parseSerialNumberHex(serial, text);
  EXPECT_EQ(text, "00 FF");

  struct KeyCase {
    const char* hex;
    int32_t kind;
    const char* keySize;
    bool ok;
  };
  const KeyCase cases[] = {
      {"30 12 30 0D 06 09 2A 86 48 86 F7 0D 01 01 01 05 00 03 01 00", 0, "", false},
      {"30 1A 30 0D 06 09 2A 86 48 86 F7 0D 01 01 01 05 00 03 09 00 30 06 02 01 05 02 01 03", kKeyPkcs1Rsa, "", true},
      {"30 14 30 07 06 05 2B 0E 03 02 0B 03 09 00 30 06 02 01 05 02 01 03", kKeyOiwRsa, "", true},
      {"30 16 30 09 06 05 2B 0E 03 02 0B 05 00 03 09 00 30 06 02 01 05 02 01 03", kKeyOiwRsa, "", true},
      {"30 17 30 0A 06 04 55 08 01 01 02 02 04 00 03 09 00 30 06 02 01 05 02 01 03", kKeyX500Rsa, "1024", true},
      {"30 13 30 06 06 04 55 08 01 01 03 09 00 30 06 02 01 05 02 01 03", kKeyX500Rsa, "", false},
      // A key of another algorithm is kept without key values.
      {"30 18 30 0B 06 09 2A 86 48 86 F7 0D 01 01 0B 03 09 00 30 06 02 01 05 02 01 03", kKeyNone, "", true},
      // An RSA key that is no SEQUENCE of two INTEGERs.
      {"30 17 30 0D 06 09 2A 86 48 86 F7 0D 01 01 01 05 00 03 06 00 30 03 02 01 05", 0, "", false},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.hex);
    ASN1Object element;
    ASSERT_TRUE(element.parse(hexToBytes(c.hex)));
    SubjectPublicKeyInfo info;
    bool ok = true;
    try {
      CertParser::instance().parseSubjectPublicKeyInfo(element, info);
    } catch (const std::exception&) {
      ok = false;
    }
    EXPECT_EQ(ok, c.ok);
    if (!ok || !c.ok) continue;
    EXPECT_EQ(info.publicKey.kind, c.kind);
    EXPECT_EQ(info.publicKey.keySizeText, c.keySize);
  }
  ASN1Object rsa;
  ASSERT_TRUE(rsa.parse(hexToBytes("30 1B 30 0D 06 09 2A 86 48 86 F7 0D 01 01 01 05 00 03 0A 00 30 07 02 02 00 C3 02 01 03")));
  SubjectPublicKeyInfo info;
  CertParser::instance().parseSubjectPublicKeyInfo(rsa, info);
  EXPECT_EQ(info.publicKey.modulus, hexToBytes("00 C3"));
  EXPECT_EQ(info.publicKey.modulusText, "00 C3 ");
  EXPECT_TRUE(info.present);
}

TEST(CertParserTest, StructuralFaultsFail) {
  ByteVec der = readX509Fixture("ee.der");
  X509Certificate cert;
  // Every truncation fails cleanly.
  for (size_t n = 0; n < der.size(); n += 7) EXPECT_FALSE(cert.init(ByteVec(der.begin(), der.begin() + n), false));
  ASN1Object tree;
  ASSERT_TRUE(tree.parse(der));
  // TBS with an extra element (a unique identifier): 9 fields.
  ASN1Object tbs = *tree.children[0];
  ASN1Object extra;
  ASSERT_TRUE(extra.parse(hexToBytes("81 02 00 01")));
  tbs.addObject(extra);
  tbs.addObject(extra);
  X509Certificate other;
  EXPECT_THROW(CertParser::instance().parseTBSCertificate(tbs, other, other), BaseException);
  // Extensions wrapper with two children.
  ASN1Object wrapper;
  ASSERT_TRUE(wrapper.parse(hexToBytes("A3 04 30 00 30 00")));
  EXPECT_THROW(CertParser::instance().parseExtensions(wrapper, other, "1"), BaseException);
  ASSERT_TRUE(wrapper.parse(hexToBytes("A3 02 04 00")));
  EXPECT_THROW(CertParser::instance().parseExtensions(wrapper, other, "1"), BaseException);
  ASSERT_TRUE(wrapper.parse(hexToBytes("83 00")));
  EXPECT_THROW(CertParser::instance().parseExtensions(wrapper, other, "1"), BaseException);
}

TEST(CertParserTest, VersionElementDecidesTheFieldCount) {
  auto rebuild = [](const std::string& file, const ByteVec& version, bool replaceFirst) {
    ASN1Object tree = derNode(readX509Fixture(file));
    ASN1Object& tbs = *tree.children[0];
    ByteVec body = version;
    for (int i = replaceFirst ? 1 : 0; i < tbs.children.count(); ++i) tbs.children[i]->getData(body);
    ByteVec alg, sig;
    tree.children[1]->getData(alg);
    tree.children[2]->getData(sig);
    return derSeq({derTlv(0x30, body), alg, sig});
  };
  X509Certificate cert;
  // Version 2 (value 1): no count test, the serial position meets the version.
  EXPECT_FALSE(cert.init(rebuild("ee.der", hexToBytes("A0 03 02 01 01"), true), false));
  // A version-1 certificate with an explicit [0] { 0 } has seven fields.
  EXPECT_FALSE(cert.init(rebuild("v1.der", hexToBytes("A0 03 02 01 00"), false), false));
  // A version-3 certificate without extensions (seven fields) is read.
  ASN1Object tree = derNode(readX509Fixture("ee.der"));
  ASN1Object& tbs = *tree.children[0];
  ByteVec body;
  for (int i = 0; i + 1 < tbs.children.count(); ++i) tbs.children[i]->getData(body);
  ByteVec alg, sig;
  tree.children[1]->getData(alg);
  tree.children[2]->getData(sig);
  ASSERT_TRUE(cert.init(derSeq({derTlv(0x30, body), alg, sig}), false));
  EXPECT_TRUE(cert.isVersion3());
  EXPECT_FALSE(cert.keyUsage.present);
}

TEST(CertParserTest, EachElementIsReadOnlyWithItsOwnTag) {
  struct Case {
    const char* what;
    std::vector<int> path;  // child indices from the certificate
    int identifier;         // new identifier octet; -1 keeps it
    int firstContent;       // new first content octet; -1 keeps it
  };
  const Case cases[] = {
      {"unchanged", {}, -1, -1},
      {"certificate SEQUENCE as 70", {}, 0x70, -1},
      {"tbsCertificate SEQUENCE as 70", {0}, 0x70, -1},
      {"signatureAlgorithm SEQUENCE as 70", {1}, 0x70, -1},
      {"signatureAlgorithm OID as 86", {1, 0}, 0x86, -1},
      {"signatureAlgorithm NULL as 85", {1, 1}, 0x85, -1},
      {"tbs signature NULL as 85", {0, 2, 1}, 0x85, -1},
      {"signature BIT STRING as 83", {2}, 0x83, -1},
      {"signature BIT STRING as 0B", {2}, 0x0B, -1},
      {"signature unused bits 1", {2}, -1, 0x01},
      {"key BIT STRING unused bits 7", {0, 6, 1}, -1, 0x07},
      {"subjectPublicKeyInfo SEQUENCE as 70", {0, 6}, 0x70, -1},
  };
  ByteVec der = readX509Fixture("ee.der");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASN1Object tree;
    ASSERT_TRUE(tree.parse(der));
    ASN1Object* node = &tree;
    for (int index : c.path) {
      ASSERT_LT(index, node->children.count());
      node = node->children[index];
    }
    if (c.identifier >= 0) {
      const uchar octet = static_cast<uchar>(c.identifier);
      node->identifier.assign(&octet, &octet + 1);
    }
    if (c.firstContent >= 0) {
      ASSERT_FALSE(node->content.empty());
      node->content[0] = static_cast<uchar>(c.firstContent);
    }
    ByteVec changed;
    ASSERT_TRUE(tree.getData(changed));
    X509Certificate cert;
    bool unchanged = c.path.empty() && c.identifier < 0;
    EXPECT_EQ(cert.init(changed, false), unchanged);
  }
}
