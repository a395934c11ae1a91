#pragma once
// Running the command-line host of the build against an installation of a
// test: its registry names the installation, its output is collected.
#include <sys/wait.h>

#include "ApiFixtures.h"

inline std::string hostProgram() { return std::string(QV_BINARY_DIR) + "/tools/host/quorvant"; }

// A registry of its own whose local-machine root names the installation.
inline std::string registryFor(const std::string& name, const std::string& installation) {
  std::string dir = apiWorkDir() + "/" + name;
  std::filesystem::create_directories(dir);
  writeText(dir + "/local-machine.reg", "[SOFTWARE\\Quorvant]\nQuorvant=" + installation + "\n");
  return dir;
}

struct HostRun {
  int status;  // the exit status, -1 when the host did not exit
  std::string output;  // stdout and stderr
};

// The host with these (shell-quoted) arguments under umask 022, the test
// PIN and the registry; env holds further assignments ("A=b ").
inline HostRun runHost(const std::string& registry, const std::string& args, const std::string& env = "") {
  std::string out = apiWorkDir() + "/host_run.out";
  int status = run("umask 022; QUORVANT_PIN=1234 QUORVANT_REGISTRY_DIR='" + registry + "' " + env +
                   " ASAN_OPTIONS=detect_leaks=0 '" + hostProgram() + "' " + args + " > '" + out + "' 2>&1");
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readText(out)};
}

inline std::string q(const std::string& path) { return "'" + path + "'"; }
