#include "platform/FileSystem.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace platform {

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
