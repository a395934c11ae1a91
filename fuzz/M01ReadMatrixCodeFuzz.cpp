// Arbitrary small pages through readMatrixCode, written as a PGM file:
// width and height bytes (1 to 192 pixels), a mode byte, then the pixels
// row by row (missing ones white). Mode bit 0 makes the page black and
// white (the exact decoder, then the fuzzy retry), else it is grey. The
// reader must answer with a result code that matches its return value and
// never write a payload on failure.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/ByteBuffer.h"
#include "core/ProgressInfo.h"
#include "core/Trace.h"
#include "matrixcode/MatrixCodeReader.h"

namespace {
// The page file of this process, removed at exit; a plain buffer, so that
// it outlives every static destructor.
char gPagePath[512];

const char* pagePath() {
  if (gPagePath[0] == '\0') {
    const char* dir = std::getenv("TMPDIR");
    std::snprintf(gPagePath, sizeof gPagePath, "%s/m01-read-fuzz-%d.pgm", dir != nullptr && *dir ? dir : "/tmp",
                  static_cast<int>(getpid()));
    std::atexit([] { std::remove(gPagePath); });
  }
  return gPagePath;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TRACE_SCOPE("M01ReadMatrixCodeFuzz");
  if (size < 3) return 0;
  const int w = 1 + data[0] % 192;
  const int h = 1 + data[1] % 192;
  const bool bilevel = (data[2] & 1) != 0;
  std::string pgm = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  size_t k = 3;
  for (int i = 0; i < w * h; ++i) {
    const uint8_t v = k < size ? data[k++] : 255;
    pgm.push_back(static_cast<char>(bilevel ? (v >= 128 ? 255 : 0) : v));
  }
  FILE* f = std::fopen(pagePath(), "wb");
  if (f == nullptr) return 0;
  const bool written = std::fwrite(pgm.data(), 1, pgm.size(), f) == pgm.size();
  if (std::fclose(f) != 0 || !written) return 0;

  ByteBuffer payload;
  M01ReadInfo info;
  bool wasBilevel = false;
  bool retry = (data[2] & 2) == 0;
  int32_t result = -1;
  ProgressInfo progress;
  const bool ok = readMatrixCode(pagePath(), "pgm", 1, payload, info, wasBilevel, retry, result, &progress);
  const bool known = result == kM01Decoded || result == kM01NotFound || result == kM01Incomplete ||
                     result == kM01TooManyBitErrors || result == kM01OtherFailure;
  if (!known || ok != (result == kM01Decoded)) __builtin_trap();
  if (!ok && (payload.size() != 0 || retry)) __builtin_trap();
  if (ok && payload.size() == 0) __builtin_trap();
  return 0;
}
