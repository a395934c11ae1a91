#include "core/LazyLibrary.h"

#include "core/Trace.h"
#include "platform/DynamicLibrary.h"

void* LazyLibrary::symbol(const char* name) {
  std::call_once(once_, [this] {
    TRACE_SCOPE("LazyLibrary::symbol");
    std::string error;
    handle_ = platform::loadLibrary(path_, error);
    if (handle_ == nullptr) TRACE("%s %s not loaded: %s", what_, path_, error.c_str());
  });
  if (handle_ == nullptr) return nullptr;
  std::string error;
  return platform::librarySymbol(handle_, name, error);
}
