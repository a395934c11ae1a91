#pragma once
// Paths taken apart and put together, and the few file-system operations on
// files by name. The separator is "/"; paths are 8-bit (UTF-8) texts or
// UniStrings.
#include <string>

#include "core/UniString.h"

class File {
 public:
  // Second output of removeFile.
  enum : int { REMOVE_DONE = 1, REMOVE_ACCESS_DENIED = 2, REMOVE_FAILED = 3, REMOVE_NOT_FOUND = 4 };

  static std::string getSeparator();
  // Drops the quotes of a quoted path: its first and its last character.
  static std::string preparePath(const std::string& path);
  // True for an empty path or one that ends with the separator.
  static bool hasTrailingSeparator(std::string path);
  static std::string appendSeperator(std::string path);
  static void appendSeperator(UniString& path);
  // Lower-cased extension of the last component, without the dot.
  static std::string getExtension(const std::string& path);
  // The prepared path before its last separator; empty when it has none.
  static std::string getDirectory(const std::string& path);
  static std::string removeFileExtension(std::string path, bool withDot, int count);
  // Two leading separators: a network path.
  static bool isUncPath(const UniString& path);
  // Letters, digits, '.' and '_' stay, all else becomes '_'; always true.
  static bool toValidFileName(const UniString& input, UniString& output);

  // The path opens for reading and is a regular file.
  static bool fileExist(const std::string& path);
  static bool removeFile(const std::string& path);
  static bool removeFile(const std::string& path, int& result);
  // The source, or the first free "<base>_<n>[inner extensions].<ext>"; always true.
  static bool makeUniqueName(const UniString& source, UniString& output, int extensionCount);

  // The prepared path names an existing directory (FileQS05.cpp).
  static bool isDirectory(const std::string& path);
  // Creates every missing directory of the path (DirectoryQT05.cpp).
  static bool createDirectory(const UniString& path);
  // Replaces the destination's content by the source's (DataStreamFile.cpp).
  static bool copy(const UniString& source, const UniString& destination);
};

// The last component of the prepared path.
std::string fileName(const std::string& path);
std::string fileName(const char* path);
UniString fileName(const UniString& path);
void strToLower(std::string& text);

// Long forms of paths. Linux keeps no short names, so a path whose parts all
// exist comes back as it was; the tests of the parts are the same.
class wInstall {
 public:
  virtual ~wInstall() = default;
  bool getLongPathName(const UniString& input, UniString& output);
  // Changes the path only on success.
  bool getLongPathName(std::string& path);
};
