// The image model, line stores, palettes and converters.
#include <gtest/gtest.h>

#include <algorithm>

#include "image/Image.h"
#include "image/ImagePalette.h"
#include "image/RefImage.h"

namespace {
// Black at index 0, white at index 1. A palette of two entries makes BitmapImage store one bit a
// pixel.
Palette twoEntries() { return standardPalette(1); }
Palette greyRamp() { return standardPalette(3); }

// The line starts out as -1, so a column or row that the read clips away comes back as -1 and
// can't pass for a stored pixel.
int32_t pixel(Image& image, int32_t x, int32_t y) {
  ImageLine line(1, -1);
  image.readLine(x, 1, line, y);
  return line[0];
}
// Goes through writeLine, so the image cuts the value down to what its pixels can hold; several
// tests pass values that are too large on purpose.
void setPixel(Image& image, int32_t x, int32_t y, int32_t value) {
  ImageLine line(1, value);
  image.writeLine(x, 1, line, y);
}
}  // namespace

// The palette decides the depth: none gives 24 bits, two entries 1 bit, other sizes here 8.
// Strides are multiples of four bytes: 5 RGB pixels need 15 bytes and take 16. Don't derive the
// one-bit stride by plain rounding up: 32 pixels fill four bytes, yet 8 is expected.
TEST(BitmapImage, StrideAndBitsByPalette) {
  struct Case {
    int32_t width;
    Palette palette;
    int32_t bits;
    int32_t stride;
  } cases[] = {
      {10, twoEntries(), 1, 4}, {8, twoEntries(), 1, 4},   {32, twoEntries(), 1, 8}, {5, greyRamp(), 8, 8},
      {5, {}, 24, 16},          {0, {}, 24, 0},            {4, {}, 24, 12},           {3, Palette(3), 8, 4},
  };
  for (const Case& c : cases) {
    BitmapImage image;
    ASSERT_TRUE(image.setSizePal({c.width, 2}, c.palette));
    EXPECT_EQ(image.bitsPerPixel(), c.bits) << c.width;
    EXPECT_EQ(image.stride(), c.stride) << c.width;
    EXPECT_EQ(image.pixels().size(), static_cast<size_t>(2 * c.stride));
    for (uchar b : image.pixels()) EXPECT_EQ(b, 0);
  }
}

// The products must not wrap round into a small, acceptable size. Even at one bit a pixel,
// INT32_MAX columns take about 268 MB a row, so 40 rows exceed 10 GB.
TEST(BitmapImage, RefusesNegativeAndHugeSizes) {
  BitmapImage image;
  EXPECT_FALSE(image.setSizePal({-1, 5}, {}));
  EXPECT_FALSE(image.setSizePal({100000, 100000}, {}));
  EXPECT_FALSE(image.setSizePal({INT32_MAX, INT32_MAX}, {}));
  EXPECT_FALSE(image.setSizePal({INT32_MAX, 40}, standardPalette(1)));
  RgbImage rgb;
  EXPECT_FALSE(rgb.setSizePal({INT32_MAX, INT32_MAX}, {}));
  PaletteImage indexed;
  EXPECT_FALSE(indexed.setSizePal({INT32_MAX, INT32_MAX}, standardPalette(3)));
  ImageSize size;
  // A refused size leaves the image as it was, here still empty. The null pointer says that the
  // palette isn't wanted.
  image.getSizePal(size, nullptr);
  EXPECT_EQ(size, (ImageSize{0, 0}));
}

TEST(BitmapImage, PixelStorage) {
  BitmapImage rgb;
  rgb.setSizePal({2, 3}, {});
  setPixel(rgb, 0, 0, 0x112233);
  // Rows lie bottom up in the buffer: with three rows, row 0 begins at 2 * stride. Within a pixel
  // the order is blue, green, red, so 0x112233 is stored as 33 22 11.
  const uchar* top = rgb.pixels().data() + 2 * rgb.stride();
  EXPECT_EQ(top[0], 0x33);
  EXPECT_EQ(top[1], 0x22);
  EXPECT_EQ(top[2], 0x11);
  EXPECT_EQ(pixel(rgb, 0, 0), 0x112233);

  BitmapImage bits;
  bits.setSizePal({16, 2}, twoEntries());
  // rowData takes the row number as seen from the top, unlike offsets into pixels(). The leftmost
  // pixel is the highest bit, hence 0x80 for pixel 0.
  bits.rowData(0)[0] = 0x80;
  EXPECT_EQ(pixel(bits, 0, 0), 1);
  for (int x = 1; x < 8; ++x) EXPECT_EQ(pixel(bits, x, 0), 0);
  // Value 5 sets a single bit, 0x20 for pixel 2, and must keep its neighbour: 0x80 | 0x20 = 0xA0.
  // Clearing pixel 0 afterwards leaves 0x20.
  setPixel(bits, 2, 0, 5);
  EXPECT_EQ(bits.rowData(0)[0], 0xA0);
  setPixel(bits, 0, 0, 0);
  EXPECT_EQ(bits.rowData(0)[0], 0x20);

  BitmapImage indexed;
  indexed.setSizePal({3, 1}, greyRamp());
  // Too large an index loses its high bits instead of being clamped to 255: 0x1C8 becomes 0xC8.
  setPixel(indexed, 1, 0, 0x1C8);
  EXPECT_EQ(pixel(indexed, 1, 0), 0xC8);
}

TEST(BitmapImage, AccessOutsideIsClipped) {
  BitmapImage image;
  image.setSizePal({4, 2}, {});
  ImageLine line(8, 7);
  image.writeLine(-2, 8, line, 0);  // columns -2..5: only 0..3 written
  image.writeLine(0, 4, line, 2);   // row outside
  // The count of 100 exceeds both the image and the line. The two values held go to columns 0 and
  // 1, and column 2 keeps its zero.
  image.writeLine(0, 100, ImageLine(2, 9), 1);  // line shorter than n
  EXPECT_EQ(pixel(image, 3, 0), 7);
  EXPECT_EQ(pixel(image, 1, 1), 9);
  EXPECT_EQ(pixel(image, 2, 1), 0);
  // Columns 2 and 3 exist, column 4 doesn't: a clipped read leaves the caller's entry alone, so
  // the last one is still -1.
  ImageLine out(3, -1);
  image.readLine(2, 3, out, 0);
  EXPECT_EQ(out, (ImageLine{7, 7, -1}));
}

TEST(BitmapImage, ReshapeKeepsBytes) {
  BitmapImage image;
  image.setSizePal({4, 1}, {});
  setPixel(image, 0, 0, 0xABCDEF);
  image.setSizePal({4, 1}, {});
  EXPECT_EQ(pixel(image, 0, 0), 0xABCDEF);
  // Larger buffer: old bytes keep their offsets, so the old bottom row is now row 1.
  image.setSizePal({4, 2}, {});
  // The single row sat at offset 0, which is where the bottom row lives. With two rows that offset
  // belongs to row 1, and row 0 gets the fresh zero bytes.
  EXPECT_EQ(pixel(image, 0, 1), 0xABCDEF);
  EXPECT_EQ(pixel(image, 0, 0), 0);
}

TEST(BitmapImage, QuarterTurns) {
  for (Palette palette : {Palette{}, greyRamp(), twoEntries()}) {
    BitmapImage source;
    source.setSizePal({3, 2}, palette);
    int32_t values[2][3] = {{1, 0, 1}, {0, 1, 1}};
    // Values beyond 0 and 1 are used only where a pixel can hold them, in the 24-bit and 8-bit
    // passes; one-bit pixels would reduce them and spoil the comparison.
    if (palette.empty() || palette.size() > 2) values[0][0] = 0x42, values[1][2] = 0x17, values[0][2] = 0x21;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) setPixel(source, x, y, values[y][x]);
    BitmapImage right;
    BitmapImage left;
    // The target needs no size beforehand: the rotation gives it the swapped size, 3x2 to 2x3, and
    // the depth of the source.
    source.rotateRight(right);
    source.rotateLeft(left);
    ImageSize size;
    right.getSizePal(size, nullptr);
    EXPECT_EQ(size, (ImageSize{2, 3}));
    EXPECT_EQ(right.bitsPerPixel(), source.bitsPerPixel());
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) {
        // A pixel (x, y) of the 3x2 source lands at (1 - y, x) after a right turn and at (y, 2 -
        // x) after a left one. So (2, 0) goes to (1, 2) and (0, 0).
        EXPECT_EQ(pixel(right, 1 - y, x), values[y][x]);
        EXPECT_EQ(pixel(left, y, 2 - x), values[y][x]);
      }
    }
    // Corners in plain numbers, which hold even if the index arithmetic of the loop above were
    // mistaken.
    EXPECT_EQ(pixel(right, 1, 0), values[0][0]);
    EXPECT_EQ(pixel(right, 0, 2), values[1][2]);
    EXPECT_EQ(pixel(left, 0, 2), values[0][0]);
  }
}

TEST(PhysicalDimension, SettingAResolutionMeansInch) {
  Image::PhysicalDimension d;
  EXPECT_EQ(d.unit, Image::PhysicalDimension::kUndefined);
  // A unit set earlier is overridden: giving a resolution switches it to inch, so code that wants
  // centimetres has to set the unit after the resolution.
  d.unit = Image::PhysicalDimension::kCentimetre;
  EXPECT_TRUE(d.setXResolution(300, 1));
  EXPECT_EQ(d.unit, Image::PhysicalDimension::kInch);
  d.setYResolution(196, 1);
  EXPECT_EQ(d.xNumerator, 300);
  EXPECT_EQ(d.yNumerator, 196);

  BitmapImage a;
  a.physicalDimension.setXResolution(204, 1);
  a.pageNr = 3;
  a.fileName = "x.bmp";
  BitmapImage b(a);
  EXPECT_EQ(b.physicalDimension.xNumerator, 204);
  EXPECT_EQ(b.pageNr, 3);
  EXPECT_EQ(b.fileName, "x.bmp");
  // Copying takes over the page data but not the reference count. The copy is a new object that no
  // RefPtr holds yet.
  EXPECT_EQ(b.refCount(), 0);
}

// ---- line stores ------------------------------------------------------------------

TEST(BitMatrix, RowBytesAndResize) {
  BitMatrix m;
  // Bits round up to whole bytes, with at least one byte: 9 columns take two, and 0 columns still
  // take one.
  for (auto [w, bytes] : {std::pair{8, 1}, {9, 2}, {0, 1}, {16, 2}}) {
    ASSERT_TRUE(m.resize(w, 1, false));
    EXPECT_EQ(m.row(0).bytes.size(), static_cast<size_t>(bytes)) << w;
  }
  m.resize(16, 2, false);
  m.row(0).bytes[0] = 0x5A;
  m.row(1).bytes[0] = 0x3C;
  // Narrowing keeps the first byte of the existing rows. The last argument is the bit that fills
  // added rows, so row 3 reads 0xFF.
  m.resize(8, 4, true);
  ASSERT_EQ(m.height(), 4);
  EXPECT_EQ(m.row(0).bytes, ByteVec{0x5A});
  EXPECT_EQ(m.row(1).bytes, ByteVec{0x3C});
  EXPECT_EQ(m.row(3).bytes, ByteVec{0xFF});
  EXPECT_FALSE(m.resize(65536, 1, false));
  EXPECT_TRUE(m.resize(65535, 1, false));
}

TEST(LineStores, KindsAndBitOrder) {
  BilevelImage bilevel;
  ASSERT_TRUE(bilevel.setSizePal({10, 3}, twoEntries()));
  bilevel.writeLine(0, 3, ImageLine{1, 0, 1}, 0);
  // Here the first pixel is the lowest bit, the reverse of BitmapImage: pixels 1, 0, 1 give 0x05,
  // not 0xA0. Raw rows can't be copied between the two stores.
  EXPECT_EQ(bilevel.bitMatrix().row(0).bytes, (ByteVec{0x05, 0x00}));
  EXPECT_FALSE(bilevel.setSizePal({10, 3}, {}));
  EXPECT_FALSE(bilevel.setSizePal({65536, 1}, twoEntries()));

  BilevelImage empty;
  // An image without rows reports 0x0; the width of 100 isn't kept.
  empty.setSizePal({100, 0}, twoEntries());
  ImageSize size;
  empty.getSizePal(size, nullptr);
  EXPECT_EQ(size, (ImageSize{0, 0}));

  RgbImage rgb;
  // RgbImage and PaletteImage divide the work: the first refuses a palette, the second refuses to
  // be without one. RefImage has to pick between them accordingly.
  EXPECT_FALSE(rgb.setSizePal({2, 2}, twoEntries()));
  EXPECT_TRUE(rgb.setSizePal({2, 2}, {}));
  rgb.writeLine(1, 1, ImageLine{0x123456}, 1);
  EXPECT_EQ(pixel(rgb, 1, 1), 0x123456);

  PaletteImage indexed;
  EXPECT_TRUE(indexed.setSizePal({2, 2}, twoEntries()));
  EXPECT_FALSE(indexed.setSizePal({2, 2}, {}));
  indexed.writeLine(0, 1, ImageLine{0x1FF}, 0);
  EXPECT_EQ(pixel(indexed, 0, 0), 0xFF);
}

TEST(RefImage, DelegateFollowsThePalette) {
  RefImage image;
  ImageSize size;
  EXPECT_FALSE(image.getSizePal(size, nullptr));
  ImageLine untouched(1, 5);
  image.readLine(0, 1, untouched, 0);  // no delegate: nothing happens
  EXPECT_EQ(untouched[0], 5);

  image.setSizePal({4, 2}, {});
  setPixel(image, 0, 0, 0x445566);
  EXPECT_NE(dynamic_cast<RgbImage*>(image.delegate()), nullptr);
  // An RgbImage can't take a palette, so the delegate is replaced, and the pixel written before is
  // lost.
  image.setSizePal({4, 2}, greyRamp());
  EXPECT_NE(dynamic_cast<PaletteImage*>(image.delegate()), nullptr);
  EXPECT_EQ(pixel(image, 0, 0), 0);

  RefImage bilevel;
  bilevel.setSizePal({4, 2}, twoEntries());
  // A bilevel delegate stays when a longer palette follows. Pixels still hold one bit, so 200
  // reads back as 1, although the palette reported has 256 entries.
  bilevel.setSizePal({4, 2}, greyRamp());
  EXPECT_NE(dynamic_cast<BilevelImage*>(bilevel.delegate()), nullptr);
  setPixel(bilevel, 1, 1, 200);
  EXPECT_EQ(pixel(bilevel, 1, 1), 1);
  Palette kept;
  bilevel.getSizePal(size, &kept);
  EXPECT_EQ(kept.size(), 256u);
}

// ---- palettes and converters --------------------------------------------------------

TEST(Palettes, StandardAndGrey) {
  EXPECT_EQ(standardPalette(2), (Palette{0xFFFFFF, 0x000000}));
  EXPECT_EQ(standardPalette(1), (Palette{0x000000, 0xFFFFFF}));
  EXPECT_TRUE(standardPalette(0).empty());
  // makeGreyPal sets the length itself: 300 entries are cut to 256 and an empty palette grows to
  // 256.
  Palette big(300, 7);
  makeGreyPal(big);
  EXPECT_EQ(big.size(), 256u);
  EXPECT_EQ(big[255], 0xFFFFFFu);
  Palette none;
  makeGreyPal(none);
  EXPECT_EQ(none.size(), 256u);
  // An empty palette counts as grey too. Code that needs a real ramp must also check that the
  // palette isn't empty.
  EXPECT_TRUE(isGreyPal(Palette{}));
  EXPECT_TRUE(isGreyPal(greyRamp()));
  EXPECT_FALSE(isGreyPal(twoEntries()));
  Palette changed = greyRamp();
  changed[17] = 0;
  EXPECT_FALSE(isGreyPal(changed));
}

TEST(Palettes, NearestIndex) {
  // White is 127 away in each channel, black 128, so white wins. With 0x7F7F7F black is nearer and
  // stands at 0 and 2: of equal entries the last is taken.
  EXPECT_EQ(nearestPalIndex({0x000000, 0xFFFFFF}, 0x808080), 1);
  EXPECT_EQ(nearestPalIndex({0x000000, 0xFFFFFF, 0x000000}, 0x7F7F7F), 2);
  // With nothing to choose from the result is 0, which isn't a valid index into the empty palette.
  EXPECT_EQ(nearestPalIndex({}, 0x123456), 0);
  EXPECT_EQ(nearestPalIndex({0x0000FF, 0x00FF00, 0xFF0000}, 0x1000F0), 0);
}

TEST(LineConverters, ChosenByKinds) {
  BitmapImage rgb;
  rgb.setSizePal({1, 1}, {});
  BitmapImage red;
  red.setSizePal({1, 1}, Palette{0x0000FF, 0, 0});
  int32_t positions[] = {0};
  ImageLine out;

  // Target first, source second. The palette holds red in its low byte while an RGB pixel holds it
  // in the high one, so entry 0x0000FF becomes 0xFF0000.
  RefPtr<LineConverter> c(makeLineConverter(rgb, red));
  ASSERT_NE(dynamic_cast<PaletteRgbLineConverter*>(c.get()), nullptr);
  c->setPositions(positions, positions + 1);
  c->convert(out, ImageLine{0});
  EXPECT_EQ(out[0], 0xFF0000);

  c = makeLineConverter(red, rgb);
  ASSERT_NE(dynamic_cast<GreyLineConverter*>(c.get()), nullptr);
  c->setPositions(positions, positions + 1);
  // The expected 6 is the mean of 3, 6 and 9. The result is a grey level, not an index looked up
  // in the target's palette.
  c->convert(out, ImageLine{0x030609});
  EXPECT_EQ(out[0], 6);

  c = makeLineConverter(red, red);
  EXPECT_NE(dynamic_cast<IndexLineConverter*>(c.get()), nullptr);
  c->setPositions(positions, positions + 1);
  // Between two palette images the index passes through unmapped, cut to its low byte: 0x1234
  // gives 0x34.
  c->convert(out, ImageLine{0x1234});
  EXPECT_EQ(out[0], 0x34);
  c = makeLineConverter(rgb, rgb);
  EXPECT_NE(dynamic_cast<RgbLineConverter*>(c.get()), nullptr);
}

TEST(PixRect, MoveAndSize) {
  PixRect r(0, 0, 4, 9);
  // Moving shifts both corners by the same amount, so the differences of 4 and 9 remain.
  r.moveTo(10, 20);
  EXPECT_EQ(r.x0, 10);
  EXPECT_EQ(r.y0, 20);
  EXPECT_EQ(r.x1, 14);
  EXPECT_EQ(r.y1, 29);
  r.setSize(3, 2);
  EXPECT_EQ(r.width(), 3);
  EXPECT_EQ(r.height(), 2);
}

TEST(CopyZoomedArea, DoublesAndClips) {
  BitmapImage source;
  source.setSizePal({50, 50}, {});
  for (int y = 0; y < 50; ++y) {
    ImageLine line(50);
    // Every source pixel gets its own value, so a pixel taken from the wrong row or column shows
    // up.
    for (int x = 0; x < 50; ++x) line[x] = y * 256 + x;
    source.writeLine(0, 50, line, y);
  }
  // Both corners belong to the rectangle: 0 to 99 means 100 columns. That makes the factor exactly
  // two, and target (21, 7) takes source (10, 3), value 778.
  PixRect d(0, 0, 99, 99);
  PixRect s(0, 0, 49, 49);
  BitmapImage full;
  full.setSizePal({100, 100}, {});
  copyZoomedArea(full, d, source, s, d);
  for (int y = 0; y < 100; y += 7)
    for (int x = 0; x < 100; x += 3) EXPECT_EQ(pixel(full, x, y), (y / 2) * 256 + x / 2);

  BitmapImage quarter;
  quarter.setSizePal({100, 100}, {});
  ImageLine marker(100, 0x777777);
  for (int y = 0; y < 100; ++y) quarter.writeLine(0, 100, marker, y);
  // The last rectangle limits what is drawn but doesn't move the picture: target (50, 50) still
  // shows source (25, 25). Pixels left of or above it keep the marker.
  copyZoomedArea(quarter, d, source, s, PixRect(50, 50, 200, 200));
  EXPECT_EQ(pixel(quarter, 49, 49), 0x777777);
  EXPECT_EQ(pixel(quarter, 10, 80), 0x777777);
  EXPECT_EQ(pixel(quarter, 50, 50), 25 * 256 + 25);
  EXPECT_EQ(pixel(quarter, 99, 99), 49 * 256 + 49);

  // Rectangles reaching outside both images touch nothing outside.
  BitmapImage small;
  small.setSizePal({4, 4}, greyRamp());
  copyZoomedArea(small, PixRect(-10, -10, 20, 20), source, PixRect(-5, -5, 80, 80), PixRect(-100, -100, 100, 100));
}

// Remembers the longest line it was asked to read or write.
class LineProbe : public BitmapImage {
 public:
  void readLine(int32_t x, int32_t n, ImageLine& line, int32_t y) override {
    // Both the count and the line's own length are recorded, since either could carry the
    // rectangle's size. A negative count is raised to 0 first, because as size_t it would become
    // enormous.
    longest = std::max<size_t>({longest, static_cast<size_t>(std::max(n, 0)), line.size()});
    BitmapImage::readLine(x, n, line, y);
  }
  void writeLine(int32_t x, int32_t n, const ImageLine& line, int32_t y) override {
    longest = std::max<size_t>({longest, static_cast<size_t>(std::max(n, 0)), line.size()});
    BitmapImage::writeLine(x, n, line, y);
  }
  size_t longest = 0;
};

// Rectangles far larger than the images: only the images' pixels are visited,
// so no line of the rectangles' size is allocated (it took gigabytes before).
TEST(CopyZoomedArea, HugeRectanglesStayWithinTheImages) {
  LineProbe source;
  Palette palette = greyRamp();
  // Red is the low byte of an entry, so this colour reads back from an RGB image as 0x123456.
  palette[0] = 0x563412;  // shown where the source rectangle lies beyond the image
  source.setSizePal({2, 1}, palette);
  ImageLine line{7, 9};
  source.writeLine(0, 2, line, 0);
  // One below the maximum, so that a rectangle from 0 to huge has a width of INT32_MAX, which
  // still fits an int32_t.
  const int32_t huge = INT32_MAX - 1;

  LineProbe wide;
  wide.setSizePal({4, 1}, {});
  // Two source columns are spread over INT32_MAX target columns, about a billion each, so the four
  // columns that exist all show column 0, value 7.
  copyZoomedArea(wide, PixRect(0, 0, huge, huge), source, PixRect(0, 0, 1, 0), PixRect(0, 0, huge, huge));
  for (int x = 0; x < 4; ++x) EXPECT_EQ(pixel(wide, x, 0), 0x070707) << x;
  EXPECT_LE(wide.longest, 4u);

  BitmapImage shrunk;
  shrunk.setSizePal({4, 1}, {});
  // Now four target columns step through the source by about 537 million. Column 0 hits pixel 0;
  // the others fall beyond the image and show index 0.
  copyZoomedArea(shrunk, PixRect(0, 0, 3, 0), source, PixRect(0, 0, huge, 0), PixRect(0, 0, 3, 0));
  EXPECT_EQ(pixel(shrunk, 0, 0), 0x070707);
  for (int x = 1; x < 4; ++x) EXPECT_EQ(pixel(shrunk, x, 0), 0x123456) << x;
  EXPECT_LE(source.longest, 4u);  // the source's two columns and a blank one beside them

  BitmapImage left;
  left.setSizePal({4, 1}, {});
  // The rectangle ends at source column 1, inside the image, but the last step still lands near
  // column -537 million, so every target column is blank.
  copyZoomedArea(left, PixRect(0, 0, 3, 0), source, PixRect(2 - huge, 0, 1, 0), PixRect(0, 0, 3, 0));
  for (int x = 0; x < 4; ++x) EXPECT_EQ(pixel(left, x, 0), 0x123456) << x;
}
