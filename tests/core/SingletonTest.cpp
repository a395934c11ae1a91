#include "core/Singleton.h"

#include "core/ModuleEnvironment.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <type_traits>

#include <string>
#include <thread>
#include <vector>

namespace {

std::string gOrder;

struct First : Singleton {
  static std::atomic<First*> instance;
  static First* getInstance() { return singletonInstance(instance); }
  void releaseAtExit() override { singletonRelease(instance); }
  ~First() override { gOrder += "A"; }
};
std::atomic<First*> First::instance{nullptr};

struct Late : Singleton {
  static std::atomic<Late*> instance;
  static Late* getInstance() { return singletonInstance(instance); }
  void releaseAtExit() override { singletonRelease(instance); }
  ~Late() override { gOrder += "C"; }
};
std::atomic<Late*> Late::instance{nullptr};

struct Second : Singleton {
  static std::atomic<Second*> instance;
  static Second* getInstance() { return singletonInstance(instance); }
  void releaseAtExit() override { singletonRelease(instance); }
  // Creates another singleton while the pass runs.
  ~Second() override {
    gOrder += "B";
    Late::getInstance();
  }
};
std::atomic<Second*> Second::instance{nullptr};

// The release pass runs once a process, as at unload: each test runs its
// body in a child process of its own, so no test meets the objects or the
// spent pass of one that ran before it. The child's failures are printed
// by the child and fail the test through its exit status.
void inOwnProcess(void (*body)()) {
  fflush(nullptr);
  pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    body();
    fflush(nullptr);
    _exit(testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a check failed in the child (above)";
}

// Made outside an accessor, as a public constructor would allow.
int gLooseReleases = 0;
struct Loose : Singleton {
  Loose() = default;
  void releaseAtExit() override { ++gLooseReleases; }
};

TEST(Singleton, ObjectGoneBeforeThePassIsNotCalled) {
  inOwnProcess([] {
    First::getInstance();
    {
      Loose onStack;
      EXPECT_EQ(SingletonRegistry::count(), 2);
    }
    auto onHeap = std::make_unique<Loose>();
    EXPECT_EQ(SingletonRegistry::count(), 2);
    onHeap.reset();
    EXPECT_EQ(SingletonRegistry::count(), 1);
    SingletonRegistry::releaseAll();
    EXPECT_EQ(gLooseReleases, 0);
    EXPECT_EQ(First::instance.load(), nullptr);
  });
}

// Only the accessor makes a singleton.
static_assert(!std::is_default_constructible_v<ModuleInfo>);

TEST(Singleton, CreationIsOnceAcrossThreads) {
  inOwnProcess([] {
    std::vector<std::thread> threads;
    std::vector<First*> seen(8);
    for (int i = 0; i < 8; ++i) threads.emplace_back([&seen, i] { seen[i] = First::getInstance(); });
    for (auto& t : threads) t.join();
    for (First* p : seen) EXPECT_EQ(p, seen[0]);
    EXPECT_EQ(First::getInstance(), seen[0]);
  });
}

TEST(Singleton, ReleasedInCreationOrderOnce) {
  inOwnProcess([] {
    First::getInstance();
    Second::getInstance();
    EXPECT_EQ(SingletonRegistry::count(), 2);
    SingletonRegistry::releaseAll();
    EXPECT_EQ(gOrder, "ABC");
    EXPECT_EQ(First::instance.load(), nullptr);
    EXPECT_EQ(Late::instance.load(), nullptr);
    EXPECT_EQ(SingletonRegistry::count(), 0);
    SingletonRegistry::releaseAll();  // a second call does nothing
    EXPECT_EQ(gOrder, "ABC");
  });
}

}  // namespace
