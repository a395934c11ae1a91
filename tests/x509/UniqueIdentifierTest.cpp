// Version-3 certificates with issuerUniqueID and subjectUniqueID: read with
// their extensions when the identifiers stand in their place and order.
#include <gtest/gtest.h>

#include "core/Exceptions.h"
#include "x509/CertParser.h"
#include "x509/X509Certificate.h"
#include "x509/X509Fixtures.h"

namespace {

// Parses the TBS part of ee.der unchanged as the yardstick, then once per case with identifiers
// inserted. Accepted cases must give the same extensions and subject index as the yardstick;
// refused ones must throw a BaseException.
TEST(UniqueIdentifier, ReadInTheirPlaceOnly) {
  ASN1Object tree = derNode(readX509Fixture("ee.der"));
  X509Certificate plain;
  ASSERT_NO_THROW(CertParser::instance().parseTBSCertificate(*tree.children[0], plain, plain));
  // Without an extension in the yardstick the comparisons below would prove nothing.
  ASSERT_TRUE(plain.basicConstraints.present || plain.keyUsage.present);
  struct Case {
    const char* what;
    std::vector<const char*> ids;  // put in before the extensions
    bool read;
  };
  // The first content octet counts the unused bits, 0 to 7: 04 A0 leaves four, 08 is out of range,
  // and 81 00 lacks even the count.
  const Case cases[] = {
      {"issuer's", {"81 02 00 55"}, true},
      {"subject's", {"82 02 04 A0"}, true},
      {"both", {"81 02 00 55", "82 02 00 66"}, true},
      {"an empty bit string", {"81 01 00"}, true},
      {"subject's before issuer's", {"82 02 00 66", "81 02 00 55"}, false},
      {"issuer's twice", {"81 02 00 55", "81 02 00 55"}, false},
      {"eight unused bits", {"81 02 08 55"}, false},
      {"no octet at all", {"81 00"}, false},
      {"constructed", {"A1 03 03 01 00"}, false},
  };
  for (const Case& c : cases) {
    ASN1Object tbs = *tree.children[0];
    // Version to subjectPublicKeyInfo fill indexes 0 to 6, so 7 is where the extensions stood.
    int at = 7;
    for (const char* id : c.ids) ASSERT_TRUE(tbs.children.insertAt(at++, new ASN1Object(derNode(hexToBytes(id)))));
    X509Certificate cert;
    if (!c.read) {
      EXPECT_THROW(CertParser::instance().parseTBSCertificate(tbs, cert, cert), BaseException) << c.what;
      continue;
    }
    ASSERT_NO_THROW(CertParser::instance().parseTBSCertificate(tbs, cert, cert)) << c.what;
    EXPECT_EQ(cert.basicConstraints.present, plain.basicConstraints.present) << c.what;
    EXPECT_EQ(cert.keyUsage.present, plain.keyUsage.present) << c.what;
    EXPECT_EQ(cert.subjectIndex, plain.subjectIndex) << c.what;
  }
}

}  // namespace
