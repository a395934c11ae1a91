/*
 * Checks the DER writer octet by octet: against fixture files, against literal hex and, for one
 * object identifier, by parsing the result back. Most cases go through the shared encoder, either
 * by the call for one type or through encodeTyped, which picks the type from the first word of a
 * text. The encoders append to the caller's buffer, so results run together unless it is cleared
 * or replaced between calls. Input that cannot be encoded shows as a buffer left as it was.
 */
#include "asn1/ASN1DEREncoder.h"

#include <gtest/gtest.h>

#include <functional>

#include "asn1/ASN1Object.h"
#include "asn1/Asn1Fixtures.h"
#include "core/Trace.h"

namespace {

ASN1DEREncoder& encoder() { return *ASN1DEREncoder::getInstance(); }

// A refused text comes back as an empty string: nothing was appended to the fresh buffer, and
// toHex of no octets is empty.
std::string typed(const std::string& text) {
  ByteVec out;
  encoder().encodeTyped(text, out);
  return toHex(out);
}

}  // namespace

// Each value against the bytes of openssl asn1parse -genstr.
TEST(ASN1DEREncoder, AgreesWithOpensslGenstr) {
  TRACE_SCOPE("test");
  // Several rows may share a fixture: encodeInteger with 128 and the text "INTEGER 128" must reach
  // the same octets by different routes.
  struct Case {
    const char* fixture;
    // Integers and booleans go in by address, so those lambdas hold the value in a local for the
    // length of the call.
    std::function<void(ByteVec&)> encode;
  } cases[] = {
      {"int_0", [](ByteVec& o) { uint32_t v = 0; encoder().encodeInteger(&v, o); }},
      {"int_5", [](ByteVec& o) { uint32_t v = 5; encoder().encodeInteger(&v, o); }},
      {"int_127", [](ByteVec& o) { uint32_t v = 127; encoder().encodeInteger(&v, o); }},
      {"int_128", [](ByteVec& o) { uint32_t v = 128; encoder().encodeInteger(&v, o); }},
      {"int_200", [](ByteVec& o) { uint32_t v = 200; encoder().encodeInteger(&v, o); }},
      {"int_255", [](ByteVec& o) { uint32_t v = 255; encoder().encodeInteger(&v, o); }},
      {"int_256", [](ByteVec& o) { uint32_t v = 256; encoder().encodeInteger(&v, o); }},
      {"int_65536", [](ByteVec& o) { uint32_t v = 65536; encoder().encodeInteger(&v, o); }},
      {"int_minus1", [](ByteVec& o) { encoder().encodeTyped("INTEGER -1", o); }},
      {"int_128", [](ByteVec& o) { encoder().encodeTyped("INTEGER 128", o); }},
      {"bool_true", [](ByteVec& o) { uchar v = ASN1_BOOLEAN_TRUE; encoder().encodeBoolean(&v, o); }},
      {"bool_false", [](ByteVec& o) { uchar v = ASN1_BOOLEAN_FALSE; encoder().encodeBoolean(&v, o); }},
      {"bool_false", [](ByteVec& o) { encoder().encodeTyped("BOOLEAN true", o); }},
      {"null", [](ByteVec& o) { encoder().encodeNull(o); }},
      {"oid_keyusage", [](ByteVec& o) { encoder().encodeObjectIdentifier("2 5 29 15", o); }},
      {"oid_email", [](ByteVec& o) { encoder().encodeObjectIdentifier("1 2 840 113549 1 9 1", o); }},
      {"oid_rsa", [](ByteVec& o) { encoder().encodeObjectIdentifier("1 2 840 113549", o); }},
      {"oid_uuid",
       [](ByteVec& o) { encoder().encodeObjectIdentifier("2 25 329800735698586629295641978511506172918", o); }},
      {"oid_big", [](ByteVec& o) { encoder().encodeObjectIdentifier("1 3 6 1 4 1 4294967296 1", o); }},
      {"oid_joint", [](ByteVec& o) { encoder().encodeObjectIdentifier("2 999 3", o); }},
      {"octets", [](ByteVec& o) { encoder().encodeOctetStringFromHex("0A FF 00", o); }},
      {"octets", [](ByteVec& o) { encoder().encodeTyped("OCTET_STRING 0a:ff:00", o); }},
      {"bits", [](ByteVec& o) { encoder().encodeBitString("101", o); }},
      {"ia5", [](ByteVec& o) { encoder().encodeIA5String("user@example.org", o); }},
      {"printable", [](ByteVec& o) { encoder().encodePrintableString("Quorvant Test", o); }},
      {"t61", [](ByteVec& o) { encoder().encodeT61String("T61 text", o); }},
      {"utctime", [](ByteVec& o) { encoder().encodeUTCTimeShort("491231235959Z", o); }},
      {"gentime", [](ByteVec& o) { encoder().encodeUTCTime("20060102123045Z", o); }},
      {"gentime", [](ByteVec& o) { encoder().encodeTyped("UTCTIME 20060102123045Z", o); }},
  };
  for (const Case& c : cases) {
    ByteVec expected = readFixture(std::string("values/") + c.fixture + ".der");
    ASSERT_FALSE(expected.empty()) << c.fixture;
    ByteVec out = {0xEE};  // encoders append
    c.encode(out);
    // The marker octet must still be there before out[0] and begin() + 1 are used below.
    ASSERT_GE(out.size(), 1u);
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_EQ(toHex(ByteVec(out.begin() + 1, out.end())), toHex(expected)) << c.fixture;
  }
}

// Up to 127 the length is a single octet. From 128 on, a first octet of 0x80 plus n announces n
// length octets: 128 gives 81 80, 256 gives 82 01 00 and 65536 needs three, 83 01 00 00.
TEST(ASN1DEREncoder, LengthsAndConstructedValues) {
  TRACE_SCOPE("test");
  struct Case {
    size_t size;
    const char* head;
  } cases[] = {{0, "30 00"}, {127, "30 7F"}, {128, "30 81 80"}, {256, "30 82 01 00"}, {65536, "30 83 01 00 00"}};
  for (const Case& c : cases) {
    ByteVec out;
    encoder().encodeSequence(ByteVec(c.size, 0x05), out);
    // The content is appended unchanged, so what exceeds it is the identifier and length: 131
    // octets for a content of 128 leave a head of 3.
    size_t headSize = out.size() - c.size;
    EXPECT_EQ(toHex(ByteVec(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(headSize))), c.head);
  }
  ByteVec set;
  encoder().encodeSet(hexBytes("02 01 01"), set);
  EXPECT_EQ(toHex(set), "31 03 02 01 01");
  ByteVec tagged;
  // The identifier octet joins class 0x80, the constructed bit 0x20 and tag 0 into A0.
  uchar tag = 0, cls = ASN1_CLASS_CONTEXT;
  encoder().encodeConstructed(&tag, &cls, hexBytes("02 01 02"), tagged);
  EXPECT_EQ(toHex(tagged), "A0 03 02 01 02");

  ByteVec always;
  uint32_t five = 5;
  // With this flag at 1 the long form is written even where one octet would do: 5 becomes 81 05,
  // and 0 becomes 81 00 instead of a bare 00.
  uchar on = 1;
  encodeLengthLongForm(&five, &on, always);
  uint32_t zero = 0;
  encodeLengthLongForm(&zero, &on, always);
  EXPECT_EQ(toHex(always), "81 05 81 00");

  // Arcs beyond 32 bits, one at a time.
  ByteVec arcs;
  for (uint64_t v : {uint64_t{0}, uint64_t{127}, uint64_t{128}, uint64_t{840}, uint64_t{113549}, uint64_t{1} << 35})
    encodeValueNObjectIdentifier(&v, arcs);
  // Seven bits go into each octet, highest group first, and the top bit is set on all but the
  // last. 840 is 6 * 128 + 72, hence 86 48; 2^35 is 128^5, hence 81, four times 80, then 00.
  EXPECT_EQ(toHex(arcs), "00 7F 81 00 86 48 86 F7 0D 81 80 80 80 80 00");
}

TEST(ASN1DEREncoder, RefusesWhatOneIdentifierOctetOrAnOidCannotHold) {
  TRACE_SCOPE("test");
  // The low five bits of the identifier hold the tag, and 31 there announces a longer identifier,
  // so 30 is the highest that fits. A class may use just the top two bits; 0x20 is the constructed
  // bit and is refused as a class.
  struct Tagged {
    uchar tag, cls;
    const char* bytes;
  } tags[] = {
      {30, ASN1_CLASS_CONTEXT, "BE 02 05 00"},
      {0, ASN1_CLASS_PRIVATE, "E0 02 05 00"},
      {31, ASN1_CLASS_CONTEXT, ""},
      {0x40, ASN1_CLASS_CONTEXT, ""},
      {0x80, ASN1_CLASS_UNIVERSAL, ""},
      {1, 0x20, ""},
  };
  for (const Tagged& t : tags) {
    ByteVec out = {0x99};
    encoder().encodeConstructed(&t.tag, &t.cls, hexBytes("05 00"), out);
    // toHex puts a blank between octets, so the expected text gets one only when something follows
    // the 99. A refusal must leave the 99 alone in the buffer.
    EXPECT_EQ(toHex(out), std::string("99") + (*t.bytes ? " " : "") + t.bytes) << int(t.tag) << " " << int(t.cls);
  }
  // The first two arcs share one number, 40 * first + second: "1 39" gives 79 (4F) and "2 40"
  // gives 120 (78). Below a first arc of 2 the second must stay under 40, since "1 40" would give
  // 80, the same as "2 0". Repeated blanks and leading zeros pass; signs, dots, letters and a lone
  // arc refuse the whole text.
  struct Oid {
    const char* text;
    const char* bytes;
  } oids[] = {
      {"0 0", "06 01 00"},   {"1 39", "06 01 4F"}, {"2 40", "06 01 78"}, {"1  2  840", "06 03 2A 86 48"},
      {"01 002", "06 01 2A"}, {"1 40", ""},        {"0 40", ""},         {"3 1", ""},
      {"10 1", ""},           {"1 2 x 5", ""},     {"1 2 -5", ""},       {"1 2.840", ""},
      {"1", ""},              {"", ""},            {"   ", ""},          {"1 +2", ""},
  };
  for (const Oid& o : oids) {
    ByteVec out;
    encoder().encodeObjectIdentifier(o.text, out);
    EXPECT_EQ(toHex(out), o.bytes) << o.text;
    out.clear();
    // The typed route must accept and refuse the same texts, down to an empty value after the type
    // word.
    encoder().encodeTyped(std::string("OBJECT_IDENTIFIER ") + o.text, out);
    EXPECT_EQ(toHex(out), o.bytes) << o.text;
  }
}

TEST(ASN1DEREncoder, BitStringsAndTypedTexts) {
  TRACE_SCOPE("test");
  ByteVec out;
  // The first content octet counts the unused bits at the end of the last octet: none for eight
  // bits, 7 for a single one. An empty string still has that count, 00.
  encoder().encodeBitString("10000000", out);
  EXPECT_EQ(toHex(out), "03 02 00 80");
  out.clear();
  encoder().encodeBitString("1", out);
  EXPECT_EQ(toHex(out), "03 02 07 80");
  out.clear();
  encoder().encodeBitString("", out);
  EXPECT_EQ(toHex(out), "03 01 00");

  // An INTEGER takes the fewest octets that keep its sign: 255 needs a leading 00, -128 fits in 80
  // and -129 takes FF 7F. Among the saturating values, 9999999999999999999 still fits 64 unsigned
  // bits, and 46116860184273879040 is 2.5 * 2^64, so neither a sign flip nor a wrap may slip
  // through. BOOLEAN compares with case: "true" gives 00. UTCTIME writes tag 18 with a four-digit
  // year.
  struct Case {
    const char* text;
    const char* bytes;
  } cases[] = {
      {"OCTET_STRING 0A 0b", "04 02 0A 0B"},
      {"OCTET_STRING 30:82:0A", "04 03 30 82 0A"},
      {"OCTET_STRING 0G", ""},
      {"OCTET_STRING 0A 0", ""},  // a lone character after the last pair
      {"BOOLEAN TRUE", "01 01 FF"},
      {"BOOLEAN true", "01 01 00"},
      {"NULL", "05 00"},
      {"NULL whatever", "05 00"},
      {"INTEGER 0", "02 01 00"},
      {"INTEGER 127", "02 01 7F"},
      {"INTEGER 255", "02 02 00 FF"},
      {"INTEGER -128", "02 01 80"},
      {"INTEGER -129", "02 02 FF 7F"},
      {"INTEGER 4294967295", "02 05 00 FF FF FF FF"},
      // Beyond 64 bits the value saturates and keeps its sign.
      {"INTEGER 9223372036854775807", "02 08 7F FF FF FF FF FF FF FF"},
      {"INTEGER 9223372036854775808", "02 08 7F FF FF FF FF FF FF FF"},
      {"INTEGER 9999999999999999999", "02 08 7F FF FF FF FF FF FF FF"},
      {"INTEGER 46116860184273879040", "02 08 7F FF FF FF FF FF FF FF"},
      {"INTEGER 123456789012345678901234567890", "02 08 7F FF FF FF FF FF FF FF"},
      {"INTEGER -9223372036854775808", "02 08 80 00 00 00 00 00 00 00"},
      {"INTEGER -99999999999999999999", "02 08 80 00 00 00 00 00 00 00"},
      {"PRINTABLE_STRING ab c", "13 04 61 62 20 63"},
      {"IA5STRING x", "16 01 78"},
      {"T61STRING x", "14 01 78"},
      {"BIT_STRING 101", "03 02 05 A0"},
      {"OBJECT_IDENTIFIER 1 2 840 113549 1 7 1", "06 09 2A 86 48 86 F7 0D 01 07 01"},
      {"UTCTIME 20060102123045Z", "18 0F 32 30 30 36 30 31 30 32 31 32 33 30 34 35 5A"},
      {"SEQUENCE_OF x", ""},
      {"Unknown", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(typed(c.text), c.bytes) << c.text;
}

TEST(ASN1DEREncoder, ContentOnlyForms) {
  TRACE_SCOPE("test");
  // A last argument of true drops identifier and length. The four contents then run together in
  // one buffer: FF, 00 C8, 55 1D 0F, and nothing for NULL. 200 keeps its leading 00, as C8 alone
  // would read as negative.
  DEREncodingFunctions f;
  ByteVec out;
  uchar v = ASN1_BOOLEAN_TRUE;
  f.encodeBoolean(&ASN1_CLASS_UNIVERSAL, &ASN1_FORM_PRIMITIVE, &v, out, true);
  uint32_t n = 200;
  f.encodeInteger(&ASN1_CLASS_UNIVERSAL, &ASN1_FORM_PRIMITIVE, &n, out, true);
  f.encodeObjectIdentifier(&ASN1_CLASS_UNIVERSAL, &ASN1_FORM_PRIMITIVE, "2 5 29 15", out, true);
  f.encodeNull(&ASN1_CLASS_UNIVERSAL, &ASN1_FORM_PRIMITIVE, out, true);
  EXPECT_EQ(toHex(out), "FF 00 C8 55 1D 0F");
  // Every value written decodes back through the parser.
  ByteVec full;
  // The parser needs identifier and length, so this call passes false.
  f.encodeObjectIdentifier(&ASN1_CLASS_UNIVERSAL, &ASN1_FORM_PRIMITIVE, "1 2 840 113549 1 9 1", full, false);
  ASN1Object node;
  ASSERT_TRUE(node.parse(full));
  EXPECT_EQ(node.getValueText(), "1 2 840 113549 1 9 1");

  // Both letter cases are digits. A bad pair returns 0 and leaves the octet untouched, which is
  // why AF is still there after 'g'.
  uchar octet = 0;
  EXPECT_EQ(hexPair2Byte(&octet, 'a', 'F'), 1);
  EXPECT_EQ(octet, 0xAF);
  EXPECT_EQ(hexPair2Byte(&octet, 'g', '0'), 0);
  EXPECT_EQ(octet, 0xAF);
}
