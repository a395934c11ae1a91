#pragma once
// Fixture directories made by a script of tests/fixtures/ once per build
// tree under ${QV_BINARY_DIR}/fixtures/<name>, and reading their files.
// Test processes may start at once: each makes its own directory and
// renames it into place whole, so the first rename wins and the others use
// its result. Where a second run of the script would disturb the first, a
// lock file fixtures/<name>.lock lets one process make it while the others
// wait.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/ByteBuffer.h"

enum class FixtureLocking { RenameOnly, LockAndWait };

// Runs tests/fixtures/<script> into fixtures/<name> unless a finished run is
// there (its "done" file); the directory's path. Callers keep the result in
// a function-local static so that a process asks only once.
inline std::string makeFixtureDir(const std::string& name, const std::string& script, FixtureLocking locking) {
  std::string final = std::string(QV_BINARY_DIR) + "/fixtures/" + name;
  std::string base = std::string(QV_BINARY_DIR) + "/fixtures";
  int lock = -1;
  if (locking == FixtureLocking::LockAndWait) {
    mkdir(base.c_str(), 0755);
    lock = open((final + ".lock").c_str(), O_CREAT | O_RDWR, 0644);
    if (lock >= 0) flock(lock, LOCK_EX);
  }
  struct stat st;
  if (stat((final + "/done").c_str(), &st) != 0) {
    if (locking == FixtureLocking::RenameOnly) mkdir(base.c_str(), 0755);
    std::string tmp = final + ".tmp." + std::to_string(getpid());
    std::string command = std::string("bash '") + QV_SOURCE_DIR + "/tests/fixtures/" + script + "' '" + tmp +
                          "' >/dev/null 2>&1 && touch '" + tmp + "/done'";
    if (std::system(command.c_str()) == 0 && std::rename(tmp.c_str(), final.c_str()) != 0) {
      std::string cleanup = "rm -rf '" + tmp + "'";
      (void)std::system(cleanup.c_str());
    }
  }
  if (lock >= 0) close(lock);  // releases the lock
  return final;
}

// The bytes of a file; empty when it cannot be read.
inline ByteVec readFixtureFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return ByteVec(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The lines of a text file, empty ones included.
inline std::vector<std::string> readFixtureFileLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
