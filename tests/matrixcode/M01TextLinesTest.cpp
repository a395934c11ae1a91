// Telling a block of text lines from a code region: pages of text by
// Ghostscript (upright and turned a quarter) against rendered codes, clean,
// point-sampled (moire), blurred and below lines of text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "matrixcode/M01PageTools.h"
#include "matrixcode/M01TestRenderer.h"
#include "matrixcode/ScanFrame.h"
#include "matrixcode/TextLines.h"

using namespace m01test;

namespace {

std::string dir() { return workDir("m01-text-lines"); }

// Lines of varied words in Times of `points` at `lead` points apart, or the
// same line on every row (the gaps between its letters line up).
std::string textPostScript(int points, int lead, bool sameLine) {
  static const char* words[] = {"The",    "quick", "brown",   "fox",  "jumps", "over",  "lazy",   "dog",   "lorem",
                                "ipsum",  "dolor", "sit",     "amet", "0123",  "456",   "papers", "sent",  "letter",
                                "thanks", "of",    "receipt", "and",  "with",  "every", "signed", "file."};
  std::string ps = "%!PS\n/Times-Roman findfont " + std::to_string(points) + " scalefont setfont\n";
  for (int line = 0; line < 40; ++line) {
    std::string text;
    // The length is tested before a word is added, so a row ends at 70 to 77 characters. The words
    // hold no parentheses or backslashes, which would need escaping in a PostScript string.
    for (int w = 0; text.size() < 70; ++w) text += std::string(words[sameLine ? w % 26 : (line * 7 + w * 3) % 26]) + " ";
    // PostScript's y axis points up, so later rows get smaller values: at a lead of 12 the
    // baselines run from 780 down to 312.
    ps += "40 " + std::to_string(780 - line * lead) + " moveto (" + text + ") show\n";
  }
  return ps + "showpage\n";
}

bool renderText(const std::string& ps, int dpi, MatrixImage& page) {
  // Resolution and a hash of the PostScript go into the name, so the cases do not overwrite each
  // other's files.
  const std::string base = dir() + "/text-" + std::to_string(dpi) + "-" + std::to_string(std::hash<std::string>{}(ps));
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // Ghostscript opens it.
  std::ofstream(base + ".ps") << ps;
  const std::string command = "gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pgmraw -r" + std::to_string(dpi) +
                              " -sOutputFile='" + base + ".gs.pgm' '" + base + ".ps' >/dev/null 2>&1 && convert '" + base +
                              ".gs.pgm' -strip -depth 8 '" + base + ".pgm'";
  // The page is read only when both Ghostscript and convert succeeded; without either tool the
  // result is false.
  return std::system(command.c_str()) == 0 && readPgm(base + ".pgm", page);
}

ScanFrame wholeOf(const GreyRaster& grey) {
  ScanFrame f;
  f.x1 = grey.width, f.y1 = grey.height;
  return f;
}

GreyRaster greyOf(const MatrixImage& page) {
  GreyRaster grey;
  greyRasterOf(page, grey);
  return grey;
}

GreyRaster turned(const GreyRaster& g) {
  GreyRaster t;
  t.width = g.height, t.height = g.width;
  t.values.resize(g.values.size());
  // A clockwise turn: (x, y) moves to row x, column height - 1 - y. In a raster 3 wide and 2 high,
  // the top right value (2, 0) lands at index 2 * 2 + 1 = 5, the bottom right of the turned one.
  for (int32_t y = 0; y < g.height; ++y)
    for (int32_t x = 0; x < g.width; ++x) t.values[static_cast<size_t>(x) * t.width + (g.height - 1 - y)] = g.at(x, y);
  return t;
}

// The seed comes from the size alone, so a given size has the same payload in each run.
RenderedCode code(int spot, int gap, size_t bytes) {
  RenderParams p;
  p.spotSize = spot, p.spotGap = gap;
  RenderedCode out;
  std::string why;
  // An ASSERT cannot be used in a function that returns a value, so a failed rendering is reported
  // here and the caller still goes on with the result.
  EXPECT_TRUE(renderM01(randomBytes(bytes, static_cast<uint32_t>(1000 + bytes)), p, out, &why)) << why;
  return out;
}

TEST(M01TextLines, TextBlocksAreLinesAtAnyResolutionAndQuarterTurn) {
  struct Case {
    int points, lead, dpi;
    bool sameLine;
  };
  for (const Case& c : {Case{10, 12, 150, false}, Case{10, 12, 300, false}, Case{10, 12, 100, true},
                        Case{10, 12, 150, true}, Case{10, 12, 300, true}, Case{11, 14, 300, true},
                        Case{10, 12, 600, false}}) {
    MatrixImage page;
    ASSERT_TRUE(renderText(textPostScript(c.points, c.lead, c.sameLine), c.dpi, page)) << c.dpi;
    const GreyRaster grey = greyOf(page);
    const std::string what = std::to_string(c.dpi) + " dpi, same line " + std::to_string(c.sameLine);
    EXPECT_TRUE(linesOfText(grey, wholeOf(grey))) << what;
    const GreyRaster quarter = turned(grey);
    EXPECT_TRUE(linesOfText(quarter, wholeOf(quarter))) << what << ", turned";
  }
}

TEST(M01TextLines, CodesAreNoLinesCleanSampledOrBlurred) {
  struct Case {
    int spot, gap;
    size_t bytes;
    const char* options;  // ImageMagick, "" for the page as rendered
  };
  // Sampling picks pixels without mixing them. At 62% a pitch of 4 pixels becomes 2.48, so equal
  // spots come out in unequal widths; the uneven percentages squeeze or stretch one axis only.
  for (const Case& c : {Case{3, 1, 1000, ""}, Case{2, 1, 100, ""}, Case{6, 2, 300, ""}, Case{8, 3, 100, ""},
                        Case{3, 1, 1000, "-sample 62%"}, Case{3, 1, 1000, "-sample 78%"},
                        Case{3, 1, 300, "-sample 125%x100%"}, Case{3, 1, 1000, "-blur 0x0.7"},
                        Case{6, 2, 300, "-sample 55%"}, Case{3, 1, 1000, "-sample 100%x50%"},
                        Case{2, 1, 1000, "-sample 50%x100%"}, Case{3, 1, 1000, "-sample 50%x100%"}}) {
    const RenderedCode rendered = code(c.spot, c.gap, c.bytes);
    MatrixImage page = rendered.page;
    // Several cases share a name, such as 3-1-1000, so the failure messages add the options.
    const std::string name = std::to_string(c.spot) + "-" + std::to_string(c.gap) + "-" + std::to_string(c.bytes);
    if (*c.options != '\0') {
      ASSERT_TRUE(convertPage(rendered.page, dir(), name, c.options, page)) << c.options;
    }
    const GreyRaster grey = greyOf(page);
    EXPECT_FALSE(linesOfText(grey, wholeOf(grey))) << name << " " << c.options;
    const GreyRaster quarter = turned(grey);
    EXPECT_FALSE(linesOfText(quarter, wholeOf(quarter))) << name << " " << c.options << ", turned";
  }
}

TEST(M01TextLines, CodeBelowLinesOfTextIsNoBlockOfLines) {
  MatrixImage text;
  ASSERT_TRUE(renderText(textPostScript(10, 12, false), 150, text));
  struct Case {
    int spot;
    size_t bytes;
    int32_t textRows;  // ten lines or forty, more than a small code's rows
  };
  // The second number is the payload size here, not the gap as in the test above.
  for (const Case& c : {Case{3, 300, 250}, Case{6, 300, 250}, Case{8, 300, 250}, Case{3, 100, 1000},
                        Case{6, 100, 1000}, Case{8, 100, 1000}, Case{2, 1, 1000}, Case{3, 1, 1000}, Case{6, 1, 1000},
                        Case{8, 1, 1000}}) {
    const int spot = c.spot;
    // The gap follows from the spot: 0 for 2, 1 for 3, and 2 for both 6 and 8. At 0 neighbouring
    // black spots touch.
    const RenderedCode rendered = code(spot, spot / 3, c.bytes);
    // Lines of the text, the code below them in one region.
    const GreyRaster lines = greyOf(text);
    // At 150 dpi a lead of 12 points is 25 pixels, so 250 rows span ten lines and 1000 span forty.
    // The text page must have at least 1100 rows for the longest copy.
    const int32_t top = 100, textRows = c.textRows;
    // The extra 20 rows are 10 between text and code and 10 below; the rendered page brings its
    // own quiet zone besides.
    MatrixImage page = greyPage(lines.width, textRows + rendered.page.height + 20);
    for (int32_t y = 0; y < textRows; ++y)
      for (int32_t x = 0; x < lines.width; ++x) page.setPixel(x, y, lines.at(x, top + y));
    pasteBlack(page, rendered.page, 80, textRows + 10);
    const GreyRaster grey = greyOf(page);
    EXPECT_FALSE(linesOfText(grey, wholeOf(grey))) << spot << " " << textRows;
    EXPECT_FALSE(linesOfText(turned(grey), wholeOf(turned(grey)))) << spot << " " << textRows << ", turned";
    // The text alone is lines.
    ScanFrame above = wholeOf(grey);
    // The same raster cut off above the code must still count as lines, which shows that the code
    // causes the refusal and not the copied text.
    above.y1 = textRows;
    EXPECT_TRUE(linesOfText(grey, above)) << spot << " " << textRows;
  }
}

}  // namespace
