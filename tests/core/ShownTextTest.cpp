/*
 * Checks the escaping that makes control characters, invisible or direction-changing characters
 * and invalid UTF-8 bytes visible in shown text, while other characters pass unchanged. A table
 * covers byte strings and a few direct checks cover 16-bit strings.
 */
#include "core/ShownText.h"

#include <gtest/gtest.h>

namespace {

TEST(ShownTextTest, ControlCharactersAndBytesOfNoCharacterAreEscapedAndEverythingElseKept) {
  struct Case {
    const char* name;
    // A std::string and not a char pointer, so that the "zero byte" case can pass its length 3 and
    // keep what follows the zero.
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "Anna Muster", "Anna Muster"},
      {"CR LF and a forged line", "x\r\nverdict: verified", "x\\r\\nverdict: verified"},
      {"tab", "a\tb", "a\\tb"},
      {"escape and bell", "\x1b[2J\x07", "\\x1b[2J\\x07"},
      {"zero byte", std::string("a\0b", 3), "a\\x00b"},
      {"delete", "a\x7f", "a\\x7f"},
      {"C1 next line", "a\xc2\x85z", "a\\u0085z"},
      {"line separator", "a\xe2\x80\xa8z", "a\\u2028z"},
      {"right-to-left override and pop", "Bank \xe2\x80\xaeLTD txe.\xe2\x80\xac Pay", "Bank \\u202eLTD txe.\\u202c Pay"},
      {"zero width space and marks", "a\xe2\x80\x8b" "b\xe2\x80\x8e\xe2\x80\x8f" "c", "a\\u200bb\\u200e\\u200fc"},
      {"embeddings", "\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xad", "\\u202a\\u202b\\u202d"},
      {"isolates", "\xe2\x81\xa6x\xe2\x81\xa9", "\\u2066x\\u2069"},
      {"byte order mark", "\xef\xbb\xbfname", "\\ufeffname"},
      {"arabic letter mark", "a\xd8\x9c" "b", "a\\u061cb"},
      {"dashes and quotes next to them stay", "\xe2\x80\x93\xe2\x80\x9c\xe2\x81\xb0", "\xe2\x80\x93\xe2\x80\x9c\xe2\x81\xb0"},
      {"override cut short", "a\xe2\x80", "a\\xe2\\x80"},
      {"umlauts stay", "M\xc3\xbcller \xc3\x9f", "M\xc3\xbcller \xc3\x9f"},
      {"no-break space stays", "a\xc2\xa0z", "a\xc2\xa0z"},
      {"euro sign stays", "\xe2\x82\xac", "\xe2\x82\xac"},
      {"broken sequence", "a\xc2", "a\\xc2"},
      {"byte 0xFF", "bad\xffname", "bad\\xffname"},
      {"over-long slash", "J\xc0\xafrg", "J\\xc0\\xafrg"},
      {"over-long three-byte slash", "\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
      {"over-long next line", "a\xc1\x85", "a\\xc1\\x85"},
      {"lead byte before an ASCII letter", "J\xc3(rg", "J\\xc3(rg"},
      {"lone continuation bytes", "\x80\x80", "\\x80\\x80"},
      {"encoded surrogate", "a\xed\xa0\x80", "a\\xed\\xa0\\x80"},
      {"beyond the last code point", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"four-byte character stays", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"backslash kept", "C:\\dir", "C:\\dir"},
  };
  for (const Case& c : cases) EXPECT_EQ(escapeControls(c.in), c.out) << c.name;
}

TEST(ShownTextTest, Utf16TextIsEscapedTheSameWay) {
  // Units are escaped by value: U+0085 and U+2029 become text of six characters each, while U+00E4
  // stays one unit.
  EXPECT_EQ(escapeControls(std::u16string(u"a\r\nb\u0085c\u2029d\u00e4")), u"a\\r\\nb\\u0085c\\u2029d\u00e4");
  EXPECT_EQ(escapeControls(std::u16string(u"Bank \u202eLTD\u202c\u200b\ufeff")), u"Bank \\u202eLTD\\u202c\\u200b\\ufeff");
  EXPECT_EQ(escapeControls(std::u16string(u"\u20ac plain")), u"\u20ac plain");
}

}  // namespace
