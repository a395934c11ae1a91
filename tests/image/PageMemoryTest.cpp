// Hostile TIFF pages: what the page loaders and tiff2dic allocate follows
// what the coded data can give, never the header's claim. The peak of the
// bytes allocated during each load is counted by the sanitizer's allocator
// hooks, or, in a build without them, bounded in a child process.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <chrono>
#include <random>
#include <string>

#include "ImageTestSupport.h"
#include "PageMemorySupport.h"
#include "core/Trace.h"
#include "image/ImageData.h"
#include "image/ImageDataLoad.h"
#include "image/PclImageDataSource.h"
#include "image/RefImage.h"
#include "image/dic/DicConvert.h"
#include "image/dic/DicImage.h"

namespace {

using pagememory::kPageless;
using pagememory::kPeakLimit;
using pagememory::staysUnderLimit;

ByteVec deflate(const ByteVec& data, int level) {
  uLongf n = compressBound(static_cast<uLong>(data.size()));
  ByteVec out(n);
  EXPECT_EQ(compress2(out.data(), &n, data.data(), static_cast<uLong>(data.size()), level), Z_OK);
  out.resize(n);
  return out;
}

struct PageSpec {
  uint32_t width, height;
  uint16_t bits, compression;
  ByteVec coded;  // one strip
};

// One page, or several, with the given claims and coded bytes.
ByteVec makeTiff(const imagetest::TempDir& dir, const std::vector<PageSpec>& pages) {
  const std::string path = dir.file("hostile.tif");
  TIFF* t = TIFFOpen(path.c_str(), "w");
  EXPECT_NE(t, nullptr);
  for (const PageSpec& p : pages) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, p.bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, p.compression);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, p.bits == 1 ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, p.height);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 300.0f);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 300.0f);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    EXPECT_GE(TIFFWriteRawStrip(t, 0, const_cast<uint8_t*>(p.coded.data()), static_cast<tmsize_t>(p.coded.size())), 0);
    EXPECT_EQ(TIFFWriteDirectory(t), 1);
  }
  TIFFClose(t);
  return imagetest::readBytes(path);
}

// A G4 page of white rows: every row one V0 code, a bit.
ByteVec whiteG4(uint32_t rows) { return ByteVec((rows + 7) / 8, 0xFF); }

ByteVec randomBytes(size_t n) {
  std::mt19937 rng(7);
  ByteVec out(n);
  for (uint8_t& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

}  // namespace

TEST(PageMemory, HostilePagesStayUnder64MB) {
  imagetest::TempDir dir;
  // 1 MB of Deflate that decodes to 1 MB, under a claim of 225 MB.
  const ByteVec shortDeflate = deflate(randomBytes(1 << 20), 1);
  // 64 KB of Deflate of zeros: 64 MB at most, under a claim of 900 MB.
  const ByteVec zeroDeflate = deflate(ByteVec(64 << 20, 0), 9);
  struct Case {
    const char* name;
    PageSpec page;
    const char* reason;
  } cases[] = {
      {"8 KB G4 page of 65535 x 65535", {65535, 65535, 1, COMPRESSION_CCITTFAX4, whiteG4(65535)}, "beyond the"},
      {"1 MB Deflate claiming 15000 x 15000", {15000, 15000, 8, COMPRESSION_ADOBE_DEFLATE, shortDeflate},
       "Not enough data at scanline 69|only 69 of the 15000 rows of the page decode"},
      {"64 KB Deflate claiming 30000 x 30000", {30000, 30000, 8, COMPRESSION_ADOBE_DEFLATE, zeroDeflate}, "beyond|cannot fill"},
      {"100 bytes claiming a row of 10^8 pixels", {100000000, 1, 8, COMPRESSION_NONE, ByteVec(100, 0x80)},
       "cannot fill|beyond 32767 pixels|lines beyond 65535 pixels"},
  };
  auto hasReason = [](const std::string& error, const std::string& reasons) {
    for (size_t at = 0;;) {
      const size_t bar = reasons.find('|', at);
      if (error.find(reasons.substr(at, bar - at)) != std::string::npos) return true;
      if (bar == std::string::npos) return false;
      at = bar + 1;
    }
  };
  for (const Case& c : cases) {
    TRACE_SCOPE("test");
    const ByteVec file = makeTiff(dir, {c.page});
    const std::string path = dir.file("hostile.tif");
    struct Road {
      const char* name;
      std::function<bool()> load;
    } roads[] = {
        {"tiff2dic",
         [&] {
           DicImage image;
           std::vector<int32_t> warned;
           return tiff2dic(file, image, warned);
         }},
        {"image data loader",
         [&] {
           ImageDataSource block;
           ImageDataLoad loader;
           return loader.imdLoad(&block, UniString(path), UniString("tif"), 0);
         }},
        {"image registry",
         [&] {
           BitmapImage image;
           return image.load(path.c_str());
         }},
    };
    for (const Road& road : roads) {
      bool loaded = true;
      std::string error;
      int64_t peak = 0;
      const bool under = staysUnderLimit(
          [&] {
            traceClearError();
            loaded = road.load();
            error = traceGetError();
          },
          peak);
      EXPECT_TRUE(under) << c.name << " via " << road.name << ": peak " << peak;
      std::printf("%s via %s: peak %lld bytes\n", c.name, road.name, static_cast<long long>(peak));
      if (peak >= 0) {
        EXPECT_FALSE(loaded) << c.name << " via " << road.name;
        EXPECT_TRUE(hasReason(error, c.reason)) << c.name << " via " << road.name << ": " << error;
      }
    }
  }
}

// A page beyond the page raster fails the conversion with its reason; it
// never becomes a blank page of a conversion that succeeds.
TEST(PageMemory, Tiff2dicFailsOnAPageBeyondTheRaster) {
  imagetest::TempDir dir;
  TRACE_SCOPE("test");
  // 20000 x 20000 white G4: 2.5 KB, a raster of 1.6 GB.
  const PageSpec small{64, 16, 1, COMPRESSION_CCITTFAX4, whiteG4(16)};
  const PageSpec huge{20000, 20000, 1, COMPRESSION_CCITTFAX4, whiteG4(20000)};
  for (const auto& pages : {std::vector<PageSpec>{huge}, std::vector<PageSpec>{small, huge, small}}) {
    const ByteVec file = makeTiff(dir, pages);
    DicImage image;
    std::vector<int32_t> warned;
    traceClearError();
    EXPECT_FALSE(tiff2dic(file, image, warned)) << pages.size() << " pages";
    EXPECT_NE(std::string(traceGetError()).find("20000x20000 pixels beyond"), std::string::npos) << traceGetError();
    EXPECT_EQ(image.getNrOfPages(), static_cast<int32_t>(pages.size() == 1 ? 0 : 1));
  }
  // The small page alone converts.
  DicImage image;
  std::vector<int32_t> warned;
  ASSERT_TRUE(tiff2dic(makeTiff(dir, {small}), image, warned)) << traceGetError();
  EXPECT_EQ(image.getNrOfPages(), 1);
}

// The hostile-file table: files made by tests/fixtures/hostile_pages.sh,
// each read by every reader it reaches on the host's path: a page past the
// bound is refused from its header, before anything of it is decoded. The
// matrix-code page source has its rows in the matrix-code tests; times are
// measured by bench/HostilePageBench.
TEST(PageMemory, HostileFileTable) {
  const std::string dir = imagetest::scriptFixtures("hostile_pages");
  using Road = std::function<bool(const std::string& path)>;
  const Road loader = [](const std::string& path) {
    ImageDataSource block;
    ImageDataLoad load;
    return load.imdLoad(&block, UniString(path), UniString("tif"), 0);
  };
  const Road registry = [](const std::string& path) {
    BitmapImage image;
    return image.load(path.c_str());
  };
  const Road toDic = [](const std::string& path) {
    DicImage image;
    std::vector<int32_t> warned;
    return tiff2dic(imagetest::readBytes(path), image, warned);
  };
  const Road pclSource = [](const std::string& path) {
    PclImageDataSource raster;
    return raster.imdLoadFormat(path.c_str(), "tif", Image::kFirstPage, 0);
  };
  struct Row {
    const char* file;
    const char* roadName;
    const Road* road;
    const char* refusal;
    int64_t peakLimit = kPeakLimit;
  } rows[] = {
      {"deflate-32768x32000-grey.tif", "page loader", &loader, "32768x32000 pixels beyond the 268435456 pixels"},
      {"deflate-32768x32000-grey.tif", "registry", &registry, "32768x32000 pixels beyond the 268435456 pixels"},
      {"deflate-32768x32000-grey.tif", "tiff2dic", &toDic, "32768x32000 pixels beyond"},
      {"deflate-32768x32000-grey.tif", "PCL page source", &pclSource, "32768x32000 pixels beyond"},
      {"g4-65535x65535.tif", "page loader", &loader, "65535x65535 pixels beyond the 268435456 pixels"},
      {"g4-65535x65535.tif", "registry", &registry, "65535x65535 pixels beyond the 268435456 pixels"},
      {"g4-65535x65535.tif", "tiff2dic", &toDic, "65535x65535 pixels beyond"},
      {"g4-65535x65535.tif", "PCL page source", &pclSource, "65535x65535 pixels beyond"},
      {"width16711713-226.tif", "page loader", &loader, "16711713x216 pixels beyond the 268435456 pixels"},
      {"width16711713-226.tif", "registry", &registry, "16711713x216 pixels beyond the 268435456 pixels"},
      {"width16711713-226.tif", "tiff2dic", &toDic, "16711713x216 pixels beyond"},
      {"width16711713-226.tif", "PCL page source", &pclSource, "16711713x216 pixels beyond"},
      // Below the pixel bound: the width refuses it before decoding (the
      // compact image's side in tiff2dic and the PCL page source).
      {"width16711713x16-226.tif", "page loader", &loader, "16711713x16 pixels: lines beyond 65535 pixels"},
      {"width16711713x16-226.tif", "registry", &registry, "16711713x16 pixels: lines beyond 65535 pixels"},
      {"width16711713x16-226.tif", "tiff2dic", &toDic, "16711713x16 pixels beyond 32767 pixels"},
      {"width16711713x16-226.tif", "PCL page source", &pclSource, "16711713x16 pixels beyond 32767 pixels"},
      // A pixel a byte in the registry's target: refused from its first line.
      {"bff-65535x1000-8k.bff", "registry", &registry, "Invalid page width 65535: lines beyond 32767 pixels"},
      // 2040 lines of 32767 pixels claimed (64 MB of grey), the fifth does
      // not decode or the records end: refused before the page is shaped.
      {"bff-32767x2040-overflow-8k.bff", "registry", &registry, "Overflow, pos=32767, encLL=3, l=32767, run.value=1",
       kPageless},
      {"bff-32767-cut-8k.bff", "registry", &registry, "Couldn`t read 65534 nitems of size 1", kPageless},
  };
  for (const Row& row : rows) {
    TRACE_SCOPE("test");
    SCOPED_TRACE(std::string(row.file) + " via " + row.roadName);
    const std::string path = dir + "/" + row.file;
    ASSERT_FALSE(imagetest::readBytes(path).empty()) << "fixture script failed, see fixtures/hostile_pages.log";
    bool loaded = false;
    std::string error;
    int64_t peak = 0;
    const auto start = std::chrono::steady_clock::now();
    const bool under = staysUnderLimit(
        [&] {
          traceClearError();
          loaded = (*row.road)(path);
          error = traceGetError();
        },
        peak, row.peakLimit);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s via %s: peak %lld bytes, %lld ms\n", row.file, row.roadName, static_cast<long long>(peak),
                static_cast<long long>(ms));
    EXPECT_TRUE(under) << "peak " << peak;
    if (peak < 0) continue;  // a child process ran the road
    EXPECT_FALSE(loaded);
    EXPECT_NE(error.find(row.refusal), std::string::npos) << error;
  }
}
