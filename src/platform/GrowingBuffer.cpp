#include "platform/GrowingBuffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// From this size on the buffer is a mapping of its own.
constexpr size_t kMappedFrom = size_t{4} << 20;

size_t pageRounded(size_t n) noexcept {
  static const size_t page = [] {
    long size = ::sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<size_t>(size) : size_t{4096};
  }();
  return (n + page - 1) / page * page;
}

// The whole mapping is backed by huge pages where the system allows it (a
// hint: nothing fails without). Advising a part of it would split it, and a
// split mapping cannot be moved by mremap.
void adviseHugePages(void* mapping, size_t length) noexcept {
#ifdef MADV_HUGEPAGE
  ::madvise(mapping, length, MADV_HUGEPAGE);
#else
  (void)mapping;
  (void)length;
#endif
}

// A fresh mapping of `length` (a multiple of the page size) that starts at a
// huge page boundary: the system places one wherever a page fits, and the
// part before the first boundary could only have small pages (each a fault
// of its own, cleared one by one).
void* mapAtHugeBoundary(size_t length) noexcept {
  constexpr size_t kHugePage = size_t{2} << 20;
  if (length < kHugePage || length > SIZE_MAX - kHugePage)
    return ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  size_t padded = length + kHugePage;
  void* mapping = ::mmap(nullptr, padded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return MAP_FAILED;
  auto start = reinterpret_cast<uintptr_t>(mapping);
  uintptr_t aligned = (start + kHugePage - 1) & ~uintptr_t{kHugePage - 1};
  // The room before and after the aligned part is given back.
  if (aligned > start) ::munmap(mapping, aligned - start);
  size_t after = start + padded - (aligned + length);
  if (after != 0) ::munmap(reinterpret_cast<void*>(aligned + length), after);
  return reinterpret_cast<void*>(aligned);
}

}  // namespace

GrowingBuffer::~GrowingBuffer() { release(); }

void GrowingBuffer::release() noexcept {
  if (mapped_ != 0)
    ::munmap(data_, mapped_);
  else
    std::free(data_);
  data_ = nullptr;
  size_ = capacity_ = mapped_ = 0;
}

bool GrowingBuffer::reserve(size_t n) noexcept {
  if (n <= capacity_) return true;
  if (mapped_ == 0 && n < kMappedFrom) {
    auto* grown = static_cast<unsigned char*>(std::realloc(data_, n));
    if (grown == nullptr) return false;
    data_ = grown;
    capacity_ = n;
    return true;
  }
  size_t length = pageRounded(n);
  void* grown = nullptr;
  if (mapped_ != 0) {
    // The pages move to the larger mapping; none is copied.
    grown = ::mremap(data_, mapped_, length, MREMAP_MAYMOVE);
    if (grown == MAP_FAILED) return false;
  } else {
    grown = mapAtHugeBoundary(length);
    if (grown == MAP_FAILED) return false;
    // The heap block is smaller than kMappedFrom: one copy of it.
    if (capacity_ != 0) std::memcpy(grown, data_, capacity_);
    std::free(data_);
  }
  adviseHugePages(grown, length);
  data_ = static_cast<unsigned char*>(grown);
  mapped_ = length;
  capacity_ = n;
  return true;
}

bool GrowingBuffer::takePages(size_t from, size_t to) noexcept {
#ifdef MADV_POPULATE_WRITE
  if (mapped_ == 0 || to > capacity_ || from >= to) return false;
  static const size_t page = pageRounded(1);
  size_t start = from / page * page;
  return ::madvise(data_ + start, pageRounded(to) - start, MADV_POPULATE_WRITE) == 0;
#else
  (void)from;
  (void)to;
  return false;
#endif
}

void GrowingBuffer::shrinkToFit() noexcept {
  if (size_ == capacity_) return;
  if (size_ == 0) {
    release();
    return;
  }
  if (mapped_ != 0) {
    size_t length = pageRounded(size_);
    // Shrunk in place: the pages past the new end are given back.
    if (length < mapped_ && ::mremap(data_, mapped_, length, 0) != MAP_FAILED) mapped_ = length;
    capacity_ = size_;
    return;
  }
  auto* shrunk = static_cast<unsigned char*>(std::realloc(data_, size_));
  if (shrunk == nullptr) return;  // the larger block stays usable
  data_ = shrunk;
  capacity_ = size_;
}

std::shared_ptr<const unsigned char> GrowingBuffer::share() noexcept {
  unsigned char* bytes = data_;
  size_t mapped = mapped_;
  data_ = nullptr;
  size_ = capacity_ = mapped_ = 0;
  if (bytes == nullptr) return nullptr;
  auto drop = [mapped](const unsigned char* owned) noexcept {
    if (mapped != 0)
      ::munmap(const_cast<unsigned char*>(owned), mapped);
    else
      std::free(const_cast<unsigned char*>(owned));
  };
  try {
    return std::shared_ptr<const unsigned char>(bytes, drop);
  } catch (...) {
    return nullptr;  // the constructor has released the bytes
  }
}

}  // namespace platform
