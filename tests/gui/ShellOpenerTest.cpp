// The shell's "open": a program run with the path as its one argument.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <string>
#include <sys/wait.h>

#include "platform/UiToolkit.h"

namespace {

TEST(ShellOpener, RunsTheCommandWithThePathAsOneArgument) {
  char dir[] = "/tmp/qvopenXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  // Blanks and shell characters stay part of the one argument.
  std::string path = std::string(dir) + "/a b; touch injected $(touch injected)";
  ui::SpawnShellOpener touch("touch");
  EXPECT_TRUE(touch.open(path));
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_NE(stat((std::string(dir) + "/injected").c_str(), &st), 0);
  EXPECT_NE(stat("injected", &st), 0);
  unlink(path.c_str());
  rmdir(dir);

  EXPECT_FALSE(ui::SpawnShellOpener("false").open("/tmp/x"));
  EXPECT_FALSE(ui::SpawnShellOpener("/nonexistent/opener").open("/tmp/x"));
  EXPECT_FALSE(ui::SpawnShellOpener("true").open(""));
  EXPECT_TRUE(ui::SpawnShellOpener("true").open("-not-an-option"));
}

// A started opener runs on while the caller goes on (here it waits for a
// writer on a FIFO, as a viewer in the foreground waits for its user), and
// its end is told with whether it took the file.
TEST(ShellOpener, AStartedOpenerRunsOnItsOwnAndItsEndIsTold) {
  char dir[] = "/tmp/qvstartXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string fifo = std::string(dir) + "/viewer";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::promise<bool> ended;
  std::future<bool> told = ended.get_future();
  ui::SpawnShellOpener cat("cat");
  auto started = std::async(std::launch::async, [&] {
    return cat.start(fifo, [&](bool taken) { ended.set_value(taken); });
  });
  ASSERT_EQ(started.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "start waited for the opener";
  EXPECT_TRUE(started.get());
  EXPECT_EQ(told.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "told before the opener ended";
  // The viewer's user is done: the opener ends well.
  int writer = open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  close(writer);
  ASSERT_EQ(told.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_TRUE(told.get());
  unlink(fifo.c_str());
  rmdir(dir);

  // An opener that ends with a failure (no program for the type) is told so;
  // one that cannot be started fails at once and is never told.
  std::promise<bool> failed;
  std::future<bool> toldFailed = failed.get_future();
  EXPECT_TRUE(ui::SpawnShellOpener("false").start("/tmp/x", [&](bool taken) { failed.set_value(taken); }));
  ASSERT_EQ(toldFailed.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_FALSE(toldFailed.get());
  std::atomic<bool> toldMissing{false};
  EXPECT_FALSE(ui::SpawnShellOpener("/nonexistent/opener").start("/tmp/x", [&](bool) { toldMissing = true; }));
  EXPECT_FALSE(toldMissing.load());
}

TEST(ShellOpener, TestsInstallARecordingOpener) {
  ui::RecordingShellOpener recorder;
  ui::setShellOpener(&recorder);
  EXPECT_TRUE(ui::shellOpen("/tmp/cert.cer"));
  recorder.answer = false;
  EXPECT_FALSE(ui::shellOpen("/tmp/second.cer"));
  ui::setShellOpener(nullptr);
  EXPECT_EQ(recorder.opened, (std::vector<std::string>{"/tmp/cert.cer", "/tmp/second.cer"}));
}

}  // namespace
