#pragma once
// A peer script of tests/fixtures/ started by a benchmark program: its
// standard input closing stops it, and the first line it writes says that
// it is ready and on which ports.
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

// The checkout the benchmark was built from.
inline std::string repositoryRoot() {
  std::string file = __FILE__;
  return file.substr(0, file.rfind("/bench/"));
}

class BenchPeers {
 public:
  // Runs python3 tests/fixtures/<script> with the arguments and reads until
  // its first line is in (or a wait of pollMs passes without output); false
  // when the script could not be started.
  bool start(const std::string& script, std::vector<std::string> args, int pollMs, std::string& firstLine) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string path = repositoryRoot() + "/tests/fixtures/" + script;
    args.insert(args.begin(), {"python3", path});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int spawned = posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    if (spawned != 0) return false;
    char buffer[4096];
    while (firstLine.find('\n') == std::string::npos) {
      pollfd p{out[0], POLLIN, 0};
      if (::poll(&p, 1, pollMs) <= 0) break;
      ssize_t n = ::read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      firstLine.append(buffer, static_cast<size_t>(n));
    }
    ::close(out[0]);
    return true;
  }

  void stop() {
    if (input_ >= 0) ::close(input_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
};
