/*
 * Pins the exact texts that come out of DER contents, chosen by identifier octets or by type name,
 * and the rules for when decoding fails or falls back to hex. ObjectIdentifier is tested on top of
 * this: it takes its text from a parsed node and asks a name table later, on the first read of the
 * name. The last tests cover the number formatting, compared with python3 for long values, and the
 * word wrapping. The name table can be set for the whole process, so tests that install one take
 * it out again.
 */
#include "asn1/ASN1Decoder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "asn1/Asn1Fixtures.h"
#include "asn1/FormatBytesAsText.h"
#include "asn1/ObjectIdentifier.h"
#include "asn1/WrapWords.h"
#include "core/Trace.h"
#include "core/UniString.h"

namespace {

// Takes the content without a length. The text starts as "previous", so a decoder that reports
// success without writing is noticed, and so is one that appends. EXPECT_TRUE is used because the
// ASSERT macros need a function returning void.
std::string decodeAs(const std::string& identifier, const std::string& content) {
  IdentifierOctets id;
  ByteVec idBytes = hexBytes(identifier);
  id.assign(idBytes.begin(), idBytes.end());
  std::string text = "previous";
  EXPECT_TRUE(ASN1DecoderInterface::derDecode(id, hexBytes(content), text));
  return text;
}

// Lets the time cases be written as readable characters, since decodeAs expects hex.
std::string hexOf(const std::string& bytes) {
  std::string text;
  bytesToHexString(ByteVec(bytes.begin(), bytes.end()), text);
  return text;
}

// An identifier missing from the table is its own name, so the lookup of an unknown one gives the
// dotted numbers with blanks, not an empty name.
class SmallOidNames : public OidNameIfc {
 public:
  std::u16string getName(const std::string& oid) const override {
    // Built once, on first use, and const afterwards, so several threads may search it together.
    static const std::map<std::string, std::u16string> names = {{"2 5 29 15", u"keyUsage"}, {"2 5 4 6", u"Country"}};
    auto it = names.find(oid);
    return it != names.end() ? it->second : UString(oid);
  }
};

// Counts the lookups made of it.
class CountingOidNames : public SmallOidNames {
 public:
  std::u16string getName(const std::string& oid) const override {
    ++asked;
    return SmallOidNames::getName(oid);
  }
  // Mutable because getName is const, atomic because reader threads may reach it at the same time.
  mutable std::atomic<int> asked{0};
};

}  // namespace

TEST(ASN1Decoder, ValuesByIdentifier) {
  TRACE_SCOPE("test");
  struct Case {
    // 0A has no entry by identifier and gives hex, although the name ENUMERATED decodes as a
    // number. With two identifier octets the type name decides.
    const char* identifier;
    // Numbers are read as unsigned, so 80 is 128. An A0 content is taken as one number too: 02 01
    // 02 is 2 * 65536 + 256 + 2 = 131330. For a bit string the first octet says how many bits to
    // drop: 06 C0 leaves "11", and a count of 9 gives an empty text.
    const char* content;
    // Plain hex ends in a blank. UTF-8 and T61 texts come out as hex of UTF-16 units, high octet
    // first, closed by 00 00; a character beyond 16 bits takes two units, D8 3D DE 00. In object
    // identifiers, a first number of 80 or more belongs to arc 2: 88 37 is 8 * 128 + 55 = 1079,
    // less 80 gives 999.
    std::string text;
  } cases[] = {
      {"01", "FF", "TRUE"},
      {"01", "01", "FALSE"},
      {"01", "", "FALSE"},
      {"02", "80", "128"},
      {"02", "FF FF", "65535"},
      {"02", "00", "0"},
      {"02", "01 00 00", "65536"},
      {"02", "", "0"},
      {"02", "00 00 00 00 00 00 00 00 00 00 01", "1"},
      {"02", "01 00 00 00 00 00 00 00 00 00 00 00 00", "79228162514264337593543950336"},
      {"0A", "03", "03 "},  // by identifier: not in the table, hex
      {"A0", "02 01 02", "131330"},
      {"A0", "", "0"},
      {"04", "0A FF", "0A FF "},
      {"04", "", ""},
      {"05", "", ""},
      {"05", "00", "*NULL hat ContentBytes*"},
      {"81", "41 42", "41 42 "},
      {"30", "", ""},
      {"13", "41 62", "Ab"},
      {"16", "61 40 62", "a@b"},
      {"03", "07 80", "1"},
      {"03", "06 C0", "11"},
      {"03", "00 A5", "10100101"},
      {"03", "00", ""},
      {"03", "", ""},
      {"03", "09 FF", ""},
      {"1E", "00 41 00 42", "00 41 00 42 "},
      {"0C", "41 42", "00 41 00 42 00 00 "},
      {"0C", "C3 A4", "00 E4 00 00 "},
      {"0C", "F0 9F 98 80", "D8 3D DE 00 00 00 "},
      {"14", "41", "00 41 00 00 "},
      {"06", "55 1D 0F", "2 5 29 15"},
      {"06", "2A 86 48 86 F7 0D 01 09 01", "1 2 840 113549 1 9 1"},
      {"06", "2B", "1 3"},
      {"06", "88 37 03", "2 999 3"},
      {"06", "69 83 FF FF FF 7F", "2 25 1073741823"},
      {"06", "2B 90 80 80 80 00", "1 3 4294967296"},
      {"06", "69 81 80 80 80 80 80 80 80 80 80 80 80 80 80 80 80 80 00", "2 25 664613997892457936451903530140172288"},
      {"06", "81 00", "2 48"},
      {"1F 1E", "00 41", "00 41 "},  // two identifier octets: by type name
      {"1F 20", "41", "41 "},
  };
  for (const Case& c : cases) EXPECT_EQ(decodeAs(c.identifier, c.content), c.text) << c.identifier << " " << c.content;
}

TEST(ASN1Decoder, ObjectIdentifierEncodingsThatAreNotDerFail) {
  TRACE_SCOPE("test");
  const char* cases[] = {
      "",                            // no arc at all
      "2A 86 48 86 F7 0D 01 01 81",  // last arc cut off: not 1 2 840 113549 1 1
      "2B 06 86",
      "86",
      "80 80 01 02",                 // padded first subidentifier: not 0 1 2
      "80 81 00",
      "2A 80 86 48",                 // padded later arc: not 1 2 840
      "2A 86 48 80 01",
  };
  // A set top bit promises another octet, so an encoding ending in 81 or 86 is cut off. A number
  // starting with 80 has a zero group in front, which DER forbids because the same arc would have
  // several encodings.
  for (const char* c : cases) {
    std::string text = "previous";
    EXPECT_FALSE(ASN1DecoderInterface::derDecode(std::string("OBJECT_IDENTIFIER"), hexBytes(c), text)) << c;
    // A refused identifier empties the text, unlike malformed UTF-8, which leaves it.
    EXPECT_EQ(text, "") << c;
    // One length octet is enough because the contents here stay far below 128 octets.
    ByteVec element = {0x06, static_cast<uchar>(hexBytes(c).size())};
    ByteVec content = hexBytes(c);
    element.insert(element.end(), content.begin(), content.end());
    ASN1Object node;
    // The element itself is well formed, so the node parses; the refusal comes from the
    // ObjectIdentifier.
    ASSERT_TRUE(node.parse(element)) << c;
    ObjectIdentifier oid("1 2", u"kept");
    EXPECT_FALSE(oid.parse(node)) << c;
    // A failed parse keeps the record's earlier value.
    EXPECT_EQ(oid.getOidText(), "1 2") << c;
  }
}

// Two-digit years up to 49 become 20xx and from 50 on 19xx. Missing minutes and seconds are filled
// with 00, fractions are dropped and an offset of hours gets 00 minutes. The offset is carried
// over, not applied to the time. A text too short to be a time, such as "2006", passes unchanged.
TEST(ASN1Decoder, Times) {
  TRACE_SCOPE("test");
  struct Case {
    const char* identifier;
    const char* content;
    const char* text;
  } cases[] = {
      {"17", "0601021230Z", "20060102123000Z"},
      {"17", "060102123045Z", "20060102123045Z"},
      {"17", "0601021230+0100", "20060102123000+0100"},
      {"17", "991231235959Z", "19991231235959Z"},
      {"17", "491231235959Z", "20491231235959Z"},
      {"17", "500101000000Z", "19500101000000Z"},
      {"18", "2006010212Z", "20060102120000Z"},
      {"18", "200601021230Z", "20060102123000Z"},
      {"18", "20060102123045.123Z", "20060102123045Z"},
      {"18", "20060102123045+01", "20060102123045+0100"},
      {"18", "20060102123045-0500", "20060102123045-0500"},
      {"18", "20060102123045", "20060102123045"},
      {"18", "2006", "2006"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(decodeAs(c.identifier, hexOf(c.content)), c.text) << c.identifier << " " << c.content;
}

TEST(ASN1Decoder, OverlongObjectIdentifierArc) {
  TRACE_SCOPE("test");
  // 100 octets of FF and a closing 01 form one arc of 707 bits after the 1 3 of 2B. It is printed
  // as its raw octets, continuation bits included, and not in decimal.
  ByteVec content = {0x2B};
  content.insert(content.end(), 100, 0xFF);
  content.push_back(0x01);
  std::string text;
  ASSERT_TRUE(ASN1DecoderInterface::derDecode(std::string("OBJECT_IDENTIFIER"), content, text));
  EXPECT_EQ(text.substr(0, 8), "1 3 0xFF");
  // "1 3 " takes 4 characters, "0x" 2, and each of the 101 octets two digits.
  EXPECT_EQ(text.size(), 4u + 2 + 2 * 101);
}

TEST(ASN1Decoder, ByTypeName) {
  TRACE_SCOPE("test");
  std::string text;
  ASSERT_TRUE(ASN1DecoderInterface::derDecode("T61STRING", hexBytes("41"), text));
  std::string byIdentifier = decodeAs("14", "41");
  EXPECT_EQ(text, byIdentifier);
  // An unknown name is no failure: the content comes back as hex.
  ASSERT_TRUE(ASN1DecoderInterface::derDecode("NO_SUCH_TYPE", hexBytes("41 42"), text));
  EXPECT_EQ(text, "41 42 ");
  ASSERT_TRUE(ASN1DecoderInterface::derDecode("ENUMERATED", hexBytes("01 00"), text));
  EXPECT_EQ(text, "256");
  ASSERT_TRUE(ASN1DecoderInterface::derDecode("UTCTIME_SHORT", hexBytes("39 39 31 32 33 31 32 33 35 39 35 39 5A"),
                                              text));
  EXPECT_EQ(text, "19991231235959Z");
  ASSERT_TRUE(ASN1DecoderInterface::derDecode(hexBytes("01 02"), text));
  EXPECT_EQ(text, "01 02 ");

  for (const char* wide : {"UNICODE_STRING", "UTF8STRING", "T61STRING"}) EXPECT_TRUE(isWideStringType(wide));
  for (const char* narrow : {"PRINTABLE_STRING", "IA5STRING", "utf8string", ""}) EXPECT_FALSE(isWideStringType(narrow));
  // The wide texts turn back into characters.
  EXPECT_EQ(UString(decodeAs("0C", "C3 A4 62"), 1), u"\u00e4b");
}

TEST(ASN1Decoder, MalformedUtf8LeavesTheTextAlone) {
  TRACE_SCOPE("test");
  // C3 needs a following octet from 80 to BF, and 28 is not one. The call still reports success,
  // so the untouched text is the sign of bad input. One bad sequence spoils the whole text, even
  // between valid letters.
  EXPECT_EQ(decodeAs("0C", "C3 28"), "previous");
  EXPECT_EQ(decodeAs("0C", "FF"), "previous");
  // An over-long form is no character: never the "/" it would decode to.
  EXPECT_EQ(decodeAs("0C", "4A C0 AF 72 67"), "previous");
}

TEST(ObjectIdentifier, ParseNamesAndErrors) {
  TRACE_SCOPE("test");
  SmallOidNames names;
  ASN1Object node;
  ASSERT_TRUE(node.parse(hexBytes("06 03 55 1D 0F")));
  ObjectIdentifier oid;
  ASSERT_TRUE(oid.parse(node, names));
  EXPECT_EQ(oid.getOidText(), "2 5 29 15");
  EXPECT_EQ(oid.getName(), u"keyUsage");

  ASSERT_TRUE(node.parse(hexBytes("06 09 2A 86 48 86 F7 0D 01 01 0B")));
  ASSERT_TRUE(oid.parse(node, names));
  EXPECT_EQ(oid.getName(), u"1 2 840 113549 1 1 11");

  ObjectIdentifier copy = oid;
  ASN1Object integer;
  ASSERT_TRUE(integer.parse(hexBytes("02 01 05")));
  // Clears older messages so that the one read below comes from this parse.
  traceClearError();
  EXPECT_FALSE(oid.parse(integer, names));
  // Compares the beginning alone; what follows the @ is left open.
  EXPECT_EQ(std::string(traceGetError()).rfind("no OBJECT_IDENTIFIER_DESCR@", 0), 0u) << traceGetError();
  EXPECT_EQ(oid.getOidText(), "1 2 840 113549 1 1 11");

  oid.set("2 5 4 6", u"Country");
  EXPECT_EQ(copy.getOidText(), "1 2 840 113549 1 1 11");
  oid.clear();
  EXPECT_TRUE(oid.getOidText().empty());
  EXPECT_TRUE(oid.getName().empty());

  // The process-wide table: empty until one is installed.
  ASSERT_TRUE(node.parse(hexBytes("06 03 55 04 06")));
  ASSERT_TRUE(oid.parse(node));
  EXPECT_EQ(oid.getName(), u"2 5 4 6");
  setOidNames(&names);
  ASSERT_TRUE(oid.parse(node));
  EXPECT_EQ(oid.getName(), u"Country");
  // The table is a local handed over by address, so it must be taken out before it goes out of
  // scope.
  setOidNames(nullptr);
}

TEST(ObjectIdentifier, NameIsLookedUpOnceWhenFirstRead) {
  TRACE_SCOPE("test");
  CountingOidNames names;
  ASN1Object node;
  ASSERT_TRUE(node.parse(hexBytes("06 03 55 1D 0F")));
  ObjectIdentifier oid;
  ASSERT_TRUE(oid.parse(node, names));
  // Neither parsing nor reading the number text may ask the table.
  EXPECT_EQ(names.asked, 0);
  EXPECT_EQ(oid.getOidText(), "2 5 29 15");
  EXPECT_EQ(names.asked, 0);

  // Copies made before the first read name the same table.
  ObjectIdentifier copied(oid);
  ObjectIdentifier assigned;
  assigned.set("2 5 4 6", u"Country");
  assigned = oid;
  EXPECT_EQ(oid.getName(), u"keyUsage");
  EXPECT_EQ(oid.getName(), u"keyUsage");
  EXPECT_EQ(names.asked, 1);
  EXPECT_EQ(copied.getName(), u"keyUsage");
  EXPECT_EQ(assigned.getName(), u"keyUsage");
  // Three records copied while the name was pending ask once each: 1 for oid, 2 more for its
  // copies. A copy made after the read takes the found name along.
  EXPECT_EQ(names.asked, 3);
  ObjectIdentifier late(oid);
  EXPECT_EQ(late.getName(), u"keyUsage");
  EXPECT_EQ(names.asked, 3);

  // A moved record takes its pending lookup along.
  ObjectIdentifier pending;
  ASSERT_TRUE(pending.parse(node, names));
  ObjectIdentifier moved(std::move(pending));
  ObjectIdentifier movedTwice;
  movedTwice = std::move(moved);
  // Two moves cause no lookup; the first read of the last owner brings the count to 4.
  EXPECT_EQ(names.asked, 3);
  EXPECT_EQ(movedTwice.getOidText(), "2 5 29 15");
  EXPECT_EQ(movedTwice.getName(), u"keyUsage");
  EXPECT_EQ(names.asked, 4);

  // set and clear replace a pending name; a parse replaces a set one.
  ObjectIdentifier given;
  ASSERT_TRUE(given.parse(node, names));
  given.set("2 5 4 6", u"own name");
  EXPECT_EQ(given.getName(), u"own name");
  ASSERT_TRUE(given.parse(node, names));
  EXPECT_EQ(given.getName(), u"keyUsage");
  ASSERT_TRUE(given.parse(node, names));
  given.clear();
  EXPECT_TRUE(given.getName().empty());
  given.setText("2 5 4 6", names);
  EXPECT_EQ(given.getName(), u"Country");

  // The table is the one in use when the text was set, not when it is read.
  ObjectIdentifier before;
  // No table is installed at this point, and that is what the record remembers, so the one
  // installed next has no effect on it.
  before.setText("2 5 4 6");
  setOidNames(&names);
  EXPECT_EQ(before.getName(), u"2 5 4 6");
  setOidNames(nullptr);

  // Threads reading one record at once see one lookup and one name.
  ObjectIdentifier shared;
  ASSERT_TRUE(shared.parse(node, names));
  // Earlier reads have already raised the counter, so the difference is what is tested.
  int asked = names.asked;
  std::vector<std::thread> readers;
  std::vector<std::u16string> seen(8);
  // Each thread writes its own slot of a vector sized beforehand, so nothing is reallocated. The
  // index is captured by value because the loop goes on changing it.
  for (size_t i = 0; i < seen.size(); ++i) readers.emplace_back([&, i] { seen[i] = shared.getName(); });
  for (std::thread& t : readers) t.join();
  for (const std::u16string& name : seen) EXPECT_EQ(name, u"keyUsage");
  EXPECT_EQ(names.asked, asked + 1);
}

TEST(FormatBytesAsText, UnsignedDecimal) {
  TRACE_SCOPE("test");
  struct Case {
    const char* bytes;
    const char* text;
  } cases[] = {
      {"", "0"},
      {"00 00 00", "0"},
      {"FF", "255"},
      {"00 80", "128"},
      {"FF FF FF FF FF FF FF FF", "18446744073709551615"},
      {"01 00 00 00 00 00 00 00 00", "18446744073709551616"},
      {"00 00 01 00 00 00 00 00 00 00 00", "18446744073709551616"},
      {"0A BC DE F0 12 34 56 78 9A BC DE F0", "3323180946190544191086190320"},
  };
  for (const Case& c : cases) {
    std::string text = "x";
    formatBytesAsText(hexBytes(c.bytes), text);
    EXPECT_EQ(text, c.text) << c.bytes;
  }
  // Past 4096 octets the conversion would take too long: hexadecimal.
  ByteVec huge(5000, 0xAB);
  // A leading zero octet is skipped, so 4999 of the 5000 octets are printed; the zero digit in 0C
  // stays.
  huge[0] = 0x00;
  huge[1] = 0x0C;
  std::string text;
  formatBytesAsText(huge, text);
  EXPECT_EQ(text.size(), 2u + 2 * 4999);
  EXPECT_EQ(text.substr(0, 6), "0x0CAB");
  // Exactly 4096 octets are still converted to decimal.
  ByteVec limit(4096, 0xFF);
  formatBytesAsText(limit, text);
  EXPECT_EQ(text.size(), 9865u);  // 2^32768 - 1 has 9865 digits
  EXPECT_EQ(text.back(), '5');
}

// Long numbers against python3's own conversion.
TEST(FormatBytesAsText, LongNumbersAgreeWithPython) {
  TRACE_SCOPE("test");
  std::vector<ByteVec> numbers;
  // A fixed seed gives the same numbers in every run, so a failure can be repeated.
  uint32_t seed = 12345;
  auto next = [&seed] { return static_cast<uchar>((seed = seed * 1103515245u + 12345u) >> 24); };
  // Stops at 4096 octets, since longer input comes out in hex and could not match python3.
  for (size_t size : {9u, 12u, 13u, 16u, 17u, 31u, 64u, 255u, 256u, 513u, 1000u, 4095u, 4096u}) {
    ByteVec random(size);
    for (uchar& octet : random) octet = next();
    // Keeps the first octet from being zero, so the number really has the full size.
    random[0] |= 1;
    numbers.push_back(random);
    numbers.push_back(ByteVec(size, 0xFF));
    ByteVec power(size, 0x00);  // 256^(size-1): one followed by zeros
    power[0] = 0x01;
    numbers.push_back(power);
    ByteVec tens = power;  // zero groups of nine digits in the middle
    tens.back() = 0x07;
    numbers.push_back(tens);
  }
  // The process id keeps test processes running side by side from sharing a file.
  std::string input = asn1FixtureDir() + "-decimal-" + std::to_string(getpid()) + ".txt";
  {
    // Leaving the block closes the file, so the numbers are written out before python3 opens it.
    std::ofstream out(input);
    for (const ByteVec& n : numbers) out << toHex(n) << "\n";
  }
  // python3 limits the digits of such conversions by default, and 4096 octets need up to 9865; 0
  // lifts the limit.
  std::string command = "python3 -c \"import sys; sys.set_int_max_str_digits(0); "
                        "[print(int(l.replace(' ', ''), 16)) for l in open(sys.argv[1])]\" '" +
                        input + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string all;
  char buffer[4096];
  for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) all.append(buffer, got);
  // A non-zero status means python3 did not finish properly, so its output is not used.
  ASSERT_EQ(pclose(pipe), 0);
  std::remove(input.c_str());
  std::istringstream lines(all);
  for (const ByteVec& n : numbers) {
    std::string expected, text;
    ASSERT_TRUE(std::getline(lines, expected));
    formatBytesAsText(n, text);
    // The smallest number has 9 octets, so the first four can be shown for each.
    EXPECT_EQ(text, expected) << n.size() << " octets: " << toHex(ByteVec(n.begin(), n.begin() + 4));
  }
}

TEST(WrapWords, BreaksAfterEveryKthBlank) {
  TRACE_SCOPE("test");
  // Blanks are counted, not words: the two in "a  b " each cause a break when the count is 1. No
  // break follows a blank that ends the text. The indent goes after each break but not before the
  // first line.
  struct Case {
    int indent;
    const char* text;
    int words;
    const char* expected;
  } cases[] = {
      {2, "a b c d ", 2, "a b \r\n  c d "},
      {0, "a b c d e", 2, "a b \r\nc d \r\ne"},
      {3, "", 2, ""},
      {1, "a b", 5, "a b"},
      {1, "a  b ", 1, "a \r\n  \r\n b "},
  };
  for (const Case& c : cases) EXPECT_EQ(wrapWords(c.indent, c.text, c.words, "\r\n"), c.expected) << c.text;
}
