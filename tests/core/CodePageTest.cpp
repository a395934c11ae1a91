// Code-page conversions against tables made by iconv.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "core/Trace.h"
#include "core/UniString.h"
#include "TraceTestSupport.h"

namespace {

const std::string kFixtures = std::string(QV_BINARY_DIR) + "/fixtures/codepages";

// Input hex -> UTF-16LE hex ("-" where iconv refuses the input).
std::map<std::string, std::string> loadTable(const char* name) {
  static bool made = [] {
    std::string command = "sh " QV_SOURCE_DIR "/tests/fixtures/codepages.sh " + kFixtures;
    return std::system(command.c_str()) == 0;
  }();
  EXPECT_TRUE(made);
  std::map<std::string, std::string> table;
  std::ifstream in(kFixtures + "/" + name);
  std::string input, output;
  while (in >> input >> output) table[input] = output;
  return table;
}

std::string bytesFromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::u16string utf16FromLeHex(const std::string& hex) {
  std::string bytes = bytesFromHex(hex);
  std::u16string out;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    out.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  return out;
}

TEST(CodePage, Windows1252AgreesWithIconvAndRoundTrips) {
  auto table = loadTable("cp1252.txt");
  ASSERT_EQ(table.size(), 256u);
  int unassigned = 0;
  for (int b = 0; b < 256; ++b) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", b);
    std::string byte(1, static_cast<char>(b));
    std::u16string wide = cp1252ToUtf16(byte);
    ASSERT_EQ(wide.size(), 1u);
    const std::string& expected = table[hex];
    if (expected == "-") {
      // The five bytes Windows-1252 leaves unassigned keep their value.
      ++unassigned;
      EXPECT_EQ(wide[0], b) << hex;
    } else {
      EXPECT_EQ(wide, utf16FromLeHex(expected)) << hex;
    }
    EXPECT_EQ(utf16ToCp1252(wide), byte) << hex;
  }
  EXPECT_EQ(unassigned, 5);
  EXPECT_EQ(utf16ToCp1252(u"\u4E00"), "?");
}

TEST(CodePage, T61LettersAgreeWithIconv) {
  auto table = loadTable("t61.txt");
  TraceCapture capture;
  int compared = 0;
  for (const auto& [input, expected] : table) {
    if (expected == "-") continue;
    ByteVec in, out;
    for (char c : bytesFromHex(input)) in.push_back(static_cast<uchar>(c));
    ASSERT_TRUE(t61toUtf8(in, out));
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), 0) << input;
    std::string utf8(out.begin(), out.end() - 1);
    EXPECT_EQ(utf8ToUtf16(utf8), utf16FromLeHex(expected)) << input;
    ++compared;
  }
  EXPECT_GT(compared, 300);
}

TEST(CodePage, T61Cases) {
  TraceCapture capture;
  struct Case {
    ByteVec in;
    std::string utf8;
  } cases[] = {
      {{0xC8, 0x61}, "\xC3\xA4"},                // composite
      {{0xC8, 0x20}, "\xC2\xA8"},                // spacing accent
      {{0xC8, 0x31}, "1\xCC\x88"},               // base, then combining mark
      {{0x23}, "."},                             // not T.61
      {{0xC2}, "\xC2\xB4"},                      // a final prefix as before a zero byte
      {{0xC2, 0xE1}, "\xC7\xBC"},                // T.61 letter AE with acute
      {{0xC0, 0x41}, ".A"},                      // 0xC0 is no prefix
      {{0xA4, 0xA6, 0xE0}, "$#\xE2\x84\xA6"},    // single-byte table
      {{}, ""},
  };
  for (const auto& c : cases) {
    ByteVec out;
    EXPECT_TRUE(t61toUtf8(c.in, out));
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), 0);
    EXPECT_EQ(std::string(out.begin(), out.end() - 1), c.utf8);
  }
}

TEST(CodePage, T61TracesInvalidBytes) {
  TraceCapture capture("t61toUtf8 nohdr");
  ByteVec out;
  {
    TRACE_SCOPE("test");
    t61toUtf8(ByteVec{0x23, 0xC8, 0x61}, out);
  }
  std::string text = capture.text();
  EXPECT_NE(text.find("invalid t.61 character 35/0x23"), std::string::npos) << text;
  EXPECT_NE(text.find("found prefix 0xc8, #table=8"), std::string::npos) << text;
  EXPECT_NE(text.find("added composite(0xc8,0x61)"), std::string::npos) << text;
}

TEST(CodePage, Utf8BmpAndBeyond) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"abc", u"abc"},
      {"\xC3\xA4", u"\u00E4"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xEF\xBF\xBF", u"\uFFFF"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UString(c.utf8), c.utf16);
    EXPECT_EQ(wstring2ansi(c.utf16), c.utf8);
    UniString s(c.utf8);
    EXPECT_EQ(s.length(), static_cast<int>(c.utf16.size()));
    EXPECT_EQ(std::string(s.c_str(), std::strlen(s.c_str())), std::string(c.utf8.c_str()));
  }
}

TEST(CodePage, MalformedUtf8GivesReplacement) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"\x80", u"\uFFFD"},
      {"a\xC3", u"a\uFFFD"},
      {"\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},   // over-long
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},   // encoded surrogate
      {"\xF0\x9F\x98", u"\uFFFD"},               // cut four-byte sequence
      {"\xF5\x80", u"\uFFFD\uFFFD"},
      {"\xC3\x41", u"\uFFFDA"},
      // ASCII runs around other sequences, broken ones too, at either end.
      {"hex 0A 1B \xC3\xA4 2C", u"hex 0A 1B \u00E4 2C"},
      {"\xC3\xA4" "abc", u"\u00E4abc"},
      {"abc\xF0\x9F\x98\x80", u"abc\U0001F600"},
      {"ab\x80" "cd\xC3", u"ab\uFFFDcd\uFFFD"},
      {"x\xE2\x82y", u"x\uFFFDy"},
      {"\x7F\x01~", u"\u007F\u0001~"},
  };
  for (const auto& c : cases) EXPECT_EQ(UString(c.utf8), c.utf16) << c.utf8;
  // A lone surrogate is written as U+FFFD.
  EXPECT_EQ(wstring2ansi(std::u16string(1, char16_t{0xD800})), "\xEF\xBF\xBD");
  EXPECT_EQ(wstring2ansi(u"x\xDC00y"), "x\xEF\xBF\xBDy");
}

TEST(CodePage, HexTextToUnits) {
  EXPECT_EQ(UString("00 41 00 42", 1), u"AB");
  EXPECT_EQ(UString("00 41 00", 1), u"A");
  EXPECT_EQ(UString("zz", 1), u"");
  EXPECT_EQ(UString("00 41 00 00 00 42", 1), u"A");
  EXPECT_EQ(UString("20 ac", 1), u"\u20AC");
  EXPECT_EQ(UString("00 41", 0), u"00 41");
  // Numbers of other lengths, signs, prefixes and other blanks read as strtol reads them.
  const struct {
    const char* hex;
    std::u16string units;
  } cases[] = {
      {"", u""},
      {"   ", u""},
      {" 00 41  00\t42 ", u"AB"},
      {"0041 0042", u"\u4142"},
      {"4 1 0 42", u"\u0401B"},
      {"0x00 0X41 +0 -42", u"A\u00BE"},
      {"100 141", u"A"},
      {"FFFFFFFFFFFFFFFFFFFF 41", u"\uFF41"},
      {"00 41 0g 42", u"A"},
      {"00 41 00 4", u"A\u0004"},
      {"d8 3d de 00", u"\xD83D\xDE00"},
  };
  for (const auto& c : cases) EXPECT_EQ(UString(c.hex, 1), c.units) << c.hex;
  // A long text ends after 10000 units.
  std::string many;
  for (int i = 0; i < 10010; ++i) many += "00 41 ";
  EXPECT_EQ(UString(many, 1), std::u16string(10000, u'A'));
}

TEST(CodePage, Utf8Decoder) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  char16_t buffer[8];
  EXPECT_EQ(utf8String2wideCharString(buffer, "\xC3\xA4", 8), 1);
  EXPECT_EQ(buffer[0], 0xE4);
  EXPECT_EQ(buffer[1], 0);
  EXPECT_EQ(utf8String2wideCharString(nullptr, "ab\xC3\xA4", 0), 3);
  EXPECT_EQ(utf8String2wideCharString(buffer, nullptr, 8), 0);
  EXPECT_EQ(utf8String2wideCharString(buffer, "\xE0\x80\x80", 8), -1);
  EXPECT_EQ(utf8String2wideCharString(buffer, "J\xC0\xAFrg", 8), -1);
  EXPECT_EQ(utf8String2wideCharString(buffer, "\xC3\x41", 8), -1);
  EXPECT_EQ(std::string(traceGetError()).rfind("utf8str[1]=65@", 0), 0u) << traceGetError();
  EXPECT_EQ(utf8String2wideCharString(buffer, "\xF8\x88\x80\x80\x80", 8), -1);
  EXPECT_EQ(std::string(traceGetError()).rfind("utflen=5@", 0), 0u) << traceGetError();
  // Beyond the BMP: a surrogate pair.
  EXPECT_EQ(utf8String2wideCharString(buffer, "\xF0\x9F\x98\x80", 8), 2);
  EXPECT_EQ(buffer[0], 0xD83D);
  EXPECT_EQ(buffer[1], 0xDE00);
  // Room is respected: no half pair, no terminator past count.
  char16_t small[2] = {0x1111, 0x1111};
  EXPECT_EQ(utf8String2wideCharString(small, "a\xF0\x9F\x98\x80", 2), 1);
  EXPECT_EQ(small[0], u'a');
  EXPECT_EQ(small[1], 0);
  EXPECT_EQ(utf8String2wideCharString(small, "abc", 2), 2);
  EXPECT_EQ(small[1], u'b');
}

TEST(CodePage, Utf8CharlenAndEncodeUnit) {
  struct Case {
    const char* bytes;
    int length;
  } cases[] = {{"a", 1}, {"\x80", 0}, {"\xC3\xA4", 2}, {"\xE2\x82\xAC", 3}, {"\xE0\x80\x80", 0}, {"\xE0\xA0\x80", 3},
               {"\xF0\x9F\x98\x80", 4}, {"\xF0\x80\x80\x80", 0}, {"\xFE", 0}, {"\xFF", 0},
               // The over-long two-byte forms ("/" as C0 AF) start no character.
               {"\xC0\xAF", 0}, {"\xC1\xBF", 0}, {"\xC2\x80", 2}};
  for (const auto& c : cases)
    EXPECT_EQ(utf8Charlen(reinterpret_cast<const unsigned char*>(c.bytes)), c.length) << c.bytes;
  unsigned char out[3];
  EXPECT_EQ(utf8EncodeUnit(nullptr, u'a', 0), 1);
  EXPECT_EQ(utf8EncodeUnit(nullptr, 0x7FF, 0), 2);
  EXPECT_EQ(utf8EncodeUnit(nullptr, 0x800, 0), 3);
  EXPECT_EQ(utf8EncodeUnit(out, 0x20AC, 2), 0);
  EXPECT_EQ(utf8EncodeUnit(out, 0x20AC, 3), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "\xE2\x82\xAC");
}

TEST(TextHelpers, NumbersAndLines) {
  EXPECT_EQ(intToString(-42), "-42");
  EXPECT_EQ(intToPaddedString(7, 3), "007");
  EXPECT_EQ(intToPaddedString(1234, 2), "1234");
  EXPECT_EQ(intToWString(-5), u"-5");
  ByteVec bytes;
  EXPECT_EQ(wstringToBytes(u"A\u20AC", bytes), 2);
  EXPECT_EQ(bytes, (ByteVec{0x00, 0x41, 0x20, 0xAC}));

  struct Case {
    std::string in;
    std::vector<std::string> lines;
  } cases[] = {{"a\nb", {"a\n", "b"}}, {"a\n", {"a\n"}}, {"", {}}, {"a\r\n\nb", {"a\r\n", "\n", "b"}}};
  for (const auto& c : cases) {
    ByteVec in(c.in.begin(), c.in.end());
    auto lines = splitLines(in);
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(joinLines(lines, 0), in);
  }
  std::vector<std::string> lines = {"a\n", "b\n", "c"};
  EXPECT_EQ(joinLines(lines, 1), (ByteVec{'b', '\n', 'c'}));
  EXPECT_TRUE(joinLines(lines, 3).empty());
}

}  // namespace
