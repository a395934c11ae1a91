#pragma once
// The installed hosts a host benchmark runs: QUORVANT_HOST (default
// build/run/prefix/bin/quorvant below the working directory, as ./run.sh
// installs it) and, when QUORVANT_HOST_BEFORE is set, that earlier
// installation in the same rounds. Empty where there is no such file.
#include <climits>
#include <cstdlib>
#include <string>

inline std::string resolvedPath(const char* given) {
  char path[PATH_MAX];
  return given != nullptr && realpath(given, path) != nullptr ? std::string(path) : std::string();
}

inline std::string hostAfter() {
  const char* given = std::getenv("QUORVANT_HOST");
  return resolvedPath(given != nullptr ? given : "build/run/prefix/bin/quorvant");
}

inline std::string hostBefore() { return resolvedPath(std::getenv("QUORVANT_HOST_BEFORE")); }
