// A small library that asks where it was loaded from.
#include <cstring>
#include <string>

#include "platform/ModulePath.h"

extern "C" __attribute__((visibility("default"))) int modulePathProbe(char* out, int size) {
  std::string path;
  int error = 0;
  if (!platform::ownModulePath(&path, &error) || static_cast<int>(path.size()) >= size) return -1;
  std::memcpy(out, path.c_str(), path.size() + 1);
  return 0;
}
