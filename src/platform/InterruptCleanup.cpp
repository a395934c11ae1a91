/*
 * Holds fixed tables of file paths and child pids that a signal handler can walk without a lock or
 * an allocation. Registering fills a free entry under gMutex, and the first call also installs the
 * handler. On a signal the handler unlinks the files, passes SIGTERM to the children and then
 * follows the action saved in gPrevious. The mutex orders only the callers; the handler relies on
 * the atomics.
 */
#include "platform/InterruptCleanup.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

constexpr int kSlots = 16;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The paths are copied into fixed arrays, so the handler never touches a string its owner may be
// changing. They count only while used is true.
struct Slot {
  std::atomic<bool> used{false};
  char path[PATH_MAX] = {};
  char directory[PATH_MAX] = {};
};

Slot gSlots[kSlots];
std::atomic<int> gChildren[kSlots];
std::mutex gMutex;
bool gInstalled = false;
struct sigaction gPrevious[3];

int signalIndex(int sig) {
  for (int i = 0; i < 3; ++i)
    if (kSignals[i] == sig) return i;
  return -1;
}

// Only async-signal-safe calls from here on.
void onInterrupt(int sig, siginfo_t* info, void* context) {
  for (Slot& slot : gSlots) {
    if (!slot.used.load(std::memory_order_acquire)) continue;
    ::unlink(slot.path);
    // rmdir fails on a directory that still holds entries, so other files in it survive.
    if (slot.directory[0] != '\0') ::rmdir(slot.directory);
  }
  for (std::atomic<int>& child : gChildren) {
    int pid = child.load(std::memory_order_acquire);
    // 0 marks a free entry, and kill with pid 0 would signal the whole process group.
    if (pid > 0) ::kill(pid, SIGTERM);
  }
  int i = signalIndex(sig);
  if (i < 0) return;
  const struct sigaction& previous = gPrevious[i];
  // SA_SIGINFO tells which of the two handler fields is the valid one.
  if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
    previous.sa_sigaction(sig, info, context);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN && previous.sa_handler != nullptr) {
    previous.sa_handler(sig);
  } else if (previous.sa_handler == SIG_DFL) {
    // The default action (ending the process) once this handler returns.
    ::sigaction(sig, &previous, nullptr);
    ::raise(sig);
  }
}

void installOnce() {
  if (gInstalled) return;
  gInstalled = true;
  for (int i = 0; i < 3; ++i) {
    struct sigaction current;
    ::sigaction(kSignals[i], nullptr, &current);
    // Saved before the new handler is set, as onInterrupt may run right after that.
    gPrevious[i] = current;
    // A signal the process ignores cannot end it.
    if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN) continue;
    struct sigaction mine;
    std::memset(&mine, 0, sizeof mine);
    mine.sa_sigaction = &onInterrupt;
    mine.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&mine.sa_mask);
    ::sigaction(kSignals[i], &mine, nullptr);
  }
}

}  // namespace

bool registerInterruptCleanup(const std::string& path, const std::string& directory) {
  // The closing null must fit too: with a PATH_MAX of 4096 the longest path taken has 4095 bytes.
  if (path.empty() || path.size() >= PATH_MAX || directory.size() >= PATH_MAX) return false;
  std::lock_guard<std::mutex> guard(gMutex);
  installOnce();
  for (Slot& slot : gSlots) {
    if (slot.used.load(std::memory_order_relaxed)) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    std::memcpy(slot.directory, directory.c_str(), directory.size() + 1);
    // Set last, with release order, so a handler that sees true also sees both complete paths.
    slot.used.store(true, std::memory_order_release);
    return true;
  }
  return false;
}

// Frees every slot with this path, so a path registered twice is dropped by one call.
void unregisterInterruptCleanup(const std::string& path) noexcept {
  std::lock_guard<std::mutex> guard(gMutex);
  for (Slot& slot : gSlots)
    if (slot.used.load(std::memory_order_relaxed) && path == slot.path)
      slot.used.store(false, std::memory_order_release);
}

bool registerInterruptChild(int pid) {
  if (pid <= 0) return false;
  std::lock_guard<std::mutex> guard(gMutex);
  installOnce();
  for (std::atomic<int>& child : gChildren) {
    if (child.load(std::memory_order_relaxed) > 0) continue;
    child.store(pid, std::memory_order_release);
    return true;
  }
  return false;
}

void unregisterInterruptChild(int pid) noexcept {
  std::lock_guard<std::mutex> guard(gMutex);
  for (std::atomic<int>& child : gChildren)
    if (child.load(std::memory_order_relaxed) == pid) child.store(0, std::memory_order_release);
}

}  // namespace platform
