#pragma once
// The program mutex: a recursive lock that, with the trace keyword
// "deadlock-detection", gives up after a bounded wait and reports who holds it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

// The lock under an SMutex; recursive, as a critical section is. Waiters
// are served in the order they came, so a thread that releases and at once
// takes the lock again cannot starve one that waits.
struct OsMutex {
  std::mutex guard;
  std::condition_variable changed;
  std::atomic<std::thread::id> holder{};
  int depth = 0;               // under guard
  uint64_t nextTicket = 0;     // under guard
  std::set<uint64_t> waiting;  // tickets of the waiting threads, under guard
};

void os_CreateMutex(std::unique_ptr<OsMutex>& mutex);
void os_DestroyMutex(std::unique_ptr<OsMutex>& mutex);
void os_LockMutex(OsMutex* mutex);
bool os_TryLockMutex(OsMutex* mutex);
// Waits in turn at most the given time; false when the lock was not had.
bool os_LockMutexFor(OsMutex* mutex, std::chrono::milliseconds timeout);
void os_UnlockMutex(OsMutex* mutex);

class SMutex {
 public:
  enum : int { NOT_SET = 0, NO_LOCKING = 1, OWN_SECTION = 2 };

  SMutex() = default;
  ~SMutex();
  SMutex(const SMutex&) = delete;
  SMutex& operator=(const SMutex&) = delete;

  // 3 is refused; 0, 2 and 4 lock, every other mode makes locking a no-op.
  bool setMode(int mode);
  int requestedMode() const noexcept { return requestedMode_; }
  int effectiveMode() const noexcept { return effectiveMode_; }

  // Returns holding the lock; with detection, when other threads held it for
  // the whole bounded wait, the failure is reported and thrown as
  // OperatorException while that is enabled; otherwise the wait goes on and
  // the report leaves the thread's error as it was once the lock is had.
  void LockMutex();
  // A thread that does not hold the lock releases nothing.
  void UnlockMutex();

  // The detection's wait: attempts times the interval (100 x 100 ms).
  static void setDetectionTiming(int attempts, int intervalMs);

 private:
  void setOwner(const std::string& owner);
  std::string owner();

  int requestedMode_ = NOT_SET;
  int effectiveMode_ = OWN_SECTION;
  std::unique_ptr<OsMutex> mutex_;
  std::atomic<bool> created_{false};
  bool deadlockDetection_ = false;
  std::mutex ownerLock_;  // the owner text is read by waiting threads
  std::string owner_;
};
