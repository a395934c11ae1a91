// Typed pixel blocks and their conversions: sizes and validity, the byte
// copy, every (source, target) pair against a direct computation, the
// colour cache against the full search.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/Trace.h"
#include "image/ImageData.h"
#include "image/ImageDataAccess.h"
#include "image/ImagePalette.h"

namespace {

// A block of a type with pseudo-random pixels; palettes for IDT_PAL.
void makeBlock(ImageDataSource& block, int32_t type, const Palette& palette, int32_t width, int32_t height,
               unsigned seed) {
  // Type and palette must be set before the resize, since they decide the bits per pixel and so
  // the pitch and the buffer size.
  block.imdType = type;
  block.palette = palette;
  EXPECT_TRUE(block.imdResizeImage(width, height)) << traceGetError();
  // A fixed seed gives the same pixels on every run, so a failure can be repeated.
  std::mt19937 random(seed);
  const int32_t bpp = block.imdGetBpp();
  for (int32_t y = 0; y < height; ++y) {
    uchar* line = block.data + static_cast<int64_t>(y) * block.imdPixelPerLine;
    // Bytes that hold pixels, rounded up: 13 pixels at 1 bit take 2. The padding behind them is
    // not written.
    const int64_t used = (static_cast<int64_t>(width) * bpp + 7) / 8;
    // About one byte in seven is forced to 0xFF, so that full channels, and the word 0x7FFF in
    // 5-5-5 blocks, turn up often enough to be tested.
    for (int64_t i = 0; i < used; ++i) line[i] = static_cast<uchar>(random() % 7 == 0 ? 0xFF : random());
    // Clears the unused top bit of each word, which is stored low byte first, so that white is
    // exactly 0x7FFF.
    if (type == IDT_RGB555)
      for (int32_t x = 0; x < width; ++x) line[2 * x + 1] &= 0x7F;
  }
}

// The colour value (red low) of a pixel, computed from the layout rules.
uint32_t colourOf(ImageData& block, int32_t x, int32_t y) {
  const uchar* p = block.data + static_cast<int64_t>(y) * block.imdPixelPerLine;
  Palette* palette = nullptr;
  switch (block.imdType) {
    case IDT_PAL: {
      block.imdGetPalette(palette);
      const uint32_t index = block.imdGetBpp() == 1 ? (p[x / 8] >> (7 - x % 8)) & 1 : p[x];
      // The mask keeps the three colour bytes, whatever a palette entry holds above them.
      return (*palette)[index] & 0xFFFFFF;
    }
    case IDT_RGB:
      return p[3 * x] | p[3 * x + 1] << 8 | p[3 * x + 2] << 16;
    case IDT_BGR:
      return p[3 * x + 2] | p[3 * x + 1] << 8 | p[3 * x] << 16;
    case IDT_XRGB:
      return p[4 * x + 1] | p[4 * x + 2] << 8 | p[4 * x + 3] << 16;
    default: {
      const uint32_t w = p[2 * x] | p[2 * x + 1] << 8;
      // White is an exception to the rule below, which would turn 31 into 248 and make it a light
      // grey.
      if (w == 0x7FFF) return 0xFFFFFF;
      return (w >> 10 & 31) * 8 | ((w >> 5 & 31) * 8) << 8 | ((w & 31) * 8) << 16;
    }
  }
}

// The stored index instead of its colour, which tells apart entries of equal colour. It fits
// palette blocks alone, as it reads 1 bit or 1 byte a pixel.
uint32_t indexOf(ImageData& block, int32_t x, int32_t y) {
  const uchar* p = block.data + static_cast<int64_t>(y) * block.imdPixelPerLine;
  return block.imdGetBpp() == 1 ? (p[x / 8] >> (7 - x % 8)) & 1 : p[x];
}

// Nearest entry by the sum of channel distances, the highest index on ties.
uint32_t nearest(const Palette& palette, uint32_t c) {
  // Larger than the greatest possible distance, 3 x 255 = 765, so the first entry is always taken.
  int best = 1 << 30;
  uint32_t result = 0;
  for (uint32_t i = 0; i < palette.size(); ++i) {
    int d = 0;
    for (int s = 0; s < 24; s += 8) d += std::abs(static_cast<int>((c >> s) & 0xFF) - static_cast<int>((palette[i] >> s) & 0xFF));
    // The <= lets a later entry win a tie. In a 16-colour palette filled up with zeros, black
    // matches entry 0 and entries 16 to 255, and the result is 255.
    if (d <= best) best = d, result = i;
  }
  return result;
}

// Drops the low 3 bits of each channel and moves red from the low byte to bits 10 to 14: 0x0000FF
// becomes 0x7C00.
uint32_t pack555(uint32_t c) { return ((c & 0xFF) >> 3) << 10 | (((c >> 8) & 0xFF) >> 3) << 5 | ((c >> 16) & 0xFF) >> 3; }

Palette colours16() {
  Palette p;
  // Sixteen different colours, computed so that the channels run independently: entry 0 is black,
  // entry 1 is 0x355B25.
  for (uint32_t i = 0; i < 16; ++i) p.push_back((i * 37 & 0xFF) | (i * 91 & 0xFF) << 8 | (i * 53 & 0xFF) << 16);
  return p;
}

}  // namespace

TEST(ImageData, SizesPitchesAndValidity) {
  TRACE_SCOPE("test");
  // The sizes are for 10 pixels, with lines padded to a multiple of 4 bytes: 24 bits need 30 bytes
  // and get 32, 1 bit needs 2 and gets 4. The length of the palette decides between 1 and 8 bits.
  struct Case {
    int32_t type;
    size_t paletteSize;
    int32_t bpp, pitch;
  } cases[] = {{IDT_PAL, 2, 1, 4},   {IDT_PAL, 16, 8, 12},  {IDT_PAL, 256, 8, 12}, {IDT_RGB, 0, 24, 32},
               {IDT_BGR, 0, 24, 32}, {IDT_XRGB, 0, 32, 40}, {IDT_RGB555, 0, 16, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type * 1000 + static_cast<int>(c.paletteSize));
    ImageDataSource block;
    block.imdType = c.type;
    // The entries are all alike because the size of the palette matters here and its colours do
    // not.
    block.palette.assign(c.paletteSize, 0x123456);
    ASSERT_TRUE(block.imdResizeImage(10, 3)) << traceGetError();
    EXPECT_EQ(block.imdGetBpp(), c.bpp);
    EXPECT_EQ(block.imdPixelPerLine, c.pitch);
    EXPECT_EQ(block.imdGetBufferSize(), 3 * c.pitch);
    uchar* line = nullptr;
    EXPECT_TRUE(block.imdGetLineOffset(2, line));
    EXPECT_EQ(line, block.data + 2 * c.pitch);
    // Lines run from 0 to 2, so 3 is the first one outside and must be refused instead of giving a
    // pointer past the buffer.
    EXPECT_FALSE(block.imdGetLineOffset(3, line));
  }
  // A 16-entry palette keeps its colours: 8 bits, filled up to 256 entries.
  ImageDataSource sixteen;
  sixteen.imdType = IDT_PAL;
  sixteen.palette = colours16();
  ASSERT_TRUE(sixteen.imdResizeImage(4, 1));
  ASSERT_EQ(sixteen.palette.size(), 256u);
  // Compares the original entries alone; what the rest is filled with is left open.
  EXPECT_EQ(Palette(sixteen.palette.begin(), sixteen.palette.begin() + 16), colours16());

  struct Invalid {
    int32_t type;
    size_t paletteSize;
    const char* error;
  } invalid[] = {{IDT_INVALID, 0, "imdType == IDT_INVALID"}, {IDT_PAL, 1, "palette to short 1 expected min 2"}};
  for (const Invalid& c : invalid) {
    ImageDataSource block;
    block.imdType = c.type;
    block.palette.assign(c.paletteSize, 0);
    traceClearError();
    EXPECT_FALSE(block.imdResizeImage(4, 4));
    EXPECT_NE(std::string(traceGetError()).find(c.error), std::string::npos) << traceGetError();
  }
  ImageDataSource huge;
  huge.imdType = IDT_XRGB;
  // 70000 lines of 280000 bytes are 19.6 billion bytes, more than 32 bits can count, so the size
  // must be refused and not wrap to a small one.
  EXPECT_FALSE(huge.imdResizeImage(70000, 70000));
  EXPECT_FALSE(huge.imdResizeImage(-1, 4));
}

TEST(ImageData, CopiesWhenLayoutsAgree) {
  TRACE_SCOPE("test");
  ImageDataSource from;
  makeBlock(from, IDT_BGR, {}, 7, 5, 1);
  ImageDataSource to;
  // The target gets a type and no size; image2image has to give it the dimensions of the source.
  to.imdType = IDT_BGR;
  ASSERT_TRUE(from.image2image(&to));
  EXPECT_EQ(to.imdPixelPerLine, from.imdPixelPerLine);
  // Compares the full buffers, so the padding of each line, 3 bytes behind the 21 of 7 pixels,
  // must be copied as well.
  EXPECT_EQ(std::vector<uchar>(to.data, to.data + to.imdGetBufferSize()),
            std::vector<uchar>(from.data, from.data + from.imdGetBufferSize()));
  // A 0 x 0 page succeeds and copies nothing.
  ImageDataSource empty;
  empty.imdType = IDT_RGB;
  ASSERT_TRUE(empty.imdResizeImage(0, 0));
  ImageDataSource target;
  target.imdType = IDT_BGR;
  // The types differ, so the empty page goes to a target of another layout and not just to an
  // equal one.
  EXPECT_TRUE(empty.image2image(&target));
  EXPECT_EQ(target.imdGetBufferSize(), 0);
  // Null and invalid ends fail with their texts.
  traceClearError();
  EXPECT_FALSE(from.image2image(nullptr));
  EXPECT_NE(std::string(traceGetError()).find("to == NULL"), std::string::npos);
  ImageDataSource invalid;
  EXPECT_FALSE(invalid.image2image(&target));
  ImageDataAccess access;
  EXPECT_FALSE(access.image2image(nullptr, nullptr));
  EXPECT_NE(std::string(traceGetError()).find("((from == NULL) && (to == NULL))"), std::string::npos);
  ImageDataSource small;
  makeBlock(small, IDT_RGB, {}, 3, 3, 2);
  // Called directly on the access object, a target that already has a size is not resized: 5 lines
  // against 3 is an error.
  EXPECT_FALSE(access.image2image(&from, &small));
  EXPECT_NE(std::string(traceGetError()).find("from->imdHeight 5 != 3 to->imdHeight"), std::string::npos);
}

// Every (source, target) pair: each pixel of the target equals the direct
// computation from the source's colours (true colour, 5-5-5) or the nearest
// palette entry (palette targets).
TEST(ImageDataAccess, EveryPairAgainstTheDirectComputation) {
  TRACE_SCOPE("test");
  Palette grey;
  makeGreyPal(grey);
  Palette bw = {0xFFFFFF, 0};
  Palette colours = colours16();
  // Filled up with zeros to 256 entries, so that nearest() searches a palette of the length an
  // 8-bit block has.
  colours.resize(256, 0);
  struct Kind {
    int32_t type;
    Palette palette;
  } kinds[] = {{IDT_PAL, bw}, {IDT_PAL, grey}, {IDT_PAL, colours}, {IDT_RGB, {}},
               {IDT_BGR, {}}, {IDT_XRGB, {}},  {IDT_RGB555, {}}};
  // 13 pixels end a 1-bit line in the middle of its second byte and leave padding in 8-bit and
  // 24-bit lines, so mistakes at the line end show.
  const int32_t w = 13, h = 4;
  for (const Kind& source : kinds) {
    for (const Kind& target : kinds) {
      SCOPED_TRACE(std::to_string(source.type) + "/" + std::to_string(source.palette.size()) + " -> " +
                   std::to_string(target.type) + "/" + std::to_string(target.palette.size()));
      ImageDataSource from;
  makeBlock(from, source.type, source.palette, w, h, 7);
      ImageDataSource to;
      // Type and palette describe the wanted target; its size and pixels come from the conversion.
      to.imdType = target.type;
      to.palette = target.palette;
      ASSERT_TRUE(from.image2image(&to)) << traceGetError();
      ASSERT_EQ(to.imdWidth, w);
      for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
          const uint32_t c = colourOf(from, x, y);
          if (target.type == IDT_PAL) {
            // Equal palettes must keep the index and not search for it: index 20 of the filled-up
            // colours is black and stays 20, where a search would give 255. For a 1-bit target the
            // searched index is reduced to 0 or 1.
            const uint32_t want = source.type == IDT_PAL && source.palette == target.palette ? indexOf(from, x, y)
                                  : to.imdGetBpp() == 1 ? (nearest(target.palette, c) != 0 ? 1 : 0)
                                                        : nearest(target.palette, c);
            ASSERT_EQ(indexOf(to, x, y), want) << x << "," << y;
          } else if (target.type == IDT_RGB555) {
            const uchar* p = to.data + y * to.imdPixelPerLine;
            ASSERT_EQ(static_cast<uint32_t>(p[2 * x] | p[2 * x + 1] << 8), source.type == IDT_RGB555 ? (p[2 * x] | p[2 * x + 1] << 8) : pack555(c));
            // Between two 5-5-5 blocks the words must arrive unchanged, so they are compared with
            // the source itself.
            if (source.type == IDT_RGB555) {
              const uchar* q = from.data + y * from.imdPixelPerLine;
              ASSERT_EQ(p[2 * x] | p[2 * x + 1] << 8, q[2 * x] | q[2 * x + 1] << 8);
            }
          } else {
            ASSERT_EQ(colourOf(to, x, y), c) << x << "," << y;
            // The X byte must be 0 when it is made from a palette, RGB or BGR source. An XRGB
            // source brings random X bytes of its own, and for 5-5-5 sources the value is not
            // tested.
            if (target.type == IDT_XRGB && source.type != IDT_RGB555 && source.type != IDT_XRGB) {
              ASSERT_EQ(to.data[y * to.imdPixelPerLine + 4 * x], 0);
            }
          }
        }
      }
    }
  }
}

TEST(ImageDataAccess, EdgeCasesOfTheRules) {
  TRACE_SCOPE("test");
  // {white, black} into {black, white}: copied and inverted, pad bits too.
  ImageDataSource bw;
  makeBlock(bw, IDT_PAL, {0xFFFFFF, 0}, 9, 2, 3);
  ImageDataSource inverted;
  inverted.imdType = IDT_PAL;
  inverted.palette = {0, 0xFFFFFF};
  ASSERT_TRUE(bw.image2image(&inverted));
  // Runs over the whole buffer and not pixel by pixel, so the 7 spare bits after the ninth pixel
  // are compared too.
  for (int64_t i = 0; i < bw.imdGetBufferSize(); ++i) ASSERT_EQ(inverted.data[i], static_cast<uchar>(~bw.data[i]));
  // Both entries map to index 0: an all-zero target.
  ImageDataSource twoGreys;
  // 0x101010 is 48 away from black and 717 from white, 0x202020 is 96 and 669 away, so both
  // entries go to black.
  makeBlock(twoGreys, IDT_PAL, {0x101010, 0x202020}, 9, 2, 4);
  ImageDataSource zero;
  zero.imdType = IDT_PAL;
  zero.palette = {0, 0xFFFFFF};
  ASSERT_TRUE(twoGreys.image2image(&zero));
  for (int64_t i = 0; i < zero.imdGetBufferSize(); ++i) ASSERT_EQ(zero.data[i], 0);
  // Grey to {black, white}: up to 127 black, from 128 white.
  Palette grey;
  makeGreyPal(grey);
  ImageDataSource ramp;
  ramp.imdType = IDT_PAL;
  ramp.palette = grey;
  ASSERT_TRUE(ramp.imdResizeImage(256, 1));
  for (int i = 0; i < 256; ++i) ramp.data[i] = static_cast<uchar>(i);
  ImageDataSource bits;
  bits.imdType = IDT_PAL;
  bits.palette = {0, 0xFFFFFF};
  ASSERT_TRUE(ramp.image2image(&bits));
  // The sums of distances never tie: level 127 is 381 from black and 384 from white, level 128 the
  // other way round.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(indexOf(bits, i, 0), i >= 128 ? 1u : 0u) << i;
  // 5-5-5 words 0x7FFF and 0x7BDE.
  ImageDataSource words;
  words.imdType = IDT_RGB555;
  ASSERT_TRUE(words.imdResizeImage(2, 1));
  // Words are stored low byte first. 0x7BDE has 30 in each channel, which gives 30 x 8 = 240,
  // while 0x7FFF must become full white and not 248.
  words.data[0] = 0xFF, words.data[1] = 0x7F, words.data[2] = 0xDE, words.data[3] = 0x7B;
  ImageDataSource rgb;
  rgb.imdType = IDT_RGB;
  ASSERT_TRUE(words.image2image(&rgb));
  EXPECT_EQ(std::vector<uchar>(rgb.data, rgb.data + 6), (std::vector<uchar>{255, 255, 255, 240, 240, 240}));
  // A 9-pixel line into 1 bit fills 2 bytes, the ninth pixel in bit 7.
  ImageDataSource nine;
  nine.imdType = IDT_RGB;
  ASSERT_TRUE(nine.imdResizeImage(9, 1));
  // Bytes 24 to 26 are the pixel at x = 8. The other eight are not written here and must come out
  // black for the first packed byte to be 0.
  nine.data[24] = nine.data[25] = nine.data[26] = 255;
  ImageDataSource packed;
  packed.imdType = IDT_PAL;
  packed.palette = {0, 0xFFFFFF};
  ASSERT_TRUE(nine.image2image(&packed));
  EXPECT_EQ(packed.data[0], 0);
  EXPECT_EQ(packed.data[1], 0x80);
  // XRGB from {red, blue}: index 0 gives 0, 255, 0, 0.
  ImageDataSource redBlue;
  redBlue.imdType = IDT_PAL;
  redBlue.palette = {0x0000FF, 0xFF0000};
  ASSERT_TRUE(redBlue.imdResizeImage(1, 1));
  redBlue.data[0] = 0;
  ImageDataSource xrgb;
  xrgb.imdType = IDT_XRGB;
  ASSERT_TRUE(redBlue.image2image(&xrgb));
  // The X byte comes first, then red, green and blue.
  EXPECT_EQ(std::vector<uchar>(xrgb.data, xrgb.data + 4), (std::vector<uchar>{0, 255, 0, 0}));
  // Unknown source types fail with "invalid format".
  for (int32_t type : {0, 6}) {
    ImageDataSource odd;
    odd.imdType = type;
    // The size is set by hand to match the 1 x 1 target, so that the heights agree and the type is
    // what gets refused. No pixel buffer is made for this block.
    odd.imdWidth = odd.imdHeight = 1;
    ImageDataSource bgr;
  makeBlock(bgr, IDT_BGR, {}, 1, 1, 5);
    ImageDataAccess access;
    traceClearError();
    EXPECT_FALSE(access.image2image(&odd, &bgr));
    EXPECT_NE(std::string(traceGetError()).find("invalid format"), std::string::npos) << type;
  }
}

TEST(ColorCache, GivesTheFullSearchResult) {
  TRACE_SCOPE("test");
  Palette palette = colours16();
  // The 240 equal greys at the end create ties, so the cache must also agree with the full search
  // on which of several equal entries is chosen.
  palette.resize(256, 0x808080);
  ColorCache cache(palette);
  std::mt19937 random(11);
  for (int i = 0; i < 5000; ++i) {
    // Few distinct colours, so that hits and misses both occur.
    const uint32_t c = (random() % 24) * 0x0A0B0C;
    // An index into 256 entries fits in a byte, so the cast loses nothing.
    ASSERT_EQ(cache.lookup(c & 0xFFFFFF), static_cast<uchar>(nearestPalIndex(palette, c & 0xFFFFFF))) << std::hex << c;
    // White is asked for after each other colour, so its answer must stay right whatever was
    // looked up in between.
    ASSERT_EQ(cache.lookup(0xFFFFFF), static_cast<uchar>(nearestPalIndex(palette, 0xFFFFFF)));
  }
}
