#pragma once
// Directory listing by extension with a search kept open between calls,
// creation of directory paths and removal of a directory's content.
#include <string>
#include <vector>

#include "core/UniString.h"
#include "platform/FileSystem.h"

class DirectoryQT05 {
 public:
  DirectoryQT05() = default;
  DirectoryQT05(const DirectoryQT05&) = delete;
  DirectoryQT05& operator=(const DirectoryQT05&) = delete;

  // Appends the full paths of the files whose extension is suffix (without
  // regard to case; "*" for every file). With maxCount >= 0 it stops after
  // that many and the next call with the same pair continues. -1 for an
  // empty directory text, otherwise 1.
  int list(const std::string& directory, const std::string& suffix, std::vector<std::string>& out, int maxCount);

  static bool createDirectoryRecursive(const UniString& path);
  // Removes everything inside the directory, which itself stays; symbolic
  // links are removed, never followed. True when all was removed or the
  // directory cannot be read at all.
  static bool deleteDirectoryTree(const UniString& path);
  static bool directoryExists(const UniString& path);

 private:
  int listFiles(const std::string& directory, const std::string& suffix, std::vector<std::string>& out, int maxCount);
  void prepareFind(const std::string& directory, const std::string& suffix, const std::string& searched);
  // Moves to the next entry that the pattern matches; false at the end.
  bool advance();
  void closeSearch();

  platform::DirectoryReader search_;
  platform::DirectoryReader::Entry entry_;  // the entry the next listing examines first
  std::string searched_;
  std::string currentDirectory_;
  std::string currentSuffix_;
};
