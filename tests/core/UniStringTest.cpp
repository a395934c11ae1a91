/*
 * Checks a UTF-16 string class at its edges: UTF-8 conversion, access, comparison, search, growth
 * and printf-style formatting. Each test builds its own strings and compares exact units through
 * toWString or 8-bit text through c_str and toString. Output strings often hold text beforehand,
 * so that a failing call shows what it leaves there. Formatting is measured against snprintf, then
 * against fixed bounds for huge widths and precisions.
 */
#include "core/UniString.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>

#include "core/Trace.h"
#include "TraceTestSupport.h"

namespace {

TEST(UniString, CopyStartsWithEmptyCacheAndSameText) {
  UniString a("h\xC3\xA4llo");
  // Asks for the 8-bit text before copying, so b is made from a string that has already been
  // converted once.
  EXPECT_STREQ(a.c_str(), "h\xC3\xA4llo");
  UniString b(a);
  // Length counts UTF-16 units: the bytes C3 A4 become the one unit U+00E4, so six bytes give 5.
  EXPECT_EQ(b.length(), 5);
  EXPECT_STREQ(b.c_str(), "h\xC3\xA4llo");
  EXPECT_EQ(b.toWString(), u"h\u00E4llo");
}

TEST(UniString, AtOutsideAnswersWritableZeroDummy) {
  UniString s("abc");
  // 3 equals the length and is the first index outside; -1 lies before the text.
  for (int index : {3, -1, 1000}) {
    char16_t& unit = s.at(index);
    EXPECT_EQ(unit, 0);
    unit = u'x';
    EXPECT_EQ(s.toWString(), u"abc");
    // The x written a moment ago must not show: each outside access has to yield zero again.
    EXPECT_EQ(s.at(index), 0);
  }
  s.at(1) = u'B';
  EXPECT_EQ(s.toWString(), u"aBc");
}

TEST(UniString, ToLowerOnlyAsciiLettersUpToZero) {
  UniString s(u"\u00C4BC");
  s.toLower();
  EXPECT_EQ(s.toWString(), u"\u00C4bc");
  // The explicit length 5 keeps the embedded zero. Lowering stops there, so AB changes and CD does
  // not.
  UniString z(std::u16string(u"AB\0CD", 5));
  z.toLower();
  EXPECT_EQ(z.toWString(), std::u16string(u"ab\0CD", 5));
  UniString empty;
  EXPECT_EQ(empty.toLower(), nullptr);
}

TEST(UniString, Ordering) {
  struct Case {
    const char* a;
    const char* b;
    bool less, greater;
  } cases[] = {{"ab", "abc", true, false}, {"abc", "ab", false, true}, {"abc", "abc", false, false},
               {"abd", "abc", false, true}, {"", "a", true, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(UniString(c.a).isLess(UniString(c.b)), c.less) << c.a << " " << c.b;
    EXPECT_EQ(UniString(c.a).isGreater(UniString(c.b)), c.greater) << c.a << " " << c.b;
  }
  // Units compare unsigned: U+E000 sorts after U+0041.
  EXPECT_TRUE(UniString(u"A").isLess(UniString(u"\uE000")));
}

TEST(UniString, LeftRight) {
  UniString out("x");
  // Asking for more units than exist fails and also empties out, dropping its x; asking for
  // exactly the length succeeds.
  EXPECT_FALSE(UniString("ab").left(3, out));
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(UniString("abc").left(3, out));
  EXPECT_EQ(out, UniString("abc"));
  EXPECT_TRUE(UniString("abcd").right(2, out));
  EXPECT_EQ(out, UniString("cd"));
  EXPECT_FALSE(UniString("a").right(2, out));
  EXPECT_TRUE(out.empty());
}

TEST(UniString, Find) {
  UniString s("abcabc");
  struct Case {
    const char* needle;
    // An empty needle matches at the start index itself, up to and including the length 6, but not
    // at 7. From 2, bc skips its match at 1 and is found at 4.
    int start, expected;
  } cases[] = {{"", 2, 2}, {"", 6, 6}, {"", 7, -1}, {"bc", 0, 1}, {"bc", 2, 4},
               {"abcabcd", 0, -1}, {"c", 6, -1}, {"cab", 3, -1}, {"x", 0, -1}, {"a", -1, -1}};
  for (const auto& c : cases) EXPECT_EQ(s.find(UniString(c.needle), c.start), c.expected) << c.needle << "@" << c.start;
  EXPECT_EQ(UniString("abc").find(UniString(""), 4), -1);
  EXPECT_EQ(UniString("abc").find(UniString("bcd"), 1), -1);
}

TEST(UniString, ReverseFindChar) {
  EXPECT_EQ(UniString("a/b/c").reverseFindChar('/'), 3);
  EXPECT_EQ(UniString("abc").reverseFindChar('/'), -1);
  EXPECT_EQ(UniString("").reverseFindChar('/'), -1);
}

TEST(UniString, AppendAndResize) {
  UniString s("a");
  // A negative count adds nothing. A positive one decides alone how much is copied, so the zero
  // inside b\0c is kept.
  s.append("xyz", -1);
  EXPECT_EQ(s.toWString(), u"a");
  s.append("b\0c", 3);
  EXPECT_EQ(s.toWString(), std::u16string(u"ab\0c", 4));
  UniString r("a");
  r.resize(3);
  EXPECT_EQ(r.toWString(), std::u16string(u"a\0\0", 3));
  r.resize(-5);
  EXPECT_TRUE(r.empty());
  UniString joined = UniString("x") + "y" + std::string("z") + UniString(u"\u20AC");
  EXPECT_EQ(joined.toWString(), u"xyz\u20AC");
  // Source and target are one object, so growing must not spoil the units still to be copied: 4
  // become 8.
  joined += joined;
  EXPECT_EQ(joined.length(), 8);
}

TEST(UniString, Format) {
  UniString s("keep");
  s.format(nullptr);
  EXPECT_TRUE(s.empty());
  s.format("%d", 5);
  EXPECT_EQ(s, UniString("5"));
  std::string big(5000, 'q');
  s.format("<%s>", big.c_str());
  EXPECT_EQ(s.length(), 5002);
  s.format("%s", "\xE2\x82\xAC");
  EXPECT_EQ(s.toWString(), u"\u20AC");
}

// Conversions give what the C library gives for them.
TEST(UniString, FormatMatchesTheCLibrary) {
  // Every expected text must stay below 256 characters, because snprintf cuts longer ones to this
  // buffer.
  char expected[256];
  UniString s;
// Both formatters get the same arguments, which are therefore evaluated twice and must have no
// side effects.
#define QV_CASE(...)                                        \
  do {                                                      \
    std::snprintf(expected, sizeof expected, __VA_ARGS__); \
    s.format(__VA_ARGS__);                                  \
    EXPECT_EQ(s.toString(), expected) << #__VA_ARGS__;      \
  } while (0)
  QV_CASE("%5.1f|%-6d|%+i|% d|%#x|%08.3f", 3.14159, 42, 7, 9, 255u, -2.5);
  // A negative star width means left alignment: -3 with the value 6 gives 6 and two blanks.
  QV_CASE("%*d|%-*d|%.*s|%.3s", 4, 5, -3, 6, 2, "abcdef", "xyz123");
  // The h and hh forms narrow the passed int: 300 prints as 44 and 70000 as 4464.
  QV_CASE("%lld %llu %zu %jd %hhd %hu %lx", -9000000000LL, 18000000000ULL, size_t{77}, intmax_t{-1}, 300, 70000,
          0xdeadbeefUL);
  QV_CASE("%e %G %a %Lf", 12345.678, 0.00001, 1.0, 2.5L);
  QV_CASE("%c%c|%5s|%-5s|%%|%ls", 'o', 'k', "ab", "cd", L"wide");
  QV_CASE("%p", static_cast<void*>(expected));
#undef QV_CASE
  int written = 7;
  s.format("a%nb", &written);
  EXPECT_EQ(s.toString(), "ab");
  EXPECT_EQ(written, 7);  // %n writes nothing
}

// Widths and precisions are cut before the C library sees them: huge ones
// give "0" (the text could not fit) at once, without the memory they ask for.
TEST(UniString, FormatBoundsWidthAndPrecision) {
  UniString s;
  volatile int huge = INT_MAX, hugeNegative = INT_MIN;  // as from outside data
  s.format("%999999999d", 5);
  EXPECT_EQ(s.toString(), "0");
  s.format("%.*f", huge, 0.0);
  EXPECT_EQ(s.toString(), "0");
  // INT_MIN has no positive counterpart in int, so plain negation cannot turn it into a
  // left-aligned width.
  s.format("%*d", hugeNegative, 1);
  EXPECT_EQ(s.toString(), "0");
  s.format("%.2147483647d", 1);
  EXPECT_EQ(s.toString(), "0");
  s.format("%1048576d", 5);  // one byte more than fits
  EXPECT_EQ(s.toString(), "0");
  // 1048574 blanks and the digit, with the terminator, make 1048576 bytes, which still fits.
  s.format("%1048575d", 5);
  EXPECT_EQ(s.length(), 1048575);
  EXPECT_EQ(s.toString().back(), '5');
  // A huge precision that cuts nothing changes nothing.
  s.format("%.*s|%.*g", huge, "abc", huge, 0.1);
  char expected[2048];
  // %g drops trailing zeros and the double nearest 0.1 has a finite decimal form, so 1500 digits
  // already hold all of it and a larger precision gives the same text.
  std::snprintf(expected, sizeof expected, "abc|%.1500g", 0.1);
  EXPECT_EQ(s.toString(), expected);
}

TEST(UniString, Blanks) {
  UniString s("abc");
  EXPECT_STREQ(s.blanks(3), "   ");
  EXPECT_STREQ(s.blanks(0), "");
  EXPECT_EQ(s, UniString("abc"));
}

TEST(UniString, IsEqualForms) {
  UniString s(u"\u00E4b");
  // The literal is split because a hex escape swallows every hex digit after it; unsplit, the b
  // would join A4.
  EXPECT_TRUE(s.isEqual(std::string("\xC3\xA4" "b")));
  EXPECT_TRUE(s.isEqual("\xC3\xA4" "b"));
  EXPECT_FALSE(s.isEqual("ab"));
  EXPECT_TRUE(s.isEqual(UniString(u"\u00E4b")));
}

TEST(UniString, WideBufferOfEmptyIsStaticEmpty) {
  UniString s;
  ASSERT_NE(s.wc_str(), nullptr);
  EXPECT_EQ(s.wc_str()[0], 0);
  UniString t("ab");
  EXPECT_EQ(std::u16string(t.wc_str()), u"ab");
}

TEST(UniString, TracesLeftUnderItsScope) {
  TraceCapture capture("UniString::left nohdr");
  UniString out;
  {
    TRACE_SCOPE("test");
    UniString("abc").left(2, out);
  }
  EXPECT_NE(capture.text().find("abc Left(2)=ab"), std::string::npos) << capture.text();
}

}  // namespace
