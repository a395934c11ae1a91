#pragma once
// Work of a benchmark run in a child process, so that its peak memory is its
// own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs the work in a child; true when it exited with 0, its peak RSS in
// bytes in peakBytes.
template <class Work>
bool inChild(Work work, long& peakBytes) {
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) _exit(work() ? 0 : 1);
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  peakBytes = usage.ru_maxrss * 1024L;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
