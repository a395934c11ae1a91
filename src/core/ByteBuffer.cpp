#include "core/ByteBuffer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/Trace.h"

namespace {

// Storage for n bytes and the growth step, kept within the 32-bit size.
int32_t withGrowth(int32_t n) { return n > INT32_MAX - ByteBuffer::kGrowth ? INT32_MAX : n + ByteBuffer::kGrowth; }

// Below this the storage is never shrunk.
constexpr int32_t kShrinkFloor = 4096;

}  // namespace

ByteBuffer::ByteBuffer() { allocate(kGrowth); }

ByteBuffer::ByteBuffer(const ByteBuffer& other) {
  *this = other;
  error_ = false;
}

ByteBuffer::ByteBuffer(const ByteVec& bytes) { assign(bytes); }

ByteBuffer::~ByteBuffer() { release(0); }

ByteBuffer& ByteBuffer::operator=(const ByteBuffer& other) {
  if (this == &other) return *this;
  error_ = other.error_;
  allocate(withGrowth(other.size_));
  size_ = other.size_;
  if (size_ > 0) std::memcpy(data_, other.data_, static_cast<size_t>(size_));
  return *this;
}

void ByteBuffer::assign(const char* text) {
  size_t length = text != nullptr ? std::strlen(text) : 0;
  if (length > static_cast<size_t>(INT32_MAX - kGrowth)) length = static_cast<size_t>(INT32_MAX - kGrowth);
  allocate(static_cast<int32_t>(length) + kGrowth);
  size_ = static_cast<int32_t>(length);
  if (length > 0) std::memcpy(data_, text, length);
}

void ByteBuffer::assign(const ByteVec& bytes) {
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) {
    fail();
    return;
  }
  setSize(static_cast<int32_t>(bytes.size()));
  if (!bytes.empty()) std::memcpy(data_, bytes.data(), static_cast<size_t>(size_));
}

bool ByteBuffer::setFromVector(const ByteVec& bytes) {
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) {
    fail();
    return false;
  }
  setSize(0);
  insert(0, bytes.data(), static_cast<int32_t>(bytes.size()));
  return true;
}

void ByteBuffer::allocate(int32_t n) {
  if (n < 0) n = 0;
  if (n == capacity_) return;
  // The content need not be kept.
  reallocate(n, 0);
  if (size_ > n) size_ = n;
}

void ByteBuffer::release(int32_t n) { allocate(n); }

void ByteBuffer::reallocate(int32_t n, int32_t keep) {
  capacity_ = n;
  if (n == 0) {
    delete[] data_;
    data_ = nullptr;
    storage_ = 0;
    return;
  }
  // Storage far larger than needed is given back.
  bool shrink = storage_ > kShrinkFloor && n < storage_ / 4;
  if (n <= storage_ && !shrink) return;
  int32_t fresh = n;
  if (n > storage_) fresh = static_cast<int32_t>(std::clamp<int64_t>(int64_t{storage_} * 2, n, INT32_MAX));
  auto* bytes = new uchar[static_cast<size_t>(fresh)];
  keep = std::min(keep, n);
  if (keep > 0) std::memcpy(bytes, data_, static_cast<size_t>(keep));
  delete[] data_;
  data_ = bytes;
  storage_ = fresh;
}

void ByteBuffer::resize(int32_t n) {
  if (n <= 0) {
    size_ = 0;
    allocate(kGrowth);
    return;
  }
  reallocate(withGrowth(n), std::min(n, size_));
  size_ = n;
}

void ByteBuffer::setSize(int32_t n) { resize(n < 0 ? 0 : n); }

uchar* ByteBuffer::ptrAt(unsigned position) noexcept {
  if (position <= static_cast<unsigned>(size_)) return data_ + position;
  fail();
  return data_;
}

uchar* ByteBuffer::ptrAt(int position) noexcept {
  if (position >= 0 && position <= size_) return data_ + position;
  fail();
  return data_;
}

int32_t ByteBuffer::append(uchar byte) {
  if (size_ == INT32_MAX) {
    fail();
    return size_;
  }
  if (size_ >= capacity_) reallocate(withGrowth(size_ + 1), size_);
  data_[size_++] = byte;
  return size_;
}

void ByteBuffer::insert(int32_t position, const uchar* bytes, int32_t count) {
  if (count <= 0) return;
  if (position < 0 || position > size_ || count > INT32_MAX - size_) {
    fail();
    return;
  }
  // Bytes from inside this buffer are copied out before the storage moves.
  ByteVec own;
  auto at = reinterpret_cast<uintptr_t>(bytes), start = reinterpret_cast<uintptr_t>(data_);
  if (data_ != nullptr && at >= start && at - start < static_cast<uintptr_t>(storage_)) {
    own.assign(bytes, bytes + count);
    bytes = own.data();
  }
  int32_t newSize = size_ + count;
  reallocate(withGrowth(newSize), size_);
  if (size_ > position) std::memmove(data_ + position + count, data_ + position, static_cast<size_t>(size_ - position));
  std::memcpy(data_ + position, bytes, static_cast<size_t>(count));
  size_ = newSize;
}

void ByteBuffer::insert(int position, const ByteBuffer& other) {
  if (&other == this) {
    ByteBuffer copy(other);
    insert(position, copy.data_, copy.size_);
    return;
  }
  insert(position, other.data_, other.size_);
}

void ByteBuffer::prepend(const uchar* bytes, int32_t count) { insert(0, bytes, count); }

void ByteBuffer::erase(int32_t from, int32_t to) {
  if (from >= to) return;
  if (from >= size_) {
    fail();
    return;
  }
  if (to > size_) to = size_;
  int32_t newSize = size_ - (to - from);
  if (size_ > to) std::memmove(data_ + from, data_ + to, static_cast<size_t>(size_ - to));
  reallocate(withGrowth(newSize), newSize);
  size_ = newSize;
}

void ByteBuffer::remove(int32_t from, int32_t to) {
  if (from >= 0 && to >= 0) erase(from, to);
}

void ByteBuffer::fill(uchar value) noexcept {
  if (size_ > 0) std::memset(data_, value, static_cast<size_t>(size_));
}

int32_t ByteBuffer::stripLeadingZeros() {
  int32_t zeros = 0;
  while (zeros < size_ && data_[zeros] == 0) ++zeros;
  if (zeros == size_) return size_;
  if (zeros > 0) erase(0, zeros);
  return 0;
}

ByteVec ByteBuffer::toVector(int32_t offset) const {
  if (offset < 0 || offset >= size_) return {};
  return ByteVec(data_ + offset, data_ + size_);
}

// ---- byte-vector helpers --------------------------------------------------------

int bitsToChars(unsigned value, int count, char* out) {
  for (int i = 0; i < count; ++i) out[i] = (value >> (count - 1 - i)) & 1u ? '1' : '0';
  return count;
}

void bytesToBitString(const ByteVec& bytes, std::string& out) {
  out.clear();
  out.reserve(bytes.size() * 8);
  char bits[8];
  for (uchar b : bytes) out.append(bits, static_cast<size_t>(bitsToChars(b, 8, bits)));
}

char hexDigit(unsigned number) { return "0123456789ABCDEF"[number & 15u]; }

unsigned lowBits(unsigned value, int count) {
  if (count < 1) return 0;
  if (count >= 32) return value;
  return value & ((1u << count) - 1u);
}

void byteToHexString(unsigned value, int bitCount, std::string& out) {
  unsigned v = lowBits(value & 0xFFu, bitCount);
  out.assign({hexDigit(v >> 4), hexDigit(v)});
}

int bytesToHexString(const ByteVec& bytes, std::string& out) {
  out.resize(bytes.size() * 3);
  char* to = out.data();
  for (uchar b : bytes) {
    *to++ = hexDigit(b >> 4);
    *to++ = hexDigit(b);
    *to++ = ' ';
  }
  return static_cast<int>(bytes.size());
}

bool compareByteVec(const ByteVec& first, const ByteVec& second) {
  TRACE_SCOPE("compareByteVec");
  if (traceScope_.enabled()) {
    for (int i = 0; i < 3; ++i) TRACE("%s", "----------------------------------------------------------------");
  }
  bool result = true;
  if (first.size() != second.size()) {
    TRACE("ByteVec differ in size (%d/%d)", static_cast<int>(first.size()), static_cast<int>(second.size()));
    result = false;
  } else {
    TRACE("ByteVec.size()=%d", static_cast<int>(first.size()));
    for (size_t i = 0; i < first.size(); ++i) {
      if (first[i] != second[i]) {
        TRACE("(b1[%d]=%i) != (b2[%d]=%i)", static_cast<int>(i), first[i], static_cast<int>(i), second[i]);
        result = false;
        break;
      }
    }
  }
  TRACE("return %s", result ? "true" : "false");
  return result;
}
