#pragma once
// The PDF fixtures made by tests/fixtures/make_pdf_fixtures.sh, created on
// first use under the build directory. Test processes may start at once:
// each makes its own directory and renames it into place; the first rename
// wins and the others use its result.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "core/ByteBuffer.h"

inline const std::string& pdfFixtureDir() {
  static std::string dir;
  static std::once_flag once;
  std::call_once(once, [] {
    std::string final = std::string(QV_BINARY_DIR) + "/fixtures/pdf";
    struct stat st;
    if (stat((final + "/done").c_str(), &st) != 0) {
      std::string base = std::string(QV_BINARY_DIR) + "/fixtures";
      mkdir(base.c_str(), 0755);
      std::string tmp = final + ".tmp." + std::to_string(getpid());
      std::string command = std::string("bash '") + QV_SOURCE_DIR + "/tests/fixtures/make_pdf_fixtures.sh' '" + tmp +
                            "' >/dev/null 2>&1 && touch '" + tmp + "/done'";
      if (std::system(command.c_str()) != 0 || std::rename(tmp.c_str(), final.c_str()) != 0) {
        std::string cleanup = "rm -rf '" + tmp + "'";
        (void)std::system(cleanup.c_str());
      }
    }
    dir = final;
  });
  return dir;
}

inline std::string pdfFixture(const std::string& name) { return pdfFixtureDir() + "/" + name; }

inline ByteVec readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return ByteVec(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

inline std::vector<std::string> readLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Output of a command (argument texts are the test's own).
inline std::string runCommand(const std::string& command) {
  std::string output;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return output;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) output.append(buffer.data(), n);
  return output;
}

// A directory of the test under the build tree, emptied first.
inline std::string scratchDir(const std::string& name) {
  std::string dir = std::string(QV_BINARY_DIR) + "/scratch/pdf-" + name + "-" + std::to_string(getpid());
  (void)std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
  return dir;
}
