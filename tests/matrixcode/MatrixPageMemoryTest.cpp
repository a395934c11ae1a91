// The matrix-code page source's rows of the hostile-file table (the other
// readers' rows are in tests/image/PageMemoryTest): a page past the bound
// is refused from its header, before its grey image is made.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "core/Trace.h"
#include "image/ImageTestSupport.h"
#include "image/PageMemorySupport.h"
#include "matrixcode/MatrixImageDataSource.h"

TEST(MatrixPageMemory, HostileFileTable) {
  const std::string dir = imagetest::scriptFixtures("hostile_pages");
  struct Row {
    // Each row pairs a fixture with the text its refusal must contain. The first five rows take
    // the default peak limit; the last two name kPageless as their own.
    const char* file;
    const char* refusal;
    int64_t peakLimit = pagememory::kPeakLimit;
  } rows[] = {
      {"deflate-32768x32000-grey.tif", "32768x32000 pixels beyond the 268435456 pixels"},
      {"g4-65535x65535.tif", "65535x65535 pixels beyond the 268435456 pixels"},
      {"width16711713-226.tif", "16711713x216 pixels beyond the 268435456 pixels"},
      {"width16711713x16-226.tif", "16711713x16 pixels: lines beyond 65535 pixels"},
      {"bff-65535x1000-8k.bff", "Invalid page width 65535: lines beyond 32767 pixels"},
      {"bff-32767x2040-overflow-8k.bff", "Overflow, pos=32767, encLL=3, l=32767, run.value=1", pagememory::kPageless},
      {"bff-32767-cut-8k.bff", "Couldn`t read 65534 nitems of size 1", pagememory::kPageless},
  };
  for (const Row& row : rows) {
    TRACE_SCOPE("test");
    SCOPED_TRACE(row.file);
    const std::string path = dir + "/" + row.file;
    // An unreadable or empty fixture stops the whole test here, because a load that fails for want
    // of a file would tell nothing about the bound.
    ASSERT_FALSE(imagetest::readBytes(path).empty()) << "fixture script failed, see fixtures/hostile_pages.log";
    bool loaded = false;
    std::string error;
    int64_t peak = 0;
    const auto start = std::chrono::steady_clock::now();
    // The load runs inside the callback so that its memory peak can be measured. The error text is
    // cleared before the load and copied right after it, so a message from an earlier row cannot
    // match.
    const bool under = pagememory::staysUnderLimit(
        [&] {
          traceClearError();
          MatrixImageDataSource page;
          page.pageNr = 1;
          const std::string ext = path.substr(path.rfind('.') + 1);
          loaded = page.imdLoadFormat(path.c_str(), ext.c_str(), 2, 0);
          error = traceGetError();
        },
        peak, row.peakLimit);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s via the matrix-code page source: peak %lld bytes, %lld ms\n", row.file,
                static_cast<long long>(peak), static_cast<long long>(ms));
    EXPECT_TRUE(under) << "peak " << peak;
    // A negative peak means the load ran in another process, so loaded and error still hold their
    // starting values here. Only the memory verdict above counts for such a row.
    if (peak < 0) continue;  // a child process ran the load
    EXPECT_FALSE(loaded);
    EXPECT_NE(error.find(row.refusal), std::string::npos) << error;
  }
}
