#include "core/DynamicLibrary.h"

#include <cerrno>

#include "core/Trace.h"
#include "platform/DynamicLibrary.h"
#include "platform/Thread.h"

bool DynamicLibrary::open(const std::string& name) {
  TRACE_SCOPE("DynamicLibrary::open");
  close();
  std::string error;
  handle_ = platform::loadLibrary(name, error);
  if (handle_ == nullptr) {
    int code = errno;
    TRACE("%s", error.c_str());
    TRACE_ERROR("LoadLibrary(%s) failed; errno=%d", name.c_str(), code);
  }
  TRACE("rc=%s", handle_ != nullptr ? "true" : "false");
  return handle_ != nullptr;
}

void* DynamicLibrary::getProcAddress(const std::string& name) {
  TRACE_SCOPE("DynamicLibrary::getProcAddress");
  std::string error;
  void* address = platform::librarySymbol(handle_, name, error);
  if (address == nullptr) {
    int code = errno;
    TRACE_ERROR("GetProcAddress(%s) failed, errno=%d/%s", name.c_str(), code, error.c_str());
  }
  return address;
}

bool DynamicLibrary::close() {
  TRACE_SCOPE("DynamicLibrary::close");
  platform::unloadLibrary(handle_);
  handle_ = nullptr;
  return true;
}

std::string lastErrorText() { return platform::errorText(platform::lastErrorCode()); }

int currentErrno() { return platform::lastErrorCode(); }
