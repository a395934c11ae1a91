#pragma once
// A shared library loaded at run time by its absolute path; the C library's
// error number and the system's text for it.
#include <string>

class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  ~DynamicLibrary() { close(); }
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // Refuses names that are not absolute paths.
  bool open(const std::string& name);
  // The exported function's address, null on failure.
  void* getProcAddress(const std::string& name);
  // Unloads the library; true.
  bool close();
  bool isOpen() const noexcept { return handle_ != nullptr; }

 private:
  void* handle_ = nullptr;
};

// The system's message for the calling thread's last error number.
std::string lastErrorText();
int currentErrno();
