// The DIC file: the fixed files of the format, read and write again,
// the symbol-coordinate model, and damaged files.
#include <gtest/gtest.h>

#include <random>

#include "DicTestSupport.h"
#include "core/Exceptions.h"
#include "core/Trace.h"
#include "image/dic/DicImage.h"
#include "image/dic/DicImageModifier.h"
#include "image/dic/DicPacker.h"

namespace {

const ByteVec kEmpty = {0x44, 0x49, 0x43, 0x2D, 0x56, 0x30, 0x31, 0x2E, 0x30, 0x31, 0x00, 0x00,
                        0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

const ByteVec kOnePixel = {
    0x44, 0x49, 0x43, 0x2D, 0x56, 0x30, 0x31, 0x2E, 0x30, 0x31, 0x00, 0x01, 0x01, 0x01, 0x01, 0x08, 0x04, 0x82,
    0x2C, 0x01, 0x03, 0x00, 0x05, 0x7F, 0x03, 0x01, 0x00, 0xFF, 0x7F, 0x00, 0x00, 0x04, 0x01, 0x00, 0x02, 0x3F,
    0x01, 0x01, 0x00, 0xFF, 0x7F, 0x00, 0x00, 0x04, 0x00, 0x01, 0x00, 0x02, 0x3F, 0x01, 0x01, 0x00, 0x81, 0x7F,
    0x00, 0x00, 0x04, 0x01, 0x00, 0x02, 0x3F, 0x01, 0x01, 0x00, 0x81, 0x7F, 0x00, 0x00, 0x04, 0x01, 0x00, 0x06,
    0x7F, 0x01, 0x01, 0x00, 0xFF, 0x7F, 0x00, 0x00, 0x08, 0x01, 0x00, 0x04, 0x7F, 0x01, 0x01, 0x00, 0xFF, 0x7F,
    0x00, 0x00, 0x08, 0x01, 0x00, 0x02, 0x3F, 0x01, 0x01, 0x00, 0x81, 0x7F, 0x00, 0x00, 0x04, 0x03, 0x02, 0x02,
    0x3F, 0x02, 0x01, 0x00, 0x81, 0x7F, 0x00, 0x00, 0x02};

ByteVec written(DicImage& image) {
  ByteVec out;
  EXPECT_TRUE(image.writeFile(out));
  return out;
}

TEST(DicImage, FixedFiles) {
  DicImage empty;
  EXPECT_EQ(written(empty), kEmpty);
  ASSERT_EQ(kEmpty.size(), 24u);

  DicImage image;
  PclRaster r = dictest::blank(8, 4);
  r.rows[1][2] = 0;
  DicImageModifier(image).addPage(r);
  ASSERT_EQ(kOnePixel.size(), 117u);
  EXPECT_EQ(written(image), kOnePixel);
  EXPECT_TRUE(dictest::allWhite(r));

  for (const ByteVec& file : {kEmpty, kOnePixel}) {
    DicImage back;
    ASSERT_TRUE(back.readFile(file, nullptr));
    EXPECT_EQ(written(back), file);
  }
  DicImage back;
  ASSERT_TRUE(back.readFile(kOnePixel, nullptr));
  ASSERT_EQ(back.getNrOfPages(), 1);
  EXPECT_EQ(back.pages[0].resolution, 300);
  ASSERT_EQ(back.pages[0].placements.size(), 1u);
  EXPECT_EQ(back.pages[0].placements[0].x, 2);
  EXPECT_EQ(back.pages[0].placements[0].y, 1);
  EXPECT_EQ(back.getNrOfColors(), 1);
  EXPECT_EQ(back.getNrOfChaincodes(), 1);
}

TEST(DicImage, HeaderFlagOtherThanOneReadsAsZero) {
  ByteVec file = kEmpty;
  file[14] = 0x05;
  DicImage image;
  ASSERT_TRUE(image.readFile(file, nullptr));
  EXPECT_EQ(image.headerFlag, 0);
  image.reset();
  EXPECT_EQ(image.headerFlag, 1);
  ByteVec wrong = kEmpty;
  wrong[3] = 'X';
  EXPECT_FALSE(image.readFile(wrong, nullptr));
}

TEST(DicImage, IsA4Landscape) {
  struct Case {
    int w, h;
    bool result;
  } cases[] = {{2970, 2100, true}, {3000, 2000, true}, {2100, 2970, false}, {3100, 2000, false}, {2000, 2000, false}};
  for (const Case& c : cases) {
    DicImage image;
    DicPageRecord p;
    p.width = c.w;
    p.height = c.h;
    image.pages.push_back(p);
    EXPECT_EQ(image.isA4Landscape(), c.result) << c.w << "x" << c.h;
  }
  EXPECT_FALSE(DicImage().isA4Landscape());
}

TEST(DicSymbolCoords, Functions) {
  EXPECT_EQ(wrapDelta(60, 100), -40);
  EXPECT_EQ(wrapDelta(-60, 100), 40);
  EXPECT_EQ(wrapDelta(50, 100), 50);
  EXPECT_EQ(wrapDelta(-50, 101), -50);
  const int32_t a[] = {0, 1, -1, 2, -2};
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(zigzag(a[i]), i);
    EXPECT_EQ(unzigzag(i), a[i]);
  }
  struct Case {
    std::vector<int32_t> seen;
    int32_t predicted;
  } cases[] = {{{30, 30, 31}, 30}, {{30, 31, 31}, 31}, {{30, 31}, 31}};
  for (const Case& c : cases) {
    SymbolPairModel model(2);
    EXPECT_EQ(model.getDx(0, 1), SymbolPairModel::NO_PAIR_STATISTICS);
    for (int32_t d : c.seen) model.update(0, 1, d, 0);
    EXPECT_EQ(model.getDx(0, 1), c.predicted);
  }
}

// The SymbolCoords streams of a file: the values of its x and y streams.
std::pair<ValueList, ValueList> symbolCoords(const ByteVec& file, size_t pages) {
  MemoryReadStream in;
  in.setData(file);
  ByteVec skip(11);
  in.read(skip.data(), 11);
  for (size_t i = 0; i < 4 + 4 * pages; ++i) readVarint(in);
  ValueList v;
  for (int s = 0; s < 5; ++s) unpackValues(in, v);
  ValueList x, y;
  unpackValues(in, x);
  unpackValues(in, y);
  return {x, y};
}

TEST(DicSymbolCoords, CodedValues) {
  // One placement at (10, 20) on a 100 x 200 page codes x 19 and y 39.
  DicImage one;
  PclRaster r = dictest::blank(100, 200);
  r.rows[20][10] = 0;
  DicImageModifier(one).addPage(r);
  auto [x, y] = symbolCoords(written(one), 1);
  EXPECT_EQ(x, (ValueList{19}));
  EXPECT_EQ(y, (ValueList{39}));

  // A second glyph of a pair not seen yet, one symbol width to the right.
  DicImage two;
  PclRaster t = dictest::raster({"##..##.", "##..##."});
  // Symbol width 2: the second placement lies at 4, i.e. width + 2 away.
  DicImageModifier(two).addPage(t);
  auto [x2, y2] = symbolCoords(written(two), 1);
  ASSERT_EQ(x2.size(), 2u);
  EXPECT_EQ(x2[1], zigzag(2) + 1);
  EXPECT_EQ(y2[1], 1u);
  PclRaster u = dictest::raster({"##.##.", "##.##."});
  DicImage three;
  DicImageModifier(three).addPage(u);
  auto [x3, y3] = symbolCoords(written(three), 1);
  EXPECT_EQ(x3[1], zigzag(1) + 1);
}

TEST(DicImage, FirstUseCodingOfChaincodeIDs) {
  // Symbols using chain codes 0, 1, 0, 2, 1 in this order code as 0, 0, 1, 0, 2.
  DicImage image;
  PclRaster shapes = dictest::raster({"#", "#"});
  Chaincode a, b, c;
  a.moves = {Chaincode::FLIPH, Chaincode::FLIPV, 0};
  b.moves = {Chaincode::FLIPH, Chaincode::FLIPV, 4, Chaincode::FLIPH, Chaincode::FLIPV, 4};
  c.moves = {0, Chaincode::FLIPH, Chaincode::FLIPV, 0, 0};
  image.chaincodes = {a, b, c};
  image.colorTable = {0};
  for (int id : {0, 1, 0, 2, 1}) {
    Symbol s;
    s.addChaincode(id, 0, 0);
    image.symbols.push_back(s);
  }
  const ByteVec file = written(image);
  MemoryReadStream in;
  in.setData(file);
  ByteVec skip(11);
  in.read(skip.data(), 11);
  for (int i = 0; i < 4; ++i) readVarint(in);
  ValueList v;
  for (int s = 0; s < 3; ++s) unpackValues(in, v);
  unpackValues(in, v);
  EXPECT_EQ(v, (ValueList{0, 0, 1, 0, 2}));
  DicImage back;
  ASSERT_TRUE(back.readFile(file, nullptr));
  EXPECT_EQ(written(back), file);
}

// Pages with many glyphs, holes and colours read back to the same bytes.
TEST(DicImage, ReadWriteIsIdentity) {
  std::mt19937 rng(5);
  DicImage image;
  for (int page = 0; page < 3; ++page) {
    PclRaster r = dictest::blank(300 + 40 * page, 200);
    for (int k = 0; k < 150; ++k) {
      const int x0 = static_cast<int>(rng() % (r.width - 12)), y0 = static_cast<int>(rng() % 190);
      const int kind = static_cast<int>(rng() % 4);
      const uint32_t color = kind == 3 ? 0x0000FF : 0;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) {
          const bool frame = y == 0 || y == 7 || x == 0 || x == 9;
          if (kind == 0 || (kind >= 1 && frame) || (kind == 2 && x == 4 && y == 4))
            r.rows[y0 + y][x0 + x] = color;
        }
    }
    DicImageModifier(image).addPage(r);
    EXPECT_TRUE(dictest::allWhite(r));
  }
  const ByteVec file = written(image);
  DicImage back;
  ASSERT_TRUE(back.readFile(file, nullptr));
  EXPECT_EQ(back.getNrOfPages(), 3);
  EXPECT_EQ(written(back), file);
}

class CountingProgress : public ProgressHandler {
 public:
  bool shouldEscape() override { return ++calls > escapeAfter; }
  void set(double) override {}
  int calls = 0;
  int escapeAfter = 1000;
};

TEST(DicImage, ProgressAndCancel) {
  CountingProgress handler;
  ProgressInfo progress(nullptr, &handler);
  DicImage image;
  EXPECT_TRUE(image.readFile(kOnePixel, &progress));
  EXPECT_GE(handler.calls, 8);
  handler.calls = 0;
  handler.escapeAfter = 3;
  EXPECT_FALSE(image.readFile(kOnePixel, &progress));
}

ByteVec fileWith(std::initializer_list<uint32_t> header, const std::vector<ValueList>& streams) {
  ByteVec out(DicImage::kMagic, DicImage::kMagic + sizeof DicImage::kMagic);
  for (uint32_t v : header) writeVarint(out, v);
  for (const ValueList& s : streams) packValues({8, 63, 16383}, out, s);
  return out;
}

TEST(DicImage, DamagedFilesFailCleanly) {
  const ValueList pixel = {0, 1, 2};
  const std::vector<ByteVec> hostile = {
      // Chain code ID past the list.
      fileWith({1, 1, 1, 1, 8, 4, 300, 1}, {pixel, {0}, {}, {2}, {0}, {3}, {1}, {0}, {0, 0, 0}}),
      // Symbol ID past the list.
      fileWith({1, 1, 1, 1, 8, 4, 300, 1}, {pixel, {0}, {}, {0}, {5}, {3}, {1}, {0}, {0, 0, 0}}),
      // Colour ID past the table.
      fileWith({1, 1, 1, 1, 8, 4, 300, 1}, {pixel, {0}, {}, {0}, {0}, {3}, {1}, {3}, {0, 0, 0}}),
      // More placements than symbol IDs.
      fileWith({1, 1, 1, 1, 8, 4, 300, 0x80000000u}, {pixel, {0}, {}, {0}, {0}, {3}, {1}, {0}, {0, 0, 0}}),
      // A page of width 0 with a placement.
      fileWith({1, 1, 1, 1, 0, 4, 300, 1}, {pixel, {0}, {}, {0}, {0}, {3}, {1}, {0}, {0, 0, 0}}),
      // A symbol of 2^32 chain codes, and one of 2^31.
      fileWith({1, 1, 1, 1, 8, 4, 300, 1}, {pixel, {0xFFFFFFFFu}, {}, {0}, {0}, {3}, {1}, {0}, {0, 0, 0}}),
      fileWith({1, 1, 1, 1, 8, 4, 300, 1}, {pixel, {0x80000000u}, {}, {0}, {0}, {3}, {1}, {0}, {0, 0, 0}}),
      // Fewer colour IDs than symbols.
      fileWith({1, 1, 1, 1, 8, 4, 300, 1}, {pixel, {0}, {}, {0}, {0}, {3}, {1}, {}, {0, 0, 0}}),
      // A chain code that climbs above its first row.
      fileWith({1, 1, 1, 1, 8, 4, 300, 1}, {{1, 2, 2, 1, 2, 2}, {0}, {}, {0}, {0}, {3}, {1}, {0}, {0, 0, 0}}),
      // A hole placed outside its symbol.
      fileWith({2, 1, 1, 1, 8, 4, 300, 1}, {{0, 1, 2, 0, 1, 2}, {1}, {0, 9}, {0, 0}, {0}, {3}, {1}, {0}, {0, 0, 0}}),
      // 2^31 pages.
      fileWith({0, 0, 0x80000000u, 1}, {}),
      // Pages beyond the page bound, without placements: refused before a
      // page is built (a 65535 x 65535 page would be drawn into 512 MB).
      fileWith({0, 0, 1, 1, 65535, 65535, 300, 0}, {{}, {}, {}, {}, {}, {}, {}, {}, {}}),
      fileWith({0, 0, 1, 1, 40000, 8, 300, 0}, {{}, {}, {}, {}, {}, {}, {}, {}, {}}),
      fileWith({0, 0, 1, 1, 32767, 16384, 300, 0}, {{}, {}, {}, {}, {}, {}, {}, {}, {}}),
  };
  for (size_t i = 0; i < hostile.size(); ++i) {
    TRACE_SCOPE("test");
    DicImage image;
    EXPECT_FALSE(image.readFile(hostile[i], nullptr)) << i;
  }
  // The largest page the bound allows reads.
  {
    TRACE_SCOPE("test");
    DicImage image;
    EXPECT_TRUE(image.readFile(fileWith({0, 0, 1, 1, 32767, 8192, 300, 0}, {{}, {}, {}, {}, {}, {}, {}, {}, {}}),
                               nullptr))
        << traceGetError();
  }
  // A short file whose symbols would need more than 2^25 rows: a vertical
  // line of 1000 rows used by 40000 symbols.
  ValueList line(999, 2);
  line.insert(line.end(), {0, 1});
  line.insert(line.end(), 1000, 2);
  ValueList ones(40000, 1);
  ones[0] = 0;
  const ByteVec tall = fileWith({1, 40000, 1, 1, 8, 4, 300, 0}, {line, ValueList(40000, 0), {}, ones, {}, {}, {}, ones, {0, 0, 0}});
  EXPECT_LT(tall.size(), 400u);
  DicImage tallImage;
  EXPECT_FALSE(tallImage.readFile(tall, nullptr));
  EXPECT_EQ(tallImage.getNrOfChaincodes(), 1);
  EXPECT_EQ(tallImage.getNrOfSymbols(), 40000);
  // Every cut of a good file fails.
  for (size_t n = 0; n < kOnePixel.size(); ++n) {
    DicImage image;
    EXPECT_FALSE(image.readFile(ByteVec(kOnePixel.begin(), kOnePixel.begin() + static_cast<long>(n)), nullptr)) << n;
  }
}

}  // namespace
