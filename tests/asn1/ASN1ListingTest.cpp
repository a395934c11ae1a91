#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "asn1/ASN1Object.h"
#include "asn1/Asn1Fixtures.h"
#include "asn1/OidNameIfc.h"
#include "core/Trace.h"
#include "core/UniString.h"
#include "core/TraceTestSupport.h"

namespace {

std::string structure(const ASN1Object& node) {
  std::ostringstream out;
  node.printStructure(out, {});
  return out.str();
}

std::string values(const ASN1Object& node, std::vector<int> path = {}) {
  std::ostringstream out;
  node.printValues(out, path);
  return out.str();
}

std::string primitive(const std::string& identifier, const std::string& text) {
  ByteVec bytes = hexBytes(identifier);
  bytes.push_back(static_cast<uchar>(text.size()));
  bytes.insert(bytes.end(), text.begin(), text.end());
  return toHex(bytes);
}

class TwoNames : public OidNameIfc {
 public:
  std::u16string getName(const std::string& oid) const override {
    return oid == "2 5 4 6" ? u"Country" : UString(oid);
  }
};

}  // namespace

TEST(ASN1Listing, StructureListing) {
  TRACE_SCOPE("test");
  ASN1Object node = parsed("30 06 02 01 05 02 01 06");
  EXPECT_EQ(structure(node),
            "  (2)SEQUENCE_OF[16,30 :0,06 ]\r\n"
            "-0  (0)INTEGER[2,02 :1,01 ]5\r\n"
            "-1  (0)INTEGER[2,02 :1,01 ]6\r\n");

  // A prefix path is the caller's; long values are cut at 40 characters.
  std::string sixty(60, 'x');
  ASN1Object text = parsed(primitive("13", sixty));
  std::ostringstream out;
  text.printStructure(out, {3, 1});
  EXPECT_EQ(out.str(), "-3-1  (0)PRINTABLE_STRING[19,13 :60,3C ]" + std::string(40, 'x') + " ... \r\n");

  // GeneralizedTime as display time, UTCTime as its value text.
  ASN1Object times = parsed("30 20 " + primitive("18", "20060102123045Z") + " " + primitive("17", "060102123045Z"));
  EXPECT_EQ(structure(times),
            "  (2)SEQUENCE_OF[16,30 :0,20 ]\r\n"
            "-0  (0)UTCTIME[24,18 :15,0F ]2006-01-02, 12:30:45 GMT\r\n"
            "-1  (0)UTCTIME_SHORT[23,17 :13,0D ]20060102123045Z\r\n");

  ASN1Object empty;
  EXPECT_EQ(structure(empty), "  (0)********\r\n");
}

TEST(ASN1Listing, ValuesListing) {
  TRACE_SCOPE("test");
  EXPECT_EQ(values(parsed("30 06 02 01 05 02 01 06")), " 5\r\n 6\r\n\r\n");

  // 40 octets at depth 1: 16 a line, the next lines under the first.
  ByteVec forty(40, 0xAB);
  std::string hex = toHex(forty);
  ASN1Object octets = parsed("04 28 " + hex);
  std::string row16, row8;
  for (int i = 0; i < 16; ++i) row16 += "AB ";
  for (int i = 0; i < 8; ++i) row8 += "AB ";
  EXPECT_EQ(values(octets, {0}), " [ " + row16 + "\r\n   " + row16 + "\r\n   " + row8 + "]\r\n");

  // Bits in groups of eight, five groups a line.
  ByteVec bits = {0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x0F};
  ByteVec bitString = {0x03, static_cast<uchar>(bits.size())};
  bitString.insert(bitString.end(), bits.begin(), bits.end());
  ASN1Object bitNode;
  ASSERT_TRUE(bitNode.parse(bitString));
  EXPECT_EQ(values(bitNode),
            "[ 11111111 00000000 11111111 00000000 11111111 \r\n  00001111 ]\r\n");

  // NULL, both times, a blank line where primitive siblings end.
  ASN1Object mixed = parsed("30 27 05 00 " + primitive("17", "491231235959Z") + " 30 03 02 01 07 " +
                            primitive("18", "20060102123045Z"));
  EXPECT_EQ(values(mixed),
            " NULL\r\n"
            " 2049-12-31, 23:59:59 GMT\r\n"
            "\r\n"
            "  7\r\n"
            "\r\n"
            " 2006-01-02, 12:30:45 GMT\r\n"
            "\r\n");
  ASN1Object empty;
  EXPECT_EQ(values(empty), "********\r\n");
}

TEST(ASN1Listing, TimesAreReadByTheirType) {
  TRACE_SCOPE("test");
  struct Case {
    const char* identifier;
    const char* text;
    const char* shown;
  } cases[] = {
      {"18", "200601021230Z", "2006-01-02, 12:30:00 GMT"},  // GeneralizedTime without seconds
      {"17", "0601021230Z", "2006-01-02, 12:30:00 GMT"},    // UTCTime without seconds
      {"18", "2006010212Z", "2006-01-02, 12:00:00 GMT"},
      {"17", "991231235959Z", "1999-12-31, 23:59:59 GMT"},
      {"18", "20060102123045.5Z", "2006-01-02, 12:30:45 GMT"},
      {"18", "20060102123045+0530", "2006-01-02, 12:30:45 (+0530)"},
      {"18", "2006", ""},  // no time: no display text
  };
  for (const Case& c : cases) {
    ASN1Object node = parsed(primitive(c.identifier, c.text));
    EXPECT_EQ(values(node), std::string(c.shown) + "\r\n") << c.text;
    if (std::string(c.identifier) == "18") {
      std::string head = "  (0)UTCTIME[24,18 :" + std::to_string(std::string(c.text).size()) + ",";
      EXPECT_EQ(structure(node).find(std::string("]") + c.shown + "\r\n") != std::string::npos, true)
          << structure(node);
      EXPECT_EQ(structure(node).rfind(head, 0), 0u) << structure(node);
    }
  }
}

TEST(ASN1Listing, ObjectIdentifierNamesInBothListings) {
  TRACE_SCOPE("test");
  TwoNames names;
  setOidNames(&names);
  ASN1Object named = parsed("06 03 55 04 06");
  ASN1Object unnamed = parsed("06 03 55 04 07");
  EXPECT_EQ(structure(named), "  (0)OBJECT_IDENTIFIER[6,06 :3,03 ]2 5 4 6 (Country)\r\n");
  EXPECT_EQ(values(named), "2 5 4 6 (Country)\r\n");
  EXPECT_EQ(values(unnamed), "2 5 4 7\r\n");
  setOidNames(nullptr);
}

TEST(ASN1Listing, ListingsOfOpensslStructuresDoNotFail) {
  TRACE_SCOPE("test");
  for (const char* name : {"cert.der", "pkcs7-indefinite.der", "settings.pob"}) {
    ASN1Object node;
    ASSERT_TRUE(node.parse(readFixture(name)));
    std::string listing = structure(node);
    EXPECT_NE(listing.find("SEQUENCE_OF"), std::string::npos) << name;
    EXPECT_FALSE(values(node).empty());
  }
  std::string path = asn1FixtureDir() + "/cert.listing";
  ASN1Object cert;
  ASSERT_TRUE(cert.parse(readFixture("cert.der")));
  cert.printStructureToFile(path.c_str());
  std::ifstream in(path, std::ios::binary);
  std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, structure(cert));
  std::remove(path.c_str());
  cert.printStructureToFile("/nonexistent/dir/listing.txt");
}

TEST(ASN1Listing, DumpWritesOnlyWhenTraced) {
  TraceCapture capture("all nohdr");
  TRACE_SCOPE("test");
  parsed("02 01 05").dump();
  std::string text = capture.text();
  EXPECT_NE(text.find("INTEGER"), std::string::npos);
  EXPECT_NE(text.find("CONTENT"), std::string::npos);
}

TEST(ASN1Compare, PrimitiveValuesIgnoreCaseAndEncoding) {
  TRACE_SCOPE("test");
  ASN1Object a = parsed("30 08 " + primitive("13", "Abc") + " 02 01 05");
  ASN1Object b = parsed("30 08 " + primitive("13", "ABC") + " 02 01 05");
  ASN1Object longer = parsed("30 0A " + primitive("13", "ABC") + " 02 01 05 05 00");
  // Same values with a long-form length and a UTF8String: the listed text.
  ASN1Object utf8 = parsed("30 81 08 " + primitive("0C", "abc") + " 02 01 05");
  EXPECT_TRUE(a.comparePrimitivValues(b));
  EXPECT_TRUE(a.comparePrimitivValues(utf8));
  EXPECT_FALSE(a.compareBytes(b));
  {
    TraceCapture capture("all nohdr");
    TRACE_SCOPE("compare");
    EXPECT_FALSE(a.comparePrimitivValues(longer));
    EXPECT_NE(capture.text().find("Unterschiedliche Anzahl von Werten -> FALSE"), std::string::npos);
  }
  EXPECT_FALSE(a.comparePrimitivValues(hexBytes("30 08 13")));
  EXPECT_TRUE(a.comparePrimitivValues(hexBytes("30 08 " + primitive("13", "abc") + " 02 01 05")));
  ASN1Object invalid;
  EXPECT_FALSE(invalid.comparePrimitivValues(invalid));

  for (const char* hex : {"30 06 02 01 05 02 01 06", "30 80 02 01 05 00 00"}) {
    ASN1Object node = parsed(hex);
    EXPECT_TRUE(node.compareBytes(hexBytes(hex))) << hex;
    EXPECT_TRUE(node.compareBytes(ASN1Object(node))) << hex;
  }
  EXPECT_FALSE(parsed("02 01 05").compareBytes(hexBytes("02 01 06")));
}

TEST(ASN1Compare, IntegersCompareByValueWithAndWithoutTracing) {
  TRACE_SCOPE("test");
  ByteVec big(600, 0x7F);
  std::string bigHex = toHex(big);
  struct Case {
    const char* a;
    std::string b;
    bool same;
  } cases[] = {
      {"30 03 02 01 05", "30 04 02 02 00 05", true},  // leading zero octet: same decimal text
      {"30 03 02 01 05", "30 03 02 01 06", false},
      {"30 03 02 01 05", "30 03 13 01 35", true},  // the PrintableString "5" lists the same text
      {"30 03 02 01 00", "30 02 02 00", true},
      {"30 03 02 01 05", "30 06 02 01 05 02 01 05", false},
      {"30 82 02 5C 02 82 02 58 ", "30 82 02 5D 02 82 02 59 00 " + bigHex, true},
  };
  for (Case& c : cases) {
    std::string a = c.a;
    if (a.find("02 58") != std::string::npos) a += bigHex;
    ASN1Object left = parsed(a), right = parsed(c.b);
    EXPECT_EQ(left.comparePrimitivValues(right), c.same) << c.a << " / " << c.b.substr(0, 30);
    TraceCapture capture("all nohdr");
    TRACE_SCOPE("traced");
    EXPECT_EQ(left.comparePrimitivValues(right), c.same) << c.a << " / " << c.b.substr(0, 30);
  }
}
