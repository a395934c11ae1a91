// PNM codec: netpbm's and ImageMagick's files, the six variants, hostile headers.
#include <gtest/gtest.h>

#include "core/Trace.h"
#include "image/ImagePNM.h"
#include "image/ImagePalette.h"
#include "FaxTestSupport.h"
#include "ImageTestSupport.h"

using namespace imagetest;

namespace {
// Copies by length, so zero bytes inside the text survive.
ByteVec bytesOf(const std::string& text) { return ByteVec(text.begin(), text.end()); }

// Exceptions aren't caught here, unlike in the PCX tests: malformed bytes must give false, and a
// throw would fail the test.
bool decode(const std::string& text, BitmapImage& image) {
  ImageReaderPNM reader;
  reader.connect(&image, nullptr);
  ByteVec bytes = bytesOf(text);
  return reader.decode(bytes.data(), bytes.size());
}

}  // namespace

TEST(PnmCodec, ReadsWhatThePeersWrote) {
  struct Case {
    const char* file;
    // Largest difference allowed per sample. Maxval 1000 needs 1 because this reader truncates
    // where the peer rounds; maxval 15 scales exactly, by 17.
    int tolerance;
  } cases[] = {{"rgb.ppm", 0},      {"rgb_plain.ppm", 0}, {"grey.pgm", 0},     {"grey_plain.pgm", 0},
               {"bw.pbm", 0},       {"bw_plain.pbm", 0},  {"grey15.pgm", 0},   {"rgb1000.ppm", 1},
               {"gingham_im.pnm", 0}, {"pal16.ppm", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    RefPtr<BitmapImage> image(new BitmapImage());
    ASSERT_TRUE(image->load(fixture(c.file).c_str())) << traceGetError();
    PeerImage peer;
    ASSERT_TRUE(readPeerPpm(fixture(std::string(c.file) + ".peer.ppm"), peer));
    EXPECT_TRUE(samePixels(*image, peer, c.tolerance));
  }
}

TEST(PnmCodec, Variants) {
  BitmapImage image;
  ASSERT_TRUE(decode("P1\n# a comment\n3 2\n1 0 1\n0 1 0\n", image)) << traceGetError();
  Palette palette;
  ImageSize size;
  image.getSizePal(size, &palette);
  EXPECT_EQ(size, (ImageSize{3, 2}));
  // In a bitmap file 1 means black. With white at index 0 and black at 1, the bits serve as
  // indexes unchanged.
  EXPECT_EQ(palette, (Palette{0xFFFFFF, 0}));
  EXPECT_EQ(row(image, 0), (std::vector<int32_t>{1, 0, 1}));
  EXPECT_EQ(row(image, 1), (std::vector<int32_t>{0, 1, 0}));
  // Digits of a plain bitmap need no blanks between them, and a blank may fall anywhere, so pixels
  // are read digit by digit.
  ASSERT_TRUE(decode("P1 3 2 101 010", image));
  EXPECT_EQ(row(image, 1), (std::vector<int32_t>{0, 1, 0}));
  // A row of 80 digits in one token is read whole.
  ASSERT_TRUE(decode("P1 80 1 " + std::string(79, '0') + "1", image));
  EXPECT_EQ(row(image, 0)[79], 1);

  std::string p4 = "P4\n10 1\n";
  p4 += '\xC0';
  p4 += '\x40';
  ASSERT_TRUE(decode(p4, image));
  // C0 40 is 1100 0000 0100 0000: pixels 0, 1 and 9 are set, and the last six bits only fill the
  // byte.
  EXPECT_EQ(row(image, 0), (std::vector<int32_t>{1, 1, 0, 0, 0, 0, 0, 0, 0, 1}));

  ASSERT_TRUE(decode("P2 2 1 15 15 1", image));
  EXPECT_EQ(row(image, 0), (std::vector<int32_t>{255, 17}));
  ASSERT_TRUE(decode("P2 2 1 100 100 50", image));
  EXPECT_EQ(row(image, 0), (std::vector<int32_t>{255, 127}));
  ASSERT_TRUE(decode("P3 1 1 65535 65535 0 32768", image));
  // 32768 * 255 / 65535 is a little over 127.5 and is cut to 0x7F.
  EXPECT_EQ(row(image, 0), (std::vector<int32_t>{0xFF007F}));
  // The first sample, 0x0A, is itself a newline. Just one blank character ends the header; a
  // reader that skipped more would lose the sample.
  ASSERT_TRUE(decode(std::string("P6 1 1 255\n") + "\x0A\x14\x1E", image));
  EXPECT_EQ(row(image, 0), (std::vector<int32_t>{0x0A141E}));
  ASSERT_TRUE(decode(std::string("P5 2 1 255\n") + "\x07\xF0", image));
  EXPECT_EQ(row(image, 0), (std::vector<int32_t>{7, 0xF0}));
  // Two bytes per sample above maxval 255, most significant first.
  ASSERT_TRUE(decode(std::string("P5 1 1 65535\n") + "\xFF\xFF", image));
  EXPECT_EQ(row(image, 0), (std::vector<int32_t>{255}));
}

// Every maxval scales by 255 / maxval with the product truncated, not
// rounded as netpbm's pnmdepth rounds: maxval 100 takes 50 to 127, where
// pnmdepth gives 128.
TEST(PnmCodec, SamplesTruncateForEveryMaxval) {
  int wrong = 0;
  // The loop stops once five samples have failed, so a broken scale doesn't flood the log with
  // tens of thousands of failures.
  for (int32_t maxval = 1; maxval <= 65535 && wrong < 5; ++maxval) {
    // The full value has to reach exactly 255, and 1 falls to 0 as soon as maxval exceeds 255. The
    // middle values catch rounding.
    const int32_t samples[4] = {maxval, maxval / 2, maxval / 3, 1};
    for (const char* magic : {"P5", "P2"}) {
      std::string text = std::string(magic) + " 4 1 " + std::to_string(maxval) + "\n";
      for (int32_t v : samples) {
        if (magic[1] == '2') {
          text += std::to_string(v) + " ";
        } else {
          // Above 255 a raw sample takes two bytes, high byte first. The plain variant has no such
          // switch, as it writes decimal numbers.
          if (maxval > 255) text += static_cast<char>(v >> 8);
          text += static_cast<char>(v & 0xFF);
        }
      }
      BitmapImage image;
      ASSERT_TRUE(decode(text, image));
      const std::vector<int32_t> got = row(image, 0);
      for (int i = 0; i < 4; ++i) {
        const int64_t expected = int64_t{samples[i]} * 255 / maxval;
        if (got[i] != expected) {
          ++wrong;
          ADD_FAILURE() << magic << " maxval " << maxval << " sample " << samples[i] << ": " << got[i];
        }
      }
    }
  }
  struct Case {
    const char* text;
    std::vector<int32_t> values;
  } cases[] = {
      {"P2 3 1 100 50 99 1", {127, 252, 2}},
      {"P2 2 1 7 3 6", {109, 218}},
      {"P3 1 1 1000 999 500 1", {0xFE7F00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    BitmapImage image;
    ASSERT_TRUE(decode(c.text, image));
    EXPECT_EQ(row(image, 0), c.values);
  }
}

// Palette pages are written with their colours: a min-is-white fax page as
// a bitmap and a greymap, a colour palette as a pixmap.
TEST(PnmCodec, WritesThePaletteColours) {
  TempDir dir;
  const std::string fax = tiffFixtures() + "/bw-g4-msb2lsb.tif";
  PeerImage ref;
  ASSERT_TRUE(loadPnm(tiffFixtures() + "/bw-g4-msb2lsb.ref.pnm", ref));
  BitmapImage page;
  ASSERT_TRUE(page.load(fax.c_str())) << traceGetError();
  // One page goes through both names. The comparison is by colour, so a writer that copied the
  // indexes without regard to the palette would show up as a negative.
  for (const char* name : {"fax.pbm", "fax.pgm"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.file(name);
    ASSERT_TRUE(page.save(path.c_str())) << traceGetError();
    ASSERT_EQ(std::system(("convert '" + path + "' -depth 8 ppm:'" + path + ".ppm'").c_str()), 0);
    PeerImage peer;
    ASSERT_TRUE(readPeerPpm(path + ".ppm", peer));
    EXPECT_EQ(peer.rgb, ref.rgb);
  }
  // The palette's colours choose the variant: black and white give a bitmap, white and grey a
  // greymap, real colours a pixmap. In the first case index 0 is black while a P4 bit of 0 is
  // white, so the bits must be inverted.
  struct Case {
    Palette palette;
    const char* magic;
  } cases[] = {{{0, 0xFFFFFF}, "P4"}, {{0xFFFFFF, 0x808080}, "P5"}, {{0x0000FF, 0x00FF00, 0xFF0000}, "P6"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.magic);
    BitmapImage image;
    image.setSizePal({3, 1}, c.palette);
    // With only two colours the third pixel repeats index 1, as index 2 would lie outside the
    // palette.
    ImageLine line = {0, 1, c.palette.size() > 2 ? 2 : 1};
    image.writeLine(0, 3, line, 0);
    const std::string path = dir.file("p.pnm");
    ASSERT_TRUE(image.save(path.c_str())) << traceGetError();
    ByteVec bytes = readBytes(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 2), c.magic);
    ASSERT_EQ(std::system(("convert '" + path + "' -depth 8 ppm:'" + path + ".ppm'").c_str()), 0);
    PeerImage peer;
    ASSERT_TRUE(readPeerPpm(path + ".ppm", peer));
    EXPECT_TRUE(samePixels(image, peer));
  }
}

TEST(PnmCodec, WrittenFilesAndThePeerReadingThem) {
  TempDir dir;
  struct Case {
    const char* name;
    Palette palette;
    // The exact header, including the blank before the width. P4 has no maxval line, because its
    // samples are single bits.
    const char* header;
  } cases[] = {{"bw.pbm", standardPalette(2), "P4\n 10 2\n"},
               {"grey.pgm", standardPalette(3), "P5\n 10 2\n255\n"},
               {"rgb.ppm", {}, "P6\n 10 2\n255\n"},
               {"rgb.pnm", {}, "P6\n 10 2\n255\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BitmapImage image;
    image.setSizePal({10, 2}, c.palette);
    ImageLine line(10);
    for (int x = 0; x < 10; ++x) line[x] = c.palette.empty() ? 0x010203 * x : c.palette.size() == 2 ? x % 3 == 0 : x * 20;
    // Only row 1 is written. Row 0 stays zero, so rows stored in the wrong order would be noticed.
    image.writeLine(0, 10, line, 1);
    std::string path = dir.file(c.name);
    ASSERT_TRUE(image.save(path.c_str())) << traceGetError();
    ByteVec bytes = readBytes(path);
    std::string header(c.header);
    ASSERT_GE(bytes.size(), header.size());
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + static_cast<long>(header.size())), header);
    // Rows in the file have no padding to four bytes as they have in memory: 10 pixels take 30
    // bytes in colour, 2 as bits and 10 as grey.
    size_t rowBytes = c.palette.empty() ? 30 : c.palette.size() == 2 ? 2 : 10;
    EXPECT_EQ(bytes.size(), header.size() + 2 * rowBytes);
    BitmapImage back;
    ASSERT_TRUE(back.load(path.c_str()));
    // Raw values are compared, which works for the bitmap because its palette, white then black,
    // is the one the reader sets.
    EXPECT_EQ(row(back, 1), row(image, 1));
    ASSERT_EQ(std::system(("convert '" + path + "' -depth 8 ppm:'" + path + ".ppm'").c_str()), 0);
    PeerImage peer;
    ASSERT_TRUE(readPeerPpm(path + ".ppm", peer));
    EXPECT_TRUE(samePixels(image, peer));
  }
  BitmapImage image;
  image.setSizePal({1, 1}, {});
  EXPECT_FALSE(image.save("/nonexistent/dir/x.ppm"));
}

TEST(PnmCodec, HostileHeadersFailCleanly) {
  TRACE_SCOPE("test");
  // The messages separate three stages: a bad header, too few bytes for the size claimed, and
  // samples that run out while being parsed. "P1 ends early" has bytes enough for its 8 pixels,
  // but an x follows the sixth digit. "huge raw" would need 1.2e19 bytes, more than a signed
  // 64-bit number holds.
  struct Case {
    const char* what;
    std::string text;
    const char* error;
  } cases[] = {
      {"empty", "", "No PNM found"},
      {"magic P7", "P7 1 1 255 x", "No PNM found"},
      {"lower case", "p6 1 1 255 abc", "No PNM found"},
      {"width 0", "P5 0 1 255 x", "No PNM found"},
      {"negative height", "P5 1 -1 255 x", "No PNM found"},
      {"width not a number", "P5 1x 1 255 x", "No PNM found"},
      {"maxval 0", "P5 1 1 0 x", "No PNM found"},
      {"maxval 70000", "P5 1 1 70000 xx", "No PNM found"},
      {"no maxval", "P6 1 1", "No PNM found"},
      {"huge raw", "P6 2000000000 2000000000 255\nabc", "cut off"},
      {"huge overflow", "P4 99999999999 99999999999\nabc", "No PNM found"},
      {"huge text", "P1 100000 100000 0101", "cut off"},
      {"P4 raster cut", "P4 16 2\nabc", "cut off"},
      {"P5 raster cut", "P5 4 1 255\nabc", "cut off"},
      {"P5 16-bit cut", "P5 2 1 1000\nabc", "cut off"},
      {"P1 ends early", "P1 4 2 1010 01xxxxxx", "ends early"},
      {"P2 ends early", "P2 3 1 255 1   2    ", "ends early"},
      {"P3 ends early", "P3 1 1 255 1 2          ", "ends early"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BitmapImage image;
    // Clears the message of the previous case, so the search below sees only what this decode
    // reported.
    traceClearError();
    EXPECT_FALSE(decode(c.text, image));
    EXPECT_NE(std::string(traceGetError()).find(c.error), std::string::npos) << traceGetError();
  }
  // A file that does not open: the codec's exception becomes a failed load
  // that names the cause.
  BitmapImage image;
  EXPECT_FALSE(image.load("/nonexistent/x.pgm"));
  EXPECT_NE(std::string(traceGetError()).find("can't open (/nonexistent/x.pgm)"), std::string::npos) << traceGetError();
}

// A file whose header is refused within its first 64 KiB is refused without
// the rest (zeros, a magic too long, a width that is no number); a header
// that goes on past them is read from the whole file, as before.
TEST(PnmCodec, HeadersAreJudgedAcrossTheFirstBytes) {
  TRACE_SCOPE("test");
  TempDir dir;
  // The size, maxval and two samples, still without a magic, so the cases can put different
  // beginnings in front.
  const std::string raster = std::string("2 1 255\n") + "\x07\xF0";
  // In the last case 65535 newlines put the P in the last byte of the first 64 KiB and the 5 just
  // after it, so a magic split there must not be refused. Width 70000 zeros and a 2 is still the
  // number 2.
  struct Case {
    const char* what;
    std::string text;
    bool read;
  } cases[] = {
      {"zeros", std::string(200000, '\0'), false},
      {"magic, then zeros", "P5" + std::string(200000, '\0'), false},
      {"a magic of three characters", "P5x " + raster + std::string(100000, ' '), false},
      {"a width that is no number", "P5 " + std::string(100000, 'a') + " 1 255\n", false},
      {"a width of digits past the first bytes", "P5 " + std::string(70000, '0') + "2 1 255\n\x07\xF0", true},
      {"blanks past the first bytes", std::string(70000, ' ') + "P5 " + raster, true},
      {"comments past the first bytes", [] {
         std::string text;
         while (text.size() < 70000) text += "# a comment line\n";
         return text;
       }() + "P5 " + raster, true},
      {"a magic at the end of the first bytes", std::string(65535, '\n') + "P5 " + raster, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir.file("head.pgm");
    writeBytes(path, bytesOf(c.text));
    BitmapImage image;
    traceClearError();
    // The path is reused, so every case overwrites the file of the one before. Cases that are read
    // all hold the same two samples.
    ASSERT_EQ(image.load(path.c_str()), c.read) << traceGetError();
    if (c.read) {
      EXPECT_EQ(row(image, 0), (std::vector<int32_t>{7, 0xF0}));
    } else {
      EXPECT_NE(std::string(traceGetError()).find("No PNM found"), std::string::npos) << traceGetError();
    }
  }
}

// Files larger than the header block: the raster is read row by row.
TEST(PnmCodec, LargeFilesMatchThePeer) {
  TempDir dir;
  const std::string base = dir.file("source.ppm");
  // The seed is fixed so that the picture should repeat from run to run. Its colour raster has 401
  // * 257 * 3 = 309171 bytes, well past the first 64 KiB. The width is 50 * 8 + 1, so a bitmap row
  // ends in a byte with one used bit.
  ASSERT_EQ(std::system(("convert -seed 5 -size 401x257 plasma: -depth 8 '" + base + "'").c_str()), 0);
  struct Case {
    const char* name;
    const char* command;  // netpbm filter from big.ppm
  } cases[] = {{"big.ppm", "cat"},
               {"big16.ppm", "pnmdepth 1000"},
               {"big.pgm", "ppmtopgm"},
               {"big.pbm", "ppmtopgm | pgmtopbm -threshold"},
               {"long-comment.ppm", "sed '1a# $(head -c 70000 /dev/zero | tr '\\\\0' x)'"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    ASSERT_EQ(std::system(("cat '" + base + "' | " + c.command + " > '" + path + "' 2>/dev/null").c_str()), 0);
    // The peer converts the very file under test, so whatever the netpbm filter did to the colours
    // is in both pictures.
    ASSERT_EQ(std::system(("convert '" + path + "' -depth 8 ppm:'" + path + ".peer'").c_str()), 0);
    PeerImage peer;
    ASSERT_TRUE(readPeerPpm(path + ".peer", peer));
    BitmapImage image;
    ASSERT_TRUE(image.load(path.c_str())) << traceGetError();
    // Only the file with maxval 1000 gets a tolerance, for the truncated scaling; the others must
    // match exactly.
    EXPECT_TRUE(samePixels(image, peer, std::string(c.name) == "big16.ppm" ? 1 : 0));
    // Cut inside the raster: refused.
    ByteVec bytes = readBytes(path);
    // The header still promises all rows, but the last one lacks ten bytes. The load must fail as
    // a whole, not return the rows it could read.
    bytes.resize(bytes.size() - 10);
    const std::string cut = dir.file(std::string("cut-") + c.name);
    writeBytes(cut, bytes);
    BitmapImage cutImage;
    EXPECT_FALSE(cutImage.load(cut.c_str()));
  }
}
