// Diagnostic pictures: zoom, mark positions, reserved mark colours, and
// files written only under their trace keyword, never over an earlier one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

#include "core/Trace.h"
#include "matrixcode/DiagnosticImage.h"
#include "matrixcode/M01PageTools.h"
#include "matrixcode/ZoomedImage.h"
#include "support/TraceOptionsGuard.h"

namespace {
bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// A page of grey values that change with x and y.
MatrixImage gradientPage(int w, int h) {
  MatrixImage page;
  page.resizeImage(w, h, 8);
  // Neighbours differ by 7 across and 13 down, modulo 256, so a zoom that is off by one pixel or
  // swaps the axes gives mismatches.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) page.setPixel(x, y, static_cast<uint32_t>((x * 7 + y * 13) % 256));
  return page;
}
}  // namespace

TEST(ZoomedImage, ClipMappingAndMarks) {
  TRACE_SCOPE("test");
  MatrixImage page = gradientPage(300, 300);
  ZoomedImage z;
  PixRect clip;
  clip.moveTo(100, 200);
  clip.setSize(40, 30);
  ASSERT_EQ(z.zoom(page, clip, 5), 0);
  EXPECT_EQ(z.width, 200);
  EXPECT_EQ(z.height, 150);
  struct Case {
    double x, y;
    int px, py;
  } cases[] = {{100, 200, 0, 0}, {100.3, 200.9, 1, 4}, {99.9, 200, -1, 0}, {139.99, 229.99, 199, 149}};
  // Points are scaled from the clip corner and rounded down: 100.3 gives 1.5 and so 1, and 200.9
  // gives 4.5 and so 4. The 99.9 row gives -0.5 and must become -1; truncating towards zero would
  // put an outside point on the picture's edge.
  for (const Case& c : cases) {
    PixelPoint p = z.fpoint2pixel(FPoint{c.x, c.y});
    EXPECT_EQ(p.x, c.px);
    EXPECT_EQ(p.y, c.py);
  }
  // Every enlarged block holds its page pixel, values 126 to 128 moved away.
  int mismatches = 0;
  // Moving these three grey values away keeps their palette entries free for the red, green and
  // blue marks, so no page pixel can look like a mark.
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 200; ++x) {
      uint32_t v = page.getPixel(100 + x / 5, 200 + y / 5);
      uint32_t want = v == 126 ? 125 : (v == 127 || v == 128) ? 129 : v;
      mismatches += z.getPixel(x, y) != want;
    }
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(z.palette[126], 0xFF0000u);
  EXPECT_EQ(z.palette[127], 0x00FF00u);
  EXPECT_EQ(z.palette[128], 0x0000FFu);
  // Page pixel (101, 201) fills the block from 5 to 9 both ways, so its centre is (7, 7).
  z.setBlueCenter(PixelPoint{101, 201});
  EXPECT_EQ(z.getPixel(7, 7), ZoomedImage::kBlue);
  z.setGreenPoint(FPoint{99.9, 200});  // outside: ignored
  // A point is not centred in its block: 39.5 * 5 = 197.5 gives 197, and 29.5 * 5 = 147.5 gives
  // 147.
  z.setRedPoint(FPoint{139.5, 229.5});
  EXPECT_EQ(z.getPixel(197, 147), ZoomedImage::kRed);
  // Points by (row, column) from the bottom.
  z.rcblInput = true;
  // Row 90 from the bottom of a 300-pixel page is y = 210. With column 120 that gives (120 - 100)
  // * 5 = 100 and (210 - 200) * 5 = 50.
  PixelPoint p = z.fpoint2pixel(FPoint{300 - 210.0, 120.0});
  EXPECT_EQ(p.x, 100);
  EXPECT_EQ(p.y, 50);
  // Too large a picture.
  traceClearError();
  // Each side would be 5000000 pixels, so the product is far beyond 32 bits and the size has to be
  // refused.
  clip.setSize(100000, 100000);
  EXPECT_EQ(z.zoom(page, clip, 50), -1);
  EXPECT_EQ(std::string(traceGetError()).rfind("uggh", 0), 0u);
}

TEST(ZoomedImage, BilevelPageBecomesBlackAndWhite) {
  TRACE_SCOPE("test");
  MatrixImage page;
  page.resizeImage(16, 4, 1);
  for (int x = 0; x < 16; ++x) page.setPixel(x, 1, x % 2);
  ZoomedImage z;
  // The rectangle is given by its inclusive corners, so 0 to 15 and 0 to 3 cover the whole 16 by 4
  // page. A set bit becomes 255: picture pixel (3, 4) comes from page pixel (1, 1).
  ASSERT_EQ(z.zoom(page, PixRect(0, 0, 15, 3), 3), 0);
  std::set<uint32_t> values;
  for (int y = 0; y < z.height; ++y)
    for (int x = 0; x < z.width; ++x) values.insert(z.getPixel(x, y));
  EXPECT_EQ(values, (std::set<uint32_t>{0, 255}));
  EXPECT_EQ(z.getPixel(3, 4), 255u);
  EXPECT_EQ(z.getPixel(0, 4), 0u);
}

TEST(DiagnosticImage, ZoomMarksAndSave) {
  TRACE_SCOPE("test");
  MatrixImage page = gradientPage(64, 48);
  DiagnosticImage d;
  traceClearError();
  // Before the first zoom there is no picture to mark, so this fails, whereas a point outside an
  // existing picture is dropped and still counts as success.
  EXPECT_FALSE(d.setPoint(FPoint{1, 1}, 128));
  EXPECT_EQ(std::string(traceGetError()).rfind("No image", 0), 0u);
  ASSERT_TRUE(d.zoom(page, PixRect(0, 0, 63, 47), 1));
  // Factor 1 over the whole page: a grey copy, marks moved away.
  int mismatches = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      uint32_t v = page.getPixel(x, y);
      uint32_t want = v == 126 ? 125 : (v == 127 || v == 128) ? 129 : v;
      mismatches += d.image->rowData(y)[x] != want;
    }
  EXPECT_EQ(mismatches, 0);
  ASSERT_TRUE(d.zoom(page, PixRect(10, 20, 29, 39), 4));
  EXPECT_EQ(d.image->width(), 80);
  PixelPoint p = d.fpoint2pixel(FPoint{11, 20});
  EXPECT_EQ(p.x, 4);
  EXPECT_EQ(p.y, 0);
  // Page pixel (12, 21) is 2 across and 1 down from the clip corner, so with factor 4 the block
  // centre is x = 8 + 2 and y = 4 + 2.
  EXPECT_TRUE(d.setRedCenter(PixelPoint{12, 21}));
  EXPECT_EQ(d.image->rowData(6)[10], DiagnosticImage::kRed);
  EXPECT_TRUE(d.setPoint(FPoint{500, 500}, 127));  // outside: dropped
  EXPECT_EQ(d.image->palette()[128], 0xFFu);

  m01test::TempDir dir("m01diag");
  // The directory is shared by all DiagnosticImage objects, so it is cleared at the end to keep
  // later tests from writing here.
  DiagnosticImage::directory = dir.path;
  std::string written;
  // Keyword off: nothing is written.
  EXPECT_FALSE(d.save("marker", "tr_marker", "bmp", &written));
  EXPECT_FALSE(exists(dir.path + "/tr_marker.bmp"));
  {
    TraceOptionsGuard on("marker");
    ASSERT_TRUE(d.save("marker", "tr_marker", "bmp", &written)) << traceGetError();
    EXPECT_EQ(written, dir.path + "/tr_marker.bmp");
    // Saving again under the same name must pick a new one with a number, leaving the first file
    // in place.
    ASSERT_TRUE(d.save("marker", "tr_marker", "bmp", &written));
    EXPECT_EQ(written, dir.path + "/tr_marker-1.bmp");
    EXPECT_FALSE(d.save("spot-centers", "tr_spots", "bmp", &written));
    BitmapImage back((dir.path + "/tr_marker.bmp").c_str());
    EXPECT_EQ(back.width(), 80);
    EXPECT_EQ(back.height(), 80);
  }
  {
    TraceOptionsGuard all("all");
    EXPECT_TRUE(diagnosticKeywordOn("marker"));
  }
  {
    // A keyword with a minus is taken out of "all", while the others stay on.
    TraceOptionsGuard allBut("all -marker");
    EXPECT_FALSE(diagnosticKeywordOn("marker"));
    EXPECT_TRUE(diagnosticKeywordOn("spot-centers"));
  }
  DiagnosticImage::directory.clear();
}

TEST(DiagnosticImage, ZoomedImageSavesUnderItsKeyword) {
  TRACE_SCOPE("test");
  MatrixImage page = gradientPage(20, 20);
  ZoomedImage z;
  ASSERT_EQ(z.zoom(page, PixRect(0, 0, 9, 9), 2), 0);
  m01test::TempDir dir("m01diag");
  EXPECT_FALSE(z.saveAs("spot-centers", dir.path, "tr_sptcnt"));
  TraceOptionsGuard on("spot-centers");
  std::string written;
  ASSERT_TRUE(z.saveAs("spot-centers", dir.path, "tr_sptcnt", &written)) << traceGetError();
  EXPECT_TRUE(exists(written));
  struct stat st;
  ASSERT_EQ(stat(written.c_str(), &st), 0);
  // The clip of 10 by 10 at factor 2 has 400 pixels, so at a byte each the file must hold more
  // than the bare pixels.
  EXPECT_GT(st.st_size, 400);
}
