#include "core/ModuleEnvironment.h"

#include <cerrno>
#include <optional>

#include "core/File.h"
#include "core/Trace.h"
#include "platform/ModulePath.h"
#include "platform/Registry.h"

namespace {

// Buffer sizes of the registry reads, terminator included.
constexpr size_t kInstallationPathBuffer = 260;
constexpr size_t kRegistryStringBuffer = 1024;

std::optional<platform::RegistryRoot> registryRoot(int selector) {
  switch (selector) {
    case kRegistryClassesRoot:
    case 3:
      return platform::RegistryRoot::ClassesRoot;
    case kRegistryLocalMachine:
      return platform::RegistryRoot::LocalMachine;
    case kRegistryCurrentUser:
      return platform::RegistryRoot::CurrentUser;
    default:
      return std::nullopt;
  }
}

bool equalNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// A value as the registry hands it to a C string: up to its first zero byte.
std::string asCString(const std::string& data) { return data.substr(0, data.find('\0')); }

}  // namespace

std::string getProductName() { return "Quorvant"; }

std::string getEditionName() { return getProductName() + " Standard"; }

std::atomic<ModuleInfo*> ModuleInfo::instance_{nullptr};

void ModuleInfo::setModuleName(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  moduleName_ = name;
}

std::string ModuleInfo::getModuleName() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return moduleName_;
}

UniString ModuleInfo::getModuleNameW() const { return UniString(getModuleName()); }

bool getExecDir(const std::string& moduleName, std::string& directory) {
  TRACE_SCOPE("getExecDir");
  std::string path;
  int error = 0;
  bool havePath = false;
  if (moduleName.empty()) {
    havePath = platform::executablePath(&path, &error);
  } else if (platform::loadedModulePath(moduleName, &path)) {
    havePath = true;
  } else {
    ModuleInfo* info = ModuleInfo::instance();
    if (info == nullptr || !equalNoCase(moduleName, info->getModuleName())) {
      TRACE_ERROR("Could not get handle for %s, error=%d", moduleName.c_str(), ENOENT);
      return false;
    }
    // This library linked into a program: the object that holds this code.
    havePath = platform::ownModulePath(&path, &error);
  }
  if (!havePath) {
    TRACE_ERROR("GetModuleFilename FAILED!!!");
    return false;
  }
  TRACE("ModuleName:%s", path.c_str());
  directory = File::getDirectory(path);
  TRACE("Path:%s", directory.c_str());
  return true;
}

std::string getInstallationPath(const std::string& name) {
  TRACE_SCOPE("getInstallationPath");
  std::string result;
  std::string data;
  if (platform::readRegistryValue(platform::RegistryRoot::LocalMachine, "SOFTWARE\\" + name, name, &data)) {
    data = asCString(data);
    if (data.size() + 1 <= kInstallationPathBuffer)
      result = data;
    else
      TRACE("value of %d bytes too long", static_cast<int>(data.size()));
  }
  if (result.empty()) {
    TRACE_LINE();
    getExecDir("", result);
  }
  if (!result.empty()) result = File::appendSeperator(result);
  TRACE("installation path=%s", result.c_str());
  return result;
}

std::string getProductInstallationPath() { return getInstallationPath(getProductName()); }

bool readRegistryString(const UniString& key, const UniString& valueName, UniString& out, int root) {
  TRACE_SCOPE("readRegistryString");
  std::optional<platform::RegistryRoot> which = registryRoot(root);
  if (!which) {
    TRACE("bad root %d", root);
    return false;
  }
  std::string keyName = "SOFTWARE\\" + key.toString();
  std::string data;
  if (!platform::readRegistryValue(*which, keyName, valueName.toString(), &data)) {
    TRACE("no value %s in %s", valueName.toString().c_str(), keyName.c_str());
    return false;
  }
  data = asCString(data);
  if (data.size() + 1 > kRegistryStringBuffer) {
    TRACE("value of %d bytes too long", static_cast<int>(data.size()));
    return false;
  }
  out = data;
  return true;
}

bool writeRegistryString(const UniString& name, const UniString& data, int root) {
  TRACE_SCOPE("writeRegistryString");
  std::optional<platform::RegistryRoot> which = registryRoot(root);
  if (!which) {
    TRACE("bad root %d", root);
    return false;
  }
  std::string keyName = "SOFTWARE\\" + name.toString();
  if (!platform::writeRegistryValue(*which, keyName, name.toString(), data.toString())) {
    int error = errno;
    TRACE_ERROR("Can't write %s to %s, errno=%d", keyName.c_str(), platform::registryFile(*which).c_str(), error);
    return false;
  }
  return true;
}
