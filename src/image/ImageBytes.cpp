/*
 * Gives image readers one way to take bytes from memory or from a file, and moves whole files to
 * and from disk. In ImageByteSource a null stream_ selects the memory path, which hands out
 * pointers into the caller's data; otherwise bytes pass through a read-ahead buffer. Pointers from
 * head and next last only until the next call that refills or drops that buffer. A reader looks at
 * the head, seeks to the data and then calls next repeatedly, or takes everything with all.
 */
#include "image/ImageBytes.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/Trace.h"
#include "image/ImageRW.h"

// Copies all or nothing; on failure the position stays. Comparing with remaining() avoids a sum
// that could overflow.
bool ImageBytes::bytes(void* out, size_t count) noexcept {
  if (count > remaining()) return false;
  if (count > 0) std::memcpy(out, data_ + pos_, count);
  pos_ += count;
  return true;
}

ImageByteSource::~ImageByteSource() {
  if (stream_ != nullptr) std::fclose(stream_);
}

// Only regular files pass, because size_ bounds every later read. A failed open resets stream_, so
// another open may follow.
bool ImageByteSource::open(const char* path, uint64_t maxBytes) {
  if (path == nullptr || stream_ != nullptr) return false;
  stream_ = std::fopen(path, "rb");
  if (stream_ == nullptr) return false;
  struct stat info;
  if (fstat(fileno(stream_), &info) != 0 || !S_ISREG(info.st_mode) || static_cast<uint64_t>(info.st_size) > maxBytes) {
    std::fclose(stream_);
    stream_ = nullptr;
    return false;
  }
  size_ = static_cast<uint64_t>(info.st_size);
  return true;
}

// A short file gives fewer than n bytes, reported in length. Seek before calling next, as the
// position left behind differs between memory and stream.
bool ImageByteSource::head(size_t n, const uchar*& data, size_t& length) {
  const size_t wanted = static_cast<size_t>(std::min<uint64_t>(n, size_));
  if (stream_ == nullptr) {
    data = data_;
    length = wanted;
    return true;
  }
  if (!seek(0) || !fill(wanted)) return false;
  data = buffer_.data();
  length = wanted;
  return true;
}

bool ImageByteSource::all(const uchar*& data, size_t& length) {
  if (stream_ == nullptr) {
    data = data_;
    length = static_cast<size_t>(size_);
    return true;
  }
  // A separate buffer keeps this data intact through later seek and next calls. The stream is left
  // at its end, so next needs a seek first.
  whole_.resize(static_cast<size_t>(size_));
  if (std::fseek(stream_, 0, SEEK_SET) != 0 ||
      (!whole_.empty() && std::fread(whole_.data(), 1, whole_.size(), stream_) != whole_.size()))
    return false;
  buffer_.clear();
  bufferPos_ = 0;
  data = whole_.data();
  length = whole_.size();
  return true;
}

bool ImageByteSource::seek(uint64_t offset) {
  // An offset equal to the size is valid; next then fails for any n above 0.
  if (offset > size_) return false;
  if (stream_ == nullptr) {
    pos_ = offset;
    return true;
  }
  buffer_.clear();
  bufferPos_ = 0;
  return std::fseek(stream_, static_cast<long>(offset), SEEK_SET) == 0;
}

// True when at least n unread bytes are buffered. With 200 left and n = 1000, the 200 move to the
// front and reading continues towards 262144 bytes.
bool ImageByteSource::fill(size_t n) {
  // Keeps the unread bytes and reads ahead in large blocks.
  constexpr size_t kBlock = size_t{1} << 18;
  const size_t have = buffer_.size() - bufferPos_;
  if (have >= n) return true;
  if (bufferPos_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + bufferPos_, have);
    buffer_.resize(have);
    bufferPos_ = 0;
  }
  const size_t target = std::max(n, kBlock);
  buffer_.resize(target);
  size_t got = have;
  while (got < target) {
    const size_t r = std::fread(buffer_.data() + got, 1, target - got, stream_);
    if (r == 0) break;
    got += r;
  }
  buffer_.resize(got);
  // Reaching the end of the file before the block is full is no failure as long as n bytes are
  // there.
  return got >= n;
}

const uchar* ImageByteSource::next(size_t n) {
  if (stream_ == nullptr) {
    // seek and next keep pos_ within size_, so the subtraction cannot wrap.
    if (n > size_ - pos_) return nullptr;
    const uchar* p = data_ + pos_;
    pos_ += n;
    return p;
  }
  if (!fill(n)) return nullptr;
  const uchar* p = buffer_.data() + bufferPos_;
  bufferPos_ += n;
  return p;
}

// If the file can't be opened, bytes keeps its content; a later failure empties it. The size limit
// is checked before allocating.
bool readImageFile(const char* path, ByteVec& bytes, uint64_t maxBytes) {
  TRACE_SCOPE("readImageFile");
  if (path == nullptr) return false;
  FILE* stream = std::fopen(path, "rb");
  if (stream == nullptr) return false;
  struct stat info;
  bool ok = fstat(fileno(stream), &info) == 0 && S_ISREG(info.st_mode);
  if (ok && static_cast<uint64_t>(info.st_size) > maxBytes) {
    TRACE("file of %lld bytes too large", static_cast<long long>(info.st_size));
    ok = false;
  }
  if (ok) {
    bytes.resize(static_cast<size_t>(info.st_size));
    size_t n = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), stream);
    ok = n == bytes.size() && !std::ferror(stream);
  }
  std::fclose(stream);
  if (!ok) bytes.clear();
  return ok;
}

bool writeImageFile(const char* path, const ByteVec& bytes, bool reportOpenFailure) {
  TRACE_SCOPE("writeImageFile");
  FILE* stream = path != nullptr ? std::fopen(path, "wb") : nullptr;
  if (stream == nullptr) {
    if (reportOpenFailure) TRACE_ERROR("Can't create %s: %s", path != nullptr ? path : "", std::strerror(errno));
    return false;
  }
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
  // The call stands before && so that flush and close run even after a failed write; buffered
  // write errors may show up only there.
  ok = std::fflush(stream) == 0 && ok;
  ok = std::fclose(stream) == 0 && ok;
  if (!ok) TRACE_ERROR("Can't write %zu bytes to %s", bytes.size(), path);
  return ok;
}

// A path that cannot be opened, or is null, throws before any encoding work. If encode fails on a
// new path, the empty file made by the probe remains.
bool createAndWriteImageFile(const char* path, const std::function<bool(ByteVec&)>& encode) {
  // Opened for appending, so that an existing file is kept when encode fails.
  FILE* probe = path != nullptr ? std::fopen(path, "ab") : nullptr;
  if (probe == nullptr) throw ImageRW::cantOpen();
  std::fclose(probe);
  ByteVec bytes;
  return encode(bytes) && writeImageFile(path, bytes, true);
}
