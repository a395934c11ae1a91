// Files written to take a target's place: unnamed until committed where the
// file system allows it, else hidden beside the target, with the hidden
// files of dead writers removed; private unnamed files for secrets.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

namespace {

namespace fs = std::filesystem;

// Gives an existing, empty directory. The process id keeps runs at the same time apart, and the
// removal clears what an earlier run with the same id may have left.
fs::path freshDir(const std::string& name) {
  fs::path dir = fs::temp_directory_path() / ("qv_replacement_" + std::to_string(getpid())) / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Hidden names are listed too, which the tests rely on. Sorted, because a directory iterator gives
// no fixed order and the results are compared with literal lists.
std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string textOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and the text
// can be read or committed right after. Opening a /proc/self/fd path this way reaches the file
// behind the descriptor.
void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace

TEST(ReplacementFile, UnnamedUntilCommittedAndThenInPlace) {
  fs::path dir = freshDir("unnamed");
  std::string target = (dir / "out.bin").string();
  // Target present or not, crossed with commit or discard. A null content means that no target is
  // expected, so there is no text to compare.
  struct Case {
    const char* name;
    bool targetExists;
    bool commit;
    std::vector<std::string> after;
    const char* content;
  };
  const Case cases[] = {
      {"new target", false, true, {"out.bin"}, "new"},
      {"replaces the target", true, true, {"out.bin"}, "new"},
      {"discarded: the target as it was", true, false, {"out.bin"}, "old"},
      {"discarded: nothing", false, false, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(target);
    if (c.targetExists) writeText(target, "old");
    std::string part;
    ASSERT_TRUE(platform::createReplacementFile(target, part));
    // rfind with position 0 can match only at the start, so this tests for the prefix.
    EXPECT_EQ(part.rfind("/proc/self/fd/", 0), 0u) << part;
    writeText(part, "new");
    // Nothing under any name while it is written.
    EXPECT_EQ(namesIn(dir), c.targetExists ? std::vector<std::string>{"out.bin"} : std::vector<std::string>{});
    if (c.commit)
      EXPECT_EQ(platform::commitReplacementFile(part, target), 0);
    else
      platform::discardReplacementFile(part);
    EXPECT_EQ(namesIn(dir), c.after);
    if (c.content != nullptr) {
      EXPECT_EQ(textOf(target), c.content);
    }
    // The descriptor is given back.
    EXPECT_NE(platform::descriptorOfPath(part), -1);
    // F_GETFD fails on a closed descriptor. The check before it is needed, because a path without
    // a number would give -1, on which fcntl fails too and this line would pass for nothing.
    EXPECT_EQ(fcntl(platform::descriptorOfPath(part), F_GETFD), -1);
  }
}

// The mask is changed only around the creation, so the mode must be settled by then and not by the
// mask in force at the commit. 0666 & ~022 gives 0644, and 0666 & ~077 gives 0600.
TEST(ReplacementFile, CommittedFileTakesTheUmasksMode) {
  fs::path dir = freshDir("mode");
  std::string target = (dir / "out.bin").string();
  for (mode_t mask : {mode_t{022}, mode_t{077}}) {
    SCOPED_TRACE(mask);
    fs::remove(target);
    mode_t old = umask(mask);
    std::string part;
    bool made = platform::createReplacementFile(target, part);
    umask(old);
    // Asserted only after the old mask is back, since a failed assertion leaves the test and would
    // pass the changed mask on to later ones.
    ASSERT_TRUE(made);
    writeText(part, "x");
    ASSERT_EQ(platform::commitReplacementFile(part, target), 0);
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  }
}

TEST(ReplacementFile, FailuresAreTheTargetFoldersAndLeaveNothing) {
  fs::path dir = freshDir("failures");
  std::string part;
  errno = 0;
  EXPECT_FALSE(platform::createReplacementFile((dir / "missing" / "out.bin").string(), part));
  EXPECT_EQ(errno, ENOENT);
  // Joining an empty name leaves a path that ends in a slash, so there is no file name to write
  // to.
  EXPECT_FALSE(platform::createReplacementFile((dir / "").string(), part));
  EXPECT_EQ(errno, EISDIR);
  // A directory where the output should go: the commit fails, the folder
  // stays as it was.
  fs::create_directories(dir / "adir");
  // Creating still succeeds here: the replacement is made in the parent folder, and only the
  // commit runs into the directory.
  ASSERT_TRUE(platform::createReplacementFile((dir / "adir").string(), part));
  writeText(part, "x");
  EXPECT_EQ(platform::commitReplacementFile(part, (dir / "adir").string()), -1);
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{"adir"});
  EXPECT_TRUE(fs::is_empty(dir / "adir"));
}

TEST(ReplacementFile, NamedFormRemovesTheHiddenFilesOfDeadWritersOnly) {
  fs::path dir = freshDir("named");
  std::string target = (dir / "out.bin").string();
  // Left by a writer that was killed: nobody holds it.
  writeText((dir / ".out.bin.Dead0001").string(), "stale");
  // Of a writer that is still at work: it holds its lock.
  std::string living = (dir / ".out.bin.Live0001").string();
  writeText(living, "busy");
  // A flock belongs to one opening of the file, not to the process. So this lock also holds
  // against another opening made by the code under test in this same process.
  int held = open(living.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  // Names that are not a replacement of this target stay.
  for (const char* other : {".out.bin.short", ".other.bin.Dead0002", "out.bin.Dead0003"})
    writeText((dir / other).string(), "other");
  std::string part;
  ASSERT_TRUE(platform::createNamedReplacementFile(target, part));
  EXPECT_EQ(fs::path(part).parent_path(), dir);
  std::vector<std::string> during = namesIn(dir);
  EXPECT_EQ(std::count(during.begin(), during.end(), ".out.bin.Dead0001"), 0);
  EXPECT_EQ(std::count(during.begin(), during.end(), ".out.bin.Live0001"), 1);
  EXPECT_EQ(during.size(), 5u);  // the living one, the three others, our own
  // Our own is held too: the next writer leaves it alone.
  std::string second;
  // The second writer does its own clean-up while the first file is not yet committed; that the
  // first still exists shows it is locked.
  ASSERT_TRUE(platform::createNamedReplacementFile(target, second));
  EXPECT_TRUE(fs::exists(part));
  platform::discardReplacementFile(second);
  writeText(part, "new");
  ASSERT_EQ(platform::commitReplacementFile(part, target), 0);
  EXPECT_EQ(textOf(target), "new");
  // Releasing the lock removes nothing by itself. No further replacement is created after this, so
  // the living writer's file is still in the final list.
  close(held);
  EXPECT_EQ(namesIn(dir), (std::vector<std::string>{".other.bin.Dead0002", ".out.bin.Live0001", ".out.bin.short",
                                                     "out.bin", "out.bin.Dead0003"}));
}

TEST(UnnamedFile, PrivateWithoutANameAndReadableByItsPath) {
  fs::path dir = freshDir("secret");
  platform::UnnamedFile file;
  ASSERT_TRUE(file.create("-pin \"1234\"", dir.string()));
  // The folder was given to create, yet it shows no entry, hidden or not.
  EXPECT_TRUE(namesIn(dir).empty());
  EXPECT_EQ(textOf(file.path()), "-pin \"1234\"");
  struct stat st {};
  ASSERT_EQ(fstat(file.fd(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Not handed to programs started without asking.
  EXPECT_NE(fcntl(file.fd(), F_GETFD) & FD_CLOEXEC, 0);
  // Kept before closing, to ask the system about the same number afterwards.
  int fd = file.fd();
  file.close();
  EXPECT_FALSE(file.isOpen());
  EXPECT_EQ(file.path(), "");
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

// The whole rest of the path after the prefix must be digits. No digits, a letter after them or a
// number of eight digits gives -1, as does a path elsewhere.
TEST(UnnamedFile, DescriptorPaths) {
  struct Case {
    const char* path;
    int fd;
  };
  const Case cases[] = {{"/proc/self/fd/7", 7},   {"/proc/self/fd/123", 123}, {"/proc/self/fd/", -1},
                        {"/proc/self/fd/7a", -1}, {"/tmp/x", -1},             {"/proc/self/fd/12345678", -1}};
  for (const Case& c : cases) EXPECT_EQ(platform::descriptorOfPath(c.path), c.fd) << c.path;
}
