/*
 * Checks wformat and vswprintfPI, which build UTF-16 text from a printf-style format. Conversions
 * run through a table of results and expected texts. The two differ at the end of their result:
 * vswprintfPI adds a zero unit, wformat does not.
 */
#include "core/WideFormat.h"

#include <gtest/gtest.h>

#include <string>

#include "core/Trace.h"
#include "core/UniString.h"
#include "TraceTestSupport.h"

namespace {

// Turns a variadic call into the va_list that vswprintfPI takes; the closing zero unit stays in
// the result.
std::u16string pi(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::u16string result = vswprintfPI(format, args);
  va_end(args);
  return result;
}

TEST(WideFormat, Conversions) {
  static const char unterminated[3] = {'a', 'b', 'c'};
  const char16_t* name = u"M\u00FCller";
  // Here %s takes UTF-16 and %S 8-bit text. %hd narrows 70000 to 4464 (70000 - 65536), and an
  // unknown conversion or a lone percent sign is copied as it stands.
  struct Case {
    std::u16string got, expected;
  } cases[] = {
      {wformat(u"%ls and %s", name, u"x"), u"M\u00FCller and x"},
      {wformat(u"%hs|%S", "\xC3\xA4", "b"), u"\u00E4|b"},
      // A precision bounds the bytes read from an 8-bit text without terminator.
      {wformat(u"[%.3hs]", static_cast<const char*>(unterminated)), u"[abc]"},
      {wformat(u"[%5ls][%-5s][%.2ls]", u"ab", u"cd", u"efgh"), u"[   ab][cd   ][ef]"},
      {wformat(u"%d %i %u", -3, 42, 7u), u"-3 42 7"},
      {wformat(u"%05d|%-4d|%+d|% d", 42, 7, 5, 9), u"00042|7   |+5| 9"},
      {wformat(u"%x %X %#x %o", 255u, 255u, 255u, 8u), u"ff FF 0xff 10"},
      {wformat(u"%ld %lld %I64d %zu", -1L, 1LL << 40, static_cast<long long>(-2), size_t{9}), u"-1 1099511627776 -2 9"},
      {wformat(u"%hd %hhu", 70000, 300), u"4464 44"},
      {wformat(u"%.3f %e %g", 3.14159, 1000.0, 0.5), u"3.142 1.000000e+03 0.5"},
      {wformat(u"%c%lc%hc", u'\u20AC', u'b', 'c'), u"\u20ACbc"},
      {wformat(u"%*d|%-*d|%.*ls", 4, 1, 3, 2, 1, u"xyz"), u"   1|2  |x"},
      {wformat(u"100%%"), u"100%"},
      {wformat(u"%s", static_cast<const char16_t*>(nullptr)), u"(null)"},
      {wformat(u"%q stays"), u"%q stays"},
      {wformat(u"cut %"), u"cut %"},
      {wformat(u"\U0001F600 %ls", u"\U0001F600"), u"\U0001F600 \U0001F600"},
  };
  for (const auto& c : cases) EXPECT_EQ(toAnsiString(c.got), toAnsiString(c.expected));
  EXPECT_EQ(wformat(nullptr), u"");
}

TEST(WideFormat, PointerAndNothingWrittenForN) {
  int target = 17;
  std::u16string text = wformat(u"%p%n", static_cast<void*>(&target), &target);
  // The text of a pointer depends on the platform, so only its presence is checked.
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(target, 17);
}

TEST(WideFormat, VswprintfPIEndsInZeroUnit) {
  EXPECT_EQ(pi(u""), std::u16string(1, u'\0'));
  std::u16string longText(5000, u'w');
  std::u16string result = pi(u"<%ls>", longText.c_str());
  // 5000 units, two brackets and the zero unit make 5003.
  ASSERT_EQ(result.size(), 5003u);
  EXPECT_EQ(result.back(), 0);
  EXPECT_EQ(result.substr(1, 5000), longText);
}

TEST(WideFormat, TracesFormatAndResultWhenOn) {
  TraceCapture capture("vswprintfPI nohdr");
  {
    TRACE_SCOPE("test");
    pi(u"A");
  }
  // The letter A is the unit 0041, dumped low byte first.
  EXPECT_NE(capture.text().find("41 00"), std::string::npos) << capture.text();
}

}  // namespace
