/*
 * Encodes rows of packed pixels as one-dimensional T.4 fax data. compressStrip splits a row into
 * alternating white and black runs, getRunLengthCode turns each run into table codes, and BitAccu
 * gathers the bits and appends every full byte to the output. Up to seven bits wait in the
 * accumulator between calls, so the same accumulator and output must be passed together
 * throughout.
 */
#include "image/Fax3Compressor.h"

#include <string>

#include "core/Trace.h"
#include "image/CcittCodes.h"

namespace {

// A code of 1 to 13 bits, most significant bit first.
void writeCode(const CcittCode& c, ByteBuffer& output, BitAccu& accu) {
  TRACE_SCOPE("Fax3Codes::writeCode");
  TRACE("run Length : %d", c.runLength);
  TRACE("Code       : %x", c.code);
  TRACE("NOfBits    : %d", c.length);
  // add takes at most 8 bits, so longer codes go out in two parts: 13 bits as 5 and 8, and 8 bits
  // as 0 and 8, where add ignores the empty part. The split works up to 15 bits.
  if (c.length > 7) {
    accu.add(c.code >> 8, c.length % 8, output);
    accu.add(c.code & 0xFFu, 8, output);
  } else {
    accu.add(c.code, c.length, output);
  }
}

std::string bitsText(const uchar* p, int32_t n) {
  std::string text;
  for (int32_t i = 0; i < n; ++i)
    for (int b = 7; b >= 0; --b) text += (p[i] >> b) & 1 ? '1' : '0';
  return text;
}

}  // namespace

void BitAccu::add(uint32_t value, int count, ByteBuffer& output) {
  TRACE_SCOPE("BitAccu::add");
  if (count <= 0) return;
  if (count > 8) count = 8;
  TRACE("Accu: add %d bits of %x", count, value);
  bits_ = (bits_ << count) | (value & ((1u << count) - 1u));
  count_ += count;
  // At most 7 bits were waiting and at most 8 came in, so one byte per call is enough. With 101
  // waiting, adding 00110101 sends 10100110 and keeps 101.
  if (count_ >= 8) {
    uint32_t byte = 0;
    int n = 0;
    get(byte, n);
    TRACE("Accu push to buffer %x", byte);
    output.append(static_cast<uchar>(byte));
  }
}

// Hands out the oldest bits first. With 8 or fewer left it returns them all, right-aligned, and
// count tells how many are valid.
void BitAccu::get(uint32_t& byte, int& count) {
  TRACE_SCOPE("BitAccu::get");
  if (count_ > 8) {
    byte = (bits_ >> (count_ - 8)) & 0xFFu;
    count = 8;
    count_ -= 8;
    bits_ &= (1u << count_) - 1u;
  } else {
    byte = bits_ & 0xFFu;
    count = count_;
    bits_ = 0;
    count_ = 0;
  }
  TRACE("Accu: get %d bits of %x (removed bits %d)", count, byte, count);
  TRACE("Accu: Bits : %d", count_);
  TRACE("Accu: State: %x", bits_);
}

// Pads the waiting bits with zeros on the right, so 101 becomes 10100000. They also stay in the
// accumulator.
void BitAccu::flush(ByteBuffer& output) const {
  TRACE_SCOPE("BitAccu::flush");
  output.append(static_cast<uchar>(count_ > 0 ? (bits_ << (8 - count_)) & 0xFFu : 0u));
}

bool Fax3Codes::getRunLengthCode(int32_t runLength, int color, ByteBuffer& output, int32_t& codeBits,
                                 int32_t& encodedLength, BitAccu& accu) {
  TRACE_SCOPE("Fax3Codes::getRunLengthCode");
  TRACE("runLength  : %d", runLength);
  TRACE("Color      : %s", color == kWhite ? "WHITE" : "BLACK");
  codeBits = 0;
  encodedLength = 0;
  if (color != kWhite && color != kBlack) {
    TRACE_ERROR("No table available for this color.");
    TRACE("Return*****: %s", "false");
    return false;
  }
  if (runLength < 0) {
    TRACE_ERROR("Invalid run length %d", runLength);
    return false;
  }
  const ccitt::RunCodeTable& table = color == kWhite ? ccitt::kWhiteCodes : ccitt::kBlackCodes;
  int32_t run = runLength;
  auto put = [&](const CcittCode& c) {
    writeCode(c, output, accu);
    codeBits += c.length;
    encodedLength += c.runLength;
  };
  // A run of 5200 becomes 2560 + 2560 + 64 + 16. The terminating code is written even for a
  // remainder of 0, because it is what ends the run.
  while (run > ccitt::kMaxMakeUp) {
    put(table[63 + 40]);
    run -= ccitt::kMaxMakeUp;
  }
  if (run >= 64) {
    put(table[63 + run / 64]);
    run %= 64;
  }
  put(table[run]);
  TRACE("ResCode    : %d", output.size());
  TRACE("NOfBits    : %d", codeBits);
  TRACE("EncLength  : %d", encodedLength);
  TRACE("Return*****: %s", "true");
  return true;
}

void Fax3Codes::addEOL(ByteBuffer& output, BitAccu& accu) {
  TRACE_SCOPE("Fax3Codes::addEOL");
  const int p = accu.pending();
  // Zero bits that make the 12-bit EOL end on a byte boundary: 4 when nothing is waiting, 0 for 4
  // waiting bits, 7 for 5.
  const int fill = ((p + 19) / 8) * 8 - p - 12;
  accu.add(0, fill, output);
  accu.add(0, 8, output);
  accu.add(1, 4, output);
}

void Fax3Codes::addRTC(ByteBuffer& output, BitAccu& accu) {
  TRACE_SCOPE("Fax3Codes::addRTC");
  for (int i = 0; i < 6; ++i) addEOL(output, accu);
}

bool Fax3Compressor::compressStrip(const uchar* row, int32_t width, ByteBuffer& output, BitAccu& accu) {
  TRACE_SCOPE("Fax3Compressor::compressStrip");
  const int32_t before = output.size();
  int32_t start = 0;
  int color = 0;  // pixel value of the current run: 0 white, 1 black
  // A row starts with white, so a black first pixel yields a white run of 0. An empty row is coded
  // as that single run. For width 8 and the byte 0x0F, white 4 (1011) and black 4 (011) followed
  // by the EOL give B6 00 01.
  while (start < width || (start == 0 && width == 0)) {
    const int32_t run = ccitt::findSpan(row, start, width, color);
    TRACE("push %s-run of length %d", color == 0 ? "white" : "black", run);
    int32_t bits = 0;
    int32_t coded = 0;
    const int colorBit = color == 0 ? Fax3Codes::kWhite : Fax3Codes::kBlack;
    if (!Fax3Codes::getRunLengthCode(run, colorBit, output, bits, coded, accu)) {
      return TRACE_ERROR("!getRunLengthCode for length %d and colorbit %d", run, color), false;
    }
    start += run;
    color ^= 1;
    if (width == 0) break;
  }
  Fax3Codes::addEOL(output, accu);
  if (traceScope_.enabled()) {
    const int32_t added = output.size() - before;
    TRACE("Fax3Codes=\n%s %s(%#x/%d)", bitsText(output.data() + before, added).c_str(),
          bitsText(nullptr, 0).c_str(), accu.value(), accu.pending());
  }
  return true;
}
