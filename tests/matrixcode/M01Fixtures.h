#pragma once
// The reference values made by tests/fixtures/make_m01_fixtures.py, created
// on first use under the build directory. Test processes may start at once:
// each makes its own directory and renames it into place; the first rename
// wins and the others use its result.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "core/ByteBuffer.h"

namespace m01test {

inline const std::string& fixtureDir() {
  static std::string dir;
  static std::once_flag once;
  std::call_once(once, [] {
    std::string final = std::string(QV_BINARY_DIR) + "/fixtures/m01";
    struct stat st;
    if (stat((final + "/done").c_str(), &st) != 0) {
      std::string base = std::string(QV_BINARY_DIR) + "/fixtures";
      mkdir(base.c_str(), 0755);
      std::string tmp = final + ".tmp." + std::to_string(getpid());
      std::string command = std::string("/usr/bin/python3 '") + QV_SOURCE_DIR +
                            "/tests/fixtures/make_m01_fixtures.py' '" + tmp + "' >/dev/null 2>&1 && touch '" + tmp +
                            "/done'";
      if (std::system(command.c_str()) == 0 && std::rename(tmp.c_str(), final.c_str()) != 0) {
        std::string cleanup = "rm -rf '" + tmp + "'";
        (void)std::system(cleanup.c_str());
      }
    }
    dir = final;
  });
  return dir;
}

inline std::vector<std::string> fixtureLines(const std::string& name) {
  std::ifstream in(fixtureDir() + "/" + name);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

inline ByteVec fromHex(const std::string& hex) {
  ByteVec out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uchar>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

}  // namespace m01test
