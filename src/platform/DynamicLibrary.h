#pragma once
// Shared libraries loaded at run time, by absolute path only.
#include <string>

namespace platform {

// The library's handle, or null with the loader's text in error.
void* loadLibrary(const std::string& absolutePath, std::string& error);
// The exported symbol's address, or null with the loader's text in error.
void* librarySymbol(void* library, const std::string& name, std::string& error);
void unloadLibrary(void* library) noexcept;

}  // namespace platform
