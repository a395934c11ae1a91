#pragma once
// Temporary files: numbered names recorded by a manager and removed with it,
// and new unique files in the temporary directory that live as long as the
// TempFile that drew them.
#include <string>
#include <vector>

#include "core/ByteBuffer.h"
#include "core/PtrArray.h"
#include "core/RefCounted.h"
#include "core/UniString.h"

class TempFileManager {
 public:
  // removeAtDestruction != 0: the destructor removes every recorded file.
  explicit TempFileManager(int removeAtDestruction);
  ~TempFileManager();
  TempFileManager(const TempFileManager&) = delete;
  TempFileManager& operator=(const TempFileManager&) = delete;

  // The text in front of every number. Without one, names lie in a private
  // directory of the process (mode 0700) inside the temporary directory.
  void setPrefix(const UniString& prefix) { prefix_ = prefix; }
  const UniString& prefix() const noexcept { return prefix_; }

  // "<prefix><n>.<extension>" ("dat" for null), made as a new empty file of
  // mode 0600; recorded. False when it or the private directory cannot be
  // made.
  bool newFileName(const char* extension, UniString& output);
  std::string newFileNameString(const char* extension);
  // The source's base name with the extension, in the directory of the
  // numbered names, made unique, created and recorded like them (the
  // numbered name drawn for the directory is recorded but no file). A
  // source with a directory or characters unfit for a file name is reduced
  // to a safe last part. Files in the private directory that are still
  // there at exit are removed with it.
  std::string newFileNameFor(const UniString& source, const char* extension);
  // The directory the numbered names lie in: the prefix's, or the private
  // directory; empty when that cannot be made.
  std::string directory();

  void add(const UniString& name);
  void add(const char* name);
  // Exact comparison: case matters.
  bool contains(const UniString& name) const;
  // Removes every recorded file and empties the list; true.
  bool resetFiles();
  const UniStringArray& files() const noexcept { return files_; }

 private:
  UniString prefix_;
  UniStringArray files_;
  int removeAtDestruction_;
};

class TempFile : public RefCounted {
 public:
  TempFile() = default;
  // Removes the recorded files unless "keep-temp-files" is on.
  ~TempFile() override;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // A new empty file "TMP<random>.tmp" (mode 0600) in $TMPDIR or /tmp; not recorded.
  static bool getName(std::string& output);
  // getName, and the file is removed with this object.
  bool getNameWithBlockLifeTime(std::string& output);
  // The name of a new temporary file holding the bytes, empty on failure.
  static std::string write(const ByteVec& bytes);

  const std::vector<std::string>& names() const noexcept { return names_; }

 private:
  std::vector<std::string> names_;
};
