#include "core/DirectoryQT05.h"

#include <cerrno>
#include <vector>

#include "core/File.h"
#include "core/PtrArray.h"
#include "core/Trace.h"
#include "platform/FileSystem.h"

namespace {

constexpr int kMaxTreeDepth = 512;

std::string lowered(std::string text) {
  strToLower(text);
  return text;
}

enum class Emptied { kDone, kFailed, kNoDirectory };

// Empties the directory `name` of `parent` (the path itself without parent).
// It is opened, and its entries removed, relative to descriptors and never
// through a link: a directory swapped for a link while the tree is removed
// is reported as no directory, and nothing outside the tree is touched.
Emptied removeContent(const platform::DirectoryHandle* parent, const std::string& name, const std::string& path,
                      int depth) {
  TRACE_SCOPE("DirectoryQT05::deleteDirectoryTree");
  TRACE("path=%s", path.c_str());
  if (depth > kMaxTreeDepth) {
    TRACE_ERROR("couldn't remove directory %s: nested deeper than %d", path.c_str(), kMaxTreeDepth);
    return Emptied::kFailed;
  }
  platform::DirectoryHandle dir;
  if (!(parent != nullptr ? dir.openChild(*parent, name) : dir.open(path))) {
    if (errno == ELOOP || errno == ENOTDIR) return Emptied::kNoDirectory;
    if (errno == ENOENT) return Emptied::kDone;  // nothing there to remove
    TRACE_ERROR("couldn't read directory %s, errno=%d", path.c_str(), errno);
    return Emptied::kFailed;
  }
  std::vector<platform::DirectoryReader::Entry> entries;
  if (!dir.entries(entries)) {
    TRACE_ERROR("couldn't read directory %s, errno=%d", path.c_str(), errno);
    return Emptied::kFailed;
  }
  bool ok = true;
  std::string base = File::appendSeperator(path);
  for (const platform::DirectoryReader::Entry& entry : entries) {
    std::string full = base + entry.name;
    bool asDirectory = entry.type == platform::EntryType::Directory;
    if (asDirectory) {
      // The owner's rights on the directory stand in for clearing its attributes.
      if (dir.makeChildWritable(entry.name) != 0) TRACE("!SetFileAttributes(%s,FILE_ATTRIBUTE_NORMAL)", entry.name.c_str());
      TRACE_LINE();
      // No longer a directory: it goes as what it is now.
      asDirectory = removeContent(&dir, entry.name, full, depth + 1) != Emptied::kNoDirectory;
    }
    if (asDirectory) {
      if (dir.removeChild(entry.name, true) != 0) {
        TRACE_ERROR("couldn't remove directory %s", full.c_str());
        ok = false;
      }
    } else if (dir.removeChild(entry.name, false) != 0) {
      // Files and symbolic links alike: a link goes, its target stays.
      TRACE_ERROR("couldn't remove file %s, errno=%d", full.c_str(), errno);
      ok = false;
    }
  }
  return ok ? Emptied::kDone : Emptied::kFailed;
}

}  // namespace

int DirectoryQT05::list(const std::string& directory, const std::string& suffix, std::vector<std::string>& out,
                        int maxCount) {
  TRACE_SCOPE("DirectoryQT05::list");
  TRACE_LINE();
  return listFiles(directory, suffix, out, maxCount);
}

int DirectoryQT05::listFiles(const std::string& directory, const std::string& suffix, std::vector<std::string>& out,
                             int maxCount) {
  TRACE_SCOPE("DirectoryQT05::listFiles");
  std::string cwd;
  platform::currentDirectory(cwd);
  TRACE("dir=%s suffix=%s", directory.c_str(), suffix.c_str());
  if (directory.empty()) return -1;
  std::string searched = directory;
  if (searched[0] != '/') searched = File::appendSeperator(cwd) + searched;
  searched = File::appendSeperator(searched);
  prepareFind(directory, suffix, searched);

  int count = 0;
  while (search_.isOpen()) {
    std::string full = searched_ + entry_.name;
    bool isDirectory = entry_.type == platform::EntryType::Directory ||
                       (entry_.type == platform::EntryType::Symlink && platform::isDirectory(full));
    if (!isDirectory) {
      out.push_back(full);
      TRACE("found=%s", entry_.name.c_str());
      ++count;
      if (maxCount >= 0 && count >= maxCount) {
        TRACE("Listed %d files. Max counter reached.", count);
        if (advance()) return 1;
        break;
      }
    }
    if (!advance()) break;
  }
  TRACE("Close Handle.");
  closeSearch();
  return 1;
}

void DirectoryQT05::prepareFind(const std::string& directory, const std::string& suffix, const std::string& searched) {
  TRACE_SCOPE("DirectoryQT05::prepareFind");
  if (directory != currentDirectory_ || suffix != currentSuffix_) {
    TRACE("Verzeichnis oder Suffix wurde gewechselt zu %s/%s.", directory.c_str(), suffix.c_str());
    if (search_.isOpen()) {
      TRACE("Schliesse offnenen Handle");
      closeSearch();
    }
    currentDirectory_ = directory;
    currentSuffix_ = suffix;
  }
  if (search_.isOpen()) return;
  searched_ = searched;
  TRACE("findfirst: %s*.%s", searched.c_str(), suffix == "*" ? "*" : suffix.c_str());
  if (!search_.open(searched)) return;
  if (!advance()) closeSearch();
}

bool DirectoryQT05::advance() {
  std::string wanted = lowered(currentSuffix_);
  while (search_.next(entry_)) {
    // "*.<suffix>" without regard to case; "*" matches every entry.
    if (currentSuffix_ == "*" || lowered(File::getExtension(entry_.name)) == wanted) return true;
  }
  return false;
}

void DirectoryQT05::closeSearch() {
  search_.close();
  entry_ = platform::DirectoryReader::Entry();
}

bool DirectoryQT05::createDirectoryRecursive(const UniString& path) {
  TRACE_SCOPE("DirectoryQT05::createDirectoryRecursive");
  std::string current = path.toString();
  if (!current.empty()) current = File::appendSeperator(current);
  UniStringArray parts;
  for (;;) {
    std::string parent = File::getDirectory(current);
    if (parent == current || parent.empty()) break;
    TRACE("PathPart= %s", parent.c_str());
    parts.add(UniString(parent));
    current = parent;
  }
  int count = parts.size();
  // A network path: the share, the server and the leading separator are not made.
  if (File::isUncPath(path)) count = count > 3 ? count - 3 : count == 3 ? 0 : count;
  for (int i = count - 1; i >= 0; --i) {
    UniString& part = parts.get(i);
    if (directoryExists(part)) continue;
    std::string text = part.toString();
    if (platform::makeDirectory(text) != 0 && !(errno == EEXIST && directoryExists(part))) {
      TRACE_ERROR("mkdir(%s,..) failed", text.c_str());
      return false;
    }
  }
  return true;
}

bool DirectoryQT05::deleteDirectoryTree(const UniString& path) {
  TRACE_SCOPE("DirectoryQT05::deleteDirectoryTree");
  std::string name = path.toString();
  TRACE_LINE();
  Emptied result = removeContent(nullptr, name, name, 0);
  if (result != Emptied::kNoDirectory) return result == Emptied::kDone;
  // A link to a directory goes, what it points at stays; a file is no tree.
  if (platform::entryType(name, false) != platform::EntryType::Symlink) return true;
  if (platform::removeFile(name) == 0) return true;
  TRACE_ERROR("couldn't remove file %s, errno=%d", name.c_str(), errno);
  return false;
}

bool DirectoryQT05::directoryExists(const UniString& path) { return platform::isDirectory(path.toString()); }

bool File::createDirectory(const UniString& path) {
  TRACE_SCOPE("File::createDirectory");
  TRACE_LINE();
  if (DirectoryQT05::createDirectoryRecursive(path)) return true;
  TRACE_ERROR("Creating directory %s failed.", path.toString().c_str());
  return false;
}
