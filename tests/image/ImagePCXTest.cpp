// PCX codec: the peers' files, run-length code, plane layouts, hostile headers.
#include <gtest/gtest.h>

#include "core/Trace.h"
#include "image/ImagePCX.h"
#include "image/ImagePalette.h"
#include "ImageTestSupport.h"

using namespace imagetest;

namespace {
// Field order matters, because the tests fill this by position and often leave out the version. At
// the default of 5 a palette may follow the data.
struct PcxSpec {
  int width = 2;
  int height = 1;
  int bits = 8;
  int planes = 1;
  int bytesPerLine = 2;
  int version = 5;
};

// Builds a 128-byte header and appends the data as given: no run-length coding and no trailing
// palette, so tests must supply both themselves.
ByteVec makePcx(const PcxSpec& s, const ByteVec& data) {
  ByteVec v(128, 0);
  v[0] = 10;
  v[1] = static_cast<uchar>(s.version);
  v[2] = 1;
  v[3] = static_cast<uchar>(s.bits);
  // The header stores the last column and row, not the size: width 2 is written as 1. The first
  // column and row stay 0.
  put16(v, 8, static_cast<uint32_t>(s.width - 1));
  put16(v, 10, static_cast<uint32_t>(s.height - 1));
  v[65] = static_cast<uchar>(s.planes);
  put16(v, 66, static_cast<uint32_t>(s.bytesPerLine));
  for (int i = 0; i < 16; ++i) v[16 + 3 * i] = static_cast<uchar>(i * 16);  // header colour i: red i * 16
  v.insert(v.end(), data.begin(), data.end());
  return v;
}

// A bad file may show as a false result or as an exception; both count as a refusal here.
bool decode(const ByteVec& bytes, Image& image) {
  ImageReaderPCX reader;
  reader.connect(&image, nullptr);
  try {
    return reader.decode(bytes.data(), bytes.size());
  } catch (const ImageRW::Error&) {
    return false;
  }
}

ByteVec encodeRow(const ByteVec& row) {
  ByteVec out;
  encodePcxRow(row.data(), row.size(), out);
  return out;
}
}  // namespace

TEST(PcxCodec, ReadsWhatThePeersWrote) {
  for (const char* file : {"rgb24.pcx", "pal16planes.pcx", "pal8.pcx", "bw.pcx", "rgb_im.pcx", "grey_im.pcx"}) {
    SCOPED_TRACE(file);
    BitmapImage image;
    ASSERT_TRUE(image.load(fixture(file).c_str())) << traceGetError();
    PeerImage peer;
    ASSERT_TRUE(readPeerPpm(fixture(std::string(file) + ".peer.ppm"), peer));
    EXPECT_TRUE(samePixels(image, peer));
  }
}

TEST(PcxCodec, RunLengthCode) {
  // A count byte is 0xC0 plus the count, followed by the value: three fives give C3 05. The lone
  // 0x41 is expected with a count of one, while 0x3F and 7 stand bare.
  EXPECT_EQ(encodeRow({5, 5, 5, 0x41, 7}), (ByteVec{0xC3, 0x05, 0xC1, 0x41, 0x07}));
  // Six bits hold the count, so a run ends at 63: 70 equal bytes split into 63 (FF) and 7 (C7).
  EXPECT_EQ(encodeRow(ByteVec(70, 0x10)), (ByteVec{0xFF, 0x10, 0xC7, 0x10}));
  EXPECT_EQ(encodeRow({0x3F, 0xC0}), (ByteVec{0x3F, 0xC1, 0xC0}));

  // A run goes on into the next row; a zero count emits nothing.
  BitmapImage image;
  // C3 0A fills row 0 and the first pixel of row 1. C0 swallows its value byte 01 without output,
  // and 0B is the last pixel.
  ASSERT_TRUE(decode(makePcx(PcxSpec{2, 2, 8, 1, 2, 4}, ByteVec{0xC3, 0x0A, 0xC0, 0x01, 0x0B}), image)) << traceGetError();
  EXPECT_EQ(row(image, 0), (std::vector<int32_t>{0x0A, 0x0A}));
  EXPECT_EQ(row(image, 1), (std::vector<int32_t>{0x0A, 0x0B}));
  // Version 4: no trailing palette, the grey ramp stays.
  Palette palette;
  ImageSize size;
  image.getSizePal(size, &palette);
  // isGreyPal accepts an empty palette, so the second condition is what proves the ramp is there.
  EXPECT_TRUE(isGreyPal(palette) && !palette.empty());
}

TEST(PcxCodec, PlaneLayouts) {
  BitmapImage image;
  // Bilevel, width 10, two bytes per line.
  ASSERT_TRUE(decode(makePcx(PcxSpec{10, 1, 1, 1, 2}, ByteVec{0xC1, 0xA0, 0x40}), image));
  // A0 is 1010 0000 and 40 is 0100 0000, giving set bits at pixels 0, 2 and 9. They come out as
  // grey 0xFF, not as index 1; the last six bits are padding.
  EXPECT_EQ(row(image, 0), (std::vector<int32_t>{0xFF, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF}));
  // 16 colours: plane bytes 0x80, 0x00, 0x80, 0x00 give index 5 at pixel 0.
  ASSERT_TRUE(decode(makePcx(PcxSpec{8, 1, 1, 4, 1}, ByteVec{0xC1, 0x80, 0x00, 0xC1, 0x80, 0x00}), image));
  // The first plane supplies the lowest bit of the index: planes 0 and 2 give 1 + 4.
  EXPECT_EQ(row(image, 0)[0], 5);
  Palette palette;
  ImageSize size;
  image.getSizePal(size, &palette);
  ASSERT_EQ(palette.size(), 16u);
  // Header colour 5 has red 5 * 16 = 0x50 and nothing else, and red is the low byte of a palette
  // entry.
  EXPECT_EQ(palette[5], 0x50u);
  // 24 bits, width 5 in lines of 6 bytes: planes red, green, blue.
  ByteVec planes;
  for (int p = 0; p < 3; ++p)
    for (int x = 0; x < 6; ++x) planes.push_back(static_cast<uchar>(0x10 * (p + 1) + x));
  // The sixth byte of each plane is padding and must be skipped, or the next plane would start one
  // byte early. All values lie below 0xC0, so they need no count bytes.
  ASSERT_TRUE(decode(makePcx(PcxSpec{5, 1, 8, 3, 6}, planes), image));
  EXPECT_EQ(row(image, 0), (std::vector<int32_t>{0x102030, 0x112131, 0x122232, 0x132333, 0x142434}));
  // 8 bits with the trailing palette of version 5.
  ByteVec indexed = makePcx(PcxSpec{2, 1, 8, 1, 2}, ByteVec{0x01, 0x02});
  // The byte 12 announces the 768 palette bytes after it.
  indexed.push_back(12);
  for (int i = 0; i < 256; ++i) indexed.insert(indexed.end(), {static_cast<uchar>(i), 0x22, 0x33});
  ASSERT_TRUE(decode(indexed, image));
  image.getSizePal(size, &palette);
  EXPECT_EQ(palette[2], 0x332202u);
  EXPECT_EQ(row(image, 0), (std::vector<int32_t>{1, 2}));
}

TEST(PcxCodec, WrittenFilesAndThePeerReadingThem) {
  TempDir dir;
  BitmapImage rgb;
  rgb.setSizePal({3, 1}, {});
  rgb.writeLine(0, 3, ImageLine{0x010203, 0x040506, 0x070809}, 0);
  ASSERT_TRUE(rgb.save(dir.file("rgb.pcx").c_str()));
  ByteVec file = readBytes(dir.file("rgb.pcx"));
  ASSERT_EQ(file.size(), 128u + 9u);
  EXPECT_EQ(file[65], 3);
  EXPECT_EQ(file[66], 3);
  // The row is stored plane by plane: the three reds, then the greens, then the blues. All values
  // are small enough to be written bare, hence nine bytes.
  EXPECT_EQ(ByteVec(file.begin() + 128, file.end()), (ByteVec{1, 4, 7, 2, 5, 8, 3, 6, 9}));

  BitmapImage bits;
  bits.setSizePal({2, 1}, Palette{0x112233, 0x445566});
  bits.writeLine(0, 2, ImageLine{0, 1}, 0);
  ASSERT_TRUE(bits.save(dir.file("bits.pcx").c_str()));
  file = readBytes(dir.file("bits.pcx"));
  // Two colours are still written as 8-bit indexes: two data bytes, then the marker and 256
  // entries of three bytes.
  ASSERT_EQ(file.size(), 128u + 2u + 769u);
  EXPECT_EQ(file[65], 1);
  EXPECT_EQ(file[128], 0);
  EXPECT_EQ(file[129], 1);
  EXPECT_EQ(file[130], 12);
  EXPECT_EQ(ByteVec(file.begin() + 131, file.begin() + 137), (ByteVec{0x33, 0x22, 0x11, 0x66, 0x55, 0x44}));
  EXPECT_EQ(file.back(), 0);

  // Larger images through us and through pcxtoppm.
  for (const char* name : {"big_rgb.pcx", "big_grey.pcx"}) {
    SCOPED_TRACE(name);
    BitmapImage image;
    bool grey = std::string(name) == "big_grey.pcx";
    image.setSizePal({77, 9}, grey ? standardPalette(3) : Palette{});
    for (int y = 0; y < 9; ++y) {
      ImageLine line(77);
      // Blocks of equal pixels give the encoder runs to pack, some with values that need a count
      // byte, and adding y makes the rows differ.
      for (int x = 0; x < 77; ++x) line[x] = grey ? (x / 5 * 40 + y) & 0xFF : ((x / 7) * 0x102030 + y) & 0xFFFFFF;
      image.writeLine(0, 77, line, y);
    }
    std::string path = dir.file(name);
    ASSERT_TRUE(image.save(path.c_str()));
    BitmapImage back;
    ASSERT_TRUE(back.load(path.c_str()));
    for (int y = 0; y < 9; ++y) EXPECT_EQ(row(back, y), row(image, y));
    // The shell reports the status of the last command only, so a failure of pcxtoppm shows when
    // convert finds no usable input.
    ASSERT_EQ(std::system(("pcxtoppm '" + path + "' 2>/dev/null | convert - -depth 8 ppm:'" + path + ".ppm'").c_str()), 0);
    PeerImage peer;
    ASSERT_TRUE(readPeerPpm(path + ".ppm", peer));
    EXPECT_TRUE(samePixels(image, peer));
  }
}

TEST(PcxCodec, HostileHeadersFailCleanly) {
  TRACE_SCOPE("test");
  ByteVec good = makePcx(PcxSpec{2, 1, 8, 1, 2}, ByteVec{1, 2});
  ByteVec wrongMaker = good;
  wrongMaker[0] = 11;
  ByteVec inverted = good;
  inverted[4] = 9;  // xmin 9 > xmax 1
  // Two bytes of data claim over 4 GB of pixels. The expected message is about the data being too
  // short for the size.
  ByteVec huge = makePcx(PcxSpec{65535, 65535, 8, 1, 65535}, ByteVec{0xFF, 1});
  // The text is only a part of the message, enough to tell which check refused the file. In "data
  // cut", 16 bytes are needed and the run yields 5.
  struct Case {
    const char* what;
    ByteVec bytes;
    const char* text;
  } cases[] = {
      {"empty", {}, "header cut off"},
      {"header cut", ByteVec(good.begin(), good.begin() + 100), "header cut off"},
      {"manufacturer 11", wrongMaker, "Not a PCX-format file"},
      {"xmin above xmax", inverted, "invalid PCX size"},
      {"2 planes of 1 bit", makePcx(PcxSpec{8, 1, 1, 2, 1}, ByteVec{0, 0}), "not supported"},
      {"4 bits in one plane", makePcx(PcxSpec{8, 1, 4, 1, 4}, ByteVec{0, 0}), "not supported"},
      {"bytes per line too small", makePcx(PcxSpec{20, 1, 8, 1, 4}, ByteVec(20, 1)), "bytes per line"},
      {"bilevel line too small", makePcx(PcxSpec{20, 1, 1, 1, 2}, ByteVec(3, 1)), "bytes per line"},
      {"huge size", huge, "larger than its data"},
      {"data cut", makePcx(PcxSpec{4, 4, 8, 1, 4}, ByteVec{0xC5, 1}), "cut off"},
      {"count without data byte", makePcx(PcxSpec{4, 1, 8, 1, 4}, ByteVec{0xC4}), "cut off"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BitmapImage image;
    // Without this, a message left from the case before could satisfy the search below.
    traceClearError();
    EXPECT_FALSE(decode(c.bytes, image));
    EXPECT_NE(std::string(traceGetError()).find(c.text), std::string::npos) << traceGetError();
  }
  BitmapImage image;
  EXPECT_FALSE(image.load("/nonexistent/x.pcx"));
}
