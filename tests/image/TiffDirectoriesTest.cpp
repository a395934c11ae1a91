// TIFF directory chains walked once: long chains, loops back to the first,
// to the page itself and into the middle of the chain, counted as libtiff's
// tiffinfo counts them; every page read by its number is that page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "ImageTestSupport.h"
#include "core/Trace.h"
#include "image/ImageData.h"
#include "image/ImageDataLoad.h"
#include "image/ImageTIF.h"
#include "image/TiffDirectories.h"

namespace {

// Directories as tiffinfo lists them.
int peerCount(const std::string& path) {
  const std::string command = "tiffinfo '" + path + "' 2>/dev/null | grep -c '^TIFF Directory'";
  FILE* pipe = popen(command.c_str(), "r");
  int count = -1;
  if (pipe == nullptr || std::fscanf(pipe, "%d", &count) != 1) count = -1;
  if (pipe != nullptr) pclose(pipe);
  return count;
}

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};

}  // namespace

TEST(TiffDirectories, ChainsAreWalkedOnceAndLoopsEndThem) {
  const std::string dir = imagetest::scriptFixtures("hostile_pages");
  struct Case {
    const char* file;
    size_t pages;
    bool loop;
  } cases[] = {{"pages-500.tif", 500, false},
               {"pages-4000.tif", 4000, false},
               {"loop-to-first-1000.tif", 1000, true},
               {"loop-to-self.tif", 1, true},
               {"loop-at-500-of-1000.tif", 1000, true}};
  for (const Case& c : cases) {
    TRACE_SCOPE("test");
    SCOPED_TRACE(c.file);
    const std::string path = dir + "/" + c.file;
    EXPECT_EQ(peerCount(path), static_cast<int>(c.pages));
    std::unique_ptr<TIFF, TiffCloser> tif(openTiffWithHandlers(path.c_str(), "r", nullptr));
    ASSERT_NE(tif, nullptr);
    const TiffDirectories walked = walkTiffDirectories(tif.get());
    EXPECT_EQ(walked->offsets.size(), c.pages);
    EXPECT_EQ(walked->loop, c.loop);
    // The loaders and the registry count the same.
    ImageDataLoad loader;
    EXPECT_EQ(loader.imdGetPageCount(path, "tif"), static_cast<int32_t>(c.pages));
    BitmapImage counter;
    counter.nrOfPages = -1;
    ASSERT_TRUE(counter.loadFirstPage(path.c_str(), "tif", nullptr)) << traceGetError();
    EXPECT_EQ(counter.nrOfPages, static_cast<int32_t>(c.pages));
    // Pages by their number, the last first as the printed-document reader
    // asks for them; page p holds the grey value p - 1 modulo 256.
    for (int32_t page : {static_cast<int32_t>(c.pages), static_cast<int32_t>(c.pages + 1) / 2, 1}) {
      SCOPED_TRACE(page);
      ImageDataSource block;
      ImageDataLoad load;
      ASSERT_TRUE(load.imdLoad(&block, UniString(path), UniString("tif"), page - 1)) << traceGetError();
      EXPECT_EQ(block.data[0], static_cast<uchar>((page - 1) & 0xFF));
      BitmapImage image;
      image.pageNr = page;
      ASSERT_TRUE(image.loadFormat(path.c_str(), "tif", Image::kSelectedPage, nullptr)) << traceGetError();
      ImageLine line(1);
      image.readLine(0, 1, line, 0);
      EXPECT_EQ(line[0], (page - 1) & 0xFF);
    }
    // One past the last page is missing.
    BitmapImage past;
    past.pageNr = static_cast<int32_t>(c.pages) + 1;
    EXPECT_FALSE(past.loadFormat(path.c_str(), "tif", Image::kSelectedPage, nullptr));
    EXPECT_NE(std::string(traceGetError()).find("Invalid pageNr"), std::string::npos) << traceGetError();
  }
}

// A chain cut by an offset past the file or a directory that does not fit
// ends at the last whole directory.
TEST(TiffDirectories, ChainEndsAtTheFile) {
  imagetest::TempDir dir;
  const std::string source = imagetest::scriptFixtures("hostile_pages") + "/pages-500.tif";
  ByteVec bytes = imagetest::readBytes(source);
  ASSERT_GT(bytes.size(), 8000u);
  struct Case {
    const char* what;
    size_t at;     // offset of the next field of page 3 (each page takes 115 bytes)
    uint32_t next;
  } cases[] = {{"next past the end", 8 + 2 * 115 + 110, 0x7FFFFFF0u},
               {"next into the last bytes", 8 + 2 * 115 + 110, static_cast<uint32_t>(bytes.size() - 1)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ByteVec cut = bytes;
    cut[c.at] = static_cast<uchar>(c.next);
    cut[c.at + 1] = static_cast<uchar>(c.next >> 8);
    cut[c.at + 2] = static_cast<uchar>(c.next >> 16);
    cut[c.at + 3] = static_cast<uchar>(c.next >> 24);
    const std::string path = dir.file("cut.tif");
    imagetest::writeBytes(path, cut);
    std::unique_ptr<TIFF, TiffCloser> tif(openTiffWithHandlers(path.c_str(), "r", nullptr));
    ASSERT_NE(tif, nullptr);
    EXPECT_EQ(walkTiffDirectories(tif.get())->offsets.size(), 3u);
  }
}

namespace {

// A file in memory whose reads are counted.
struct CountedBytes {
  ByteVec bytes;
  uint64_t at = 0;
  int reads = 0;
};
tmsize_t countedRead(thandle_t h, void* out, tmsize_t n) {
  auto* f = static_cast<CountedBytes*>(h);
  ++f->reads;
  const uint64_t k = f->at < f->bytes.size() ? std::min<uint64_t>(static_cast<uint64_t>(n), f->bytes.size() - f->at) : 0;
  if (k > 0) std::memcpy(out, f->bytes.data() + f->at, static_cast<size_t>(k));
  f->at += k;
  return static_cast<tmsize_t>(k);
}
tmsize_t countedWrite(thandle_t, void*, tmsize_t) { return -1; }
toff_t countedSeek(thandle_t h, toff_t offset, int whence) {
  auto* f = static_cast<CountedBytes*>(h);
  f->at = (whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->at : f->bytes.size()) + offset;
  return f->at;
}
int countedClose(thandle_t) { return 0; }
toff_t countedSize(thandle_t h) { return static_cast<CountedBytes*>(h)->bytes.size(); }
int noMap(thandle_t, void**, toff_t*) { return 0; }
void noUnmap(thandle_t, void*, toff_t) {}

TIFF* openCounted(CountedBytes& file) {
  file.at = 0;
  return TIFFClientOpen("counted", "r", &file, countedRead, countedWrite, countedSeek, countedClose, countedSize, noMap,
                        noUnmap);
}

}  // namespace

// A page opened at its directory costs the same reads wherever it is in the
// chain: libtiff's own selection by offset walks the whole chain of a new
// handle first, so a file read page by page cost the square of its pages.
TEST(TiffDirectories, APageOpensAtItsDirectory) {
  TRACE_SCOPE("test");
  CountedBytes file{imagetest::readBytes(imagetest::scriptFixtures("hostile_pages") + "/pages-4000.tif")};
  std::unique_ptr<TIFF, TiffCloser> probe(openCounted(file));
  ASSERT_NE(probe, nullptr);
  const TiffDirectories walked = walkTiffDirectories(probe.get());
  ASSERT_EQ(walked->offsets.size(), 4000u);
  probe.reset(openCounted(file));
  file.reads = 0;
  ASSERT_TRUE(selectTiffDirectory(probe.get(), *walked, 3999));
  EXPECT_GT(file.reads, 4000) << "libtiff found the page without walking the chain";
  for (uint32_t page : {3999u, 2000u, 1u}) {
    SCOPED_TRACE(page);
    TIFF* base = openCounted(file);
    file.reads = 0;
    std::unique_ptr<TIFF, TiffCloser> tif(openTiffAtDirectory(base, "counted", walked->offsets[page], nullptr));
    ASSERT_NE(tif, nullptr);
    EXPECT_LT(file.reads, 40);
    EXPECT_EQ(TIFFCurrentDirOffset(tif.get()), walked->offsets[page]);
    uchar pixel = 0;
    ASSERT_EQ(TIFFReadScanline(tif.get(), &pixel, 0, 0), 1);
    EXPECT_EQ(pixel, static_cast<uchar>(page & 0xFF));
  }

  // Both byte orders, classic and BigTIFF: page p holds the value 10 p.
  imagetest::TempDir dir;
  for (const char* mode : {"w", "wb", "w8", "wb8"}) {
    SCOPED_TRACE(mode);
    const std::string path = dir.file(std::string("pages-") + mode + ".tif");
    TIFF* out = TIFFOpen(path.c_str(), mode);
    ASSERT_NE(out, nullptr);
    for (uchar p = 1; p <= 5; ++p) {
      TIFFSetField(out, TIFFTAG_IMAGEWIDTH, 1);
      TIFFSetField(out, TIFFTAG_IMAGELENGTH, 1);
      TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 8);
      TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
      TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
      uchar value = static_cast<uchar>(10 * p);
      ASSERT_EQ(TIFFWriteScanline(out, &value, 0, 0), 1);
      ASSERT_EQ(TIFFWriteDirectory(out), 1);
    }
    TIFFClose(out);
    for (int32_t page : {5, 3, 2}) {
      SCOPED_TRACE(page);
      BitmapImage image;
      image.pageNr = page;
      ASSERT_TRUE(image.loadFormat(path.c_str(), "tif", Image::kSelectedPage, nullptr)) << traceGetError();
      ImageLine line(1);
      image.readLine(0, 1, line, 0);
      EXPECT_EQ(line[0] & 0xFF, 10 * page);
      ImageDataSource block;
      ImageDataLoad load;
      ASSERT_TRUE(load.imdLoad(&block, UniString(path), UniString("tif"), page - 1)) << traceGetError();
      EXPECT_EQ(block.data[0], static_cast<uchar>(10 * page));
    }
  }
}
