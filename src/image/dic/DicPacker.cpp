/*
 * Packs lists of 32-bit integers into compact byte streams and unpacks them again, and handles the
 * variable-length numbers of the headers. Packing chains all stages in memory, then codes main
 * symbols and escapes with a frequency model each. The header numbers come before both codes;
 * unpacking reads them in the same order, checks them and undoes the stages from last to first. A
 * change to a stage or to the header order must therefore be made on both sides.
 */
#include "image/dic/DicPacker.h"

#include <algorithm>
#include <string>

#include "core/Trace.h"
#include "image/dic/ArithmeticCoder.h"
#include "image/dic/BurrowsWheeler.h"
#include "image/dic/DicException.h"
#include "image/dic/ValueStages.h"

// Seven-bit groups come off the value lowest first, so they are collected and then written
// backwards, with the high bit set on each byte but the last. 300 splits into 44 and 2 and is
// written as 130, 44. Zero still takes one byte.
void writeVarint(ByteVec& out, uint32_t value) {
  uint8_t groups[5];
  int n = 0;
  do {
    groups[n++] = static_cast<uint8_t>(value & 127u);
    value >>= 7;
  } while (value != 0);
  while (n > 1) out.push_back(static_cast<uint8_t>(groups[--n] | 128u));
  out.push_back(groups[0]);
}

void writeVarint(DataWriteStreamIfc& sink, uint32_t value) {
  ByteVec bytes;
  writeVarint(bytes, value);
  sink.write(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// Five groups can carry 35 bits, so the sum is kept in 64 bits and tested against the 32-bit range
// when the last byte, one below 128, arrives.
uint32_t readVarint(DataReadStreamIfc& source) {
  uint64_t value = 0;
  for (int i = 0; i < 5; ++i) {
    uchar b = 0;
    source.readByte(b);
    if (source.hasError()) throw DicException("data end inside a number");
    value = value * 128 + (b & 127u);
    if (b < 128) {
      if (value > 0xFFFFFFFFu) throw DicException("number beyond 32 bits");
      return static_cast<uint32_t>(value);
    }
  }
  throw DicException("number of more than five bytes");
}

void readExact(DataReadStreamIfc& source, size_t n, ByteVec& out) {
  out.clear();
  // Growing by at most 64 KiB per read keeps a wrong length in a header from claiming memory far
  // beyond the bytes that are there.
  constexpr size_t kChunk = 1 << 16;
  while (out.size() < n) {
    const size_t step = std::min(kChunk, n - out.size());
    const size_t at = out.size();
    out.resize(at + step);
    const int32_t got = source.read(out.data() + at, static_cast<int32_t>(step));
    if (got < 0 || static_cast<size_t>(got) != step || source.hasError())
      throw DicException("data end after " + std::to_string(at + std::max(got, 0)) + " of " + std::to_string(n) +
                         " bytes");
  }
}

// Last digits are 0 to 126 and leading ones 127 to 253, so a byte tells by itself whether the
// number goes on. 300 is 2 * 127 + 46 and becomes 129, 46. The values 254 and 255 never occur,
// which leaves room for zeroRunEncode to add one.
size_t intsToDigits(const ValueList& values, ByteVec& digits) {
  digits.clear();
  digits.reserve(values.size() * 2);
  for (uint32_t v : values) {
    uint8_t d[5];
    int n = 0;
    do {
      d[n++] = static_cast<uint8_t>(v % 127u);
      v /= 127u;
    } while (v != 0);
    while (n > 1) digits.push_back(static_cast<uint8_t>(d[--n] + 127u));
    digits.push_back(d[0]);
  }
  return digits.size();
}

size_t digitsToInts(const ByteVec& digits, ValueList& values) {
  values.clear();
  uint32_t v = 0;
  // True while a leading digit waits for its last one: a list that ends in 129 leaves it set and
  // is refused.
  bool open = false;
  for (uint8_t b : digits) {
    if (b < 127) {
      values.push_back(v * 127u + b);
      v = 0;
      open = false;
    } else {
      v = v * 127u + (b - 127u);
      open = true;
    }
  }
  if (open) throw DicException("digit sequence cut at the end of the stream");
  return values.size();
}

size_t packValues(const PackParams& params, ByteVec& out, const ValueList& values) {
  const size_t start = out.size();
  // An empty list is the single byte 0 without further header; unpackValues stops after that count
  // as well.
  if (values.empty()) {
    writeVarint(out, 0);
    return out.size() - start;
  }
  ByteVec bytes;
  intsToDigits(values, bytes);
  const int32_t index = bwtForward(bytes);
  mtfEncode(bytes);
  const size_t z = zeroRunEncode(bytes);
  ByteVec escapes;
  const size_t e = splitEscapes(bytes, escapes, params.escapeThreshold);
  // Symbol 0 is the escape mark and the others are shifted up by one. With threshold 20 and a
  // largest byte of 30, the main symbols run from 0 to 20 (alphabet 21) and the escapes reach 10
  // (alphabet 11). With a largest byte of 12 nothing is escaped, the symbols reach 13 and the
  // alphabet is 14.
  const int32_t mainAlphabet = e == 0 ? int32_t{maxByte(bytes)} + 1 : params.escapeThreshold + 1;
  const int32_t escapeAlphabet = e == 0 ? 0 : int32_t{maxByte(escapes)} + 1;
  ByteVec mainCode, escapeCode;
  ArithmeticCoder coder;
  FrequencyModel mainModel(mainAlphabet, params.mainLimit);
  coder.encode(mainModel, bytes, mainCode);
  if (e > 0) {
    FrequencyModel escapeModel(escapeAlphabet, params.escapeLimit);
    coder.encode(escapeModel, escapes, escapeCode);
  }
  writeVarint(out, static_cast<uint32_t>(values.size()));
  writeVarint(out, static_cast<uint32_t>(index));
  writeVarint(out, static_cast<uint32_t>(mainAlphabet));
  writeVarint(out, static_cast<uint32_t>(params.mainLimit));
  writeVarint(out, static_cast<uint32_t>(z));
  writeVarint(out, static_cast<uint32_t>(mainCode.size()));
  writeVarint(out, static_cast<uint32_t>(escapeAlphabet));
  writeVarint(out, static_cast<uint32_t>(params.escapeLimit));
  writeVarint(out, static_cast<uint32_t>(e));
  writeVarint(out, static_cast<uint32_t>(escapeCode.size()));
  out.insert(out.end(), mainCode.begin(), mainCode.end());
  out.insert(out.end(), escapeCode.begin(), escapeCode.end());
  return out.size() - start;
}

size_t packValues(const PackParams& params, DataWriteStreamIfc& sink, const ValueList& values) {
  ByteVec out;
  packValues(params, out, values);
  sink.write(out.data(), static_cast<int32_t>(out.size()));
  return out.size();
}

namespace {

void checkModel(uint32_t alphabet, uint32_t limit, const char* which) {
  if (alphabet < 1 || alphabet > 255)
    throw DicException(std::string(which) + " alphabet " + std::to_string(alphabet) + " outside 1..255");
  if (limit < 1 || limit > static_cast<uint32_t>(FrequencyModel::kMaxLimit))
    throw DicException(std::string(which) + " limit " + std::to_string(limit) + " outside 1..16383");
}

}  // namespace

uint32_t unpackValues(DataReadStreamIfc& source, ValueList& values) {
  values.clear();
  const uint32_t count = readVarint(source);
  if (count < 1) return count;
  const uint32_t index = readVarint(source);
  const uint32_t mainAlphabet = readVarint(source);
  const uint32_t mainLimit = readVarint(source);
  const uint32_t mainCount = readVarint(source);
  const uint32_t mainLength = readVarint(source);
  const uint32_t escapeAlphabet = readVarint(source);
  const uint32_t escapeLimit = readVarint(source);
  const uint32_t escapeCount = readVarint(source);
  const uint32_t escapeLength = readVarint(source);
  if (count > kMaxStreamBytes) throw DicException("stream of " + std::to_string(count) + " values refused");
  if (mainCount > kMaxStreamBytes || mainCount < 1)
    throw DicException("main symbol count " + std::to_string(mainCount) + " refused");
  // Every main symbol gives at least one digit byte, and a value at most five.
  if (uint64_t{mainCount} > uint64_t{count} * 5)
    throw DicException("main symbol count " + std::to_string(mainCount) + " beyond " + std::to_string(count) +
                       " values");
  if (escapeCount > mainCount)
    throw DicException("escape count " + std::to_string(escapeCount) + " beyond the main symbols");
  // This bound also lets the index keep its value in the later cast to int32_t.
  if (index >= kMaxStreamBytes) throw DicException("BWT index " + std::to_string(index) + " refused");
  checkModel(mainAlphabet, mainLimit, "main");
  ByteVec mainCode, escapeCode;
  readExact(source, mainLength, mainCode);
  if (escapeLength > 0) readExact(source, escapeLength, escapeCode);

  ArithmeticCoder coder;
  ByteVec symbols, escapes;
  FrequencyModel mainModel(static_cast<int32_t>(mainAlphabet), static_cast<int32_t>(mainLimit));
  coder.symbolCount = mainCount;
  coder.decode(mainModel, mainCode.data(), mainCode.size(), symbols);
  // The packer stores an escape alphabet of 0 when nothing was escaped, which checkModel would
  // refuse, so the check waits until there are escapes to decode.
  if (escapeCount > 0) {
    checkModel(escapeAlphabet, escapeLimit, "escape");
    FrequencyModel escapeModel(static_cast<int32_t>(escapeAlphabet), static_cast<int32_t>(escapeLimit));
    coder.symbolCount = escapeCount;
    coder.decode(escapeModel, escapeCode.data(), escapeCode.size(), escapes);
  }
  joinEscapes(symbols, escapes, static_cast<int32_t>(mainAlphabet));
  // Every value takes one to five digit bytes.
  ByteVec bytes;
  zeroRunDecode(symbols, bytes, std::min<size_t>(kMaxStreamBytes, size_t{count} * 5));
  mtfDecode(bytes);
  bwtInverse(bytes, static_cast<int32_t>(index));
  digitsToInts(bytes, values);
  if (values.size() != count)
    throw DicException("stream holds " + std::to_string(values.size()) + " values, header " + std::to_string(count));
  return count;
}
