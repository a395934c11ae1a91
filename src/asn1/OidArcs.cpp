/*
 * Converts object identifier arcs between decimal digits and base-128 octets. Both directions use
 * 64-bit arithmetic for short input and turn to a Crypto++ integer when the input is too long for
 * it.
 */
#include "asn1/OidArcs.h"

#include <cryptopp/integer.h>

#include <cstdint>
#include <sstream>

namespace {

// The big-integer conversion takes time in the square of the length; UUID
// arcs need 19 octets.
constexpr size_t kMaxDecimalArcOctets = 64;

// Groups come out lowest first and are stored in reverse: 840 gives 0x48, then 6, and is written
// as 0x86 0x48. Ten groups hold any 64-bit value.
void appendBase128(uint64_t value, ByteVec& out) {
  uchar groups[10];
  int n = 0;
  do {
    groups[n++] = static_cast<uchar>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (n > 1) out.push_back(static_cast<uchar>(groups[--n] | 0x80));
  out.push_back(groups[0]);
}

std::string integerToDecimal(const CryptoPP::Integer& value) {
  std::ostringstream text;
  text << std::dec << value;
  std::string s = text.str();
  // Crypto++ ends a decimal number with a dot, which is cut off here.
  size_t dot = s.find('.');
  if (dot != std::string::npos) s.resize(dot);
  return s;
}

CryptoPP::Integer base128ToInteger(const uchar* p, size_t n) {
  CryptoPP::Integer value;
  for (size_t i = 0; i < n; ++i) {
    value <<= 7;
    value += CryptoPP::Integer(static_cast<long>(p[i] & 0x7F));
  }
  return value;
}

}  // namespace

void appendOidArc(const std::string& digits, unsigned add, ByteVec& out) {
  // Sixteen digits stay below 10^16, so neither the value nor its sum with add can overflow 64
  // bits.
  if (digits.size() <= 16) {
    uint64_t value = 0;
    for (char c : digits) value = value * 10 + static_cast<uint64_t>(c - '0');
    appendBase128(value + add, out);
    return;
  }
  CryptoPP::Integer value((digits + ".").c_str());
  value += CryptoPP::Integer(static_cast<long>(add));
  ByteVec reversed;
  // Runs at least once, so that a value of 0 still yields one octet.
  do {
    reversed.push_back(static_cast<uchar>(value.Modulo(128)));
    value >>= 7;
  } while (!value.IsZero());
  for (size_t i = reversed.size(); i > 1; --i) out.push_back(static_cast<uchar>(reversed[i - 1] | 0x80));
  out.push_back(reversed[0]);
}

std::string oidArcMinusToDecimal(const uchar* p, size_t n, unsigned sub) {
  if (n > kMaxDecimalArcOctets) {
    // Far beyond any registered arc: the octets as they stand, marked.
    static const char* digits = "0123456789ABCDEF";
    std::string text = "0x";
    for (size_t i = 0; i < n; ++i) {
      text.push_back(digits[p[i] >> 4]);
      text.push_back(digits[p[i] & 15]);
    }
    return text;
  }
  if (n <= 9) {  // up to 63 bits
    uint64_t value = 0;
    for (size_t i = 0; i < n; ++i) value = (value << 7) | (p[i] & 0x7F);
    // sub must not exceed the arc, as the subtraction is unsigned.
    return std::to_string(value - sub);
  }
  CryptoPP::Integer value = base128ToInteger(p, n);
  value -= CryptoPP::Integer(static_cast<long>(sub));
  return integerToDecimal(value);
}

std::string oidArcToDecimal(const uchar* p, size_t n) { return oidArcMinusToDecimal(p, n, 0); }
