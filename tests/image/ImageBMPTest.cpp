// BMP codec: files of the peers, the written layout, RLE data, hostile headers.
#include <gtest/gtest.h>

#include "core/Trace.h"
#include "image/ImageBMP.h"
#include "image/ImagePalette.h"
#include "ImageTestSupport.h"

using namespace imagetest;

namespace {
// Tests the BMP reader and writer against outside tools, against exact byte layouts and against
// malformed input. Small files are assembled in memory from a BmpSpec and passed to the decoder
// directly, while larger ones go through files made by command-line converters, whose own decoding
// serves as the expected pixels. Many malformed cases start from one valid file with a single
// header field changed, so the expected error text shows which check stopped it. Row 0 is the top
// of an image, whereas file rows run bottom-up unless the height is negative.
struct BmpSpec {
  int32_t width = 4;
  int32_t height = 2;
  uint32_t bitCount = 8;
  uint32_t compression = 0;
  uint32_t clrUsed = 2;
  uint32_t infoSize = 40;
};

// Header, a grey colour table of clrUsed entries (or none above 8 bits), then data.
ByteVec makeBmp(const BmpSpec& s, const ByteVec& data) {
  uint32_t entries = s.bitCount <= 8 ? s.clrUsed : 0;
  // 14 bytes of file header, the information header, then 4 bytes per colour. The vector starts
  // zeroed, so fields not set below, such as the file size at offset 2, stay 0. An infoSize under
  // 36 would put the writes up to offset 49 outside the vector when there is no table.
  ByteVec v(14 + s.infoSize + 4 * size_t{entries}, 0);
  v[0] = 'B';
  v[1] = 'M';
  // The pixel data offset is the size reached so far, so it has to be stored before the data is
  // appended.
  put32(v, 10, static_cast<uint32_t>(v.size()));
  put32(v, 14, s.infoSize);
  put32(v, 18, static_cast<uint32_t>(s.width));
  put32(v, 22, static_cast<uint32_t>(s.height));
  put16(v, 26, 1);
  put16(v, 28, s.bitCount);
  put32(v, 30, s.compression);
  put32(v, 46, s.clrUsed);
  for (uint32_t i = 0; i < entries; ++i) {
    size_t at = 14 + s.infoSize + 4 * size_t{i};
    // Grey steps of 16, cut to a byte: entry 15 is 240, and entry 16 wraps to 0. Tests with more
    // than 16 entries can therefore compare indexes but not distinct colours.
    v[at] = v[at + 1] = v[at + 2] = static_cast<uchar>(i * 16);
  }
  v.insert(v.end(), data.begin(), data.end());
  return v;
}

bool decode(const ByteVec& bytes, BitmapImage& image) {
  ImageReaderBMP reader;
  reader.connect(&image, nullptr);
  return reader.decode(bytes.data(), bytes.size());
}

ByteVec encode(BitmapImage& image) {
  ImageWriterBMP writer;
  writer.connect(&image, nullptr);
  ImageSize size;
  // encode works on the writer's own palette, width and height, so they are copied from the image
  // first.
  image.getSizePal(size, &writer.palette);
  writer.width = size.width;
  writer.height = size.height;
  ByteVec out;
  EXPECT_TRUE(writer.encode(out));
  return out;
}

}  // namespace

TEST(BmpCodec, ReadsWhatThePeersWrote) {
  struct Case {
    const char* file;
    int tolerance;
    size_t paletteSize;  // 0: RGB
  } cases[] = {
      {"rgb24.bmp", 0, 0},  {"rgb24_v5.bmp", 0, 0}, {"rgb565.bmp", 7, 0},   {"rgb32.bmp", 0, 0}, {"pal8.bmp", 0, 16},
      {"pal4.bmp", 0, 16},  {"bw.bmp", 0, 2},       {"rle8.bmp", 0, 16},    {"rle8.rle", 0, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    BitmapImage image;
    ASSERT_TRUE(image.load(fixture(c.file).c_str())) << traceGetError();
    PeerImage peer;
    ASSERT_TRUE(readPeerPpm(fixture(std::string(c.file) + ".peer.ppm"), peer));
    // The tolerance of 7 for rgb565 allows for the low bits lost in a 5-bit channel: 31 shifted up
    // by 3 is 248, while a peer may scale it to 255.
    EXPECT_TRUE(samePixels(image, peer, c.tolerance));
    Palette palette;
    ImageSize size;
    image.getSizePal(size, &palette);
    EXPECT_LE(palette.size(), 256u);
    // Only zero or non-zero matters in paletteSize; the exact number of colours is not compared.
    EXPECT_EQ(palette.empty(), c.paletteSize == 0);
  }
}

TEST(BmpCodec, WrittenLayout) {
  BitmapImage rgb;
  rgb.setSizePal({3, 2}, {});
  rgb.writeLine(0, 1, ImageLine{0x112233}, 1);  // bottom row, first pixel
  ByteVec file = encode(rgb);
  // 3 pixels of 3 bytes make 9, padded to 12 per row; two rows after 54 header bytes give 78.
  ASSERT_EQ(file.size(), 78u);
  EXPECT_EQ(file[2], 78);
  EXPECT_EQ(file[10], 54);
  EXPECT_EQ(file[28], 24);
  // The bottom row is stored first, so the pixel written at y = 1 opens the data, in the order
  // blue, green, red.
  EXPECT_EQ(file[54], 0x33);
  EXPECT_EQ(file[55], 0x22);
  EXPECT_EQ(file[56], 0x11);

  BitmapImage bits;
  bits.setSizePal({10, 1}, Palette{0x332211, 0xFFFFFF});
  bits.writeLine(0, 3, ImageLine{1, 0, 1}, 0);
  file = encode(bits);
  // 10 pixels at 1 bit need 2 bytes, padded to 4. With 54 header bytes and two colours of 4 bytes
  // that is 66, and the data starts at 62.
  ASSERT_EQ(file.size(), 66u);
  EXPECT_EQ(file[28], 1);
  EXPECT_EQ(file[46], 2);
  EXPECT_EQ(file[10], 62);
  // Palette values hold red in the low byte, unlike RGB pixels, so 0x332211 is stored as blue 33,
  // green 22, red 11 and a zero.
  EXPECT_EQ(ByteVec(file.begin() + 54, file.begin() + 58), (ByteVec{0x33, 0x22, 0x11, 0x00}));
  // Pixels 1, 0, 1 fill the byte from its top bit: 10100000 is 0xA0.
  EXPECT_EQ(file[62], 0xA0);
}

TEST(BmpCodec, RoundTripsAndThePeerReadsOurFiles) {
  TempDir dir;
  struct Case {
    const char* name;
    Palette palette;
  } cases[] = {{"rgb.bmp", {}}, {"grey.bmp", standardPalette(3)}, {"bw.rle", standardPalette(2)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BitmapImage image;
    // A width of 13 is not a multiple of 4 or 8, so rows need padding, and 1-bit rows end inside a
    // byte.
    image.setSizePal({13, 7}, c.palette);
    for (int y = 0; y < 7; ++y) {
      ImageLine line(13);
      for (int x = 0; x < 13; ++x) line[x] = c.palette.empty() ? (x * 0x1234567 + y * 0x89) & 0xFFFFFF : (x + y) % 3 == 0;
      // With 256 colours the indexes should spread widely instead of being 0 and 1. The largest is
      // 12 * 19 + 6 = 234, still inside the palette.
      if (c.palette.size() == 256)
        for (int x = 0; x < 13; ++x) line[x] = x * 19 + y;
      image.writeLine(0, 13, line, y);
    }
    std::string path = dir.file(c.name);
    ASSERT_TRUE(image.save(path.c_str()));
    BitmapImage back;
    ASSERT_TRUE(back.load(path.c_str()));
    for (int y = 0; y < 7; ++y) EXPECT_EQ(row(back, y), row(image, y));

    // The shell returns the status of the last command, convert. Whether the earlier tools read
    // the file properly shows in the pixel comparison below.
    ASSERT_EQ(std::system(("bmptopnm '" + path + "' 2>/dev/null | pnmtopnm -plain 2>/dev/null | pamtopnm 2>/dev/null | "
                           "convert - -depth 8 ppm:'" + path + ".ppm'").c_str()),
              0);
    PeerImage peer;
    ASSERT_TRUE(readPeerPpm(path + ".ppm", peer));
    EXPECT_TRUE(samePixels(image, peer));
  }
  // "bmp" and "rle" write the same bytes.
  BitmapImage image;
  image.setSizePal({5, 3}, {});
  ASSERT_TRUE(image.save(dir.file("a.bmp").c_str()));
  ASSERT_TRUE(image.save(dir.file("a.rle").c_str()));
  EXPECT_EQ(readBytes(dir.file("a.bmp")), readBytes(dir.file("a.rle")));
}

TEST(BmpCodec, RunLengthData) {
  // RLE8, 6 x 3, bottom row first: a run, an absolute run with padding,
  // end of line, a delta of (2, 1), a run, end of bitmap.
  BmpSpec s8{6, 3, 8, 1, 16};
  // Pairs of count and value; a count of 0 starts an escape. 3,5 is a run, 0,3 announces three
  // literal bytes and a fourth that pads them to an even number, 0,0 ends the line, 0,2,2,1 moves
  // right 2 and up 1, and 0,1 ends the bitmap.
  ByteVec rle8{3, 5, 0, 3, 7, 8, 9, 0, 0, 0, 0, 2, 2, 1, 2, 4, 0, 1};
  BitmapImage image;
  ASSERT_TRUE(decode(makeBmp(s8, rle8), image)) << traceGetError();
  EXPECT_EQ(row(image, 2), (std::vector<int32_t>{5, 5, 5, 7, 8, 9}));
  // The delta leaves from the start of this row, so nothing is written to it. Skipped pixels read
  // as 0, as do the two on either side of the run in row 0.
  EXPECT_EQ(row(image, 1), (std::vector<int32_t>{0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(row(image, 0), (std::vector<int32_t>{0, 0, 4, 4, 0, 0}));

  // RLE4, 7 x 1: a run of 3 alternating nibbles, an absolute run of 3.
  BmpSpec s4{7, 1, 4, 2, 16};
  // 3,0x12 gives 1, 2, 1. The three literal nibbles 3, 4, 5 take two bytes, already an even
  // number, so no padding follows. The run after the end of line lies above the only row and must
  // be ignored without failing.
  ByteVec rle4{3, 0x12, 0, 3, 0x34, 0x50, 0, 0, 1, 0x0F, 0, 1};
  ASSERT_TRUE(decode(makeBmp(s4, rle4), image)) << traceGetError();
  EXPECT_EQ(row(image, 0), (std::vector<int32_t>{1, 2, 1, 3, 4, 5, 0}));

  // Runs past the row's end are clipped, not written elsewhere.
  ByteVec wide{200, 9, 0, 1};
  ASSERT_TRUE(decode(makeBmp(BmpSpec{4, 2, 8, 1, 16}, wide), image));
  EXPECT_EQ(row(image, 1), (std::vector<int32_t>{9, 9, 9, 9}));
  EXPECT_EQ(row(image, 0), (std::vector<int32_t>{0, 0, 0, 0}));
}

TEST(BmpCodec, OtherLayouts) {
  // 16 bits: 0x7C00 is red only, 0x001F blue only.
  BitmapImage image;
  ASSERT_TRUE(decode(makeBmp(BmpSpec{2, 1, 16, 0, 0}, ByteVec{0x00, 0x7C, 0x1F, 0x00}), image));
  // Five bits are shifted up by 3 without filling the low bits, so a full channel gives 0xF8, not
  // 0xFF.
  EXPECT_EQ(row(image, 0), (std::vector<int32_t>{0xF80000, 0x0000F8}));
  // A 24-bit file with a colour table of 16 entries gives an RGB image.
  ByteVec withTable = makeBmp(BmpSpec{1, 1, 8, 0, 16}, ByteVec{1, 2, 3, 0});
  // makeBmp writes no table above 8 bits, so the file is built with 8 and the bit count changed
  // afterwards. The data offset still points behind the 16 entries, at 54 + 64 = 118, and the
  // reader has to follow it.
  withTable[28] = 24;
  ASSERT_TRUE(decode(withTable, image));
  EXPECT_EQ(row(image, 0), (std::vector<int32_t>{0x030201}));
  // 8 bits with colours used 0 read a 256-entry table.
  ByteVec full = makeBmp(BmpSpec{1, 1, 8, 0, 256}, ByteVec{7, 0, 0, 0});
  // The 256 entries stay in the file; only the field that counts them is cleared.
  put32(full, 46, 0);
  ASSERT_TRUE(decode(full, image));
  Palette palette;
  ImageSize size;
  image.getSizePal(size, &palette);
  EXPECT_EQ(palette.size(), 256u);
  // Negative height: rows top-down.
  ASSERT_TRUE(decode(makeBmp(BmpSpec{1, -2, 8, 0, 16}, ByteVec{1, 0, 0, 0, 2, 0, 0, 0}), image));
  EXPECT_EQ(row(image, 0), (std::vector<int32_t>{1}));
  EXPECT_EQ(row(image, 1), (std::vector<int32_t>{2}));
}

TEST(BmpCodec, HostileHeadersFailCleanly) {
  TRACE_SCOPE("test");
  auto withByte = [](ByteVec v, size_t at, uchar b) {
    v.at(at) = b;
    return v;
  };
  // 70 bytes: 54 of headers, two colours of 4 bytes and two rows of 4. The cut lengths 30 and 58
  // in the table below refer to this layout.
  ByteVec good = makeBmp(BmpSpec{4, 2, 8, 0, 2}, ByteVec(8, 1));
  ByteVec huge = good;
  // A padded row is 2^31 bytes, and two rows make 2^32, which would be 0 in 32-bit arithmetic and
  // pass for data that fits.
  put32(huge, 18, 0x7FFFFFFF);
  ByteVec tall = good;
  // 2^30 rows of 4 bytes also make exactly 2^32.
  put32(tall, 22, 0x40000000);
  ByteVec hugeBoth = good;
  put32(hugeBoth, 18, 0x7FFFFFFF);
  put32(hugeBoth, 22, 0x7FFFFFFF);
  // At 4 bytes per pixel the total is 2^64 - 2^34 + 4, which fits an unsigned 64-bit number but
  // would turn negative in a signed one.
  put16(hugeBoth, 28, 32);
  ByteVec manyColours = good;
  put32(manyColours, 46, 100000);
  ByteVec bigInfo = good;
  put32(bigInfo, 14, 0xFFFFFFF0);
  ByteVec smallInfo = good;
  put32(smallInfo, 14, 20);
  ByteVec minHeight = good;
  // A negative height means top-down rows, but INT32_MIN has no positive counterpart in 32 bits,
  // so it cannot be negated.
  put32(minHeight, 22, 0x80000000);
  // The length of RLE data says nothing about the image size: two bytes could ask for 900 million
  // pixels, so a separate limit is needed. The next file has only 70000 pixels and is still
  // refused, for its height.
  ByteVec rleHuge = makeBmp(BmpSpec{30000, 30000, 8, 1, 2}, ByteVec{0, 1});
  ByteVec rleTall = makeBmp(BmpSpec{1, 70000, 8, 1, 2}, ByteVec{0, 1});
  // The run is complete, but the data stops after the first byte of the next pair. The two files
  // below stop inside an escape: 200 literals announced with 2 present, and a delta without its
  // vertical step.
  ByteVec rleCut = makeBmp(BmpSpec{4, 2, 8, 1, 2}, ByteVec{2, 1, 0});
  ByteVec rleAbsCut = makeBmp(BmpSpec{4, 2, 8, 1, 2}, ByteVec{0, 200, 1, 2});
  ByteVec rleDeltaCut = makeBmp(BmpSpec{4, 2, 8, 1, 2}, ByteVec{0, 2, 1});
  ByteVec rleMismatch = makeBmp(BmpSpec{4, 2, 24, 1, 0}, ByteVec{0, 1});
  struct Case {
    const char* what;
    ByteVec bytes;
    const char* text;
  } cases[] = {
      {"empty", {}, "wrong header : "},
      {"MB", withByte(good, 0, 'M'), "wrong header : "},
      {"header cut", ByteVec(good.begin(), good.begin() + 30), "BMP header cut off"},
      {"width 0", withByte(withByte(good, 18, 0), 19, 0), "invalid BMP size"},
      {"height 0", withByte(good, 22, 0), "invalid BMP size"},
      {"INT32_MIN height", minHeight, "invalid BMP size"},
      {"huge width", huge, "pixel data cut off"},
      {"huge height", tall, "pixel data cut off"},
      {"huge width and height at 32 bits", hugeBoth, "pixel data cut off"},
      {"bit count 7", withByte(good, 28, 7), "bit count 7"},
      {"compression 4", withByte(good, 30, 4), "compression 4"},
      {"RLE8 on 24 bits", rleMismatch, "compression 1"},
      {"colours used 100000", manyColours, "colours used"},
      {"info size past the end", bigInfo, "BMP header cut off"},
      {"info size 20", smallInfo, "information header size"},
      {"colour table cut", ByteVec(good.begin(), good.begin() + 58), "colour table"},
      {"rows cut", ByteVec(good.begin(), good.end() - 1), "pixel data cut off"},
      {"RLE image too large", rleHuge, "too large"},
      {"RLE image too tall", rleTall, "too large"},
      {"RLE cut", rleCut, "RLE data ends"},
      {"RLE absolute run cut", rleAbsCut, "absolute run"},
      {"RLE delta cut", rleDeltaCut, "delta"},
      {"4-bit index beyond one colour", makeBmp(BmpSpec{4, 2, 4, 0, 1}, ByteVec{0x01, 0x23, 0, 0, 0, 0, 0, 0}),
       "index 1 beyond the 1 colours"},
      {"8-bit index beyond 16 colours", makeBmp(BmpSpec{4, 2, 8, 0, 16}, ByteVec{0, 1, 15, 255, 0, 0, 0, 0}),
       "index 255 beyond the 16 colours"},
      {"RLE8 index beyond 16 colours", makeBmp(BmpSpec{4, 2, 8, 1, 16}, ByteVec{2, 16, 0, 1}),
       "index 16 beyond the 16 colours"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BitmapImage image;
    // Clearing the error first keeps a message of the previous case from satisfying this one.
    traceClearError();
    EXPECT_FALSE(decode(c.bytes, image));
    EXPECT_NE(std::string(traceGetError()).find(c.text), std::string::npos) << traceGetError();
  }
  BitmapImage image;
  EXPECT_FALSE(image.load("/nonexistent/x.bmp"));
  EXPECT_NE(std::string(traceGetError()).find("Can't open /nonexistent/x.bmp for input"), std::string::npos);
}

// Files larger than the header block: the rows are read in order.
TEST(BmpCodec, LargeFilesMatchThePeer) {
  TempDir dir;
  const std::string base = dir.file("source.ppm");
  // The fixed seed repeats the same picture on each run. The odd width of 401 forces padding: 1203
  // bytes become 1204 at 24 bits, and 401 become 404 at 8 bits.
  ASSERT_EQ(std::system(("convert -seed 5 -size 401x257 plasma: -depth 8 '" + base + "'").c_str()), 0);
  struct Case {
    const char* name;
    std::string command;
  } cases[] = {{"big24.bmp", "ppmtobmp '" + base + "'"},
               {"big8.bmp", "pnmquant 100 '" + base + "' | ppmtobmp -bpp 8"},
               {"big32.bmp", "convert '" + base + "' -alpha on bmp:-"},
               {"bigrle.bmp", "pnmquant 100 '" + base + "' | convert - -type Palette -compress RLE bmp3:-"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    // The parentheses make the redirection of error output cover every command of the pipeline.
    ASSERT_EQ(std::system(("(" + c.command + ") > '" + path + "' 2>/dev/null").c_str()), 0);
    // Guards the purpose of the test: a smaller file could be read without leaving the first
    // block.
    ASSERT_GT(readBytes(path).size(), 70000u);
    ASSERT_EQ(std::system(("convert '" + path + "' -depth 8 ppm:'" + path + ".peer'").c_str()), 0);
    PeerImage peer;
    ASSERT_TRUE(readPeerPpm(path + ".peer", peer));
    BitmapImage image;
    ASSERT_TRUE(image.load(path.c_str())) << traceGetError();
    EXPECT_TRUE(samePixels(image, peer));
    ByteVec bytes = readBytes(path);
    // Losing the last 1000 bytes removes whole rows or the end of the RLE data, so the load must
    // report failure although the headers and earlier rows are intact.
    bytes.resize(bytes.size() - 1000);
    const std::string cut = dir.file(std::string("cut-") + c.name);
    writeBytes(cut, bytes);
    BitmapImage cutImage;
    EXPECT_FALSE(cutImage.load(cut.c_str()));
  }
}
