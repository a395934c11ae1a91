#pragma once
// A byte buffer for bytes that arrive from outside (a socket's reply): it
// grows without writing its new room first, and a large one is a mapping of
// its own that asks the system for huge pages and grows by moving its pages
// (never by a copy, which held the old and the new block at once), so a
// reply of many megabytes meets few page faults and is resident once.
#include <cstddef>
#include <memory>

namespace platform {

class GrowingBuffer {
 public:
  GrowingBuffer() = default;
  ~GrowingBuffer();
  GrowingBuffer(const GrowingBuffer&) = delete;
  GrowingBuffer& operator=(const GrowingBuffer&) = delete;

  unsigned char* data() noexcept { return data_; }
  const unsigned char* data() const noexcept { return data_; }
  size_t size() const noexcept { return size_; }
  size_t capacity() const noexcept { return capacity_; }
  bool empty() const noexcept { return size_ == 0; }

  // Room for at least n bytes; the bytes up to the old capacity() are kept,
  // those past it are not set. False when the memory could not be had (the
  // buffer is unchanged then).
  bool reserve(size_t n) noexcept;
  // n at most capacity(); the bytes up to n are the caller's to have written.
  void setSize(size_t n) noexcept { size_ = n < capacity_ ? n : capacity_; }
  // Takes the pages of [from, to) within capacity() ahead of the writes
  // that will fill them, without setting a byte (a hint: false when the
  // system cannot, nothing else changes). Safe beside a thread writing into
  // the same range.
  bool takePages(size_t from, size_t to) noexcept;
  // Gives back the room past size().
  void shrinkToFit() noexcept;
  // The bytes for shared owners, without a copy; the buffer is empty after.
  std::shared_ptr<const unsigned char> share() noexcept;

 private:
  void release() noexcept;

  unsigned char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  size_t mapped_ = 0;  // the length of the buffer's own mapping; 0 for a heap block
};

}  // namespace platform
