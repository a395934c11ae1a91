#include "image/ImageBytes.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/Trace.h"
#include "image/ImageRW.h"

bool ImageBytes::bytes(void* out, size_t count) noexcept {
  if (count > remaining()) return false;
  if (count > 0) std::memcpy(out, data_ + pos_, count);
  pos_ += count;
  return true;
}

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
  ok = std::fflush(stream) == 0 && ok;
  ok = std::fclose(stream) == 0 && ok;
  if (!ok) TRACE_ERROR("Can't write %zu bytes to %s", bytes.size(), path);
  return ok;
}

bool createAndWriteImageFile(const char* path, const std::function<bool(ByteVec&)>& encode) {
  // Opened for appending, so that an existing file is kept when encode fails.
  FILE* probe = path != nullptr ? std::fopen(path, "ab") : nullptr;
  if (probe == nullptr) throw ImageRW::cantOpen();
  std::fclose(probe);
  ByteVec bytes;
  return encode(bytes) && writeImageFile(path, bytes, true);
}
