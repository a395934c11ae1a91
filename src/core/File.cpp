/*
 * Cuts paths into directory, name and extension, tests and removes files, and builds names that
 * are valid or still free. Extension, directory, name, existence and removal work on the text that
 * preparePath returns, so a quoted path gives the same answer as a bare one. makeUniqueName
 * combines getExtension and removeFileExtension and asks the file system about each candidate. The
 * two getLongPathName overloads check a path part by part and report failure when one is missing.
 */
#include "core/File.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>

#include "core/Trace.h"
#include "platform/FileSystem.h"

namespace {

constexpr char kSeparator = '/';

// Any entry, also a directory or a dangling link: a name that is taken.
bool nameTaken(const std::string& path) { return platform::entryType(path, false) != platform::EntryType::Missing; }

}  // namespace

std::string File::getSeparator() { return std::string(1, kSeparator); }

std::string File::preparePath(const std::string& path) {
  // The first character alone decides. A lone quote has no last character to drop besides itself
  // and gives an empty path.
  if (!path.empty() && path[0] == '"') return path.size() >= 2 ? path.substr(1, path.size() - 2) : std::string();
  return path;
}

bool File::hasTrailingSeparator(std::string path) { return path.empty() || path.back() == kSeparator; }

std::string File::appendSeperator(std::string path) {
  TRACE_SCOPE("File::appendSeperator");
  // An empty path counts as ending in a separator, so it stays empty. Adding one would turn "here"
  // into the root directory.
  if (!hasTrailingSeparator(path)) {
    path += kSeparator;
    TRACE("File %s", path.c_str());
  }
  return path;
}

void File::appendSeperator(UniString& path) {
  if (path.empty() || path.at(path.length() - 1) == u'/') return;
  path.append(u'/');
}

std::string File::getExtension(const std::string& path) {
  std::string prepared = preparePath(path);
  // Scans backwards, so the last dot wins and a separator met first ends the search: "dir.d/file"
  // has no extension. A name ending in a dot gives an empty result too, which callers cannot tell
  // from no dot at all.
  for (size_t i = prepared.size(); i-- > 0;) {
    if (prepared[i] == kSeparator) return std::string();
    if (prepared[i] == '.') {
      std::string extension = prepared.substr(i + 1);
      strToLower(extension);
      return extension;
    }
  }
  return std::string();
}

std::string fileName(const std::string& path) {
  TRACE_SCOPE("fileName");
  std::string prepared = File::preparePath(path);
  TRACE("input path =%s", prepared.c_str());
  if (prepared.empty()) return prepared;
  size_t slash = prepared.rfind(kSeparator);
  // A path that ends with the separator has an empty last component, so "a/b/" gives "".
  std::string result = slash == std::string::npos ? prepared : prepared.substr(slash + 1);
  TRACE("output path =%s", result.c_str());
  return result;
}

std::string fileName(const char* path) { return fileName(std::string(path != nullptr ? path : "")); }

UniString fileName(const UniString& path) { return UniString(fileName(path.toString())); }

std::string File::getDirectory(const std::string& path) {
  std::string prepared = preparePath(path);
  size_t slash = prepared.rfind(kSeparator);
  return slash == std::string::npos ? std::string() : prepared.substr(0, slash);
}

// Each pass cuts the extension that getExtension finds at that moment: "a.tar.gz" with the dot and
// count 2 becomes "a.tar", then "a". Without the dot the first pass leaves "a.tar.", whose
// extension is empty, so further passes change nothing.
std::string File::removeFileExtension(std::string path, bool withDot, int count) {
  TRACE_SCOPE("File::removeFileExtension");
  TRACE("In: %s", path.c_str());
  for (int pass = 0; pass < count; ++pass) {
    std::string extension = getExtension(path);
    if (extension.empty()) continue;
    TRACE("Remove: %s", extension.c_str());
    size_t cut = extension.size() + (withDot ? 1 : 0);
    path.resize(path.size() > cut ? path.size() - cut : 0);
  }
  TRACE("Out:%s", path.c_str());
  return path;
}

void strToLower(std::string& text) {
  // tolower is defined only for EOF and unsigned char values; the bytes of non-ASCII UTF-8
  // characters would be negative where char is signed.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool File::isUncPath(const UniString& path) {
  // Two separators alone do not count; something has to follow them.
  return path.length() > 2 && path.at(0) == u'/' && path.at(1) == u'/';
}

bool File::toValidFileName(const UniString& input, UniString& output) {
  // Works unit by unit, so the result has as many characters as the input has units: "a b" becomes
  // "a_b", and a surrogate pair becomes two underscores. Empty input stays empty.
  std::string valid;
  bool onlyDots = input.length() > 0;
  for (char16_t unit : input.wstr()) {
    bool keep = (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z') || (unit >= u'0' && unit <= u'9') ||
                unit == u'.' || unit == u'_';
    valid += keep ? static_cast<char>(unit) : '_';
    if (unit != u'.') onlyDots = false;
  }
  // "." and ".." would name a directory, not a file in it.
  if (onlyDots) valid.assign(valid.size(), '_');
  output = valid;
  return true;
}

bool File::fileExist(const std::string& path) {
  TRACE_SCOPE("File::fileExist");
  std::string prepared = preparePath(path);
  TRACE("File::fileExist(%s)", prepared.c_str());
  if (prepared.empty()) {
    TRACE("path.empty()");
    return false;
  }
  // fopen also succeeds on a directory on Linux, so an open stream alone is no proof of a file.
  FILE* stream = platform::opensWithWait(prepared) ? nullptr : std::fopen(prepared.c_str(), "rb");
  if (stream != nullptr && platform::streamIsRegularFile(stream)) {
    std::fclose(stream);
    return true;
  }
  // Taken before fclose, which may change errno.
  int error = errno;
  if (stream != nullptr) std::fclose(stream);
  TRACE("ERROR: fopen failed systemErrCode=%d, errno=%d ", error, error);
  return false;
}

bool File::removeFile(const std::string& path) {
  int result = 0;
  return removeFile(path, result);
}

bool File::removeFile(const std::string& path, int& result) {
  std::string prepared = preparePath(path);
  if (platform::removeFile(prepared) == 0) {
    result = REMOVE_DONE;
    return true;
  }
  // ENOTDIR means that a parent in the path is no directory, so the named file cannot exist
  // either.
  if (errno == EACCES || errno == EPERM) result = REMOVE_ACCESS_DENIED;
  else if (errno == ENOENT || errno == ENOTDIR) result = REMOVE_NOT_FOUND;
  else result = REMOVE_FAILED;
  return false;
}

bool File::makeUniqueName(const UniString& source, UniString& output, int extensionCount) {
  TRACE_SCOPE("File::makeUniqueName");
  std::string original = source.toString();
  std::string extension = getExtension(original);
  std::string candidate = original;
  // Every round starts again from the original, so numbers do not pile up: after "a_1.gz" comes
  // "a_2.gz". A free source is returned untouched. Otherwise the extension comes back in lower
  // case, as getExtension delivers it.
  for (unsigned n = 1; nameTaken(candidate); ++n) {
    std::string base = removeFileExtension(original, true, extensionCount);
    candidate = base + "_" + std::to_string(n);
    if (base.size() < original.size()) {
      // The inner extensions that the removal took away in front of the last one.
      size_t removed = original.size() - base.size();
      // For "a.tar.gz" and count 2 the base is "a" and 7 characters were removed. Taking off "gz"
      // and its dot leaves 4, which is ".tar", so the candidate is "a_1.tar.gz". With count 1
      // nothing is left and it is "a.tar_1.gz".
      size_t inner = removed > extension.size() + 1 ? removed - extension.size() - 1 : 0;
      candidate += original.substr(base.size(), inner);
    }
    if (!extension.empty()) candidate += "." + extension;
  }
  output = candidate;
  return true;
}

bool wInstall::getLongPathName(const UniString& input, UniString& output) {
  TRACE_SCOPE("wInstall::getLongPathName");
  std::string in = input.toString();
  TRACE("In: %s", in.c_str());
  // The start that stays as it is: up to the first separator from position 2 on.
  size_t start = in.find(kSeparator, 2);
  std::string out = in.substr(0, start);
  bool ok = true;
  // For "/usr/lib/x" the untested start is "/usr"; then the prefixes "/usr/lib" and "/usr/lib/x"
  // are looked up. Without a separator from position 2 on, the loop does not run and the input
  // passes unchecked.
  while (start != std::string::npos) {
    size_t next = in.find(kSeparator, start + 1);
    std::string component = in.substr(start + 1, next == std::string::npos ? std::string::npos : next - start - 1);
    // Added before the component is looked at, so doubled and trailing separators survive in the
    // result.
    out += kSeparator;
    if (!component.empty()) {
      std::string prefix = in.substr(0, next);
      if (!nameTaken(prefix)) {
        TRACE_ERROR("FindFirstFile return INVALID_HANDLE_VALUE");
        ok = false;
        break;
      }
      out += component;  // stored under the name it was given
    }
    start = next;
  }
  if (ok) {
    TRACE("Out: %s", out.c_str());
    if (out.empty()) {
      TRACE_ERROR("size==0");
      ok = false;
    }
  }
  if (!ok) {
    // On failure the caller still gets a usable output, namely the input, and not the part built
    // so far.
    output = input;
    TRACE("return %s", "false");
    return false;
  }
  output = out;
  TRACE("return %s", "true");
  return true;
}

bool wInstall::getLongPathName(std::string& path) {
  TRACE_SCOPE("wInstall::getLongPathName");
  UniString output;
  TRACE_LINE();
  if (!getLongPathName(UniString(path), output)) return false;
  path = output.toString();
  return true;
}
