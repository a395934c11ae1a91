#include "core/FileQS05.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/File.h"
#include "core/Trace.h"
#include "platform/FileSystem.h"

namespace {

const char* modeName(int mode) {
  switch (mode) {
    case FS_READ: return "FS_READ";
    case FS_READWRITE: return "FS_READWRITE";
    case FS_READWRITECREATE: return "FS_READWRITECREATE";
    default: return "?";
  }
}

// fopen, refusing directories (which fopen opens on Linux) and FIFOs (whose
// open would wait for a writer).
FILE* openStream(const std::string& path, const char* mode) {
  if (platform::opensWithWait(path)) {
    errno = EINVAL;
    return nullptr;
  }
  FILE* stream = nullptr;
  bool writes = mode[0] != 'r' || std::strchr(mode, '+') != nullptr;
  if (writes && platform::noFollowFlag(path) != 0) {
    // A documentation folder's files are not written through a link.
    int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | (mode[0] == 'w' ? O_CREAT | O_TRUNC : 0);
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
      if (errno == ELOOP) platform::noteRefusedLink(path);
      return nullptr;
    }
    stream = ::fdopen(fd, mode);
    if (stream == nullptr) ::close(fd);
  } else {
    stream = std::fopen(path.c_str(), mode);
  }
  if (stream != nullptr && platform::entryType(path, true) == platform::EntryType::Directory) {
    std::fclose(stream);
    errno = EISDIR;
    return nullptr;
  }
  return stream;
}

}  // namespace

// ---- SharedFileHandle --------------------------------------------------------

SharedFileHandle::~SharedFileHandle() {
  if (stream_ != nullptr) std::fclose(stream_);
}

void SharedFileHandle::setName(const UniString& name) {
  if (!(name.wstr() == name_.wstr())) close();
  name_ = name;
}

bool SharedFileHandle::open(const UniString& name, int mode) {
  setName(name);
  return open(mode);
}

bool SharedFileHandle::open(int mode) {
  TRACE_SCOPE("SharedFileHandle::open");
  if (mode == mode_) return true;
  // Others use the open stream: reopen it without emptying what they wrote.
  bool keepContent = mode == FS_READWRITECREATE && stream_ != nullptr && refCount() > 1;
  close();
  if (mode == 0) return true;
  std::string name = name_.toString();
  if (traceIsOn()) {
    TRACE("-----");
    TRACE("open (%s)", fileName(name).c_str());
    TRACE("%s", traceScopeChain());
    TRACE("%s", modeName(mode));
  }
  const char* text = nullptr;
  switch (mode) {
    case FS_READ: text = "rb"; break;
    case FS_READWRITE: text = "r+b"; break;
    case FS_READWRITECREATE: text = keepContent ? "r+b" : "w+b"; break;
    default: break;
  }
  if (keepContent) TRACE("shared by %d holders: not emptied", static_cast<int>(refCount()));
  FILE* stream = text != nullptr ? openStream(name, text) : nullptr;
  if (stream == nullptr) {
    lastOpenError_ = text != nullptr ? errno : EINVAL;
    TRACE_ERROR("fopen (%s) failed  errno=%d", name.c_str(), lastOpenError_);
    return false;
  }
  lastOpenError_ = 0;
  stream_ = stream;
  mode_ = mode == FS_READWRITECREATE ? FS_READWRITE : mode;
  return true;
}

bool SharedFileHandle::create() {
  TRACE_SCOPE("SharedFileHandle::create");
  if (stream_ != nullptr) {
    TRACE_ERROR("fileHandle != NULL");
    return false;
  }
  std::string name = name_.toString();
  if (traceIsOn()) {
    TRACE("create (%s)", fileName(name).c_str());
    TRACE("%s", traceScopeChain());
  }
  FILE* stream = openStream(name, "w+b");
  if (stream == nullptr) {
    lastOpenError_ = errno;
    TRACE_ERROR("fopen (%s) failed errno=%d", name.c_str(), lastOpenError_);
    return false;
  }
  lastOpenError_ = 0;
  stream_ = stream;
  mode_ = FS_READWRITE;
  return true;
}

bool SharedFileHandle::close() {
  TRACE_SCOPE("SharedFileHandle::close");
  if (stream_ == nullptr) return true;
  if (traceIsOn()) {
    TRACE("-----");
    TRACE("close (%s)", name_.toString().c_str());
  }
  int rc = std::fclose(stream_);
  stream_ = nullptr;
  mode_ = 0;
  if (rc != 0) {
    TRACE_ERROR("can't close file, errno=%d", errno);
    return false;
  }
  return true;
}

// ---- FileQS05 ------------------------------------------------------------------

FileQS05::FileQS05() : handle_(new SharedFileHandle()) {}

FileQS05::FileQS05(const FileQS05& other) : handle_(other.handle_) {}

FileQS05& FileQS05::operator=(const FileQS05& other) {
  if (this != &other) handle_ = other.handle_;
  return *this;
}

FileQS05::~FileQS05() {
  if (handle_) handle_->close();
}

bool FileQS05::read(uint32_t posFrom, uint32_t posTo, void* destination) {
  TRACE_SCOPE("FileQS05::read");
  FILE* stream = handle_->stream();
  if (stream == nullptr) {
    TRACE_ERROR("no handle");
    return false;
  }
  if (posFrom >= posTo) {
    TRACE_ERROR("posFrom %u >= %u posTo", posFrom, posTo);
    return false;
  }
  if (fseeko(stream, static_cast<off_t>(posFrom), SEEK_SET) != 0) {
    TRACE_ERROR("fseek (%u) failed", posFrom);
    return false;
  }
  size_t count = posTo - posFrom;
  if (std::fread(destination, 1, count, stream) != count) {
    std::clearerr(stream);
    TRACE_ERROR("could not read posTo-posFrom %u bytes", static_cast<unsigned>(count));
    return false;
  }
  return true;
}

bool FileQS05::write(uint32_t posFrom, uint32_t posTo, const void* source) {
  TRACE_SCOPE("FileQS05::write");
  FILE* stream = handle_->stream();
  if (stream == nullptr) {
    TRACE_ERROR("no handle");
    return false;
  }
  if (handle_->mode() != FS_READWRITE) {
    TRACE_ERROR("no write access");
    return false;
  }
  if (posFrom >= posTo) {
    TRACE_ERROR("posFrom %u >= %u posTo", posFrom, posTo);
    return false;
  }
  if (fseeko(stream, static_cast<off_t>(posFrom), SEEK_SET) != 0) {
    TRACE_ERROR("fseek (%u) failed", posFrom);
    return false;
  }
  size_t count = posTo - posFrom;
  // Flushed here, so that a full disk is noticed by this write.
  if (std::fwrite(source, 1, count, stream) != count || std::fflush(stream) != 0) {
    std::clearerr(stream);
    TRACE_ERROR("could not write posTo-posFrom %u bytes", static_cast<unsigned>(count));
    return false;
  }
  return true;
}

bool FileQS05::size(uint32_t& size) {
  TRACE_SCOPE("FileQS05::size");
  size = 0;
  FILE* stream = handle_->stream();
  off_t end = -1;
  if (stream != nullptr) {
    off_t position = ftello(stream);
    if (position < 0) {
      TRACE_ERROR("ftell () failed");
      return false;
    }
    if (fseeko(stream, 0, SEEK_END) != 0) {
      TRACE_ERROR("fseek SEEK_END) failed");
      return false;
    }
    end = ftello(stream);
    if (end < 0) {
      TRACE_ERROR("ftell () failed");
      return false;
    }
    if (fseeko(stream, position, SEEK_SET) != 0) {
      TRACE_ERROR("fseek (SEEK_SET) failed");
      return false;
    }
  } else {
    std::string name = handle_->getName().toString();
    FILE* temporary = openStream(name, "rb");
    if (temporary == nullptr) {
      TRACE_ERROR("fopen (%s) failed", name.c_str());
      return false;
    }
    bool ok = false;
    if (fseeko(temporary, 0, SEEK_END) != 0) TRACE_ERROR("fseek () failed");
    else if ((end = ftello(temporary)) < 0) TRACE_ERROR("ftell () failed");
    else ok = true;
    std::fclose(temporary);
    if (!ok) return false;
  }
  if (end > static_cast<off_t>(UINT32_MAX)) {
    TRACE_ERROR("file size %lld beyond 32 bits", static_cast<long long>(end));
    return false;
  }
  size = static_cast<uint32_t>(end);
  return true;
}

bool FileQS05::isDirectory(const UniString& path) { return platform::isDirectory(path.toString()); }

bool FileQS05::isFile(const UniString& path) { return platform::isNonDirectory(path.toString()); }

bool FileQS05::longPath(UniString& path) {
  TRACE_SCOPE("FileQS05::longPath");
  std::string full = path.toString();
  if (full.find('~') == std::string::npos) return true;
  std::string last = fileName(full);
  std::string directory = File::getDirectory(full);
  platform::EntryType type = platform::entryType(full, true);
  if (type == platform::EntryType::Missing) {
    TRACE("could not obtain file attribuutes");
  } else if (type == platform::EntryType::Directory) {
    last.clear();
    directory = full;
  }
  if (last.size() == full.size()) {
    TRACE("tmpFileName.size () == fullPath.size ()");
    return false;
  }
  directory = File::appendSeperator(directory);
  // Linux keeps no short names: every directory part is looked up under
  // the name it was given, which is also the name it is stored under.
  size_t first = directory.find('/');
  std::string result = directory.substr(0, first + 1);
  int converted = 0;
  for (size_t start = first + 1; start < directory.size();) {
    size_t next = directory.find('/', start);
    if (next == start) {  // doubled separators stay
      result += '/';
      ++start;
      continue;
    }
    std::string component = directory.substr(start, next - start);
    if (!platform::isDirectory(result + component)) {
      TRACE("could not convert (%s)", full.c_str());
      return false;
    }
    result += component + "/";
    ++converted;
    start = next + 1;
  }
  if (converted == 0) {
    TRACE("could not convert (%s)", full.c_str());
    return false;
  }
  TRACE("%s -> %s", full.c_str(), (result + last).c_str());
  path = result + last;
  return true;
}

bool File::isDirectory(const std::string& path) {
  TRACE_SCOPE("File::isDirectory");
  std::string prepared = preparePath(path);
  if (prepared.empty()) {
    TRACE("path.empty()");
    return false;
  }
  if (prepared.size() > 1 && prepared.back() == '/') prepared.pop_back();
  return FileQS05::isDirectory(UniString(prepared));
}
