// Pages of BMP and TIFF files as typed pixel blocks against the peers'
// decodes, page counts and selection, the strip reader with both fill
// orders and the tolerated last fax row, hostile pages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Trace.h"
#include "image/FaxTestSupport.h"
#include "image/ImageDataLoad.h"
#include "image/TiffStripReader.h"

using namespace imagetest;

namespace {

// The colour of ImageData pixel (x, line) as 0xRRGGBB.
uint32_t rgbAt(ImageData& block, int32_t x, int32_t line) {
  // imdPixelPerLine serves as the length of a line in bytes, padding included. The cast makes the
  // product 64 bits wide, so a large block does not overflow the offset.
  const uchar* p = block.data + static_cast<int64_t>(line) * block.imdPixelPerLine;
  uint32_t c = 0;  // red low
  switch (block.imdType) {
    case IDT_PAL: {
      Palette* palette = nullptr;
      block.imdGetPalette(palette);
      // At 1 bit the leftmost pixel is the top bit of its byte: x = 9 reads byte 1 shifted right
      // by 6. At 8 bits the byte is the index itself.
      const uint32_t index = block.imdGetBpp() == 1 ? (p[x / 8] >> (7 - x % 8)) & 1 : p[x];
      // Palette entries hold red in the low byte, the same order as c, so they need no reordering.
      // The index is not checked against the palette size here.
      c = (*palette)[index];
      break;
    }
    case IDT_RGB:
      c = p[3 * x] | p[3 * x + 1] << 8 | p[3 * x + 2] << 16;
      break;
    case IDT_BGR:
      c = p[3 * x + 2] | p[3 * x + 1] << 8 | p[3 * x] << 16;
      break;
    case IDT_XRGB:
      // Byte 0 of each pixel is the X byte and takes no part in the colour.
      c = p[4 * x + 1] | p[4 * x + 2] << 8 | p[4 * x + 3] << 16;
      break;
    case IDT_RGB555: {
      const uint32_t w = p[2 * x] | p[2 * x + 1] << 8;
      // Red sits in bits 10 to 14 and blue in bits 0 to 4. Each 5-bit channel is multiplied by 8,
      // so 31 gives 248.
      c = (w >> 10 & 31) * 8 | ((w >> 5 & 31) * 8) << 8 | ((w & 31) * 8) << 16;
      break;
    }
    default:
      break;
  }
  // Swaps red and blue, since c was gathered with red low and the peer's values have red high:
  // 0x0000FF becomes 0xFF0000.
  return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
}

// Every pixel against the peer's; line 0 of the block is the peer's bottom row.
::testing::AssertionResult samePage(ImageData& block, const PeerImage& peer, int tolerance) {
  // The sizes must agree before the loops start, because both pixel arrays are then indexed by the
  // peer's width and height.
  if (block.imdWidth != peer.width || block.imdHeight != peer.height)
    return ::testing::AssertionFailure() << "size " << block.imdWidth << "x" << block.imdHeight << " vs " << peer.width
                                         << "x" << peer.height;
  for (int32_t y = 0; y < peer.height; ++y)
    for (int32_t x = 0; x < peer.width; ++x) {
      const uint32_t ours = rgbAt(block, x, peer.height - 1 - y);
      const uint32_t theirs = peer.rgb[static_cast<size_t>(y) * peer.width + x];
      // Each channel is held to the tolerance on its own, so an error in one cannot be evened out
      // by another.
      for (int s = 0; s < 24; s += 8)
        if (std::abs(static_cast<int>((ours >> s) & 0xFF) - static_cast<int>((theirs >> s) & 0xFF)) > tolerance)
          return ::testing::AssertionFailure() << "pixel " << x << "," << y << ": " << std::hex << ours << " vs "
                                               << theirs;
    }
  return ::testing::AssertionSuccess();
}

// Pass loaderOut to look at pageCount or lostInformation after the load; otherwise a local loader
// is used and dropped. The page number counts from zero.
bool load(ImageDataSource& block, const std::string& path, const char* ext, int32_t page, bool tolerate = false,
          ImageDataLoad* loaderOut = nullptr) {
  ImageDataLoad local;
  ImageDataLoad& loader = loaderOut != nullptr ? *loaderOut : local;
  // Set on each call, so a loader used for several pages does not carry the setting of an earlier
  // one.
  loader.tolerateFax4InvalidLastLine = tolerate;
  return loader.imdLoad(&block, UniString(path), UniString(ext), page);
}

}  // namespace

TEST(ImageDataLoad, TiffPagesMatchTifftopnm) {
  const std::string dir = tiffFixtures();
  // The type and bit depth each fixture must arrive in. A 4-bit palette page is expected as 32-bit
  // XRGB, while 8-bit ones stay palette blocks. The JPEG pages alone get a tolerance, because
  // decoders may round a lossy image differently.
  struct Case {
    const char* name;
    int32_t type;
    int32_t bpp;
    int tolerance;
  } cases[] = {
      {"bw-none-msb2lsb", IDT_PAL, 1, 0}, {"bw-none-lsb2msb", IDT_PAL, 1, 0}, {"bw-g3-msb2lsb", IDT_PAL, 1, 0},
      {"bw-g3-lsb2msb", IDT_PAL, 1, 0},   {"bw-g3-2d-msb2lsb", IDT_PAL, 1, 0}, {"bw-g3-fill-lsb2msb", IDT_PAL, 1, 0},
      {"bw-g4-msb2lsb", IDT_PAL, 1, 0},   {"bw-g4-lsb2msb", IDT_PAL, 1, 0},   {"bw-lzw-msb2lsb", IDT_PAL, 1, 0},
      {"bw-zip-lsb2msb", IDT_PAL, 1, 0},  {"bw-minisblack", IDT_PAL, 1, 0},   {"bw-odd", IDT_PAL, 1, 0},
      {"bw-odd-g4", IDT_PAL, 1, 0},       {"grey", IDT_PAL, 8, 0},            {"grey-miniswhite", IDT_PAL, 8, 0},
      {"grey-lzw", IDT_PAL, 8, 0},        {"grey-zip", IDT_PAL, 8, 0},        {"grey-jpeg", IDT_PAL, 8, 2},
      {"rgb", IDT_RGB, 24, 0},            {"rgb-lzw", IDT_RGB, 24, 0},        {"rgb-zip", IDT_RGB, 24, 0},
      {"rgb-jpeg", IDT_RGB, 24, 3},       {"pal8", IDT_PAL, 8, 0},            {"pal8-lzw", IDT_PAL, 8, 0},
      {"pal4", IDT_XRGB, 32, 0},
  };
  for (const Case& c : cases) {
    // Intact pages must load alike with and without the tolerance for a bad last fax row, whatever
    // their compression.
    for (bool tolerate : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (tolerate ? " tolerating" : ""));
      TRACE_SCOPE("test");
      PeerImage ref;
      // A failed ASSERT leaves the whole test, so later fixtures are not tried; a failed EXPECT
      // lets the loop go on.
      ASSERT_TRUE(loadPnm(dir + "/" + c.name + ".ref.pnm", ref));
      ImageDataSource block;
      ImageDataLoad loader;
      ASSERT_TRUE(load(block, dir + "/" + c.name + ".tif", "tif", 0, tolerate, &loader)) << traceGetError();
      EXPECT_EQ(block.imdType, c.type);
      EXPECT_EQ(block.imdGetBpp(), c.bpp);
      EXPECT_EQ(loader.pageCount, 1);
      // An intact page must not be marked, or the flag would tell nothing about the damaged ones.
      EXPECT_FALSE(loader.lostInformation);
      EXPECT_TRUE(samePage(block, ref, c.tolerance));
    }
  }
  // A min-is-white fax page: {white, black}, the top row in the last line.
  ImageDataSource fax;
  ASSERT_TRUE(load(fax, dir + "/bw-g4-msb2lsb.tif", "TIFF", 0));
  // Index 0 is white here, which is why a fax line of zero bytes shows as a white row.
  EXPECT_EQ(fax.palette, (Palette{0xFFFFFF, 0}));
}

TEST(ImageDataLoad, MultiPageTiffAndPageSelection) {
  TempDir tmp;
  const std::string dir = tiffFixtures();
  // The order matters: the position in this list is the page number used below, and page 3 is the
  // JPEG page that gets its own decode and tolerance. Neighbouring pages differ in coding or pixel
  // type, so a mixed-up page shows.
  const char* pages[] = {"bw-g3-msb2lsb", "bw-g4-lsb2msb", "grey-lzw", "rgb-jpeg", "pal8-zip", "grey"};
  std::string command = "tiffcp";
  // tiffcp takes its inputs first and the output file last, so the name of the result is added
  // when the command is run.
  for (const char* p : pages) command += " '" + dir + "/" + p + ".tif'";
  const std::string multi = tmp.file("multi.tif");
  ASSERT_EQ(std::system((command + " '" + multi + "'").c_str()), 0);
  ImageDataLoad loader;
  // Asked before any page is loaded, so the count has to come from the file and not from an
  // earlier load.
  EXPECT_EQ(loader.imdGetPageCount(multi, "tif"), 6);
  // The peer's decode of each page, split off with its coded strips.
  ASSERT_EQ(std::system(("cd '" + tmp.path() + "' && tiffsplit multi.tif part- && for f in part-*.tif; do tifftopnm $f > " +
                         "${f%.tif}.pnm 2>/dev/null; done").c_str()),
            0);
  for (int32_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(pages[i]);
    PeerImage ref;
    if (i == 3) {  // tifftopnm refuses the split JPEG page; ImageMagick decodes it
      // The [3] picks the fourth page of the joined file, and the result replaces the file that
      // the loop left under the same name.
      ASSERT_EQ(std::system(("convert '" + multi + "[3]' -depth 8 ppm:'" + tmp.file("part-aad.pnm") + "'").c_str()), 0);
    }
    // Builds the name from the page number: i = 2 gives part-aac.pnm.
    ASSERT_TRUE(loadPnm(tmp.file(std::string("part-aa") + static_cast<char>('a' + i) + ".pnm"), ref));
    ImageDataSource block;
    // One loader goes through all pages, so pageCount must come out as 6 after each load and not
    // add up.
    ASSERT_TRUE(load(block, multi, "tif", i, false, &loader)) << traceGetError();
    EXPECT_EQ(loader.pageCount, 6);
    EXPECT_TRUE(samePage(block, ref, i == 3 ? 3 : 0));  // JPEG: libtiff's colour conversion
  }
  TRACE_SCOPE("test");
  ImageDataSource block;
  traceClearError();
  // With six pages the valid numbers are 0 to 5, so 6 is the first one past the end. The file is
  // the same valid one as above, hence the failure is due to the number alone.
  EXPECT_FALSE(load(block, multi, "tif", 6));
  EXPECT_NE(std::string(traceGetError()).find("page(6) >= pageCount(6)"), std::string::npos) << traceGetError();
  EXPECT_FALSE(load(block, multi, "tif", -1));
  EXPECT_NE(std::string(traceGetError()).find("Invalid pageNr(-1)"), std::string::npos);
  // The extension decides the format: the content is a readable TIFF, and the load is still
  // refused.
  EXPECT_FALSE(load(block, multi, "pcx", 0));
  EXPECT_NE(std::string(traceGetError()).find("format (pcx) not supported"), std::string::npos);
  EXPECT_TRUE(ImageDataLoad::imdIsSupported("TIFF"));
  EXPECT_FALSE(ImageDataLoad::imdIsSupported("pcx"));
  EXPECT_EQ(loader.imdGetPageCount(fixture("rgb24.bmp"), "bmp"), 1);
  // A file that does not exist counts as 0 pages, and so does an unsupported extension, so the
  // count alone does not tell the two apart.
  EXPECT_EQ(loader.imdGetPageCount(tmp.file("none.bmp"), "bmp"), 0);
  EXPECT_EQ(loader.imdGetPageCount(tmp.file("none.tif"), "tif"), 0);
  EXPECT_EQ(loader.imdGetPageCount(multi, "pcx"), 0);
}

TEST(ImageDataLoad, BmpPagesMatchThePeer) {
  struct Case {
    const char* file;
    int32_t type;
    int32_t bpp;
  } cases[] = {{"bw.bmp", IDT_PAL, 1}, {"pal8.bmp", IDT_PAL, 8}, {"rgb24.bmp", IDT_BGR, 24},
               {"rgb24_v5.bmp", IDT_BGR, 24}, {"rgb32.bmp", IDT_XRGB, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TRACE_SCOPE("test");
    PeerImage peer;
    // The reference lies next to its fixture with a longer name, as in bw.bmp.peer.ppm.
    ASSERT_TRUE(readPeerPpm(fixture(std::string(c.file) + ".peer.ppm"), peer));
    ImageDataSource block;
    ASSERT_TRUE(load(block, fixture(c.file), "bmp", 0)) << traceGetError();
    EXPECT_EQ(block.imdType, c.type);
    EXPECT_EQ(block.imdGetBpp(), c.bpp);
    // No lossy coding is involved, so the colours must match exactly.
    EXPECT_TRUE(samePage(block, peer, 0));
  }
  TempDir tmp;
  // A bilevel BMP whose palette has white first keeps its colours.
  ASSERT_EQ(std::system(("pbmmake -g 9 3 | ppmtobmp -bpp 1 > '" + tmp.file("w.bmp") + "' 2>/dev/null").c_str()), 0);
  ByteVec bytes = readBytes(tmp.file("w.bmp"));
  // The file has 54 header bytes and two palette entries of 4 bytes, so pixels start at byte 62.
  // The check must come before the edits below, which index that far.
  ASSERT_GT(bytes.size(), 62u);
  ImageDataSource plain;
  ASSERT_TRUE(load(plain, tmp.file("w.bmp"), "bmp", 0));
  // Exchanges the two palette entries, bytes 54 to 57 with bytes 58 to 61.
  std::swap_ranges(bytes.begin() + 54, bytes.begin() + 58, bytes.begin() + 58);
  // Inverting the pixel bits undoes the exchange of the entries: an index 0 becomes 1 and finds
  // its old colour there. Row padding is inverted along with the pixels.
  for (size_t i = 62; i < bytes.size(); ++i) bytes[i] = static_cast<uchar>(~bytes[i]);
  writeBytes(tmp.file("swapped.bmp"), bytes);
  ImageDataSource swapped;
  ASSERT_TRUE(load(swapped, tmp.file("swapped.bmp"), "bmp", 0));
  // Both blocks come from the same loader and have the same line order, so no row needs flipping.
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 9; ++x) ASSERT_EQ(rgbAt(swapped, x, y), rgbAt(plain, x, y)) << x << "," << y;
}

TEST(ImageDataLoad, HostileFilesFailCleanly) {
  TempDir tmp;
  TRACE_SCOPE("test");
  // Builds a header whose claims are independent of the real length: total sets the size of the
  // file, and the other arguments only what the header says. Bytes that are not set stay zero.
  auto bmp = [](int32_t w, int32_t h, uint16_t bits, uint32_t infoSize, uint32_t sizeImage, size_t total) {
    ByteVec v(total, 0);
    v[0] = 'B', v[1] = 'M';
    auto put = [&](size_t at, uint32_t x, int n) {
      // Stores the low byte first, as BMP wants it: 40 becomes 28 00 00 00 in hex.
      for (int i = 0; i < n; ++i) v[at + i] = static_cast<uchar>(x >> (8 * i));
    };
    // Offset of the pixels: 54 header bytes plus 4 bytes for each of the 2^bits palette entries. 8
    // bits give 54 + 1024 = 1078, 24 bits give 54.
    put(10, 54 + (bits <= 8 ? 4u << bits : 0), 4);
    put(14, infoSize, 4);
    put(18, static_cast<uint32_t>(w), 4);
    // A negative height survives the cast as its two's complement, so -4 is stored as 0xFFFFFFFC.
    put(22, static_cast<uint32_t>(h), 4);
    put(26, 1, 2);
    put(28, bits, 2);
    put(34, sizeImage, 4);
    return v;
  };
  // Each case names the text it must fail with, so it cannot pass by failing at another check. For
  // 64 x 64 at 8 bits the pixels would run from 1078 to 5174, past the 4200 bytes of the file; for
  // 8 x 8 they would end at 1142, past 1100. The 4 x 4 page at 24 bits needs 4 lines of 12 bytes,
  // 48, where its header says 7.
  struct Case {
    const char* what;
    ByteVec bytes;
    const char* ext;
    const char* error;
  } cases[] = {
      {"short bmp", ByteVec(10, 'B'), "bmp", "file size invalid bheader"},
      {"bmp without info", ByteVec(30, 0), "bmp", "file size invalid binfoheader"},
      {"bmp 4 bits", bmp(4, 4, 4, 40, 0, 200), "bmp", "could not handle bitcount 4"},
      {"bmp huge", bmp(0x7FFFFFFF, 0x7FFFFFFF, 24, 40, 0, 200), "bmp", "minSize"},
      {"bmp top-down", bmp(4, -4, 24, 40, 0, 200), "bmp", "minSize"},
      {"bmp huge top-down", bmp(0x7FFFFFFF, -0x7FFFFFFF, 32, 40, 0, 200), "bmp", "minSize"},
      {"bmp zero width", bmp(0, 4, 24, 40, 0, 200), "bmp", "bi.biWidth == 0"},
      {"bmp table beyond the file", bmp(4, 1, 8, 0x7FFFFFF0, 0, 1200), "bmp", "pal data"},
      {"bmp rows beyond the file", bmp(64, 64, 8, 40, 0, 4200), "bmp", "image data(pbegin+size) > fsize(4200)"},
      {"bmp rows beyond the offset", bmp(8, 8, 8, 40, 0, 1100), "bmp", "image data"},
      {"bmp wrong image size", bmp(4, 4, 24, 40, 7, 200), "bmp", "destination(48) and image(7) size differs"},
      {"garbage tif", ByteVec(100, 'I'), "tif", "module="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = tmp.file(std::string("bad.") + c.ext);
    writeBytes(path, c.bytes);
    ImageDataSource block;
    // Clears the text of the previous case, which could otherwise satisfy the search below.
    traceClearError();
    EXPECT_FALSE(load(block, path, c.ext, 0));
    EXPECT_NE(std::string(traceGetError()).find(c.error), std::string::npos) << traceGetError();
  }
  // Huge sizes with tiny data: refused before any large allocation.
  auto tiff = [&](uint32_t w, uint32_t h, uint16_t bits, uint16_t samples, uint16_t compression, uint16_t photometric) {
    const std::string path = tmp.file("claim.tif");
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    // One strip covers the whole page, so the claimed height rests entirely on the few bytes of
    // strip 0.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
    uchar raw[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    // The raw call stores the bytes as they are, without encoding them, so the file stays tiny
    // whatever size its tags claim.
    TIFFWriteRawStrip(tif, 0, raw, sizeof raw);
    TIFFClose(tif);
    return path;
  };
  // The RGB claim would need 60000 x 60000 x 3 bytes, about 10.8 GB. The 100 x 100 page has a
  // harmless size and fails on its data, which is no valid deflate stream.
  struct Claim {
    uint32_t w, h;
    uint16_t bits, samples, compression, photometric;
  } claims[] = {{33, 16000000, 1, 1, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE},
                {60000, 60000, 8, 3, COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_RGB},
                {40000, 40000, 8, 1, COMPRESSION_LZW, PHOTOMETRIC_MINISBLACK},
                {50000, 50000, 4, 1, COMPRESSION_LZW, PHOTOMETRIC_MINISBLACK},
                {100, 100, 8, 1, COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_MINISBLACK}};
  for (const Claim& c : claims) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    ImageDataSource block;
    traceClearError();
    // Loaded with the tolerance on, which must not excuse pages that are broken from the start.
    EXPECT_FALSE(load(block, tiff(c.w, c.h, c.bits, c.samples, c.compression, c.photometric), "tif", 0, true));
    EXPECT_STRNE(traceGetError(), "");
  }
}

namespace {
// A one-strip min-is-white G4 page of libtiff's whose coded data loses its
// last `cut` bytes, so that the last rows do not decode.
std::string cutG4(const TempDir& tmp, const Page& page, size_t cut, uint16_t fillOrder) {
  // This file stays in the directory after the call, and the test below reads its strip again to
  // find out how long it is.
  const std::string whole = tmp.file("whole.tif");
  EXPECT_TRUE(writeWithLibtiff(whole, page, COMPRESSION_CCITTFAX4, fillOrder));
  ByteVec raw = readRawStrip(whole);
  // cut must not exceed the strip length, since the unsigned subtraction would wrap to a huge
  // size.
  raw.resize(raw.size() - cut);
  const std::string path = tmp.file("cut.tif");
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  setOneStripBilevelTags(tif, page.width, page.height, COMPRESSION_CCITTFAX4);
  // The raw bytes keep the bit order in which they were first written, so the tag must name the
  // same order or the codes would be read backwards.
  TIFFSetField(tif, TIFFTAG_FILLORDER, fillOrder);
  TIFFWriteRawStrip(tif, 0, raw.data(), static_cast<tmsize_t>(raw.size()));
  TIFFClose(tif);
  return path;
}
}  // namespace

TEST(TiffStripReader, ToleratedLastFaxRow) {
  TempDir tmp;
  TRACE_SCOPE("test");
  for (uint16_t fillOrder : {FILLORDER_MSB2LSB, FILLORDER_LSB2MSB}) {
    SCOPED_TRACE(fillOrder);
    Page page = makeTestPage(200, 40, 9);
    // Black at x = 0, 3, 6 and so on makes many short runs, hence many code bits, so that the
    // bytes cut off the end belong to this row and not to the one before.
    for (int32_t x = 0; x < 200; ++x) page.set(x, 39, (x * 7) % 3 == 0);  // a costly last row
    page.clearPadding();
    const std::string path = cutG4(tmp, page, 5, fillOrder);
    ImageDataSource block;
    ASSERT_TRUE(load(block, path, "tif", 0, true)) << traceGetError();
    // Every row but the last as coded; the last (line 0) zero, that is white.
    for (int32_t y = 0; y < 39; ++y)
      for (int32_t x = 0; x < 200; ++x)
        ASSERT_EQ(rgbAt(block, x, 39 - y), page.get(x, y) ? 0u : 0xFFFFFFu) << x << "," << y;
    // Checks whole bytes to the end of the line, padding included.
    for (int32_t i = 0; i < block.imdPixelPerLine; ++i) ASSERT_EQ(block.data[i], 0);
    // Without the tolerance libtiff decodes the strip; it reads what is
    // there and warns, so the page is marked as having lost information.
    ImageDataSource strict;
    ImageDataLoad strictLoader;
    EXPECT_TRUE(load(strict, path, "tif", 0, false, &strictLoader));
    EXPECT_TRUE(strictLoader.lostInformation);
    // A row before the last that does not decode fails even when tolerated.
    const std::string early = cutG4(tmp, page, readRawStrip(tmp.file("whole.tif")).size() / 2, fillOrder);
    // Half the coded data is gone here, so decoding stops well above row 39.
    EXPECT_FALSE(load(strict, early, "tif", 0, true));
  }
}

TEST(TiffStripReader, StripLayoutAndFillOrder) {
  TempDir tmp;
  TRACE_SCOPE("test");
  const std::string path = tmp.file("layout.tif");
  // Writes an uncompressed white page of 1728 x 8 pixels and opens it again for reading. An
  // argument of 0 leaves its tag out. The caller must close the handle, also because the next call
  // writes to the same path.
  auto write = [&](uint32_t rows, int fillOrder) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    // TIFFSetField takes variable arguments, so the compiler does not convert them; the u suffix
    // gives the unsigned type the tag expects.
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 1728u);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 8u);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    if (rows != 0) TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);
    if (fillOrder != 0) TIFFSetField(tif, TIFFTAG_FILLORDER, static_cast<uint16_t>(fillOrder));
    // 1728 pixels at 1 bit make 216 bytes a row.
    std::vector<uchar> row(216, 0);
    for (uint32_t y = 0; y < 8; ++y) TIFFWriteScanline(tif, row.data(), y, 0);
    TIFFClose(tif);
    return TIFFOpen(path.c_str(), "r");
  };
  TIFF* tif = write(8, 0);
  ASSERT_NE(tif, nullptr);
  {
    // The inner block ends the reader before TIFFClose frees the handle it was given.
    TiffStripReader reader(false, tif);
    ASSERT_TRUE(reader.getStripSize());
    // 8 rows of 216 bytes; that this equals the width in pixels is chance.
    EXPECT_EQ(reader.stripSize, 1728);
    ASSERT_TRUE(reader.getFillOrder());
    // The file has no FillOrder tag, and TIFF's default is 1, the top bit first.
    EXPECT_EQ(reader.fillOrder, 1);
    ASSERT_TRUE(reader.getStripHeight());
    EXPECT_EQ(reader.stripHeight, 8);
    ByteBuffer out;
    EXPECT_TRUE(reader.readStrip(0, out));
    EXPECT_EQ(out.size(), 1728);
  }
  TIFFClose(tif);
  // The largest 32-bit value means that the whole image is one strip; the reader must bring it
  // down to the 8 rows there are.
  tif = write(0xFFFFFFFFu, 0);
  {
    TiffStripReader reader(false, tif);
    ASSERT_TRUE(reader.getStripHeight());
    EXPECT_EQ(reader.stripHeight, 8);
  }
  TIFFClose(tif);
  // FillOrder 3, which libtiff will not write: the value patched in the file.
  TIFFClose(write(8, 2));
  {
    ByteVec bytes = readBytes(path);
    // The offset of the first directory stands in bytes 4 to 7 of the header. It is read low byte
    // first, which fits a file written on a little-endian machine.
    const uint32_t ifd = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | static_cast<uint32_t>(bytes[7]) << 24;
    const uint32_t n = bytes[ifd] | bytes[ifd + 1] << 8;
    for (uint32_t i = 0; i < n; ++i) {
      // The directory starts with a 2-byte count, followed by entries of 12 bytes: entry 2 begins
      // at ifd + 26.
      const size_t at = ifd + 2 + 12 * i;
      // Tag 266 is FillOrder. An entry holds tag, type and count in its first 8 bytes, and a short
      // value follows in place, so its low byte is at + 8. The entry exists because the file was
      // written with an explicit order of 2.
      if ((bytes[at] | bytes[at + 1] << 8) == 266) bytes[at + 8] = 3;
    }
    writeBytes(path, bytes);
  }
  tif = TIFFOpen(path.c_str(), "r");
  ASSERT_NE(tif, nullptr);
  {
    // libtiff drops the bad value when it reads the directory, so the
    // page counts as FillOrder 1.
    TiffStripReader reader(false, tif);
    ASSERT_TRUE(reader.getFillOrder());
    EXPECT_EQ(reader.fillOrder, 1);
  }
  TIFFClose(tif);
}
