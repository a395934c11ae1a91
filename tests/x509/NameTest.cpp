// Names, general names, identifiers, validity and their text forms.
#include <gtest/gtest.h>

#include <sstream>

#include "core/Exceptions.h"
#include "x509/AlgorithmIdentifier.h"
#include "x509/CertParser.h"
#include "x509/GeneralName.h"
#include "x509/Name.h"
#include "x509/X509Fixtures.h"

namespace {

// The identifier is given in dotted form, the value as a complete element. A SEQUENCE as value
// therefore yields an attribute with several values, as the constructed case below uses.
ByteVec atv(const std::string& oid, const ByteVec& value) { return derSeq({derOid(oid), value}); }

// No status is checked here: a refused name shows itself as an exception, which
// StoredValuesAndLookups expects for its malformed input.
Name parseName(const ByteVec& der) {
  Name name;
  name.parse(derNode(der));
  return name;
}

}  // namespace

TEST(NameTest, StoredValuesAndLookups) {
  // Common name and serial number in one RDN, then a BMPString country.
  Name name = parseName(derSeq({derSet({atv("2.5.4.3", derText(0x13, "DE")), atv("2.5.4.5", derText(0x13, "42"))}),
                                derSet({atv("2.5.4.6", hexToBytes("1E 04 00 44 00 45"))}),
                                derSet({atv("2.5.4.6", derText(0x13, "DE"))})}));
  // Attributes lie in one flat list across the RDNs: 2 + 1 + 1 = 4, with 0 and 1 from the same
  // SET. The assertion is fatal because the next lines index the list.
  ASSERT_EQ(name.attributes.size(), 4u);
  EXPECT_EQ(name.attributes[0].values[0], "PRINTABLE_STRING DE");
  // A stored value is the type name, a blank and the content. BMPString content is kept as hex
  // pairs, each followed by a blank, and displayValue turns 00 44 00 45 back into "DE".
  EXPECT_EQ(name.attributes[2].values[0], "UNICODE_STRING 00 44 00 45 ");
  EXPECT_EQ(displayValue(name.attributes[2].values[0]), u"DE");
  // Identifiers are looked up with blanks instead of dots. Attribute 2 has the same type but is
  // stored as hex, so the text "DE" is first found at 3.
  EXPECT_EQ(name.findType("2 5 4 6", "DE"), 3);
  // The lookup is exact about letter case, unlike the directory comparison of names, and -1 means
  // not found.
  EXPECT_EQ(name.findType("2 5 4 6", "de"), -1);
  EXPECT_EQ(name.findType("2 5 4 5", ""), 1);
  std::u16string text;
  name.getCommonNameOrOrganisation(text);
  // The PrintableString comes back with a blank appended; the BMPString and UTF8String names below
  // come back without one. Callers that compare the text must allow for both.
  EXPECT_EQ(text, u"DE ");

  // The common name stands second here and still wins over the organisation, so position does not
  // decide.
  Name bmp = parseName(derSeq({derSet({atv("2.5.4.10", derText(0x13, "Org"))}),
                               derSet({atv("2.5.4.3", hexToBytes("1E 04 00 44 00 45"))})}));
  bmp.getCommonNameOrOrganisation(text);
  EXPECT_EQ(text, u"DE");
  std::string value;
  bool hex = false;
  bmp.findOrganisationOrCommonName(value, hex);
  // The flag tells the caller that value holds hex pairs and not readable text. The pairs are
  // those of the common name, although "Org" comes earlier in the name.
  EXPECT_TRUE(hex);
  EXPECT_EQ(value, "00 44 00 45 ");
  // Without a common name the organisation takes its place.
  Name orgOnly = parseName(derSeq({derSet({atv("2.5.4.10", derText(0x0C, "Firma"))})}));
  orgOnly.getCommonNameOrOrganisation(text);
  EXPECT_EQ(text, u"Firma");

  // Constructed values give one value per inner element.
  Name constructed = parseName(derSeq({derSet({atv("2.5.4.16", derSeq({derText(0x13, "a"), derText(0x13, "b")}))})}));
  EXPECT_EQ(constructed.attributes[0].values, (std::vector<std::string>{"PRINTABLE_STRING a", "PRINTABLE_STRING b"}));

  // Starts as true so that the later check proves the call writes the flag even when there is
  // nothing to split.
  bool wide = true;
  std::string part;
  // Without a blank there is no type name to cut off, so the whole input becomes the text part.
  splitStringData("NOBLANK", wide, part);
  EXPECT_EQ(part, "NOBLANK");
  EXPECT_FALSE(wide);
  // The RDN holds a SET where the SEQUENCE of type and value belongs.
  EXPECT_THROW(parseName(derSeq({derSet({derSet({})})})), BaseException);
}

// A common name whose UTF8String is not well-formed shows its characters,
// each malformed sequence as U+FFFD: never empty, never the "/" of an
// over-long form.
TEST(NameTest, AMalformedUtf8NameShowsWhatItHolds) {
  // The hex gives the content octets only. In 4A C3 28 the C3 becomes U+FFFD while 28 is kept as
  // "(", because it is no continuation byte; C0 AF gives two replacements, one for each byte.
  struct Case {
    const char* name;
    const char* hex;
    std::u16string shown;
  } cases[] = {
      {"well-formed", "4A C3 B6 72 67", u"J\u00f6rg"},
      {"lead byte before an ASCII letter", "4A C3 28 72 67", u"J\ufffd(rg"},
      {"over-long slash", "4A C0 AF 72 67", u"J\ufffd\ufffdrg"},
      {"lone continuation bytes", "4A 80 80 72 67", u"J\ufffd\ufffdrg"},
      {"cut at the end", "4A C3", u"J\ufffd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ByteVec bytes = hexToBytes(c.hex);
    // Tag and length are written by hand, with the length in one octet. This short form holds up
    // to 127 bytes; the longest case has 5, giving 0C 05.
    ByteVec value{0x0C, static_cast<uchar>(bytes.size())};
    value.insert(value.end(), bytes.begin(), bytes.end());
    Name name = parseName(derSeq({derSet({atv("2.5.4.3", value)})}));
    ASSERT_EQ(name.attributes.size(), 1u);
    EXPECT_EQ(displayValue(name.attributes[0].values[0]), c.shown);
    std::u16string text;
    // Both ways to the text must agree, so a repair made in only one of them is noticed.
    name.getCommonNameOrOrganisation(text);
    EXPECT_EQ(text, c.shown);
  }
}

TEST(NameTest, TextLinesAndPrint) {
  Name empty;
  std::vector<std::u16string> lines;
  // An empty name still gives one line in the list form, while print writes nothing at all.
  empty.toText(lines, true);
  EXPECT_EQ(lines, (std::vector<std::u16string>{u"No information"}));
  std::ostringstream nothing;
  empty.print(nothing);
  EXPECT_EQ(nothing.str(), "");

  // Display names of 11 ("countryName") and 7 characters would align; the
  // catalog gives the names, so build the expectation from them.
  Name name = parseName(derSeq({derSet({atv("2.5.4.6", derText(0x13, "DE"))}), derSet({atv("2.5.4.3", derText(0x13, "X"))})}));
  // Emptied first so that the size check counts the lines of this name alone.
  lines.clear();
  name.toText(lines, true);
  ASSERT_EQ(lines.size(), 2u);
  size_t colon0 = lines[0].find(u": ");
  size_t colon1 = lines[1].find(u": ");
  EXPECT_EQ(colon0, colon1);
  // Descriptions are padded to a common column: if getMaxDescriptionLength() gives 11, the
  // separator starts at index 12 in both lines.
  EXPECT_EQ(colon0, static_cast<size_t>(name.getMaxDescriptionLength() + 1));
  EXPECT_EQ(lines[0].substr(colon0), u": DE ");

  std::ostringstream out;
  Name one = parseName(derSeq({derSet({atv("2.5.4.3", derSeq({derText(0x13, "a"), hexToBytes("1E 02 00 62")}))})}));
  one.print(out);
  std::string name3 = wstring2ansi(one.attributes[0].type.getName());
  // The type name leads only the first value; the second follows on its own line after a comma.
  // The blank after "a" belongs to the PrintableString text, and the BMPString "b" has none.
  EXPECT_EQ(out.str(), "\r\n" + name3 + ": a \r\n, b\r\n\r\n");
}

TEST(GeneralNameTest, EveryChoice) {
  ByteVec dir = derSeq({derSet({atv("2.5.4.3", derText(0x13, "CN"))})});
  // The context tags run from [0] to [8], with directory names at positions 4, 5 and 10. Position
  // 4 wraps the whole name in A4, while at position 5 A4 replaces the outer SEQUENCE tag, so its
  // content starts with the SET. The checks below rely on this order.
  ByteVec names = derSeq({
      derTlv(0xA0, derCat({derOid("1.3.6.1.4.1.311.20.2.3"), derTlv(0xA0, derText(0x0C, "upn@x"))})),
      derText(0x81, "a@b.c"), derText(0x82, "host.example"), hexToBytes("A3 02 05 00"), derTlv(0xA4, dir),
      derTlv(0xA4, derSet({atv("2.5.4.3", derText(0x13, "CN"))})), hexToBytes("A5 00"), derText(0x86, "ldap://x/"),
      hexToBytes("87 04 C0 A8 00 01"), hexToBytes("88 03 2A 03 04"), hexToBytes("A4 00")});
  GeneralNames list;
  ASSERT_TRUE(list.set(derNode(names)));
  ASSERT_EQ(list.names.size(), 11u);
  EXPECT_TRUE(list.parsed);
  EXPECT_EQ(list.names[0].otherName.type.oidText, "1 3 6 1 4 1 311 20 2 3");
  EXPECT_EQ(list.names[0].otherName.value, u"upn@x");
  EXPECT_EQ(list.names[1].rfc822Name, "a@b.c");
  EXPECT_EQ(list.names[2].dNSName, "host.example");
  EXPECT_EQ(list.names[3].x400Address, "05 00 ");
  // Explicit and implicit directory names give the same attributes.
  EXPECT_EQ(list.names[4].directoryName.attributes[0].values, list.names[5].directoryName.attributes[0].values);
  // The kept encoding is the inner name without its A4 wrapper.
  EXPECT_TRUE(list.names[4].directoryName.der.node().compareBytes(dir));
  EXPECT_TRUE(list.names[6].hasEdiPartyName);
  EXPECT_EQ(list.names[7].uniformResourceIdentifier, "ldap://x/");
  // Addresses are stored as hex pairs with a trailing blank, not in dotted form.
  EXPECT_EQ(list.names[8].iPAddress, "C0 A8 00 01 ");
  // The octet 2A is 42 = 40 * 1 + 2 and so gives the first two arcs.
  EXPECT_EQ(list.names[9].registeredID.oidText, "1 2 3 4");
  // A directory name may be present and yet hold no attributes, so presence must be read from the
  // flag and not from the attribute list.
  EXPECT_TRUE(list.names[10].hasDirectoryName);
  EXPECT_TRUE(list.names[10].directoryName.attributes.empty());
  EXPECT_TRUE(list.contains("ldap"));
  // The first of three directory names is returned as a pointer into the list, not as a copy, so
  // it is valid only while the list keeps that element.
  EXPECT_EQ(list.getDirectoryName(), &list.names[4].directoryName);

  std::vector<std::u16string> lines;
  list.names[8].toText(lines);
  EXPECT_EQ(lines, (std::vector<std::u16string>{u"IP:C0 A8 00 01 "}));
  lines.clear();
  list.names[6].toText(lines);
  ASSERT_EQ(lines.size(), 3u);
  std::ostringstream out;
  list.names[2].print(out);
  // print writes its labels even for choices this name does not have, and only DNSName carries a
  // value. toText above gives just the line of the choice present.
  EXPECT_EQ(out.str(), "\r\notherName:Code:  / Descr::\r\nDNSName:host.example\r\nX400:\r\ndirName:\r\nuniID:\r\nIP:\r\nRID:Code:  / Descr:");

  GeneralNames rid;
  ASSERT_TRUE(rid.set(derNode(derSeq({hexToBytes("88 03 2A 03 04")}))));
  EXPECT_FALSE(rid.contains("ldap"));
  GeneralNames bad;
  // Tag 89 lies beyond the last choice, so set returns false. The name read before it stays in the
  // list; callers must go by the result or the parsed flag, not by the size of names.
  EXPECT_FALSE(bad.set(derNode(derSeq({derText(0x82, "ok"), hexToBytes("89 00")}))));
  EXPECT_EQ(bad.names.size(), 1u);
  EXPECT_FALSE(bad.parsed);
  // A malformed otherName is not a BaseException and passes the list reader.
  GeneralNames other;
  EXPECT_THROW(other.set(derNode(derSeq({derTlv(0xA0, derCat({hexToBytes("02 01 01"), hexToBytes("A0 00")}))}))), OtherNameError);
  // A wrong form of otherName raises the error too, whereas the unknown tag above only gives
  // false.
  EXPECT_THROW(other.set(derNode(derSeq({hexToBytes("80 00")}))), OtherNameError);
}

TEST(AlgorithmValidityTest, IdentifiersAndPeriods) {
  struct Case {
    ByteVec element;
    bool ok;
    std::vector<std::string> params;
  };
  // Missing parameters are stored as "NULL" and an encoded NULL as "NULL " with a blank, so the
  // two stay distinguishable. The refused tags 70, 86 and 85 stand in for 30, 06 and 05 with the
  // content unchanged; 05 01 00 has the right tag but a NULL with content.
  const Case cases[] = {
      {derSeq({derOid("1.2.840.113549.1.1.11")}), true, {"NULL"}},
      {derSeq({derOid("1.2.840.113549.1.1.11"), hexToBytes("05 00")}), true, {"NULL "}},
      {derSeq({derOid("1.2.3"), hexToBytes("02 01 05"), hexToBytes("04 01 01")}), true, {"INTEGER 5", "OCTET_STRING 01 "}},
      {derSeq({}), false, {}},
      {derSet({derOid("1.2.3")}), false, {}},
      {derSeq({hexToBytes("02 01 05")}), false, {}},
      // Each element only with its own tag.
      {hexToBytes("70 0D 06 09 2A 86 48 86 F7 0D 01 01 0B 05 00"), false, {}},
      {derSeq({hexToBytes("86 03 2A 03 04")}), false, {}},
      {derSeq({derOid("1.2.840.113549.1.1.11"), hexToBytes("85 00")}), false, {}},
      {derSeq({derOid("1.2.840.113549.1.1.11"), hexToBytes("05 01 00")}), false, {}},
  };
  for (const Case& c : cases) {
    AlgorithmIdentifier id;
    // Old contents are put in first: a successful parse must replace the parameters instead of
    // adding to them, and a refused one must leave the algorithm alone.
    id.set(ObjectIdentifier("9 9", u"keep"), {"old"});
    EXPECT_EQ(id.parse(derNode(c.element)), c.ok);
    if (c.ok) EXPECT_EQ(id.parameters, c.params);
    else EXPECT_EQ(id.algorithm.oidText, "9 9");
  }
  AlgorithmIdentifier id;
  id.parse(derNode(derSeq({derOid("1.2.3")})));
  std::ostringstream out;
  id.print(out);
  EXPECT_EQ(out.str(), "Algorithm: Code: 1 2 3 / Descr:1 2 3\nParameter[0]=NULL\n");
  // The same empty SEQUENCE only makes AlgorithmIdentifier::parse return false; this entry point
  // turns it into an exception.
  EXPECT_THROW(CertParser::parseAlgorithmIdentifier(derNode(derSeq({})), id), BaseException);
  EXPECT_FALSE(CertParser::parseConstructedAlgorithmIdentifier(derNode(derSeq({derOid("1.2.3")})), id));
  // This variant takes the parameters from an inner SEQUENCE and stores its elements one by one,
  // as if they had followed the identifier directly. Without that SEQUENCE it returns false.
  EXPECT_TRUE(CertParser::parseConstructedAlgorithmIdentifier(
      derNode(derSeq({derOid("1.2.3"), derSeq({hexToBytes("02 01 05"), hexToBytes("04 01 01")})})), id));
  EXPECT_EQ(id.parameters, (std::vector<std::string>{"INTEGER 5", "OCTET_STRING 01 "}));
  ObjectIdentifier oid;
  EXPECT_THROW(CertParser::parseObjectIdentifier(derNode(hexToBytes("02 01 05")), oid), BaseException);
  std::string text;
  CertParser::getChildText(derNode(derText(0x16, "abc")), true, text);
  EXPECT_EQ(text, "IA5STRING abc");

  struct ValidityCase {
    ByteVec element;
    bool ok;
    const char* notBefore;
    const char* notAfter;
  };
  // Two-digit years split at 50: 49 becomes 2049 and 50 becomes 1950. Missing minutes or seconds
  // are filled with 00. The tag must choose the year rule, not the length: 200601021230 has as
  // many digits as a UTCTime with seconds and would then read as June 2020.
  const ValidityCase periods[] = {
      {derSeq({derText(0x17, "990101000000Z"), derText(0x17, "490101000000Z")}), true, "19990101000000Z", "20490101000000Z"},
      {derSeq({derText(0x17, "700101000000Z"), derText(0x18, "20500101000000Z")}), true, "19700101000000Z", "20500101000000Z"},
      {derSeq({derText(0x17, "500101000000Z"), derText(0x17, "000101000000Z")}), true, "19500101000000Z", "20000101000000Z"},
      // GeneralizedTime of 12 and 10 digits stays a four-digit year; UTCTime without seconds.
      {derSeq({derText(0x18, "200601021230Z"), derText(0x18, "2006010212Z")}), true, "20060102123000Z", "20060102120000Z"},
      {derSeq({derText(0x17, "9901010000Z"), derText(0x17, "4901010000Z")}), true, "19990101000000Z", "20490101000000Z"},
      {derSeq({derText(0x17, "990101000000Z"), hexToBytes("02 01 01")}), false, "", ""},
      {derSeq({derText(0x17, "990101000000Z"), derText(0x17, "990101000000Z"), derText(0x17, "990101000000Z")}), false, "", ""},
  };
  for (const ValidityCase& c : periods) {
    Validity validity;
    EXPECT_EQ(validity.parse(derNode(c.element)), c.ok);
    EXPECT_EQ(validity.notBefore, c.notBefore);
    EXPECT_EQ(validity.notAfter, c.notAfter);
  }
  Validity expired;
  expired.notAfter = "20000101000000Z";
  // The remaining time goes negative after the end and is not cut off at zero; 1440 minutes are
  // one day.
  EXPECT_LT(expired.getRemainingMinutes(), -1440.0);
  Validity none;
  // A period that was never set counts as no time left. The tolerance covers floating-point
  // results.
  EXPECT_NEAR(none.getRemainingHours(), 0.0, 0.001);
}
