#pragma once
// A program run as a whole process: its wall time, CPU time and peak memory.
//
// The peak comes from /usr/bin/time (package "time"), which forks the program
// from its own small process: a child spawned straight from the benchmark
// would report the benchmark's own peak when that is larger, since the
// kernel carries the peak of the image a child execs from into its figure.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

struct ProcessFigures {
  bool ok = false;  // exited with 0
  int exitCode = -1;
  double seconds = 0;
  // User and system time of the program's threads (with the small
  // /usr/bin/time around it, the same for every program measured).
  double cpuSeconds = 0;
  double megabytes = 0;  // peak resident set, MiB
};

// Runs the program with its standard output to /dev/null.
inline ProcessFigures runMeasured(const std::vector<std::string>& args) {
  ProcessFigures figures;
  char report[] = "/tmp/qv-bench-peak.XXXXXX";
  int fd = ::mkstemp(report);
  if (fd < 0) return figures;
  ::close(fd);
  std::vector<std::string> all = {"/usr/bin/time", "-f", "%M", "-o", report};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  int status = 0;
  rusage usage{};
  bool exited = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0 &&
                ::wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status);
  auto secondsOf = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  figures.cpuSeconds = secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime);
  if (exited) figures.exitCode = WEXITSTATUS(status);
  exited = exited && figures.exitCode == 0;
  figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  // The figure is the report's last line: a program that exits with another
  // status than 0 gets a line saying so before it.
  long kilobytes = -1;
  if (std::FILE* in = std::fopen(report, "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, in) != nullptr)
      if (std::sscanf(line, "%ld", &kilobytes) != 1) kilobytes = -1;
    std::fclose(in);
  }
  ::unlink(report);
  figures.ok = exited && kilobytes > 0;
  figures.megabytes = static_cast<double>(kilobytes) / 1024.0;
  return figures;
}
