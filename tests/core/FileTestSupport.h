#pragma once
// A scratch directory per test, removed with everything in it afterwards.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = std::string(QV_BINARY_DIR) + "/scratch-XXXXXX";
    path_.assign(pattern);
    if (::mkdtemp(path_.data()) == nullptr) std::abort();
  }
  ~ScratchDir() {
    std::error_code ignored;
    // Give back rights that a test took away, then remove the tree.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) ::chmod(it->path().c_str(), 0700);
    ::chmod(path_.c_str(), 0700);
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  std::string put(const std::string& name, const std::string& content) const {
    std::string full = *this / name;
    std::ofstream(full, std::ios::binary) << content;
    return full;
  }

 private:
  std::string path_;
};

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a command line of the test's own with `input` as its standard input
// and gives its standard output; `status` is what std::system answered.
inline std::string filterThroughCommand(const std::string& command, const std::string& input, int& status) {
  ScratchDir dir;
  std::string in = dir.put("in", input), out = dir / "out";
  status = std::system((command + " < '" + in + "' > '" + out + "'").c_str());
  return slurp(out);
}

inline bool runningAsRoot() { return ::geteuid() == 0; }

// Takes away the right to change a file or directory: the mode bits for a
// normal user; for root, whom modes do not stop, the immutable attribute
// where the file system has it. Undone at the end of the guard's scope.
class ReadOnlyGuard {
 public:
  explicit ReadOnlyGuard(const std::string& path) : path_(path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return;
    mode_ = st.st_mode & 07777;
    if (!runningAsRoot()) {
      active_ = ::chmod(path.c_str(), S_ISDIR(st.st_mode) ? 0500 : 0400) == 0;
    } else {
      immutable_ = std::system(("chattr +i '" + path + "' 2>/dev/null").c_str()) == 0;
      active_ = immutable_;
    }
  }
  ~ReadOnlyGuard() {
    if (immutable_) (void)std::system(("chattr -i '" + path_ + "' 2>/dev/null").c_str());
    else if (active_) ::chmod(path_.c_str(), mode_);
  }
  ReadOnlyGuard(const ReadOnlyGuard&) = delete;
  ReadOnlyGuard& operator=(const ReadOnlyGuard&) = delete;
  // False when neither way was available (root on a file system without the attribute).
  bool active() const { return active_; }

 private:
  std::string path_;
  mode_t mode_ = 0;
  bool active_ = false;
  bool immutable_ = false;
};
