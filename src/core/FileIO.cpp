/*
 * Reads and writes whole files, searches them, and wraps fread and fwrite so that a short transfer
 * counts as an error. The readers built on openForReading share its refusal of anything but
 * regular files; readLeadingElement looks at a few bytes first and then hands over to readFile or
 * readFileHead. Writers either write into the target itself or, with writeFileReplacing, fill a
 * second file that takes the target's place at the end. The error texts take their cause from
 * errno, so they have to be built before another call can change it.
 */
#include "core/FileIO.h"

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#include "core/Trace.h"
#include "core/TracedFile.h"
#include "platform/FileSystem.h"
#include "platform/PrivateFile.h"

namespace {

// Opens a file for reading; directories are refused (fopen opens them on Linux).
FILE* openForReading(const std::string& path) {
  if (platform::opensWithWait(path)) {
    // No library call has failed here, so errno is set by hand to give the caller a cause.
    errno = EINVAL;
    return nullptr;
  }
  FILE* stream = std::fopen(path.c_str(), "rb");
  if (stream != nullptr && !platform::streamIsRegularFile(stream)) {
    // fclose may overwrite errno, so the value left by the check is carried across it.
    int error = errno;
    std::fclose(stream);
    errno = error;
    return nullptr;
  }
  return stream;
}

}  // namespace

// ---- whole files -------------------------------------------------------------

bool readFile(ByteVec& bytes, const std::string& path) {
  TRACE_SCOPE("readFile");
  bytes.clear();
  if (path.empty()) {
    TRACE_ERROR("no pathname specified");
    return false;
  }
  FILE* stream = openForReading(path);
  if (stream == nullptr) {
    TRACE_ERROR("Could not open %s", path.c_str());
    return false;
  }
  char text[1024];
  bool ok = false;
  off_t size = -1;
  // The size is found by seeking to the end and back. The steps form one chain, so the first that
  // fails is traced and the rest are skipped while the stream is still closed below.
  if (fseeko(stream, 0, SEEK_END) != 0) {
    TRACE_ERROR("%s", formatSeekError(text, sizeof text, 0, SEEK_END, stream));
  } else if ((size = ftello(stream)) < 0) {
    TRACE_ERROR("%s", formatTellError(text, sizeof text, stream));
  } else if (fseeko(stream, 0, SEEK_SET) != 0) {
    TRACE_ERROR("%s", formatSeekError(text, sizeof text, 0, SEEK_SET, stream));
  } else {
    try {
      bytes.resize(static_cast<size_t>(size));
      // An empty file is a success with no bytes; fread is skipped because data() of an empty
      // vector may be null.
      size_t got = size > 0 ? std::fread(bytes.data(), 1, bytes.size(), stream) : 0;
      if (got != bytes.size()) {
        int error = errno;
        TRACE_ERROR("Couldn`t read %d nitems of size %d at %lld. errno=%d", static_cast<int>(bytes.size()), 1,
                    static_cast<long long>(got), error);
      } else {
        ok = true;
      }
    } catch (const std::bad_alloc&) {
      TRACE_ERROR("%s", formatAllocError(text, sizeof text, static_cast<size_t>(size)));
    }
  }
  // fclose stands first in the condition so that it runs in every case; its failure is reported
  // only if nothing failed before.
  if (std::fclose(stream) != 0 && ok) {
    TRACE_ERROR("Couldn`t close file %s. errno=%d", path.c_str(), errno);
    ok = false;
  }
  // The swap also gives the memory back, which clear() would not. After a failure the caller finds
  // no partial content.
  if (!ok) ByteVec().swap(bytes);
  return ok;
}

namespace {

// The file's size and its first bytes into `bytes` (fewer when it is shorter).
bool readHead(FILE* stream, ByteVec& bytes, size_t count, off_t& size) {
  // On success the stream has been rewound before the read, so the bytes are the file's first
  // ones, and size is the full length even when fewer bytes are kept.
  if (fseeko(stream, 0, SEEK_END) != 0 || (size = ftello(stream)) < 0 || fseeko(stream, 0, SEEK_SET) != 0) return false;
  bytes.resize(std::min(count, static_cast<size_t>(size)));
  return bytes.empty() || std::fread(bytes.data(), 1, bytes.size(), stream) == bytes.size();
}

// The text in the bytes: its first character found by memchr, which is
// fastest where that character is rare.
bool holds(const uchar* bytes, size_t size, std::string_view text) {
  const uchar* end = bytes + size;
  for (const uchar* p = bytes; static_cast<size_t>(end - p) >= text.size(); ++p) {
    // Only positions where the whole text still fits are searched: with 10 bytes left and a text
    // of 4, these are the first 7. That keeps the memcmp below inside the block. The text must not
    // be empty, since its first character is read; fileContainsAny skips empty ones.
    p = static_cast<const uchar*>(std::memchr(p, text[0], static_cast<size_t>(end - p) - text.size() + 1));
    if (p == nullptr) return false;
    if (std::memcmp(p, text.data(), text.size()) == 0) return true;
  }
  return false;
}

// The file opened for reading, or null with the error readFile traces.
FILE* openTraced(const std::string& path) {
  TRACE_SCOPE("openTraced");
  // The path is tested first, so an empty one gets its own message and is never opened.
  FILE* stream = path.empty() ? nullptr : openForReading(path);
  if (path.empty()) TRACE_ERROR("no pathname specified");
  else if (stream == nullptr) TRACE_ERROR("Could not open %s", path.c_str());
  return stream;
}

}  // namespace

bool readFileHead(ByteVec& bytes, const std::string& path, size_t count) {
  TRACE_SCOPE("readFileHead");
  bytes.clear();
  FILE* stream = openTraced(path);
  if (stream == nullptr) return false;
  off_t size = 0;
  bool ok = readHead(stream, bytes, count, size);
  std::fclose(stream);
  // A read that broke off must not pass for a short file, so its bytes are dropped.
  if (!ok) ByteVec().swap(bytes);
  return ok;
}

bool readLeadingElement(ByteVec& bytes, const std::string& path, bool* whole) {
  TRACE_SCOPE("readLeadingElement");
  bytes.clear();
  bool all = false;
  // Callers may pass null for whole; the local variable then takes the assignments, so the code
  // below needs no further test.
  bool& wholeFile = whole != nullptr ? *whole : all;
  wholeFile = true;
  FILE* stream = openTraced(path);
  if (stream == nullptr) return false;
  off_t size = 0;
  // A one-octet tag and a length of at most four octets.
  bool ok = readHead(stream, bytes, 6, size);
  std::fclose(stream);
  if (!ok) return false;
  uint64_t end = 0;
  // These headers do not give an end that can be worked out here: fewer than two bytes, a tag
  // number that continues in further octets (low five bits all set), the indefinite length 0x80,
  // or more than four length octets. The whole file is read instead, and wholeFile is still true.
  if (bytes.size() < 2 || (bytes[0] & 0x1F) == 0x1F || bytes[1] == 0x80 || bytes[1] > 0x84) return readFile(bytes, path);
  if (bytes[1] < 0x80) {
    // Short form: the second octet is itself the length, so 30 05 ends at 2 + 5 = 7.
    end = 2u + bytes[1];
  } else {
    size_t n = bytes[1] & 0x7F;
    if (bytes.size() < 2 + n) return readFile(bytes, path);
    // Long form, most significant octet first: 30 82 01 0A has n = 2 and a length of 0x010A = 266,
    // which with the 4 header octets ends at 270. Four length octets plus the header can exceed 32
    // bits, hence the 64-bit type.
    for (size_t i = 0; i < n; ++i) end = (end << 8) | bytes[2 + i];
    end += 2 + n;
  }
  const uint64_t fileSize = static_cast<uint64_t>(size);
  if (end == fileSize) return readFile(bytes, path);
  wholeFile = false;
  // An element that claims to run past the end gets at most 4096 bytes, so a false length never
  // decides how much is read.
  return readFileHead(bytes, path, end > fileSize ? 4096 : static_cast<size_t>(end));
}

// The return value tells whether the file could be read, and found tells whether a text is in it.
// A caller needs both, as false in found alone may also mean a failed read.
bool fileContainsAny(const std::string& path, std::initializer_list<std::string_view> texts, bool& found) {
  TRACE_SCOPE("fileContainsAny");
  found = false;
  FILE* stream = openTraced(path);
  if (stream == nullptr) return false;
  size_t longest = 0;
  for (std::string_view text : texts) longest = std::max(longest, text.size());
  // Each block begins with the last bytes of the one before, so a text
  // across two blocks is seen.
  const size_t keep = longest > 0 ? longest - 1 : 0;
  // The extra room for the carried bytes leaves at least 1 MiB free for each fread, so a result of
  // 0 means end of file or an error and never a full block.
  ByteVec block(keep + (size_t{1} << 20));
  size_t held = 0;
  bool ok = true;
  for (;;) {
    size_t got = std::fread(block.data() + held, 1, block.size() - held, stream);
    size_t filled = held + got;
    for (std::string_view text : texts)
      if (!text.empty() && holds(block.data(), filled, text)) found = true;
    if (found) break;
    if (got == 0) {
      // End of file and a read error both give 0 bytes; ferror separates them.
      ok = std::ferror(stream) == 0;
      break;
    }
    held = std::min(keep, filled);
    // memmove, because the ranges can overlap when a read was short.
    std::memmove(block.data(), block.data() + filled - held, held);
  }
  std::fclose(stream);
  return ok;
}

bool canReadFile(const std::string& path) {
  FILE* stream = path.empty() ? nullptr : openForReading(path);
  if (stream == nullptr) return false;
  std::fclose(stream);
  return true;
}

bool readFile(ByteBuffer& bytes, const std::string& path) {
  TRACE_SCOPE("readFile");
  // The buffer holds at most 2^31 - 1 bytes: a larger file is refused before it is read.
  if (platform::entryType(path, true) == platform::EntryType::File) {
    TRACE_LINE();
    // A negative size stands for a file too large for the buffer or one whose size cannot be had.
    // Other paths skip this test and are left to the vector overload, which traces the reason.
    if (sizeOfFile(path.c_str()) < 0) {
      bytes.setSize(0);
      return false;
    }
  }
  ByteVec vector;
  TRACE_LINE();
  bool ok = readFile(vector, path);
  // After a failed read the vector is empty, so no partial content is handed on.
  bytes.assign(vector);
  return ok;
}

bool writeFile(const ByteVec& bytes, const std::string& path) { return writeFile(bytes.data(), bytes.size(), path); }

// Writes into the target itself, so a failure midway can leave it incomplete; writeFileReplacing
// is for content that has to survive one. With size 0 the pointer is not used and may be null.
bool writeFile(const uchar* bytes, size_t size, const std::string& path) {
  TRACE_SCOPE("writeFile");
  if (path.empty()) {
    TRACE_ERROR("no pathname specified");
    return false;
  }
  // A file made here gets mode 0600: what is written may be decrypted
  // content; an existing file keeps its mode.
  FILE* stream = platform::openPrivateStream(path.c_str(), "wb");
  if (stream == nullptr) {
    TRACE_ERROR("fopen(%s,..) failed", path.c_str());
    return false;
  }
  bool ok = true;
  if (size != 0 && std::fwrite(bytes, 1, size, stream) != size) {
    TRACE_ERROR("fwrite(%s, %d,..) failed", path.c_str(), static_cast<int>(size));
    ok = false;
  }
  // Buffered data reaches the file only here: a full disk shows up on close.
  if (std::fclose(stream) != 0 && ok) {
    TRACE_ERROR("fwrite(%s, %d,..) failed", path.c_str(), static_cast<int>(size));
    ok = false;
  }
  TRACE("Wrote %d bytes to file %s. Caller %s", static_cast<int>(size), path.c_str(), traceScopeChain());
  return ok;
}

bool writeFile(const ByteBuffer& bytes, const std::string& path) {
  TRACE_SCOPE("writeFile");
  ByteVec vector(bytes.data(), bytes.data() + bytes.size());
  TRACE_LINE();
  return writeFile(vector, path);
}

bool writeFileReplacing(const ByteVec& bytes, const std::string& path) {
  return writeFileReplacing(
      [&bytes](FILE* stream) { return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size(); },
      path);
}

// The order matters: the side file is filled and closed before it is renamed, so a reader of path
// sees either the old content or the complete new one. The callback must not close the stream,
// because it is closed here.
bool writeFileReplacing(const std::function<bool(std::FILE*)>& write, const std::string& path) {
  TRACE_SCOPE("writeFileReplacing");
  std::string part;
  // The cause stays in errno for the caller's message.
  auto fail = [&path](int error) {
    platform::noteFailedWrite(path, error);
    errno = error;
    return false;
  };
  // Where a link stands in a documentation folder nothing replaces it.
  if (!path.empty() && platform::refusedLink(path)) return fail(ELOOP);
  if (path.empty() || !platform::createReplacementFile(path, part)) {
    int error = path.empty() ? ENOENT : errno;
    TRACE_ERROR("cannot create a file beside %s", path.c_str());
    return fail(error);
  }
  // Cleared so that an old value is not taken for the cause when the callback returns false
  // without setting errno; such a failure is reported as EIO.
  errno = 0;
  FILE* stream = std::fopen(part.c_str(), "wb");
  bool ok = stream != nullptr && write(stream);
  // Saved at once, since ftell and fclose can both overwrite it. An error from fclose replaces it
  // only if everything before went well, so the first cause is kept.
  int error = errno;
  long written = stream != nullptr ? std::ftell(stream) : 0;
  if (stream != nullptr && std::fclose(stream) != 0) {
    if (ok) error = errno;
    ok = false;
  }
  if (!ok) {
    platform::discardReplacementFile(part);
    TRACE_ERROR("fwrite(%s, %ld,..) failed", part.c_str(), written);
    return fail(error != 0 ? error : EIO);
  }
  if (platform::commitReplacementFile(part, path) != 0) {
    error = errno;
    TRACE_ERROR("cannot rename %s to %s", part.c_str(), path.c_str());
    return fail(error);
  }
  TRACE("Wrote %ld bytes to file %s", written, path.c_str());
  return true;
}

// Traces nothing, unlike writeFile, and opens with plain fopen, so a new file's mode follows the
// umask. An empty text still creates or empties the file.
bool writeTextFile(const std::string& text, const std::string& path) {
  if (path.empty()) return false;
  FILE* stream = std::fopen(path.c_str(), "wb");
  if (stream == nullptr) return false;
  bool ok = text.empty() || std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  if (std::fclose(stream) != 0) ok = false;
  return ok;
}

void* loadFile(const char* path, int addTerminator, int32_t* size) {
  TRACE_SCOPE("loadFile");
  TRACE_LINE();
  FILE* stream = fopenRB(path);
  if (stream == nullptr) return nullptr;
  TRACE_LINE();
  int32_t length = sizeOfOpenFile(stream);
  if (length < 0) {
    std::fclose(stream);
    return nullptr;
  }
  // The size leaves out the terminator. It is stored before the read, so it says nothing about
  // success; only a non-null result does.
  if (size != nullptr) *size = length;
  TRACE_LINE();
  // The length is widened before the 1 is added; in 32 bits a file of 2^31 - 1 bytes would
  // overflow.
  auto* buffer = static_cast<uchar*>(eMalloc(static_cast<size_t>(length) + (addTerminator != 0 ? 1 : 0)));
  if (buffer == nullptr) {
    std::fclose(stream);
    return nullptr;
  }
  TRACE_LINE();
  // Reads from the position at which sizeOfOpenFile left the stream, so that function has to leave
  // it at the start.
  if (freadBytes(buffer, static_cast<size_t>(length), stream) != 0) {
    std::free(buffer);
    std::fclose(stream);
    return nullptr;
  }
  if (addTerminator != 0) buffer[length] = 0;
  std::fclose(stream);
  return buffer;
}

// The terminator counts in bytes.size(): a file of 10 bytes gives 11 elements. The content of
// bytes is valid only when 0 is returned, as a failed read does not empty it.
int loadFile(const std::string& path, bool addTerminator, ByteVec& bytes) {
  TRACE_SCOPE("loadFile");
  TRACE_LINE();
  FILE* stream = fopenRB(path.c_str());
  if (stream == nullptr) return -1;
  TRACE_LINE();
  int32_t length = sizeOfOpenFile(stream);
  if (length < 0) {
    std::fclose(stream);
    return -1;
  }
  try {
    // Filling with zeros already sets the terminator; the read overwrites only the first length
    // bytes.
    bytes.assign(static_cast<size_t>(length) + (addTerminator ? 1 : 0), 0);
  } catch (const std::bad_alloc&) {
    std::fclose(stream);
    char text[1024];
    return TRACE_ERROR("%s", formatAllocError(text, sizeof text, static_cast<size_t>(length) + 1));
  }
  TRACE_LINE();
  if (freadBytes(bytes.data(), static_cast<size_t>(length), stream) != 0) {
    std::fclose(stream);
    return -1;
  }
  std::fclose(stream);
  return 0;
}

// ---- guarded blocks ----------------------------------------------------------

int freadBytesFlt(void* buffer, size_t count, FILE* stream, const ByteFilter* filter) {
  TRACE_SCOPE("freadBytesFlt");
  // All or nothing: reaching the end of the file before count bytes is an error as well, and the
  // filter does not see the partial block. A count of 0 succeeds without touching the buffer, and
  // the filter is still called.
  size_t got = count > 0 ? std::fread(buffer, 1, count, stream) : 0;
  if (got == count) {
    if (filter != nullptr && filter->function != nullptr)
      filter->function(static_cast<const uchar*>(buffer), count, filter->context);
    return 0;
  }
  char text[1024];
  return TRACE_ERROR("%s", formatReadError(text, sizeof text, buffer, 1, count, stream));
}

int freadBytes(void* buffer, size_t count, FILE* stream) {
  TRACE_SCOPE("freadBytesFlt");
  // The error flag of a stream stays set until it is cleared, so after one failure later blocks
  // are refused too and cannot be read from an uncertain position.
  if (stream == nullptr || std::ferror(stream) != 0) return TRACE_ERROR("ferror");
  TRACE_LINE();
  return freadBytesFlt(buffer, count, stream, nullptr);
}

int fwriteBytesFlt(const void* buffer, size_t count, FILE* stream, const ByteFilter* filter) {
  TRACE_SCOPE("fwriteBytesFlt");
  // Cleared so that the traced value belongs to this write and not to an earlier call.
  errno = 0;
  size_t written = count > 0 ? std::fwrite(buffer, 1, count, stream) : 0;
  // A full count means that the stream took the bytes, perhaps only into its buffer. A full disk
  // may show up later, so the caller has to check fclose as well.
  if (written == count) {
    if (filter != nullptr && filter->function != nullptr)
      filter->function(static_cast<const uchar*>(buffer), count, filter->context);
    return 0;
  }
  int error = errno;
  return TRACE_ERROR("i=%d, nBytes=%d, errno=%d/%d, ferror=%d, strerror=%s, fileno(%#lx)=%d", static_cast<int>(written),
                     static_cast<int>(count), error, error, std::ferror(stream), std::strerror(error),
                     static_cast<unsigned long>(reinterpret_cast<uintptr_t>(stream)), fileno(stream));
}

int fwriteBytes(const void* buffer, size_t count, FILE* stream) {
  TRACE_SCOPE("fwriteBytes");
  if (stream == nullptr || std::ferror(stream) != 0) return TRACE_ERROR("ferror");
  TRACE_LINE();
  return fwriteBytesFlt(buffer, count, stream, nullptr);
}

// ---- error texts -------------------------------------------------------------

char* formatFstatError(char* buffer, size_t size, int fileNumber) {
  // The text is cut to the buffer's size by snprintf and stays terminated as long as size is not
  // 0; this holds for all the snprintf texts below.
  std::snprintf(buffer, size, "Unable to get statistics for file-# %d. errno=%d", fileNumber, errno);
  return buffer;
}

char* formatStatError(char* buffer, size_t size, const char* path) {
  std::snprintf(buffer, size, "Unable to get statistics for file %s. errno=%d", path != nullptr ? path : "", errno);
  return buffer;
}

char* formatOpenError(char* buffer, size_t size, const char* path, const char* mode) {
  std::snprintf(buffer, size, "Couldn`t open file %s with mode %s. errno=%d", path != nullptr ? path : "",
                mode != nullptr ? mode : "", errno);
  return buffer;
}

char* formatTellError(char* buffer, size_t size, FILE*) {
  std::snprintf(buffer, size, "Couldn`t get file pointer. errno=%d", errno);
  return buffer;
}

char* formatSeekError(char* buffer, size_t size, long offset, int origin, FILE*) {
  std::snprintf(buffer, size, "Couldn`t set file pointer to %ld(%d). errno=%d", offset, origin, errno);
  return buffer;
}

char* formatWriteError(char* buffer, size_t size, const void*, size_t itemSize, size_t itemCount, FILE* stream) {
  std::snprintf(buffer, size, "Couldn`t write %d nitems of size %d. errno=%d, stream=%#lx", static_cast<int>(itemCount),
                static_cast<int>(itemSize), errno, static_cast<unsigned long>(reinterpret_cast<uintptr_t>(stream)));
  return buffer;
}

char* formatReadError(char* buffer, size_t size, const void*, size_t itemSize, size_t itemCount, FILE* stream) {
  // ftello may change errno, so the cause of the failed read is saved first. The position is where
  // the stream stands after the failure, or -1 without a stream.
  int error = errno;
  long long position = stream != nullptr ? static_cast<long long>(ftello(stream)) : -1;
  std::snprintf(buffer, size, "Couldn`t read %d nitems of size %d at %lld. errno=%d", static_cast<int>(itemCount),
                static_cast<int>(itemSize), position, error);
  return buffer;
}

char* formatAllocError(char* buffer, size_t size, size_t count) {
  std::snprintf(buffer, size, "Out of memory. Couldn't allocate %llu bytes", static_cast<unsigned long long>(count));
  return buffer;
}

// Appends to the text already in the buffer, which must be terminated beforehand. Null tells the
// caller to stop because the buffer is full; the buffer itself still holds a valid string.
char* formatPointerListEntries(const void* const* nodes, size_t count, char* buffer, size_t size) {
  size_t used = std::strlen(buffer);
  for (size_t i = 0; i < count; ++i) {
    char entry[32];
    int length = std::snprintf(entry, sizeof entry, "%#lx ", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(nodes[i])));
    // Each accepted entry leaves at least 5 bytes free, so "..." and its terminator fit when the
    // next one does not. With size 32 and entries of 15 characters the first needs 20 and is
    // taken; the second needs 15 + 15 + 5 = 35, so "..." goes to offset 15.
    if (used + static_cast<size_t>(length) + 5 > size) {
      // The test matters only for a buffer too small from the start, where the existing text is
      // left as it is.
      if (used + 4 <= size) std::memcpy(buffer + used, "...", 4);
      return nullptr;
    }
    std::memcpy(buffer + used, entry, static_cast<size_t>(length) + 1);
    used += static_cast<size_t>(length);
  }
  return buffer;
}
