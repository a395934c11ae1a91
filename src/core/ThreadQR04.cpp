#include "core/ThreadQR04.h"

#include <system_error>

#include "core/Trace.h"
#include "platform/Thread.h"

namespace {

// The ThreadQR04 whose routine the calling thread runs.
thread_local ThreadQR04* tWorker = nullptr;

}  // namespace

ThreadQR04::~ThreadQR04() {
  TRACE_SCOPE("ThreadQR04::~ThreadQR04");
  if (calledFromWorker()) {
    // Destroyed by its own routine: nobody is left to wait for the thread,
    // and the thread must not touch this object once the routine returns.
    tWorker = nullptr;
    if (thread_.joinable()) thread_.detach();
    return;
  }
  TRACE_LINE();
  endThread(1000);
  terminateThread();
}

bool ThreadQR04::calledFromWorker() const noexcept { return tWorker == this; }

bool ThreadQR04::currentStopRequested() noexcept { return tWorker != nullptr && tWorker->stopRequested(); }

void ThreadQR04::join() {
  if (thread_.joinable() && !calledFromWorker()) thread_.join();
}

bool ThreadQR04::beginThread(Routine routine, void* parameter) {
  TRACE_SCOPE("ThreadQR04::beginThread");
  if (isRunning() || calledFromWorker()) {
    TRACE("NO HANDLE");
    return false;
  }
  join();  // the previous routine has ended
  stop_.store(false, std::memory_order_release);
  exitCode_.store(kStillActive, std::memory_order_release);
  id_.store(0, std::memory_order_release);
  running_.store(true, std::memory_order_release);
  try {
    thread_ = std::thread([this, routine, parameter] {
      tWorker = this;
      id_.store(platform::currentThreadId(), std::memory_order_release);
      id_.notify_all();
      unsigned result = 0xFFFFFFFFu;
      try {
        result = routine(parameter);
      } catch (...) {
        // An exception leaving a thread would end the process.
      }
      if (tWorker == nullptr) return;  // the routine destroyed this object
      exitCode_.store(result, std::memory_order_release);
      // Also when the routine did not say so itself.
      running_.store(false, std::memory_order_release);
      tWorker = nullptr;
    });
  } catch (const std::system_error& e) {
    running_.store(false, std::memory_order_release);
    TRACE("thread creation failed: %s", e.what());
    return false;
  }
  id_.wait(0, std::memory_order_acquire);  // the identifier is known once we return
  TRACE("Thread Created / Routine %lx Param %lx Handle %lx", reinterpret_cast<unsigned long>(routine),
        static_cast<unsigned long>(reinterpret_cast<uintptr_t>(parameter)), static_cast<unsigned long>(id_.load()));
  return true;
}

bool ThreadQR04::endThread(int milliseconds) {
  TRACE_SCOPE("ThreadQR04::endThread");
  stop_.store(true, std::memory_order_release);
  if (milliseconds == 0 || !isRunning()) {
    if (!isRunning()) join();
    return true;
  }
  for (int elapsed = 0;;) {
    stop_.store(true, std::memory_order_release);
    platform::sleepMs(10);
    elapsed += 10;
    if (elapsed > milliseconds) {
      TRACE_ERROR("thread didn't terminate after %d milliseconds", milliseconds);
      return false;
    }
    TRACE("WAIT %d / %d", elapsed, milliseconds);
    if (!isRunning()) {
      join();
      return true;
    }
  }
}

void ThreadQR04::terminateThread() {
  TRACE_SCOPE("ThreadQR04::terminateThread");
  if (calledFromWorker()) return;  // a thread cannot wait for itself
  if (isRunning()) {
    TRACE("%s", traceScopeChain());
    TRACE("ExitCode %x", exitCode());
    // No forced end on Linux: the thread is asked to stop and waited for.
    stop_.store(true, std::memory_order_release);
    TRACE("asked to stop, waiting");
    join();
    running_.store(false, std::memory_order_release);
    TRACE("ExitCode %x", exitCode());
  }
  if (thread_.joinable()) {
    join();
    TRACE("Closed");
  }
}

void ThreadQR04::closeHandle() {
  if (calledFromWorker()) {
    running_.store(false, std::memory_order_release);
    return;
  }
  // From another thread: the thread is waited for, never cut off.
  if (thread_.joinable()) {
    stop_.store(true, std::memory_order_release);
    join();
  }
  running_.store(false, std::memory_order_release);
}

bool ThreadRunner::start() { return thread_.beginThread(&ThreadRunner::entry, this); }

unsigned ThreadRunner::entry(void* parameter) {
  auto* runner = static_cast<ThreadRunner*>(parameter);
  runner->run();
  runner->thread_.closeHandle();
  return 0;
}

void sleepMs(uint32_t milliseconds) { platform::sleepMs(milliseconds); }

ThreadIdentity currentThreadId() { return ThreadIdentity{platform::currentThreadId()}; }
