// Parsing that takes the input over: long contents stay in the input and the
// nodes refer to them. The trees must equal copied ones, the input must live
// as long as a node refers into it, and moving contents out must give the
// same octets whether it happens in place or by copying.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "asn1/ASN1Object.h"
#include "asn1/ASN1ObjectFactory.h"
#include "asn1/Asn1Fixtures.h"
#include "core/Trace.h"
#include "support/DerWriter.h"

namespace {

ByteVec run(size_t n, uchar seed) {
  ByteVec out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uchar>(seed + i * 7);
  return out;
}

ByteVec indefinite(uchar tag, const ByteVec& content) {
  ByteVec out{tag, 0x80};
  out.insert(out.end(), content.begin(), content.end());
  out.insert(out.end(), {0x00, 0x00});
  return out;
}

// Same structure, octets and flags, node by node.
void expectSameTree(const ASN1Object& a, const ASN1Object& b, const std::string& where = "root") {
  SCOPED_TRACE(where);
  EXPECT_TRUE(a.identifier == b.identifier);
  EXPECT_TRUE(a.length == b.length);
  EXPECT_EQ(a.length.contentLength, b.length.contentLength);
  EXPECT_EQ(a.valid, b.valid);
  EXPECT_TRUE(a.content == b.content);
  ASSERT_EQ(a.children.count(), b.children.count());
  for (int i = 0; i < a.children.count(); ++i) {
    EXPECT_EQ(a.children[i]->parent, &a);
    expectSameTree(*a.children[i], *b.children[i], where + "/" + std::to_string(i));
  }
}

// Every primitive node: shared exactly when its content is long enough and
// the input was kept.
void expectSharedByLength(const ASN1Object& node, bool kept) {
  if (!node.isConstructed()) {
    EXPECT_EQ(node.content.isShared(), kept && node.content.size() >= ASN1Object::kShareOctets)
        << node.content.size();
  }
  for (const ASN1Object* child : node.children) expectSharedByLength(*child, kept);
}

const ByteVec kLong = run(300, 1);
const ByteVec kSegmentA = run(4096, 2);
const ByteVec kSegmentB = run(17, 3);
const ByteVec kSegmentC = run(1000, 4);

struct Form {
  const char* name;
  ByteVec der;
  bool kept = true;  // the long contents are at least half of the input
};

ByteVec manyShortValues() {
  ByteVec values;
  for (int i = 0; i < 400; ++i) values.insert(values.end(), {0x02, 0x01, static_cast<uchar>(i)});
  return values;
}

std::vector<Form> forms() {
  ByteVec segments = derCat({derTlv(0x04, kSegmentA), derTlv(0x04, kSegmentB), derTlv(0x04, kSegmentC)});
  return {
      {"definite OCTET STRING", derTlv(0x04, kLong)},
      {"exactly the share size", derTlv(0x04, run(ASN1Object::kShareOctets, 9))},
      {"one short of it", derTlv(0x04, run(ASN1Object::kShareOctets - 1, 9))},
      {"long form of a short length", hexBytes("04 81 02 41 42")},
      {"in a SEQUENCE with short values", derSeq({hexBytes("02 01 05"), derTlv(0x04, kLong), hexBytes("05 00")})},
      {"constructed, definite", derTlv(0x24, segments)},
      {"constructed, indefinite", indefinite(0x24, segments)},
      {"indefinite around indefinite",
       indefinite(0x30, derCat({hexBytes("06 03 2A 03 04"), indefinite(0xA0, indefinite(0x24, segments))}))},
      {"trailing octets", derCat({derTlv(0x04, kLong), ByteVec(600, 0xEE)}), false},
      {"a long value among many short ones", derSeq({manyShortValues(), derTlv(0x04, kLong)}), false},
      {"half of the input", derCat({derTlv(0x04, kLong), ByteVec(296, 0xEE)}), true},
  };
}

}  // namespace

TEST(ASN1InPlace, AdoptedTreesEqualCopiedOnes) {
  TRACE_SCOPE("test");
  for (const Form& form : forms()) {
    SCOPED_TRACE(form.name);
    ASN1Object copied;
    ASSERT_TRUE(copied.parse(form.der));
    ByteVec input = form.der;
    ASN1Object adopted;
    ASSERT_TRUE(adopted.parse(std::move(input)));
    EXPECT_TRUE(input.empty());
    expectSameTree(adopted, copied);
    expectSharedByLength(adopted, form.kept);
    ByteVec whole = encoded(copied);
    EXPECT_TRUE(std::equal(whole.begin(), whole.end(), form.der.begin()));
    EXPECT_EQ(encoded(adopted), whole);
    EXPECT_EQ(adopted.calculateObjectCodeLength(), static_cast<int>(whole.size()));
  }
}

TEST(ASN1InPlace, FailedParseKeepsWhatWasReadAlive) {
  TRACE_SCOPE("test");
  // An indefinite SEQUENCE without its end-of-contents: the long child was
  // read and stays readable after the parse has let go of the input.
  ByteVec der = {0x30, 0x80};
  ByteVec child = derTlv(0x04, kLong);
  der.insert(der.end(), child.begin(), child.end());
  ASN1Object node;
  EXPECT_FALSE(node.parse(ByteVec(der)));
  ASSERT_GE(node.children.count(), 1);
  EXPECT_TRUE(node.children[0]->content.isShared());
  EXPECT_TRUE(node.children[0]->content == kLong);
  // An empty input changes nothing.
  EXPECT_FALSE(node.parse(ByteVec()));
  EXPECT_TRUE(node.children[0]->content == kLong);
}

TEST(ASN1InPlace, InputLivesWhileANodeRefersIntoIt) {
  TRACE_SCOPE("test");
  ByteVec der = derSeq({derTlv(0x04, kLong), derTlv(0x04, kSegmentA)});
  ASN1Object taken;
  {
    ASN1Object root;
    ASSERT_TRUE(root.parse(ByteVec(der)));
    // The children move to another node; the root goes.
    taken.children.swapItems(root.children);
    for (ASN1Object* child : taken.children) child->parent = &taken;
  }
  ASSERT_EQ(taken.children.count(), 2);
  EXPECT_TRUE(taken.children[0]->content == kLong);
  EXPECT_TRUE(taken.children[1]->content == kSegmentA);
  // Parsing again over a tree that refers into an input lets that one go.
  ASSERT_TRUE(taken.children[0]->parse(derTlv(0x04, kSegmentC)));
  EXPECT_TRUE(taken.children[0]->content == kSegmentC);
  EXPECT_TRUE(taken.children[1]->content == kSegmentA);
  taken.children[1]->reset();
  EXPECT_FALSE(taken.children[1]->content.isShared());
  EXPECT_TRUE(taken.children[1]->content.empty());
}

TEST(ASN1InPlace, SharedContentWritesAndCopiesAreItsOwn) {
  TRACE_SCOPE("test");
  ByteVec der = derSeq({derTlv(0x04, kLong), derTlv(0x04, kLong)});
  ASN1Object root;
  ASSERT_TRUE(root.parse(ByteVec(der)));
  ContentOctets& first = root.children[0]->content;
  ContentOctets& second = root.children[1]->content;
  // A copy has its own octets.
  ASN1Object copy(*root.children[0]);
  EXPECT_FALSE(copy.content.isShared());
  EXPECT_TRUE(copy.content == kLong);
  // A write in place changes that node only.
  first[0] = 0x99;
  EXPECT_EQ(first[0], 0x99);
  EXPECT_EQ(second[0], kLong[0]);
  EXPECT_EQ(copy.content[0], kLong[0]);
  // Growing leaves the input; shrinking and erasing stay inside the run.
  second.push_back(0x42);
  EXPECT_FALSE(second.isShared());
  ASSERT_EQ(second.size(), kLong.size() + 1);
  EXPECT_TRUE(std::equal(kLong.begin(), kLong.end(), second.begin()));
  EXPECT_EQ(second.back(), 0x42);
  first.erase(first.begin(), first.begin() + 1);
  first.resize(10);
  EXPECT_TRUE(first.isShared());
  EXPECT_TRUE(first == ByteVec(kLong.begin() + 1, kLong.begin() + 11));
  first.assign(kLong.begin(), kLong.end());
  EXPECT_TRUE(first == kLong);
  // unshare gives the same octets in a block of their own.
  first.unshare();
  EXPECT_FALSE(first.isShared());
  EXPECT_TRUE(first == kLong);
}

namespace {

std::vector<ASN1Object*> segmentsOf(ASN1Object& constructed) {
  std::vector<ASN1Object*> parts;
  for (ASN1Object* child : constructed.children) parts.push_back(child);
  return parts;
}

void expectEmptied(const std::vector<ASN1Object*>& parts) {
  for (const ASN1Object* part : parts) {
    EXPECT_TRUE(part->content.empty());
    EXPECT_FALSE(part->content.isShared());
  }
}

}  // namespace

// The encoding streamed into a file is getData's, for every form; a stream
// that takes no bytes fails it.
TEST(ASN1InPlace, StreamedEncodingEqualsGetData) {
  for (const Form& form : forms()) {
    SCOPED_TRACE(form.name);
    ASN1Object root;
    ASSERT_TRUE(root.parse(ByteVec(form.der)));
    ByteVec expected;
    root.getData(expected);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), &std::fclose);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(root.writeData(file.get()));
    ByteVec written(static_cast<size_t>(std::ftell(file.get())));
    std::rewind(file.get());
    ASSERT_EQ(std::fread(written.data(), 1, written.size(), file.get()), written.size());
    EXPECT_TRUE(written == expected);
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> readOnly(std::fopen("/dev/null", "rb"), &std::fclose);
  ASN1Object node;
  ASSERT_TRUE(node.parse(derTlv(0x04, kLong)));
  EXPECT_FALSE(node.writeData(readOnly.get()));
}

// A factory node takes long bytes over (short ones are copied); the tree
// encodes as if they were copied, and encoding around the taken bytes puts
// the rest of the tree around them in their own buffer when it has room.
TEST(ASN1InPlace, TakenOctetsAndTheEncodingAroundThem) {
  ByteVec signature = run(512, 7);
  struct Case {
    const char* name;
    size_t size;
    size_t room;
    bool shared;
  };
  const Case cases[] = {
      {"long, with room", 4096, 1024, true},
      {"long, no room", 4096, 0, true},
      {"one short of the share size", ASN1Object::kShareOctets - 1, 1024, false},
      {"empty", 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ByteVec content = run(c.size, 5);
    ByteVec bytes;
    bytes.reserve(c.size + c.room);
    bytes = content;
    const uchar* buffer = bytes.data();
    ASN1ObjectFactory factory;
    ASN1Object root;
    uint32_t one = 1;
    uchar tag = 0, cls = ASN1_CLASS_CONTEXT;
    ASN1Object* seq = factory.createSequence(&root, nullptr);
    ASSERT_NE(factory.createInteger(nullptr, seq, &one), nullptr);
    ASN1Object* wrapper = factory.createConstuctedExplicipTagged(nullptr, seq, &tag, &cls);
    ASN1Object* taken = factory.createOctetString(nullptr, wrapper, std::move(bytes));
    ASSERT_NE(taken, nullptr);
    ASSERT_NE(factory.createOctetString(nullptr, seq, signature), nullptr);
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(taken->content.isShared(), c.shared);
    if (c.shared) {
      EXPECT_EQ(taken->content.data(), buffer);
    }
    ByteVec expected = derSeq({hexBytes("02 01 01"), derTlv(0xA0, derTlv(0x04, content)), derTlv(0x04, signature)});
    EXPECT_EQ(encoded(root), expected);
    ByteVec out{9, 9};
    root.encodeAround(*taken, out);
    EXPECT_EQ(out, expected);
    if (c.shared && c.room > 0) {
      EXPECT_EQ(out.data(), buffer);  // the read bytes, not a copy
    }
    EXPECT_TRUE(taken->content.empty());
  }
  // A node that is not part of the tree: the plain encoding.
  ASN1Object root, other;
  ASSERT_TRUE(root.parse(derTlv(0x04, kLong)));
  ByteVec out;
  root.encodeAround(other, out);
  EXPECT_EQ(out, derTlv(0x04, kLong));
}

TEST(ASN1InPlace, ContentsMoveOutInPlace) {
  TRACE_SCOPE("test");
  // A content beside short values and a long value that stays in the tree.
  ByteVec signature = run(512, 7);
  ByteVec segments = derCat({derTlv(0x04, kSegmentA), derTlv(0x04, kSegmentB), derTlv(0x04, kSegmentC)});
  ByteVec joined = derCat({kSegmentA, kSegmentB, kSegmentC});
  struct Case {
    const char* name;
    ByteVec der;
    ByteVec content;
  };
  const Case cases[] = {
      {"definite", derSeq({hexBytes("02 01 01"), derTlv(0xA0, derTlv(0x04, kLong)), derTlv(0x04, signature)}), kLong},
      {"constructed, definite",
       derSeq({hexBytes("02 01 01"), derTlv(0xA0, derTlv(0x24, segments)), derTlv(0x04, signature)}), joined},
      {"constructed, indefinite",
       indefinite(0x30, derCat({hexBytes("02 01 01"), indefinite(0xA0, indefinite(0x24, segments)),
                                derTlv(0x04, signature)})),
       joined},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ByteVec input = c.der;
    const uchar* buffer = input.data();
    ASN1Object root;
    ASSERT_TRUE(root.parse(std::move(input)));
    ASN1Object& wrapped = *root.children[1]->children[0];
    std::vector<ASN1Object*> parts = wrapped.isConstructed() ? segmentsOf(wrapped) : std::vector<ASN1Object*>{&wrapped};
    ByteVec out;
    root.takeContents(parts, out);
    EXPECT_TRUE(out == c.content);
    EXPECT_EQ(out.data(), buffer);  // the input itself, not a copy
    expectEmptied(parts);
    // The long value outside the parts got its own copy first.
    EXPECT_FALSE(root.children[2]->content.isShared());
    EXPECT_TRUE(root.children[2]->content == signature);
    EXPECT_EQ(encoded(*root.children[0]), hexBytes("02 01 01"));
  }
}

TEST(ASN1InPlace, ContentsThatCannotMoveInPlaceAreCopied) {
  TRACE_SCOPE("test");
  ByteVec segments = derCat({derTlv(0x04, kSegmentA), derTlv(0x04, kSegmentB), derTlv(0x04, kSegmentC)});
  ByteVec der = derSeq({derTlv(0x24, segments), derTlv(0x04, kLong)});
  // Each case picks parts and a starting out; the result is out followed by
  // the parts' octets in the order given, every part emptied.
  enum class Pick { Segments, Reversed, FirstTwice, SubtreeOnly, ForeignLongPart };
  struct Case {
    const char* name;
    bool adopted;
    ByteVec start;
    Pick pick;
  };
  const Case cases[] = {
      {"copied tree", false, {}, Pick::Segments},
      {"out not empty", true, {1, 2, 3}, Pick::Segments},
      {"parts out of order", true, {}, Pick::Reversed},
      {"a part twice", true, {}, Pick::FirstTwice},
      {"a node outside the walked tree refers into the input", true, {}, Pick::SubtreeOnly},
      {"a long part of no input before the next run", true, {}, Pick::ForeignLongPart},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASN1Object root;
    if (c.adopted)
      ASSERT_TRUE(root.parse(ByteVec(der)));
    else
      ASSERT_TRUE(root.parse(der));
    // Moving out of the first child's subtree alone: the second child,
    // outside it, still refers into the input.
    ASN1Object& walked = c.pick == Pick::SubtreeOnly ? *root.children[0] : root;
    std::vector<ASN1Object*> parts = segmentsOf(*root.children[0]);
    ASN1Object foreign;
    foreign.content.assign(6000, 0x5A);
    if (c.pick == Pick::Reversed) std::reverse(parts.begin(), parts.end());
    if (c.pick == Pick::FirstTwice) parts.push_back(parts.front());
    if (c.pick == Pick::ForeignLongPart) parts.insert(parts.begin() + 1, &foreign);
    ByteVec expected = c.start;
    for (const ASN1Object* part : parts) expected.insert(expected.end(), part->content.begin(), part->content.end());
    ByteVec out = c.start;
    walked.takeContents(parts, out);
    EXPECT_TRUE(out == expected);
    expectEmptied(parts);
    EXPECT_TRUE(root.children[1]->content == kLong);
    EXPECT_EQ(root.children[1]->content.isShared(), c.adopted);
  }
}

TEST(ASN1InPlace, FilesAreReadInPlace) {
  TRACE_SCOPE("test");
  for (const Form& form : forms()) {
    SCOPED_TRACE(form.name);
    std::string path = ::testing::TempDir() + "asn1-in-place.der";
    {
      FILE* f = std::fopen(path.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      ASSERT_EQ(std::fwrite(form.der.data(), 1, form.der.size(), f), form.der.size());
      std::fclose(f);
    }
    ASN1Object fromFile, copied;
    ASSERT_TRUE(fromFile.parse(path.c_str()));
    ASSERT_TRUE(copied.parse(form.der));
    expectSameTree(fromFile, copied);
    expectSharedByLength(fromFile, form.kept);
    std::remove(path.c_str());
  }
}
