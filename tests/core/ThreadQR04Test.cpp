#include "core/ThreadQR04.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <string>

#include "core/Stopwatch.h"
#include "core/TraceTestSupport.h"

namespace {

struct Worker {
  ThreadQR04 thread;
  std::atomic<int> rounds{0};
  std::atomic<bool> gate{false};
  std::atomic<uint32_t> seenId{0};
};

// Polls the stop flag, as every routine must; its last step is closeHandle.
unsigned untilStopped(void* parameter) {
  auto* w = static_cast<Worker*>(parameter);
  w->seenId = currentThreadId().id;
  while (!w->thread.stopRequested()) {
    ++w->rounds;
    sleepMs(1);
  }
  w->thread.closeHandle();
  return 7;
}

// Ignores the stop flag until the gate opens.
unsigned untilGate(void* parameter) {
  auto* w = static_cast<Worker*>(parameter);
  while (!w->gate.load()) sleepMs(1);
  w->thread.closeHandle();
  return 0;
}

}  // namespace

TEST(ThreadQR04Test, StopFlagIsHonoured) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  Worker w;
  EXPECT_FALSE(w.thread.isRunning());
  ASSERT_TRUE(w.thread.beginThread(untilStopped, &w));
  EXPECT_TRUE(w.thread.isRunning());
  EXPECT_FALSE(w.thread.stopRequested());
  uint32_t id = 0;
  w.thread.threadId(id);
  EXPECT_NE(id, 0u);
  EXPECT_NE(id, currentThreadId().id);
  EXPECT_FALSE(w.thread.beginThread(untilStopped, &w));  // one thread per object
  EXPECT_TRUE(w.thread.endThread(1000));
  EXPECT_FALSE(w.thread.isRunning());
  EXPECT_TRUE(w.thread.stopRequested());  // stays set until the next start
  EXPECT_EQ(w.seenId.load(), id);
  EXPECT_EQ(w.thread.exitCode(), 7u);

  // Idle again: a second start works and clears the flag.
  ASSERT_TRUE(w.thread.beginThread(untilStopped, &w));
  EXPECT_FALSE(w.thread.stopRequested());
  EXPECT_TRUE(w.thread.endThread(0));  // only asks
  EXPECT_TRUE(w.thread.stopRequested());
  w.thread.terminateThread();  // waits for the thread that was asked
  EXPECT_FALSE(w.thread.isRunning());
}

TEST(ThreadQR04Test, EndThreadTimesOutAndTerminateWaits) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  Worker w;
  ASSERT_TRUE(w.thread.beginThread(untilGate, &w));
  EXPECT_FALSE(w.thread.endThread(30));
  EXPECT_EQ(std::string(traceGetError()).rfind("thread didn't terminate after 30 milliseconds@", 0), 0u);
  EXPECT_TRUE(w.thread.isRunning());  // not touched
  std::thread opener([&w] {
    sleepMs(20);
    w.gate = true;
  });
  w.thread.terminateThread();  // no forced end: returns once the thread has ended
  EXPECT_FALSE(w.thread.isRunning());
  EXPECT_TRUE(w.gate.load());
  opener.join();
}

namespace {
struct Finishing {
  ThreadQR04* thread;
  std::atomic<bool>* finished;
};
unsigned markFinished(void* parameter) {
  auto* f = static_cast<Finishing*>(parameter);
  while (!f->thread->stopRequested()) sleepMs(1);
  sleepMs(20);  // still busy after seeing the flag
  *f->finished = true;
  f->thread->closeHandle();
  return 0;
}
}  // namespace

TEST(ThreadQR04Test, DestructorAsksAndJoins) {
  std::atomic<bool> finished{false};
  auto thread = std::make_unique<ThreadQR04>();
  Finishing f{thread.get(), &finished};
  ASSERT_TRUE(thread->beginThread(markFinished, &f));
  thread.reset();  // returns only after the thread has ended
  EXPECT_TRUE(finished.load());
}

namespace {
class CountingRunner : public ThreadRunner {
 public:
  ~CountingRunner() override { thread().endThread(1000); }
  void run() override {
    while (!thread().stopRequested()) {
      ++count;
      sleepMs(1);
    }
  }
  std::atomic<int> count{0};
};
}  // namespace

TEST(ThreadQR04Test, RunnerRunsItsWork) {
  CountingRunner runner;
  ASSERT_TRUE(runner.start());
  while (runner.count.load() < 3) sleepMs(1);
  EXPECT_TRUE(runner.thread().endThread(1000));
  EXPECT_FALSE(runner.thread().isRunning());
}

TEST(ThreadQR04Test, ExceptionInRoutineEndsOnlyTheThread) {
  ThreadQR04 thread;
  ASSERT_TRUE(thread.beginThread([](void*) -> unsigned { throw std::runtime_error("worker failed"); }, nullptr));
  EXPECT_TRUE(thread.endThread(1000));
  EXPECT_EQ(thread.exitCode(), 0xFFFFFFFFu);
}

namespace {

// A routine that destroys its own thread object once the creator lets it;
// the thread's exit is seen through a thread-local object's destructor,
// which runs after everything the thread does.
struct SelfDestroying {
  ThreadQR04* thread = new ThreadQR04;
  std::promise<void> go;
  std::promise<void> exited;
};

struct ExitSignal {
  std::promise<void>* exited = nullptr;
  ~ExitSignal() {
    if (exited != nullptr) exited->set_value();
  }
};

unsigned destroysItsThread(void* parameter) {
  auto* job = static_cast<SelfDestroying*>(parameter);
  thread_local ExitSignal signal;
  signal.exited = &job->exited;
  job->go.get_future().wait();
  delete job->thread;
  return 7;
}

}  // namespace

TEST(ThreadQR04Test, RoutineMayDestroyItsOwnThreadObject) {
  TraceCapture capture;
  SelfDestroying job;
  std::future<void> exited = job.exited.get_future();
  ASSERT_TRUE(job.thread->beginThread(&destroysItsThread, &job));
  job.go.set_value();
  exited.wait();  // nothing of the destroyed object was touched on the way out
}

TEST(ThreadQR04Test, StopwatchCounts) {
  Stopwatch watch;
  int32_t start = watch.elapsedMs();
  EXPECT_GE(start, 0);
  sleepMs(50);
  EXPECT_GE(watch.elapsedMs(), 50);
  EXPECT_TRUE(watch.queryCounter());
  EXPECT_LT(watch.elapsedMs(), 50);
}
