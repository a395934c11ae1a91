// Extensions of certificates made by openssl, compared with what
// `openssl x509 -text` shows for the same file.
#include <gtest/gtest.h>

#include <algorithm>

#include "x509/X509Certificate.h"
#include "x509/X509Fixtures.h"

namespace {

X509Certificate load(const std::string& name) {
  X509Certificate cert;
  EXPECT_TRUE(cert.init(readX509Fixture(name), false)) << name;
  return cert;
}

// The line after the heading in the openssl text dump, trimmed.
std::string textAfter(const std::string& heading) {
  std::vector<std::string> lines = readX509FixtureLines("ee.text");
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i].find(heading) == std::string::npos) continue;
    std::string next = lines[i + 1];
    return next.substr(next.find_first_not_of(' '));
  }
  return "<missing " + heading + ">";
}

bool textHas(const std::string& needle) {
  for (const std::string& line : readX509FixtureLines("ee.text"))
    if (line.find(needle) != std::string::npos) return true;
  return false;
}

std::string colonHex(const std::string& ours) {
  std::string out;
  for (char c : ours) out += c == ' ' ? ':' : c;
  if (!out.empty() && out.back() == ':') out.pop_back();
  return out;
}

}  // namespace

TEST(FixtureExtensionsTest, OpensslExtensionsDecodeAsOpensslShowsThem) {
  X509Certificate cert = load("ee.der");
  EXPECT_TRUE(cert.unknownExtensions.empty());

  ASSERT_TRUE(cert.keyUsage.present);
  EXPECT_TRUE(cert.keyUsage.critical);
  EXPECT_EQ(textAfter("X509v3 Key Usage"), "Digital Signature, Non Repudiation, Key Encipherment");
  EXPECT_TRUE(cert.keyUsage.digitalSignature && cert.keyUsage.nonRepudiation && cert.keyUsage.keyEncipherment);
  EXPECT_FALSE(cert.keyUsage.keyCertSign || cert.keyUsage.dataEncipherment);

  ASSERT_TRUE(cert.extKeyUsage.present);
  EXPECT_TRUE(cert.extKeyUsage.serverAuth && cert.extKeyUsage.clientAuth && cert.extKeyUsage.timeStamping);
  ASSERT_EQ(cert.extKeyUsage.otherPurposes.size(), 1u);
  EXPECT_EQ(cert.extKeyUsage.otherPurposes[0].oidText, "1 3 6 1 5 5 7 3 5");

  ASSERT_TRUE(cert.basicConstraints.present);
  EXPECT_FALSE(cert.basicConstraints.cA);
  EXPECT_EQ(textAfter("X509v3 Basic Constraints"), "CA:FALSE");

  EXPECT_EQ(colonHex(cert.subjectKeyIdentifier.keyIdentifier), textAfter("X509v3 Subject Key Identifier"));
  ASSERT_TRUE(cert.authorityKeyIdentifier.present);
  EXPECT_TRUE(cert.authorityKeyIdentifier.hasKeyIdentifier && cert.authorityKeyIdentifier.hasAuthorityCertIssuer &&
              cert.authorityKeyIdentifier.hasAuthorityCertSerialNumber);
  X509Certificate root = load("ca.der");
  EXPECT_EQ(cert.authorityKeyIdentifier.keyIdentifier, root.subjectKeyIdentifier.keyIdentifier);
  EXPECT_EQ(cert.authorityKeyIdentifier.authorityCertSerialNumberHex, root.serialNumberHex);
  EXPECT_EQ(cert.authorityKeyIdentifier.authorityCertIssuer.getDirectoryName()->attributes.size(), 3u);

  // Every general-name form openssl writes, in the order of the dump.
  ASSERT_FALSE(cert.subjectAltName.present);
  ASSERT_TRUE(cert.subjectAltNameSIGI.present);
  const auto& san = cert.subjectAltNameSIGI.generalNames.names;
  ASSERT_EQ(san.size(), 8u);
  EXPECT_TRUE(textHas("email:" + san[0].rfc822Name));
  EXPECT_TRUE(textHas("DNS:" + san[1].dNSName));
  EXPECT_TRUE(textHas("URI:" + san[2].uniformResourceIdentifier));
  EXPECT_EQ(san[3].iPAddress, "C0 A8 00 01 ");
  EXPECT_TRUE(textHas("IP Address:192.168.0.1"));
  EXPECT_EQ(san[4].iPAddress, "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 ");
  EXPECT_EQ(san[5].registeredID.oidText, "1 2 3 4");
  EXPECT_TRUE(textHas("Registered ID:1.2.3.4"));
  EXPECT_EQ(getLabelLocal(san[6].directoryName, "2 5 4 3"), "Max Mustermann");
  EXPECT_EQ(san[7].otherName.type.oidText, "1 3 6 1 4 1 311 20 2 3");
  EXPECT_EQ(san[7].otherName.value, u"upn@example.org");
  ASSERT_TRUE(cert.issuerAltNameSIGI.present);
  EXPECT_EQ(cert.issuerAltNameSIGI.generalNames.names[0].rfc822Name, "ca@example.org");

  ASSERT_TRUE(cert.nameConstraints.present);
  EXPECT_EQ(cert.nameConstraints.permittedSubtrees.base.names.size(), 2u);
  EXPECT_EQ(cert.nameConstraints.permittedSubtrees.base.names[0].dNSName, ".example.org");
  EXPECT_EQ(cert.nameConstraints.permittedSubtrees.base.names[1].iPAddress, "C0 A8 00 00 FF FF 00 00 ");
  EXPECT_EQ(cert.nameConstraints.excludedSubtrees.base.names[0].rfc822Name, ".bad.example");

  ASSERT_TRUE(cert.certificatePolicies.present);
  const auto& policies = cert.certificatePolicies.policies;
  ASSERT_EQ(policies.size(), 3u);
  EXPECT_TRUE(cert.certificatePolicies.isSigGconform());
  EXPECT_EQ(policies[1].policyQualifiers[0].cpsUri, "http://cps.example/");
  const UserNotice& notice = policies[1].policyQualifiers[1].userNotice;
  EXPECT_TRUE(notice.noticeRef.valid);
  EXPECT_EQ(notice.noticeRef.organization, "Beispiel Org");
  EXPECT_EQ(notice.noticeRef.noticeNumbers, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(notice.explicitText, "Notice text");
  EXPECT_EQ(policies[2].policyQualifiers[0].userNotice.explicitText, "Only text");
  EXPECT_TRUE(textHas("Explicit Text: Notice text"));

  ASSERT_TRUE(cert.policyMappings.present);
  EXPECT_EQ(cert.policyMappings.issuerDomainPolicies.size(), 2u);
  EXPECT_EQ(cert.policyMappings.subjectDomainPolicies[1].oidText, "1 2 3 7");
  ASSERT_TRUE(cert.policyConstraints.present);
  EXPECT_EQ(cert.policyConstraints.requireExplicitPolicy, (std::vector<std::string>{"0"}));
  EXPECT_EQ(cert.policyConstraints.inhibitPolicyMapping, (std::vector<std::string>{"2"}));

  ASSERT_TRUE(cert.crlDistributionPoints.present);
  const auto& points = cert.crlDistributionPoints.distributionPoints;
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].distributionPoint.fullName.names.size(), 2u);
  EXPECT_TRUE(points[1].reasons.keyCompromise && points[1].reasons.cACompromise);
  EXPECT_FALSE(points[1].reasons.superseded);
  EXPECT_NE(cert.crlDistributionPoints.findCRLIssuer("crl2.example"), nullptr);
  EXPECT_EQ(cert.crlDistributionPoints.findCRLIssuer("crl.example/ca.crl"), nullptr);

  ASSERT_TRUE(cert.authorityInfoAccess.present);
  EXPECT_EQ(cert.authorityInfoAccess.accessDescriptions.size(), 2u);
  ASSERT_TRUE(cert.subjectDirectoryAttributes.present);
  ASSERT_EQ(cert.subjectDirectoryAttributes.attributes.size(), 1u);
  EXPECT_EQ(cert.subjectDirectoryAttributes.attributes[0].values[0], "UTCTIME 19700101120000Z");

  EXPECT_TRUE(root.basicConstraints.cA);
  EXPECT_EQ(root.basicConstraints.pathLenConstraint, "1");
  EXPECT_TRUE(root.keyUsage.isKeyCertSign());
}

TEST(FixtureExtensionsTest, SignatureLawExtensions) {
  X509Certificate cert = load("sigg.der");
  EXPECT_TRUE(cert.unknownExtensions.empty());
  EXPECT_TRUE(cert.liabilityLimitationFlag.present && cert.liabilityLimitationFlag.limitationSet);
  EXPECT_EQ(cert.liabilityLimitationFlag.extnID.oidText, "0 2 262 1 10 12 0");
  EXPECT_EQ(cert.dateOfCertGen.genTime, "20040315120000Z");
  EXPECT_EQ(cert.monetaryLimit.currency, "EUR");
  EXPECT_EQ(cert.monetaryLimit.limitValue(), 25000);
  EXPECT_EQ(cert.iccsn.countryCode, "DE");
  EXPECT_EQ(cert.iccsn.issuerAcronym, "ABC");
  EXPECT_EQ(cert.iccsn.serialNumber, "4456703");  // 44 00 FF
  EXPECT_EQ(cert.pkReference.reference, "0A 1B ");
  TextLines lines;
  bool filled = false;
  cert.restriction.toText(filled, lines);
  EXPECT_EQ(lines, (TextLines{u"Nur fuer Tests"}));
  ASSERT_TRUE(cert.qcStatement.present);
  EXPECT_TRUE(cert.qcStatement.hasQcComplience());
  EXPECT_EQ(cert.qcStatement.limitValue.limitValue(), 10000);
  EXPECT_EQ(cert.qcStatement.retentionPeriod, u"30");
  EXPECT_TRUE(cert.validityModel.present && cert.validityModel.chainModel);
  ASSERT_TRUE(cert.admission.present);
  EXPECT_EQ(getLabelLocal(cert.admission.admissionAuthority.directoryName, "2 5 4 3"), "Kammer");
  const Admissions& record = cert.admission.contentsOfAdmissions.at(0);
  EXPECT_TRUE(record.namingAuthority.hasId && record.namingAuthority.hasUrl && record.namingAuthority.hasText);
  EXPECT_EQ(record.namingAuthority.namingAuthorityText, "Namensgeber");
  EXPECT_EQ(record.professionInfos.at(0).professionItems,
            (std::vector<std::string>{"Notar ", "1 3 36 8 3 11 1 1 "}));
  EXPECT_EQ(record.professionInfos.at(0).registrationNumber, "123");
  EXPECT_EQ(record.professionInfos.at(0).addProfessionInfo, "CA FE ");
  ASSERT_TRUE(cert.procuration.present);
  EXPECT_EQ(cert.procuration.country, "DE");
  EXPECT_EQ(cert.procuration.typeOfSubstitution, "Prokura");
  EXPECT_FALSE(cert.procuration.signingFor.hasThirdPerson);
  EXPECT_EQ(cert.procuration.signingFor.certRefSerialNumber, "4711");
  ASSERT_TRUE(cert.declarationOfMajority.present);
  EXPECT_TRUE(cert.declarationOfMajority.hasFullAgeAtCountry);
  EXPECT_FALSE(cert.declarationOfMajority.fullAge);
  EXPECT_EQ(cert.declarationOfMajority.country, "DE");
  ASSERT_TRUE(cert.subjectAltName.present);
  EXPECT_FALSE(cert.subjectAltNameSIGI.present);
  EXPECT_EQ(displayValue(cert.subjectAltName.entries.at(0).values.at(0)), u"Max Mustermann");
}

TEST(FixtureExtensionsTest, MalformedExtensionsGoToTheUnknownList) {
  X509Certificate cert = load("malformed-ext.der");
  EXPECT_TRUE(cert.valid);
  EXPECT_TRUE(cert.hasUnknownCriticalExtension());
  EXPECT_FALSE(load("ee.der").hasUnknownCriticalExtension());
  // KeyUsage: first value malformed (unknown), second fills the member.
  EXPECT_TRUE(cert.keyUsage.present);
  // The numeric currency code is read.
  EXPECT_TRUE(cert.monetaryLimit.present);
  EXPECT_EQ(cert.monetaryLimit.currency, "978");
  EXPECT_FALSE(cert.authorityInfoAccess.present);
  EXPECT_FALSE(cert.subjectAltName.present || cert.subjectAltNameSIGI.present);
  std::vector<std::string> oids;
  for (const UnknownExtension& unknown : cert.unknownExtensions) oids.push_back(unknown.extnID.oidText);
  EXPECT_EQ(oids, (std::vector<std::string>{"1 2 3 4 5", "2 5 29 15", "1 3 6 1 5 5 7 1 1", "2 5 29 17"}));
}
