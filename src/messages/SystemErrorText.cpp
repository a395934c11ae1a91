#include "messages/SystemErrorText.h"

#include <cerrno>
#include <cstring>

#include "messages/CertMsgMap.h"
#include "messages/EnumStringMap.h"

namespace {

struct Cause {
  int error;
  int32_t key;
  const char* english;  // the catalog's English text, used before a catalog is loaded
};

constexpr Cause kCauses[] = {
    {ENOENT, CE_SYSTEM_NO_SUCH_FILE, "No such file or directory"},
    {EACCES, CE_SYSTEM_PERMISSION_DENIED, "Permission denied"},
    {EPERM, CE_SYSTEM_NOT_PERMITTED, "Operation not permitted"},
    {EISDIR, CE_SYSTEM_IS_A_DIRECTORY, "Is a directory"},
    {ENOTDIR, CE_SYSTEM_NOT_A_DIRECTORY, "Not a directory"},
    {EEXIST, CE_SYSTEM_FILE_EXISTS, "File exists"},
    {ENOSPC, CE_SYSTEM_NO_SPACE, "No space left on device"},
    {EDQUOT, CE_SYSTEM_QUOTA, "Disk quota exceeded"},
    {EROFS, CE_SYSTEM_READ_ONLY, "Read-only file system"},
    {EFBIG, CE_SYSTEM_FILE_TOO_LARGE, "File too large"},
    {ENAMETOOLONG, CE_SYSTEM_NAME_TOO_LONG, "File name too long"},
    {ELOOP, CE_SYSTEM_LINK_LOOP, "Too many levels of symbolic links"},
    {EMFILE, CE_SYSTEM_TOO_MANY_FILES, "Too many open files"},
    {ENFILE, CE_SYSTEM_TOO_MANY_FILES_IN_SYSTEM, "Too many open files in system"},
    {ENOMEM, CE_SYSTEM_OUT_OF_MEMORY, "out of memory"},
    {EIO, CE_SYSTEM_IO_ERROR, "Input/output error"},
    {EBUSY, CE_SYSTEM_BUSY, "Device or resource busy"},
    {ETXTBSY, CE_SYSTEM_TEXT_FILE_BUSY, "Text file busy"},
    {EXDEV, CE_SYSTEM_CROSS_DEVICE, "Invalid cross-device link"},
    {EINVAL, CE_SYSTEM_INVALID_ARGUMENT, "Invalid argument"},
    {EAGAIN, CE_SYSTEM_TRY_AGAIN, "Resource temporarily unavailable"},
    {EPIPE, CE_SYSTEM_BROKEN_PIPE, "Broken pipe"},
    {ENXIO, CE_SYSTEM_NO_DEVICE_OR_ADDRESS, "No such device or address"},
    {ENODEV, CE_SYSTEM_NO_DEVICE, "No such device"},
};

}  // namespace

std::string systemErrorText(int error) {
  for (const Cause& cause : kCauses)
    if (cause.error == error) return catalogTextOr(getCertMsgText(cause.key), cause.english);
  return std::strerror(error);
}
