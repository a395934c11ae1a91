#include "core/ModuleEnvironment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/LocalLanguage.h"
#include "core/TraceTestSupport.h"
#include "platform/Registry.h"
#include "platform/RegistryTestSupport.h"

namespace fs = std::filesystem;

namespace {

std::string executableDir() {
  char buffer[PATH_MAX];
  if (::realpath("/proc/self/exe", buffer) == nullptr) return std::string();
  std::string path(buffer);
  return path.substr(0, path.rfind('/'));
}

std::string readString(const char* key, const char* value, int root) {
  UniString out("<unchanged>");
  if (!readRegistryString(key, value, out, root)) return "<missing>";
  return out.toString();
}

}  // namespace

TEST(ModuleEnvironmentTest, ProductAndModuleNames) {
  EXPECT_EQ(getProductName(), "Quorvant");
  EXPECT_EQ(getEditionName().rfind("Quorvant ", 0), 0u);
  EXPECT_GT(getEditionName().size(), getProductName().size() + 1);

  ModuleInfo* info = ModuleInfo::instance();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(ModuleInfo::instance(), info);
  info->setModuleName("QuorvantAPI");
  EXPECT_EQ(ModuleInfo::instance()->getModuleName(), "QuorvantAPI");
  EXPECT_EQ(ModuleInfo::instance()->getModuleNameW().wstr(), u"QuorvantAPI");
}

TEST(ModuleEnvironmentTest, ExecDir) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  ModuleInfo::instance()->setModuleName("QuorvantAPI");
  std::string dir = "<unchanged>";
  ASSERT_TRUE(getExecDir("", dir));
  EXPECT_EQ(dir, executableDir());
  // Linked into this program, the library's directory is the program's.
  dir.clear();
  ASSERT_TRUE(getExecDir("quorvantapi", dir));
  EXPECT_EQ(dir, executableDir());
  // Another loaded library by its name.
  ASSERT_TRUE(getExecDir("c", dir));
  EXPECT_TRUE(fs::exists(dir + "/libc.so.6")) << dir;

  dir = "<unchanged>";
  traceClearError();
  EXPECT_FALSE(getExecDir("NoSuchModule", dir));
  EXPECT_EQ(dir, "<unchanged>");
  EXPECT_EQ(std::string(traceGetError()).rfind("Could not get handle for NoSuchModule, error=2@", 0), 0u)
      << traceGetError();
}

TEST(ModuleEnvironmentTest, RegistryStringsRoundTrip) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  RegistryDir registry;
  // Nothing there yet, not even the directory.
  EXPECT_EQ(readString("QuorvantAPI", "QuorvantAPI", kRegistryCurrentUser), "<missing>");

  const std::vector<std::u16string> texts = {u"/opt/quorvant/lib/", u"", u"M\u00fcller \u20ac \U0001F600",
                                              u"a=b\\c%41 [x]"};
  for (const std::u16string& text : texts) {
    ASSERT_TRUE(writeRegistryString("QuorvantAPI", UniString(text), kRegistryCurrentUser));
    UniString out;
    ASSERT_TRUE(readRegistryString("QuorvantAPI", "QuorvantAPI", out, kRegistryCurrentUser));
    EXPECT_EQ(out.wstr(), text);
  }

  // Roots are kept apart; 3 is the classes root as 0 is.
  ASSERT_TRUE(writeRegistryString("Quorvant", "machine", kRegistryLocalMachine));
  ASSERT_TRUE(writeRegistryString("Quorvant", "user", kRegistryCurrentUser));
  ASSERT_TRUE(writeRegistryString("Quorvant", "classes", 3));
  EXPECT_EQ(readString("Quorvant", "Quorvant", kRegistryLocalMachine), "machine");
  EXPECT_EQ(readString("Quorvant", "Quorvant", kRegistryCurrentUser), "user");
  EXPECT_EQ(readString("Quorvant", "Quorvant", kRegistryClassesRoot), "classes");
  for (int bad : {-1, 4, 100}) {
    EXPECT_FALSE(writeRegistryString("Quorvant", "x", bad)) << bad;
    EXPECT_EQ(readString("Quorvant", "Quorvant", bad), "<missing>") << bad;
  }
  EXPECT_EQ(readString("Quorvant", "Other", kRegistryLocalMachine), "<missing>");
  EXPECT_EQ(readString("Other", "Quorvant", kRegistryLocalMachine), "<missing>");

  // The read buffer holds 1024 bytes with the terminator.
  ASSERT_TRUE(writeRegistryString("Big", UniString(std::string(1023, 'b')), kRegistryLocalMachine));
  EXPECT_EQ(readString("Big", "Big", kRegistryLocalMachine).size(), 1023u);
  ASSERT_TRUE(writeRegistryString("Big", UniString(std::string(1024, 'b')), kRegistryLocalMachine));
  EXPECT_EQ(readString("Big", "Big", kRegistryLocalMachine), "<missing>");
}

TEST(ModuleEnvironmentTest, InstallationPath) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  RegistryDir registry;
  const std::string fallback = executableDir() + "/";
  EXPECT_EQ(getInstallationPath("Quorvant"), fallback);  // no registry at all

  struct Case {
    std::string value;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"/opt/quorvant", "/opt/quorvant/"},
      {"/opt/quorvant/", "/opt/quorvant/"},
      {"", fallback},
      {"/" + std::string(258, 'p'), "/" + std::string(258, 'p') + "/"},  // 259 bytes fit
      {"/" + std::string(259, 'p'), fallback},                            // 260 bytes do not
      {"/" + std::string(600, 'p'), fallback},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(platform::writeRegistryValue(platform::RegistryRoot::LocalMachine, "SOFTWARE\\Quorvant", "Quorvant",
                                             c.value));
    EXPECT_EQ(getInstallationPath("Quorvant"), c.expected) << c.value.size();
    EXPECT_EQ(getProductInstallationPath(), c.expected) << c.value.size();
  }
  // Only the local machine counts.
  ASSERT_TRUE(writeRegistryString("Other", "/home/u/other", kRegistryCurrentUser));
  EXPECT_EQ(getInstallationPath("Other"), fallback);
  ASSERT_TRUE(writeRegistryString("Other", "/srv/other", kRegistryLocalMachine));
  EXPECT_EQ(getInstallationPath("Other"), "/srv/other/");
}

TEST(ModuleEnvironmentTest, LocalLanguageCodes) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  struct Case {
    const char* code;
    bool accepted;
    int32_t id;
  };
  for (const Case& c : std::vector<Case>{{"DE", true, 1031}, {"EN", true, 1033}, {"HU", true, 14}}) {
    LocalLanguage language;
    EXPECT_TRUE(language.set2LetterIso639ID(c.code)) << c.code;
    EXPECT_EQ(language.getLangID(), c.id) << c.code;
    EXPECT_EQ(language.get2LetterIso639ID(), c.code);
  }
  for (const char* code : {"de", "En", "FR", "", "DEU"}) {
    LocalLanguage language;
    ASSERT_TRUE(language.set2LetterIso639ID("EN"));
    traceClearError();
    EXPECT_FALSE(language.set2LetterIso639ID(code)) << code;
    EXPECT_EQ(std::string(traceGetError()).rfind(std::string("Bad Language-Code:") + code + "@", 0), 0u);
    EXPECT_EQ(language.get2LetterIso639ID(), "EN");  // unchanged
    EXPECT_EQ(language.getLangID(), 1033);
  }
  LocalLanguage fresh;
  traceClearError();
  EXPECT_FALSE(fresh.TwoLetterIso639ToLangID());
  EXPECT_EQ(std::string(traceGetError()).rfind("bad langID=@", 0), 0u) << traceGetError();
}
