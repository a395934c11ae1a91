/*
 * Checks how numbers are written to bitmap files, how temporary names are made, and how a table of
 * names owns the files behind them. The tests share a fixture that creates an empty scratch
 * directory before each one and deletes it afterwards. Results are judged from outside, by reading
 * written bytes back and by asking the file system whether a file exists.
 */
#include "matrixcode/PageBitmapFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "core/Trace.h"

namespace {

class PageBitmapFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's directory.
    dir_ = std::string(QV_BINARY_DIR) + "/scratch-pagebitmap-" + std::to_string(getpid());
    (void)std::system(("rm -rf '" + dir_ + "' && mkdir -p '" + dir_ + "'").c_str());
  }
  void TearDown() override { (void)std::system(("rm -rf '" + dir_ + "'").c_str()); }
  // Takes a plain function pointer, so the lambdas passed in cannot capture anything; what they
  // share has to be static.
  std::string bytesWritten(void (*write)(FILE*)) {
    std::string path = dir_ + "/bytes";
    FILE* f = std::fopen(path.c_str(), "wb");
    write(f);
    std::fclose(f);
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string dir_;
};

TEST_F(PageBitmapFilesTest, LittleEndianFields) {
  TRACE_SCOPE("PageBitmapFilesTest");
  // Despite its name this function puts the low byte first: 258 = 0x0102 becomes 02 01 00 00. The
  // explicit length keeps the zero bytes in the expected string.
  EXPECT_EQ(bytesWritten([](FILE* f) { putLongMsb2Lsb(f, 258); }), std::string("\x02\x01\x00\x00", 4));
  EXPECT_EQ(bytesWritten([](FILE* f) { putShortLsb2Msb(f, 258); }), std::string("\x02\x01", 2));
  EXPECT_EQ(bytesWritten([](FILE* f) { putShortLsb2Msb(f, -2); }), std::string("\xFE\xFF", 2));
  EXPECT_EQ(bytesWritten([](FILE* f) { putLongMsb2Lsb(f, -1); }), std::string("\xFF\xFF\xFF\xFF", 4));
  static std::string seen;
  seen.clear();
  ByteFilter filter{nullptr, [](const uchar* b, size_t n, void*) { seen.append(reinterpret_cast<const char*>(b), n); }};
  static const ByteFilter* current;
  current = &filter;
  bytesWritten([](FILE* f) { putLongMsb2LsbFlt(f, 0x01020304, current); });
  EXPECT_EQ(seen, std::string("\x04\x03\x02\x01", 4));
  // A stream opened only for reading makes the write fail.
  FILE* readOnly = std::fopen("/dev/null", "rb");
  ASSERT_NE(readOnly, nullptr);
  EXPECT_EQ(putLongMsb2Lsb(readOnly, 1), -1);
  std::fclose(readOnly);
}

TEST_F(PageBitmapFilesTest, TemporaryNames) {
  TRACE_SCOPE("PageBitmapFilesTest");
  std::string prefix = dir_ + "/t" + std::to_string(getpid()) + "_";
  std::string first = makeTempFileName(dir_, "bmp");
  EXPECT_EQ(first, prefix + "0.bmp");
  struct stat st;
  ASSERT_EQ(stat(first.c_str(), &st), 0);  // created at once, private
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The number is the lowest one still free for that ending. Since 0.bmp exists the next is 1,
  // while names without an ending or with another one start at 0.
  EXPECT_EQ(makeTempFileName(dir_, "bmp"), prefix + "1.bmp");
  EXPECT_EQ(makeTempFileName(dir_, nullptr), prefix + "0");
  // Trailing separators of either kind are dropped from the directory.
  EXPECT_EQ(makeTempFileName(dir_ + "//", "bmp"), prefix + "2.bmp");
  EXPECT_EQ(makeTempFileName(dir_ + "\\", "x"), prefix + "0.x");
  EXPECT_EQ(makeTempFileName(dir_ + "/none", "bmp"), "");
  std::string tmp;
  ASSERT_EQ(getSystemTmpDir(tmp), 0);
  EXPECT_NE(tmp, "/");
  EXPECT_NE(tmp, "\\");
  // The environment belongs to the whole process, so TMPDIR is put back for later tests.
  std::string saved = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "";
  setenv("TMPDIR", dir_.c_str(), 1);
  ASSERT_EQ(getSystemTmpDir(tmp), 0);
  EXPECT_EQ(tmp, dir_);
  if (saved.empty()) {
    unsetenv("TMPDIR");
  } else {
    setenv("TMPDIR", saved.c_str(), 1);
  }
}

TEST_F(PageBitmapFilesTest, TableEntriesOwnTheirFiles) {
  TRACE_SCOPE("PageBitmapFilesTest");
  std::unique_ptr<FileNameArray> table = newFileArray(2);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->size(), 2u);
  EXPECT_TRUE(table->get(0).empty());
  // Reading past the end gives an empty name; writing past it, at the end of this test, gives a
  // null pointer.
  EXPECT_TRUE(table->get(5).empty());
  std::string a = makeTempFileName(dir_, "bmp");
  ASSERT_STREQ(setNameArrayEntry(*table, 0, a), a.c_str());
  struct stat st;
  ASSERT_EQ(stat(a.c_str(), &st), 0);
  // Replacing the entry removes the file, even for the same name.
  EXPECT_NE(setNameArrayEntry(*table, 0, a), nullptr);
  EXPECT_NE(stat(a.c_str(), &st), 0);
  EXPECT_EQ(setNameArrayEntry(*table, 2, a), nullptr);
}

}  // namespace
