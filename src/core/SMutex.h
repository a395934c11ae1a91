#pragma once
// The program mutex: a recursive lock that, with the trace keyword
// "deadlock-detection", gives up after a bounded wait and reports who holds it.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// The lock under an SMutex; recursive, as a critical section is.
struct OsMutex {
  std::recursive_mutex lock;
  std::atomic<std::thread::id> holder{};
  int depth = 0;  // written by the holder only
};

void os_CreateMutex(std::unique_ptr<OsMutex>& mutex);
void os_DestroyMutex(std::unique_ptr<OsMutex>& mutex);
void os_LockMutex(OsMutex* mutex);
bool os_TryLockMutex(OsMutex* mutex);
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

  // Returns holding the lock; with detection, after the bounded wait the
  // failure is reported and thrown as OperatorException while that is
  // enabled, otherwise the wait goes on.
  void LockMutex();
  // A thread that does not hold the lock releases nothing.
  void UnlockMutex();

  // The detection's wait: attempts, and the pause after each (100 x 100 ms).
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
