/*
 * Keeps registry values in one text file per root, made of "[key]" header lines and "name=data"
 * entries with awkward bytes percent-escaped. Reading scans the file line by line and takes no
 * lock, which works because a writer never changes the store in place but renames a finished new
 * file over it. Writing goes through StoreLock first, then reads the lines, edits them in memory
 * and replaces the file. Keys and value names compare without regard to ASCII case.
 */
#include "platform/Registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace platform {
namespace {

constexpr const char* kMachineDir = "/etc/quorvant/registry";

std::string envText(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

std::string userConfigDir() {
  std::string xdg = envText("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored, as it would make the store depend on the current
  // directory.
  if (!xdg.empty() && xdg[0] == '/') return xdg;
  std::string home = envText("HOME");
  if (home.empty()) {
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) home = pw->pw_dir;
  }
  return home + "/.config";
}

bool usesOwnDirectory() { return !envText("QUORVANT_REGISTRY_DIR").empty(); }

// The override directory serves all roots at once; their stores stay apart by the file names
// registryFile gives.
std::string registryDir(RegistryRoot root) {
  std::string dir = envText("QUORVANT_REGISTRY_DIR");
  if (!dir.empty()) return dir;
  if (root == RegistryRoot::CurrentUser) return userConfigDir() + "/quorvant/registry";
  return kMachineDir;
}

// What others may see of a new store: the machine-wide roots are readable by
// every user, as they are on Windows; the user's own store is private.
mode_t newFileMode(RegistryRoot root) { return root == RegistryRoot::CurrentUser ? 0600 : 0644; }
mode_t newDirMode(RegistryRoot root) {
  return (root == RegistryRoot::CurrentUser || usesOwnDirectory()) ? 0700 : 0755;
}

// Only A to Z are folded, whatever the locale, so bytes of UTF-8 sequences compare exactly.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}

// Line breaks become %0A and so cannot split an entry, and "%" becomes %25 so that unescape
// restores it. A value name "a=b" is stored as "a%3Db"; in data "=" may stay, because entries
// split at the first one.
std::string escape(const std::string& text, bool isValueName) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char ch = text[i];
    unsigned char c = static_cast<unsigned char>(ch);
    // A value name must not look like a header, a comment or end early.
    bool special = isValueName && (c == '=' || (i == 0 && (c == '[' || c == '#')));
    if (c < 0x20 || c == 0x7F || c == '%' || special) {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 15]);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A "%" not followed by two hexadecimal digits stays as it is.
std::string unescape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // "%41" gives "A" and skips the two digits; a cut "%4" at the end is copied as it is.
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Key names: leading and trailing separators do not count.
std::string normalizeKey(const std::string& key) {
  size_t first = key.find_first_not_of('\\');
  if (first == std::string::npos) return std::string();
  size_t last = key.find_last_not_of('\\');
  return key.substr(first, last - first + 1);
}

// The key named by a header line, if the line is one.
std::optional<std::string> headerKey(const std::string& line) {
  if (line.empty() || line[0] != '[') return std::nullopt;
  // The last bracket closes the header, so a key may contain one: "[a]b]" names "a]b".
  size_t close = line.rfind(']');
  if (close == std::string::npos || close == 0) return std::nullopt;
  return normalizeKey(unescape(line.substr(1, close - 1)));
}

// A line without "=" counts as an entry too: the whole line is its name and its data is empty.
bool isEntry(const std::string& line) { return !line.empty() && line[0] != '#' && line[0] != '['; }

std::string entryName(const std::string& line) { return unescape(line.substr(0, line.find('='))); }

std::string entryData(const std::string& line) {
  size_t eq = line.find('=');
  return eq == std::string::npos ? std::string() : unescape(line.substr(eq + 1));
}

// Reads the store into lines; a missing store is empty. False when it exists
// but cannot be read.
bool readLines(const std::string& path, std::vector<std::string>* lines, bool* exists) {
  lines->clear();
  *exists = false;
  FILE* f = std::fopen(path.c_str(), "rb");
  // Only ENOENT counts as an empty store. Any other error must fail, or a writer would replace a
  // store it could not read.
  if (f == nullptr) return errno == ENOENT;
  *exists = true;
  std::string line;
  bool ok = true;
  for (int c; (c = std::fgetc(f)) != EOF;) {
    if (c == '\n') {
      // Accepts files with CRLF line ends. A carriage return belonging to data is not lost, since
      // it is stored as %0D.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines->push_back(line);
      line.clear();
    } else {
      line.push_back(static_cast<char>(c));
    }
  }
  if (std::ferror(f)) ok = false;
  // A last line without a line break still counts.
  if (!line.empty()) lines->push_back(line);
  std::fclose(f);
  return ok;
}

bool makeDirectories(const std::string& dir, mode_t mode) {
  if (dir.empty()) return false;
  // Makes each leading part in turn: "/a/b" gives "/a", then "/a/b". Starting at 1 skips the
  // root's slash.
  for (size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos != dir.size() && dir[pos] != '/') continue;
    std::string part = dir.substr(0, pos);
    if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
  }
  // mkdir also reports EEXIST for a plain file, so the final path is checked to be a directory.
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  return true;
}

bool writeAll(int fd, const std::string& text) {
  size_t done = 0;
  // write may take only part of the text; the loop goes on from the first byte not yet written.
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Writes the lines to a new file beside the store and renames it over it.
bool replaceFile(const std::string& path, const std::vector<std::string>& lines, mode_t mode) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  std::string tempName = path + ".XXXXXX";
  std::vector<char> name(tempName.begin(), tempName.end());
  name.push_back('\0');
  // The temporary file lies in the store's own directory because rename cannot cross file systems.
  // It starts with mode 0600, hence the fchmod below.
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return false;
  // The data is synced before the rename, so that a crash does not leave the store's name on a
  // file whose content never reached the disk.
  bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, text) && ::fsync(fd) == 0;
  int saved = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && ::rename(name.data(), path.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  // A failed replacement leaves the old store as it was; errno is restored because unlink may
  // change it.
  if (!ok) {
    ::unlink(name.data());
    errno = saved;
  }
  return ok;
}

// Serialises writers of one store, also across processes.
class StoreLock {
 public:
  explicit StoreLock(const std::string& path) {
    // The lock is a file of its own: the store is replaced by rename, so a lock on it would stay
    // with the old file while the next writer opened the new one.
    fd_ = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~StoreLock() {
    // Closing the descriptor also gives up the flock. The lock file itself stays for the next
    // writer.
    if (fd_ >= 0) ::close(fd_);
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace

std::string registryFile(RegistryRoot root) {
  const char* name = "local-machine.reg";
  if (root == RegistryRoot::ClassesRoot) name = "classes-root.reg";
  if (root == RegistryRoot::CurrentUser) name = "current-user.reg";
  return registryDir(root) + "/" + name;
}

bool readRegistryValue(RegistryRoot root, const std::string& key, const std::string& valueName, std::string* data) {
  std::vector<std::string> lines;
  bool exists = false;
  // A missing store, an unreadable one and an absent value all give false alike.
  if (!readLines(registryFile(root), &lines, &exists) || !exists) return false;
  const std::string wanted = normalizeKey(key);
  bool inKey = false;
  for (const std::string& line : lines) {
    if (auto header = headerKey(line)) {
      inKey = equalNoCase(*header, wanted);
    } else if (inKey && isEntry(line) && equalNoCase(entryName(line), valueName)) {
      if (data != nullptr) *data = entryData(line);
      return true;
    }
  }
  return false;
}

bool writeRegistryValue(RegistryRoot root, const std::string& key, const std::string& valueName,
                        const std::string& data) {
  const std::string path = registryFile(root);
  if (!makeDirectories(registryDir(root), newDirMode(root))) return false;
  StoreLock lock(path);
  if (!lock.held()) return false;

  // Read only after the lock is opened; lines read earlier could lack another writer's change, and
  // the replacement would then undo it.
  std::vector<std::string> lines;
  bool exists = false;
  if (!readLines(path, &lines, &exists)) return false;
  mode_t mode = newFileMode(root);
  struct stat st;
  // The rename puts a new file in place, so permissions set on the existing store are carried
  // over.
  if (exists && ::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;

  const std::string wanted = normalizeKey(key);
  const std::string entry = escape(valueName, true) + "=" + escape(data, false);
  // Find the key's section: its header, and the place after its last entry.
  std::optional<size_t> header;
  size_t insertAt = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (auto name = headerKey(lines[i])) {
      // The next header ends the section. Only the first section of a key is edited, which is also
      // the one a reader meets first.
      if (header) break;
      if (equalNoCase(*name, wanted)) {
        header = i;
        insertAt = i + 1;
      }
    } else if (header && isEntry(lines[i])) {
      if (equalNoCase(entryName(lines[i]), valueName)) {
        // The value keeps the spelling of its name.
        lines[i] = lines[i].substr(0, lines[i].find('=')) + "=" + escape(data, false);
        return replaceFile(path, lines, mode);
      }
      insertAt = i + 1;
    }
  }
  if (header) {
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), entry);
  } else {
    // A blank line sets the new section off from what stands before it; an empty store gets none.
    if (!lines.empty() && !lines.back().empty()) lines.push_back(std::string());
    lines.push_back("[" + escape(wanted, false) + "]");
    lines.push_back(entry);
  }
  return replaceFile(path, lines, mode);
}

}  // namespace platform
