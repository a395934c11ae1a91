/*
 * Drives the tokenizer and the readers built on it with literal sources. A reader takes a position
 * in the text and returns the position just after what it consumed, or null; the eof and error
 * outputs then tell the end of the source and an overlong token apart from a token of the wrong
 * kind. The tokens() helper feeds each returned position back in until null, which lets the table
 * tests compare whole token lists. Tests of the reporting readers open a TRACE_SCOPE, clear the
 * stored error before a failing call and compare the start of its text up to the "@" where the
 * scope chain begins.
 */
#include "core/TokenReader.h"

#include <gtest/gtest.h>

#include <clocale>
#include <climits>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/TraceTestSupport.h"

namespace {

struct Token {
  int kind;
  std::string text;
  bool operator==(const Token& o) const { return kind == o.kind && text == o.text; }
};

// gtest finds this operator through the namespace of Token when a comparison of token lists fails,
// and prints kind and text instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Token& t) { return os << t.kind << ":" << t.text; }

// All tokens of a source, read with getToken or getPSToken.
std::vector<Token> tokens(const char* source, bool ps = false) {
  std::vector<Token> out;
  const char* p = source;
  for (;;) {
    char buffer[128];
    // The flags start at 0 in each round, so the values checked at the end come from the last call
    // alone.
    int kind = 0, eof = 0, error = 0;
    p = ps ? getPSToken(p, buffer, sizeof buffer, &kind, &eof, &error)
           : getToken(p, buffer, sizeof buffer, &kind, &eof, &error);
    // Null ends the loop for whatever reason. The two checks make sure it was the end of the
    // source, otherwise a token error would look like a shorter list.
    if (p == nullptr) {
      EXPECT_EQ(eof, 1) << source;
      EXPECT_EQ(error, 0) << source;
      return out;
    }
    // The text is copied into a std::string here, because the next round reuses the buffer.
    out.push_back({kind, buffer});
  }
}

}  // namespace

// A sign joins a number only when a digit follows directly: -12 is one token, "- 5" is two.
// Letters from a to f after digits make the run hex, so 12ab is one token; 1e is hex too, since no
// exponent digits follow, while 1e5 is a float. A real number must begin with a digit but may end
// with the point: 10. is a float, .5 is a character and a decimal.
TEST(TokenReaderTest, TokenKinds) {
  TraceCapture capture;
  struct Case {
    const char* source;
    std::vector<Token> expected;
  };
  const std::vector<Case> cases = {
      {"  -12 x", {{kTokenDecimal, "-12"}, {kTokenIdentifier, "x"}}},
      {"- 5", {{kTokenChar, "-"}, {kTokenDecimal, "5"}}},
      {"12ab", {{kTokenHex, "12ab"}}},
      {"1e5", {{kTokenFloat, "1e5"}}},
      {"1e", {{kTokenHex, "1e"}}},
      {".5", {{kTokenChar, "."}, {kTokenDecimal, "5"}}},
      {"0x1F", {{kTokenHex, "0x1F"}}},
      {"10.", {{kTokenFloat, "10."}}},
      {"+7 -2.5e-3 1E+2", {{kTokenDecimal, "+7"}, {kTokenFloat, "-2.5e-3"}, {kTokenFloat, "1E+2"}}},
      // A lone 0x is the number 0 and the name x; hex floats and "inf" are no numbers.
      {"0x", {{kTokenDecimal, "0"}, {kTokenIdentifier, "x"}}},
      {"0x1p3", {{kTokenHex, "0x1"}, {kTokenIdentifier, "p3"}}},
      {"-inf", {{kTokenChar, "-"}, {kTokenIdentifier, "inf"}}},
      {"_a1 b_2/[", {{kTokenIdentifier, "_a1"}, {kTokenIdentifier, "b_2"}, {kTokenChar, "/"}, {kTokenChar, "["}}},
      {"\t\r\n", {}},
      {"", {}},
      // Bytes above 127 are single characters, never letters.
      {"\xc3\xa4", {{kTokenChar, "\xc3"}, {kTokenChar, "\xa4"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(tokens(c.source), c.expected) << c.source;
}

// The buffer must hold the token and its terminating zero: 127 letters fill 128 bytes exactly, 128
// letters fail. The failure shows as null with error 1 and eof 0, and a text is stored as well.
TEST(TokenReaderTest, OverlongTokens) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  char buffer[128];
  int kind = 0, eof = 0, error = 0;
  std::string name(127, 'a');
  const char* p = getToken(name.c_str(), buffer, sizeof buffer, &kind, &eof, &error);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(kind, kTokenIdentifier);
  EXPECT_EQ(std::string(buffer), name);
  // The returned position is the terminator of the source, so all 127 letters were consumed.
  EXPECT_EQ(*p, '\0');

  std::string longName(128, 'a');
  traceClearError();
  EXPECT_EQ(getToken(longName.c_str(), buffer, sizeof buffer, &kind, &eof, &error), nullptr);
  EXPECT_EQ(error, 1);
  EXPECT_EQ(eof, 0);
  // rfind with position 0 tests for a prefix. The rest of the text is the scope chain with line
  // numbers, which change whenever this file is edited.
  EXPECT_EQ(std::string(traceGetError()).rfind("token too long@", 0), 0u) << traceGetError();

  // Numbers and single characters against tiny buffers.
  struct Case {
    const char* source;
    size_t size;
    bool fits;
  };
  // One byte of the size goes to the terminator, so "(" needs 2 bytes and 123 needs 4. Size 0 has
  // no room even for that and must fail without a write.
  for (const Case& c : std::vector<Case>{{"123", 4, true}, {"123", 3, false}, {"x", 1, false}, {"x", 2, true},
                                         {"(", 1, false}, {"(", 2, true}, {"1.5", 0, false}}) {
    // The case before may have left error at 1, and a call that fits is checked to end with 0.
    error = 0;
    const char* r = getToken(c.source, buffer, c.size, &kind, &eof, &error);
    EXPECT_EQ(r != nullptr, c.fits) << c.source << "/" << c.size;
    EXPECT_EQ(error, c.fits ? 0 : 1) << c.source << "/" << c.size;
  }
}

// A comment runs from % to the end of its line and is passed over like white space. An unfinished
// one at the end, as in "2 %", counts as the end of the source, not as an error.
TEST(TokenReaderTest, PsCommentsAndIdentifiers) {
  TraceCapture capture;
  EXPECT_EQ(tokens("%comment text\r\n  obj", true), (std::vector<Token>{{kTokenIdentifier, "obj"}}));
  EXPECT_EQ(tokens("1 % one\n% two\n2 %", true), (std::vector<Token>{{kTokenDecimal, "1"}, {kTokenDecimal, "2"}}));
  // getToken does not know comments.
  EXPECT_EQ(tokens("%x", false), (std::vector<Token>{{kTokenChar, "%"}, {kTokenIdentifier, "x"}}));

  // Eight bytes hold names of up to 7 characters: "name" fits, "abcdefghij" with 10 does not.
  char buffer[8];
  int eof = 0, error = 0;
  const char* p = getPSIdentifier("%c\n name rest", buffer, sizeof buffer, &eof, &error);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(buffer, "name");
  EXPECT_STREQ(p, " rest");
  // A token of the wrong kind gives null with error still 0, so callers can try another reader at
  // the same position.
  EXPECT_EQ(getPSIdentifier(" 12", buffer, sizeof buffer, &eof, &error), nullptr);
  EXPECT_EQ(error, 0);
  // An overlong number is not an identifier error; an overlong name is.
  EXPECT_EQ(getPSIdentifier("123456789", buffer, sizeof buffer, &eof, &error), nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(getPSIdentifier(" % c\n abcdefghij", buffer, sizeof buffer, &eof, &error), nullptr);
  EXPECT_EQ(error, 1);
  // Only eof is checked here, as error still holds the 1 from the call before.
  EXPECT_EQ(getPSIdentifier("   ", buffer, sizeof buffer, &eof, &error), nullptr);
  EXPECT_EQ(eof, 1);
}

// Both functions return a pointer to the terminator at the end of the text, not null.
// skipToNextLine passes a whole run of line ends, so the blank line in "abc\r\n\r\ndef" is skipped
// as well.
TEST(TokenReaderTest, SkipFunctions) {
  EXPECT_STREQ(skipSpaces(" \t\v\f\r\nx "), "x ");
  EXPECT_STREQ(skipSpaces("   "), "");
  EXPECT_STREQ(skipToNextLine("abc\r\n\r\ndef"), "def");
  EXPECT_STREQ(skipToNextLine("abc"), "");
  EXPECT_STREQ(skipToNextLine("\nx"), "x");
}

TEST(TokenReaderTest, DecimalConstants) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  int32_t value = 0;
  const char* p = getDecConst(" 42 rest", &value, true);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(value, 42);
  EXPECT_STREQ(p, " rest");
  // The value pointer may be null when only the check and the new position are wanted.
  EXPECT_NE(getDecConst("7", nullptr, true), nullptr);

  traceClearError();
  EXPECT_EQ(getDecConst("0x10 tail", &value, true), nullptr);
  // The number after the slash is not the token's length: 0x10 has four characters and shows 2.
  EXPECT_EQ(std::string(traceGetError()).rfind("Decimal constant expected, got 0x10/2 at 0x10 tail@", 0), 0u)
      << traceGetError();

  // The source in the report is cut to 80 characters.
  std::string source = "name " + std::string(200, 'z');
  traceClearError();
  EXPECT_EQ(getDecConst(source.c_str(), &value, true), nullptr);
  std::string error = traceGetError();
  // The cut counts from the start of the source: "name " takes 5 of the 80 characters, and 75 of
  // the 200 z follow.
  EXPECT_EQ(error.rfind("Decimal constant expected, got name/4 at " + source.substr(0, 80) + "@", 0), 0u) << error;

  traceClearError();
  EXPECT_EQ(getDecConst("  ", &value, true), nullptr);
  EXPECT_EQ(std::string(traceGetError()).rfind("unexpected end of source@", 0), 0u);

  traceClearError();
  // With false as the last argument a mismatch still returns null but stores no error, which suits
  // callers that only probe.
  EXPECT_EQ(getDecConst("x", &value, false), nullptr);
  EXPECT_TRUE(traceNoError());

  EXPECT_NE(getPSDecConst("%c\n-8", &value, true), nullptr);
  EXPECT_EQ(value, -8);
  traceClearError();
  // A real number is refused, not truncated to 1. The report of the PS reader has no token detail:
  // "@" follows directly after "expected".
  EXPECT_EQ(getPSDecConst("1.5", &value, true), nullptr);
  EXPECT_EQ(std::string(traceGetError()).rfind("Decimal constant expected@", 0), 0u) << traceGetError();

  // Values beyond 32 bits saturate instead of wrapping.
  struct Case {
    const char* text;
    int32_t value;
  };
  // Both limits are representable themselves, so 2147483647 and -2147483648 come through
  // unchanged. 2147483648 is one too large and stays at INT32_MAX.
  for (const Case& c : std::vector<Case>{{"2147483647", INT32_MAX},
                                         {"2147483648", INT32_MAX},
                                         {"-2147483648", INT32_MIN},
                                         {"-99999999999999999999", INT32_MIN},
                                         {"+12", 12}}) {
    ASSERT_NE(getDecConst(c.text, &value, true), nullptr) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

TEST(TokenReaderTest, NumConstants) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  // numKind tells which member of number to read after a success; a failure sets it to kNumNone.
  TokenNumber number{};
  int numKind = -1;
  ASSERT_NE(getNumConst("2.5", &number, &numKind, true), nullptr);
  EXPECT_EQ(numKind, kNumFloat);
  EXPECT_FLOAT_EQ(number.floatValue, 2.5f);
  ASSERT_NE(getNumConst("-17", &number, &numKind, true), nullptr);
  EXPECT_EQ(numKind, kNumInteger);
  EXPECT_EQ(number.intValue, -17);

  traceClearError();
  EXPECT_EQ(getNumConst("0x10", &number, &numKind, true), nullptr);
  EXPECT_EQ(numKind, kNumNone);
  EXPECT_EQ(std::string(traceGetError()).rfind("expected num-const@", 0), 0u);
  traceClearError();
  EXPECT_EQ(getNumConst("", &number, &numKind, true), nullptr);
  EXPECT_EQ(std::string(traceGetError()).rfind("unexpected end of source@", 0), 0u);
  // The plain reader meets % as a single character and fails; the PS reader skips the comment and
  // finds the 3.
  EXPECT_EQ(getNumConst("%\n3", &number, &numKind, false), nullptr);
  ASSERT_NE(getPSNumConst("%\n3", &number, &numKind, false), nullptr);
  EXPECT_EQ(number.intValue, 3);

  // Reals out of the float range saturate to infinity; tiny ones become 0.
  ASSERT_NE(getNumConst("1e400", &number, &numKind, true), nullptr);
  // 1e400 is beyond even a double, while -1e300 in the next case fits a double and overflows only
  // as a float. Both must end as infinity with the right sign.
  EXPECT_TRUE(std::isinf(number.floatValue));
  ASSERT_NE(getNumConst("-1e300", &number, &numKind, true), nullptr);
  EXPECT_TRUE(std::isinf(number.floatValue) && number.floatValue < 0);
  ASSERT_NE(getNumConst("1e-400", &number, &numKind, true), nullptr);
  EXPECT_EQ(number.floatValue, 0.0f);

  // This overload has one output for each type and writes only the matching one. The 99 values
  // reveal a stray write: f keeps 99 after reading 7, and i keeps 7 after reading 0.25.
  int32_t i = 99;
  float f = 99.0f;
  int isFloat = -1;
  ASSERT_NE(getNumConst("7", &i, &f, &isFloat, true), nullptr);
  EXPECT_EQ(i, 7);
  EXPECT_EQ(f, 99.0f);
  EXPECT_EQ(isFloat, 0);
  ASSERT_NE(getNumConst("0.25", &i, &f, &isFloat, true), nullptr);
  EXPECT_EQ(i, 7);
  EXPECT_EQ(f, 0.25f);
  EXPECT_EQ(isFloat, 1);
  isFloat = -1;
  EXPECT_EQ(getNumConst("abc", &i, &f, &isFloat, false), nullptr);
  // Unlike numKind above, isFloat isn't written on failure, so callers must look at the returned
  // pointer first.
  EXPECT_EQ(isFloat, -1);
}

TEST(TokenReaderTest, NumbersIgnoreTheProcessLocale) {
  TraceCapture capture;
  // The name is copied, because a later setlocale call may overwrite the string it returned.
  std::string before = std::setlocale(LC_NUMERIC, nullptr);
  ASSERT_NE(std::setlocale(LC_NUMERIC, "C.utf8"), nullptr);
  TokenNumber number{};
  int numKind = 0;
  ASSERT_NE(getNumConst("3.75", &number, &numKind, true), nullptr);
  EXPECT_EQ(number.floatValue, 3.75f);
  // Reading a number must leave the locale as it was, since the setting is shared by the whole
  // process.
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C.utf8");
  // Restored so that later tests in this process run under the locale they expect.
  std::setlocale(LC_NUMERIC, before.c_str());
}

TEST(TokenReaderTest, KeywordsAndSeparators) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  EXPECT_STREQ(getKeyword("  obj 1", "obj", true), " 1");
  traceClearError();
  // Keywords compare with case, so Obj is not obj. An empty source gets its own message below,
  // apart from that of a wrong word.
  EXPECT_EQ(getKeyword("Obj", "obj", true), nullptr);
  EXPECT_EQ(std::string(traceGetError()).rfind("Keyword obj expected@", 0), 0u);
  traceClearError();
  EXPECT_EQ(getKeyword("", "obj", true), nullptr);
  EXPECT_EQ(std::string(traceGetError()).rfind("unexpected end of source@", 0), 0u);
  traceClearError();
  EXPECT_EQ(getKeyword("%c\nobj", "obj", false), nullptr);
  EXPECT_TRUE(traceNoError());

  int eof = 0;
  EXPECT_STREQ(getPSSeparator("% c\n [ x", "[", &eof), " x");
  // The eof output may be left out. A wrong character gives null here just as the end of the
  // source does below, where eof tells the difference.
  EXPECT_EQ(getPSSeparator("x", "["), nullptr);
  EXPECT_EQ(getPSSeparator(" ", "[", &eof), nullptr);
  EXPECT_EQ(eof, 1);
}

// Inner parentheses are balanced and belong to the text, the outer pair does not. An escaped
// parenthesis doesn't count towards the balance, and its backslash stays in the result: the source
// (a\)b) yields a\)b.
TEST(TokenReaderTest, PsStrings) {
  TraceCapture capture;
  struct Case {
    const char* source;
    bool found;
    std::string text;
    std::string rest;
  };
  const std::vector<Case> cases = {
      {" (a(b)c) rest", true, "a(b)c", " rest"},
      {"(a\\)b) x", true, "a\\)b", " x"},
      {"(a\\(b) x", true, "a\\(b", " x"},
      {"() x", true, "", " x"},
      {"%c\n(z)", true, "z", ""},
      {"(abc", false, "", ""},
      {"(a(b)", false, "", ""},
  };
  for (const Case& c : cases) {
    // The old content proves that a found string replaces it: "()" must leave out empty.
    std::string out = "old";
    int eof = 0, error = 0;
    const char* source = c.source;
    const char* end = source + std::char_traits<char>::length(source);
    const char* p = getPSString(source, end, &out, &eof, &error);
    EXPECT_EQ(p != nullptr, c.found) << c.source;
    EXPECT_EQ(eof, c.found ? 0 : 1) << c.source;
    if (c.found) {
      EXPECT_EQ(out, c.text) << c.source;
      EXPECT_STREQ(p, c.rest.c_str()) << c.source;
    }
  }
  // The end bounds the scan even when the closing parenthesis follows it.
  const char* s = "(abc)";
  std::string out;
  int eof = 0, error = 0;
  // s + 4 is the position of the closing parenthesis, so the scan sees only "(abc" and ends as
  // unterminated.
  EXPECT_EQ(getPSString(s, s + 4, &out, &eof, &error), nullptr);
  EXPECT_EQ(eof, 1);
  const char* t = "x(abc)";
  eof = 0;
  EXPECT_EQ(getPSString(t, t + 6, &out, &eof, &error), nullptr);  // no "(" first
  // eof 0 separates a source that doesn't start a string from one that is never closed.
  EXPECT_EQ(eof, 0);
}

TEST(TokenReaderTest, HexStrings) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  ByteBuffer bytes;
  ASSERT_TRUE(readHexString("0aFf", bytes));
  EXPECT_EQ(bytes.toVector(), (ByteVec{0x0A, 0xFF}));
  ASSERT_TRUE(readHexString("", bytes));
  EXPECT_EQ(bytes.size(), 0);

  // Three known bytes show that the odd length is noticed before anything is written.
  bytes.assign(ByteVec{1, 2, 3});
  traceClearError();
  EXPECT_FALSE(readHexString("0aF", bytes));
  EXPECT_EQ(std::string(traceGetError()).rfind("Odd input-size@", 0), 0u);
  EXPECT_EQ(bytes.size(), 3);  // untouched

  traceClearError();
  EXPECT_FALSE(readHexString("0g", bytes));
  // The report gives the character's code as a number, 103 for g.
  EXPECT_EQ(std::string(traceGetError()).rfind("Not a hexdigit " + std::to_string('g') + "@", 0), 0u)
      << traceGetError();
  traceClearError();
  EXPECT_FALSE(readHexString("01zz", bytes));
  // A bad digit is met only during conversion, so the old content is already gone: 01 was stored
  // before zz failed. After a false result the buffer is therefore not always unchanged.
  EXPECT_EQ(bytes.toVector(), (ByteVec{0x01}));  // converted so far

  int value = -1;
  EXPECT_TRUE(charToHexVal('B', &value));
  EXPECT_EQ(value, 11);
  EXPECT_FALSE(charToHexVal(0xE4, &value));
}
