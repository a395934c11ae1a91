// TGA codec: the peers' files, row orders, packets, colour maps, hostile headers.
#include <gtest/gtest.h>

#include "core/Trace.h"
#include "image/ImagePalette.h"
#include "image/ImageTGA.h"
#include "ImageTestSupport.h"

using namespace imagetest;

namespace {
// The tests fill this by position, as in TgaSpec{2, 3, 1, 16} for type, width, height and depth,
// so the order of the fields must not change. The defaults describe an uncompressed 2 x 2 image of
// 24 bits, whose pixels take 12 bytes.
struct TgaSpec {
  int type = 2;
  int width = 2;
  int height = 2;
  int depth = 24;
  int descriptor = 0;
  int cmapType = 0;
  int cmapFirst = 0;
  int cmapLength = 0;
  int cmapBits = 0;
};

// Puts the 18-byte header in front of `rest`, which holds the colour map, if there is one, and
// then the pixels. Byte 0, the length of the image ID, stays 0, so `rest` starts right at offset
// 18. Nothing is checked, which lets the tests build broken headers as well.
ByteVec makeTga(const TgaSpec& s, const ByteVec& rest) {
  ByteVec v(18, 0);
  v[1] = static_cast<uchar>(s.cmapType);
  v[2] = static_cast<uchar>(s.type);
  put16(v, 3, static_cast<uint32_t>(s.cmapFirst));
  put16(v, 5, static_cast<uint32_t>(s.cmapLength));
  v[7] = static_cast<uchar>(s.cmapBits);
  put16(v, 12, static_cast<uint32_t>(s.width));
  put16(v, 14, static_cast<uint32_t>(s.height));
  v[16] = static_cast<uchar>(s.depth);
  v[17] = static_cast<uchar>(s.descriptor);
  v.insert(v.end(), rest.begin(), rest.end());
  return v;
}

// "" when decoded, else the name of the exception.
std::string decode(const ByteVec& bytes, Image& image) {
  ImageReaderTGA reader;
  reader.connect(&image, nullptr);
  try {
    // A plain false result gets its own word, so it cannot pass for a decoded image or for one of
    // the exceptions.
    return reader.decode(bytes.data(), bytes.size()) ? "" : "false";
  } catch (const ImageRW::NotImpl&) {
    return "NotImpl";
  } catch (const ImageRW::Error&) {
    return "Error";
  }
}

}  // namespace

TEST(TgaCodec, ReadsWhatThePeersWrote) {
  for (const char* file : {"rgb.tga", "rgb_rle.tga", "cmap.tga", "cmap_rle.tga", "grey.tga", "grey_rle.tga",
                           "rgb_im_rle.tga", "rgb_im.tga"}) {
    SCOPED_TRACE(file);
    BitmapImage image;
    ASSERT_TRUE(image.load(fixture(file).c_str())) << traceGetError();
    PeerImage peer;
    ASSERT_TRUE(readPeerPpm(fixture(std::string(file) + ".peer.ppm"), peer));
    EXPECT_TRUE(samePixels(image, peer));
  }
}

TEST(TgaCodec, RowOrderPixelsAndPackets) {
  BitmapImage image;
  ByteVec rows{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  ASSERT_EQ(decode(makeTga(TgaSpec{}, rows), image), "");
  // With descriptor 0 the rows are stored bottom-up, so the first six bytes are image row 1.
  // Pixels are stored blue first: 1, 2, 3 reads as 0x030201.
  EXPECT_EQ(row(image, 1), (std::vector<int32_t>{0x030201, 0x060504}));
  EXPECT_EQ(row(image, 0), (std::vector<int32_t>{0x090807, 0x0C0B0A}));
  TgaSpec topDown;
  // Bit 0x20 of the descriptor says that the top row comes first.
  topDown.descriptor = 0x20;
  ASSERT_EQ(decode(makeTga(topDown, rows), image), "");
  EXPECT_EQ(row(image, 0), (std::vector<int32_t>{0x030201, 0x060504}));

  TgaSpec sixteen{2, 3, 1, 16};
  // Little-endian words with five bits per channel: 0x7FFF, 0x001F and 0x0001. The value 31 has to
  // widen to 255, not 248, or white would turn grey, and 1 becomes 8.
  ASSERT_EQ(decode(makeTga(sixteen, ByteVec{0xFF, 0x7F, 0x1F, 0x00, 0x01, 0x00}), image), "");
  EXPECT_EQ(row(image, 0), (std::vector<int32_t>{0xFFFFFF, 0x0000FF, 0x000008}));

  TgaSpec packets{10, 4, 1, 24};
  // The top bit of a packet byte marks a run, and the low seven bits hold the count less one. So
  // 0x81 repeats one pixel twice, and 0x01 is followed by two literal pixels.
  ASSERT_EQ(decode(makeTga(packets, ByteVec{0x81, 1, 1, 1, 0x01, 2, 2, 2, 3, 3, 3}), image), "");
  EXPECT_EQ(row(image, 0), (std::vector<int32_t>{0x010101, 0x010101, 0x020202, 0x030303}));
  // A run of 6 in rows of 4 carries into the next row.
  TgaSpec carry{10, 4, 2, 24};
  // 0x85 is the run of 6: four pixels fill the first stored row, image row 1, and two go on into
  // row 0, where the run of two 5s completes the row.
  ASSERT_EQ(decode(makeTga(carry, ByteVec{0x85, 9, 9, 9, 0x81, 5, 5, 5}), image), "");
  EXPECT_EQ(row(image, 1), (std::vector<int32_t>(4, 0x090909)));
  EXPECT_EQ(row(image, 0), (std::vector<int32_t>{0x090909, 0x090909, 0x050505, 0x050505}));

  // Colour map with first index 2 and length 3: entries 2, 3, 4.
  TgaSpec mapped{1, 1, 1, 8, 0, 1, 2, 3, 24};
  // Nine bytes of colour map, then the single pixel with index 3.
  ASSERT_EQ(decode(makeTga(mapped, ByteVec{0x30, 0x20, 0x10, 0, 0, 0xFF, 0, 0xFF, 0, 3}), image), "");
  Palette palette;
  ImageSize size;
  image.getSizePal(size, &palette);
  ASSERT_EQ(palette.size(), 256u);
  // Palette entries keep red in the low byte, the reverse of the RGB values in rows, so the stored
  // blue 0x30 ends up on top.
  EXPECT_EQ(palette[2], 0x302010u);
  EXPECT_EQ(palette[3], 0x0000FFu);  // red
  EXPECT_EQ(palette[4], 0x00FF00u);
  EXPECT_EQ(palette[0], 0u);
  EXPECT_EQ(palette[5], 0u);
  // The pixel keeps its index 3. The first index of the map shifts where entries are placed, not
  // the pixel values.
  EXPECT_EQ(row(image, 0), (std::vector<int32_t>{3}));
}

TEST(TgaCodec, WrittenFilesAndThePeerReadingThem) {
  TempDir dir;
  BitmapImage mapped;
  mapped.setSizePal({2, 2}, standardPalette(3));
  mapped.writeLine(0, 2, ImageLine{1, 2}, 1);
  ASSERT_TRUE(mapped.save(dir.file("m.tga").c_str()));
  ByteVec file = readBytes(dir.file("m.tga"));
  // The header, 256 map entries of three bytes, and four one-byte pixels without row padding.
  ASSERT_EQ(file.size(), 18u + 768u + 4u);
  EXPECT_EQ(file[1], 1);
  EXPECT_EQ(file[2], 1);
  EXPECT_EQ(file[16], 8);
  // First byte of map entry 7, which is 7 in a grey ramp.
  EXPECT_EQ(file[18 + 3 * 7], 7);
  EXPECT_EQ(ByteVec(file.begin() + 786, file.begin() + 788), (ByteVec{1, 2}));  // image row 1 first

  BitmapImage rgb;
  rgb.setSizePal({1, 1}, {});
  rgb.writeLine(0, 1, ImageLine{0x102030}, 0);
  ASSERT_TRUE(rgb.save(dir.file("r.tga").c_str()));
  file = readBytes(dir.file("r.tga"));
  ASSERT_EQ(file.size(), 21u);
  EXPECT_EQ(ByteVec(file.begin() + 18, file.end()), (ByteVec{0x30, 0x20, 0x10}));

  for (bool grey : {false, true}) {
    BitmapImage image;
    image.setSizePal({23, 11}, grey ? standardPalette(3) : Palette{});
    for (int y = 0; y < 11; ++y) {
      ImageLine line(23);
      // Values depend on both x and y, so swapped rows or columns show up. The largest grey index
      // is 22 * 11 + 10 = 252, which still fits a byte.
      for (int x = 0; x < 23; ++x) line[x] = grey ? x * 11 + y : (x * 0x0A0B0C + y * 0x30201) & 0xFFFFFF;
      image.writeLine(0, 23, line, y);
    }
    std::string path = dir.file(grey ? "g.tga" : "c.tga");
    ASSERT_TRUE(image.save(path.c_str()));
    BitmapImage back;
    ASSERT_TRUE(back.load(path.c_str()));
    for (int y = 0; y < 11; ++y) EXPECT_EQ(row(back, y), row(image, y));
    // The shell reports the status of convert, the last command in the pipe. Its ppm: output also
    // gives grey images the P6 form that readPeerPpm insists on.
    ASSERT_EQ(std::system(("tgatoppm '" + path + "' 2>/dev/null | convert - -depth 8 ppm:'" + path + ".ppm'").c_str()), 0);
    PeerImage peer;
    ASSERT_TRUE(readPeerPpm(path + ".ppm", peer));
    EXPECT_TRUE(samePixels(image, peer));
  }
}

TEST(TgaCodec, HostileHeadersFailCleanly) {
  TRACE_SCOPE("test");
  // Exactly the pixels of a 2 x 2 image at 24 bits, so in cases that change another header field
  // the data is not what is short.
  ByteVec twoByTwo(12, 1);
  // Some cases by numbers: "rows cut" has 11 of 12 bytes, "huge run-length" has one packet of 128
  // pixels for over four billion, and "packet header missing" covers one of two pixels with 0x80
  // and then ends. The last case expects success: a map that starts at 300 lies outside the 256
  // entries, yet the image still decodes.
  struct Case {
    const char* what;
    ByteVec bytes;
    const char* thrown;
  } cases[] = {
      {"empty", {}, "Error"},
      {"header cut", ByteVec(10, 0), "Error"},
      {"colour map type 2", makeTga(TgaSpec{2, 2, 2, 24, 0, 2}, twoByTwo), "Error"},
      {"image type 32", makeTga(TgaSpec{32}, twoByTwo), "NotImpl"},
      {"image type 4", makeTga(TgaSpec{4}, twoByTwo), "Error"},
      {"pixel depth 15", makeTga(TgaSpec{2, 2, 2, 15}, twoByTwo), "Error"},
      {"descriptor 64", makeTga(TgaSpec{2, 2, 2, 24, 64}, twoByTwo), "NotImpl"},
      {"width 0", makeTga(TgaSpec{2, 0, 2}, twoByTwo), "Error"},
      {"rows cut", makeTga(TgaSpec{2, 2, 2}, ByteVec(11, 1)), "Error"},
      {"huge raw", makeTga(TgaSpec{2, 65535, 65535}, twoByTwo), "Error"},
      {"huge run-length", makeTga(TgaSpec{10, 65535, 65535}, ByteVec{0xFF, 1, 2, 3}), "Error"},
      {"raw packet cut", makeTga(TgaSpec{10, 2, 1}, ByteVec{0x01, 1, 2, 3, 4}), "Error"},
      {"run value cut", makeTga(TgaSpec{10, 2, 1}, ByteVec{0x81, 1, 2}), "Error"},
      {"packet header missing", makeTga(TgaSpec{10, 2, 1}, ByteVec{0x80, 1, 2, 3}), "Error"},
      {"true colour of 8 bits", makeTga(TgaSpec{2, 2, 2, 8}, twoByTwo), "Error"},
      {"colour map missing", makeTga(TgaSpec{1, 2, 2, 8}, twoByTwo), "Error"},
      {"colour map cut", makeTga(TgaSpec{1, 2, 2, 8, 0, 1, 0, 256, 24}, twoByTwo), "Error"},
      {"colour map of 15 bits", makeTga(TgaSpec{1, 2, 2, 8, 0, 1, 0, 1, 15}, ByteVec(20, 0)), "Error"},
      {"16-bit indexes", makeTga(TgaSpec{1, 1, 1, 16, 0, 1, 0, 1, 24}, ByteVec(20, 0)), "Error"},
      {"colour map index beyond 255", makeTga(TgaSpec{1, 1, 1, 8, 0, 1, 300, 1, 24}, ByteVec{1, 2, 3, 0}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BitmapImage image;
    EXPECT_EQ(decode(c.bytes, image), c.thrown) << traceGetError();
  }
  BitmapImage image;
  // decode throws, but load has to turn a failure into a false result.
  EXPECT_FALSE(image.load("/nonexistent/x.tga"));
}
