/*
 * Checks that ASN1AVList reads attribute lists from DER files, finds values by a path of names,
 * writes lists back as DER and takes single values apart. Small helpers nest encoder calls into
 * pairs and sets, and the fixture writes those bytes to scratch files for load(). A lookup needs a
 * loaded list. Failures are judged by the trace's error text as well as by the return value, so
 * each text is checked right after the call that caused it.
 */
#include "asn1/ASN1AVList.h"

#include <gtest/gtest.h>

#include "asn1/ASN1DEREncoder.h"
#include "asn1/Asn1Fixtures.h"
#include "core/FileTestSupport.h"
#include "core/Trace.h"

namespace {

ASN1DEREncoder& der() { return *ASN1DEREncoder::getInstance(); }

ByteVec printable(const std::string& text) {
  ByteVec out;
  der().encodePrintableString(text, out);
  return out;
}

ByteVec integer(uint32_t value) {
  ByteVec out;
  der().encodeInteger(&value, out);
  return out;
}

// Builds SEQUENCE { name, type, OCTET STRING { value } }. Name, type and value arrive already
// encoded and their tags are not checked, so a test can put a wrong one in any place. The value
// keeps its own tag and length inside the octets.
ByteVec pair(const ByteVec& name, const ByteVec& type, const ByteVec& value) {
  ByteVec content = name;
  content.insert(content.end(), type.begin(), type.end());
  ByteVec octets;
  der().encodeOctetString(value, octets);
  content.insert(content.end(), octets.begin(), octets.end());
  ByteVec out;
  der().encodeSequence(content, out);
  return out;
}

// The type is 1 whatever the value is, even for a nested SET; such lists still load and can be
// descended into.
ByteVec pair(const std::string& name, const ByteVec& value) { return pair(printable(name), integer(1), value); }

// The pairs are joined in the order given, duplicates included; no pairs gives an empty content.
ByteVec set(const std::vector<ByteVec>& pairs) {
  ByteVec content;
  for (const ByteVec& p : pairs) content.insert(content.end(), p.begin(), p.end());
  ByteVec out;
  der().encodeSet(content, out);
  return out;
}

class ASN1AVListTest : public ::testing::Test {
 protected:
  // The counter gives each call its own file name (list1.pob, list2.pob), so a later list does not
  // overwrite an earlier one of the same test.
  std::string write(const ByteVec& bytes) {
    return dir_.put("list" + std::to_string(++files_) + ".pob", std::string(bytes.begin(), bytes.end()));
  }
  std::string errorText() const { return traceGetError(); }
  // The "@" closes the message, so the whole message must match: "no int" does not accept a text
  // starting "no integer@".
  bool errorStarts(const std::string& prefix) const { return errorText().rfind(prefix + "@", 0) == 0; }

  ScratchDir dir_;
  int files_ = 0;
};

}  // namespace

TEST_F(ASN1AVListTest, OpensslSettingsObject) {
  TRACE_SCOPE("test");
  ASN1AVList avl;
  std::string path = asn1FixtureDir() + "/settings.pob";
  ASSERT_TRUE(avl.load(path)) << errorText();

  ASN1Object value;
  std::string text;
  ASSERT_TRUE(avl.getValueAtPath({"Language"}, &value));
  ASSERT_TRUE(ASN1AVList::parsePrintableString(value, &text));
  EXPECT_EQ(text, "DE");

  ASN1Object format;
  ASSERT_TRUE(avl.getValueAtPath({"Signing", "SignFormat"}, &format));
  ASSERT_TRUE(ASN1AVList::parsePrintableString(format, &text));
  EXPECT_EQ(text, "PKCS7");

  ASN1Object count;
  int number = 0;
  ASSERT_TRUE(avl.getValueAtPath({"Signing", "MaxFiles"}, &count));
  EXPECT_EQ(ASN1AVList::parseInt(count, &number), 0);
  EXPECT_EQ(number, 200);

  ASN1Object flag;
  ASSERT_TRUE(avl.getValueAtPath({"ShowDialogs"}, &flag));
  // parseBoolean is called with raw bytes here, so the node is written out with its tag and length
  // first.
  ByteVec flagBytes;
  flag.getData(flagBytes);
  bool on = false;
  EXPECT_EQ(ASN1AVList::parseBoolean(flagBytes, &on), 0);
  EXPECT_TRUE(on);

  // A section comes back as a SET that reads into the same pairs.
  ASN1Object section;
  ASSERT_TRUE(avl.getValueAtPath({"Signing"}, &section));
  EXPECT_TRUE(section.isSet());
  RefPtr<AVPairList> pairs;
  ASSERT_TRUE(avl.asn12avlist(section, &pairs));
  ASSERT_EQ(pairs->pairs.size(), 2u);
  EXPECT_EQ(pairs->pairs[0].attribute, "MaxFiles");
  EXPECT_EQ(pairs->pairs[0].type, 3);
  EXPECT_EQ(pairs->pairs[1].attribute, "SignFormat");

  // The whole list written back gives the bytes openssl made.
  ASN1Object whole;
  ASSERT_TRUE(avl.avlist2asn1(&avl.list, &whole));
  EXPECT_TRUE(whole.compareBytes(readFixture("settings.pob")));

  // A node that held a value before is replaced, not added to.
  ByteVec sectionBytes, reusedBytes;
  section.getData(sectionBytes);
  ASN1Object reused;
  // The node first holds the short Language string, then the section. Equality with sectionBytes,
  // taken from a fresh node, shows that nothing of the string is left.
  ASSERT_TRUE(avl.getValueAtPath({"Language"}, &reused));
  ASSERT_TRUE(avl.getValueAtPath({"Signing"}, &reused));
  reused.getData(reusedBytes);
  EXPECT_EQ(toHex(reusedBytes), toHex(sectionBytes));
  ASSERT_TRUE(avl.avlist2asn1(&avl.list, &reused));
  EXPECT_TRUE(reused.compareBytes(readFixture("settings.pob")));
}

TEST_F(ASN1AVListTest, LookupFailures) {
  TRACE_SCOPE("test");
  ASN1AVList avl;
  ASN1Object out;
  // Nothing is loaded yet, which gives a different error from a name that is not found in a loaded
  // list.
  EXPECT_FALSE(avl.getValueAtPath({"Language"}, &out));
  EXPECT_TRUE(errorStarts("avl = NULL")) << errorText();

  ASSERT_TRUE(avl.load(asn1FixtureDir() + "/settings.pob"));
  EXPECT_FALSE(avl.getValueAtPath({}, &out));
  EXPECT_TRUE(errorStarts("index=0 is out of range")) << errorText();
  // SignFormat is a plain value with no list below it, so going one name further gives the same
  // error as an unloaded list.
  EXPECT_FALSE(avl.getValueAtPath({"Signing", "SignFormat", "More"}, &out));
  EXPECT_TRUE(errorStarts("avl = NULL")) << errorText();
  // Names are compared with regard to case. The index in the message counts from 0 and points at
  // the path element that failed.
  EXPECT_FALSE(avl.getValueAtPath({"language"}, &out));
  EXPECT_TRUE(errorStarts("No match at path[0]=language")) << errorText();
  EXPECT_FALSE(avl.getValueAtPath({"Signing", "Format"}, &out));
  EXPECT_TRUE(errorStarts("No match at path[1]=Format")) << errorText();
  // The error object found belongs to the latest lookup, not to the earlier one for "language",
  // and it describes the whole path joined with dots.
  auto* missing = ErrorManager::find<ASN1AVList::Error>();
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(missing->describe().toString(), "Name Signing.Format not available");
  EXPECT_NE(dynamic_cast<ASN1AVList::NameNotAvailable*>(missing), nullptr);
}

TEST_F(ASN1AVListTest, MalformedFiles) {
  TRACE_SCOPE("test");
  ByteVec de = printable("DE");
  ByteVec badName;
  der().encodeIA5String("Language", badName);
  // Each row breaks one layer: the file, the outer SET, the pair, its fields or the wrapped value.
  // In the row that fails to parse, the SEQUENCE has 3 content bytes, 02 02 05, so its INTEGER
  // announces two bytes where one is left.
  struct Case {
    const char* what;
    ByteVec file;
    std::string error;
  } cases[] = {
      {"a SEQUENCE on top", hexBytes("30 00"), "Set expected"},
      {"four elements", set({hexBytes("30 0C 13 01 41 02 01 01 04 02 05 00 05 00")}), "wrong sequence size(4)"},
      {"IA5String name", set({pair(badName, integer(1), de)}), "no string"},
      {"type not INTEGER", set({pair(printable("Language"), de, de)}), "no int"},
      {"value not DER", set({pair("Language", hexBytes("41 42"))}), "Bad value for attribute Language"},
      {"value octets empty", set({pair("Language", ByteVec())}), "Bad value for attribute Language"},
      {"value that fails to parse", set({pair("Language", hexBytes("30 03 02 02 05 06"))}), "ParseExeption"},
      {"not DER at all", hexBytes("41 42 43"), "Could not parse file"},
      {"pair not a SEQUENCE", hexBytes("31 03 02 01 01"), "no sequence"},
  };
  for (const Case& c : cases) {
    ASN1AVList avl;
    EXPECT_FALSE(avl.load(write(c.file))) << c.what;
    // Compared without the closing "@", since error may be just the beginning of the message.
    EXPECT_EQ(errorText().rfind(c.error, 0), 0u) << c.what << ": " << errorText();
  }
  ASN1AVList avl;
  EXPECT_FALSE(avl.load(dir_ / "missing.pob"));
  EXPECT_FALSE(traceNoError());
}

TEST_F(ASN1AVListTest, ListsBuiltHere) {
  TRACE_SCOPE("test");
  ASN1AVList avl;
  // An empty SET is a valid list: it loads, and a lookup then reports no match instead of "avl =
  // NULL".
  ASSERT_TRUE(avl.load(write(set({}))));
  ASN1Object out;
  EXPECT_FALSE(avl.getValueAtPath({"Language"}, &out));
  EXPECT_TRUE(errorStarts("No match at path[0]=Language")) << errorText();

  // Two pairs of one name: the first counts.
  ASSERT_TRUE(avl.load(write(set({pair("Language", printable("DE")), pair("Language", printable("EN"))}))));
  ASSERT_TRUE(avl.getValueAtPath({"Language"}, &out));
  std::string text;
  ASSERT_TRUE(ASN1AVList::parsePrintableString(out, &text));
  EXPECT_EQ(text, "DE");

  // Sections nested too deeply are refused, not recursed into without end.
  ByteVec nested = printable("leaf");
  // Each round wraps the previous result in one more SET, so the file ends up with kMaxListDepth +
  // 2 lists inside each other.
  for (int i = 0; i < ASN1AVList::kMaxListDepth + 2; ++i) nested = set({pair("Section", nested)});
  EXPECT_FALSE(avl.load(write(nested)));
  EXPECT_NE(errorText().find("nested"), std::string::npos) << errorText();

  ByteVec fine = printable("leaf");
  // Three rounds give S > S > S > "leaf", so a path of three names reaches the string. The same
  // avl is loaded again after the refused file.
  for (int i = 0; i < 3; ++i) fine = set({pair("S", fine)});
  ASSERT_TRUE(avl.load(write(fine)));
  ASSERT_TRUE(avl.getValueAtPath({"S", "S", "S"}, &out));
  ASSERT_TRUE(ASN1AVList::parsePrintableString(out, &text));
  EXPECT_EQ(text, "leaf");
}

TEST_F(ASN1AVListTest, LeafParsers) {
  TRACE_SCOPE("test");
  // An empty content counts as false, and 01 is false as well: of these contents only FF, the DER
  // form of TRUE, gives true.
  struct BoolCase {
    const char* bytes;
    bool value;
  } bools[] = {{"01 00", false}, {"01 01 FF", true}, {"01 01 01", false}};
  for (const BoolCase& c : bools) {
    // Starts as the opposite of the expected value, so a parser that returned 0 without writing
    // the result would be noticed.
    bool value = !c.value;
    EXPECT_EQ(ASN1AVList::parseBoolean(hexBytes(c.bytes), &value), 0) << c.bytes;
    EXPECT_EQ(value, c.value) << c.bytes;
  }
  bool b;
  EXPECT_EQ(ASN1AVList::parseBoolean(hexBytes("02 01 01"), &b), -1);
  EXPECT_TRUE(errorStarts("no boolean")) << errorText();
  // A lone tag byte has no length, which is reported as corrupted data and not as a wrong type.
  EXPECT_EQ(ASN1AVList::parseBoolean(hexBytes("01"), &b), -1);
  EXPECT_TRUE(errorStarts("corrupted asn1-data")) << errorText();

  int n = 0;
  // The content is read as unsigned: C8 gives 200, where a signed DER INTEGER would be -56.
  EXPECT_EQ(ASN1AVList::parseInt(hexBytes("02 01 C8"), &n), 0);
  EXPECT_EQ(n, 200);
  // The content is 0x0100000007, too large for 32 bits; the call still returns 0 and drops the
  // leading 01.
  EXPECT_EQ(ASN1AVList::parseInt(hexBytes("02 05 01 00 00 00 07"), &n), 0);
  EXPECT_EQ(n, 7);  // the low 32 bits
  EXPECT_EQ(ASN1AVList::parseInt(hexBytes("13 01 41"), &n), -1);
  EXPECT_TRUE(errorStarts("no int")) << errorText();
  EXPECT_EQ(ASN1AVList::parseInt(hexBytes(""), &n), -1);
  EXPECT_TRUE(errorStarts("corrupted int")) << errorText();

  std::string text;
  // Given bytes, this parser returns 0 on success and -1 on failure, while the calls above that
  // pass an ASN1Object return true on success. Mixing up the two turns a check round.
  EXPECT_EQ(ASN1AVList::parsePrintableString(hexBytes("13 02 44 45"), &text), 0);
  EXPECT_EQ(text, "DE");
  EXPECT_EQ(ASN1AVList::parsePrintableString(hexBytes("16 02 44 45"), &text), -1);
  EXPECT_TRUE(errorStarts("no string")) << errorText();
  // The header announces five bytes and none follow.
  EXPECT_EQ(ASN1AVList::parsePrintableString(hexBytes("13 05"), &text), -1);
  EXPECT_TRUE(errorStarts("corrupted string")) << errorText();

  ByteVec octets;
  EXPECT_EQ(ASN1AVList::parseOctetString(hexBytes("04 02 0A 0B"), &octets), 0);
  EXPECT_EQ(toHex(octets), "0A 0B");
  EXPECT_EQ(ASN1AVList::parseOctetString(hexBytes("13 02 0A 0B"), &octets), -1);
  EXPECT_TRUE(errorStarts("no octet string")) << errorText();

  std::string attribute;
  int type = 0;
  ByteVec value;
  ASN1Object p;
  // 300 needs two content bytes (02 02 01 2C), so the type is not limited to one byte. The value
  // comes back without its OCTET STRING header but with its own: 13 01 76 is the PrintableString
  // "v".
  ASSERT_TRUE(p.parse(pair(printable("Key"), integer(300), printable("v"))));
  EXPECT_EQ(ASN1AVList::parseAVPair(p, &attribute, &type, &value), 0);
  EXPECT_EQ(attribute, "Key");
  EXPECT_EQ(type, 300);
  EXPECT_EQ(toHex(value), "13 01 76");
}
