/*
 * Packs bits into a byte buffer, most significant bit first, and reads them back through the same
 * cursor. Writing moves the cursor on and doubles the buffer when it runs out, while reading and
 * seeking stop at the bytes held. A caller that has finished writing must therefore move the
 * position back before it reads. The multi-bit readers are built on getBit(), so a failure partway
 * leaves the cursor after the bits already taken.
 */
#include "image/tiffbag/BitStringQR04.h"

#include <cstring>

#include "core/Trace.h"

BitStringQR04::BitStringQR04() {
  // One zero byte from the start makes setBitPos(0) valid on an empty string, because a seek must
  // land below sizeInBits().
  bytes_.resize(1);
  bytes_.fill(0);
}

bool BitStringQR04::putBit(bool bit) {
  TRACE_SCOPE("BitStringQR04::putBit");
  if (position_ < 0 || position_ == INT32_MAX) return TRACE_ERROR("Invalid bit position %d", position_), false;
  if (position_ / 8 >= bytes_.size()) {
    const int32_t old = bytes_.size();
    int64_t grown = int64_t{old} * 2;
    while (grown <= position_ / 8) grown *= 2;
    // Checked before the resize, so a refused write leaves the buffer as it was and bit positions
    // still fit in int32_t.
    if (grown > INT32_MAX / 8) return TRACE_ERROR("Invalid bit position %d", position_), false;
    bytes_.resize(static_cast<int32_t>(grown));
    // Cleared so that bits not yet written read as 0.
    std::memset(bytes_.data() + old, 0, static_cast<size_t>(grown - old));
  }
  uchar& byte = bytes_.at(position_ / 8);
  // Position 10 falls in byte 1 with mask 0x80 >> 2 = 0x20.
  const uchar mask = static_cast<uchar>(0x80 >> (position_ % 8));
  // A 0 has to clear its bit, since the cursor may have been moved back over older data.
  if (bit)
    byte |= mask;
  else
    byte &= static_cast<uchar>(~mask);
  // Rewriting an earlier bit does not lower the mark, so getBitString() keeps its length.
  if (position_ > highest_) highest_ = position_;
  ++position_;
  return true;
}

bool BitStringQR04::putByte(uchar byte) {
  for (int i = 7; i >= 0; --i)
    if (!putBit(((byte >> i) & 1) != 0)) return false;
  return true;
}

bool BitStringQR04::setBitPos(int32_t position) {
  TRACE_SCOPE("BitStringQR04::setBitPos");
  if (position < 0 || position >= sizeInBits())
    return TRACE_ERROR("Invalid bit position %d, size=%d", position, static_cast<int32_t>(sizeInBits())), false;
  position_ = position;
  return true;
}

bool BitStringQR04::getBit(bool& bit) {
  TRACE_SCOPE("BitStringQR04::getBit");
  if (position_ < 0 || position_ >= sizeInBits()) return TRACE_ERROR("Invalid bit position %d", position_), false;
  bit = ((bytes_.at(position_ / 8) << (position_ % 8)) & 0x80) != 0;
  ++position_;
  return true;
}

bool BitStringQR04::getByte(uchar& byte) {
  uint32_t value = 0;
  if (!getNBitInteger(value, 8)) return false;
  byte = static_cast<uchar>(value);
  return true;
}

bool BitStringQR04::getBytes(ByteBuffer& buffer) {
  for (int32_t i = 0; i < buffer.size(); ++i)
    if (!getByte(buffer.at(i))) return false;
  return true;
}

bool BitStringQR04::getNBitInteger(uint32_t& value, int32_t n) {
  value = 0;
  for (int32_t i = 0; i < n; ++i) {
    bool bit = false;
    if (!getBit(bit)) return false;
    value = (value << 1) | (bit ? 1u : 0u);
  }
  return true;
}

bool BitStringQR04::getUnsignedShort(uint32_t& value) { return getNBitInteger(value, 16); }

bool BitStringQR04::getLong(uint32_t& value) { return getNBitInteger(value, 32); }

bool BitStringQR04::getDynamicInteger(uint32_t& value, int32_t group) {
  TRACE_SCOPE("BitStringQR04::getDynamicInteger");
  if (group < 1) return TRACE_ERROR("Invalid group %d", group), false;
  value = 0;
  // The first group has group - 1 value bits, later ones have group, and a continuation bit
  // precedes each later group. With group 4 the bits 010 1 1000 0 give 2 + 8 = 10: the 1 after the
  // first three announces four more, and the last 0 ends the number.
  for (uint32_t i = 0;; ++i) {
    bool bit = false;
    if ((i + 1) % static_cast<uint32_t>(group) == 0) {
      if (!getBit(bit)) return false;
      if (!bit) return true;
    }
    if (!getBit(bit)) return false;
    if (bit) value += uint32_t{1} << (i % 32);
  }
}

bool BitStringQR04::getBitString(ByteBuffer& bytes) const {
  // The empty string needs its own case, because -1 / 8 + 1 would give 1. A highest bit of 8 gives
  // 2 bytes.
  const int32_t n = highest_ < 0 ? 0 : highest_ / 8 + 1;
  bytes.resize(n);
  if (n > 0) std::memcpy(bytes.data(), bytes_.data(), static_cast<size_t>(n));
  return true;
}
