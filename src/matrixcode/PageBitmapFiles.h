#pragma once
// File utilities of the page-bitmap extraction: a table of file names whose
// entries own their files, the temporary directory, unique temporary names
// and little-endian header fields.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/FileIO.h"

// n entries, all empty when made. A set entry names a file the table owns:
// replacing the entry removes that file.
class FileNameArray {
 public:
  explicit FileNameArray(size_t n) : names_(n) {}
  size_t size() const noexcept { return names_.size(); }
  // Empty outside the table.
  const std::string& get(size_t i) const;

 private:
  friend const char* setNameArrayEntry(FileNameArray& table, size_t i, const std::string& name);
  std::vector<std::string> names_;
};

std::unique_ptr<FileNameArray> newFileArray(size_t n);
// Removes the file of entry i (if set) and stores name; its stored copy, or
// null for an index outside the table.
const char* setNameArrayEntry(FileNameArray& table, size_t i, const std::string& name);

// The temporary directory ($TMPDIR, else /tmp); 0, or -1 with "no access to %s".
int getSystemTmpDir(std::string& directory);
// The first path directory/t<pid>_<n>[.<extension>] that is free; the file is
// created there at once (exclusively, mode 0600) so no other process can
// take the name. Empty when no file can be created in the directory.
std::string makeTempFileName(const std::string& directory, const char* extension);

int putLongMsb2Lsb(FILE* file, int32_t value);
int putLongMsb2LsbFlt(FILE* file, int32_t value, const ByteFilter* filter);
int putLongBigEndianFlt(FILE* file, int32_t value, const ByteFilter* filter);
int putShortLsb2Msb(FILE* file, int32_t value);
int putShortLsb2MsbFlt(FILE* file, int32_t value, const ByteFilter* filter);
int putShortBigEndianFlt(FILE* file, int32_t value, const ByteFilter* filter);
