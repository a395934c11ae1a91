#pragma once
// File-system queries and operations on 8-bit (UTF-8) paths: attributes,
// directory reading, creation and removal, temporary files.
#include <cstdio>
#include <string>
#include <vector>

namespace platform {

enum class EntryType { Missing, File, Directory, Symlink, Other };

// Type of the entry the path names; follows symbolic links when asked.
EntryType entryType(const std::string& path, bool followLinks) noexcept;
inline bool isDirectory(const std::string& path) noexcept {
  return entryType(path, true) == EntryType::Directory;
}
// Exists and is no directory (a regular file, device, ... after links).
inline bool isNonDirectory(const std::string& path) noexcept {
  EntryType type = entryType(path, true);
  return type != EntryType::Missing && type != EntryType::Directory;
}
// A FIFO or socket: opening it for reading can wait for a peer.
bool opensWithWait(const std::string& path) noexcept;
// Both paths name one existing file (also through links).
bool sameFile(const std::string& first, const std::string& second) noexcept;
// Both paths name one file, or would once made (folders and links of
// the existing part resolved).
bool samePlace(const std::string& first, const std::string& second) noexcept;
// True when the open stream is a regular file.
bool streamIsRegularFile(FILE* stream) noexcept;

// While one stands, a file under its folder (a documentation folder that
// others may write) is never written through a symbolic link: the opens
// below refuse one with ELOOP, and the first path refused is kept, as is
// the first write under the folder that failed for any cause. One made
// while another stands keeps that one's record.
class NoFollowFolder {
 public:
  explicit NoFollowFolder(const std::string& folder);
  ~NoFollowFolder();
  NoFollowFolder(const NoFollowFolder&) = delete;
  NoFollowFolder& operator=(const NoFollowFolder&) = delete;
  // The first path a write refused, empty when none.
  std::string refused() const;
  // The first path under the folder whose write failed and its errno;
  // empty and 0 when none.
  std::string failed(int& error) const;

 private:
  std::string previous_;  // the folder of the one this stands inside, restored after
};
// O_NOFOLLOW for a path under the folder of a NoFollowFolder, else 0.
int noFollowFlag(const std::string& path) noexcept;
// True (errno ELOOP, the path kept as refused) when the path lies under the
// folder of a NoFollowFolder and names a symbolic link.
bool refusedLink(const std::string& path) noexcept;
// Notes a path whose open failed with ELOOP under O_NOFOLLOW.
void noteRefusedLink(const std::string& path) noexcept;
// Notes a write that failed with the error (EIO for 0), when the path lies
// under the folder of a NoFollowFolder.
void noteFailedWrite(const std::string& path, int error) noexcept;

// 0, or -1 with errno.
int makeDirectory(const std::string& path) noexcept;
int removeDirectory(const std::string& path) noexcept;
int removeFile(const std::string& path) noexcept;  // no directories
// Gives the owner read, write and search rights on a directory.
int makeDirectoryWritable(const std::string& path) noexcept;

// The process's current directory; false with errno when unavailable.
bool currentDirectory(std::string& out);

// Reads the entries of one directory ("." and ".." are skipped).
class DirectoryReader {
 public:
  struct Entry {
    std::string name;
    EntryType type = EntryType::Missing;  // of the entry itself, links not followed
  };
  DirectoryReader() = default;
  ~DirectoryReader() { close(); }
  DirectoryReader(const DirectoryReader&) = delete;
  DirectoryReader& operator=(const DirectoryReader&) = delete;

  bool open(const std::string& path) noexcept;  // false with errno
  bool isOpen() const noexcept { return dir_ != nullptr; }
  // The next entry; false at the end (errno 0) or on a read error (errno set).
  bool next(Entry& entry);
  void close() noexcept;

 private:
  void* dir_ = nullptr;
  std::string path_;
};

// A directory held open by descriptor, never through a symbolic link. Its
// entries are read and changed by name relative to it, so an entry that is
// swapped for a link meanwhile cannot lead outside it.
class DirectoryHandle {
 public:
  DirectoryHandle() = default;
  ~DirectoryHandle() { close(); }
  DirectoryHandle(const DirectoryHandle&) = delete;
  DirectoryHandle& operator=(const DirectoryHandle&) = delete;

  // False with errno: ELOOP when the path (its last part) is a symbolic
  // link, ENOTDIR when it is no directory.
  bool open(const std::string& path) noexcept;
  // The entry name of the parent, under the same rules.
  bool openChild(const DirectoryHandle& parent, const std::string& name) noexcept;
  // Every entry but "." and ".."; false with errno.
  bool entries(std::vector<DirectoryReader::Entry>& out);
  // Removes an entry that is no directory (a link itself, not its target),
  // or an empty directory; 0, or -1 with errno.
  int removeChild(const std::string& name, bool directory) noexcept;
  // Gives the owner read, write and search rights on a child directory
  // (not through a link); 0, or -1 with errno.
  int makeChildWritable(const std::string& name) noexcept;
  void close() noexcept;

 private:
  int fd_ = -1;
};

// $TMPDIR when it names a directory, else "/tmp"; no trailing separator.
std::string temporaryDirectory();
// Creates a new empty file <dir>/<prefix>XXXXXX<suffix> with mode 0600 and a
// name nobody else can have taken; false with errno.
bool createTempFile(const std::string& dir, const std::string& prefix, const std::string& suffix,
                    std::string& out);
// Creates the named file, empty, with mode 0600; false with errno (EEXIST
// when the name is taken, also by a symbolic link, which is not followed).
bool createFileExclusive(const std::string& path) noexcept;
// Creates a new empty file for a write that then takes target's place, with
// the mode the umask leaves of 0666; out receives the path to write it by;
// false with errno. Where the file system allows it the file has no name
// until it is committed (out is then a /proc/self/fd path), so that a kill
// leaves nothing; elsewhere it is a unique hidden name beside target, which
// an interruption of the process removes, and the hidden files of earlier
// writers of target that were killed are removed first.
bool createReplacementFile(const std::string& target, std::string& out);
// The named form alone, for file systems without unnamed files.
bool createNamedReplacementFile(const std::string& target, std::string& out);
// Puts the replacement in target's place; 0, or -1 with errno (the
// replacement is then gone).
int commitReplacementFile(const std::string& replacement, const std::string& target) noexcept;
// Removes a replacement that is not to be committed.
void discardReplacementFile(const std::string& replacement) noexcept;

// A private file (mode 0600) that no name on disk holds: a memory file, or
// an unnamed or at once unlinked file in fallbackDir. It is closed on exec
// unless handed to a child (runChild's inherited descriptors); path() opens
// it again in this process or in a child that inherited it.
class UnnamedFile {
 public:
  UnnamedFile() = default;
  ~UnnamedFile() { close(); }
  UnnamedFile(const UnnamedFile&) = delete;
  UnnamedFile& operator=(const UnnamedFile&) = delete;

  // Writes content into a new such file; false with errno.
  bool create(const std::string& content, const std::string& fallbackDir);
  int fd() const noexcept { return fd_; }
  bool isOpen() const noexcept { return fd_ >= 0; }
  std::string path() const;
  void close() noexcept;

 private:
  int fd_ = -1;
};

// The descriptor a /proc/self/fd/N path names, or -1 for any other path.
int descriptorOfPath(const std::string& path) noexcept;
// Creates a new directory <dir>/<prefix>XXXXXX with mode 0700; false with errno.
bool createTempDirectory(const std::string& dir, const std::string& prefix, std::string& out);

}  // namespace platform
