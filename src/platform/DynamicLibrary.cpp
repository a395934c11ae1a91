#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

namespace platform {

void* loadLibrary(const std::string& absolutePath, std::string& error) {
  error.clear();
  // A bare name would be searched along LD_LIBRARY_PATH and the system paths.
  if (absolutePath.empty() || absolutePath[0] != '/') {
    error = "not an absolute path";
    return nullptr;
  }
  void* library = ::dlopen(absolutePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* text = ::dlerror();
    error = text != nullptr ? text : "dlopen failed";
  }
  return library;
}

void* librarySymbol(void* library, const std::string& name, std::string& error) {
  error.clear();
  if (library == nullptr) {
    error = "no library loaded";
    return nullptr;
  }
  ::dlerror();
  void* address = ::dlsym(library, name.c_str());
  if (address == nullptr) {
    const char* text = ::dlerror();
    error = text != nullptr ? text : "symbol is null";
  }
  return address;
}

void unloadLibrary(void* library) noexcept {
  if (library != nullptr) ::dlclose(library);
}

}  // namespace platform
