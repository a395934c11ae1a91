// The registry of file formats, the line callbacks and the page modes.
#include <gtest/gtest.h>

#include "core/Trace.h"
#include "image/ImagePalette.h"
#include "image/ImageRegistry.h"
#include "image/RefImage.h"
#include "ImageTestSupport.h"

using namespace imagetest;

namespace {
// Substring search over the whole text that traceGetError returns. A message left over from an
// earlier step would satisfy it too, so a step that expects the same words again needs a
// traceClearError before it.
bool hasError(const char* text) { return std::string(traceGetError()).find(text) != std::string::npos; }

// A reader that hands over fixed rows, to see the callbacks at work.
class RowReader : public ImageReader {
 public:
  bool read(const char*) override { return true; }
};
class RowWriter : public ImageWriter {
 public:
  bool write(const char*) override { return true; }
};
}  // namespace

TEST(ImageRegistry, ExtensionsAndRefusals) {
  TRACE_SCOPE("test");
  for (const char* ext : {"bmp", "rle", "pcx", "tga", "tif", "tiff", "ntif", "tif3", "bff", "pnm", "pbm", "pgm", "ppm"})
    EXPECT_NE(IRWMAP::instance().find(ext), nullptr) << ext;
  // The pointers are compared, so equality means that two names share one registry entry. The
  // names bmp and rle are aliases in this sense, while ntif and tif3 have an entry each.
  EXPECT_EQ(IRWMAP::instance().find("bmp"), IRWMAP::instance().find("rle"));
  EXPECT_EQ(IRWMAP::instance().find("pnm"), IRWMAP::instance().find("ppm"));
  EXPECT_EQ(IRWMAP::instance().find("tif"), IRWMAP::instance().find("tiff"));
  EXPECT_NE(IRWMAP::instance().find("ntif"), IRWMAP::instance().find("tif3"));
  // The lookup is case-sensitive: a caller has to hand over the name in lower case.
  EXPECT_EQ(IRWMAP::instance().find("BMP"), nullptr);
  EXPECT_STREQ(kImageFormatBmp, "bmp");

  BitmapImage image;
  EXPECT_FALSE(image.loadFormat("x.gif", "gif", Image::kFirstPage, nullptr));
  EXPECT_TRUE(hasError("No more support for gif-images due to patent enforcement"));
  EXPECT_TRUE(traceHasErrorTag("ErrNoLicense"));
  // A refused load still records the format it was asked for, but the file name stays empty.
  EXPECT_EQ(image.extension, "gif");
  EXPECT_EQ(image.fileName, "");
  traceClearError();
  EXPECT_FALSE(image.saveFormat("x.gif", "gif", nullptr));
  EXPECT_TRUE(hasError("No more support for gif-images"));

  EXPECT_FALSE(image.loadFormat("a.TIF", "TIF", Image::kFirstPage, nullptr));
  EXPECT_TRUE(hasError("No support for format: TIF"));
  // A path without an extension is reported under the name "@", so the message still has something
  // to show.
  EXPECT_FALSE(image.load("/tmp/noextension"));
  EXPECT_TRUE(hasError("No support for format: @"));

  traceClearError();
  // The refused save must keep what is already in the trace: this text has to be found again
  // afterwards.
  TRACE_ERROR("earlier");
  EXPECT_FALSE(image.saveFormat("x.jpg", "jpg", nullptr));
  EXPECT_TRUE(hasError("earlier"));

}

TEST(ImageRegistry, EveryWriterFailsOnAPathItCannotCreate) {
  TRACE_SCOPE("test");
  BitmapImage image;
  // Size and palette are set, so the missing directory is the reason left for each writer to fail.
  ASSERT_TRUE(image.setSizePal({3, 2}, Palette{0xFFFFFFu, 0u}));
  for (const char* ext : {"bmp", "pcx", "tga", "tif", "ntif", "tif3", "bff", "ppm"}) {
    SCOPED_TRACE(ext);
    EXPECT_FALSE(image.saveFormat((std::string("/nonexistent/dir/x.") + ext).c_str(), ext, nullptr));
  }
}

// An image a writer refuses leaves the file of an earlier save as it was.
TEST(ImageRegistry, RefusedImageKeepsTheExistingFile) {
  TRACE_SCOPE("test");
  TempDir dir;
  BitmapImage small;
  ASSERT_TRUE(small.setSizePal({3, 2}, {}));
  BitmapImage tooWide;
  // Both formats keep the width in 16 bits, at most 65535. Cut to 16 bits, 70000 would turn into
  // 4464, so the writer has to refuse the image.
  ASSERT_TRUE(tooWide.setSizePal({70000, 1}, {}));
  for (const char* ext : {"pcx", "tga"}) {
    SCOPED_TRACE(ext);
    const std::string path = dir.file(std::string("keep.") + ext);
    ASSERT_TRUE(small.save(path.c_str())) << traceGetError();
    const ByteVec before = readBytes(path);
    // readBytes returns an empty vector for a missing file, and two empty vectors would make the
    // comparison below pass for nothing.
    ASSERT_FALSE(before.empty());
    EXPECT_FALSE(tooWide.save(path.c_str()));
    // A writer that opened the file for writing before it checked the width would already have
    // emptied it here.
    EXPECT_EQ(readBytes(path), before);
  }
}

TEST(ImageRegistry, CapitalsInThePathAndPageModes) {
  TRACE_SCOPE("test");
  TempDir dir;
  BitmapImage image;
  image.setSizePal({3, 2}, {});
  image.writeLine(0, 1, ImageLine{0x123456}, 0);
  // saveFormat is told the format, but the constructor below has to derive it from the path, which
  // turns BMP into the registry's bmp. The file name keeps its capitals.
  std::string path = dir.file("IMAGE.BMP");
  ASSERT_TRUE(image.saveFormat(path.c_str(), "bmp", nullptr));
  BitmapImage loaded(path.c_str());
  EXPECT_EQ(loaded.extension, "bmp");
  EXPECT_EQ(loaded.fileName, path);
  EXPECT_EQ(loaded.pageNr, 1);
  ImageSize size;
  loaded.getSizePal(size, nullptr);
  EXPECT_EQ(size, (ImageSize{3, 2}));
  // Single-page readers read their one page whatever the page number.
  ASSERT_TRUE(loaded.loadFormat(path.c_str(), "bmp", Image::kNextPage, nullptr));
  // Each load with kNextPage moves pageNr on by one, from 1 after the constructor to 3 here,
  // although the file has a single page.
  ASSERT_TRUE(loaded.loadFormat(path.c_str(), "bmp", Image::kNextPage, nullptr));
  EXPECT_EQ(loaded.pageNr, 3);
  loaded.pageNr = 7;
  EXPECT_TRUE(loaded.loadFormat(path.c_str(), "bmp", Image::kSelectedPage, nullptr));

  // A constructor has no result to return, so a failed load shows as an image of size 0 x 0.
  BitmapImage failed("/nonexistent/file.bmp");
  failed.getSizePal(size, nullptr);
  EXPECT_EQ(size, (ImageSize{0, 0}));
  // A writer that cannot create its file: "Couldn't write to %s".
  EXPECT_FALSE(image.save("/nonexistent/dir/x.bmp"));
  EXPECT_TRUE(hasError("Couldn't write to /nonexistent/dir/x.bmp"));
}

TEST(ImageRegistry, ReaderLineFunc) {
  BitmapImage rgb;
  RowReader reader;
  reader.connect(&rgb, nullptr);
  // initFunc comes before any lineFunc, since it gives the connected image its size and decides
  // between index rows and RGB rows. The empty palette selects RGB.
  ASSERT_TRUE(reader.initFunc({1, 1}, {}));
  EXPECT_FALSE(reader.bPalImage);
  // One pixel per case, with the expected value as red << 16 | green << 8 | blue. The bytes 1, 2,
  // 3 become 0x010203 in RGB order and 0x030201 in BGR order. The layout given as a plain 9 is
  // expected to act like BGR, and a grey byte fills all three channels.
  struct Case {
    int32_t layout;
    ByteVec bytes;
    int32_t value;
  } cases[] = {{kLayoutGrey, {0x80}, 0x808080},
               {kLayoutRgb, {1, 2, 3}, 0x010203},
               {kLayoutBgr, {1, 2, 3}, 0x030201},
               {kLayoutBgrPixels, {1, 2, 3}, 0x030201},
               {9, {1, 2, 3}, 0x030201},
               {kLayoutXbgr, {0x44, 1, 2, 3}, 0x030201}};
  for (const Case& c : cases) {
    ASSERT_TRUE(reader.lineFunc(c.bytes.data(), c.bytes.size(), 0, c.layout));
    ImageLine line(1);
    rgb.readLine(0, 1, line, 0);
    EXPECT_EQ(line[0], c.value) << c.layout;
    // The mask is needed for kLayoutXbgr, whose leading byte stays in the top eight bits of the
    // reader's own line: 0x44, 1, 2, 3 gives 0x44030201.
    EXPECT_EQ(reader.line[0] & 0xFFFFFF, c.value);
  }
  uchar four[4] = {0x44, 1, 2, 3};
  ASSERT_TRUE(reader.lineFunc(four, 4, 0, kLayoutXbgr));
  EXPECT_EQ(static_cast<uint32_t>(reader.line[0]), 0x44030201u);
  // A row shorter than the width fails instead of being read past its end.
  uchar one = 0;
  EXPECT_FALSE(reader.lineFunc(&one, 1, 0, kLayoutRgb));

  BitmapImage indexed;
  reader.connect(&indexed, nullptr);
  // The same reader serves a new image, so initFunc has to set bPalImage afresh on each call.
  ASSERT_TRUE(reader.initFunc({2, 1}, standardPalette(3)));
  EXPECT_TRUE(reader.bPalImage);
  uchar idx[2] = {7, 200};
  // With a palette image each byte is one index and the layout does not matter: two bytes are
  // enough for two pixels even under kLayoutRgb.
  ASSERT_TRUE(reader.lineFunc(idx, 2, 0, kLayoutRgb));
  EXPECT_EQ(reader.line, (ImageLine{7, 200}));

  // An image that keeps no palette makes every row an RGB row; one that
  // does not take the size fails the page.
  RgbImage keeper;
  keeper.setSizePal({2, 1}, {});
  reader.connect(&keeper, nullptr);
  ASSERT_TRUE(reader.initFunc({2, 1}, standardPalette(3)));
  EXPECT_FALSE(reader.bPalImage);
  // The keeper is 2 x 1 and does not accept a width of 3.
  EXPECT_FALSE(reader.initFunc({3, 1}, standardPalette(3)));
  reader.connect(&rgb, nullptr);
  EXPECT_FALSE(reader.initFunc({-1, 1}, {}));
}

TEST(ImageRegistry, WriterLineFunc) {
  BitmapImage rgb;
  rgb.setSizePal({1, 1}, {});
  rgb.writeLine(0, 1, ImageLine{0x010203}, 0);
  RowWriter writer;
  writer.connect(&rgb, nullptr);
  // No real write runs here, so the test fills in the size itself.
  writer.width = 1;
  writer.height = 1;
  uchar bytes[3];
  ASSERT_TRUE(writer.lineFunc(bytes, 3, 0, kLayoutRgb));
  EXPECT_EQ(ByteVec(bytes, bytes + 3), (ByteVec{1, 2, 3}));
  ASSERT_TRUE(writer.lineFunc(bytes, 3, 0, kLayoutBgr));
  EXPECT_EQ(ByteVec(bytes, bytes + 3), (ByteVec{3, 2, 1}));
  // One pixel takes three bytes, and a buffer of two has to be refused rather than overrun.
  EXPECT_FALSE(writer.lineFunc(bytes, 2, 0, kLayoutBgr));
  writer.palette = standardPalette(3);
  // Once the writer has a palette, a pixel goes out as one byte, its low eight bits: 0x1F7 becomes
  // 0xF7.
  rgb.writeLine(0, 1, ImageLine{0x1F7}, 0);
  ASSERT_TRUE(writer.lineFunc(bytes, 1, 0, kLayoutRgb));
  EXPECT_EQ(bytes[0], 0xF7);
}

TEST(ImageRegistry, ListenerCanAbort) {
  struct Abort : ImageRWListener {
    bool onLine(int32_t) override { return true; }
    bool onSize(const ImageSize&) override { return false; }
    bool onReady(const ImageSize&) override { return false; }
  } listener;
  TempDir dir;
  BitmapImage image;
  image.setSizePal({4, 4}, {});
  // Saved without the listener, so that the load below has a complete file and its failure comes
  // from the listener.
  ASSERT_TRUE(image.save(dir.file("a.tga").c_str()));
  EXPECT_FALSE(image.loadFormat(dir.file("a.tga").c_str(), "tga", Image::kFirstPage, &listener));
  EXPECT_FALSE(image.saveFormat(dir.file("b.tga").c_str(), "tga", &listener));
}

TEST(ImageRegistry, BitNormalRowsReadAsTiff) {
  TRACE_SCOPE("test");
  TempDir dir;
  BitmapImage page;
  page.setSizePal({64, 8}, standardPalette(2));
  page.physicalDimension.setXResolution(300, 1);
  page.physicalDimension.setYResolution(300, 1);
  for (int y = 0; y < 8; ++y) {
    ImageLine line(64, 0);
    // Row y sets the pixels y, y + 9, y + 18 and so on. The step of nine moves the set bit by one
    // place from byte to byte, so a reversed bit order or a shifted row changes the picture.
    for (int x = y; x < 64; x += 9) line[x] = 1;
    page.writeLine(0, 64, line, y);
  }
  for (const char* ext : {"ntif", "tif3"}) {
    SCOPED_TRACE(ext);
    std::string path = dir.file(std::string("p.") + ext);
    ASSERT_TRUE(page.saveFormat(path.c_str(), ext, nullptr)) << traceGetError();
    ByteVec bytes = readBytes(path);
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes[0], 'I');  // bit-normalised files are little-endian
    BitmapImage back;
    ASSERT_TRUE(back.loadFormat(path.c_str(), ext, Image::kFirstPage, nullptr)) << traceGetError();
    ImageSize size;
    Palette palette;
    back.getSizePal(size, &palette);
    EXPECT_EQ(size, (ImageSize{64, 8}));
    // Colours are compared instead of raw values, because the palette read back may hold its two
    // entries in the other order.
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 64; ++x) EXPECT_EQ(colourAt(back, palette, x, y), colourAt(page, standardPalette(2), x, y));
  }
}

TEST(ImageRegistry, RefImageCountsPages) {
  TempDir dir;
  std::string path = dir.file("p.bff");
  BitmapImage page;
  page.setSizePal({8, 2}, standardPalette(3));
  // Saving to an existing bff file appends a page instead of replacing the file, so three saves
  // give three pages.
  ASSERT_TRUE(page.save(path.c_str()));
  ASSERT_TRUE(page.save(path.c_str()));
  ASSERT_TRUE(page.save(path.c_str()));
  RefPtr<RefImage> counter(new RefImage());
  // Setting -1 before the load asks for the page count. The second RefImage leaves the field alone
  // and gets a delegate image instead.
  counter->nrOfPages = -1;
  ASSERT_TRUE(counter->load(path.c_str()));
  EXPECT_EQ(counter->nrOfPages, 3);
  RefPtr<RefImage> reader(new RefImage());
  ASSERT_TRUE(reader->load(path.c_str()));
  EXPECT_NE(dynamic_cast<PaletteImage*>(reader->delegate()), nullptr);
}

// A codec that throws leaves its own reason, or the exception's, never a
// bare "caught unknown exception".
TEST(ImageRegistry, LoadNamesWhyTheCodecThrew) {
  TempDir dir;
  ByteVec notPcx(128, 0);
  // A PCX file starts with the byte 10. The 128 bytes are a full header, so only this byte is
  // wrong, while the "cut" case below has the right byte but only 20 of them.
  notPcx[0] = 11;
  ByteVec tgaType32(18, 0);
  tgaType32[2] = 32;
  ByteVec tgaHuge(18, 0);
  tgaHuge[2] = 2;
  // Bytes 12 to 15 are width and height, here 65535 each. At 24 bits a pixel that asks for about
  // 12.9 GB from a file of 18 bytes.
  tgaHuge[12] = tgaHuge[13] = tgaHuge[14] = tgaHuge[15] = 0xFF;
  tgaHuge[16] = 24;
  struct Case {
    const char* file;
    ByteVec bytes;
    const char* reason;
  } cases[] = {
      {"manufacturer.pcx", notPcx, "Not a PCX-format file"},
      {"cut.pcx", ByteVec(20, 10), "PCX header cut off"},
      {"type32.tga", tgaType32, "TGA image type not implemented"},
      {"cut.tga", ByteVec(5, 0), "TGA header cut off"},
      {"huge.tga", tgaHuge, "TGA"},
  };
  for (const Case& c : cases) {
    TRACE_SCOPE("test");
    writeBytes(dir.file(c.file), c.bytes);
    BitmapImage image;
    EXPECT_FALSE(image.load(dir.file(c.file).c_str())) << c.file;
    EXPECT_TRUE(hasError(c.reason)) << c.file << ": " << traceGetError();
    EXPECT_FALSE(hasError("caught unknown exception")) << c.file << ": " << traceGetError();
  }
  // Without a text of the codec the exception's own names the cause.
  for (const char* missing : {"/nonexistent/x.pcx", "/nonexistent/x.tga"}) {
    TRACE_SCOPE("test");
    BitmapImage image;
    EXPECT_FALSE(image.load(missing));
    // The text stops before the extension so that it fits both paths.
    EXPECT_TRUE(hasError("can't open (/nonexistent/x.")) << traceGetError();
  }
}
