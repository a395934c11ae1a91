#include "platform/GrowingBuffer.h"

#include <sys/mman.h>

#include <cstdint>

namespace platform {

namespace {

constexpr uintptr_t kHugePage = uintptr_t{2} << 20;

// The whole huge pages inside a large block are backed by huge pages where
// the system allows it (a hint: nothing fails without).
void adviseHugePages(unsigned char* bytes, size_t size) noexcept {
#ifdef MADV_HUGEPAGE
  if (size < 2 * kHugePage) return;
  uintptr_t begin = (reinterpret_cast<uintptr_t>(bytes) + kHugePage - 1) & ~(kHugePage - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(bytes) + size) & ~(kHugePage - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)bytes;
  (void)size;
#endif
}

}  // namespace

bool GrowingBuffer::reserve(size_t n) noexcept {
  if (n <= capacity_) return true;
  // realloc moves the pages of a large block instead of copying its bytes.
  auto* grown = static_cast<unsigned char*>(std::realloc(data_.get(), n));
  if (grown == nullptr) return false;
  (void)data_.release();
  data_.reset(grown);
  capacity_ = n;
  adviseHugePages(grown, n);
  return true;
}

void GrowingBuffer::shrinkToFit() noexcept {
  if (size_ == capacity_) return;
  if (size_ == 0) {
    data_.reset();
    capacity_ = 0;
    return;
  }
  auto* shrunk = static_cast<unsigned char*>(std::realloc(data_.get(), size_));
  if (shrunk == nullptr) return;  // the larger block stays usable
  (void)data_.release();
  data_.reset(shrunk);
  capacity_ = size_;
}

std::shared_ptr<const unsigned char> GrowingBuffer::share() noexcept {
  size_ = 0;
  capacity_ = 0;
  unsigned char* bytes = data_.release();
  if (bytes == nullptr) return nullptr;
  try {
    return std::shared_ptr<const unsigned char>(bytes, FreeBytes());
  } catch (...) {
    return nullptr;  // the constructor has freed the bytes
  }
}

}  // namespace platform
