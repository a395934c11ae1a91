#include "core/DataStream.h"

#include <cstring>

#include "core/Trace.h"
#include "platform/FileSystem.h"

// ---- integers ----------------------------------------------------------------

void DataReadStreamIfc::readUInt32(uint32_t& out) {
  uchar b[4] = {};
  read(b, 4);
  out = hasError() ? 0 : static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                             static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

void DataReadStreamIfc::readUInt16(uint16_t& out) {
  uchar b[2] = {};
  read(b, 2);
  out = hasError() ? 0 : static_cast<uint16_t>(b[0] | b[1] << 8);
}

void DataWriteStreamIfc::writeUInt32(uint32_t value) {
  uchar b[4] = {static_cast<uchar>(value), static_cast<uchar>(value >> 8), static_cast<uchar>(value >> 16),
                static_cast<uchar>(value >> 24)};
  write(b, 4);
}

void DataWriteStreamIfc::writeUInt16(uint16_t value) {
  uchar b[2] = {static_cast<uchar>(value), static_cast<uchar>(value >> 8)};
  write(b, 2);
}

// ---- memory ------------------------------------------------------------------

void MemoryReadStream::setData(const ByteVec& bytes) {
  bytes_ = bytes;
  view_ = nullptr;
  size_ = bytes_.size();
  position_ = 0;
  error_ = false;
}

void MemoryReadStream::setView(const uchar* data, size_t size) {
  bytes_.clear();
  view_ = data;
  size_ = data != nullptr ? size : 0;
  position_ = 0;
  error_ = false;
}

int32_t MemoryReadStream::read(void* dst, int32_t n) {
  if (n <= 0) return 0;
  uint64_t end = static_cast<uint64_t>(position_) + static_cast<uint64_t>(n);
  if (end <= size_) {
    std::memcpy(dst, base() + position_, static_cast<size_t>(n));
    position_ = static_cast<uint32_t>(end);
    return n;
  }
  // Short: what there is goes to dst, the position stays.
  error_ = true;
  size_t rest = position_ < size_ ? size_ - position_ : 0;
  if (rest > 0) std::memcpy(dst, base() + position_, rest);
  return static_cast<int32_t>(rest);
}

void MemoryReadStream::readByte(uchar& out) {
  if (static_cast<uint64_t>(position_) + 1 > size_) {
    error_ = true;
    return;
  }
  out = base()[position_++];
}

void MemoryReadStream::skip(size_t n) {
  if (n > size_ || position_ > size_ - n || static_cast<uint64_t>(position_) + n > UINT32_MAX) {
    error_ = true;
    return;
  }
  position_ += static_cast<uint32_t>(n);
}

int32_t MemoryWriteStream::write(const void* src, int32_t n) {
  if (n <= 0) return 0;
  const auto* bytes = static_cast<const uchar*>(src);
  bytes_.insert(bytes_.end(), bytes, bytes + n);
  return n;
}

ByteVec& MemoryWriteStream::takeData(ByteVec& vector) {
  bytes_.swap(vector);
  return vector;
}

// ---- C streams -----------------------------------------------------------------

bool FileStore::close() {
  bool ok = stream_ == nullptr || std::fclose(stream_) == 0;
  stream_ = nullptr;
  return ok;
}

bool FileInStore::open(const std::string& path) {
  close();
  FILE* stream = platform::opensWithWait(path) ? nullptr : std::fopen(path.c_str(), "rb");
  if (stream != nullptr && platform::isDirectory(path)) {
    std::fclose(stream);
    stream = nullptr;
  }
  stream_ = stream;
  return stream_ != nullptr;
}

void FileInStore::back(int32_t n) {
  if (stream_ != nullptr) std::fseek(stream_, -static_cast<long>(n), SEEK_CUR);
}

int32_t FileInStore::read(void* dst, int32_t n) {
  if (stream_ == nullptr || n <= 0) return 0;
  return static_cast<int32_t>(std::fread(dst, 1, static_cast<size_t>(n), stream_));
}

void FileInStore::readByte(uchar& out) {
  if (stream_ == nullptr) return;
  out = static_cast<uchar>(std::fgetc(stream_));
}

bool FileOutStore::open(const std::string& name) {
  TRACE_SCOPE("FileOutStore::open");
  close();
  stream_ = std::fopen(name.c_str(), "wb");
  if (stream_ == nullptr) {
    TRACE_ERROR("could not open file (%s)", name.c_str());
    return false;
  }
  return true;
}

int32_t FileOutStore::write(const void* src, int32_t n) {
  if (stream_ == nullptr || n <= 0) return 0;
  return static_cast<int32_t>(std::fwrite(src, 1, static_cast<size_t>(n), stream_));
}

void FileOutStore::putByte(uchar b) {
  if (stream_ != nullptr) std::fputc(b, stream_);
}
