// Extension classes and the dispatcher on hand-built values.
#include <gtest/gtest.h>

#include "core/Exceptions.h"
#include "x509/X509Extensions.h"
#include "x509/X509Fixtures.h"

namespace {

// Fills a fresh block from the extension elements.
X509Extensions dispatch(std::initializer_list<ByteVec> elements) {
  X509Extensions block;
  EXPECT_TRUE(block.parseExtensions(derNode(derSeq(elements))));
  return block;
}

template <class T>
std::string initError(T& extension, const ByteVec& element) {
  try {
    extension.init(derNode(element));
  } catch (const BaseException& e) {
    return e.message();
  }
  return "<none>";
}

}  // namespace

TEST(ExtensionBaseTest, CommonPartAndItsFailures) {
  KeyUsage usage;
  usage.init(derNode(derExtension("2.5.29.15", hexToBytes("03 02 05 A0"), true)));
  EXPECT_TRUE(usage.present);
  EXPECT_TRUE(usage.critical);
  EXPECT_EQ(usage.extnID.oidText, "2 5 29 15");
  // A BOOLEAN with content 01 is not critical.
  usage.init(derNode(derSeq({derOid("2.5.29.15"), hexToBytes("01 01 01"), derTlv(0x04, hexToBytes("03 02 05 A0"))})));
  EXPECT_FALSE(usage.critical);

  struct Case {
    ByteVec element;
    const char* error;
  };
  const Case cases[] = {
      {derTlv(0x31, {}), "SEQ erwartet!"},
      {derSeq({derOid("2.5.29.15"), hexToBytes("01 01 FF"), hexToBytes("04 00"), hexToBytes("05 00")}),
       "Falsche Anzahl Elemente in SEQ!"},
      {derExtension("2.5.29.14", hexToBytes("04 00")), "Falscher OID"},
      {derSeq({derOid("2.5.29.15"), hexToBytes("01 01 FF")}), "Kein OctetString gefunden!"},
      {derSeq({derOid("2.5.29.15"), hexToBytes("02 01 01"), hexToBytes("04 00")}), "KeyUsage kein Boolean gefunden!"},
      {derSeq({hexToBytes("02 01 01"), hexToBytes("04 00")}), "CertParseError"},
  };
  for (const Case& c : cases) {
    KeyUsage fresh;
    EXPECT_EQ(initError(fresh, c.element), c.error);
    EXPECT_FALSE(fresh.present);
  }
  KeyUsage foreign;
  initError(foreign, derExtension("2.5.29.14", hexToBytes("04 00")));
  EXPECT_EQ(foreign.extnID.oidText, "2 5 29 14");
}

TEST(KeyExtensionsTest, KeyUsageBits) {
  struct Case {
    const char* value;
    bool sign, nonRep, keyEnc, certSign, decipherOnly;
  };
  const Case cases[] = {
      {"03 02 05 A0", true, false, true, false, false},
      {"03 02 07 80", true, false, false, false, false},
      {"03 03 07 80 80", true, false, false, false, true},
      {"03 02 01 06", false, false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    KeyUsage usage;
    usage.init(derNode(derExtension("2.5.29.15", hexToBytes(c.value))));
    EXPECT_EQ(usage.digitalSignature, c.sign);
    EXPECT_EQ(usage.nonRepudiation, c.nonRep);
    EXPECT_EQ(usage.keyEncipherment, c.keyEnc);
    EXPECT_EQ(usage.keyCertSign, c.certSign);
    EXPECT_EQ(usage.decipherOnly, c.decipherOnly);
  }
  KeyUsage usage;
  usage.init(derNode(derExtension("2.5.29.15", hexToBytes("03 02 05 A0"))));
  EXPECT_TRUE(usage.allowsSigning());
  EXPECT_TRUE(usage.allowsEncryption());
  EXPECT_TRUE(usage.allowsDecryption());
  EXPECT_FALSE(usage.isKeyCertSign());
  std::ostringstream flags;
  usage.printFlags(flags);
  EXPECT_EQ(flags.str(), "1:0:1:0:0:0:0:0:0");
  KeyUsage absent;
  EXPECT_FALSE(absent.allowsSigning() || absent.allowsEncryption() || absent.allowsDecryption() ||
               absent.isKeyCertSign());
  EXPECT_EQ(initError(absent, derExtension("2.5.29.15", hexToBytes("04 01 00"))), "Kein Bitstring");
}

TEST(KeyExtensionsTest, ExtendedKeyUsageBasicConstraintsAndIdentifiers) {
  ExtKeyUsage eku;
  eku.init(derNode(derExtension("2.5.29.37", derSeq({derOid("1.3.6.1.5.5.7.3.8"), derOid("1.3.6.1.5.5.7.3.5")}))));
  EXPECT_TRUE(eku.timeStamping);
  ASSERT_EQ(eku.otherPurposes.size(), 1u);
  EXPECT_EQ(eku.otherPurposes[0].oidText, "1 3 6 1 5 5 7 3 5");
  ExtKeyUsage bad;
  EXPECT_EQ(initError(bad, derExtension("2.5.29.37", derSeq({hexToBytes("02 01 01")}))), "Kein OID!");

  struct BcCase {
    const char* value;
    bool cA;
    const char* path;
  };
  // The BOOLEAN is read as a BOOLEAN: a SEQUENCE of the INTEGER alone is
  // the path length of a non-CA.
  const BcCase bc[] = {{"30 06 01 01 FF 02 01 03", true, "3"}, {"30 00", false, ""}, {"30 03 02 01 05", false, "5"},
                       {"30 03 01 01 FF", true, ""}};
  for (const BcCase& c : bc) {
    BasicConstraints constraints;
    constraints.init(derNode(derExtension("2.5.29.19", hexToBytes(c.value))));
    EXPECT_EQ(constraints.cA, c.cA) << c.value;
    EXPECT_EQ(constraints.pathLenConstraint, c.path) << c.value;
  }
  BasicConstraints notSeq;
  EXPECT_EQ(initError(notSeq, derExtension("2.5.29.19", hexToBytes("02 01 05"))), "Keine Sequence für BasicConstraints");

  SubjectKeyIdentifier ski;
  ski.init(derNode(derExtension("2.5.29.14", hexToBytes("04 03 01 02 0A"))));
  EXPECT_EQ(ski.keyIdentifier, "01 02 0A ");

  AuthorityKeyIdentifier aki;
  aki.init(derNode(derExtension("2.5.29.35", hexToBytes("30 08 80 02 01 02 82 02 00 FF"))));
  EXPECT_EQ(aki.keyIdentifier, "01 02 ");
  EXPECT_EQ(aki.authorityCertSerialNumber, "255");
  EXPECT_EQ(aki.authorityCertSerialNumberHex, "00 FF");
  EXPECT_TRUE(aki.hasKeyIdentifier && aki.hasAuthorityCertSerialNumber);
  EXPECT_FALSE(aki.hasAuthorityCertIssuer);

  PrivateKeyUsagePeriod period;
  period.init(derNode(derExtension("2.5.29.16", derSeq({derText(0x80, "20040101000000Z")}))));
  EXPECT_EQ(period.notBefore.substr(0, 12), "32 30 30 34 ");
  PrivateKeyUsagePeriod three;
  EXPECT_EQ(initError(three, derExtension("2.5.29.16", hexToBytes("30 06 80 00 81 00 82 00"))), "");
}

TEST(NameExtensionsTest, AlternativeNameReadings) {
  ByteVec siggName =
      derSeq({derTlv(0xA0, derCat({derOid("0.2.262.1.10.3.0"),
                                   derTlv(0xA0, derSeq({derSet({derSeq({derOid("2.5.4.3"), derText(0x14, "Max")})})}))}))});
  X509Extensions block = dispatch({derExtension("2.5.29.17", siggName), derExtension("2.5.29.18", derSeq({derText(0x81, "a@b.c")}))});
  ASSERT_TRUE(block.subjectAltName.present);
  EXPECT_FALSE(block.subjectAltNameSIGI.present);
  ASSERT_EQ(block.subjectAltName.entries.size(), 1u);
  EXPECT_EQ(block.subjectAltName.entries[0].type.oidText, "2 5 4 3");
  EXPECT_EQ(block.subjectAltName.entries[0].values[0].substr(0, 10), "T61STRING ");
  EXPECT_FALSE(block.issuerAltName.present);
  ASSERT_TRUE(block.issuerAltNameSIGI.present);
  EXPECT_EQ(block.issuerAltNameSIGI.generalNames.names[0].rfc822Name, "a@b.c");

  struct Case {
    ByteVec value;
    const char* error;
  };
  const Case cases[] = {
      {derSeq({derText(0x81, "a@b.c")}), "!!! [0] erwartet für SubjectAltName.setExtnValue"},
      {derSeq({derTlv(0xA0, derCat({derOid("1.2.3"), derTlv(0xA0, derText(0x0C, "x"))}))}), "!!! OID nicht unterstützt"},
      {derSeq({derTlv(0xA0, derCat({derOid("0.2.262.1.10.3.0"),
                                    derTlv(0xA0, derSeq({derSet({derSeq({derOid("2.5.4.3"), derText(0x13, "Max")})})}))}))}),
       "!!! T61 erwartet für SubjectAltName.setExtnValue val6.1"},
  };
  for (const Case& c : cases) {
    SubjectAltName san;
    try {
      san.init(derNode(derExtension("2.5.29.17", c.value)), "2 5 29 17");
      ADD_FAILURE() << "no error";
    } catch (const BaseException& e) {
      EXPECT_EQ(e.message(), c.error);
    }
  }
  // Neither reading: the element is unknown.
  X509Extensions neither = dispatch({derExtension("2.5.29.17", derSeq({hexToBytes("89 00")}))});
  EXPECT_FALSE(neither.subjectAltName.present || neither.subjectAltNameSIGI.present);
  ASSERT_EQ(neither.unknownExtensions.size(), 1u);
}

TEST(NameExtensionsTest, DirectoryAttributesAndConstraints) {
  SubjectDirectoryAttributes sda;
  EXPECT_EQ(initError(sda, derExtension("2.5.29.9", derSet({}))), "");
  sda.init(derNode(derExtension("2.5.29.9", derSeq({derSeq({derOid("2.5.4.3"), derSet({derText(0x13, "a"), derText(0x13, "b")})})}))));
  ASSERT_EQ(sda.attributes.size(), 1u);
  EXPECT_EQ(sda.attributes[0].values, (std::vector<std::string>{"PRINTABLE_STRING a", "PRINTABLE_STRING b"}));

  NameConstraints constraints;
  constraints.init(derNode(derExtension(
      "2.5.29.30", derSeq({derTlv(0xA0, derSeq({derText(0x82, ".example.org"), hexToBytes("80 01 01"), hexToBytes("81 01 04")}))}))));
  EXPECT_TRUE(constraints.permittedSubtrees.valid);
  EXPECT_EQ(constraints.permittedSubtrees.base.names[0].dNSName, ".example.org");
  EXPECT_EQ(constraints.permittedSubtrees.minimum, "1");
  EXPECT_EQ(constraints.permittedSubtrees.maximum, "4");
  EXPECT_FALSE(constraints.excludedSubtrees.valid);
  NameConstraints bad;
  EXPECT_EQ(initError(bad, derExtension("2.5.29.30", derSeq({derTlv(0xA2, {})}))), "");
}

TEST(PolicyExtensionsTest, PoliciesNoticesMappings) {
  CertificatePolicies sigG;
  sigG.init(derNode(derExtension("2.5.29.32", derSeq({derSeq({derOid("1.3.36.8.1.1")})}))));
  EXPECT_TRUE(sigG.isSigGconform());

  struct Case {
    ByteVec qualifier;
    const char* error;
  };
  const Case failing[] = {
      {derSeq({derOid("1.3.6.1.5.5.7.2.1"), derText(0x0C, "http://x/")}), "Fehler bei PolicyInformation"},
      {derSeq({derOid("1.3.6.1.5.5.7.2.3"), derText(0x16, "x")}), "Fehler bei PolicyInformation"},
  };
  for (const Case& c : failing) {
    CertificatePolicies policies;
    EXPECT_EQ(initError(policies, derExtension("2.5.29.32", derSeq({derSeq({derOid("1.2.3"), derSeq({c.qualifier})})}))),
              c.error);
    EXPECT_TRUE(policies.policies.empty());
    EXPECT_FALSE(policies.isSigGconform());
  }

  auto notice = [](const ByteVec& body) {
    CertificatePolicies policies;
    policies.init(derNode(derExtension(
        "2.5.29.32", derSeq({derSeq({derOid("1.2.3"), derSeq({derSeq({derOid("1.3.6.1.5.5.7.2.2"), body})})})}))));
    return policies.policies.at(0).policyQualifiers.at(0).userNotice;
  };
  UserNotice onlyText = notice(derSeq({derText(0x1A, "Visible")}));
  EXPECT_EQ(onlyText.explicitText, "Visible");
  EXPECT_FALSE(onlyText.noticeRef.valid);
  // The standard's organization is a string.
  UserNotice withOrg = notice(derSeq({derSeq({derText(0x0C, "Org"), derSeq({hexToBytes("02 01 01"), hexToBytes("02 01 02")})}),
                                      derText(0x0C, "Text")}));
  EXPECT_TRUE(withOrg.noticeRef.valid);
  EXPECT_EQ(withOrg.noticeRef.organization, "Org");
  EXPECT_EQ(withOrg.noticeRef.noticeNumbers, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(withOrg.explicitText, "Text");
  UserNotice badNumbers = notice(derSeq({derSeq({derText(0x16, "Org"), derSeq({derText(0x16, "x")})})}));
  EXPECT_FALSE(badNumbers.noticeRef.valid);
  EXPECT_TRUE(badNumbers.noticeRef.noticeNumbers.empty());

  PolicyMappings mappings;
  mappings.init(derNode(derExtension("2.5.29.33", derSeq({derSeq({derOid("1.2.3"), derOid("1.2.4")})}))));
  ASSERT_EQ(mappings.issuerDomainPolicies.size(), 1u);
  EXPECT_EQ(mappings.subjectDomainPolicies[0].oidText, "1 2 4");
  PolicyMappings three;
  EXPECT_EQ(initError(three, derExtension("2.5.29.33", derSeq({derSeq({derOid("1.2.3"), derOid("1.2.4"), derOid("1.2.5")})}))),
            "PolicyMappings err");
}

TEST(RevocationExtensionsTest, DistributionPointsAndAccess) {
  ByteVec uri = derText(0x86, "http://crl/x.crl");
  ByteVec issuer = derTlv(0xA2, derTlv(0xA4, derSeq({derSet({derSeq({derOid("2.5.4.3"), derText(0x13, "CRL CA")})})})));
  CRLDistributionPoints points;
  points.init(derNode(derExtension(
      "2.5.29.31", derSeq({derSeq({derTlv(0xA0, derTlv(0xA0, uri)), hexToBytes("81 02 05 60"), issuer}),
                           derSeq({derTlv(0xA0, derTlv(0xA1, derSet({})))})}))));
  ASSERT_EQ(points.distributionPoints.size(), 2u);
  const DistributionPoint& first = points.distributionPoints[0];
  EXPECT_TRUE(first.reasons.present && first.reasons.keyCompromise && first.reasons.cACompromise);
  EXPECT_FALSE(first.reasons.unused || first.reasons.superseded);
  EXPECT_TRUE(points.distributionPoints[1].distributionPoint.present);
  EXPECT_TRUE(points.distributionPoints[1].distributionPoint.fullName.names.empty());
  const ASN1Object* found = points.findCRLIssuer("http://crl/x.crl");
  ASSERT_NE(found, nullptr);
  EXPECT_TRUE(found->compareBytes(issuer));
  EXPECT_EQ(points.findCRLIssuer("ldap://none"), nullptr);
  EXPECT_EQ(points.findCRLIssuer(""), nullptr);
  CRLDistributionPoints bad;
  EXPECT_EQ(initError(bad, derExtension("2.5.29.31", derSeq({derSeq({derTlv(0xA3, {})})}))), "");
  EXPECT_TRUE(bad.distributionPoints.empty());

  AuthorityInfoAccess aia;
  aia.init(derNode(derExtension("1.3.6.1.5.5.7.1.1",
                                derSeq({derSeq({derOid("1.3.6.1.5.5.7.48.1"), derText(0x86, "http://ocsp/")}),
                                        derSeq({derOid("1.3.6.1.5.5.7.48.2"), derText(0x86, "http://ca/")})}))));
  ASSERT_EQ(aia.accessDescriptions.size(), 2u);
  EXPECT_EQ(aia.accessDescriptions[1].accessMethod.oidText, "1 3 6 1 5 5 7 48 2");
  struct Case {
    ByteVec value;
    const char* error;
  };
  const Case cases[] = {
      {derSeq({derSeq({derOid("1.3.6.1.5.5.7.48.1"), uri, uri})}), "element count != 2"},
      {derSeq({derSeq({derOid("1.3.6.1.5.5.7.48.1")})}), "location failed"},
      {hexToBytes("30 05 02"), "content octets not asn1"},
  };
  for (const Case& c : cases) {
    AuthorityInfoAccess fresh;
    EXPECT_EQ(initError(fresh, derExtension("1.3.6.1.5.5.7.1.1", c.value)), c.error);
  }
}

TEST(SigGExtensionsTest, SingleValueExtensions) {
  LiabilityLimitationFlag flag;
  flag.init(derNode(derExtension("0.2.262.1.10.12", hexToBytes("01 01 FF"))));
  EXPECT_TRUE(flag.limitationSet);
  flag.init(derNode(derExtension("0.2.262.1.10.12.0", hexToBytes("01 01 01"))));
  EXPECT_FALSE(flag.limitationSet);
  LiabilityLimitationFlag notBool;
  EXPECT_EQ(initError(notBool, derExtension("0.2.262.1.10.12", hexToBytes("02 01 01"))), "");

  struct LimitCase {
    ByteVec value;
    const char* error;
    const char* currency;
    long long limit;
  };
  const LimitCase limits[] = {
      {derSeq({derText(0x13, "EUR"), hexToBytes("02 02 13 88"), hexToBytes("02 01 00")}), "<none>", "EUR", 5000},
      {derSeq({derText(0x13, "EUR"), hexToBytes("02 01 19"), hexToBytes("02 01 03")}), "<none>", "EUR", 25000},
      // A numeric currency code is read as its number.
      {derSeq({hexToBytes("02 02 03 D2"), hexToBytes("02 01 01"), hexToBytes("02 01 02")}), "<none>", "978", 100},
      {derSeq({derText(0x13, "EUR"), hexToBytes("02 01 01"), hexToBytes("02 01 02"), hexToBytes("02 01 02")}),
       "Sequence muss 3 Elemente beinhalten", "", 0},
      {derSeq({derText(0x0C, "EUR"), hexToBytes("02 01 01"), hexToBytes("02 01 02")}), "1. Element ist kein Printable String",
       "", 0},
      {derSet({}), "Content Octets sind keine Sequence", "", 0},
  };
  for (const LimitCase& c : limits) {
    MonetaryLimit limit;
    EXPECT_EQ(initError(limit, derExtension("1.3.36.8.3.4", c.value)), c.error);
    if (std::string(c.error) != "<none>") continue;
    EXPECT_EQ(limit.currency, c.currency);
    EXPECT_EQ(limit.limitValue(), c.limit);
    TextLines lines;
    bool filled = false;
    limit.toText(filled, lines);
    EXPECT_TRUE(filled);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3], u"Limit: " + UniString::widen(std::to_string(c.limit))) << "catalog label";
  }

  ICCSN five;
  five.init(derNode(derExtension("1.3.36.8.3.6", hexToBytes("44 45 41 42 43"))));
  EXPECT_EQ(five.countryCode, "DE");
  EXPECT_EQ(five.issuerAcronym, "ABC");
  EXPECT_EQ(five.serialNumber, "0");
  ICCSN one;
  one.init(derNode(derExtension("1.3.36.8.3.6", hexToBytes("44"))));
  EXPECT_TRUE(one.countryCode.empty() && one.issuerAcronym.empty());

  PKReference reference;
  reference.init(derNode(derExtension("1.3.36.8.3.7", hexToBytes("04 02 0A 1B"))));
  EXPECT_EQ(reference.reference, "0A 1B ");
  PKReference printable;
  EXPECT_EQ(initError(printable, derExtension("1.3.36.8.3.7", derText(0x13, "ab"))), "");

  for (const auto& [value, stored, shown] :
       std::vector<std::tuple<ByteVec, std::string, std::u16string>>{
           {derText(0x13, "abc"), "PRINTABLE_STRING abc", u"abc"},
           {hexToBytes("1E 04 00 61 00 62"), "UNICODE_STRING 00 61 00 62 ", u"ab"}}) {
    Restriction restriction;
    restriction.init(derNode(derExtension("1.3.36.8.3.8", value)));
    EXPECT_EQ(restriction.restrictionText, stored);
    TextLines lines;
    bool filled = false;
    restriction.toText(filled, lines);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], shown);
  }
}

TEST(QCStatementTest, StatementsAndValidityModel) {
  ByteVec compliance = derSeq({derOid("0.4.0.1862.1.1")});
  ByteVec limit = derSeq({derOid("0.4.0.1862.1.2"), derSeq({derText(0x13, "EUR"), hexToBytes("02 01 01"), hexToBytes("02 01 04")})});
  ByteVec retention = derSeq({derOid("0.4.0.1862.1.3"), hexToBytes("02 01 1E")});
  QCStatement qc;
  qc.init(derNode(derExtension("1.3.6.1.5.5.7.1.3", derSeq({compliance, limit, retention}))));
  ASSERT_TRUE(qc.present);
  EXPECT_TRUE(qc.hasQcComplience());
  EXPECT_EQ(qc.statements.size(), 3u);
  EXPECT_EQ(qc.limitValue.limitValue(), 10000);
  EXPECT_EQ(qc.retentionPeriod, u"30");
  TextLines lines;
  bool filled = false;
  qc.toText(filled, lines);
  EXPECT_EQ(lines.size(), 1u + 1u + 4u + 1u + 1u);
  EXPECT_EQ(lines.back(), u"30");

  // A numeric currency code in the limit value is read too.
  QCStatement numeric;
  numeric.init(derNode(derExtension(
      "1.3.6.1.5.5.7.1.3",
      derSeq({compliance, derSeq({derOid("0.4.0.1862.1.2"), derSeq({hexToBytes("02 02 03 D2"), hexToBytes("02 01 01"), hexToBytes("02 01 04")})})}))));
  EXPECT_TRUE(numeric.present);
  EXPECT_EQ(numeric.limitValue.currency, "978");
  QCStatement unnamed;
  unnamed.init(derNode(derExtension("1.3.6.1.5.5.7.1.3", derSeq({derSeq({derOid("1.2.3.4.5.6")})}))));
  lines.clear();
  unnamed.toText(filled, lines);
  EXPECT_EQ(lines, (TextLines{u"1 2 3 4 5 6"}));

  struct ModelCase {
    ByteVec value;
    bool present;
    bool chain;
  };
  const ModelCase models[] = {
      {derSeq({derOid("1.3.6.1.4.1.8301.3.5.1")}), true, true},
      {derSeq({derOid("1.3.6.1.4.1.8301.3.5.2")}), true, false},
      {derSeq({derOid("1.3.6.1.4.1.8301.3.5.3")}), false, false},
      {derSeq({derOid("1.3.6.1.4.1.8301.3.5.1"), hexToBytes("05 00"), hexToBytes("05 00")}), false, false},
  };
  for (const ModelCase& c : models) {
    ValidityModel model;
    model.init(derNode(derExtension("1.3.6.1.4.1.8301.3.5", c.value)));
    EXPECT_EQ(model.present, c.present);
    EXPECT_EQ(model.chainModel, c.chain);
  }
}

TEST(ProcurationTest, ProcurationAndMajority) {
  ByteVec dirName = derTlv(0xA4, derSeq({derSet({derSeq({derOid("2.5.4.3"), derText(0x13, "Third")})})}));
  Procuration procuration;
  procuration.init(derNode(derExtension(
      "1.3.36.8.3.2", derSeq({derTlv(0xA1, derText(0x13, "DE")), derTlv(0xA2, hexToBytes("1E 04 00 50 00 72")),
                              derTlv(0xA3, dirName)}))));
  EXPECT_EQ(procuration.country, "DE");
  EXPECT_EQ(procuration.typeOfSubstitution, "Pr");
  EXPECT_TRUE(procuration.signingFor.hasThirdPerson);
  TextLines lines{u"stale"};
  bool filled = false;
  procuration.toText(filled, lines);
  EXPECT_EQ(lines.size(), 4u + 3u);  // country, tos, signing-for, third person, the name's lines
  EXPECT_EQ(lines[0], u"Country: DE");

  Procuration certRef;
  certRef.init(derNode(derExtension(
      "1.3.36.8.3.2", derSeq({derTlv(0xA3, derSeq({derSeq({dirName}), hexToBytes("02 02 12 67")}))}))));
  EXPECT_FALSE(certRef.signingFor.hasThirdPerson);
  EXPECT_EQ(certRef.signingFor.certRefSerialNumber, "4711");
  Procuration withUid;
  EXPECT_EQ(initError(withUid, derExtension("1.3.36.8.3.2",
                                            derSeq({derTlv(0xA3, derSeq({derSeq({dirName}), hexToBytes("02 01 01"), hexToBytes("03 01 00")}))}))),
            "");

  struct MajorityCase {
    const char* value;
    bool nyt, faac, dob;
    const char* text;
    bool fullAge;
  };
  const MajorityCase cases[] = {
      {"80 01 12", true, false, false, "18", false},
      {"A1 04 13 02 44 45", false, true, false, "DE", true},
      {"A1 07 01 01 00 13 02 44 45", false, true, false, "DE", false},
      {"82 0F 31 39 37 30 30 31 30 31 30 30 30 30 30 30 5A", false, false, true, "19700101000000Z", false},
      {"85 00", false, false, false, "", false},
  };
  for (const MajorityCase& c : cases) {
    SCOPED_TRACE(c.value);
    DeclarationOfMajority majority;
    majority.init(derNode(derExtension("1.3.36.8.3.5", hexToBytes(c.value))));
    EXPECT_TRUE(majority.present);
    EXPECT_EQ(majority.hasNotYoungerThan, c.nyt);
    EXPECT_EQ(majority.hasFullAgeAtCountry, c.faac);
    EXPECT_EQ(majority.hasDateOfBirth, c.dob);
    if (c.nyt) {
      EXPECT_EQ(majority.notYoungerThan, c.text);
    }
    if (c.faac) {
      EXPECT_EQ(majority.country, c.text);
      EXPECT_EQ(majority.fullAge, c.fullAge);
    }
    if (c.dob) {
      EXPECT_EQ(majority.dateOfBirth, c.text);
    }
  }
}

TEST(AdmissionTest, AuthorityRecordsAndNamingAuthority) {
  ByteVec dirName = derTlv(0xA4, derSeq({derSet({derSeq({derOid("2.5.4.3"), derText(0x13, "Kammer")})})}));
  ByteVec info = derSeq({derSeq({derText(0x13, "Notar")}), derText(0x13, "123")});
  Admission admission;
  admission.init(derNode(derExtension("1.3.36.8.3.11", derSeq({dirName, derSeq({derSeq({derSeq({info})})})}))));
  ASSERT_TRUE(admission.present);
  EXPECT_TRUE(admission.admissionAuthority.hasDirectoryName);
  ASSERT_EQ(admission.contentsOfAdmissions.size(), 1u);
  const Admissions& record = admission.contentsOfAdmissions[0];
  EXPECT_FALSE(record.admissionAuthority.parsed);
  ASSERT_EQ(record.professionInfos.size(), 1u);
  EXPECT_EQ(record.professionInfos[0].professionItems, (std::vector<std::string>{"Notar "}));
  EXPECT_EQ(record.professionInfos[0].registrationNumber, "123");
  TextLines lines;
  bool filled = false;
  admission.toText(filled, lines);
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines.back().substr(lines.back().size() - 3), u"123");

  // The other OID fills the same member; a naming authority with all parts.
  ByteVec naming = derTlv(0xA1, derSeq({derOid("1.2.3.4"), derText(0x16, "http://n/"), hexToBytes("1E 02 00 4E")}));
  X509Extensions block = dispatch({derExtension("1.3.36.8.3.3", derSeq({derSeq({derSeq({naming, derSeq({})})})}))});
  ASSERT_TRUE(block.admission.present);
  const NamingAuthority& authority = block.admission.contentsOfAdmissions.at(0).namingAuthority;
  EXPECT_TRUE(authority.hasId && authority.hasUrl && authority.hasText);
  EXPECT_EQ(authority.namingAuthorityText, "N");
  Admission three;
  EXPECT_EQ(initError(three, derExtension("1.3.36.8.3.11", derSeq({dirName, derSeq({}), derSeq({})}))), "");
}

TEST(DispatcherTest, TableOrderDuplicatesAndUnknowns) {
  X509Extensions empty = dispatch({});
  EXPECT_TRUE(empty.unknownExtensions.empty());
  EXPECT_FALSE(empty.keyUsage.present);

  X509Extensions notSeq;
  EXPECT_FALSE(notSeq.parseExtensions(derNode(hexToBytes("04 00"))));

  ByteVec usage = derExtension("2.5.29.15", hexToBytes("03 02 07 80"));
  X509Extensions block = dispatch({
      derExtension("2.5.29.15", hexToBytes("04 00")),   // not a BIT STRING: unknown
      usage,                                             // fills keyUsage
      usage,                                             // second: unknown
      derExtension("0.2.262.1.10.12.0", hexToBytes("01 01 FF")),
      derExtension("0.2.262.1.10.12", hexToBytes("01 01 FF")),  // member present: unknown
      derExtension("1.2.3.4", hexToBytes("05 00"), true),
      derSeq({derOid("1.2.3.5")}),                       // one child: dropped
      derSeq({derOid("1.2.3.6"), hexToBytes("04 01 05"), hexToBytes("04 01 06"), hexToBytes("04 01 07")}),
  });
  EXPECT_TRUE(block.keyUsage.present);
  EXPECT_TRUE(block.keyUsage.digitalSignature);
  EXPECT_TRUE(block.liabilityLimitationFlag.present);
  ASSERT_EQ(block.unknownExtensions.size(), 5u);
  EXPECT_EQ(block.unknownExtensions[0].extnID.oidText, "2 5 29 15");
  EXPECT_EQ(block.unknownExtensions[1].extnID.oidText, "2 5 29 15");
  EXPECT_EQ(block.unknownExtensions[2].extnID.oidText, "0 2 262 1 10 12");
  // The critical unknown keeps the OCTET STRING's content parsed.
  EXPECT_EQ(block.unknownExtensions[3].extnID.oidText, "1 2 3 4");
  EXPECT_EQ(block.unknownExtensions[3].value.node().getTypeName(), "NULL");
  EXPECT_TRUE(block.unknownExtensions[3].critical);
  EXPECT_FALSE(block.unknownExtensions[0].critical);
  EXPECT_TRUE(block.hasUnknownCriticalExtension());
  EXPECT_FALSE(empty.hasUnknownCriticalExtension());
  // Four children: the second child is listed.
  EXPECT_EQ(block.unknownExtensions[4].extnID.oidText, "1 2 3 6");
  EXPECT_FALSE(block.unknownExtensions[4].valueTexts.empty());
}
