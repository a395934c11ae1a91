// The ASN.1 text dump: its line forms, and bounded, clean results for deep
// and for damaged trees.
#include <gtest/gtest.h>

#include <string>

#include "asn1/ASN1Object.h"
#include "asn1/OidNameIfc.h"
#include "core/UniString.h"
#include "x509/CertASN1.h"
#include "messages/MsgTextData.h"
#include "support/HexBytes.h"

namespace {

std::string dumpOf(const ASN1Object& node) {
  WideStream out;
  EXPECT_TRUE(CertASN1::traverse(out, node, {}));
  return utf16ToUtf8(out.str());
}

ASN1Object parsed(const std::string& hex) {
  ASN1Object node;
  EXPECT_TRUE(node.parse(bytesFromHex(hex))) << hex;
  return node;
}

class Asn1Dump : public ::testing::Test {
 protected:
  void SetUp() override { initMsgMaps(kCatalogEnglish); }
};

TEST_F(Asn1Dump, LineForms) {
  std::string cn = utf16ToUtf8(oidNames().getName("2 5 4 3"));
  struct Case {
    const char* hex;
    std::string dump;
  } cases[] = {
      // SEQUENCE { OID commonName, PrintableString "Max" }.
      {"30 0A 06 03 55 04 03 13 03 4D 61 78", " " + cn + ":\r\n Max\r\n\r\n"},
      // A primitive root has no indentation.
      {"02 01 2A", "42\r\n\r\n"},
      // BMPString and UTF8String as their characters, not as hex.
      {"1E 04 00 4D 00 FC", "M\xC3\xBC\r\n\r\n"},
      {"0C 03 4D C3 BC", "M\xC3\xBC\r\n\r\n"},
      // Two levels: the depth is the indentation.
      {"30 05 30 03 01 01 FF", "  TRUE\r\n\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(dumpOf(parsed(c.hex)), c.dump) << c.hex;
}

TEST_F(Asn1Dump, NodeWithoutIdentifier) {
  ASN1Object empty;
  EXPECT_EQ(dumpOf(empty), "********\r\n\r\n");
}

TEST_F(Asn1Dump, DamagedValuesLeaveEmptyLines) {
  // An OBJECT IDENTIFIER whose last arc never ends, and an empty INTEGER:
  // built by hand, as no parser passes them.
  ASN1Object root = parsed("30 06 06 01 2A 02 01 00");
  root.children[0]->content = ByteVec{0x2B, 0x86};
  root.children[1]->content = ByteVec{};
  std::string dump = dumpOf(root);
  EXPECT_EQ(dump.substr(dump.size() - 4), "\r\n\r\n");
  EXPECT_EQ(dump.find("********"), std::string::npos);
}

TEST_F(Asn1Dump, TruncatedInputIsRefusedByTheParserAndDumpsCleanly) {
  // The length says 10 octets, 4 follow.
  ASN1Object node;
  EXPECT_FALSE(node.parse(bytesFromHex("30 0A 06 03 55 04 03")));
  std::string dump = dumpOf(node);
  EXPECT_LE(dump.size(), 200u);
}

TEST_F(Asn1Dump, TenThousandNestedSequencesStayBounded) {
  // Built in place: a parser would refuse the depth.
  ASN1Object root = parsed("30 00");
  ASN1Object* at = &root;
  const uchar sequence = 0x30, integer = 0x02;
  for (int i = 1; i < 10000; ++i) {
    at = at->createNewSubObject();
    ASSERT_NE(at, nullptr);
    at->identifier.assign(&sequence, &sequence + 1);
  }
  ASN1Object* leaf = at->createNewSubObject();
  leaf->identifier.assign(&integer, &integer + 1);
  leaf->content = ByteVec{0x07};
  std::string dump = dumpOf(root);
  // Levels past the limit give one marker line, the value stays out.
  EXPECT_EQ(dump, std::string(CertASN1::kMaxDepth + 1, ' ') + "...\r\n");
  // The same from DER bytes: the parser refuses the depth.
  ByteVec bytes;
  std::string hex;
  ASN1Object fromBytes;
  std::vector<uint8_t> der = {0x02, 0x01, 0x07};
  for (int i = 0; i < 10000; ++i) {
    size_t n = der.size();
    std::vector<uint8_t> head{0x30};
    if (n < 0x80) head.push_back(static_cast<uint8_t>(n));
    else if (n < 0x100) head.insert(head.end(), {0x81, static_cast<uint8_t>(n)});
    else if (n < 0x10000) head.insert(head.end(), {0x82, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
    else head.insert(head.end(), {0x83, static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
    der.insert(der.begin(), head.begin(), head.end());
  }
  fromBytes.parse(ByteVec(der.begin(), der.end()));
  std::string fromBytesDump = dumpOf(fromBytes);
  EXPECT_LE(fromBytesDump.size(), static_cast<size_t>(CertASN1::kMaxDepth) * 80);
}

}  // namespace
