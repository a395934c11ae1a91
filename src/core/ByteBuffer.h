#pragma once
// The system's growable byte array: a bad index never fails, it answers a
// dummy byte and raises an error flag that the caller tests afterwards.
#include <cstdint>
#include <string>
#include <vector>

using uchar = unsigned char;
using ByteVec = std::vector<uchar>;

class ByteBuffer {
 public:
  static constexpr int32_t kGrowth = 100;

  ByteBuffer();
  ByteBuffer(const ByteBuffer& other);
  explicit ByteBuffer(const ByteVec& bytes);
  ~ByteBuffer();
  ByteBuffer& operator=(const ByteBuffer& other);

  void assign(const char* text);
  void assign(const ByteVec& bytes);
  bool setFromVector(const ByteVec& bytes);
  void allocate(int32_t n);
  void release(int32_t n);
  void resize(int32_t n);
  void setSize(int32_t n);

  uchar* data() noexcept { return data_; }
  const uchar* data() const noexcept { return data_; }
  int32_t size() const noexcept { return size_; }
  int32_t capacity() const noexcept { return capacity_; }
  uchar* end() noexcept { return data_ + size_; }
  const uchar* end() const noexcept { return data_ + size_; }

  uchar& at(unsigned index) noexcept {
    if (index < static_cast<unsigned>(size_)) return data_[index];
    fail();
    return dummy_;
  }
  uchar& at(int index) noexcept {
    if (index >= 0 && index < size_) return data_[index];
    fail();
    return dummy_;
  }
  uchar* ptrAt(unsigned position) noexcept;
  uchar* ptrAt(int position) noexcept;

  bool error() const noexcept { return error_; }
  uchar dummyByte() const noexcept { return dummy_; }
  // Error hook: nothing to do, the flag tells.
  void signalError() noexcept {}

  int32_t append(uchar byte);
  void insert(int32_t position, const uchar* bytes, int32_t count);
  void insert(int position, const ByteBuffer& other);
  void prepend(const uchar* bytes, int32_t count);
  void erase(int32_t from, int32_t to);
  void remove(int32_t from, int32_t to);
  void fill(uchar value) noexcept;
  void fillAll(uchar value) noexcept { fill(value); }
  int32_t stripLeadingZeros();
  ByteVec toVector(int32_t offset) const;
  ByteVec toVector() const { return toVector(0); }

 private:
  void fail() noexcept {
    error_ = true;
    signalError();
  }
  // Sets the capacity callers see to n and keeps the first `keep` bytes.
  // The storage underneath grows geometrically, so a buffer filled piece by
  // piece is copied a logarithmic number of times.
  void reallocate(int32_t n, int32_t keep);

  bool error_ = false;
  uchar dummy_ = 0xFF;
  uchar* data_ = nullptr;
  int32_t size_ = 0;
  int32_t capacity_ = 0;
  int32_t storage_ = 0;  // bytes at data_, at least capacity_
};

// Byte-vector helpers.
int bitsToChars(unsigned value, int count, char* out);
void bytesToBitString(const ByteVec& bytes, std::string& out);
void byteToHexString(unsigned value, int bitCount, std::string& out);
char hexDigit(unsigned number);
int bytesToHexString(const ByteVec& bytes, std::string& out);
unsigned lowBits(unsigned value, int count);
bool compareByteVec(const ByteVec& first, const ByteVec& second);
