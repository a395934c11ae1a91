/*
 * Runs a program as a child process, waits for its end with an optional time limit and reads back
 * a number the child may report through a pipe. The parent puts the pipe's write descriptor into
 * an environment variable, and a child that uses these functions finds it there and writes its
 * text to it. A second pipe tells the parent whether exec succeeded. The strings for exec are
 * built before the fork, and the child stays registered for interrupt cleanup until the wait is
 * over.
 */
#include "platform/ChildProcess.h"

#include "platform/InterruptCleanup.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace platform {
namespace {

// Time a child gets between SIGTERM and SIGKILL once its limit has passed.
constexpr int kTerminateGraceMillis = 2000;

// Parses the reported text: optional blanks, an optional sign, decimal
// digits, optional trailing white space; false for anything else.
bool parseCode(const std::string& text, int64_t& out) {
  // The whole text must match: " -12\n" gives -12, while "12 3" and a lone "-" are refused.
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  size_t digits = 0;
  int64_t value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    // Eleven digits at most, leading zeros included, keep the value far below the 64-bit limit.
    if (++digits > 11) return false;
    value = value * 10 + (text[i++] - '0');
  }
  while (i < text.size() && (text[i] == ' ' || text[i] == '\n' || text[i] == '\r' || text[i] == '\t')) ++i;
  if (digits == 0 || i != text.size()) return false;
  out = negative ? -value : value;
  return true;
}

}  // namespace

ChildOutcome runChild(const std::string& program, const std::vector<std::string>& argv,
                      const std::string& resultFdVariable, int64_t timeoutMillis, const std::vector<int>& inherited) {
  ChildOutcome outcome;
  int fds[2] = {-1, -1};
  bool withPipe = !resultFdVariable.empty();
  if (withPipe && pipe2(fds, O_CLOEXEC) != 0) {
    outcome.error = errno;
    return outcome;
  }

  std::vector<std::string> envText;
  // An inherited entry of the same name is dropped, so that the child sees one value. The "=" is
  // part of the comparison, which keeps longer names with the same beginning.
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (withPipe && std::strncmp(*e, (resultFdVariable + "=").c_str(), resultFdVariable.size() + 1) == 0) continue;
    envText.emplace_back(*e);
  }
  // The number holds in the child too, because fork keeps descriptor numbers.
  if (withPipe) envText.push_back(resultFdVariable + "=" + std::to_string(fds[1]));
  std::vector<char*> envp;
  // The pointers refer into envText, which must not change from here until exec.
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (std::string& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);

  // The child is made here rather than by posix_spawn, which cannot ask for
  // the parent-death signal: a job whose caller dies ends with it.
  std::vector<int> keep = inherited;
  // The pipes are created close-on-exec. The descriptors listed here lose that flag in the child,
  // so they survive exec.
  if (withPipe) keep.push_back(fds[1]);
  int startPipe[2] = {-1, -1};
  if (pipe2(startPipe, O_CLOEXEC) != 0) {
    outcome.error = errno;
    if (withPipe) close(fds[0]), close(fds[1]);
    return outcome;
  }
  sigset_t all, previous;
  sigfillset(&all);
  // With all signals blocked across the fork, no handler of the parent can run in the child before
  // the defaults are set.
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls until exec. Caught signals get their
    // default action back, as posix_spawn gives them.
    for (int sig = 1; sig < NSIG; ++sig) {
      struct sigaction now;
      if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler != SIG_IGN && now.sa_handler != SIG_DFL) {
        struct sigaction reset {};
        reset.sa_handler = SIG_DFL;
        sigaction(sig, &reset, nullptr);
      }
    }
    // SIGTERM, so that the child can remove what it has half written.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The death signal covers only a parent that dies after prctl. A changed parent id shows that
    // it died before.
    if (getppid() != parent) _exit(127);
    for (int fd : keep) fcntl(fd, F_SETFD, 0);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    execve(program.c_str(), argp.data(), envp.data());
    // Saved at once, since a later call may change errno.
    int error = errno;
    ssize_t ignored = write(startPipe[1], &error, sizeof error);
    (void)ignored;
    _exit(127);
  }
  int forkError = errno;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  // The parent's copy of the write end must be closed, or the read below would not see the end of
  // the pipe after a successful exec.
  close(startPipe[1]);
  if (withPipe) close(fds[1]);
  int rc = pid < 0 ? forkError : 0;
  if (pid > 0) {
    // The start pipe closes on exec; an error number on it is a failed exec.
    int error = 0;
    ssize_t got;
    while ((got = read(startPipe[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    if (got == static_cast<ssize_t>(sizeof error)) {
      // The child has reported a failed exec and is exiting; it is waited for here so that no
      // zombie remains.
      rc = error;
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }
  close(startPipe[0]);
  if (rc != 0) {
    if (withPipe) close(fds[0]);
    outcome.error = rc;
    return outcome;
  }
  outcome.started = true;
  outcome.pid = pid;
  // An interrupted caller does not leave its job running behind it.
  registerInterruptChild(pid);

  using Clock = std::chrono::steady_clock;
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMillis > 0 ? timeoutMillis : 0);
  std::string reported;
  bool pipeOpen = withPipe;
  int status = 0;
  bool ended = false;
  // Each round checks for the child's end, then the deadline, and then waits up to 50 ms or the
  // time left. With a limit of 120 ms the waits are about 50, 50 and 20 ms.
  while (!ended) {
    pid_t w = waitpid(pid, &status, WNOHANG);
    if (w == pid) {
      ended = true;
      break;
    }
    if (w < 0 && errno != EINTR) break;
    int waitMs = 50;
    if (timeoutMillis > 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        // Asked first, so that it can remove what it has half written.
        kill(pid, SIGTERM);
        Clock::time_point grace = Clock::now() + std::chrono::milliseconds(kTerminateGraceMillis);
        pid_t w2 = 0;
        while ((w2 = waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() < grace) {
          pollfd none{-1, 0, 0};
          poll(&none, 1, 20);
        }
        // Covers both a grace period that ran out and a failed wait. After SIGKILL the wait may
        // block, as the signal cannot be caught.
        if (w2 != pid) {
          kill(pid, SIGKILL);
          while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
          }
        }
        unregisterInterruptChild(pid);
        outcome.timedOut = true;
        if (pipeOpen) close(fds[0]);
        return outcome;
      }
      if (left < waitMs) waitMs = static_cast<int>(left);
    }
    if (pipeOpen) {
      pollfd p{fds[0], POLLIN, 0};
      int n = poll(&p, 1, waitMs);
      if (n > 0) {
        char buffer[64];
        ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got > 0) {
          // Reading goes on after enough text is kept, so that a child that writes more does not
          // block on a full pipe.
          if (reported.size() < 64) reported.append(buffer, static_cast<size_t>(got));
        } else if (got == 0) {
          close(fds[0]);
          pipeOpen = false;
        }
      }
    } else if (timeoutMillis <= 0) {
      // Without a pipe and without a limit there is nothing else to watch, so the wait may block.
      if (waitpid(pid, &status, 0) == pid) ended = true;
    } else {
      // Nothing to read: wait for the child's end in short steps.
      pollfd none{-1, 0, 0};
      poll(&none, 1, waitMs);
    }
  }
  if (pipeOpen) {
    // What the child wrote before it ended is in the pipe now.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    char buffer[64];
    ssize_t got;
    // A process started by the child may still hold the write end, so the read must not wait for
    // the end of the pipe.
    while ((got = read(fds[0], buffer, sizeof buffer)) > 0)
      if (reported.size() < 64) reported.append(buffer, static_cast<size_t>(got));
    close(fds[0]);
  }
  unregisterInterruptChild(pid);
  if (ended && WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  if (ended && WIFEXITED(status)) {
    outcome.exited = true;
    outcome.exitStatus = WEXITSTATUS(status);
    int64_t code = 0;
    // The number counts only after a normal exit. Missing or unreadable text leaves reported
    // unset, and exitStatus still holds.
    if (!reported.empty() && parseCode(reported, code)) {
      outcome.reported = true;
      outcome.reportedCode = code;
    }
  }
  return outcome;
}

// A write may take only part of the text, so the loop continues from what is done. Empty text
// succeeds without a write.
bool writeWhole(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Counterpart of the variable set by runChild; -1 means there is no usable descriptor. "7" is
// accepted if 7 is open for writing, "7x" is not.
int inheritedResultFd(const std::string& resultFdVariable) {
  const char* text = std::getenv(resultFdVariable.c_str());
  if (text == nullptr || *text == '\0') return -1;
  char* end = nullptr;
  long fd = std::strtol(text, &end, 10);
  if (*end != '\0' || fd < 0 || fd > 65535) return -1;
  // Fails for a descriptor that is not open, for example when the variable was inherited but the
  // descriptor was not.
  int flags = fcntl(static_cast<int>(fd), F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return -1;
  return static_cast<int>(fd);
}

}  // namespace platform
