#include "core/MemoryFile.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "core/Trace.h"

int MemoryFile::writeBytes(const void* src, int32_t n) {
  TRACE_SCOPE("MemoryFile::writeBytes");
  TRACE("nWrBytes=%d", n);
  if (n <= 0) return 0;
  if (static_cast<int64_t>(size_) + n > INT32_MAX) return TRACE_ERROR("nWrBytes=%d, size=%d, too large", n, size_);
  const auto* bytes = static_cast<const unsigned char*>(src);
  while (n > 0) {
    int32_t room = blockSize_ - size_ % blockSize_;
    if (size_ % blockSize_ == 0) {
      try {
        blocks_.emplace_back(new unsigned char[static_cast<size_t>(blockSize_)]);
      } catch (const std::bad_alloc&) {
        return TRACE_ERROR("out-of-memory");
      }
    }
    int32_t chunk = n < room ? n : room;
    std::memcpy(blocks_.back().get() + size_ % blockSize_, bytes, static_cast<size_t>(chunk));
    size_ += chunk;
    bytes += chunk;
    n -= chunk;
  }
  return 0;
}

int MemoryFile::setPos(int32_t pos) {
  TRACE_SCOPE("MemoryFile::setPos");
  if (pos >= 0 && static_cast<size_t>(pos / blockSize_) < blocks_.size()) {
    current_ = static_cast<size_t>(pos / blockSize_);
    readPos_ = pos;
    return 0;
  }
  return TRACE_ERROR("pos=%d, out-of-range", pos);
}

int MemoryFile::readBytes(void* dst, int32_t n, int32_t* got) {
  TRACE_SCOPE("MemoryFile::readBytes");
  int32_t count = 0;
  auto* out = static_cast<unsigned char*>(dst);
  while (count < n && current_ < blocks_.size()) {
    int32_t inBlock = readPos_ % blockSize_;
    int32_t available = blockSize_ - inBlock;
    if (current_ + 1 == blocks_.size()) available = readPos_ < size_ ? size_ - readPos_ : 0;
    if (available <= 0) break;
    int32_t chunk = n - count < available ? n - count : available;
    std::memcpy(out + count, blocks_[current_].get() + inBlock, static_cast<size_t>(chunk));
    readPos_ += chunk;
    count += chunk;
    // A used-up block hands over to the next; the last one stays current.
    if (readPos_ % blockSize_ == 0 && current_ + 1 < blocks_.size()) ++current_;
  }
  if (got != nullptr) *got = count;
  return 0;
}

MemoryFile* memOpen() {
  TRACE_SCOPE("memOpen");
  auto* file = new (std::nothrow) MemoryFile();
  if (file == nullptr) TRACE_ERROR("out-of-memory");
  return file;
}

int memWriteBytes(const void* src, int32_t n, MemoryFile* file) {
  TRACE_SCOPE("memWriteBytes");
  if (file == nullptr) return TRACE_ERROR("no memory file");
  TRACE_LINE();
  return file->writeBytes(src, n);
}

int32_t memGetSize(const MemoryFile* file) { return file != nullptr ? file->size() : 0; }

int memSetPos(MemoryFile* file, int32_t pos) {
  TRACE_SCOPE("memSetPos");
  if (file == nullptr) return TRACE_ERROR("no memory file");
  TRACE_LINE();
  return file->setPos(pos);
}

int memReadBytes(MemoryFile* file, void* dst, int32_t n, int32_t* got) {
  TRACE_SCOPE("memReadBytes");
  if (got != nullptr) *got = 0;
  if (file == nullptr) return TRACE_ERROR("no memory file");
  return file->readBytes(dst, n, got);
}

// memOpen hands the file out as a C-style pointer; this takes it back.
void memClose(MemoryFile* file) { std::unique_ptr<MemoryFile> owned(file); }
