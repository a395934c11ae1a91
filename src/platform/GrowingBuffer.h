#pragma once
// A byte buffer for bytes that arrive from outside (a socket's reply): it
// grows without writing its new room first, and a large one asks the system
// for huge pages, so a reply of many megabytes meets few page faults.
#include <cstddef>
#include <cstdlib>
#include <memory>

namespace platform {

class GrowingBuffer {
 public:
  unsigned char* data() noexcept { return data_.get(); }
  const unsigned char* data() const noexcept { return data_.get(); }
  size_t size() const noexcept { return size_; }
  size_t capacity() const noexcept { return capacity_; }
  bool empty() const noexcept { return size_ == 0; }

  // Room for at least n bytes; the bytes past size() are not set. False when
  // the memory could not be had (the buffer is unchanged then).
  bool reserve(size_t n) noexcept;
  // n at most capacity(); the bytes up to n are the caller's to have written.
  void setSize(size_t n) noexcept { size_ = n < capacity_ ? n : capacity_; }
  // Gives back the room past size().
  void shrinkToFit() noexcept;
  // The bytes for shared owners, without a copy; the buffer is empty after.
  std::shared_ptr<const unsigned char> share() noexcept;

 private:
  struct FreeBytes {
    void operator()(unsigned char* bytes) const noexcept { std::free(bytes); }
  };
  std::unique_ptr<unsigned char[], FreeBytes> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace platform
