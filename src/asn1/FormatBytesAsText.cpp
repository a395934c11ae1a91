#include "asn1/FormatBytesAsText.h"

#include <cryptopp/integer.h>

#include <sstream>

#include "core/Trace.h"

namespace {

// The decimal conversion takes time in the square of the length: numbers
// longer than this (far beyond any key or serial number) are written in
// hexadecimal, marked "0x", so that hostile input cannot stall a listing.
constexpr size_t kMaxDecimalOctets = 4096;

}  // namespace

void formatBytesAsText(const ByteVec& bytes, std::string& text) {
  TRACE_SCOPE("formatBytesAsText");
  // Up to 64 bits without the big integer.
  size_t first = 0;
  while (first < bytes.size() && bytes[first] == 0) ++first;
  if (bytes.size() - first <= 8) {
    uint64_t value = 0;
    for (size_t i = first; i < bytes.size(); ++i) value = (value << 8) | bytes[i];
    text = std::to_string(value);
    return;
  }
  if (bytes.size() - first > kMaxDecimalOctets) {
    static const char* digits = "0123456789ABCDEF";
    text = "0x";
    text.reserve(2 + 2 * (bytes.size() - first));
    for (size_t i = first; i < bytes.size(); ++i) {
      text.push_back(digits[bytes[i] >> 4]);
      text.push_back(digits[bytes[i] & 15]);
    }
    return;
  }
  CryptoPP::Integer value(bytes.data() + first, bytes.size() - first, CryptoPP::Integer::UNSIGNED);
  std::ostringstream out;
  out << std::dec << value;
  text = out.str();
  size_t dot = text.find('.');
  if (dot != std::string::npos) text.resize(dot);
}
