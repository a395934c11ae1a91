// TIFF directory chains walked once: long chains, loops back to the first,
// to the page itself and into the middle of the chain, counted as libtiff's
// tiffinfo counts them; every page read by its number is that page.
#include <gtest/gtest.h>

#include <cstdio>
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
