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
#include <random>
#include <string>

#include "ImageTestSupport.h"
#include "core/Trace.h"
#include "image/ImageData.h"
#include "image/ImageDataLoad.h"
#include "image/RefImage.h"
#include "image/dic/DicConvert.h"
#include "image/dic/DicImage.h"

extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t), void (*)(const volatile void*))
    __attribute__((weak));
size_t __sanitizer_get_allocated_size(const volatile void*) __attribute__((weak));
}

namespace {

constexpr int64_t kPeakLimit = int64_t{64} << 20;

std::atomic<bool> counting{false};
std::atomic<int64_t> liveBytes{0};
std::atomic<int64_t> peakBytes{0};

void onMalloc(const volatile void*, size_t n) {
  if (!counting.load(std::memory_order_relaxed)) return;
  const int64_t now = liveBytes.fetch_add(static_cast<int64_t>(n)) + static_cast<int64_t>(n);
  int64_t peak = peakBytes.load();
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
  }
}

void onFree(const volatile void* p) {
  if (!counting.load(std::memory_order_relaxed) || p == nullptr) return;
  liveBytes.fetch_sub(static_cast<int64_t>(__sanitizer_get_allocated_size(p)));
}

bool hooksInstalled() {
  static const bool installed = __sanitizer_install_malloc_and_free_hooks != nullptr &&
                                __sanitizer_get_allocated_size != nullptr &&
                                __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
  return installed;
}

// Runs fn and answers whether its allocations stayed under kPeakLimit;
// peak receives the counted peak (-1 when only the child's bound is known).
bool staysUnderLimit(const std::function<void()>& fn, int64_t& peak) {
  if (hooksInstalled()) {
    liveBytes = 0;
    peakBytes = 0;
    counting = true;
    fn();
    counting = false;
    peak = peakBytes.load();
    return peak < kPeakLimit;
  }
  peak = -1;
  const pid_t child = fork();
  if (child == 0) {
    rlimit used{};
    getrlimit(RLIMIT_AS, &used);
    // The address space as it is now, plus the limit.
    FILE* status = std::fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (status == nullptr || std::fscanf(status, "%lu", &pages) != 1) _exit(3);
    std::fclose(status);
    const rlim_t bound = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + kPeakLimit;
    used.rlim_cur = bound;
    setrlimit(RLIMIT_AS, &used);
    try {
      fn();
    } catch (...) {
      _exit(2);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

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
       "Not enough data at scanline 69"},
      {"64 KB Deflate claiming 30000 x 30000", {30000, 30000, 8, COMPRESSION_ADOBE_DEFLATE, zeroDeflate}, "beyond|cannot fill"},
      {"100 bytes claiming a row of 10^8 pixels", {100000000, 1, 8, COMPRESSION_NONE, ByteVec(100, 0x80)},
       "cannot fill"},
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
      const std::string roadName = road.name, caseName = c.name;
      // tiff2dic takes a page only up to its raster; the others are plain
      // loaders, and the registry's reader reads on past rows that do not
      // decode (they are white), so there the coded size bounds the page.
      if (roadName != "tiff2dic" && caseName.find("65535") != std::string::npos) continue;
      if (roadName == "image registry" && caseName.find("1 MB") != std::string::npos) continue;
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
