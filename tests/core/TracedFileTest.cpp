/*
 * Checks opening and measuring files on a missing path, a directory, an empty file and a five-byte
 * one, looking at both the returned values and the error text each failure leaves behind.
 */
#include "core/TracedFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/TraceTestSupport.h"
#include "core/FileTestSupport.h"

TEST(TracedFileTest, OpenAndSizes) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  EXPECT_EQ(fopenRB("/nonexistent/file.bin"), nullptr);
  std::string error = traceGetError();
  // rfind from position 0 can match only at the start, so this tests a prefix and leaves the errno
  // digits open.
  EXPECT_EQ(error.rfind("Couldn`t open file /nonexistent/file.bin with mode rb. errno=", 0), 0u) << error;
  EXPECT_TRUE(traceHasErrorTag("ErrFileCantOpen"));

  EXPECT_EQ(fopenRB("/tmp"), nullptr);  // a directory is no file
  EXPECT_TRUE(traceHasErrorTag("ErrFileCantOpen"));

  ScratchDir scratch;
  std::string path = scratch / "traced-file-test.bin";
  { std::ofstream(path, std::ios::binary); }
  // An existing empty file gives 0, which callers must keep apart from the -1 of a missing one.
  EXPECT_EQ(sizeOfFile(path.c_str()), 0);
  { std::ofstream(path, std::ios::binary) << "12345"; }
  EXPECT_EQ(sizeOfFile(path.c_str()), 5);
  FILE* f = fopenRB(path.c_str());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(sizeOfOpenFile(f), 5);
  std::fclose(f);
  std::remove(path.c_str());
  EXPECT_EQ(sizeOfFile(path.c_str()), -1);
  EXPECT_EQ(std::string(traceGetError()).rfind("Unable to get statistics for file ", 0), 0u);
  traceReplaceControl(nullptr);
}
