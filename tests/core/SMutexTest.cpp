/*
 * Exercises a mutex with selectable modes: the count of held locks in the trace scope, exclusion
 * between threads, and the detection that reports a lock which stays taken too long. Where a busy
 * lock is needed, a helper thread holds it while the test thread tries to take it, and atomic
 * flags carry the state between the two. The detection tests open their capture with
 * "deadlock-detection" and shorten the timing, which is static and so shared by every mutex,
 * through a guard that sets it to 100 and 100 at the end.
 */
#include "core/SMutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/ErrorInfo.h"
#include "core/Exceptions.h"
#include "core/ThreadQR04.h"
#include "core/TraceTestSupport.h"

namespace {

int heldLocks() { return traceCurrentScope()->context->mutexLocks; }

// Holds the mutex on its own thread until released.
class Holder {
 public:
  // Returns after the new thread has set held_, so a test can rely on the mutex being taken from
  // the next statement on.
  explicit Holder(SMutex& mutex) : thread_([this, &mutex] {
    TRACE_SCOPE("Holder::hold");
    mutex.LockMutex();
    held_ = true;
    while (!release_) sleepMs(1);
    if (releaseDelayMs_ > 0) sleepMs(static_cast<uint32_t>(releaseDelayMs_));
    mutex.UnlockMutex();
  }) {
    while (!held_) sleepMs(1);
  }
  // Joins because destroying a joinable std::thread ends the program. The tests declare the holder
  // after the mutex, so the thread has finished with the mutex before that is destroyed.
  ~Holder() { release(); thread_.join(); }
  // Returns at once. The delay is stored before the flag, so a thread that sees the flag also sees
  // its delay.
  void release(int delayMs = 0) {
    releaseDelayMs_ = delayMs;
    release_ = true;
  }

 private:
  std::atomic<bool> held_{false};
  std::atomic<bool> release_{false};
  std::atomic<int> releaseDelayMs_{0};
  // Must stay the last member: members are initialised in declaration order, and the thread reads
  // the flags as soon as it starts.
  std::thread thread_;
};

struct TimingGuard {
  TimingGuard(int attempts, int intervalMs) { SMutex::setDetectionTiming(attempts, intervalMs); }
  ~TimingGuard() { SMutex::setDetectionTiming(100, 100); }
};

}  // namespace

TEST(SMutexTest, ModesAndCounts) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  SMutex mutex;
  EXPECT_EQ(mutex.effectiveMode(), SMutex::OWN_SECTION);
  EXPECT_TRUE(mutex.setMode(2));
  EXPECT_FALSE(mutex.setMode(3));
  EXPECT_EQ(mutex.requestedMode(), 2);

  mutex.LockMutex();
  mutex.LockMutex();  // recursive, as a critical section
  EXPECT_EQ(heldLocks(), 2);
  mutex.UnlockMutex();
  mutex.UnlockMutex();
  EXPECT_EQ(heldLocks(), 0);

  EXPECT_TRUE(mutex.setMode(5));  // no locking at all
  EXPECT_EQ(mutex.effectiveMode(), SMutex::NO_LOCKING);
  mutex.LockMutex();
  EXPECT_EQ(heldLocks(), 0);
  // The test thread is between LockMutex and UnlockMutex here. Were mode 5 to lock, the other
  // thread would block and join() would hang.
  std::atomic<bool> entered{false};
  std::thread other([&] {
    mutex.LockMutex();
    entered = true;
    mutex.UnlockMutex();
  });
  other.join();
  EXPECT_TRUE(entered.load());
  mutex.UnlockMutex();
}

TEST(SMutexTest, ExcludesOtherThreads) {
  SMutex mutex;
  mutex.setMode(2);
  // A plain long, so increments that overlapped could get lost and leave the sum below 2 * 20000.
  long counter = 0;
  auto work = [&] {
    for (int i = 0; i < 20000; ++i) {
      mutex.LockMutex();
      ++counter;
      mutex.UnlockMutex();
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(counter, 40000);
}

TEST(SMutexTest, UnlockWithoutTheLockReleasesNothing) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  SMutex mutex;
  mutex.setMode(2);
  Holder holder(mutex);
  mutex.UnlockMutex();
  EXPECT_EQ(std::string(traceGetError()).rfind("unlock of a mutex this thread does not hold@", 0), 0u);
  // The refused unlock must not take the count to -1.
  EXPECT_EQ(heldLocks(), 0);
}

TEST(SMutexTest, DeadlockDetectionReportsTheOwner) {
  TraceCapture capture("deadlock-detection");
  TRACE_SCOPE("test");
  TimingGuard timing(5, 10);
  SMutex mutex;
  mutex.setMode(2);
  Holder holder(mutex);
  {
    OperatorExceptionManager exceptions(true);
    // The holder has not been released, so the exception is the way out of this call. It comes
    // after 5 waits of 10 ms; the "10 seconds" in the message does not follow the shortened
    // timing.
    EXPECT_THROW(mutex.LockMutex(), OperatorException);
  }
  std::string error = traceGetError();
  EXPECT_EQ(error.rfind("Couldn't get locked mutex within 10 seconds, owner=", 0), 0u) << error;
  EXPECT_NE(error.find("Holder::hold"), std::string::npos) << error;  // the holder's scope chain
  EXPECT_EQ(heldLocks(), 0);  // never counted: the lock was not taken

  // Without exceptions the report goes through the error call, then the
  // wait goes on until the lock is free and the lock is taken.
  traceClearErrorInfo();
  traceSetOptions("SMutex::LockMutex");  // to see the report in the trace
  // 300 ms is six times the 50 ms of the detection, so the report comes before the lock is free.
  holder.release(300);
  mutex.LockMutex();
  EXPECT_EQ(heldLocks(), 1);
  error = traceGetError();
  EXPECT_EQ(error.rfind("Couldn't get locked mutex within 10 seconds, owner=", 0), 0u) << error;
  EXPECT_NE(error.find("Holder::hold"), std::string::npos) << error;
  EXPECT_EQ(error.find("Unspecified problem"), std::string::npos) << error;
  EXPECT_NE(capture.text().find("Couldn't get locked mutex"), std::string::npos);
  mutex.UnlockMutex();
  EXPECT_EQ(heldLocks(), 0);
}

// Threads that release the lock and at once take it again do not keep a
// waiting thread out: it gets its turn long before the detection fires.
TEST(SMutexTest, DeadlockDetectionStaysQuietUnderContention) {
  TraceCapture capture("deadlock-detection");
  TRACE_SCOPE("test");
  TimingGuard timing(10, 50);  // half a second
  SMutex mutex;
  mutex.setMode(2);
  OperatorExceptionManager exceptions(true);
  std::atomic<int> reports{0};
  long inside = 0;
  std::vector<std::thread> threads;
  // 16 threads * 4 rounds * 10 ms make 640 ms of holding, more than the half second allowed. A
  // thread kept out until the others had finished would therefore be reported.
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([&] {
      TRACE_SCOPE("Worker::run");
      for (int round = 0; round < 4; ++round) {
        try {
          mutex.LockMutex();
        } catch (const OperatorException&) {
          ++reports;
          continue;
        }
        ++inside;
        sleepMs(10);
        mutex.UnlockMutex();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(reports.load(), 0);
  EXPECT_EQ(inside, 64);
}

TEST(SMutexTest, DeadlockDetectionWaitsQuietlyForAShortHold) {
  TraceCapture capture("deadlock-detection");
  TRACE_SCOPE("test");
  // One second in all, far above the 30 ms for which the lock stays held.
  TimingGuard timing(100, 10);
  SMutex mutex;
  mutex.setMode(2);
  Holder holder(mutex);
  holder.release(30);
  traceClearError();
  mutex.LockMutex();
  EXPECT_TRUE(traceNoError()) << traceGetError();
  EXPECT_EQ(heldLocks(), 1);
  mutex.UnlockMutex();
}
