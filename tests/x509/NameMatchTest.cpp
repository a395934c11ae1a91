// Distinguished names match as a directory matches them: RDN attributes in
// any order, string values without case and insignificant spaces across
// string types, other values by their bytes.
#include <gtest/gtest.h>

#include "asn1/ASN1Object.h"
#include "support/DerWriter.h"
#include "x509/NameMatch.h"

namespace {

// These are the content octets of an object identifier without tag and length, which ava() adds.
// The first octet packs two arcs as 40 * 2 + 5 = 85 = 0x55, so 55 04 03 reads 2.5.4.3.
const ByteVec kCn{0x55, 0x04, 0x03};
const ByteVec kO{0x55, 0x04, 0x0A};
const ByteVec kC{0x55, 0x04, 0x06};

// The value must come in as a finished element, tag and length included, since only the identifier
// is wrapped here. That leaves the value's tag to the test.
ByteVec ava(const ByteVec& oid, const ByteVec& value) { return derSeq({derTlv(0x06, oid), value}); }
ByteVec text(uchar tag, const std::string& value) { return derText(tag, value); }
// Holds a single attribute; an RDN with several is built with derSet directly.
ByteVec rdn(const ByteVec& one) { return derSet({one}); }

// EXPECT rather than ASSERT, because a fatal gtest assertion needs a function returning void.
// After a failed parse the node is still returned and compared.
ASN1Object parsed(const ByteVec& der) {
  ASN1Object node;
  EXPECT_TRUE(node.parse(der));
  return node;
}

TEST(NameMatch, DirectoryComparison) {
  const ByteVec base = derSeq({rdn(ava(kC, text(0x13, "US"))), rdn(ava(kO, text(0x13, "Test Certificates 2011")))});
  struct Case {
    const char* what;
    ByteVec other;
    bool match;
  };
  // The spaces have two sides: "  Test   Certificates 2011 " matches since outer blanks drop out
  // and a run counts as one, yet "Certifi cates" must differ, so blanks cannot simply be removed.
  // Tag 0x04 carries the same letters as the base and still fails, so the tag decides whether the
  // text rules apply.
  const Case cases[] = {
      {"same bytes", base, true},
      {"case of letters", derSeq({rdn(ava(kC, text(0x13, "us"))), rdn(ava(kO, text(0x13, "TEST certificates 2011")))}),
       true},
      {"leading, trailing and repeated spaces",
       derSeq({rdn(ava(kC, text(0x13, " US"))), rdn(ava(kO, text(0x13, "  Test   Certificates 2011 ")))}), true},
      {"UTF8String for PrintableString",
       derSeq({rdn(ava(kC, text(0x13, "US"))), rdn(ava(kO, text(0x0C, "Test Certificates 2011")))}), true},
      {"BMPString", derSeq({rdn(ava(kC, text(0x13, "US"))),
                            rdn(ava(kO, derTlv(0x1E, {0, 'T', 0, 'e', 0, 's', 0, 't', 0, ' ', 0, 'C', 0, 'e', 0, 'r', 0, 't',
                                                      0, 'i', 0, 'f', 0, 'i', 0, 'c', 0, 'a', 0, 't', 0, 'e', 0, 's', 0, ' ',
                                                      0, '2', 0, '0', 0, '1', 0, '1'})))}),
       true},
      {"another value", derSeq({rdn(ava(kC, text(0x13, "US"))), rdn(ava(kO, text(0x13, "Test Certificates 2012")))}),
       false},
      {"a space inside a word", derSeq({rdn(ava(kC, text(0x13, "US"))), rdn(ava(kO, text(0x13, "Test Certifi cates 2011")))}),
       false},
      {"RDNs in another order", derSeq({rdn(ava(kO, text(0x13, "Test Certificates 2011"))), rdn(ava(kC, text(0x13, "US")))}),
       false},
      {"one RDN fewer", derSeq({rdn(ava(kC, text(0x13, "US")))}), false},
      {"another attribute type", derSeq({rdn(ava(kC, text(0x13, "US"))), rdn(ava(kCn, text(0x13, "Test Certificates 2011")))}),
       false},
      {"a value that is no string", derSeq({rdn(ava(kC, text(0x13, "US"))), rdn(ava(kO, text(0x04, "Test Certificates 2011")))}),
       false},
      {"broken UTF-8", derSeq({rdn(ava(kC, text(0x13, "US"))), rdn(ava(kO, derTlv(0x0C, {'T', 0xC3})))}), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(namesMatch(parsed(base), parsed(c.other)), c.match) << c.what;
    // Key equality has to agree with namesMatch both ways: a key too coarse fails the cases marked
    // false, one too fine those marked true.
    EXPECT_EQ(nameMatchKey(parsed(base)) == nameMatchKey(parsed(c.other)), c.match) << c.what;
  }
}

TEST(NameMatch, MultiValuedRdnsAndOtherValues) {
  ByteVec two = derSeq({derSet({ava(kCn, text(0x13, "Alice")), ava(kO, text(0x13, "Org"))})});
  // Order, letter case and string type change together, so the tolerances must work in
  // combination. Attributes may swap only within one SET; swapping whole RDNs is a mismatch in the
  // table above.
  ByteVec swapped = derSeq({derSet({ava(kO, text(0x0C, "org")), ava(kCn, text(0x13, "ALICE"))})});
  EXPECT_TRUE(namesMatch(parsed(two), parsed(swapped)));
  // Values of other types compare by their bytes: equal bytes match, others do not.
  ByteVec octets = derSeq({rdn(ava(kCn, derTlv(0x04, {1, 2, 3})))});
  EXPECT_TRUE(namesMatch(parsed(octets), parsed(octets)));
  EXPECT_FALSE(namesMatch(parsed(octets), parsed(derSeq({rdn(ava(kCn, derTlv(0x04, {1, 2, 4})))}))));
  // Latin-1 letters fold as well.
  EXPECT_TRUE(namesMatch(parsed(derSeq({rdn(ava(kO, text(0x0C, "\xC3\x84rger")))})),
                         parsed(derSeq({rdn(ava(kO, text(0x0C, "\xC3\xA4RGER")))}))));
  // Something that is no name keys by its bytes: only the same bytes match.
  ByteVec odd = derSeq({derTlv(0x02, {5})});
  EXPECT_TRUE(namesMatch(parsed(odd), parsed(odd)));
  EXPECT_FALSE(namesMatch(parsed(odd), parsed(derSeq({derTlv(0x02, {6})}))));
  // A name without RDNs has nothing that could differ, so the comparison must also look at the
  // count.
  EXPECT_FALSE(namesMatch(parsed(derSeq({})), parsed(octets)));
}

}  // namespace
