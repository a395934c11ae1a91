// Text wrapping as a table: text and width against the wrapped text and the
// size it needs. One character is 6 pixels at a unit of 13.
#include <gtest/gtest.h>

#include "gui/Controls.h"
#include "gui/DlgTextFormatter.h"

namespace {

constexpr double kChar = 6.0 / 13.0;

struct Case {
  const char* text;
  double width;
  bool fixed;
  const char* wrapped;
  double outWidth;
  double height;
};

TEST(DlgTextFormatter, WrapsAsTheTableSays) {
  const Case cases[] = {
      // two words that fit: one line, no separator
      {"AB CD", 10.0, false, "AB CD", 5 * kChar, 1.1},
      {"AB CD", 10.0, true, "AB CD", 10.0, 1.1},
      // the input's line feed stays, no separator after it
      {"A\nB", 10.0, false, "A\nB", 2 * kChar, 2.2},
      // an empty line becomes a separator
      {"A\n\nB", 10.0, false, "A\n\r\nB", 2 * kChar, 3.3},
      // a word wider than the line is cut after trunc(width) characters
      {"ABCDEFGHIJ", 2.0, false, "AB\r\nCD\r\nEF\r\nGHIJ", 4 * kChar, 4.4},
      // breaks between words; the next line's leading blank goes
      {"aaaa bbbb cccc", 5.0, false, "aaaa bbbb\r\ncccc", 9 * kChar, 2.2},
      // blanks inside a line stay
      {"a  b", 10.0, false, "a  b", 4 * kChar, 1.1},
      {"", 10.0, false, "", 0.0, 0.0},
      {"", 10.0, true, "", 10.0, 0.0},
      {"", -3.0, true, "", 0.0, 0.0},
      // a text that ends with its own line feed keeps all of it
      {"AB\n", 10.0, false, "AB\n", 3 * kChar, 1.1},
      {"one two\nthree", 10.0, false, "one two\nthree", 8 * kChar, 2.2},
  };
  for (const auto& c : cases) {
    DlgTextFormatter formatter("\r\n");
    UniString text(c.text);
    ItemSize size = formatter.widthAdjustment(text, c.width, nullptr, 0.0, c.fixed);
    EXPECT_EQ(text.toString(), c.wrapped) << "text: " << c.text;
    EXPECT_NEAR(size.width, c.outWidth, 1e-9) << "text: " << c.text;
    EXPECT_NEAR(size.height, c.height, 1e-9) << "text: " << c.text;
  }
}

TEST(DlgTextFormatter, WordsAndLineCount) {
  DlgTextFormatter formatter("\r\n");
  bool ends = true;
  EXPECT_EQ(formatter.getNextWord("  ab cd", ends), "  ab");
  EXPECT_FALSE(ends);
  EXPECT_EQ(formatter.getNextWord("ab\ncd", ends), "ab\n");
  EXPECT_TRUE(ends);
  EXPECT_EQ(formatter.getNextWord("ab\r\ncd", ends), "ab\r\n");
  EXPECT_TRUE(ends);
  EXPECT_EQ(formatter.getNextWord("", ends), "");
  EXPECT_EQ(DlgTextFormatter::removeLeadingNonPrintableChars(" \n x"), "x");
  struct {
    const char* text;
    int lines;
  } counts[] = {{"", 0}, {"\nab", 0}, {"a\r\nb", 1}, {"a\nb\rc", 2}, {"a\n\r\nb\r\n", 3}};
  for (const auto& c : counts) EXPECT_EQ(formatter.countLines(c.text), c.lines) << c.text;
}

TEST(FormattedLabel, SizeFollowsTheWrappedText) {
  RefPtr<FormattedLabel> plain(new FormattedLabel(UniString("AB CD"), 10.0, false, false));
  RefPtr<FormattedLabel> below(new FormattedLabel(UniString("AB CD"), 10.0, true, false));
  RefPtr<FormattedLabel> full(new FormattedLabel(UniString("AB CD"), 10.0, false, true));
  EXPECT_NEAR(plain->getSize(false).height, 1.1, 1e-9);
  EXPECT_NEAR(below->getSize(false).height, 1.6, 1e-9);
  EXPECT_NEAR(plain->getSize(false).width, 5 * kChar, 1e-9);
  EXPECT_NEAR(full->getSize(false).width, 10.0, 1e-9);
  RefPtr<FormattedLabel> wrapped(new FormattedLabel(UniString("aaaa bbbb cccc"), 5.0, false, false));
  EXPECT_EQ(wrapped->getCaption().toString(), "aaaa bbbb\r\ncccc");
}

}  // namespace
