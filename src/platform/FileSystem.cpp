#include "platform/FileSystem.h"

#include "platform/InterruptCleanup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <vector>

namespace platform {

namespace {

std::mutex gNoFollowMutex;
std::string gNoFollowFolder;  // absolute, normal, with a trailing '/'; empty when none stands
std::string gRefusedLink;
std::string gFailedWrite;
int gFailedWriteError = 0;

std::string normalAbsolute(const std::string& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return std::string();
  return absolute.lexically_normal().string();
}

bool underNoFollowFolder(const std::string& path) {
  std::lock_guard<std::mutex> lock(gNoFollowMutex);
  if (gNoFollowFolder.empty()) return false;
  std::string normal = normalAbsolute(path);
  return normal.size() > gNoFollowFolder.size() && normal.compare(0, gNoFollowFolder.size(), gNoFollowFolder) == 0;
}

}  // namespace

NoFollowFolder::NoFollowFolder(const std::string& folder) {
  std::string normal = normalAbsolute(folder);
  if (!normal.empty() && normal.back() != '/') normal += '/';
  std::lock_guard<std::mutex> lock(gNoFollowMutex);
  previous_ = gNoFollowFolder;
  // The outermost one starts the record; one inside keeps it and the
  // wider folder.
  if (previous_.empty()) {
    gRefusedLink.clear();
    gFailedWrite.clear();
    gFailedWriteError = 0;
  }
  if (previous_.empty() || normal.compare(0, previous_.size(), previous_) != 0) gNoFollowFolder = normal;
}

NoFollowFolder::~NoFollowFolder() {
  std::lock_guard<std::mutex> lock(gNoFollowMutex);
  gNoFollowFolder = previous_;
}

std::string NoFollowFolder::refused() const {
  std::lock_guard<std::mutex> lock(gNoFollowMutex);
  return gRefusedLink;
}

std::string NoFollowFolder::failed(int& error) const {
  std::lock_guard<std::mutex> lock(gNoFollowMutex);
  error = gFailedWriteError;
  return gFailedWrite;
}

int noFollowFlag(const std::string& path) noexcept {
  try {
    return underNoFollowFolder(path) ? O_NOFOLLOW : 0;
  } catch (...) {
    return O_NOFOLLOW;
  }
}

void noteRefusedLink(const std::string& path) noexcept {
  try {
    std::lock_guard<std::mutex> lock(gNoFollowMutex);
    if (gRefusedLink.empty()) gRefusedLink = path;
  } catch (...) {
  }
}

void noteFailedWrite(const std::string& path, int error) noexcept {
  try {
    if (!underNoFollowFolder(path)) return;
    std::lock_guard<std::mutex> lock(gNoFollowMutex);
    if (!gFailedWrite.empty()) return;
    gFailedWrite = path;
    gFailedWriteError = error != 0 ? error : EIO;
  } catch (...) {
  }
}

bool refusedLink(const std::string& path) noexcept {
  if (noFollowFlag(path) == 0 || entryType(path, false) != EntryType::Symlink) return false;
  noteRefusedLink(path);
  errno = ELOOP;
  return true;
}


EntryType entryType(const std::string& path, bool followLinks) noexcept {
  struct stat st;
  if (path.empty() || (followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0)
    return EntryType::Missing;
  if (S_ISDIR(st.st_mode)) return EntryType::Directory;
  if (S_ISREG(st.st_mode)) return EntryType::File;
  if (S_ISLNK(st.st_mode)) return EntryType::Symlink;
  return EntryType::Other;
}

bool opensWithWait(const std::string& path) noexcept {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

bool sameFile(const std::string& first, const std::string& second) noexcept {
  struct stat a, b;
  if (::stat(first.c_str(), &a) != 0 || ::stat(second.c_str(), &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool samePlace(const std::string& first, const std::string& second) noexcept {
  if (sameFile(first, second)) return true;
  std::error_code error;
  auto resolved = [&error](const std::string& path) {
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? absolute : std::filesystem::weakly_canonical(absolute, error);
  };
  std::filesystem::path a = resolved(first);
  if (error) return false;
  std::filesystem::path b = resolved(second);
  return !error && a == b;
}

bool streamIsRegularFile(FILE* stream) noexcept {
  struct stat st;
  if (stream == nullptr || ::fstat(::fileno(stream), &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  return true;
}

int makeDirectory(const std::string& path) noexcept { return ::mkdir(path.c_str(), 0777); }
int removeDirectory(const std::string& path) noexcept { return ::rmdir(path.c_str()); }
int removeFile(const std::string& path) noexcept { return ::unlink(path.c_str()); }

int makeDirectoryWritable(const std::string& path) noexcept {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return -1;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return -1;
  }
  mode_t wanted = st.st_mode | S_IRWXU;
  if ((st.st_mode & 07777) == (wanted & 07777)) return 0;
  return ::chmod(path.c_str(), wanted & 07777);
}

bool currentDirectory(std::string& out) {
  std::vector<char> buffer(4096);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      out.assign(buffer.data());
      return true;
    }
    if (errno != ERANGE || buffer.size() > (1u << 20)) return false;
    buffer.resize(buffer.size() * 2);
  }
}

bool DirectoryReader::open(const std::string& path) noexcept {
  close();
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return false;
  dir_ = dir;
  path_ = path;
  return true;
}

bool DirectoryReader::next(Entry& entry) {
  if (dir_ == nullptr) {
    errno = EBADF;
    return false;
  }
  for (;;) {
    errno = 0;
    struct dirent* d = ::readdir(static_cast<DIR*>(dir_));
    if (d == nullptr) return false;
    std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    entry.name = name;
    switch (d->d_type) {
      case DT_REG: entry.type = EntryType::File; break;
      case DT_DIR: entry.type = EntryType::Directory; break;
      case DT_LNK: entry.type = EntryType::Symlink; break;
      case DT_UNKNOWN: {
        std::string full = path_;
        if (full.empty() || full.back() != '/') full += '/';
        entry.type = entryType(full + name, false);
        if (entry.type == EntryType::Missing) entry.type = EntryType::Other;
        break;
      }
      default: entry.type = EntryType::Other; break;
    }
    return true;
  }
}

void DirectoryReader::close() noexcept {
  if (dir_ != nullptr) ::closedir(static_cast<DIR*>(dir_));
  dir_ = nullptr;
}

namespace {

EntryType typeOfMode(mode_t mode) {
  if (S_ISDIR(mode)) return EntryType::Directory;
  if (S_ISREG(mode)) return EntryType::File;
  if (S_ISLNK(mode)) return EntryType::Symlink;
  return EntryType::Other;
}

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Opens a directory relative to at; a link gives ELOOP (with O_DIRECTORY
// the system answers ENOTDIR for it).
int openDirectoryAt(int at, const char* name) {
  int fd = ::openat(at, name, kDirectoryFlags);
  if (fd < 0 && errno == ENOTDIR) {
    struct stat st;
    if (::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) errno = ELOOP;
    else errno = ENOTDIR;
  }
  return fd;
}

}  // namespace

bool DirectoryHandle::open(const std::string& path) noexcept {
  close();
  fd_ = openDirectoryAt(AT_FDCWD, path.c_str());
  return fd_ >= 0;
}

bool DirectoryHandle::openChild(const DirectoryHandle& parent, const std::string& name) noexcept {
  close();
  if (parent.fd_ < 0) {
    errno = EBADF;
    return false;
  }
  fd_ = openDirectoryAt(parent.fd_, name.c_str());
  return fd_ >= 0;
}

bool DirectoryHandle::entries(std::vector<DirectoryReader::Entry>& out) {
  out.clear();
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  int copy = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return false;
  DIR* dir = ::fdopendir(copy);
  if (dir == nullptr) {
    int saved = errno;
    ::close(copy);
    errno = saved;
    return false;
  }
  ::rewinddir(dir);
  bool ok = true;
  for (;;) {
    errno = 0;
    struct dirent* d = ::readdir(dir);
    if (d == nullptr) {
      ok = errno == 0;
      break;
    }
    std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    DirectoryReader::Entry entry;
    entry.name = name;
    switch (d->d_type) {
      case DT_REG: entry.type = EntryType::File; break;
      case DT_DIR: entry.type = EntryType::Directory; break;
      case DT_LNK: entry.type = EntryType::Symlink; break;
      case DT_UNKNOWN: {
        struct stat st;
        entry.type = ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? typeOfMode(st.st_mode)
                                                                                : EntryType::Other;
        break;
      }
      default: entry.type = EntryType::Other; break;
    }
    out.push_back(std::move(entry));
  }
  int saved = errno;
  ::closedir(dir);
  errno = saved;
  return ok;
}

int DirectoryHandle::removeChild(const std::string& name, bool directory) noexcept {
  if (fd_ < 0) {
    errno = EBADF;
    return -1;
  }
  return ::unlinkat(fd_, name.c_str(), directory ? AT_REMOVEDIR : 0);
}

int DirectoryHandle::makeChildWritable(const std::string& name) noexcept {
  if (fd_ < 0) {
    errno = EBADF;
    return -1;
  }
  struct stat st;
  if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return -1;
  }
  mode_t wanted = st.st_mode | S_IRWXU;
  if ((st.st_mode & 07777) == (wanted & 07777)) return 0;
  // Not through a link, should the name have been swapped for one.
  return ::fchmodat(fd_, name.c_str(), wanted & 07777, AT_SYMLINK_NOFOLLOW);
}

void DirectoryHandle::close() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::string temporaryDirectory() {
  const char* env = std::getenv("TMPDIR");
  std::string dir = env != nullptr ? env : "";
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir.empty() || !isDirectory(dir)) dir = "/tmp";
  return dir;
}

bool createTempFile(const std::string& dir, const std::string& prefix, const std::string& suffix,
                    std::string& out) {
  std::string pattern = dir;
  if (pattern.empty() || pattern.back() != '/') pattern += '/';
  pattern += prefix + "XXXXXX" + suffix;
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkstemps creates the file with O_EXCL and mode 0600.
  int fd = ::mkstemps(name.data(), static_cast<int>(suffix.size()));
  if (fd < 0) return false;
  ::close(fd);
  out.assign(name.data());
  return true;
}

bool createFileExclusive(const std::string& path) noexcept {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

namespace {

constexpr char kNameLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr size_t kHiddenSuffix = 8;
constexpr char kDescriptorPrefix[] = "/proc/self/fd/";

// The replacements this process holds open: unnamed ones by their
// descriptor path, named ones with the descriptor that keeps them locked.
std::mutex gReplacementMutex;
std::map<std::string, int> gReplacements;

void keepReplacement(const std::string& path, int fd) {
  std::lock_guard<std::mutex> lock(gReplacementMutex);
  gReplacements[path] = fd;
}

// The descriptor kept for the replacement, taken out of the list; -1 when
// it is none of this process's.
int releaseReplacement(const std::string& path) noexcept {
  std::lock_guard<std::mutex> lock(gReplacementMutex);
  auto it = gReplacements.find(path);
  if (it == gReplacements.end()) return -1;
  int fd = it->second;
  gReplacements.erase(it);
  return fd;
}

std::string hiddenName(const std::string& dir, const std::string& name, std::random_device& random) {
  std::string candidate = dir + "." + name + ".";
  for (size_t i = 0; i < kHiddenSuffix; ++i) candidate += kNameLetters[random() % (sizeof kNameLetters - 1)];
  return candidate;
}

bool isHiddenNameOf(const std::string& entry, const std::string& name) {
  std::string head = "." + name + ".";
  if (entry.size() != head.size() + kHiddenSuffix || entry.compare(0, head.size(), head) != 0) return false;
  for (size_t i = head.size(); i < entry.size(); ++i)
    if (std::strchr(kNameLetters, entry[i]) == nullptr || entry[i] == '\0') return false;
  return true;
}

// Hidden replacements of target whose writer has died: a living writer
// holds a lock on its file.
void removeStaleReplacements(const std::string& dir, const std::string& name) {
  DirectoryHandle folder;
  std::vector<DirectoryReader::Entry> entries;
  if (!folder.open(dir.empty() ? "." : dir) || !folder.entries(entries)) return;
  for (const DirectoryReader::Entry& entry : entries) {
    if (entry.type != EntryType::File || !isHiddenNameOf(entry.name, name)) continue;
    int fd = ::open((dir + entry.name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink((dir + entry.name).c_str());
    ::close(fd);
  }
}

bool splitTarget(const std::string& target, std::string& dir, std::string& name) {
  size_t slash = target.rfind('/');
  dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (!name.empty()) return true;
  errno = EISDIR;
  return false;
}

// Links the unnamed file under a hidden name beside target and renames that
// over target (linkat cannot replace).
int replaceByLink(const std::string& replacement, const std::string& target) noexcept {
  try {
    std::string dir, name;
    if (!splitTarget(target, dir, name)) return -1;
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string hidden = hiddenName(dir, name, random);
      registerInterruptCleanup(hidden, std::string());
      if (::linkat(AT_FDCWD, replacement.c_str(), AT_FDCWD, hidden.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        int e = errno;
        unregisterInterruptCleanup(hidden);
        errno = e;
        if (e == EEXIST) continue;
        return -1;
      }
      int rc = ::rename(hidden.c_str(), target.c_str());
      int e = errno;
      if (rc != 0) ::unlink(hidden.c_str());
      unregisterInterruptCleanup(hidden);
      errno = e;
      return rc;
    }
    errno = EEXIST;
  } catch (...) {
    errno = ENOMEM;
  }
  return -1;
}

}  // namespace

bool createNamedReplacementFile(const std::string& target, std::string& out) {
  std::string dir, name;
  if (!splitTarget(target, dir, name)) return false;
  removeStaleReplacements(dir, name);
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = hiddenName(dir, name, random);
    // A half-written file does not outlive an interrupted writer: known to
    // the clean-up before it exists, so no signal finds it unregistered.
    registerInterruptCleanup(candidate, std::string());
    // 0666: the umask decides, as for any file a program writes.
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      // Held until the commit: a writer that dies lets go of it, so the next
      // writer of target knows the file for a stale one.
      ::flock(fd, LOCK_EX | LOCK_NB);
      keepReplacement(candidate, fd);
      out = candidate;
      return true;
    }
    int error = errno;
    unregisterInterruptCleanup(candidate);
    errno = error;
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

bool createReplacementFile(const std::string& target, std::string& out) {
  std::string dir, name;
  if (!splitTarget(target, dir, name)) return false;
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) {
    // A file system without unnamed files (EOPNOTSUPP, EISDIR on old
    // kernels); any other cause (ENOENT, EACCES) is the target folder's.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
    return createNamedReplacementFile(target, out);
  }
  out = kDescriptorPrefix + std::to_string(fd);
  keepReplacement(out, fd);
  return true;
}

int commitReplacementFile(const std::string& replacement, const std::string& target) noexcept {
  int fd = releaseReplacement(replacement);
  if (fd >= 0 && descriptorOfPath(replacement) == fd) {
    int rc = ::linkat(AT_FDCWD, replacement.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW);
    if (rc != 0 && errno == EEXIST) rc = replaceByLink(replacement, target);
    int e = errno;
    ::close(fd);
    errno = e;
    return rc;
  }
  int rc = ::rename(replacement.c_str(), target.c_str());
  int e = errno;
  if (rc != 0) ::unlink(replacement.c_str());
  unregisterInterruptCleanup(replacement);
  if (fd >= 0) ::close(fd);
  errno = e;
  return rc == 0 ? 0 : -1;
}

void discardReplacementFile(const std::string& replacement) noexcept {
  int e = errno;
  int fd = releaseReplacement(replacement);
  if (fd < 0 || descriptorOfPath(replacement) != fd) {
    ::unlink(replacement.c_str());
    unregisterInterruptCleanup(replacement);
  }
  if (fd >= 0) ::close(fd);
  errno = e;
}

int descriptorOfPath(const std::string& path) noexcept {
  size_t n = sizeof kDescriptorPrefix - 1;
  if (path.size() <= n || path.size() > n + 6 || path.compare(0, n, kDescriptorPrefix) != 0) return -1;
  int fd = 0;
  for (size_t i = n; i < path.size(); ++i) {
    if (path[i] < '0' || path[i] > '9') return -1;
    fd = fd * 10 + (path[i] - '0');
  }
  return fd;
}

bool UnnamedFile::create(const std::string& content, const std::string& fallbackDir) {
  close();
  int fd = static_cast<int>(::syscall(SYS_memfd_create, "Quorvant.param", MFD_CLOEXEC));
  if (fd < 0) {
    fd = ::open(fallbackDir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
      std::string name;
      if (!createTempFile(fallbackDir, ".param.", "", name)) return false;
      fd = ::open(name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
      int e = errno;
      ::unlink(name.c_str());
      errno = e;
      if (fd < 0) return false;
    }
  }
  fd_ = fd;
  size_t done = 0;
  bool ok = ::fchmod(fd, 0600) == 0;
  while (ok && done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  if (ok) return true;
  int e = errno != 0 ? errno : EIO;
  close();
  errno = e;
  return false;
}

std::string UnnamedFile::path() const {
  return fd_ < 0 ? std::string() : kDescriptorPrefix + std::to_string(fd_);
}

void UnnamedFile::close() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool createTempDirectory(const std::string& dir, const std::string& prefix, std::string& out) {
  std::string pattern = dir;
  if (pattern.empty() || pattern.back() != '/') pattern += '/';
  pattern += prefix + "XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) return false;
  out.assign(name.data());
  return true;
}

}  // namespace platform
