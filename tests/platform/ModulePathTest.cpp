/*
 * Compares the paths the platform functions report with what realpath gives for the same files.
 * The own module is asked for twice: from the test program, where it is the executable, and
 * through a probe library opened with dlopen, where it must be that library. Lookups by name are
 * tried with a loaded library's short and full names, and with names that must not match.
 */
#include "platform/ModulePath.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace {

// An unresolvable path gives an empty string, so comparing it with a reported path fails.
std::string realPath(const char* path) {
  char buffer[PATH_MAX];
  return ::realpath(path, buffer) != nullptr ? std::string(buffer) : std::string();
}

}  // namespace

TEST(ModulePathTest, ExecutableAndOwnModule) {
  std::string exe;
  int error = 0;
  ASSERT_TRUE(platform::executablePath(&exe, &error)) << error;
  EXPECT_EQ(exe, realPath("/proc/self/exe"));
  EXPECT_EQ(exe.substr(exe.rfind('/') + 1), "test_platform_ModulePathTest");

  // Linked into the test program, the own module is the program itself.
  std::string own;
  ASSERT_TRUE(platform::ownModulePath(&own, &error)) << error;
  EXPECT_EQ(own, exe);
}

TEST(ModulePathTest, OwnModuleOfALibrary) {
  std::string probe = QV_MODULE_PATH_PROBE;
  void* handle = ::dlopen(probe.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << ::dlerror();
  auto ask = reinterpret_cast<int (*)(char*, int)>(::dlsym(handle, "modulePathProbe"));
  ASSERT_NE(ask, nullptr);
  char path[PATH_MAX];
  ASSERT_EQ(ask(path, sizeof path), 0);
  EXPECT_EQ(std::string(path), realPath(probe.c_str()));

  // Loaded, it is found by its name in each form.
  std::string base = probe.substr(probe.rfind('/') + 1);  // libqv_modulepath_probe.so
  // Drops "lib" in front and ".so" behind, three characters each: 25 characters become 19.
  std::string stem = base.substr(3, base.size() - 6);      // qv_modulepath_probe
  for (const std::string& name : {stem, "lib" + stem, base}) {
    std::string found;
    EXPECT_TRUE(platform::loadedModulePath(name, &found)) << name;
    EXPECT_EQ(found, realPath(probe.c_str())) << name;
  }
  ::dlclose(handle);
}

TEST(ModulePathTest, LoadedLibrariesByName) {
  std::string path;
  // The C library carries a version ending: libc.so.6.
  ASSERT_TRUE(platform::loadedModulePath("c", &path));
  EXPECT_EQ(path.front(), '/');
  EXPECT_NE(path.find("libc.so"), std::string::npos) << path;

  // A failed lookup must leave the output as it was, so one string serves all four calls.
  std::string untouched = "unchanged";
  EXPECT_FALSE(platform::loadedModulePath("no_such_library_here", &untouched));
  EXPECT_FALSE(platform::loadedModulePath("", &untouched));
  EXPECT_FALSE(platform::loadedModulePath("libc.so.6x", &untouched));
  EXPECT_FALSE(platform::loadedModulePath("lib", &untouched));
  EXPECT_EQ(untouched, "unchanged");
}
