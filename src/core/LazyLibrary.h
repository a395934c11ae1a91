#pragma once
// A system library mapped on the first call of one of its functions, by the
// absolute path of the file its SONAME names (as the dynamic linker would
// have mapped it): a process that never calls it does not load it nor the
// libraries it brings.
#include <mutex>
#include <string>

class LazyLibrary {
 public:
  // what: a few words for the trace ("directory client library").
  LazyLibrary(const char* what, const char* absolutePath) noexcept : what_(what), path_(absolutePath) {}
  LazyLibrary(const LazyLibrary&) = delete;
  LazyLibrary& operator=(const LazyLibrary&) = delete;
  // The function's address; null when the library or the function is missing.
  void* symbol(const char* name);

 private:
  const char* what_;
  const char* path_;
  void* handle_ = nullptr;
  std::once_flag once_;
};

// Defines accessor(), the calling file's one instance of the library.
#define QV_LAZY_LIBRARY(accessor, what, absolutePath) \
  namespace {                                         \
  LazyLibrary& accessor() {                           \
    static LazyLibrary library((what), (absolutePath)); \
    return library;                                   \
  }                                                   \
  }

// One forwarder per function, defined in the calling library under the
// function's own name: the address is looked up once; without the library
// every call gives `failed`.
#define QV_LAZY_FORWARD(library, result, name, params, args, failed) \
  extern "C" QV_LAZY_FORWARD_AS(library, result, name, params, args, failed)

#define QV_LAZY_FORWARD_VOID(library, name, params, args) \
  extern "C" QV_LAZY_FORWARD_VOID_AS(library, name, params, args)

// A forwarder with C++ linkage in the enclosing namespace (one of our own,
// so a program that also links the system library itself keeps its own
// symbols); the two above are these with C linkage.
#define QV_LAZY_FORWARD_AS(library, result, name, params, args, failed)                     \
  result name params {                                                                      \
    static const auto function = reinterpret_cast<result(*) params>((library).symbol(#name)); \
    if (function == nullptr) return failed;                                                 \
    return function args;                                                                   \
  }

#define QV_LAZY_FORWARD_VOID_AS(library, name, params, args)                              \
  void name params {                                                                      \
    static const auto function = reinterpret_cast<void(*) params>((library).symbol(#name)); \
    if (function != nullptr) function args;                                               \
  }
