/*
 * Drives a reference-counted file handle and the file object built on it against real files,
 * checking open modes, sharing, positioned access, sizes and path queries. Failures are judged
 * twice where it matters: by the boolean result and by the start of the text that traceGetError()
 * returns, for which those tests set up a trace capture and scope first. Steps within a test build
 * on each other, since mode, stream and file content carry over from one expectation to the next,
 * so reordering them changes what they prove.
 */
#include "core/FileQS05.h"

#include <gtest/gtest.h>

#include <string>

#include "core/File.h"
#include "core/FileTestSupport.h"
#include "core/TraceTestSupport.h"

namespace {
// With start position 0, rfind can match only at index 0, which makes this a prefix test. The
// expected texts end in "@", so whatever follows that sign is left open.
bool errorStarts(const std::string& prefix) { return std::string(traceGetError()).rfind(prefix, 0) == 0; }
}  // namespace

TEST(FileQS05Test, OpenModes) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  ScratchDir dir;
  std::string path = dir / "f.bin";
  // This RefPtr stays the only holder for the whole test. The later FS_READWRITECREATE step needs
  // that, because a handle with a second holder is reopened without being emptied.
  RefPtr<SharedFileHandle> handle(new SharedFileHandle());
  handle->setName(UniString(path));
  EXPECT_FALSE(handle->open(FS_READ));  // missing
  EXPECT_TRUE(errorStarts("fopen (" + path + ") failed  errno=2@")) << traceGetError();
  EXPECT_FALSE(handle->isOpen());
  EXPECT_EQ(handle->mode(), 0);
  EXPECT_TRUE(handle->open(0));  // closed stays closed
  // The creating mode is reported as FS_READWRITE once the file is open. That is why the
  // FS_READWRITE request below counts as the mode in effect and keeps the same stream.
  EXPECT_TRUE(handle->open(FS_READWRITECREATE));
  EXPECT_EQ(handle->mode(), FS_READWRITE);
  // The text may still sit in the stdio buffer here. It reaches the disk when the stream is closed
  // for the change to FS_READ, which the slurp() below relies on.
  std::fputs("abc", handle->stream());
  FILE* stream = handle->stream();
  EXPECT_TRUE(handle->open(FS_READWRITE));  // the mode in effect: not reopened
  EXPECT_EQ(handle->stream(), stream);
  EXPECT_TRUE(handle->open(FS_READ));  // another mode: reopened
  EXPECT_EQ(handle->mode(), FS_READ);
  EXPECT_EQ(slurp(path), "abc");
  EXPECT_TRUE(handle->open(FS_READWRITECREATE));  // one holder: emptied
  EXPECT_EQ(slurp(path), "");
  // A mode that is not accepted also costs the handle its stream: it was open before this call and
  // is closed after it.
  EXPECT_FALSE(handle->open(7));
  EXPECT_FALSE(handle->isOpen());

  handle->setName(UniString(path));
  EXPECT_TRUE(handle->open(FS_READ));
  handle->setName(UniString(path));  // the same name keeps the stream
  EXPECT_TRUE(handle->isOpen());
  // create() refuses an open handle and leaves its stream alone, so the handle has to be closed,
  // or given another name, first.
  EXPECT_FALSE(handle->create());
  EXPECT_TRUE(errorStarts("fileHandle != NULL@"));
  EXPECT_TRUE(handle->isOpen());
  handle->setName(UniString(dir / "other.bin"));  // another name closes
  EXPECT_FALSE(handle->isOpen());
  EXPECT_TRUE(handle->create());
  EXPECT_EQ(handle->mode(), FS_READWRITE);
  EXPECT_TRUE(handle->close());
  EXPECT_TRUE(handle->close());

  handle->setName(UniString(dir.path()));  // a directory is no file
  EXPECT_FALSE(handle->open(FS_READ));
  ::mkfifo((dir / "fifo").c_str(), 0600);
  handle->setName(UniString(dir / "fifo"));  // nor a FIFO, whose open would wait
  EXPECT_FALSE(handle->open(FS_READ));
  EXPECT_FALSE(File::fileExist(dir / "fifo"));
  handle->setName(UniString(dir / "nodir/x"));
  EXPECT_FALSE(handle->create());
  // The slash binds tighter than the plus, so the full path is built by ScratchDir before the
  // pieces are joined. Error 2 is ENOENT, here because the parent directory does not exist.
  EXPECT_TRUE(errorStarts("fopen (" + dir / "nodir/x" + ") failed errno=2@")) << traceGetError();
}

TEST(FileQS05Test, SharedHoldersNeverEmptyTheFile) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  ScratchDir dir;
  std::string path = dir / "shared.bin";
  FileQS05 first;
  first.setName(UniString(path));
  ASSERT_TRUE(first.open(FS_READWRITECREATE));
  // Ranges are half open: from 0 up to but not including 5 covers the five bytes of the text.
  ASSERT_TRUE(first.write(0, 5, "hello"));
  {
    FileQS05 second;
    second = first;
    EXPECT_EQ(second.handle(), first.handle());
    second = second;  // self-assignment changes nothing
    EXPECT_EQ(first.handle()->refCount(), 2);
    EXPECT_TRUE(second.open(FS_READWRITECREATE));  // shared: reopened, not emptied
    char buffer[5];
    EXPECT_TRUE(second.read(0, 5, buffer));
    EXPECT_EQ(std::string(buffer, 5), "hello");
  }
  // The second holder's end closed the shared stream; the first reopens it.
  EXPECT_FALSE(first.isOpen());
  // The inner scope took one reference with it, so the count falls from 2 to 1 and the handle
  // itself lives on, though closed.
  EXPECT_EQ(first.handle()->refCount(), 1);
  ASSERT_TRUE(first.open(true));
  char buffer[5];
  EXPECT_TRUE(first.read(0, 5, buffer));
  EXPECT_EQ(std::string(buffer, 5), "hello");
}

TEST(FileQS05Test, PositionedReadsWritesAndSizes) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  ScratchDir dir;
  std::string path = dir.put("data.bin", "0123456789");
  FileQS05 file;
  file.setName(UniString(path));
  char buffer[32] = {};
  EXPECT_FALSE(file.read(0, 1, buffer));
  EXPECT_TRUE(errorStarts("no handle@"));

  // 99 is neither the right size nor zero, so a call that left the argument untouched would be
  // noticed.
  uint32_t size = 99;
  EXPECT_TRUE(file.size(size));  // closed: measured, stays closed
  EXPECT_EQ(size, 10u);
  EXPECT_FALSE(file.isOpen());

  ASSERT_TRUE(file.open(true));
  EXPECT_TRUE(file.read(3, 6, buffer));
  EXPECT_EQ(std::string(buffer, 3), "345");
  // The first two ranges fail because the start is not below the end. The third is well formed but
  // asks for 20 - 8 = 12 bytes where the ten-byte file has only two left, so a short read counts
  // as a failure.
  struct Case {
    uint32_t from, to;
    std::string error;
  } bad[] = {
      {4, 4, "posFrom 4 >= 4 posTo@"},
      {6, 2, "posFrom 6 >= 2 posTo@"},
      {8, 20, "could not read posTo-posFrom 12 bytes@"},
  };
  for (const Case& c : bad) {
    EXPECT_FALSE(file.read(c.from, c.to, buffer));
    EXPECT_TRUE(errorStarts(c.error)) << traceGetError();
  }
  EXPECT_FALSE(file.write(0, 1, "x"));  // opened for reading
  EXPECT_TRUE(errorStarts("no write access@"));
  EXPECT_FALSE(file.write(1, 1, "x"));  // checked before the range
  EXPECT_TRUE(errorStarts("no write access@"));

  // Passing false opens for writing as well, while true above allowed reading only.
  ASSERT_TRUE(file.open(false));
  EXPECT_TRUE(file.read(0, 2, buffer));  // position now 2
  // Measuring between two adjoining reads must not disturb them: the next read still has to
  // deliver bytes 2 and 3.
  EXPECT_TRUE(file.size(size));
  EXPECT_EQ(size, 10u);
  EXPECT_TRUE(file.read(2, 4, buffer));
  EXPECT_TRUE(file.write(12, 14, "AB"));  // past the end: the gap is filled
  EXPECT_TRUE(file.size(size));
  EXPECT_EQ(size, 14u);
  EXPECT_TRUE(file.close());
  // The explicit length of 14 is needed because the literal holds two zero bytes, the filled gap
  // at 10 and 11. Without it the string would end after the tenth character.
  EXPECT_EQ(slurp(path), std::string("0123456789\0\0AB", 14));

  FileQS05 missing;
  missing.setName(UniString(dir / "missing"));
  EXPECT_FALSE(missing.size(size));
  EXPECT_TRUE(errorStarts("fopen (" + dir / "missing" + ") failed@"));
  // The failed call resets the argument, which still held 14 from the file above.
  EXPECT_EQ(size, 0u);
}

TEST(FileQS05Test, FullDiskWriteFails) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  FileQS05 file;
  file.setName(UniString("/dev/full"));
  // This Linux device opens normally and refuses the data only when it is written. write()
  // therefore has to push its bytes out before it answers, or four bytes resting in a stdio buffer
  // would pass for success.
  ASSERT_TRUE(file.open(FS_READWRITE));
  EXPECT_FALSE(file.write(0, 4, "data"));
  EXPECT_TRUE(errorStarts("could not write posTo-posFrom 4 bytes@")) << traceGetError();
}

TEST(FileQS05Test, AttributeTests) {
  ScratchDir dir;
  std::string file = dir.put("f", "x");
  ::symlink(dir.path().c_str(), (dir / "link").c_str());
  // The first two flags belong to FileQS05, which takes the path as it stands, and the last to
  // File, which strips quotes first. A link to a directory counts as a directory in both.
  struct Case {
    std::string path;
    bool isDirectory, isFile, fileIsDirectory;
  } cases[] = {
      {dir.path(), true, false, true},
      {dir.path() + "/", true, false, true},
      {"\"" + dir.path() + "\"", false, false, true},  // only File:: prepares
      {file, false, true, false},
      {dir / "missing", false, false, false},
      {dir / "link", true, false, true},
      {"/", true, false, true},
      {"", false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileQS05::isDirectory(UniString(c.path)), c.isDirectory) << c.path;
    EXPECT_EQ(FileQS05::isFile(UniString(c.path)), c.isFile) << c.path;
    EXPECT_EQ(File::isDirectory(c.path), c.fileIsDirectory) << c.path;
  }
}

TEST(FileQS05Test, LongPath) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  ScratchDir dir;
  ::mkdir((dir / "PROGRA~1").c_str(), 0700);
  dir.put("PROGRA~1/f.txt", "x");
  // A path without a tilde is accepted even if it does not exist. With one it has to be found: a
  // directory then gains a trailing slash, and a failure leaves the text as it was.
  struct Case {
    std::string path;
    bool ok;
    std::string result;
  } cases[] = {
      {"/no/tilde/here", true, "/no/tilde/here"},
      {"BARE~1.TXT", false, "BARE~1.TXT"},
      {dir / "PROGRA~1/f.txt", true, dir / "PROGRA~1/f.txt"},
      {dir / "PROGRA~1", true, dir / "PROGRA~1/"},
      {dir / "MISSIN~1/f.txt", false, dir / "MISSIN~1/f.txt"},
  };
  for (const Case& c : cases) {
    // longPath() works on its argument in place, so the path is checked after the call, also when
    // it failed.
    UniString path(c.path);
    EXPECT_EQ(FileQS05::longPath(path), c.ok) << c.path;
    EXPECT_EQ(path.toString(), c.result) << c.path;
  }
}
