#pragma once
// Fixture directories made by a script of tests/fixtures/ once per build
// tree and script version under ${QV_BINARY_DIR}/fixtures/<name>-<hash>, and
// reading their files.
// Test processes may start at once: each makes its own directory and
// renames it into place whole, so the first rename wins and the others use
// its result. Where a second run of the script would disturb the first, a
// lock file fixtures/<name>.lock lets one process make it while the others
// wait.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/ByteBuffer.h"

enum class FixtureLocking { RenameOnly, LockAndWait };

// A fingerprint (FNV-1a, hex) of the script and of the other files of
// tests/fixtures/ it names, so that a changed script makes new fixtures.
inline std::string fixtureScriptHash(const std::string& script) {
  const std::string dir = std::string(QV_SOURCE_DIR) + "/tests/fixtures/";
  uint64_t hash = 1469598103934665603ull;
  auto feed = [&hash](const ByteVec& bytes) {
    for (uchar c : bytes) {
      hash ^= c;
      hash *= 1099511628211ull;
    }
  };
  ByteVec text;
  {
    std::ifstream in(dir + script, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  feed(text);
  const std::string body(text.begin(), text.end());
  if (DIR* d = opendir(dir.c_str())) {
    std::vector<std::string> named;
    while (dirent* entry = readdir(d)) {
      std::string file = entry->d_name;
      if (file != script && file[0] != '.' && body.find(file) != std::string::npos) named.push_back(file);
    }
    closedir(d);
    std::sort(named.begin(), named.end());
    for (const std::string& file : named) {
      std::ifstream in(dir + file, std::ios::binary);
      feed(ByteVec(file.begin(), file.end()));
      feed(ByteVec(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return hex;
}

// Runs tests/fixtures/<script> into fixtures/<name>-<fingerprint> unless a
// finished run is there (its "done" file); the directory's path. Callers
// keep the result in a function-local static so that a process asks only
// once.
inline std::string makeFixtureDir(const std::string& name, const std::string& script, FixtureLocking locking) {
  std::string final = std::string(QV_BINARY_DIR) + "/fixtures/" + name + "-" + fixtureScriptHash(script);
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
    // A failed run, or a rename that lost to another process, leaves nothing.
    if (std::system(command.c_str()) != 0 || std::rename(tmp.c_str(), final.c_str()) != 0) {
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
