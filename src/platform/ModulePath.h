#pragma once
// Where the running code lives: the process's executable, the loaded object
// that holds this code, and loaded libraries by name.
#include <string>

namespace platform {

// Absolute path of the process's executable; false with the error code.
bool executablePath(std::string* path, int* errorCode);

// Absolute path of the loaded object that holds this code: the library
// when it is loaded as one, else the program it is linked into.
bool ownModulePath(std::string* path, int* errorCode);

// Absolute path of a loaded library named name, found as name, name.so or
// libname.so (with or without a version ending); false when none is loaded.
bool loadedModulePath(const std::string& name, std::string* path);

}  // namespace platform
