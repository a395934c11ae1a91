#include "asn1/ASN1ObjectFactory.h"

#include <gtest/gtest.h>

#include <functional>

#include "asn1/Asn1Fixtures.h"
#include "core/Exceptions.h"
#include "core/Trace.h"

namespace {

std::string encodedHex(const ASN1Object& node) { return toHex(encoded(node)); }

}  // namespace

TEST(ASN1ObjectFactory, BuildsTreesWithCurrentLengths) {
  TRACE_SCOPE("test");
  ASN1ObjectFactory factory;
  ASN1Object root;
  ASSERT_EQ(factory.createSequence(&root, nullptr), &root);
  uint32_t five = 5;
  ASN1Object* integer = factory.createInteger(nullptr, &root, &five);
  ASSERT_NE(integer, nullptr);
  EXPECT_EQ(integer->parent, &root);
  EXPECT_EQ(encodedHex(root), "30 03 02 01 05");

  // Depth first: every creation updates all ancestors.
  ASN1Object* inner = factory.createSequence(nullptr, &root);
  ASN1Object* deeper = factory.createSet(nullptr, inner);
  factory.createObjectIdentifier(nullptr, deeper, "2 5 29 15");
  factory.createNull(nullptr, inner);
  uchar tag = 0, cls = ASN1_CLASS_CONTEXT;
  ASN1Object* tagged = factory.createConstuctedExplicipTagged(nullptr, &root, &tag, &cls);
  uint32_t two = 2;
  factory.createInteger(nullptr, tagged, &two);
  EXPECT_EQ(encodedHex(root), "30 13 02 01 05 30 09 31 05 06 03 55 1D 0F 05 00 A0 03 02 01 02");
  ASN1Object reparsed;
  ByteVec bytes;
  root.getData(bytes);
  ASSERT_TRUE(reparsed.parse(bytes));
  EXPECT_TRUE(reparsed.compareBytes(root));
  EXPECT_TRUE(root.valid && inner->valid && deeper->valid);

  // A big child moves the lengths into the long form.
  factory.createOctetString(nullptr, inner, ByteVec(200, 0x11));
  bytes.clear();
  root.getData(bytes);
  EXPECT_EQ(toHex(ByteVec(bytes.begin(), bytes.begin() + 10)), "30 81 DF 02 01 05 30 81 D4 31");
  ASSERT_TRUE(reparsed.parse(bytes));
}

TEST(ASN1ObjectFactory, ValueCreators) {
  TRACE_SCOPE("test");
  ASN1ObjectFactory factory;
  struct Case {
    const char* what;
    std::function<ASN1Object*(ASN1Object*)> create;
    const char* bytes;
  } cases[] = {
      {"TRUE", [&](ASN1Object* n) { uchar v = 0xFF; return factory.createBoolean(n, nullptr, &v); }, "01 01 FF"},
      {"FALSE", [&](ASN1Object* n) { uchar v = 0x00; return factory.createBoolean(n, nullptr, &v); }, "01 01 00"},
      {"other boolean", [&](ASN1Object* n) { uchar v = 0x01; return factory.createBoolean(n, nullptr, &v); },
       "01 01 00"},
      {"INTEGER 200", [&](ASN1Object* n) { uint32_t v = 200; return factory.createInteger(n, nullptr, &v); },
       "02 02 00 C8"},
      {"INTEGER 0", [&](ASN1Object* n) { uint32_t v = 0; return factory.createInteger(n, nullptr, &v); }, "02 01 00"},
      {"UTCTime", [&](ASN1Object* n) { return factory.createUTCTimeShort(n, nullptr, "0601021230Z"); },
       "17 0B 30 36 30 31 30 32 31 32 33 30 5A"},
      {"GeneralizedTime", [&](ASN1Object* n) { return factory.createUTCTime(n, nullptr, "2006Z"); },
       "18 05 32 30 30 36 5A"},
      {"IA5String", [&](ASN1Object* n) { return factory.createIA5String(n, nullptr, "a@b"); }, "16 03 61 40 62"},
      {"PrintableString", [&](ASN1Object* n) { return factory.createPrintableString(n, nullptr, "DE"); },
       "13 02 44 45"},
      {"NULL", [&](ASN1Object* n) { return factory.createNull(n, nullptr); }, "05 00"},
      {"OCTET STRING", [&](ASN1Object* n) { return factory.createOctetString(n, nullptr, ByteVec{1, 2}); },
       "04 02 01 02"},
      {"OID", [&](ASN1Object* n) { return factory.createObjectIdentifier(n, nullptr, "1 2 840 113549 1 9 1"); },
       "06 09 2A 86 48 86 F7 0D 01 09 01"},
  };
  for (const Case& c : cases) {
    ASN1Object node;
    ASSERT_EQ(c.create(&node), &node) << c.what;
    EXPECT_TRUE(node.valid) << c.what;
    EXPECT_EQ(encodedHex(node), c.bytes) << c.what;
  }

  ASN1Object longForm(true, false);
  ASN1Object* seq = factory.createSequence(&longForm, nullptr);
  uint32_t five = 5;
  factory.createInteger(nullptr, seq, &five);
  EXPECT_EQ(encodedHex(longForm), "30 81 03 02 01 05");
}

TEST(ASN1ObjectFactory, Failures) {
  TRACE_SCOPE("test");
  ASN1ObjectFactory factory;
  ASN1Object integer;
  uint32_t five = 5;
  factory.createInteger(&integer, nullptr, &five);
  traceClearError();
  EXPECT_EQ(factory.createNull(nullptr, &integer), nullptr);
  EXPECT_EQ(std::string(traceGetError()).rfind("parent is not constructed! couldn't add new object!!!, id_oct.size()=1@", 0),
            0u)
      << traceGetError();
  EXPECT_EQ(encodedHex(integer), "02 01 05");
  traceClearError();
  EXPECT_EQ(factory.createSequence(nullptr, nullptr), nullptr);
  EXPECT_TRUE(traceNoError());
}

TEST(ASN1ObjectFactory, RefusesTagsAndOidsItCannotWrite) {
  TRACE_SCOPE("test");
  ASN1ObjectFactory factory;
  ASN1Object root;
  ASSERT_NE(factory.createSequence(&root, nullptr), nullptr);
  struct Tagged {
    uchar tag, cls;
  } tags[] = {{31, ASN1_CLASS_CONTEXT}, {0x40, ASN1_CLASS_CONTEXT}, {0x5F, ASN1_CLASS_CONTEXT}, {0, 0x10}};
  for (const Tagged& t : tags) {
    traceClearError();
    EXPECT_EQ(factory.createConstuctedExplicipTagged(nullptr, &root, &t.tag, &t.cls), nullptr) << int(t.tag);
    EXPECT_FALSE(traceNoError());
    ASN1Object standalone;
    EXPECT_EQ(factory.createConstuctedExplicipTagged(&standalone, nullptr, &t.tag, &t.cls), nullptr) << int(t.tag);
    EXPECT_TRUE(standalone.identifier.empty());
  }
  for (const char* oid : {"1 40", "3 1", "1 2 x 5", "1", ""}) {
    traceClearError();
    EXPECT_EQ(factory.createObjectIdentifier(nullptr, &root, oid), nullptr) << oid;
    EXPECT_FALSE(traceNoError());
  }
  EXPECT_EQ(root.children.count(), 0);
  EXPECT_EQ(encodedHex(root), "30 00");
  uchar tag = 30, cls = ASN1_CLASS_APPLICATION;
  ASSERT_NE(factory.createConstuctedExplicipTagged(nullptr, &root, &tag, &cls), nullptr);
  ASSERT_NE(factory.createObjectIdentifier(nullptr, &root, "2 40"), nullptr);
  EXPECT_EQ(encodedHex(root), "30 05 7E 00 06 01 78");
}

TEST(ASN1ObjectSplitter, ExtractStringAt) {
  TRACE_SCOPE("test");
  ASN1Object seq;
  ASSERT_TRUE(seq.parse(hexBytes("30 0B 13 02 41 42 13 02 43 44 16 01 45")));
  std::string text = "unchanged";
  EXPECT_TRUE(ASN1ObjectSplitter::extractStringAt(seq, &text, 1));
  EXPECT_EQ(text, "CD");
  struct Case {
    unsigned index;
    const char* error;
  } cases[] = {{3, "out-of-range, index=3, size=3@"},
               {2, "No string at 2@"},
               {0xFFFFFFFFu, "out-of-range, index=-1, size=3@"}};
  for (const Case& c : cases) {
    traceClearError();
    text = "unchanged";
    EXPECT_FALSE(ASN1ObjectSplitter::extractStringAt(seq, &text, c.index));
    EXPECT_EQ(std::string(traceGetError()).rfind(c.error, 0), 0u) << traceGetError();
    EXPECT_EQ(text, "unchanged");
  }
  ASN1Object set;
  ASSERT_TRUE(set.parse(hexBytes("31 04 13 02 41 42")));
  traceClearError();
  EXPECT_FALSE(ASN1ObjectSplitter::extractStringAt(set, &text, 0));
  EXPECT_EQ(std::string(traceGetError()).rfind("No sequence@", 0), 0u);
}
