// The shell's "open": a program run with the path as its one argument.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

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
