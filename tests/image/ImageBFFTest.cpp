// BFF codec: run codes, page chains, multi-page files, damaged chains.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/Trace.h"
#include "image/ImageBFF.h"
#include "image/ImagePalette.h"
#include "ImageTestSupport.h"

using namespace imagetest;

namespace {
// Checks the BFF code on three levels: single line records through BffWriter and BffReader, whole
// images through save and load, and byte strings built by hand that a reader has to refuse. The
// helpers turn runs into rows and rows into record bytes, or feed bytes to an ImageReaderBFF with
// the page taken from image.pageNr. Files are chains of page records whose offsets lead to the
// previous and next record, so the chain tests depend on the order of their saves and loads.
// Refusals are told apart by the trace error text, which the table test clears before each case.
ByteVec lineBytes(const std::vector<uchar>& row) {
  ByteBuffer buffer;
  MEMRandomAccessStore store(&buffer);
  BffWriter writer(&store);
  EXPECT_TRUE(writer.writeLine(row.data(), row.size()));
  return buffer.toVector();
}

// Appends the runs in the order given, so {{3, 0xFF}, {7, 0}} becomes three 0xFF bytes followed by
// seven zero bytes. A count must not be negative, since it is cast to size_t.
ByteVec rowOf(std::initializer_list<std::pair<int, uchar>> runs) {
  ByteVec row;
  for (auto [n, v] : runs) row.insert(row.end(), static_cast<size_t>(n), v);
  return row;
}

// A page image of width 10 whose row y has y + 1 black pixels on the left.
void fillPage(BitmapImage& image, int height, int shift) {
  image.setSizePal({10, height}, standardPalette(3));
  for (int y = 0; y < height; ++y) {
    ImageLine line(10, 255);
    // The count wraps at the width of 10, so a row has between 1 and 10 black pixels. With shift
    // 3, row 0 gets 4 black pixels and row 5 gets 9, which keeps two pages distinguishable.
    for (int x = 0; x <= (y + shift) % 10; ++x) line[x] = 0;
    image.writeLine(0, 10, line, y);
  }
}

int32_t be32(const ByteVec& v, size_t at) {
  // The bytes are widened to unsigned before shifting, so a top byte of 0x80 or more does not
  // shift into a sign bit; FF FF FF FF gives -1. There is no bounds check: the caller must have at
  // + 3 inside the vector.
  return static_cast<int32_t>((uint32_t{v[at]} << 24) | (uint32_t{v[at + 1]} << 16) | (uint32_t{v[at + 2]} << 8) | v[at + 3]);
}

bool readMemory(const ByteVec& bytes, BitmapImage& image, int pageNr) {
  ByteBuffer buffer(bytes);
  MEMRandomAccessStore store(&buffer);
  ImageReaderBFF reader;
  reader.connect(&image, nullptr);
  // The reader takes the page to decode from the image, so this has to be set before readStore.
  image.pageNr = pageNr;
  return reader.readStore(store);
}
}  // namespace

TEST(BffCodec, LineRecords) {
  // A record is FF FF, a two-byte count of run code bytes, then the runs, white first. Here two
  // code bytes follow: 3 white and 7 black.
  EXPECT_EQ(lineBytes(rowOf({{3, 0xFF}, {7, 0}})), (ByteVec{0xFF, 0xFF, 0x00, 0x02, 0x03, 0x07}));
  // A row that starts black still opens with a white run, of length 0, because colours alternate
  // from white.
  EXPECT_EQ(lineBytes(rowOf({{5, 0}})), (ByteVec{0xFF, 0xFF, 0x00, 0x02, 0x00, 0x05}));
  // Runs above 127 take two bytes with the top bit set: 200 is 0x00C8, stored as 80 C8. That
  // leaves 15 bits for the length, so 32767, stored as FF FF, is the longest run of one code.
  EXPECT_EQ(lineBytes(rowOf({{200, 0xFF}})), (ByteVec{0xFF, 0xFF, 0x00, 0x02, 0x80, 0xC8}));
  EXPECT_EQ(lineBytes(rowOf({{32767, 0xFF}})), (ByteVec{0xFF, 0xFF, 0x00, 0x02, 0xFF, 0xFF}));
  {
    // A wider row would not read back: refused, nothing written.
    TRACE_SCOPE("test");
    ByteBuffer wide;
    MEMRandomAccessStore wideStore(&wide);
    const ByteVec row = rowOf({{32768, 0xFF}});
    traceClearError();
    EXPECT_FALSE(BffWriter(&wideStore).writeLine(row.data(), row.size()));
    EXPECT_NE(std::string(traceGetError()).find("linelen=32768 too long"), std::string::npos) << traceGetError();
    EXPECT_EQ(wide.size(), 0u);
  }

  // Three code bytes hold two runs: 81 00 is a two-byte code for 256 white pixels, and 05 is 5
  // black ones.
  ByteBuffer buffer(ByteVec{0xFF, 0xFF, 0x00, 0x03, 0x81, 0x00, 0x05});
  MEMRandomAccessStore store(&buffer);
  BffReader reader(&store);
  // The filler 0x77 is neither black nor white, so it shows where readLine stopped writing: 256 +
  // 5 = 261 pixels are set and index 261 keeps its filler.
  ByteVec line(300, 0x77);
  ASSERT_TRUE(reader.readLine(line));
  EXPECT_EQ(ByteVec(line.begin(), line.begin() + 256), ByteVec(256, 0xFF));
  EXPECT_EQ(ByteVec(line.begin() + 256, line.begin() + 261), ByteVec(5, 0x00));
  EXPECT_EQ(line[261], 0x77);

  BffWriter writer(&store);
  // Lengths that no run code can hold and rows without pixels are refused by return value.
  EXPECT_FALSE(writer.putRun(0x10000));
  EXPECT_FALSE(writer.writeLine(line.data(), 0));
}

TEST(BffCodec, PageChainOfWrittenFiles) {
  TempDir dir;
  std::string path = dir.file("pages.bff");
  BitmapImage page1;
  fillPage(page1, 4, 0);
  ASSERT_TRUE(page1.save(path.c_str())) << traceGetError();
  ByteVec file = readBytes(path);
  ASSERT_GE(file.size(), 20u);
  EXPECT_EQ(file[0], 0xFF);
  EXPECT_EQ(file[1], 0xFE);
  // A page record is FF FE, then two big-endian offsets: previous at +2 and next at +6, each
  // relative to the record itself. The first record has no predecessor, which is written as -1.
  EXPECT_EQ(be32(file, 2), -1);
  int32_t s = be32(file, 6);
  // After the page comes an open record of 10 bytes that ends the file. It points back by -s, and
  // its next offset is -1 because no page follows yet.
  ASSERT_EQ(static_cast<size_t>(s) + 10, file.size());
  EXPECT_EQ(ByteVec(file.begin() + s - 4, file.begin() + s), (ByteVec{0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(be32(file, static_cast<size_t>(s) + 2), -s);
  EXPECT_EQ(be32(file, static_cast<size_t>(s) + 6), -1);

  BitmapImage page2;
  fillPage(page2, 6, 3);
  // Saving to an existing BFF file appends: the open record at s becomes the record of page 2, and
  // a new open record follows at the end.
  ASSERT_TRUE(page2.save(path.c_str()));
  file = readBytes(path);
  int32_t s2 = static_cast<int32_t>(file.size()) - 10;
  EXPECT_EQ(be32(file, static_cast<size_t>(s) + 6), s2 - s);
  EXPECT_EQ(be32(file, static_cast<size_t>(s2) + 2), s - s2);

  BitmapImage count;
  // A page count of -1 asks the load to count the pages. The open record at the end is not
  // counted, hence 2 and not 3.
  count.nrOfPages = -1;
  ASSERT_TRUE(count.loadFirstPage(path.c_str(), "bff", nullptr));
  EXPECT_EQ(count.nrOfPages, 2);

  BitmapImage read;
  ASSERT_TRUE(read.load(path.c_str())) << traceGetError();
  for (int y = 0; y < 4; ++y) EXPECT_EQ(row(read, y), row(page1, y));
  // The next page is relative to the page loaded before, so this step needs the preceding load. It
  // also replaces the size, 10 x 4 by 10 x 6.
  ASSERT_TRUE(read.loadFormat(path.c_str(), "bff", Image::kNextPage, nullptr)) << traceGetError();
  EXPECT_EQ(read.pageNr, 2);
  ImageSize size;
  read.getSizePal(size, nullptr);
  EXPECT_EQ(size, (ImageSize{10, 6}));
  for (int y = 0; y < 6; ++y) EXPECT_EQ(row(read, y), row(page2, y));
  // The third record is the open one and has no lines, so selecting it fails. The same image must
  // still be able to go back to page 1 afterwards.
  read.pageNr = 3;
  EXPECT_FALSE(read.loadFormat(path.c_str(), "bff", Image::kSelectedPage, nullptr));
  read.pageNr = 1;
  ASSERT_TRUE(read.loadFormat(path.c_str(), "bff", Image::kSelectedPage, nullptr));
  EXPECT_EQ(row(read, 3), row(page1, 3));
}

TEST(BffCodec, SinglePageFilesAndShortLines) {
  TRACE_SCOPE("test");
  // No page record: lines from offset 0. The second line covers 3 pixels
  // only, so its other pixels stay as in the first row.
  ByteVec file{0xFF, 0xFF, 0x00, 0x02, 0x02, 0x03, 0xFF, 0xFF, 0x00, 0x02, 0x00, 0x03, 0xFF, 0xFF, 0xFF, 0xFF};
  BitmapImage image;
  ASSERT_TRUE(readMemory(file, image, 1)) << traceGetError();
  EXPECT_EQ(row(image, 0), (std::vector<int32_t>{255, 255, 0, 0, 0}));
  EXPECT_EQ(row(image, 1), (std::vector<int32_t>{0, 0, 0, 0, 0}));
  EXPECT_FALSE(readMemory(file, image, 2));
  EXPECT_NE(std::string(traceGetError()).find("Tried to select page 2 of single page document"), std::string::npos);

  ByteVec overflow = file;
  // Byte 11 is the black run of the second line. A run of 9 does not fit the width of 5 that the
  // first line (2 white + 3 black) set.
  overflow[11] = 0x09;
  EXPECT_FALSE(readMemory(overflow, image, 1));
  EXPECT_NE(std::string(traceGetError()).find("Overflow"), std::string::npos);

  TempDir dir;
  BitmapImage two;
  two.setSizePal({4, 1}, standardPalette(1));
  EXPECT_FALSE(two.save(dir.file("a.bff").c_str()));
  EXPECT_NE(std::string(traceGetError()).find("Grayscalimage expected"), std::string::npos);
  Palette whiteFirst = standardPalette(3);
  // Same grey values in reverse order: the writer wants black at index 0, so the order of the
  // palette matters as well as its size.
  std::reverse(whiteFirst.begin(), whiteFirst.end());
  BitmapImage inverted;
  inverted.setSizePal({4, 1}, whiteFirst);
  EXPECT_FALSE(inverted.save(dir.file("b.bff").c_str()));
  EXPECT_NE(std::string(traceGetError()).find("MinIsBlack needed"), std::string::npos);
}

TEST(BffCodec, DamagedFilesFailCleanly) {
  TRACE_SCOPE("test");
  // Builds a 10-byte page record, most significant byte first: 19 becomes 00 00 00 13 and -19
  // becomes FF FF FF ED.
  auto sop = [](int32_t prev, int32_t next) {
    ByteVec v{0xFF, 0xFE};
    for (int32_t x : {prev, next})
      for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<uchar>(static_cast<uint32_t>(x) >> s));
    return v;
  };
  auto cat = [](std::initializer_list<ByteVec> parts) {
    ByteVec v;
    for (const ByteVec& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
  };
  ByteVec line{0xFF, 0xFF, 0x00, 0x01, 0x04};
  ByteVec eop{0xFF, 0xFF, 0xFF, 0xFF};
  ByteVec onePage = cat({sop(-1, 19), line, eop, sop(-19, -1)});
  // Three runs of 32767 add up to 98301 pixels, from a record of only 10 bytes.
  ByteVec wideLine{0xFF, 0xFF, 0x00, 0x06, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  ByteVec manyLines;
  // Each record has no run codes and costs 4 bytes. Used three times after a line of 32767 pixels,
  // they give 9001 rows, about 295 million pixels, from a file of some 36 KB.
  for (int i = 0; i < 3000; ++i) manyLines.insert(manyLines.end(), {0xFF, 0xFF, 0x00, 0x00});
  struct Case {
    const char* what;
    ByteVec bytes;
    int pageNr;
    const char* text;
  } cases[] = {
      {"loop back", cat({sop(-1, 19), line, eop, sop(-19, -19)}), 3, "Damaged page chain"},
      {"next past the end", cat({sop(-1, 1000), line, eop}), 2, "Damaged page chain"},
      {"lone record of a failed write", cat({sop(-1, 0)}), 2, "Tried to access page 2 on 1 page document"},
      {"page beyond the chain", onePage, 3, "Tried to access page 3 on 2 page document"},
      {"page 0", onePage, 0, "Invalid page-nr 0"},
      {"chain not at a record", cat({sop(-1, 12), line, eop}), 2, "Expected SOP-code"},
      {"open record selected", onePage, 2, ""},
      {"no end of page", cat({sop(-1, 19), line}), 1, ""},
      {"line cut", cat({sop(-1, 19), ByteVec{0xFF, 0xFF, 0x00, 0x09, 0x04}}), 1, ""},
      {"run code cut", cat({sop(-1, 19), ByteVec{0xFF, 0xFF, 0x00, 0x01, 0x84}, eop}), 1, "cut off"},
      {"not a line", cat({sop(-1, 19), ByteVec{0x01, 0x02}, eop}), 1, "Expected SOL-code"},
      {"page without lines", cat({sop(-1, 19), eop}), 1, "Page without lines"},
      {"width above 65535", cat({wideLine, eop}), 1, "Invalid page width"},
      // A pixel a byte in the target: a line of 8 bytes would cost 32 KB.
      {"width above 32767", cat({ByteVec{0xFF, 0xFF, 0x00, 0x03, 0xFF, 0xFF, 0x01}, eop}), 1,
       "Invalid page width 32768: lines beyond 32767 pixels"},
      {"too many pixels", cat({ByteVec{0xFF, 0xFF, 0x00, 0x02, 0xFF, 0xFF}, manyLines, manyLines, manyLines}), 1, "Page of more than"},
      {"empty", {}, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BitmapImage image;
    traceClearError();
    EXPECT_FALSE(readMemory(c.bytes, image, c.pageNr));
    // An empty text is found in any message, so those cases check only that the read fails.
    EXPECT_NE(std::string(traceGetError()).find(c.text), std::string::npos) << traceGetError();
  }
  // Counting stops at damaged chains too.
  for (const ByteVec& bytes : {cat({sop(-1, 19), line, eop, sop(-19, -19)}), cat({sop(-1, 1000)})}) {
    // The first chain returns from offset 19 to 0 and would be counted forever; the second points
    // beyond the end of its 10 bytes.
    ByteBuffer buffer(bytes);
    MEMRandomAccessStore store(&buffer);
    BffReader reader(&store);
    int32_t count = 0;
    EXPECT_FALSE(reader.getNrOfPages(count));
  }
  // The writer refuses to append to a damaged chain and to non-BFF files.
  TempDir dir;
  BitmapImage page;
  fillPage(page, 2, 0);
  writeBytes(dir.file("loop.bff"), cat({sop(-1, 19), line, eop, sop(-19, -19)}));
  EXPECT_FALSE(page.save(dir.file("loop.bff").c_str()));
  writeBytes(dir.file("text.bff"), ByteVec{'h', 'e', 'l', 'l', 'o'});
  EXPECT_FALSE(page.save(dir.file("text.bff").c_str()));
  EXPECT_NE(std::string(traceGetError()).find("SOP-code expected"), std::string::npos);
  // A lone record left by a failed first write is reused as the open record.
  writeBytes(dir.file("lone.bff"), cat({sop(-1, 0)}));
  ASSERT_TRUE(page.save(dir.file("lone.bff").c_str())) << traceGetError();
  BitmapImage back;
  ASSERT_TRUE(back.load(dir.file("lone.bff").c_str())) << traceGetError();
  EXPECT_EQ(row(back, 1), row(page, 1));
}
