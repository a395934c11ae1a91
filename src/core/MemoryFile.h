#pragma once
// A growable memory file of 4096-byte blocks with a C-style interface: bytes
// are appended at the end and read back from a position.
#include <cstdint>
#include <memory>
#include <vector>

class MemoryFile {
 public:
  static constexpr int32_t kBlockSize = 4096;

  MemoryFile() = default;
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // Appends n bytes; 0, or -1 when memory ran out or the size would pass 2^31-1.
  int writeBytes(const void* src, int32_t n);
  // 0, or -1 when no block holds pos.
  int setPos(int32_t pos);
  // Reads up to n bytes from the read position; got receives the count.
  int readBytes(void* dst, int32_t n, int32_t* got);
  int32_t size() const noexcept { return size_; }

 private:
  // Byte k lies in block k / 4096 at offset k % 4096; blocks never move.
  std::vector<std::unique_ptr<unsigned char[]>> blocks_;
  size_t current_ = 0;  // the current read block; blocks_.size() when none
  int32_t size_ = 0;
  int32_t readPos_ = 0;
  int32_t blockSize_ = kBlockSize;
};

MemoryFile* memOpen();
int memWriteBytes(const void* src, int32_t n, MemoryFile* file);
int32_t memGetSize(const MemoryFile* file);
int memSetPos(MemoryFile* file, int32_t pos);
int memReadBytes(MemoryFile* file, void* dst, int32_t n, int32_t* got);
void memClose(MemoryFile* file);
