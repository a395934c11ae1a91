#include "asn1/ASN1Object.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "asn1/ASN1DEREncoder.h"
#include "asn1/Asn1Fixtures.h"
#include "core/Exceptions.h"
#include "core/Trace.h"

TEST(ASN1Object, TypeNamesFollowTheTagNumberAlone) {
  TRACE_SCOPE("test");
  struct Case {
    const char* identifier;
    const char* name;
    int tag;
    const char* tagHex;
  } cases[] = {
      {"02", "INTEGER", 2, "02"},          {"82", "INTEGER", 2, "02"},
      {"70", "SEQUENCE_OF", 16, "10"},     {"30", "SEQUENCE_OF", 16, "10"},
      {"31", "SET_OF", 17, "11"},          {"0A", "ENUMERATED", 10, "0A"},
      {"00", "EOC", 0, "00"},              {"18", "UTCTIME", 24, "18"},
      {"17", "UTCTIME_SHORT", 23, "17"},   {"1E", "UNICODE_STRING", 30, "1E"},
      {"0C", "UTF8STRING", 12, "0C"},      {"A0", "", 0, "00"},
      {"1F 81 00", "", 128, "0100"},       {"1F 81 48", "", 200, "0148"},
      {"07", "", 7, "07"},
  };
  for (const Case& c : cases) {
    IdentifierOctets id;
    ByteVec bytes = hexBytes(c.identifier);
    id.assign(bytes.begin(), bytes.end());
    EXPECT_EQ(id.getTypeName(), c.name) << c.identifier;
    EXPECT_EQ(id.getTagNumber(), c.tag) << c.identifier;
    EXPECT_EQ(id.getTagNumberHex(), c.tagHex) << c.identifier;
  }
  // "A0" is context [0], tag 0 -> "00" names nothing but is not EOC.
  IdentifierOctets none;
  EXPECT_EQ(none.getTypeName(), "");
  EXPECT_FALSE(none.isConstructed());
  EXPECT_EQ(none.getTagNumberHex(), "");
}

TEST(ASN1Object, SingleIntegerNode) {
  TRACE_SCOPE("test");
  ASN1Object node = parsed("02 01 05");
  EXPECT_EQ(node.getTypeName(), "INTEGER");
  EXPECT_TRUE(node.isInteger());
  EXPECT_FALSE(node.isSequence());
  EXPECT_EQ(node.calculateObjectCodeLength(), 3);
  EXPECT_EQ(toHex(encoded(node)), "02 01 05");
  EXPECT_EQ(node.getValueText(), "5");
  EXPECT_EQ(node.getValueText(true), "INTEGER 5");
}

TEST(ASN1Object, ChildAccessOutOfRange) {
  TRACE_SCOPE("test");
  ASN1Object node = parsed("30 06 02 01 05 02 01 06");
  ASN1Object* spare = &node.children.at(5);
  EXPECT_EQ(spare, &node.children.at(5));
  EXPECT_EQ(spare, &node.children.at(-1));
  EXPECT_TRUE(spare->identifier.empty());
  EXPECT_EQ(node.children.count(), 2);
  try {
    node[5];
    FAIL() << "no exception";
  } catch (const IndexException& e) {
    EXPECT_STREQ(e.what(), "IndexExcepiton [5,2]");
  }
  EXPECT_THROW(node[-1], IndexException);
  EXPECT_THROW(node[2u], IndexException);
  EXPECT_EQ(node[1]->getValueText(), "6");
  // The spare element is never part of the encoding.
  EXPECT_EQ(toHex(encoded(node)), "30 06 02 01 05 02 01 06");
}

TEST(ASN1Object, AddObjectUpdatesLengthsToTheRoot) {
  TRACE_SCOPE("test");
  ASN1Object child;
  ByteVec big(127, 0x41);
  ASN1Object text = parsed("04 7F " + toHex(big) + " 00");  // trailing octet ignored
  ASSERT_EQ(text.calculateObjectCodeLength(), 129);
  ASN1Object one = parsed("05 00");

  ASN1Object root = parsed("30 02 30 00");
  ASN1Object* inner = root.children[0];
  ASSERT_TRUE(inner->addObject(text));
  EXPECT_EQ(toHex(inner->length), "81 81");
  ASSERT_TRUE(inner->addObject(one));
  // 131 content octets inside, the inner SEQUENCE is 3 + 131 = 134.
  EXPECT_EQ(toHex(inner->length), "81 83");
  EXPECT_EQ(toHex(root.length), "81 86");
  EXPECT_EQ(inner->children[0]->parent, inner);

  ByteVec bytes = encoded(root);
  ASN1Object again;
  ASSERT_TRUE(again.parse(bytes));
  EXPECT_TRUE(again.compareBytes(bytes));

  ASN1Object primitive = parsed("02 01 05");
  traceClearError();
  EXPECT_FALSE(primitive.addObject(one));
  EXPECT_NE(std::string(traceGetError()).find("type ist nicht konstruiert"), std::string::npos);
  EXPECT_EQ(primitive.createNewSubObject(), nullptr);
}

TEST(ASN1Object, ConsolidateLengthForms) {
  TRACE_SCOPE("test");
  ASN1Object longForm(true, false);
  longForm.identifier.push_back(0x30);
  longForm.consolidate(0);
  EXPECT_EQ(toHex(longForm.length), "81 00");

  ASN1Object indefinite(false, true);
  indefinite.identifier.push_back(0x30);
  indefinite.consolidate(0);
  EXPECT_EQ(toHex(indefinite.length), "80");
  EXPECT_EQ(toHex(encoded(indefinite)), "30 80 00 00");

  struct Case {
    size_t size;
    const char* length;
  } cases[] = {{0, "00"}, {127, "7F"}, {128, "81 80"}, {255, "81 FF"}, {256, "82 01 00"}, {300, "82 01 2C"},
               {65536, "83 01 00 00"}};
  for (const Case& c : cases) {
    ASN1Object node;
    node.identifier.push_back(0x04);
    node.content.assign(c.size, 0x00);
    node.consolidate(0);
    EXPECT_EQ(toHex(node.length), c.length) << c.size;
    EXPECT_EQ(node.length.contentLength, static_cast<int32_t>(c.size));
  }
}

TEST(ASN1Object, CopyAndAssignmentAreDeep) {
  TRACE_SCOPE("test");
  ASN1Object source = parsed("30 07 30 03 02 01 05 05 00");
  ASN1Object copy(source);
  EXPECT_EQ(copy.parent, nullptr);
  EXPECT_EQ(copy.refCount(), 0);
  ASSERT_EQ(copy.children.count(), 2);
  EXPECT_NE(copy.children[0], source.children[0]);
  EXPECT_EQ(copy.children[0]->parent, &copy);
  EXPECT_EQ(copy.children[0]->children[0]->parent, copy.children[0]);
  EXPECT_TRUE(copy.compareBytes(source));

  // A copy of a child has no parent: consolidating it changes nothing above.
  ASN1Object childCopy(*source.children[0]);
  EXPECT_EQ(childCopy.parent, nullptr);
  childCopy.children[0]->content.push_back(0x07);
  childCopy.children[0]->consolidate(1);
  EXPECT_EQ(toHex(encoded(childCopy)), "30 04 02 02 05 07");
  EXPECT_EQ(toHex(encoded(source)), "30 07 30 03 02 01 05 05 00");

  // Assignment keeps the target's parent; same and different child counts.
  ASN1Object target = parsed("30 03 02 01 09");
  ASN1Object* inner = target.children[0];
  inner->operator=(*source.children[1]);
  EXPECT_EQ(inner->parent, &target);
  target = source;
  EXPECT_TRUE(target.compareBytes(source));
  EXPECT_EQ(target.children[1]->parent, &target);
  ASN1Object sameCount = parsed("30 06 05 00 30 02 05 00");
  sameCount = source;
  EXPECT_TRUE(sameCount.compareBytes(source));
  EXPECT_EQ(sameCount.children[0]->children[0]->parent, sameCount.children[0]);

  ASN1Object& self = target;
  target = self;
  EXPECT_TRUE(target.compareBytes(source));

  // Unwrapping: a node assigned from its own descendant.
  ASN1Object wrapped = parsed("30 07 30 05 30 03 02 01 05");
  wrapped = *wrapped.children[0]->children[0];
  EXPECT_EQ(toHex(encoded(wrapped)), "30 03 02 01 05");
  EXPECT_EQ(wrapped.children[0]->parent, &wrapped);
  ASN1Object outer = parsed("30 05 30 03 02 01 05");
  ASN1Object* innerNode = outer.children[0];
  *innerNode = outer;
  EXPECT_EQ(toHex(encoded(*innerNode)), "30 05 30 03 02 01 05");
  EXPECT_EQ(innerNode->parent, &outer);
}

TEST(ASN1Object, ResetKeepsOptions) {
  TRACE_SCOPE("test");
  ASN1Object node(true, false);
  ASSERT_TRUE(node.parse(hexBytes("30 03 02 01 05")));
  node.reset();
  EXPECT_FALSE(node.valid);
  EXPECT_TRUE(node.identifier.empty());
  EXPECT_TRUE(node.length.empty());
  EXPECT_EQ(node.children.count(), 0);
  EXPECT_TRUE(node.alwaysLongLength);
}

TEST(ASN1Object, ContentOctetsReadAndWriteLikeAByteVector) {
  TRACE_SCOPE("test");
  // Across the border between the octets in the node and a heap block.
  for (size_t size : {0u, 1u, 14u, 15u, 16u, 17u, 100u}) {
    ContentOctets content;
    ByteVec model;
    for (size_t i = 0; i < size; ++i) {
      content.push_back(static_cast<uchar>(i));
      model.push_back(static_cast<uchar>(i));
    }
    EXPECT_EQ(content, model) << size;
    EXPECT_EQ(content.toVector(), model) << size;
    ByteVec converted = content;
    EXPECT_EQ(converted, model) << size;
    ContentOctets copy(content);
    EXPECT_EQ(copy, content) << size;
    content.insert(content.begin() + size / 2, {0xA1, 0xA2, 0xA3});  // in the middle
    model.insert(model.begin() + static_cast<std::ptrdiff_t>(size / 2), {0xA1, 0xA2, 0xA3});
    EXPECT_EQ(content, model) << size;
    content.insert(content.end(), model.begin(), model.begin() + 2);
    model.insert(model.end(), model.begin(), model.begin() + 2);
    EXPECT_EQ(content, model) << size;
    content.erase(content.begin(), content.begin() + 1);
    model.erase(model.begin());
    EXPECT_EQ(content, model) << size;
    content.resize(size + 20, 0xEE);
    model.resize(size + 20, 0xEE);
    EXPECT_EQ(content, model) << size;
    content.resize(3);
    model.resize(3);
    EXPECT_EQ(content, model) << size;
    EXPECT_EQ(content.back(), model.back()) << size;
    ContentOctets moved(std::move(copy));
    EXPECT_EQ(moved.size(), size);
    EXPECT_TRUE(copy.empty());
    moved.swap(content);
    EXPECT_EQ(content.size(), size);
    EXPECT_EQ(moved, model);
    content = model;
    EXPECT_EQ(content, model);
    EXPECT_FALSE(content != model);
    content.assign(size, 0x11);
    EXPECT_EQ(content, ByteVec(size, 0x11));
    std::string text = "abc";
    content.assign(text.begin(), text.end());
    EXPECT_EQ(std::string(content.begin(), content.end()), "abc");
    content.clear();
    EXPECT_TRUE(content.empty());
  }
  // Functions taking a byte vector take the content as it is.
  ASN1Object node = parsed("04 03 0A 0B 0C");
  const ByteVec& bytes = node.content;
  EXPECT_EQ(toHex(bytes), "0A 0B 0C");
}

TEST(ASN1Object, IdentifierAndLengthOctetsHoldFiveOctets) {
  TRACE_SCOPE("test");
  IdentifierOctets id;
  for (int i = 0; i < ShortOctets::kMaxOctets; ++i) id.push_back(0x81);
  EXPECT_EQ(id.size(), 5);
  EXPECT_THROW(id.push_back(0x01), std::length_error);
  EXPECT_EQ(id.size(), 5);
  ByteVec six(6, 0x01);
  EXPECT_THROW(id.assign(six.begin(), six.end()), std::length_error);
  // The longest forms DER has: a 28-bit tag number, a 32-bit length.
  ASN1Object node;
  ASSERT_TRUE(node.parse(hexBytes("1F FF FF FF 7F 01 05")));
  EXPECT_EQ(toHex(node.identifier), "1F FF FF FF 7F");
  LengthOctets length;
  uint32_t value = 0xFFFFFFFF;
  uchar alwaysLong = 1;
  encodeLengthLongForm(&value, &alwaysLong, length);
  EXPECT_EQ(toHex(length), "84 FF FF FF FF");
}

// Lengths kept up to date child by child agree with a full measurement of
// the tree, whatever way the tree was changed.
TEST(ASN1Object, LengthsFollowEveryKindOfChange) {
  TRACE_SCOPE("test");
  auto reparses = [](const ASN1Object& root) {
    ByteVec bytes = encoded(root);
    ASN1Object again;
    return again.parse(bytes) && encoded(again) == bytes && static_cast<size_t>(root.calculateObjectCodeLength()) ==
                                                                 bytes.size();
  };
  ASN1Object null = parsed("05 00");
  ASN1Object big = parsed("04 81 C8 " + toHex(ByteVec(200, 0x22)));

  // Many children at depth three: the lengths move into the long forms.
  ASN1Object root = parsed("30 04 30 02 30 00");
  ASN1Object* deep = root[0]->children[0];
  for (int i = 0; i < 3000; ++i) ASSERT_TRUE(deep->addObject(i % 100 == 0 ? big : null));
  EXPECT_TRUE(reparses(root));
  EXPECT_EQ(toHex(root.length), "82 2F 06");

  // A child assigned a new value, then consolidated.
  *deep->children[1] = big;
  deep->children[1]->consolidate(0);
  EXPECT_TRUE(reparses(root));

  // A child's content changed in place, then consolidated.
  deep->children[2]->content.assign(300, 0x01);
  deep->children[2]->consolidate(0);
  EXPECT_TRUE(reparses(root));

  // A child parsed anew; then its parent grows.
  ASSERT_TRUE(deep->children[3]->parse(hexBytes("30 03 02 01 07")));
  ASSERT_TRUE(deep->addObject(big));
  EXPECT_TRUE(reparses(root));

  // Children removed, then the parent consolidated.
  for (int i = 0; i < 1000; ++i) deep->children.removeAt(0);
  deep->consolidate(0);
  EXPECT_TRUE(reparses(root));

  // Ancestors read with indefinite lengths take the form of their options.
  ASN1Object streamed = parsed("30 80 30 80 30 00 00 00 02 01 05 00 00");
  ASSERT_TRUE(streamed.children[0]->children[0]->addObject(big));
  EXPECT_TRUE(reparses(streamed));
  EXPECT_EQ(toHex(streamed.length), "81 D4");
  EXPECT_EQ(toHex(streamed.children[0]->children[0]->length), "81 CB");

  // Copies carry their children's lengths with them.
  ASN1Object copy(*root.children[0]);
  ASSERT_TRUE(copy.children[0]->addObject(null));
  EXPECT_TRUE(reparses(copy));
  EXPECT_TRUE(reparses(root));
  ASN1Object assigned = parsed("30 02 30 00");
  assigned = copy;
  ASSERT_TRUE(assigned.children[0]->addObject(big));
  EXPECT_TRUE(reparses(assigned));
}
