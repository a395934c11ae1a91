/*
 * Loads the C library through its absolute path, looks up functions in it and closes it again,
 * then checks which names are refused. Failures are judged by the error text left in the trace
 * state. The last test covers the helpers that read errno and turn it into text.
 */
#include "core/DynamicLibrary.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "core/TraceTestSupport.h"

namespace {
// Asks the dynamic linker which file a symbol was loaded from, so that the test needs no fixed
// library path. The result is empty if the linker does not know.
std::string libraryOf(const void* symbol) {
  Dl_info info{};
  return dladdr(symbol, &info) != 0 && info.dli_fname != nullptr ? info.dli_fname : "";
}
bool errorStarts(const std::string& prefix) { return std::string(traceGetError()).rfind(prefix, 0) == 0; }
}  // namespace

TEST(DynamicLibraryTest, LoadsByAbsolutePath) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  std::string libc = libraryOf(reinterpret_cast<const void*>(&std::printf));
  ASSERT_EQ(libc.rfind("/", 0), 0u) << libc;
  DynamicLibrary library;
  ASSERT_TRUE(library.open(libc));
  EXPECT_NE(library.getProcAddress("printf"), nullptr);
  EXPECT_EQ(library.getProcAddress("qv_no_such_function"), nullptr);
  EXPECT_TRUE(errorStarts("GetProcAddress(qv_no_such_function) failed, errno=")) << traceGetError();
  EXPECT_NE(std::string(traceGetError()).find("undefined symbol"), std::string::npos);
  EXPECT_TRUE(library.close());
  EXPECT_FALSE(library.isOpen());
  EXPECT_TRUE(library.close());  // nothing loaded
  EXPECT_EQ(library.getProcAddress("printf"), nullptr);
}

TEST(DynamicLibraryTest, RefusesBareNamesAndMissingFiles) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  DynamicLibrary library;
  struct Case {
    std::string name;
  } cases[] = {{"libc.so.6"}, {"./libQuorvantAPI.so"}, {"/nonexistent/libOstrelAPI.so"}, {""}};
  for (const Case& c : cases) {
    EXPECT_FALSE(library.open(c.name)) << c.name;
    EXPECT_TRUE(errorStarts("LoadLibrary(" + c.name + ") failed; errno=")) << traceGetError();
  }
}

TEST(DynamicLibraryTest, ErrorTexts) {
  errno = ENOENT;
  EXPECT_EQ(currentErrno(), ENOENT);
  EXPECT_EQ(lastErrorText(), "No such file or directory");
  // A number the system has no message for must still give some text.
  errno = 123456;
  EXPECT_FALSE(lastErrorText().empty());
}
