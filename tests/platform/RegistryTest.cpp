/*
 * Exercises the registry that is kept in files, one for each root, by writing values and reading
 * them back, and by looking at the bytes and modes of the files themselves. The environment
 * variable QUORVANT_REGISTRY_DIR decides where the files are. All tests but the last create a
 * RegistryDir first, which points the variable at a fresh directory and unsets it at the end. The
 * last test unsets the variable itself to see the default paths.
 */
#include "platform/Registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/RegistryTestSupport.h"

namespace fs = std::filesystem;
using platform::RegistryRoot;

namespace {

// The result of the call is dropped on purpose: a failed read leaves the preset "<missing>" in
// place, which tells an absent value from one stored as the empty string.
std::string read(RegistryRoot root, const std::string& key, const std::string& value) {
  std::string data = "<missing>";
  platform::readRegistryValue(root, key, value, &data);
  return data;
}

}  // namespace

TEST(RegistryTest, WriteThenReadGivesTheTextBack) {
  RegistryDir dir;
  // Most of these texts hold characters the file format uses itself, such as '=', '%', brackets,
  // '#' and line ends, or blanks that trimming would lose. The text with a NUL needs its length
  // given (3 + 1 + 6 = 10), or the string would end at the NUL.
  const std::vector<std::string> texts = {
      "/opt/quorvant/",
      "",
      "  blanks around  ",
      "a=b=c",
      "100% sure %41",
      "line one\nline two\r\n\ttab",
      std::string("nul\0inside", 10),
      "\xc3\xa4\xc3\xb6\xc3\xbc \xe2\x82\xac",
      "[not a header]",
      "# not a comment",
      std::string(5000, 'x'),
  };
  // All values are written before the first is read, so a write that damages an earlier value
  // shows up as well.
  for (size_t i = 0; i < texts.size(); ++i) {
    std::string name = "Value" + std::to_string(i);
    ASSERT_TRUE(platform::writeRegistryValue(RegistryRoot::LocalMachine, "SOFTWARE\\Quorvant", name, texts[i]));
  }
  for (size_t i = 0; i < texts.size(); ++i)
    EXPECT_EQ(read(RegistryRoot::LocalMachine, "SOFTWARE\\Quorvant", "Value" + std::to_string(i)), texts[i]) << i;
  // Every value is one line of the file.
  std::string text = slurp(platform::registryFile(RegistryRoot::LocalMachine));
  // One line end per value and one for the key's header: 11 texts give 12. A line break stored raw
  // would raise the count.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(texts.size()) + 1) << text;
}

TEST(RegistryTest, NamesAreCaseInsensitiveAndSpecialNamesSurvive) {
  RegistryDir dir;
  ASSERT_TRUE(platform::writeRegistryValue(RegistryRoot::CurrentUser, "SOFTWARE\\QuorvantAPI", "QuorvantAPI", "one"));
  EXPECT_EQ(read(RegistryRoot::CurrentUser, "software\\quorvantapi", "QUORVANTAPI"), "one");
  // Backslashes before and after the key do not count.
  EXPECT_EQ(read(RegistryRoot::CurrentUser, "\\SOFTWARE\\QuorvantAPI\\", "QuorvantAPI"), "one");
  // Writing under another spelling replaces the value; nothing is doubled.
  ASSERT_TRUE(platform::writeRegistryValue(RegistryRoot::CurrentUser, "Software\\QuorvantApi", "quorvantapi", "two"));
  EXPECT_EQ(read(RegistryRoot::CurrentUser, "SOFTWARE\\QuorvantAPI", "QuorvantAPI"), "two");
  std::string text = slurp(platform::registryFile(RegistryRoot::CurrentUser));
  // The spelling of the first write stays in the file; the second write, under another spelling,
  // changes only the data.
  EXPECT_EQ(text, "[SOFTWARE\\QuorvantAPI]\nQuorvantAPI=two\n");

  // Names that could be taken for a separator, a header, a comment or an escape, and the empty
  // name. The key has a ']' inside as well, where a careless reader would end the header.
  for (const std::string& name : {std::string("a=b"), std::string("[x]"), std::string("#c"), std::string(""),
                                   std::string("%"), std::string("k]")}) {
    ASSERT_TRUE(platform::writeRegistryValue(RegistryRoot::CurrentUser, "SOFTWARE\\Odd]Key", name, "v" + name));
    EXPECT_EQ(read(RegistryRoot::CurrentUser, "SOFTWARE\\Odd]Key", name), "v" + name) << name;
  }
  // The name "a=b" was stored above. If its '=' were written raw, the line would read back as a
  // value named "a".
  EXPECT_EQ(read(RegistryRoot::CurrentUser, "SOFTWARE\\Odd]Key", "a"), "<missing>");
}

TEST(RegistryTest, RootsAreKeptApart) {
  RegistryDir dir;
  ASSERT_TRUE(platform::writeRegistryValue(RegistryRoot::LocalMachine, "SOFTWARE\\Quorvant", "Quorvant", "machine"));
  ASSERT_TRUE(platform::writeRegistryValue(RegistryRoot::CurrentUser, "SOFTWARE\\Quorvant", "Quorvant", "user"));
  EXPECT_EQ(read(RegistryRoot::LocalMachine, "SOFTWARE\\Quorvant", "Quorvant"), "machine");
  EXPECT_EQ(read(RegistryRoot::CurrentUser, "SOFTWARE\\Quorvant", "Quorvant"), "user");
  // Asked after both other roots got this key and value, so a root that fell back on another's
  // file would be noticed.
  EXPECT_EQ(read(RegistryRoot::ClassesRoot, "SOFTWARE\\Quorvant", "Quorvant"), "<missing>");
  EXPECT_NE(platform::registryFile(RegistryRoot::ClassesRoot), platform::registryFile(RegistryRoot::LocalMachine));
  EXPECT_NE(platform::registryFile(RegistryRoot::CurrentUser), platform::registryFile(RegistryRoot::LocalMachine));
}

TEST(RegistryTest, MissingDirectoryKeyOrValue) {
  RegistryDir dir;
  // The store must not be there yet, or the two checks below would prove nothing.
  ASSERT_FALSE(fs::exists(dir.store()));
  EXPECT_EQ(read(RegistryRoot::LocalMachine, "SOFTWARE\\Quorvant", "Quorvant"), "<missing>");
  EXPECT_FALSE(fs::exists(dir.store()));  // reading creates nothing

  // The first write creates the directory, private to the user.
  ASSERT_TRUE(platform::writeRegistryValue(RegistryRoot::CurrentUser, "SOFTWARE\\A", "A", "1"));
  struct stat st;
  ASSERT_EQ(::stat(dir.store().c_str(), &st), 0);
  // The mask 0777 leaves out the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(platform::registryFile(RegistryRoot::CurrentUser).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Three near misses: another key with the same value name, the right key with another value
  // name, and the parent of the right key.
  EXPECT_EQ(read(RegistryRoot::CurrentUser, "SOFTWARE\\B", "A"), "<missing>");
  EXPECT_EQ(read(RegistryRoot::CurrentUser, "SOFTWARE\\A", "B"), "<missing>");
  EXPECT_EQ(read(RegistryRoot::CurrentUser, "SOFTWARE", "A"), "<missing>");

  // The machine-wide store is readable by others, as on Windows.
  ASSERT_TRUE(platform::writeRegistryValue(RegistryRoot::LocalMachine, "SOFTWARE\\A", "A", "1"));
  ASSERT_EQ(::stat(platform::registryFile(RegistryRoot::LocalMachine).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(RegistryTest, UnwritableStoreFailsAndKeepsTheOldFile) {
  RegistryDir dir;
  ASSERT_TRUE(platform::writeRegistryValue(RegistryRoot::LocalMachine, "SOFTWARE\\A", "A", "old"));
  ReadOnlyGuard readOnly(dir.store());
  // Without an active guard the write below could succeed, and the test would say nothing about
  // failures.
  ASSERT_TRUE(readOnly.active());
  EXPECT_FALSE(platform::writeRegistryValue(RegistryRoot::LocalMachine, "SOFTWARE\\A", "A", "new"));
  EXPECT_EQ(read(RegistryRoot::LocalMachine, "SOFTWARE\\A", "A"), "old");
}

// The store variable is pointed at an existing registry file, so the directory part of every path
// below it is a regular file. RegistryDir unsets the variable at the end, so nothing needs to be
// put back here.
TEST(RegistryTest, StoreDirectoryThatIsAFile) {
  RegistryDir dir;
  ASSERT_TRUE(platform::writeRegistryValue(RegistryRoot::LocalMachine, "SOFTWARE\\A", "A", "old"));
  ::setenv("QUORVANT_REGISTRY_DIR", platform::registryFile(RegistryRoot::LocalMachine).c_str(), 1);
  EXPECT_FALSE(platform::writeRegistryValue(RegistryRoot::LocalMachine, "SOFTWARE\\A", "A", "x"));
  // The value "old" is still in the first store; it is not found because the variable is looked at
  // again after it changed.
  EXPECT_EQ(read(RegistryRoot::LocalMachine, "SOFTWARE\\A", "A"), "<missing>");
}

TEST(RegistryTest, HandEditedFileKeepsItsOtherLines) {
  RegistryDir dir;
  fs::create_directories(dir.store());
  const std::string path = platform::registryFile(RegistryRoot::LocalMachine);
  {
    std::ofstream out(path, std::ios::binary);
    // Mixes CRLF and LF line ends, a comment and a blank line, and leaves the last line without an
    // end.
    out << "# set up by the installer\r\n[SOFTWARE\\Quorvant]\r\nQuorvant=/opt/q/\r\n\r\n[SOFTWARE\\Other]\nX=1";
  }
  ::chmod(path.c_str(), 0640);
  EXPECT_EQ(read(RegistryRoot::LocalMachine, "SOFTWARE\\Quorvant", "Quorvant"), "/opt/q/");
  EXPECT_EQ(read(RegistryRoot::LocalMachine, "SOFTWARE\\Other", "X"), "1");
  ASSERT_TRUE(platform::writeRegistryValue(RegistryRoot::LocalMachine, "SOFTWARE\\Quorvant", "Edition", "std"));
  ASSERT_TRUE(platform::writeRegistryValue(RegistryRoot::LocalMachine, "SOFTWARE\\Other", "X", "2"));
  // A new value goes after the last value of its section, before the blank line, and a changed one
  // stays at its place. The comment and the blank line survive, while the line ends all become LF
  // and the last line gets one.
  EXPECT_EQ(slurp(path),
            "# set up by the installer\n[SOFTWARE\\Quorvant]\nQuorvant=/opt/q/\nEdition=std\n\n"
            "[SOFTWARE\\Other]\nX=2\n");
  // 0640 differs from the 0644 a newly made machine store gets, so the rewrite must have taken the
  // mode over from the old file.
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the file keeps its mode
  // No temporary file is left behind.
  for (const auto& entry : fs::directory_iterator(dir.store()))
    EXPECT_TRUE(entry.path().string() == path || entry.path().extension() == ".lock") << entry.path();
}

// The threads use different keys but one file, since they share a root. A writer that read the
// file before another's change and wrote it back afterwards would drop that change.
TEST(RegistryTest, ConcurrentWritersLoseNothing) {
  RegistryDir dir;
  constexpr int kThreads = 4, kValues = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kValues; ++i)
        platform::writeRegistryValue(RegistryRoot::CurrentUser, "SOFTWARE\\T" + std::to_string(t),
                                     "V" + std::to_string(i), std::to_string(t * 100 + i));
    });
  // Results of the writes are not looked at in the threads; the reads after the join find any of
  // the 4 * 25 = 100 values that got lost. The data differs for each, for example 324 for thread 3
  // and value 24.
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kValues; ++i)
      EXPECT_EQ(read(RegistryRoot::CurrentUser, "SOFTWARE\\T" + std::to_string(t), "V" + std::to_string(i)),
                std::to_string(t * 100 + i));
}

TEST(RegistryTest, DefaultDirectories) {
  ::unsetenv("QUORVANT_REGISTRY_DIR");
  // Copied into strings at once, because the setenv calls below may invalidate what getenv
  // returned. The checks are EXPECT, so a failed one still reaches the lines that restore the
  // variables.
  std::string savedXdg = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
  std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  EXPECT_EQ(platform::registryFile(RegistryRoot::LocalMachine), "/etc/quorvant/registry/local-machine.reg");
  EXPECT_EQ(platform::registryFile(RegistryRoot::ClassesRoot), "/etc/quorvant/registry/classes-root.reg");
  ::setenv("XDG_CONFIG_HOME", "/x/config", 1);
  EXPECT_EQ(platform::registryFile(RegistryRoot::CurrentUser), "/x/config/quorvant/registry/current-user.reg");
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(platform::registryFile(RegistryRoot::CurrentUser),
            "/home/someone/.config/quorvant/registry/current-user.reg");
  ::setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored
  EXPECT_EQ(platform::registryFile(RegistryRoot::CurrentUser),
            "/home/someone/.config/quorvant/registry/current-user.reg");
  // An empty saved text stands for a variable that was not set, so it is unset again.
  if (savedXdg.empty()) ::unsetenv("XDG_CONFIG_HOME"); else ::setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
  ::setenv("HOME", savedHome.c_str(), 1);
}
