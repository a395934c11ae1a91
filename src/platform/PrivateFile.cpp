/*
 * Translates an fopen mode into open flags, because fopen itself offers no way to choose the mode
 * of a new file, then wraps the descriptor in a stream.
 */
#include "platform/PrivateFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/FileSystem.h"

namespace platform {

FILE* openPrivateStream(const char* path, const char* mode) noexcept {
  if (path == nullptr || mode == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  const bool plus = std::strchr(mode, '+') != nullptr;
  int flags = 0;
  switch (mode[0]) {
    case 'r': flags = plus ? O_RDWR : O_RDONLY; break;
    case 'w': flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
    case 'a': flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
    default: errno = EINVAL; return nullptr;
  }
  if (std::strchr(mode, 'x') != nullptr) flags |= O_EXCL;
  // A documentation folder's files are not written through a link.
  if ((flags & (O_WRONLY | O_RDWR)) != 0) flags |= noFollowFlag(path);
  // 0600 applies only to a file created here; an existing one keeps its permissions.
  int fd = ::open(path, flags | O_CLOEXEC, 0600);
  if (fd < 0) {
    // Kept aside, since the calls below may change errno before the caller reads it.
    int e = errno;
    if (e == ELOOP && (flags & O_NOFOLLOW) != 0) noteRefusedLink(path);
    // A name taken by another (exclusive create) is no failed write.
    if ((flags & (O_WRONLY | O_RDWR)) != 0 && !(e == EEXIST && (flags & O_EXCL) != 0)) noteFailedWrite(path, e);
    errno = e;
    return nullptr;
  }
  FILE* f = ::fdopen(fd, mode);
  // Without a stream nobody else owns the descriptor, so it is closed here.
  if (f == nullptr) {
    int e = errno;
    ::close(fd);
    errno = e;
  }
  return f;
}

}  // namespace platform
