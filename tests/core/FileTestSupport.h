#pragma once
// A scratch directory per test, removed with everything in it afterwards.
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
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

// Points $TMPDIR at a scratch directory while it lives.
class TmpDirOverride {
 public:
  explicit TmpDirOverride(const std::string& dir) {
    const char* old = std::getenv("TMPDIR");
    had_ = old != nullptr;
    if (had_) old_ = old;
    ::setenv("TMPDIR", dir.c_str(), 1);
  }
  ~TmpDirOverride() {
    if (had_) ::setenv("TMPDIR", old_.c_str(), 1);
    else ::unsetenv("TMPDIR");
  }

 private:
  bool had_ = false;
  std::string old_;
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

// Takes away the right to change a file or directory: the mode bits, and
// for root, whom modes do not stop, this thread also gives up the
// capabilities that override file modes while the guard lives (it keeps
// them permitted, so it can take them back). Root then meets the owner's
// mode bits like any user. With OtherOwner the path also belongs to another
// user for root (and root gives up owner rights too), so that not even the
// owner's way of making it writable again works. Undone at the end of the
// guard's scope.
enum class ReadOnlyKind { OwnerModes, OtherOwner };

class ReadOnlyGuard {
 public:
  explicit ReadOnlyGuard(const std::string& path, ReadOnlyKind kind = ReadOnlyKind::OwnerModes) : path_(path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return;
    mode_ = st.st_mode & 07777;
    uid_ = st.st_uid;
    gid_ = st.st_gid;
    bool otherOwner = kind == ReadOnlyKind::OtherOwner && runningAsRoot();
    if (otherOwner) {
      if (::chown(path.c_str(), kNobody, kNobody) != 0) return;
      chowned_ = true;
    }
    mode_t readOnly = S_ISDIR(st.st_mode) ? (otherOwner ? 0555 : 0500) : (otherOwner ? 0444 : 0400);
    if (::chmod(path.c_str(), readOnly) != 0) return;
    changedMode_ = true;
    active_ = !runningAsRoot() || dropOverrides(otherOwner);
  }
  ~ReadOnlyGuard() {
    if (dropped_) (void)setCapabilities(saved_);
    if (chowned_) (void)::chown(path_.c_str(), uid_, gid_);
    if (changedMode_) ::chmod(path_.c_str(), mode_);
  }
  ReadOnlyGuard(const ReadOnlyGuard&) = delete;
  ReadOnlyGuard& operator=(const ReadOnlyGuard&) = delete;
  // False when the mode, the owner or the capabilities could not be changed.
  bool active() const { return active_; }

 private:
  using CapData = std::array<__user_cap_data_struct, 2>;
  static bool setCapabilities(CapData& data) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capset, &header, data.data()) == 0;
  }
  bool dropOverrides(bool ownerRights) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    if (::syscall(SYS_capget, &header, saved_.data()) != 0) return false;
    CapData reduced = saved_;
    reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    if (ownerRights) reduced[0].effective &= ~(1u << CAP_FOWNER);
    dropped_ = setCapabilities(reduced);
    return dropped_;
  }

  static constexpr uid_t kNobody = 65534;
  std::string path_;
  mode_t mode_ = 0;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  bool chowned_ = false;
  bool changedMode_ = false;
  bool active_ = false;
  bool dropped_ = false;
  CapData saved_{};
};
