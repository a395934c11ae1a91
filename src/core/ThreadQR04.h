#pragma once
// Worker threads on std::thread. A thread is never ended by force: it is
// asked to stop through its stop flag, which its routine polls, and joined.
#include <atomic>
#include <cstdint>
#include <thread>

class WorkerThreadIfc {
 public:
  virtual ~WorkerThreadIfc() = default;
  virtual bool endThread(int milliseconds) = 0;
  virtual void terminateThread() = 0;
  virtual bool isRunning() = 0;
  virtual bool stopRequested() = 0;
  virtual void closeHandle() = 0;
  virtual void threadId(uint32_t& id) = 0;
};

class ThreadQR04 : public WorkerThreadIfc {
 public:
  using Routine = unsigned (*)(void* parameter);

  ThreadQR04() = default;
  // endThread(1000), then terminateThread(): a thread that ignores its stop
  // flag keeps the destructor waiting until it ends.
  ~ThreadQR04() override;
  ThreadQR04(const ThreadQR04&) = delete;
  ThreadQR04& operator=(const ThreadQR04&) = delete;

  // Starts routine(parameter); false while a thread runs or when none could start.
  bool beginThread(Routine routine, void* parameter);
  // Sets the stop flag and waits up to the given time, polling every 10 ms.
  bool endThread(int milliseconds) override;
  // Asks a running thread to stop and waits until it has (no forced end on
  // Linux); every blocking call of a worker ends soon after the stop flag.
  void terminateThread() override;
  bool isRunning() override { return running_.load(std::memory_order_acquire); }
  bool stopRequested() override { return stop_.load(std::memory_order_acquire); }
  // From the routine, its last step: the thread counts as ended.
  void closeHandle() override;
  void threadId(uint32_t& id) override { id = id_.load(std::memory_order_acquire); }
  // The routine's result, once it has returned.
  unsigned exitCode() const noexcept { return exitCode_.load(std::memory_order_acquire); }

  static constexpr unsigned kStillActive = 0x103;
  // On a worker: whether it was asked to stop (false on other threads).
  // Blocking calls on workers ask it beside their own abort checks.
  static bool currentStopRequested() noexcept;

 private:
  bool calledFromWorker() const noexcept;
  // Joins the thread object of a routine that has ended or is ending.
  void join();

  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stop_{false};
  std::atomic<uint32_t> id_{0};
  std::atomic<unsigned> exitCode_{kStillActive};
};

// Runs its own work on a thread. A derived class stops the thread in its own
// destructor (endThread), since run() must not outlive the object.
class ThreadRunner {
 public:
  virtual ~ThreadRunner() = default;
  virtual void run() = 0;
  bool start();
  ThreadQR04& thread() noexcept { return thread_; }

 private:
  static unsigned entry(void* parameter);
  ThreadQR04 thread_;
};

struct ThreadIdentity {
  uint32_t id;
  bool operator==(const ThreadIdentity& other) const noexcept { return id == other.id; }
};

void sleepMs(uint32_t milliseconds);
ThreadIdentity currentThreadId();
