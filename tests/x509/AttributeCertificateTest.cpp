// Attribute certificates: every attribute type, the holder forms, the
// comparison data for the store and malformed bodies.
#include <gtest/gtest.h>

#include "x509/X509AttributeCertificate.h"
#include "x509/X509Certificate.h"
#include "x509/X509Fixtures.h"
#include "core/Exceptions.h"
#include "x509/DerAccess.h"

namespace {

ASN1Object element(const std::string& name) {
  ASN1Object node;
  EXPECT_TRUE(node.parse(readX509Fixture(name))) << name;
  return node;
}

template <class T>
const T* attributeOf(const X509AttributeCertificate& ac, size_t index) {
  if (static_cast<int>(index) >= ac.info.attributes.count()) return nullptr;
  return dynamic_cast<const T*>(ac.info.attributes.at(static_cast<int>(index)).get());
}

// An attribute element with its values: SEQUENCE { OID, SET { values } }.
ByteVec attributeElement(const std::string& oid, std::initializer_list<ByteVec> values) {
  return derSeq({derOid(oid), derTlv(0x31, derCat(values))});
}

}  // namespace

TEST(AttributeCertificateTest, EveryAttributeType) {
  X509AttributeCertificate ac;
  ASSERT_TRUE(ac.parse(element("ac-full.der")));
  const AttributeCertificateInfo& info = ac.getInfo();
  EXPECT_EQ(info.version, 2);
  EXPECT_TRUE(ac.isHolderIssuerAndSerial());
  EXPECT_EQ(info.holderIssuerAndSerial.serial, "4096");
  EXPECT_EQ(info.serialNumber, "4711");
  EXPECT_EQ(info.validity.notBefore, "20240101000000Z");
  EXPECT_TRUE(info.hasIssuerUniqueID);
  EXPECT_EQ(info.issuerUniqueID, "10101010");
  EXPECT_TRUE(info.authorityKeyIdentifier.present);
  EXPECT_EQ(getLabelLocal(*info.issuer.getDirectoryName(), "2 5 4 3"), "Test Root");
  // Eleven recognised attributes; the unknown type is skipped.
  ASSERT_EQ(info.attributes.count(), 11);

  const auto* procuration = attributeOf<ProcurationAttribute>(ac, 0);
  ASSERT_NE(procuration, nullptr);
  EXPECT_EQ(procuration->value(0).country, "DE");
  EXPECT_EQ(procuration->value(0).typeOfSubstitution, "Bevollmaechtigter");
  EXPECT_TRUE(procuration->value(0).signingFor.hasThirdPerson);
  const auto* admission = attributeOf<AdmissionAttribute>(ac, 1);
  ASSERT_NE(admission, nullptr);
  EXPECT_EQ(admission->value(0).contentsOfAdmissions.at(0).admissionAuthority.names.at(0).uniformResourceIdentifier,
            "http://kammer.example/");
  const auto* additional = attributeOf<AdditionalInformationAttribute>(ac, 2);
  ASSERT_NE(additional, nullptr);
  TextLines lines;
  additional->toText(lines);
  EXPECT_EQ(lines, (TextLines{u"xy "}));
  const auto* restriction = attributeOf<RestrictionAttribute>(ac, 3);
  ASSERT_NE(restriction, nullptr);
  lines.clear();
  restriction->toText(lines);
  EXPECT_EQ(lines, (TextLines{u"abc", u"ab"}));
  const auto* majority = attributeOf<DeclarationOfMajorityAttribute>(ac, 4);
  ASSERT_NE(majority, nullptr);
  EXPECT_EQ(majority->value(0).notYoungerThan, "18");

  const auto* service = attributeOf<ServiceAuthenticationInformation>(ac, 5);
  ASSERT_NE(service, nullptr);
  ASSERT_EQ(service->getCount(), 1);
  EXPECT_EQ(service->getService(0).uniformResourceIdentifier, "http://service.example/");
  EXPECT_EQ(service->getIdent(0).rfc822Name, "user@example.org");
  EXPECT_EQ(service->getAuthInfo(0), "01 FF ");
  const auto* access = attributeOf<AccessIdentity>(ac, 6);
  ASSERT_NE(access, nullptr);
  EXPECT_EQ(access->getAuthInfo(0), "");
  lines.clear();
  access->toText(lines);
  EXPECT_EQ(lines.size(), 4u);  // service label and name, ident label and name

  const auto* charging = attributeOf<ChargingIdentity>(ac, 7);
  ASSERT_NE(charging, nullptr);
  ASSERT_EQ(charging->records.size(), 1u);
  EXPECT_TRUE(charging->records[0].hasPolicyAuthority);
  EXPECT_EQ(charging->records[0].values, (std::vector<std::u16string>{u"abc", u"01 FF ", u"1 2 3 4"}));
  const auto* group = attributeOf<Group>(ac, 8);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->records.at(0).values, (std::vector<std::u16string>{u"group1"}));
  lines.clear();
  group->toText(lines);
  EXPECT_EQ(lines, (TextLines{u"1.:", u"Value:", u"group1"}));

  const auto* role = attributeOf<Role>(ac, 9);
  ASSERT_NE(role, nullptr);
  EXPECT_TRUE(role->records.at(0).hasRoleAuthority);
  EXPECT_EQ(role->records.at(0).roleName.uniformResourceIdentifier, "urn:role:signer");
  const auto* clearance = attributeOf<Clearance>(ac, 10);
  ASSERT_NE(clearance, nullptr);
  const ClearanceSyntax& record = clearance->records.at(0);
  EXPECT_EQ(record.classList, "000100");
  EXPECT_TRUE(record.isConfidential());
  EXPECT_FALSE(record.isUnclassified() || record.isSecret());
  EXPECT_EQ(record.securityCategories.size(), 1u);
  lines.clear();
  record.classListToText(lines);
  EXPECT_EQ(lines, (TextLines{u"confidential"}));

  // Copies share the attribute objects.
  const Attribute* first = info.attributes.at(0).get();
  int32_t before = first->refCount();
  {
    X509AttributeCertificate copy(ac);
    EXPECT_EQ(copy.info.attributes.at(0).get(), first);
    EXPECT_EQ(first->refCount(), before + 1);
  }
  EXPECT_EQ(first->refCount(), before);
  ac.reset();
  EXPECT_TRUE(ac.signatureValue.empty());
  EXPECT_EQ(ac.info.attributes.count(), 11);
}

TEST(AttributeCertificateTest, HolderMatchesItsCertificate) {
  X509Certificate ee;
  ASSERT_TRUE(ee.init(readX509Fixture("ee.der"), false));
  X509Certificate other;
  ASSERT_TRUE(other.init(readX509Fixture("ca.der"), false));
  for (const char* file : {"ac-full.der", "ac-names.der"}) {
    SCOPED_TRACE(file);
    X509AttributeCertificate ac;
    ASSERT_TRUE(ac.parse(element(file)));
    bool form = false;
    ac.getHolder(form);
    ByteVec reference;
    ASSERT_TRUE(ac.getHolderCompareData(reference));
    ByteVec data{0x01, 0x02};
    ASSERT_TRUE(X509AttributeCertificate::getCompareCertData(ee, form, data));
    EXPECT_EQ(data, reference);
    X509AttributeCertificate::getCompareCertData(other, form, data);
    EXPECT_NE(data, reference);
    EXPECT_TRUE(ac.getASN1Object().compareBytes(readX509Fixture(file)));
  }
  X509AttributeCertificate names;
  ASSERT_TRUE(names.parse(element("ac-names.der")));
  EXPECT_FALSE(names.isHolderIssuerAndSerial());
  EXPECT_EQ(names.getInfo().version, 1);
  EXPECT_FALSE(names.getInfo().hasIssuerUniqueID);
}

TEST(AttributeCertificateTest, MalformedBodiesFailCleanly) {
  for (const char* file : {"ac-badvalue.der", "ac-badholder.der", "ac-badrole.der", "ac-fourchildren.der"}) {
    X509AttributeCertificate ac;
    EXPECT_FALSE(ac.parse(element(file))) << file;
  }
  ByteVec full = readX509Fixture("ac-full.der");
  for (size_t n = 0; n < full.size(); n += 5) {
    ASN1Object node;
    node.parse(ByteVec(full.begin(), full.begin() + n));
    X509AttributeCertificate ac;
    EXPECT_FALSE(ac.parse(node));
  }
  X509AttributeCertificate notSeq;
  EXPECT_FALSE(notSeq.parse(derNode(hexToBytes("02 01 01"))));
}

TEST(AttributeCertificateTest, AttributeFormsFrame) {
  struct Case {
    ByteVec element;
    bool ok;
  };
  ByteVec uri = derText(0x86, "urn:x");
  const Case cases[] = {
      {attributeElement("2.5.24.72", {derSeq({derTlv(0xA1, uri)})}), true},
      {derSeq({derOid("2.5.24.72"), derSet({}), derSet({})}), false},               // two SETs
      {derSeq({derOid("2.5.24.72"), derSeq({derSeq({derTlv(0xA1, uri)})})}), false},  // SEQUENCE instead of SET
      {attributeElement("2.5.24.72", {}), true},                                     // empty SET
      {attributeElement("2.5.1.5.55", {derSeq({derOid("1.2.3"), derSet({})})}), true},
      {attributeElement("2.5.1.5.55", {derSeq({derOid("1.2.3"), derSet({derSeq({hexToBytes("02 01 01"), uri})})})}), false},
      {attributeElement("1.3.6.1.5.5.7.10.3", {derSeq({derSeq({hexToBytes("02 01 07")})})}), false},
      {attributeElement("1.3.6.1.5.5.7.10.3", {derSeq({derTlv(0xA0, uri), derSeq({}), hexToBytes("05 00")})}), true},
  };
  for (const Case& c : cases) {
    ASN1Object node = derNode(c.element);
    std::string oid = decodedText(*node.children[0]);
    RefPtr<Attribute> attribute;
    if (oid == "2 5 24 72") attribute = new Role();
    else if (oid == "2 5 1 5 55") attribute = new Clearance();
    else attribute = new ChargingIdentity();
    ASSERT_TRUE(attribute->parse(node));
    EXPECT_EQ(attribute->expandAttribute(), c.ok);
  }
  Clearance clearance;
  ASSERT_TRUE(clearance.parse(derNode(attributeElement("2.5.1.5.55", {derSeq({derOid("1.2.3"), derSet({})})}))));
  ASSERT_TRUE(clearance.expandAttribute());
  EXPECT_EQ(clearance.records.at(0).classList, "010000");
  EXPECT_TRUE(clearance.records.at(0).isUnclassified());
  Clearance onlyPolicy;
  ASSERT_TRUE(onlyPolicy.parse(derNode(attributeElement("2.5.1.5.55", {derSeq({derOid("1.2.3")})}))));
  EXPECT_THROW(onlyPolicy.expandAttribute(), IndexException);

  // A first element that is no OID is copied as a value.
  Role noType;
  ASSERT_TRUE(noType.parse(derNode(derSeq({hexToBytes("02 01 01"), derSet({})}))));
  EXPECT_TRUE(noType.type.oidText.empty());
  EXPECT_EQ(noType.values.node().children.count(), 2);
  RestrictionAttribute emptySet;
  ASSERT_TRUE(emptySet.parse(derNode(attributeElement("1.3.36.8.3.8", {}))));
  EXPECT_TRUE(emptySet.expandExtensionAttribute());
  EXPECT_TRUE(emptySet.valueObjects.empty());
}

TEST(AttributeCertificateTest, ExtensionFormsKeepEveryValueInOrder) {
  ByteVec third = derTlv(0xA3, derText(0x86, "urn:first"));
  ByteVec second = derTlv(0xA3, derText(0x86, "urn:second"));
  ProcurationAttribute procuration;
  ASSERT_TRUE(procuration.parse(derNode(attributeElement(
      "1.3.36.8.3.2", {derSeq({derTlv(0xA1, derText(0x13, "DE")), third}), derSeq({second})}))));
  ASSERT_TRUE(procuration.expandExtensionAttribute());
  ASSERT_EQ(procuration.valueObjects.size(), 2u);
  TextLines lines;
  procuration.toText(lines);
  // Country, signing-for, third person, URL; then signing-for, third person, URL.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[3], u"URL:urn:first");
  EXPECT_EQ(lines[6], u"URL:urn:second");
  // A value that is no procuration fails the expansion.
  ProcurationAttribute broken;
  ASSERT_TRUE(broken.parse(derNode(attributeElement("1.3.36.8.3.2", {derSeq({})}))));
  EXPECT_FALSE(broken.expandExtensionAttribute());
}
