// TIFF to DIC and back (three.tif holds text300_1, text200_1 and noisy300_1): Ghostscript text pages, with ImageMagick noise and
// rotation, come back pixel for pixel at their own resolution.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdio>

#include "ImageTestSupport.h"
#include "core/Trace.h"
#include "image/dic/DicConvert.h"
#include "image/dic/DicImageModifier.h"

namespace {

// Compares converted pages with their sources through outside tools, so an error shared by both
// directions of the conversion cannot hide. The round trip converts a TIFF, writes the DIC bytes,
// reads them into a fresh image and saves the resulting TIFF for the tools to open. Each test
// removes the files it made. The rectangle test skips the DIC bytes and checks the orientation of
// the page pixel by pixel.
std::string fixtures() { return imagetest::scriptFixtures("dic_pages"); }

// Returns what the command prints to standard output. If the shell cannot be started the result is
// empty, which never equals the "0" that the comparisons expect.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
  pclose(p);
  return out;
}

// Gives one entry per TIFF directory, in page order. A page without the tag adds 0, so later pages
// keep their positions.
std::vector<float> resolutions(const std::string& path) {
  std::vector<float> out;
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (t == nullptr) return out;
  do {
    float x = 0;
    TIFFGetField(t, TIFFTAG_XRESOLUTION, &x);
    out.push_back(x);
  } while (TIFFReadDirectory(t) != 0);
  TIFFClose(t);
  return out;
}

// Source -> DIC bytes -> a fresh image -> bit-normalised TIFF.
std::string roundTrip(const std::string& source, size_t* dicSize = nullptr, DicImage* converted = nullptr) {
  DicImage own;
  DicImage& image = converted != nullptr ? *converted : own;
  std::vector<int32_t> warned;
  if (converted == nullptr) {
    EXPECT_TRUE(tiff2dic(imagetest::readBytes(source), image, warned)) << source;
  }
  ByteVec dic;
  image.writeFile(dic);
  if (dicSize != nullptr) *dicSize = dic.size();
  DicImage back;
  EXPECT_TRUE(back.readFile(dic, nullptr));
  ByteVec tiff;
  EXPECT_TRUE(dic2ntif(back, tiff));
  // The process ID keeps test processes that run at the same time from overwriting each other's
  // files.
  const std::string out = std::string(QV_BINARY_DIR) + "/fixtures/dic_out_" + std::to_string(getpid()) + "_" +
                          source.substr(source.rfind('/') + 1);
  imagetest::writeBytes(out, tiff);
  return out;
}

TEST(DicConvert, PagesComeBackPixelForPixel) {
  const std::string dir = fixtures();
  for (const char* name : {"text300_2.tif", "text200_1.tif", "rotated300_1.tif"}) {
    const std::string source = dir + "/" + name;
    size_t dicSize = 0;
    const std::string out = roundTrip(source, &dicSize);
    // compare prints the number of differing pixels to standard error, hence the redirection;
    // null: drops the difference picture.
    EXPECT_EQ(run("compare -metric AE '" + source + "' '" + out + "' null: 2>&1"), "0") << name;
    EXPECT_EQ(resolutions(out), resolutions(source)) << name;
    // An image without pages already takes 24 bytes, so the bound asks for real content.
    EXPECT_GT(dicSize, 100u);
    std::remove(out.c_str());
  }
}

TEST(DicConvert, ThreePages) {
  const std::string source = fixtures() + "/three.tif";
  DicImage image;
  // The old entry shows that a conversion empties the list before using it.
  std::vector<int32_t> warned = {99};
  ASSERT_TRUE(tiff2dic(imagetest::readBytes(source), image, warned));
  EXPECT_TRUE(warned.empty());
  ASSERT_EQ(image.getNrOfPages(), 3);
  EXPECT_EQ(image.pages[0].resolution, 300);
  EXPECT_EQ(image.pages[1].resolution, 200);
  EXPECT_EQ(image.pages[1].width, 583);  // 210 pt at 200 dpi
  const std::string out = roundTrip(source, nullptr, &image);
  for (int p = 0; p < 3; ++p)
    EXPECT_EQ(run("compare -metric AE '" + source + "[" + std::to_string(p) + "]' '" + out + "[" + std::to_string(p) +
                  "]' null: 2>&1"),
              "0")
        << p;
  EXPECT_EQ(resolutions(out), (std::vector<float>{300, 200, 300}));
  std::remove(out.c_str());
}

TEST(DicConvert, BlackRectangle) {
  DicImage image;
  PclRaster r;
  r.width = 40;
  r.height = 30;
  r.rows.assign(30, std::vector<uint32_t>(40, 0xFFFFFF));
  for (int y = 5; y < 12; ++y)
    for (int x = 7; x < 31; ++x) r.rows[y][x] = 0;
  DicImageModifier(image).addPage(r);
  ByteVec tiff;
  ASSERT_TRUE(dic2ntif(image, tiff));
  const std::string out = std::string(QV_BINARY_DIR) + "/fixtures/dic_rect_" + std::to_string(getpid()) + ".tif";
  imagetest::writeBytes(out, tiff);
  const std::string pbm = out + ".pbm";
  run("tifftopnm '" + out + "' > '" + pbm + "' 2>/dev/null");
  imagetest::PeerImage peer;
  ASSERT_TRUE(imagetest::loadPnm(pbm, peer));
  ASSERT_EQ(peer.width, 40);
  ASSERT_EQ(peer.height, 30);
  // Raster row y is image line 29 - y.
  for (int line = 0; line < 30; ++line)
    for (int x = 0; x < 40; ++x) {
      const int y = 29 - line;
      const bool black = y >= 5 && y < 12 && x >= 7 && x < 31;
      EXPECT_EQ(peer.rgb[static_cast<size_t>(line * 40 + x)] == 0, black) << x << "," << line;
    }
  std::remove(out.c_str());
  std::remove(pbm.c_str());
}

TEST(DicConvert, EmptyImageAndNoTiff) {
  TRACE_SCOPE("test");
  DicImage empty;
  // Old bytes in the output must be gone afterwards, even though there is no page to write.
  ByteVec out = {1, 2, 3};
  ASSERT_TRUE(dic2ntif(empty, out));
  EXPECT_TRUE(out.empty());
  DicImage image;
  std::vector<int32_t> warned;
  const ByteVec junk = {'n', 'o', ' ', 't', 'i', 'f', 'f', '\n'};
  EXPECT_FALSE(tiff2dic(junk, image, warned));
  EXPECT_NE(std::string(traceGetError()), "");
  EXPECT_EQ(image.getNrOfPages(), 0);
}

}  // namespace
