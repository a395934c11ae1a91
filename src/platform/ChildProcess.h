#pragma once
// Starts a program with an argument vector (never through a shell) and waits
// for it. The child inherits the environment plus one variable that names a
// pipe descriptor on which it may write its full exit code as decimal text.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct ChildOutcome {
  bool started = false;
  bool exited = false;      // ended normally (not by a signal, not killed)
  bool timedOut = false;
  bool reported = false;    // the child wrote a code to the result pipe
  int exitStatus = -1;      // the 8-bit status when exited
  int64_t reportedCode = 0; // the code from the pipe when reported
  int error = 0;            // errno of a failed start
  int signal = 0;           // the signal that ended it, when one did
  int pid = -1;
};

// argv[0] is passed as the program's name; the program is started by path.
// resultFdVariable names the environment variable for the pipe descriptor
// (none when empty). timeoutMillis <= 0 waits without limit; a child still
// running at the limit is asked to end (SIGTERM) and killed when it has not
// within a grace of two seconds. While it runs, an interruption of this
// process (SIGINT, SIGTERM, SIGHUP) asks it to end too, and when the thread
// that started it dies (a kill of this process), it gets SIGTERM. The
// descriptors in inherited stay open in the child (all others close on
// exec).
ChildOutcome runChild(const std::string& program, const std::vector<std::string>& argv,
                      const std::string& resultFdVariable, int64_t timeoutMillis,
                      const std::vector<int>& inherited = {});

// The descriptor named by the variable, when it is one this process holds
// open for writing; -1 otherwise. For the child's side.
int inheritedResultFd(const std::string& resultFdVariable);
// Writes all of text to the descriptor (a pipe); false when it cannot.
bool writeWhole(int fd, const std::string& text);

}  // namespace platform
