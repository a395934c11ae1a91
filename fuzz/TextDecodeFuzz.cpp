// Decoders of outside text: UTF-8, T.61, hexadecimal units, Base64, zlib.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/Base64.h"
#include "core/Trace.h"
#include "core/UniString.h"
#include "core/Zlib.h"

// Runs the decoders one after another on the same input and ignores their results, so only a crash
// or a sanitizer report ends a run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TRACE_SCOPE("TextDecodeFuzz");
  std::string text(reinterpret_cast<const char*>(data), size);
  std::u16string wide = utf8ToUtf16(text);
  (void)utf16ToUtf8(wide);
  std::string zeroEnded(text.c_str());
  // The call without a buffer asks for the length; a negative answer skips the second call.
  int needed = utf8String2wideCharString(nullptr, zeroEnded.c_str(), 0);
  if (needed >= 0) {
    std::u16string out(static_cast<size_t>(needed) + 1, u'\0');
    utf8String2wideCharString(out.data(), zeroEnded.c_str(), needed + 1);
  }
  ByteVec bytes(data, data + size), utf8;
  t61toUtf8(bytes, utf8);
  (void)UString(text, 1);
  (void)cp1252ToUtf16(text);
  // Decoding replaces the vector's content, so each decoder gets its own copy.
  ByteVec b64 = bytes;
  Base64::decodeBASE64(b64);
  ByteVec inflated = bytes;
  zlib::decodeStream(inflated);
  return 0;
}
