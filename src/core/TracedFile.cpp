#include "core/TracedFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>

#include "core/Trace.h"

FILE* fopenRB(const char* fileName) {
  TRACE_SCOPE("fopenRB");
  TRACE("fnam=%s", fileName != nullptr ? fileName : "");
  FILE* stream = fileName != nullptr ? std::fopen(fileName, "rb") : nullptr;
  if (stream != nullptr) {
    // fopen opens directories on Linux; only regular files are read here.
    struct stat st;
    if (fstat(fileno(stream), &st) == 0 && S_ISDIR(st.st_mode)) {
      std::fclose(stream);
      stream = nullptr;
      errno = EISDIR;
    }
  }
  if (stream == nullptr) {
    int error = fileName != nullptr ? errno : EINVAL;
    TRACE_ERROR("Couldn`t open file %s with mode %s. errno=%d", fileName != nullptr ? fileName : "", "rb", error);
    traceAddErrorTag("ErrFileCantOpen");
    return nullptr;
  }
  TRACE("fileno(%#lx)=%d", reinterpret_cast<unsigned long>(stream), fileno(stream));
  return stream;
}

int32_t sizeOfOpenFile(FILE* stream) {
  TRACE_SCOPE("sizeOfOpenFile");
  int fd = stream != nullptr ? fileno(stream) : -1;
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0)
    return TRACE_ERROR("Unable to get statistics for file-# %d. errno=%d", fd, fd < 0 ? EBADF : errno);
  if (st.st_size > INT32_MAX)
    return TRACE_ERROR("File-# %d is too large (%lld bytes)", fd, static_cast<long long>(st.st_size));
  return static_cast<int32_t>(st.st_size);
}

int32_t sizeOfFile(const char* path) {
  TRACE_SCOPE("sizeOfFile");
  struct stat st;
  if (path == nullptr || stat(path, &st) != 0)
    return TRACE_ERROR("Unable to get statistics for file %s. errno=%d", path != nullptr ? path : "",
                       path != nullptr ? errno : EINVAL);
  if (st.st_size > INT32_MAX)
    return TRACE_ERROR("File %s is too large (%lld bytes)", path, static_cast<long long>(st.st_size));
  return static_cast<int32_t>(st.st_size);
}
