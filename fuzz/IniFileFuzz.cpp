// Reads an ini file of any content: lists, lookups and typed values.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/IniDictionary.h"

namespace {

// A plain buffer: it outlives the exit handler that removes the file.
char gIniPath[32];

const std::string& iniPath() {
  static const std::string path = [] {
    char name[] = "/tmp/qv-ini-fuzz-XXXXXX";
    int fd = ::mkstemp(name);
    if (fd >= 0) ::close(fd);
    std::strcpy(gIniPath, name);
    std::atexit([] { ::unlink(gIniPath); });
    return std::string(name);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = iniPath();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  std::vector<char> buffer(64);
  if (GetPrivateProfileString(nullptr, nullptr, nullptr, buffer.data(), buffer.size(), path.c_str()) == 0) {
    // Look into the first section listed.
    std::string section(buffer.data());
    GetPrivateProfileString(section.c_str(), nullptr, nullptr, buffer.data(), buffer.size(), path.c_str());
    std::string key(buffer.data());
    IniDictionary dictionary(path.c_str());
    dictionary.get(section.c_str(), key.c_str(), "default");
    int status = 0;
    dictionary.getv(section.c_str(), key.c_str(), &status);
    dictionary.getv(section.c_str(), key.c_str(), &status);
  }
  IniDictionary trace(path.c_str());
  trace.get("Trace", "File", nullptr);
  return 0;
}
