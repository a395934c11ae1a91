/*
 * Manages the files of a page extraction: it finds a usable temporary directory, reserves unique
 * names in it, keeps names in a table that deletes the file of a replaced entry, and writes
 * integer fields low byte first. The put functions are thin layers that end in one filtered write,
 * the variants without a filter passing null.
 */
#include "matrixcode/PageBitmapFiles.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "core/Trace.h"
#include "platform/FileSystem.h"
#include "platform/PrivateFile.h"

const std::string& FileNameArray::get(size_t i) const {
  // A reference is returned, so the empty answer needs an object that outlives the call.
  static const std::string empty;
  return i < names_.size() ? names_[i] : empty;
}

std::unique_ptr<FileNameArray> newFileArray(size_t n) {
  TRACE_SCOPE("newFileArray");
  try {
    TRACE_SCOPE("newNameArray");
    return std::make_unique<FileNameArray>(n);
  } catch (const std::bad_alloc&) {
    TRACE_ERROR("eCalloc(%d, %d) failed", static_cast<int>(n), static_cast<int>(sizeof(std::string)));
    return nullptr;
  }
}

const char* setNameArrayEntry(FileNameArray& table, size_t i, const std::string& name) {
  if (i >= table.names_.size()) return nullptr;
  std::string& entry = table.names_[i];
  // The old file goes before its name is overwritten. Storing the same name again therefore
  // deletes that file too.
  if (!entry.empty()) platform::removeFile(entry);
  entry = name;
  // The pointer refers to the table's own string and holds until the entry is replaced or the
  // table is destroyed.
  return entry.c_str();
}

int getSystemTmpDir(std::string& directory) {
  TRACE_SCOPE("getSystemTmpDir");
  std::string dir = platform::temporaryDirectory();
  // Creating a file in a directory takes both write and search permission. The output is left
  // unchanged on failure.
  if (!platform::isDirectory(dir) || ::access(dir.c_str(), W_OK | X_OK) != 0)
    return TRACE_ERROR("no access to %s", dir.c_str()), -1;
  directory = dir;
  return 0;
}

namespace {

// One "/" between directory and name; runs of "/" and "\" collapse.
std::string joinPath(const std::string& directory, const std::string& name) {
  std::string joined = directory + "/" + name;
  std::string out;
  out.reserve(joined.size());
  for (char c : joined) {
    bool sep = c == '/' || c == '\\';
    // Looking at the last character written is enough to collapse a run: "/tmp/" and "t1_0" give
    // "/tmp/t1_0".
    if (sep && !out.empty() && out.back() == '/') continue;
    out += sep ? '/' : c;
  }
  return out;
}

}  // namespace

std::string makeTempFileName(const std::string& directory, const char* extension) {
  constexpr int kMaxTries = 100000;
  for (int counter = 0; counter < kMaxTries; ++counter) {
    char name[256];
    std::snprintf(name, sizeof name, "t%d_%d%s%s", static_cast<int>(::getpid()), counter, extension != nullptr ? "." : "",
                  extension != nullptr ? extension : "");
    std::string path = joinPath(directory, name);
    // The exclusive open is itself the test for a free name, leaving no gap between checking and
    // creating.
    FILE* file = platform::openPrivateStream(path.c_str(), "wbx");
    if (file != nullptr) {
      std::fclose(file);
      return path;
    }
    // Just a taken name is worth another try; any other error ends the search.
    if (errno != EEXIST) return std::string();
  }
  return std::string();
}

int putLongBigEndianFlt(FILE* file, int32_t value, const ByteFilter* filter) {
  TRACE_SCOPE("putLongBigEndianFlt");
  TRACE("l=%d, fpos=%d", value, static_cast<int>(std::ftell(file)));
  auto v = static_cast<uint32_t>(value);
  // The value 0x01020304 is written as 04 03 02 01. Shifting the unsigned copy makes this
  // independent of the machine's byte order.
  uchar bytes[4] = {static_cast<uchar>(v), static_cast<uchar>(v >> 8), static_cast<uchar>(v >> 16), static_cast<uchar>(v >> 24)};
  return fwriteBytesFlt(bytes, sizeof bytes, file, filter);
}

int putLongMsb2LsbFlt(FILE* file, int32_t value, const ByteFilter* filter) {
  TRACE_SCOPE("putLongMsb2LsbFlt");
  return putLongBigEndianFlt(file, value, filter);
}

int putLongMsb2Lsb(FILE* file, int32_t value) {
  TRACE_SCOPE("putLongMsb2Lsb");
  return putLongMsb2LsbFlt(file, value, nullptr);
}

int putShortBigEndianFlt(FILE* file, int32_t value, const ByteFilter* filter) {
  TRACE_SCOPE("putShortBigEndianFlt");
  TRACE("s=%d", static_cast<int>(static_cast<int16_t>(value)));
  auto v = static_cast<uint32_t>(value);
  // The upper 16 bits are dropped: 0x12345 is written as 45 23.
  uchar bytes[2] = {static_cast<uchar>(v), static_cast<uchar>(v >> 8)};
  return fwriteBytesFlt(bytes, sizeof bytes, file, filter);
}

int putShortLsb2MsbFlt(FILE* file, int32_t value, const ByteFilter* filter) {
  TRACE_SCOPE("putShortLsb2MsbFlt");
  return putShortBigEndianFlt(file, value, filter);
}

int putShortLsb2Msb(FILE* file, int32_t value) {
  TRACE_SCOPE("putShortLsb2Msb");
  return putShortLsb2MsbFlt(file, value, nullptr);
}
