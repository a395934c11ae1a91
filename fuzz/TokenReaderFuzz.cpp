// Reads every token of an input as the PDF parser and the script reader do.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/ByteBuffer.h"
#include "core/TokenReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  const char* begin = text.c_str();
  const char* end = begin + text.size();  // stops at an inner NUL anyway
  const char* p = begin;
  for (int steps = 0; p != nullptr && *p != '\0' && steps < 100000; ++steps) {
    char buffer[16];
    int kind = 0, eof = 0, error = 0;
    std::string str;
    if (const char* q = getPSString(p, end, &str, &eof, &error)) {
      p = q;
      continue;
    }
    const char* q = getPSToken(p, buffer, sizeof buffer, &kind, &eof, &error);
    if (q == nullptr) {
      if (eof) break;
      p = skipToNextLine(p);  // an overlong token: go on after it
      continue;
    }
    TokenNumber number{};
    int numKind = 0;
    getNumConst(p, &number, &numKind, false);
    int32_t value = 0;
    getDecConst(p, &value, false);
    getKeyword(p, "obj", false);
    p = q;
  }
  ByteBuffer bytes;
  readHexString(text.c_str(), bytes);
  return 0;
}
