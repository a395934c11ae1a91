/*
 * Feeds byte strings and files to ASN1Object::parse, then checks the tree, its encoding and the
 * text left in the trace error state. Hex literals cover accepted and refused forms, generated
 * input covers the nesting limit, and fixture files are compared with an asn1parse listing. For
 * that comparison walk turns a tree into Element rows and asn1parseElements turns the listing into
 * the same rows. Tests that assert on the error state clear it first.
 */
#include "asn1/ASN1Parser.h"

#include <gtest/gtest.h>

#include <regex>

#include "asn1/Asn1Fixtures.h"
#include "core/Trace.h"

namespace {

// Equality covers every field, so a tree of the right shape with a wrong header size still fails.
struct Element {
  int64_t offset;
  int depth;
  int headerLength;
  int64_t length;  // -1 for indefinite
  bool constructed;
  bool operator==(const Element& o) const {
    return offset == o.offset && depth == o.depth && headerLength == o.headerLength && length == o.length &&
           constructed == o.constructed;
  }
};

std::ostream& operator<<(std::ostream& out, const Element& e) {
  return out << e.offset << ":d=" << e.depth << " hl=" << e.headerLength << " l=" << e.length
             << (e.constructed ? " cons" : " prim");
}

// Visits parents before children, the order of the listing, with offset as a running position
// shared by the recursive calls. The header is added before descending, so a child starts right
// behind it. For 30 03 02 01 05 the rows start at 0 and 2, and offset ends at 2 + 2 + 1 = 5.
void walk(const ASN1Object& node, int depth, int64_t& offset, std::vector<Element>& out) {
  int hl = node.identifier.size() + node.length.size();
  out.push_back({offset, depth, hl, node.length.contentLength, node.isConstructed()});
  offset += hl;
  if (node.isConstructed()) {
    for (int32_t i = 0; i < node.children.count(); ++i) walk(*node.children[i], depth + 1, offset, out);
    // These two zero bytes have no node, so without this step the elements that follow would sit 2
    // too low.
    if (node.length.contentLength == -1) offset += 2;  // end-of-contents
  } else {
    offset += static_cast<int64_t>(node.content.size());
  }
}

// Turns "inf" into -1, the value contentLength holds for the indefinite form. Lines that do not
// fit the pattern are skipped, so a changed listing layout shows up as a differing element count
// in the caller.
std::vector<Element> asn1parseElements(const std::string& listing) {
  static const std::regex line(R"(^\s*(\d+):d=(\d+)\s+hl=(\d+)\s+l=\s*(\d+|inf)\s+(prim|cons):\s*(\S+).*$)");
  std::vector<Element> out;
  for (const std::string& text : readFixtureLines(listing)) {
    std::smatch m;
    if (!std::regex_match(text, m, line)) continue;
    if (m[6] == "EOC") continue;  // end-of-contents is no node here
    out.push_back({std::stoll(m[1]), std::stoi(m[2]), std::stoi(m[3]), m[4] == "inf" ? -1 : std::stoll(m[4]),
                   m[5] == "cons"});
  }
  return out;
}

}  // namespace

TEST(ASN1Parser, WellFormedInputs) {
  TRACE_SCOPE("test");
  struct Case {
    const char* input;
    const char* reencoded;
    int children;
    int32_t contentLength;
  } cases[] = {
      {"30 06 02 01 05 02 01 06", "30 06 02 01 05 02 01 06", 2, 6},
      {"30 06 02 01 05 02 01 06 FF FF", "30 06 02 01 05 02 01 06", 2, 6},
      {"30 80 02 01 05 00 00", "30 80 02 01 05 00 00", 1, -1},
      {"30 80 30 80 02 01 05 00 00 00 00", "30 80 30 80 02 01 05 00 00 00 00", 1, -1},
      {"04 81 02 41 42", "04 81 02 41 42", 0, 2},
      {"1F 81 00 00", "1F 81 00 00", 0, 0},
      {"DF 20 01 AA", "DF 20 01 AA", 0, 1},
      {"1F FF FF FF 7F 00", "1F FF FF FF 7F 00", 0, 0},  // the largest tag number read
      {"30 00", "30 00", 0, 0},
      {"A0 03 02 01 02", "A0 03 02 01 02", 1, 3},
  };
  for (const Case& c : cases) {
    ASN1Object node;
    ASSERT_TRUE(node.parse(hexBytes(c.input))) << c.input;
    EXPECT_TRUE(node.valid);
    // Length octets are kept as read: 04 81 02 comes back in long form although 2 would fit in one
    // byte.
    EXPECT_EQ(toHex(encoded(node)), c.reencoded) << c.input;
    EXPECT_EQ(node.children.count(), c.children) << c.input;
    EXPECT_EQ(node.length.contentLength, c.contentLength) << c.input;
    // Measured against the re-encoding, not the input: the second case supplies 10 bytes, but its
    // element ends after 2 + 6 = 8.
    EXPECT_EQ(node.calculateObjectCodeLength(), static_cast<int>(hexBytes(c.reencoded).size())) << c.input;
    for (int32_t i = 0; i < node.children.count(); ++i) {
      EXPECT_TRUE(node.children[i]->valid);
      EXPECT_EQ(node.children[i]->parent, &node);
    }
    if (node.isConstructed()) {
      EXPECT_TRUE(node.content.empty());
    }
  }
  ASN1Object high;
  ASSERT_TRUE(high.parse(hexBytes("1F 81 00 00")));
  EXPECT_EQ(high.identifier.size(), 3);
  // The byte 81 carries 1 with the continuation bit set and 00 ends the number, giving 1 * 128 + 0
  // = 128. The fourth byte is the length.
  EXPECT_EQ(high.identifier.getTagNumber(), 128);
}

// One refusal is silent: 04 7F 00 claims 127 bytes out of 3, while 04 03 01 02 claims 3 out of 4
// and is reported. In the first child-size case the outer content fills offsets 2 to 4, but the
// child at 2 needs 2 + 2 bytes and so ends at 6.
TEST(ASN1Parser, MalformedInputFailsCleanly) {
  TRACE_SCOPE("test");
  struct Case {
    const char* what;
    ByteVec input;
    const char* error;  // expected part of the error text; null: no report
  } cases[] = {
      {"identifier only", hexBytes("30"), "index Error"},
      {"truncated long-form length", hexBytes("30 82 01"), "index Error"},
      {"content past the end", hexBytes("04 03 01 02"), "index Error"},
      {"length not smaller than the input", hexBytes("04 7F 00"), nullptr},
      {"nested child longer than its parent", hexBytes("30 03 02 02 05 06"),
       "Child Size ERROR\r\nObject Start: 2\r\nObject End  : 4\r\nChild  End  : 6\r\n"},
      {"nested child longer than the input", hexBytes("30 04 04 7F 00 00"), "Child Size ERROR"},
      {"long-form length with a leading zero", hexBytes("04 82 00 02 41 42"), "leading zero"},
      {"five length octets", hexBytes("04 85 00 00 00 00 01 41"), "leading zero"},
      {"five length octets without zero", hexBytes("04 85 01 00 00 00 01 41"), "length too large"},
      {"length of 2^31", hexBytes("04 84 80 00 00 00 41"), "length too large"},
      {"unfinished high tag number", hexBytes("1F 81"), "index Error"},
      {"oversized high tag number", hexBytes("1F 81 81 81 81 01 00"), "tag number too large"},
      {"indefinite without end-of-contents", hexBytes("30 80 02 01 05"), "index Error"},
      {"primitive in indefinite form", hexBytes("02 80 01 00 00"), "range error"},
      {"indefinite holding an over-long child", hexBytes("30 80 04 7F 00 00 00"), "range error"},
      {"end-of-contents with a length", hexBytes("30 80 02 01 05 00 01 00"), "bad end-of-contents"},
      {"end-of-contents in long form", hexBytes("30 80 02 01 05 00 81 00"), "leading zero"},
  };
  for (const Case& c : cases) {
    // Without this, a report from the case before could satisfy or spoil the checks below.
    traceClearError();
    ASN1Object node;
    EXPECT_FALSE(node.parse(c.input)) << c.what;
    EXPECT_FALSE(node.valid) << c.what;
    std::string error = traceGetError();
    if (c.error == nullptr) {
      EXPECT_TRUE(traceNoError()) << c.what << ": " << error;
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
      EXPECT_NE(error.find("ParseExeption"), std::string::npos) << c.what;
      EXPECT_NE(error.find("bei Objectcode="), std::string::npos) << c.what;
    }
    // Whatever was read stays encodable.
    ByteVec partial;
    node.getData(partial);
  }
}

TEST(ASN1Parser, DeepNestingIsRejected) {
  TRACE_SCOPE("test");
  const int depth = 10000;
  ByteVec indefinite;
  for (int i = 0; i < depth; ++i) {
    indefinite.push_back(0x30);
    indefinite.push_back(0x80);
  }
  // Each level opened with 30 80 needs its own pair of zero bytes to close it.
  indefinite.insert(indefinite.end(), 2 * depth, 0x00);

  // Definite lengths from the inside out.
  ByteVec definite = {0x05, 0x00};
  for (int i = 0; i < depth; ++i) {
    ByteVec outer = {0x30};
    uint32_t n = static_cast<uint32_t>(definite.size());
    // Lengths up to 127 fit in one byte; above that the first byte is 0x80 plus the number of
    // length bytes. A size of 300 becomes 82 01 2C.
    if (n < 128) {
      outer.push_back(static_cast<uchar>(n));
    } else if (n < 65536) {
      outer.insert(outer.end(), {0x82, static_cast<uchar>(n >> 8), static_cast<uchar>(n)});
    } else {
      outer.insert(outer.end(), {0x83, static_cast<uchar>(n >> 16), static_cast<uchar>(n >> 8), static_cast<uchar>(n)});
    }
    outer.insert(outer.end(), definite.begin(), definite.end());
    definite.swap(outer);
  }
  for (const ByteVec* input : {&indefinite, &definite}) {
    traceClearError();
    ASN1Object node;
    EXPECT_FALSE(node.parse(*input));
    std::string error = traceGetError();
    EXPECT_NE(error.find("nesting too deep"), std::string::npos) << error.substr(0, 200);
    // The report quotes only the start of the input.
    EXPECT_LT(error.size(), 4096u);
  }

  // Nesting up to the limit is fine.
  ByteVec ok;
  // These kMaxDepth - 1 wrappers and the 05 00 inside them make kMaxDepth levels together.
  for (int i = 0; i < ASN1Parser::kMaxDepth - 1; ++i) ok.insert(ok.end(), {0x30, 0x80});
  ok.insert(ok.end(), {0x05, 0x00});
  ok.insert(ok.end(), 2 * (ASN1Parser::kMaxDepth - 1), 0x00);
  ASN1Object node;
  EXPECT_TRUE(node.parse(ok));
  EXPECT_EQ(encoded(node), ok);
}

// Unlike malformed input, empty input leaves the node as it was: parse returns false and reports
// nothing, and the integer 5 stays valid and readable.
TEST(ASN1Parser, EmptyInputKeepsThePreviousTree) {
  TRACE_SCOPE("test");
  ASN1Object node;
  ASSERT_TRUE(node.parse(hexBytes("02 01 05")));
  traceClearError();
  EXPECT_FALSE(node.parse(ByteVec()));
  EXPECT_TRUE(traceNoError());
  EXPECT_TRUE(node.valid);
  EXPECT_EQ(node.getValueText(), "5");
}

TEST(ASN1Parser, ParsingIntoAChildKeepsItInTheTree) {
  TRACE_SCOPE("test");
  ASN1Object root = parsed("30 07 30 05 30 03 02 01 05");
  ASN1Object* child = root[0];
  ASN1Object* grandchild = (*child)[0];
  ASSERT_TRUE(grandchild->parse(hexBytes("30 06 02 01 07 02 01 08")));
  EXPECT_EQ(grandchild->parent, child);
  // The grandchild's content grew from 3 to 6 bytes, so it takes 2 + 6 = 8 in the child, and the
  // child takes 2 + 8 = 10, the root's 0A.
  EXPECT_EQ(toHex(encoded(root)), "30 0A 30 08 30 06 02 01 07 02 01 08");
  // A later addition below reaches the root as well.
  ASSERT_TRUE(grandchild->addObject(parsed("05 00")));
  ByteVec bytes = encoded(root);
  EXPECT_EQ(toHex(bytes), "30 0C 30 0A 30 08 02 01 07 02 01 08 05 00");
  ASN1Object again;
  // A stale length in an ancestor would let a child overrun its parent, which parse refuses.
  EXPECT_TRUE(again.parse(bytes));
}

TEST(ASN1Parser, TheSpareElementOutlivesAParse) {
  TRACE_SCOPE("test");
  ASN1Object node;
  // An index out of range yields a spare element instead of a child. Parsing has to leave that
  // object and its bytes alone; index 7 below is out of range for all three inputs, which have at
  // most one child.
  ASN1Object* spare = &node.children.at(3);
  spare->identifier.push_back(0x05);
  for (const char* hex : {"30 03 02 01 05", "02 01 05", "30 00"}) {
    ASSERT_TRUE(node.parse(hexBytes(hex))) << hex;
    EXPECT_EQ(&node.children.at(7), spare) << hex;
    EXPECT_EQ(toHex(spare->identifier), "05") << hex;
  }
}

TEST(ASN1Parser, ParsingOwnContentIsSafe) {
  TRACE_SCOPE("test");
  ASN1Object node;
  // The five content bytes are themselves a whole element, which the second parse has to find.
  ASSERT_TRUE(node.parse(hexBytes("04 05 30 03 02 01 07")));
  // The input is the node's own content, which parse replaces.
  ASSERT_TRUE(node.parse(node.content));
  EXPECT_EQ(toHex(encoded(node)), "30 03 02 01 07");
}

TEST(ASN1Parser, FilesReadOrReported) {
  TRACE_SCOPE("test");
  ASN1Object node;
  traceClearError();
  EXPECT_FALSE(node.parse("/nonexistent/dir/file.der"));
  EXPECT_NE(std::string(traceGetError()).find("Could not open"), std::string::npos);
  std::string path = asn1FixtureDir() + "/cert.der";
  ASSERT_TRUE(node.parse(path.c_str()));
  EXPECT_EQ(encoded(node), readFixture("cert.der"));
}

TEST(ASN1Parser, OpensslStructuresRoundTripAndAgreeWithAsn1parse) {
  TRACE_SCOPE("test");
  for (const char* name : {"cert.der", "crl.der", "pkcs7.der", "pkcs7-indefinite.der", "settings.pob"}) {
    ByteVec bytes = readFixture(name);
    ASSERT_FALSE(bytes.empty()) << name;
    ASN1Object node;
    ASSERT_TRUE(node.parse(bytes)) << name << ": " << traceGetError();
    EXPECT_TRUE(node.compareBytes(bytes)) << name;
    EXPECT_EQ(node.calculateObjectCodeLength(), static_cast<int>(bytes.size())) << name;

    std::vector<Element> mine;
    int64_t offset = 0;
    walk(node, 0, offset, mine);
    std::vector<Element> theirs = asn1parseElements(std::string(name) + ".asn1parse");
    ASSERT_EQ(mine.size(), theirs.size()) << name;
    // The size check above keeps this loop inside both vectors. It stops at the first mismatch,
    // since one wrong length shifts the offsets behind it.
    for (size_t i = 0; i < mine.size(); ++i) ASSERT_EQ(mine[i], theirs[i]) << name << " element " << i;
  }
  // The indefinite form really is in the streamed PKCS#7.
  ASN1Object streamed;
  ASSERT_TRUE(streamed.parse(readFixture("pkcs7-indefinite.der")));
  EXPECT_EQ(streamed.length.contentLength, -1);
}
