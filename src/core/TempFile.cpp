#include "core/TempFile.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <set>

#include "core/File.h"
#include "core/FileIO.h"
#include "core/Trace.h"
#include "platform/FileSystem.h"

namespace {

// One counter for every manager of the process.
std::atomic<uint32_t> gNameCounter{0};

// The process's own directory for numbered names: nobody else can create or
// replace names in it. Every file made in it is recorded; at exit those
// still there are removed, then the directory.
class PrivateTempDirectory {
 public:
  ~PrivateTempDirectory() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& name : made_) platform::removeFile(name);
    if (!path_.empty()) platform::removeDirectory(path_);
  }
  bool get(std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (path_.empty() || !platform::isDirectory(path_)) {
      std::string made;
      if (!platform::createTempDirectory(platform::temporaryDirectory(), "qvtmp", made)) return false;
      path_ = made;
    }
    path = path_;
    return true;
  }
  // Records a file made in the directory.
  void made(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!path_.empty() && name.size() > path_.size() && name.compare(0, path_.size(), path_) == 0 &&
        name[path_.size()] == '/')
      made_.insert(name);
  }

 private:
  std::mutex mutex_;
  std::string path_;
  std::set<std::string> made_;
};

PrivateTempDirectory& privateTempDirectory() {
  static PrivateTempDirectory directory;
  return directory;
}

// Draws of a name before giving up: taken names are skipped.
constexpr int kNameAttempts = 100000;

}  // namespace

// ---- TempFileManager -------------------------------------------------------------

TempFileManager::TempFileManager(int removeAtDestruction) : removeAtDestruction_(removeAtDestruction) {}

TempFileManager::~TempFileManager() {
  if (removeAtDestruction_ != 0) resetFiles();
}

bool TempFileManager::newFileName(const char* extension, UniString& output) {
  TRACE_SCOPE("TempFileManager::newFileName");
  std::string prefix = prefix_.toString();
  if (prefix.empty()) {
    std::string directory;
    if (!privateTempDirectory().get(directory)) {
      TRACE_ERROR("could not create a temporary directory in %s, errno=%d", platform::temporaryDirectory().c_str(),
                  errno);
      output = "";
      return false;
    }
    prefix = directory + "/";
  }
  // The name is made as a new empty file of mode 0600, so nobody else can
  // take it, or plant a link there, before the caller writes it.
  std::string name;
  for (int attempt = 0;; ++attempt) {
    uint32_t n = gNameCounter.fetch_add(1);
    name = prefix + std::to_string(n) + "." + (extension != nullptr ? extension : "dat");
    if (platform::createFileExclusive(name)) break;
    if (errno != EEXIST || attempt + 1 >= kNameAttempts) {
      TRACE_ERROR("could not create %s, errno=%d", name.c_str(), errno);
      output = "";
      return false;
    }
  }
  privateTempDirectory().made(name);
  output = name;
  files_.add(UniString(name));
  return true;
}

std::string TempFileManager::newFileNameString(const char* extension) {
  TRACE_SCOPE("TempFileManager::newFileNameString");
  UniString name;
  TRACE_LINE();
  newFileName(extension, name);
  return name.toString();
}

std::string TempFileManager::newFileNameFor(const UniString& source, const char* extension) {
  TRACE_SCOPE("TempFileManager::newFileNameFor");
  UniString numbered;
  TRACE_LINE();
  if (!newFileName(extension, numbered)) return std::string();
  // The numbered name only chose the directory: it stays recorded but is
  // no file.
  platform::removeFile(numbered.toString());
  std::string directory = File::getDirectory(numbered.toString());
  if (!directory.empty()) directory = File::appendSeperator(directory);
  // The name comes from a document: its last part, made a safe file name.
  UniString safe;
  File::toValidFileName(fileName(source), safe);
  std::string name = directory + File::removeFileExtension(safe.toString(), true, 1) + "." +
                     (extension != nullptr ? extension : "dat");
  // Made as a new file of mode 0600 like the numbered names; a name taken
  // meanwhile makes the next one be tried.
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    UniString unique;
    File::makeUniqueName(UniString(name), unique, 1);
    if (platform::createFileExclusive(unique.toString())) {
      // Made here, so recorded and removed like the numbered names.
      privateTempDirectory().made(unique.toString());
      add(unique);
      return unique.toString();
    }
    if (errno != EEXIST) break;
  }
  TRACE_ERROR("could not create a file for %s, errno=%d", name.c_str(), errno);
  return std::string();
}

std::string TempFileManager::directory() {
  TRACE_SCOPE("TempFileManager::directory");
  std::string prefix = prefix_.toString();
  if (!prefix.empty()) {
    std::string directory = File::getDirectory(prefix);
    if (directory.empty()) return prefix[0] == '/' ? std::string("/") : std::string(".");
    return directory;
  }
  std::string directory;
  if (!privateTempDirectory().get(directory)) {
    TRACE_ERROR("could not create a temporary directory in %s, errno=%d", platform::temporaryDirectory().c_str(), errno);
    return std::string();
  }
  return directory;
}

void TempFileManager::add(const UniString& name) {
  if (!contains(name)) files_.add(name);
}

void TempFileManager::add(const char* name) {
  if (name != nullptr) add(UniString(name));
}

bool TempFileManager::contains(const UniString& name) const {
  for (int i = 0; i < files_.size(); ++i)
    if (files_.get(i).wstr() == name.wstr()) return true;
  return false;
}

bool TempFileManager::resetFiles() {
  TRACE_SCOPE("TempFileManager::resetFiles");
  for (int i = 0; i < files_.size(); ++i) {
    std::string name = files_.get(i).toString();
    TRACE("remove (%s)", name.c_str());
    if (!File::removeFile(name)) TRACE("failed");
  }
  files_.clear();
  return true;
}

// ---- TempFile ----------------------------------------------------------------------

TempFile::~TempFile() {
  TRACE_SCOPE("TempFile::~TempFile");
  if (traceIsOnFor("keep-temp-files")) return;
  for (const std::string& name : names_) {
    int rc = platform::removeFile(name);
    int error = errno;
    TRACE("called unlink(%s)", name.c_str());
    if (rc != 0) TRACE("failed, errno=%d", error);
  }
}

bool TempFile::getName(std::string& output) {
  TRACE_SCOPE("TempFile::getName");
  std::string directory = platform::temporaryDirectory();
  std::string name;
  if (!platform::createTempFile(directory, "TMP", ".tmp", name)) {
    TRACE_ERROR("GetTempFileName() failed, errno=%d", errno);
    return false;
  }
  output = name;
  TRACE("allocated %s at %s", name.c_str(), traceScopeChain());
  return true;
}

bool TempFile::getNameWithBlockLifeTime(std::string& output) {
  TRACE_SCOPE("TempFile::getNameWithBlockLifeTime");
  TRACE_LINE();
  if (!getName(output)) return false;
  names_.push_back(output);
  return true;
}

std::string TempFile::write(const ByteVec& bytes) {
  TRACE_SCOPE("TempFile::write");
  std::string name;
  TRACE_LINE();
  if (!getName(name)) return std::string();
  TRACE_LINE();
  if (!writeFile(bytes, name)) {
    platform::removeFile(name);  // no half-written file is left behind
    return std::string();
  }
  return name;
}
