#include "core/SMutex.h"

#include <cstdint>

#include "core/ErrorInfo.h"
#include "core/Exceptions.h"
#include "core/Trace.h"

namespace {

std::atomic<int> gAttempts{100};
std::atomic<int> gIntervalMs{100};
// Creation of the OS mutex on first lock, which two threads may reach together.
std::mutex gCreationLock;

void countLock(int delta) {
  TraceScope* scope = traceCurrentScope();
  if (scope != nullptr && scope->context != nullptr) scope->context->mutexLocks += delta;
}

unsigned long address(const void* p) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

void os_CreateMutex(std::unique_ptr<OsMutex>& mutex) {
  TRACE_SCOPE("os_CreateMutex");
  mutex = std::make_unique<OsMutex>();
  TRACE("mutex %#lx created", address(mutex.get()));
}

void os_DestroyMutex(std::unique_ptr<OsMutex>& mutex) { mutex.reset(); }

namespace {

// Takes the lock for the calling thread when it is free and no earlier
// waiter is left. Called with the guard held.
bool takeInTurn(OsMutex* mutex, uint64_t ticket) {
  if (mutex->depth != 0 || (!mutex->waiting.empty() && *mutex->waiting.begin() != ticket)) return false;
  mutex->waiting.erase(ticket);
  mutex->holder.store(std::this_thread::get_id());
  mutex->depth = 1;
  return true;
}

// Without a deadline the wait has no limit.
bool lockInTurn(OsMutex* mutex, const std::chrono::steady_clock::time_point* deadline) {
  std::unique_lock<std::mutex> lock(mutex->guard);
  if (mutex->holder.load() == std::this_thread::get_id()) {
    ++mutex->depth;
    return true;
  }
  uint64_t ticket = mutex->nextTicket++;
  mutex->waiting.insert(ticket);
  auto mine = [&] { return takeInTurn(mutex, ticket); };
  if (deadline == nullptr) {
    mutex->changed.wait(lock, mine);
    return true;
  }
  if (mutex->changed.wait_until(lock, *deadline, mine)) return true;
  // Out of the queue: the next waiter may now be first.
  mutex->waiting.erase(ticket);
  mutex->changed.notify_all();
  return false;
}

}  // namespace

void os_LockMutex(OsMutex* mutex) {
  TRACE_SCOPE("os_LockMutex");
  if (mutex == nullptr) return;
  TRACE("wait for mutex %#lx", address(mutex));
  lockInTurn(mutex, nullptr);
}

bool os_LockMutexFor(OsMutex* mutex, std::chrono::milliseconds timeout) {
  TRACE_SCOPE("os_LockMutexFor");
  if (mutex == nullptr) return false;
  TRACE("wait for mutex %#lx", address(mutex));
  auto deadline = std::chrono::steady_clock::now() + timeout;
  return lockInTurn(mutex, &deadline);
}

bool os_TryLockMutex(OsMutex* mutex) {
  if (mutex == nullptr) return false;
  std::lock_guard<std::mutex> lock(mutex->guard);
  if (mutex->holder.load() == std::this_thread::get_id()) {
    ++mutex->depth;
    return true;
  }
  // Never ahead of a waiting thread.
  return mutex->waiting.empty() && takeInTurn(mutex, 0);
}

void os_UnlockMutex(OsMutex* mutex) {
  TRACE_SCOPE("os_UnlockMutex");
  if (mutex == nullptr) return;
  TRACE("unlock mutex %#lx", address(mutex));
  std::lock_guard<std::mutex> lock(mutex->guard);
  if (mutex->depth == 0 || mutex->holder.load() != std::this_thread::get_id()) return;
  if (--mutex->depth == 0) {
    mutex->holder.store(std::thread::id());
    mutex->changed.notify_all();
  }
}

void SMutex::setDetectionTiming(int attempts, int intervalMs) {
  gAttempts.store(attempts > 0 ? attempts : 1);
  gIntervalMs.store(intervalMs >= 0 ? intervalMs : 0);
}

SMutex::~SMutex() { os_DestroyMutex(mutex_); }

bool SMutex::setMode(int mode) {
  TRACE_SCOPE("SMutex::setMode");
  if (mode == 3) return false;
  if (mutex_) {
    // A holder finishes first.
    os_LockMutex(mutex_.get());
    os_UnlockMutex(mutex_.get());
    os_DestroyMutex(mutex_);
    created_.store(false);
  }
  requestedMode_ = mode;
  effectiveMode_ = mode == 0 || mode == 2 || mode == 4 ? OWN_SECTION : NO_LOCKING;
  return true;
}

void SMutex::setOwner(const std::string& owner) {
  std::lock_guard<std::mutex> lock(ownerLock_);
  owner_ = owner;
}

std::string SMutex::owner() {
  std::lock_guard<std::mutex> lock(ownerLock_);
  return owner_;
}

void SMutex::LockMutex() {
  TRACE_SCOPE("SMutex::LockMutex");
  if (effectiveMode_ == NO_LOCKING) return;
  if (!created_.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(gCreationLock);
    if (!created_.load(std::memory_order_relaxed)) {
      os_CreateMutex(mutex_);
      deadlockDetection_ = traceIsOnFor("deadlock-detection");
      created_.store(true, std::memory_order_release);
    }
  }
  OsMutex* mutex = mutex_.get();
  if (!deadlockDetection_) {
    os_LockMutex(mutex);
  } else {
    auto timeout = std::chrono::milliseconds(int64_t{gAttempts.load()} * gIntervalMs.load());
    if (!os_LockMutexFor(mutex, timeout)) {
      // Held by others the whole time: a deadlock, or a holder that hangs.
      TRACE_ERROR("Couldn't get locked mutex within 10 seconds, owner=%s", owner().c_str());
      TRACE_LINE();
      OperatorException::throwOE();  // throws while enabled; the lock is then not held
      // Not enabled: returning without the lock is no choice, so the wait
      // goes on; the report stays for the caller.
      os_LockMutex(mutex);
    }
    setOwner(traceScopeChain());
  }
  // Counted once it is really held.
  countLock(1);
}

void SMutex::UnlockMutex() {
  TRACE_SCOPE("SMutex::UnlockMutex");
  if (effectiveMode_ == NO_LOCKING || !created_.load(std::memory_order_acquire)) return;
  OsMutex* mutex = mutex_.get();
  if (mutex->holder.load() != std::this_thread::get_id()) {
    TRACE_ERROR("unlock of a mutex this thread does not hold");
    return;
  }
  if (deadlockDetection_ && mutex->depth == 1) setOwner(std::string());
  os_UnlockMutex(mutex);
  countLock(-1);
}
