// The bit-normalised TIFF writer, its row sources and the conversion of
// TIFF files; the pages are checked with libtiff's tools.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/FileIO.h"
#include "core/RandomAccessStore.h"
#include "core/Trace.h"
#include "image/FaxDecoder.h"
#include "image/FaxImageRows.h"
#include "image/FaxTestSupport.h"
#include "image/ImagePalette.h"
#include "image/ImageWriterBitNormal.h"
#include "image/RefImage.h"
#include "image/TiffTagFilter.h"
#include "../core/TraceTestSupport.h"

namespace {

// One 12-byte directory entry as stored. Value is the raw last field: the value itself if it fits
// into four bytes, otherwise a file offset to it.
struct Entry {
  uint16_t tag, type;
  uint32_t count, value;
};
struct Directory {
  uint32_t offset = 0;
  std::vector<Entry> entries;
  // Gives null for a missing tag. The pointer leads into entries, so it is valid just as long as
  // this Directory is alive and unchanged.
  const Entry* find(uint16_t tag) const {
    for (const Entry& e : entries)
      if (e.tag == tag) return &e;
    return nullptr;
  }
};

// A read past the end gives 0, which the directory walk takes as the end of the chain. The top
// byte is cast before the shift because shifting it as an int could reach the sign bit.
uint32_t le32(const ByteVec& f, size_t at) {
  return at + 4 <= f.size() ? f[at] | (f[at + 1] << 8) | (f[at + 2] << 16) | (static_cast<uint32_t>(f[at + 3]) << 24) : 0;
}
uint32_t le16(const ByteVec& f, size_t at) { return at + 2 <= f.size() ? f[at] | (f[at + 1] << 8) : 0; }

// Follows the chain from the offset at byte 4 of the header until a next pointer is 0. The limit
// of 100 directories ends the walk if a wrong pointer makes the chain loop.
std::vector<Directory> directories(const ByteVec& f) {
  std::vector<Directory> out;
  uint32_t offset = le32(f, 4);
  while (offset != 0 && out.size() < 100) {
    Directory d;
    d.offset = offset;
    const uint32_t n = le16(f, offset);
    for (uint32_t i = 0; i < n; ++i) {
      // A directory is a 2-byte count, the entries, and a 4-byte next pointer. With 12 entries at
      // offset 34, the first entry lies at 36 and the next pointer at 34 + 2 + 144 = 180.
      const size_t at = offset + 2 + 12 * i;
      d.entries.push_back({static_cast<uint16_t>(le16(f, at)), static_cast<uint16_t>(le16(f, at + 2)), le32(f, at + 4),
                           le32(f, at + 8)});
    }
    out.push_back(d);
    offset = le32(f, offset + 2 + 12 * n);
  }
  return out;
}

ByteVec fileBytes(const std::string& path) {
  ByteVec bytes;
  readFile(bytes, path);
  return bytes;
}

// The same size and seed give the same page, so a test can make it again for a comparison. Index 0
// is white and 1 is black; the resolutions are the fractions 2040/10 = 204 and 1960/10 = 196.
void bilevelPage(BitmapImage& image, int32_t width, int32_t height, unsigned seed) {
  const Page p = makeTestPage(width, height, seed);
  image.setSizePal({width, height}, Palette{0xFFFFFFu, 0u});
  ImageLine line(static_cast<size_t>(width));
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) line[static_cast<size_t>(x)] = p.get(x, y) ? 1 : 0;
    image.writeLine(0, width, line, y);
  }
  image.physicalDimension.setXResolution(2040, 10);
  image.physicalDimension.setYResolution(1960, 10);
}

// tiffcp -c none of every page, then tifftopnm of the chosen page.
bool peerPixels(const TempDir& dir, const std::string& path, int page, PnmPixels& out) {
  // Unpacking every page first means that a damaged page fails the check even when another page
  // was chosen. Pages count from 0, as in tiffcp's "file,N" form.
  const std::string plain = dir.file("plain.tif");
  const std::string pnm = dir.file("plain.pnm");
  const std::string command = "tiffcp -c none '" + path + "' '" + plain + "' && tiffcp '" + plain + ",'" +
                              std::to_string(page) + " '" + dir.file("one.tif") + "' && tifftopnm '" +
                              dir.file("one.tif") + "' > '" + pnm + "' 2>/dev/null";
  // Calls that share a directory reuse these names, so the previous call's results are removed
  // before the tools run.
  std::remove(plain.c_str());
  std::remove(dir.file("one.tif").c_str());
  // The commands are joined with &&, so one failing tool makes the exit status nonzero and the
  // picture is not loaded at all.
  return std::system(command.c_str()) == 0 && loadPnm(pnm, out);
}

}  // namespace

TEST(BitNormalTiff, TextPagesDecodedByLibtiff) {
  TRACE_SCOPE("test");
  const std::string fixtures = tiffFixtures();
  TempDir dir;
  BitmapImage page;
  ASSERT_TRUE(loadBilevel(fixtures + "/page.pbm", page));
  PnmPixels ref;
  // The reference is read apart from the BitmapImage, so the same pixels serve to check libtiff's
  // result and our own reader.
  ASSERT_TRUE(loadPnm(fixtures + "/page.pbm", ref));
  for (const char* variant : {"ntif", "tif3"}) {
    const std::string path = dir.file(std::string("page.") + variant);
    ASSERT_TRUE(page.saveFormat(path.c_str(), variant, nullptr)) << variant << traceGetError();
    PnmPixels theirs;
    ASSERT_TRUE(peerPixels(dir, path, 0, theirs)) << variant;
    EXPECT_EQ(theirs.rgb, ref.rgb) << variant;
    BitmapImage back;  // and through our own reader
    ASSERT_TRUE(back.loadFirstPage(path.c_str(), variant, nullptr)) << traceGetError();
    EXPECT_EQ(imageRgb(back), ref.rgb) << variant;
    EXPECT_EQ(back.physicalDimension.xNumerator, 2000);
    EXPECT_EQ(back.warningEmitted, 0) << variant;
    const ByteVec bytes = fileBytes(path);
    ASSERT_EQ(directories(bytes).size(), 1u);
    const Directory d = directories(bytes)[0];
    EXPECT_EQ(d.entries.size(), 12u);
    // Tag 259 is the compression: 4 is Group 4, written for ntif, and 3 is Group 3, written for
    // tif3.
    EXPECT_EQ(d.find(259)->value, std::string(variant) == "ntif" ? 4u : 3u);
    const Entry* software = d.find(305);
    ASSERT_NE(software, nullptr);
    // The software name is longer than four bytes, so the entry's value is the offset of its
    // zero-terminated text.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + software->value)), "Quorvant");
  }
}

TEST(BitNormalTiff, StripLayout) {
  struct Case {
    int32_t width, height;
    uint32_t rowsPerStrip, strips;
  } cases[] = {{1728, 2200, 37, 60}, {65535, 3, 1, 3}, {100, 20, 655, 1}};
  TempDir dir;
  for (const Case& c : cases) {
    TRACE_SCOPE("test");
    BitmapImage image;
    bilevelPage(image, c.width, c.height, 3);
    const std::string path = dir.file("layout.ntif");
    // Saving to an existing file appends a page, while this test reads the first directory, so
    // each case must start without the file.
    std::remove(path.c_str());
    ASSERT_TRUE(image.saveFormat(path.c_str(), "ntif", nullptr)) << traceGetError();
    const ByteVec bytes = fileBytes(path);
    const Directory d = directories(bytes).at(0);
    EXPECT_EQ(d.find(278)->value, c.rowsPerStrip) << c.width;
    const Entry* offsets = d.find(273);
    const Entry* counts = d.find(279);
    EXPECT_EQ(offsets->count, c.strips) << c.width;
    EXPECT_EQ(counts->count, c.strips) << c.width;
    // The file ends with the directory's next pointer.
    EXPECT_EQ(d.offset + 2 + 12 * 12 + 4, bytes.size());
    // TIFF wants directories to begin at an even offset, whatever length the strip data before
    // them has.
    EXPECT_EQ(d.offset % 2, 0u);
    uint32_t lastOffset;
    if (c.strips == 1) {
      EXPECT_EQ(offsets->type, 3);  // inline SHORT
      // The only strip starts right behind the 8-byte header.
      EXPECT_EQ(offsets->value, 8u);
      lastOffset = offsets->value;
    } else {
      // With three or more strips the offsets no longer fit into the entry, so its value points to
      // a table of 2-byte or 4-byte numbers, depending on the type.
      const uint32_t size = offsets->type == 3 ? 2 : 4;
      lastOffset = size == 2 ? le16(bytes, offsets->value + 2 * (c.strips - 1)) : le32(bytes, offsets->value + 4 * (c.strips - 1));
      // The offsets rise from strip to strip, so the last one decides whether SHORT, type 3, is
      // enough for the table or LONG, type 4, is needed.
      EXPECT_EQ(offsets->type, lastOffset < 65536 ? 3 : 4) << c.width;
    }
    EXPECT_GE(lastOffset, 8u);
    PnmPixels theirs;
    ASSERT_TRUE(peerPixels(dir, path, 0, theirs));
    EXPECT_EQ(theirs.rgb, imageRgb(image)) << c.width;
  }
}

TEST(BitNormalTiff, Tif3Layout) {
  TRACE_SCOPE("test");
  TempDir dir;
  BitmapImage image;
  bilevelPage(image, 300, 40, 9);
  const std::string path = dir.file("x.tif3");
  ASSERT_TRUE(image.saveFormat(path.c_str(), "tif3", nullptr));
  const ByteVec bytes = fileBytes(path);
  const Directory d = directories(bytes).at(0);
  EXPECT_EQ(d.offset, 34u);  // 8 header + 8 + 8 resolutions + 9 "Quorvant", aligned
  const Entry* offsets = d.find(273);
  EXPECT_EQ(offsets->type, 4);
  // Here the strip follows the directory instead of preceding it: 34 + 2 + 144 + 4 = 184.
  EXPECT_EQ(offsets->value, d.offset + 2 + 12 * 12 + 4);
  // The single strip runs to the end of the file, so its byte count is whatever remains after its
  // offset.
  EXPECT_EQ(d.find(279)->value, bytes.size() - offsets->value);
  EXPECT_EQ(d.find(278)->value, 40u);
  // The strip: leading EOL, and it ends with RTC and the flush byte.
  EXPECT_EQ(bytes[offsets->value], 0x00);
  // An EOL code is eleven zero bits and a one. Here further zero bits come before it, so that it
  // ends exactly at a byte boundary, 00 01.
  EXPECT_EQ(bytes[offsets->value + 1], 0x01);
  EXPECT_EQ(bytes.back(), 0x00);
  EXPECT_EQ(bytes[bytes.size() - 2], 0x01);
  // Our decoder reads the strip row by row.
  Fax4DecodeStream* s = openFax4DecodeStream(bytes.data() + offsets->value, static_cast<int32_t>(d.find(279)->value), 300);
  // The decoder gets the strip with its leading EOL and the row width; the rows have to be read in
  // order from one stream.
  Page out(300, 40);
  for (int y = 0; y < 40; ++y) ASSERT_EQ(fax3DecodeRow(s, out.row(y)), 0);
  closeFax4DecodeStream(s);
  // 300 pixels end in the middle of a byte. The unused bits of each row are cleared, or the
  // comparison of whole pages could fail on bits that are no pixels.
  out.clearPadding();
  EXPECT_EQ(out, makeTestPage(300, 40, 9));
}

TEST(BitNormalTiff, AppendedPages) {
  for (const char* variant : {"ntif", "tif3"}) {
    TRACE_SCOPE("test");
    TempDir dir;
    const std::string path = dir.file(std::string("multi.") + variant);
    BitmapImage pages[3];
    for (int i = 0; i < 3; ++i) {
      // The pages differ in width, height and seed, so a page that was lost, repeated or put in
      // the wrong place shows up in the comparison.
      bilevelPage(pages[i], 200 + 17 * i, 30 + i, 20 + i);
      ASSERT_TRUE(pages[i].saveFormat(path.c_str(), variant, nullptr)) << traceGetError();
      const ByteVec bytes = fileBytes(path);
      const std::vector<Directory> dirs = directories(bytes);
      ASSERT_EQ(dirs.size(), static_cast<size_t>(i + 1));
      // Tag 254 is the subfile type, where 2 marks a page of a multi-page file. A lone page has 0,
      // so appending the second page must also change the directory of the first.
      for (const Directory& d : dirs) EXPECT_EQ(d.find(254)->value, i == 0 ? 0u : 2u) << variant << i;
    }
    // Every page is decoded again after the last append, which shows that appending left the
    // earlier strips intact.
    for (int i = 0; i < 3; ++i) {
      PnmPixels theirs;
      ASSERT_TRUE(peerPixels(dir, path, i, theirs)) << variant << i;
      EXPECT_EQ(theirs.rgb, imageRgb(pages[i])) << variant << i;
    }
  }
}

// The writer keeps where the last page's next-directory offset lies for the
// file as it left it; a file another program rewrote in between is walked.
TEST(BitNormalTiff, AppendingToAFileRewrittenInBetween) {
  TRACE_SCOPE("test");
  TempDir dir;
  const std::string path = dir.file("rewritten.tif");
  BitmapImage pages[3];
  for (int i = 0; i < 3; ++i) bilevelPage(pages[i], 120 + 8 * i, 20, 40 + i);
  ASSERT_TRUE(pages[0].saveFormat(path.c_str(), "ntif", nullptr)) << traceGetError();
  // libtiff writes the directory before the next page's data, not at the end.
  const std::string copy = dir.file("copy.tif");
  // Naming the file twice as input gives a copy with its page doubled. The mv then puts it under
  // the old name, so the path is the same but the layout is not.
  ASSERT_EQ(std::system(("tiffcp '" + path + "' '" + path + "' '" + copy + "' && mv '" + copy + "' '" + path + "'").c_str()), 0);
  ASSERT_EQ(directories(fileBytes(path)).size(), 2u);
  ASSERT_TRUE(pages[2].saveFormat(path.c_str(), "ntif", nullptr)) << traceGetError();
  // Three directories show that the new page was linked behind the last one; a write at a
  // remembered but outdated place would break the chain.
  ASSERT_EQ(directories(fileBytes(path)).size(), 3u);
  PnmPixels theirs;
  ASSERT_TRUE(peerPixels(dir, path, 2, theirs));
  EXPECT_EQ(theirs.rgb, imageRgb(pages[2]));
  // The first page is read again to show that the append overwrote none of the data that tiffcp
  // had arranged.
  ASSERT_TRUE(peerPixels(dir, path, 0, theirs));
  EXPECT_EQ(theirs.rgb, imageRgb(pages[0]));
}

TEST(BitNormalTiff, SkipNewSubfileType) {
  TempDir dir;
  const std::string path = dir.file("skip.ntif");
  {
    // The writer's option is switched on through the trace setting, so the capture has to live
    // during the save. The block ends it before the file is examined.
    TraceCapture trace("skip-NewSubfileType");
    TRACE_SCOPE("test");
    BitmapImage image;
    bilevelPage(image, 64, 8, 1);
    ASSERT_TRUE(image.saveFormat(path.c_str(), "ntif", nullptr));
  }
  const Directory d = directories(fileBytes(path)).at(0);
  // One entry fewer than the usual 12. Entries are sorted by tag, so without 254 the first is 256,
  // the image width.
  ASSERT_EQ(d.entries.size(), 11u);
  EXPECT_EQ(d.entries[0].tag, 256);
}

TEST(BitNormalTiff, Failures) {
  TempDir dir;
  struct Case {
    const char* name;
    // Each case prepares an image that the writer must refuse. The lambdas capture nothing, which
    // lets them convert to plain function pointers.
    void (*make)(BitmapImage&);
    const char* error;
  } cases[] = {
      {"no unit", [](BitmapImage& i) { i.setSizePal({16, 2}, Palette{0xFFFFFFu, 0u}); }, "Invalid physical-dimension"},
      {"grey", [](BitmapImage& i) {
         Palette ramp;
         makeGreyPal(ramp);
         i.setSizePal({16, 2}, ramp);
         // The grey ramp itself is accepted. The refusal comes from the value 128 in row 1,
         // neither black nor white, and the message names that row.
         ImageLine line(16, 128);
         i.writeLine(0, 16, line, 1);
         i.physicalDimension.setXResolution(1, 1);
         i.physicalDimension.setYResolution(1, 1);
       }, "No bilevel image, y=1, lineBuf[0]=128"},
      {"three entries", [](BitmapImage& i) { i.setSizePal({16, 2}, Palette(3, 0)); }, "Unexpected palette size: 3"},
      {"colour palette", [](BitmapImage& i) { i.setSizePal({16, 2}, Palette{0xFF0000u, 0u}); }, "No greyscale palette"},
      {"empty", [](BitmapImage& i) { i.setSizePal({0, 0}, Palette{0xFFFFFFu, 0u}); }, "Invalid image size"},
      // The fax decoder reads rows of at most 65535 pixels.
      {"wider than the decoder reads", [](BitmapImage& i) { i.setSizePal({65536, 2}, Palette{0xFFFFFFu, 0u}); },
       "Invalid image width 65536"},
  };
  for (const Case& c : cases) {
    for (const char* variant : {"ntif", "tif3"}) {
      TRACE_SCOPE("test");
      BitmapImage image;
      c.make(image);
      // Without an x resolution the missing dimension could be reported in place of the fault that
      // the case is about.
      if (std::string(c.name) != "no unit") image.physicalDimension.setXResolution(1, 1);
      const std::string path = dir.file(std::string("bad.") + variant);
      // A fresh path keeps the checks for appending to an existing file out of these cases.
      std::remove(path.c_str());
      EXPECT_FALSE(image.saveFormat(path.c_str(), variant, nullptr)) << c.name;
      EXPECT_NE(std::string(traceGetError()).find(c.error), std::string::npos) << c.name << ": " << traceGetError();
    }
  }
}

TEST(BitNormalTiff, EmptyExistingFileGetsHeader) {
  TRACE_SCOPE("test");
  TempDir dir;
  const std::string path = dir.file("empty.ntif");
  // Leaves a file of zero bytes: it exists, so the save could take it for a file to append to,
  // although it has no header to read.
  std::fclose(std::fopen(path.c_str(), "wb"));
  BitmapImage image;
  bilevelPage(image, 50, 5, 2);
  ASSERT_TRUE(image.saveFormat(path.c_str(), "ntif", nullptr));
  const ByteVec bytes = fileBytes(path);
  // II stands for little-endian byte order, and the number 42 marks a TIFF file.
  EXPECT_EQ(ByteVec(bytes.begin(), bytes.begin() + 4), (ByteVec{'I', 'I', 42, 0}));
  EXPECT_EQ(directories(bytes).size(), 1u);
  // A file that is no little-endian TIFF is not appended to.
  const std::string other = dir.file("other.ntif");
  FILE* f = std::fopen(other.c_str(), "wb");
  // The first two bytes are not II, which is enough for the writer to refuse the file.
  std::fputs("MM not a tiff at all", f);
  std::fclose(f);
  EXPECT_FALSE(image.saveFormat(other.c_str(), "ntif", nullptr));
}

TEST(BilevelConverter, PalettesAndRows) {
  TRACE_SCOPE("test");
  BitmapImage grey;
  Palette inverted(256);
  // The ramp runs backwards: index 0 is white and 255 is black, so the conversion has to go by the
  // palette and not by the size of the index.
  for (uint32_t i = 0; i < 256; ++i) inverted[i] = (255 - i) * 0x010101u;
  grey.setSizePal({10, 1}, inverted);
  ImageLine line = {0, 255, 0, 255, 255, 0, 0, 0, 0, 255};
  grey.writeLine(0, 10, line, 0);
  BilevelConverter converter(grey);
  ASSERT_TRUE(converter.setup());
  ByteBuffer row;
  ASSERT_TRUE(converter.copyLine2Bitmap(0, row));
  // Black becomes 1, first pixel in the highest bit: 0 1 0 1 1 0 0 0 is 0x58, and the last two
  // pixels, 0 1, give 0x40 after padding with zeros.
  EXPECT_EQ(row.toVector(), (ByteVec{0x58, 0x40}));
  BitmapImage rgb;
  // With an empty palette the line holds colours instead of indexes. Black, white, black gives the
  // bits 101, padded to 0xA0.
  rgb.setSizePal({3, 1}, {});
  ImageLine colours = {0, 0xFFFFFF, 0};
  rgb.writeLine(0, 3, colours, 0);
  BilevelConverter fromRgb(rgb);
  ASSERT_TRUE(fromRgb.setup());
  ASSERT_TRUE(fromRgb.copyLine2Bitmap(0, row));
  EXPECT_EQ(row.toVector(), (ByteVec{0xA0}));
  // One bit a pixel in either order of the pair, rows of 10 and of 75
  // pixels (whole words and a tail) with the pad bits of the row set:
  // black as 1, the bits after the last pixel 0.
  for (const int width : {10, 75})
    for (const Palette& pair : {Palette{0xFFFFFF, 0}, Palette{0, 0xFFFFFF}}) {
      SCOPED_TRACE(std::to_string(width) + " " + std::to_string(pair[0]));
      std::vector<int> blackPixels(static_cast<size_t>(width));
      // An irregular pattern, so that shifted or swapped bits show. The first eight pixels are 1 0
      // 0 0 0 1 0 1, which makes the first expected byte 0x85.
      for (int x = 0; x < width; ++x) blackPixels[static_cast<size_t>(x)] = (x * 7 + x / 3) % 5 < 2 ? 1 : 0;
      const int rowBytes = (width + 7) / 8;
      ByteVec expected(static_cast<size_t>(rowBytes), 0);
      for (int x = 0; x < width; ++x)
        if (blackPixels[static_cast<size_t>(x)]) expected[static_cast<size_t>(x / 8)] |= static_cast<uchar>(0x80 >> (x % 8));
      BitmapImage bits;
      ASSERT_TRUE(bits.setSizePal({width, 2}, pair));
      // The index whose colour is 0 is black: index 1 for the first pair and index 0 for the
      // second. The expected bytes are the same for both.
      const int black = pair[0] == 0 ? 0 : 1;
      ImageLine indexes(static_cast<size_t>(width));
      for (int x = 0; x < width; ++x) indexes[static_cast<size_t>(x)] = blackPixels[static_cast<size_t>(x)] ? black : 1 - black;
      bits.writeLine(0, width, indexes, 1);
      // Sets the bits behind the last pixel on purpose: for width 10 the mask is 0xFF >> 2 = 0x3F,
      // for 75 it is 0xFF >> 3 = 0x1F. The converter must clear them.
      bits.rowData(1)[rowBytes - 1] |= static_cast<uchar>(0xFF >> (width % 8 == 0 ? 8 : width % 8));
      BilevelConverter fromBits(bits);
      ASSERT_TRUE(fromBits.setup());
      ASSERT_TRUE(fromBits.copyLine2Bitmap(1, row));
      EXPECT_EQ(row.toVector(), expected);
      // The image has rows 0 and 1, so row 2 is refused.
      EXPECT_FALSE(fromBits.copyLine2Bitmap(2, row));
    }
}

TEST(Fax4EncoderQR04, BandsOfABitMatrix) {
  TRACE_SCOPE("test");
  const Page p = makeTestPage(90, 30, 4);
  BitMatrix matrix;
  ASSERT_TRUE(matrix.resize(90, 30, false));
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 90; ++x) matrix.set(x, y, p.get(x, y));
  // With false the encoder swaps the colours, so the decoded pixel must be the opposite of the one
  // in the matrix.
  for (bool blackIsOne : {true, false}) {
    ByteBuffer out;
    Fax4EncoderQR04 encoder(matrix, blackIsOne);
    // Encodes rows 10 to 24 as a picture of their own. Group 4 codes each row against the one
    // above, so the band's first row must not depend on row 9; the decoder starts without it.
    ASSERT_TRUE(encoder.encode(10, 15, out));
    Page decoded(90, 15);
    Fax4DecodeStream* s = openFax4DecodeStream(out.data(), out.size(), 90);
    for (int y = 0; y < 15; ++y) ASSERT_EQ(fax4DecodeRow(s, decoded.row(y)), 0);
    closeFax4DecodeStream(s);
    // 90 pixels leave unused bits in the last byte of a row.
    decoded.clearPadding();
    for (int y = 0; y < 15; ++y)
      for (int x = 0; x < 90; ++x) ASSERT_EQ(decoded.get(x, y), p.get(x, y + 10) == blackIsOne) << x << "," << y;
  }
  ByteBuffer untouched;
  untouched.assign("keep");
  Fax4EncoderQR04 encoder(matrix, true);
  // Rows 20 to 30 would be needed but the last row is 29. The call fails before it touches the
  // output, which keeps its four bytes.
  EXPECT_FALSE(encoder.encode(20, 11, untouched));
  EXPECT_NE(std::string(traceGetError()).find("out-of-range, y=20, nRows=11, height=30"), std::string::npos);
  EXPECT_EQ(untouched.size(), 4);
}

TEST(Tif2ntif, ConvertsBilevelFilesOnly) {
  TRACE_SCOPE("test");
  const std::string fixtures = tiffFixtures();
  TempDir dir;
  // The same input is converted with each codec, and both results must decode to the same pixels.
  for (int32_t codec : {BitNormalTiff::kGroup4, BitNormalTiff::kGroup3}) {
    ByteVec out;
    ASSERT_TRUE(tif2ntif(out, (fixtures + "/two-bilevel.tif").c_str(), codec)) << traceGetError();
    const std::vector<Directory> dirs = directories(out);
    ASSERT_EQ(dirs.size(), 2u);
    // Both pages are known when the file is converted, so already the first is marked 2, a page of
    // several.
    EXPECT_EQ(dirs[0].find(254)->value, 2u);
    EXPECT_EQ(dirs[0].find(259)->value, codec == BitNormalTiff::kGroup4 ? 4u : 3u);
    const std::string path = dir.file("converted.tif");
    ASSERT_TRUE(writeFile(out, path));
    PnmPixels page, ref;
    ASSERT_TRUE(loadPnm(fixtures + "/page.pbm", ref));
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(peerPixels(dir, path, i, page)) << i;
      // Both pages are compared with one reference because the fixture holds the same picture
      // twice.
      EXPECT_EQ(page.rgb, ref.rgb) << "codec " << codec << " page " << i;
    }
  }
  ByteVec untouched = {1, 2, 3};
  // One page that is not bilevel fails the whole conversion, even though the page before it could
  // be converted, and the output keeps its old bytes.
  EXPECT_FALSE(tif2ntif(untouched, (fixtures + "/bilevel-then-rgb.tif").c_str(), BitNormalTiff::kGroup4));
  EXPECT_EQ(untouched, (ByteVec{1, 2, 3}));
  // A file that cannot be read fails as well, and leaves a text in the trace error.
  EXPECT_FALSE(tif2ntif(untouched, (fixtures + "/missing.tif").c_str(), BitNormalTiff::kGroup4));
  EXPECT_NE(std::string(traceGetError()), "");
}
