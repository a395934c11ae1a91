#include "core/RandomAccessStore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/FileTestSupport.h"
#include "core/TraceTestSupport.h"

namespace {
bool errorStarts(const std::string& prefix) { return std::string(traceGetError()).rfind(prefix, 0) == 0; }
std::string text(const ByteBuffer& b) { return std::string(reinterpret_cast<const char*>(b.data()), b.size()); }
}  // namespace

TEST(RandomAccessStoreTest, MemoryStoreGrowsAndChecksReads) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  ByteBuffer bytes;
  MEMRandomAccessStore store(&bytes);
  EXPECT_TRUE(store.putByte('a'));
  EXPECT_EQ(bytes.size(), 1);
  EXPECT_TRUE(store.setOffset(10));
  EXPECT_TRUE(store.write("xy", 2));
  EXPECT_EQ(bytes.size(), 12);
  int32_t offset = -1, size = -1;
  EXPECT_TRUE(store.getOffset(offset));
  EXPECT_EQ(offset, 12);
  EXPECT_TRUE(store.size(size));
  EXPECT_EQ(size, 12);

  ByteBuffer nine;
  nine.assign("123456789");
  MEMRandomAccessStore small(&nine);
  char out[8] = {};
  EXPECT_TRUE(small.write("", 0));  // zero lengths change nothing
  EXPECT_TRUE(small.read(out, 0));
  EXPECT_EQ(nine.size(), 9);
  EXPECT_TRUE(small.setOffset(6));
  EXPECT_FALSE(small.read(out, 4));
  EXPECT_TRUE(errorStarts("Unable to read 4 bytes at 6@")) << traceGetError();
  EXPECT_TRUE(small.getOffset(offset));
  EXPECT_EQ(offset, 6);
  EXPECT_TRUE(small.read(out, 3));
  EXPECT_EQ(std::string(out, 3), "789");
  ByteBuffer got;
  EXPECT_TRUE(small.setOffset(1));
  EXPECT_TRUE(small.read(got, 3));
  EXPECT_EQ(text(got), "234");

  // Offsets from outside data: nothing is written before the start or past 2^31.
  EXPECT_TRUE(small.setOffset(-4));
  EXPECT_FALSE(small.read(out, 1));
  EXPECT_FALSE(small.write("z", 1));
  EXPECT_FALSE(small.putByte('z'));
  EXPECT_TRUE(small.setOffset(INT32_MAX));
  EXPECT_FALSE(small.write("zz", 2));
  EXPECT_EQ(nine.size(), 9);
  EXPECT_TRUE(small.setOffset(0));
  EXPECT_FALSE(small.read(out, -1));
  // The buffer form too, and a count past the data is refused before the buffer is sized.
  got.assign("kept");
  EXPECT_FALSE(small.read(got, -1));
  EXPECT_TRUE(errorStarts("Unable to read -1 bytes at 0@")) << traceGetError();
  EXPECT_FALSE(small.read(got, INT32_MAX));
  EXPECT_TRUE(errorStarts("Unable to read 2147483647 bytes at 0@")) << traceGetError();
  EXPECT_EQ(text(got), "kept");

  BinaryIntegerStore integers(&small);
  int32_t value = 0;
  nine.assign(std::string("\x04\x03\x02\x01\x34\x12\x01", 7).c_str());
  nine.setSize(7);
  EXPECT_TRUE(integers.read32BitLittleEndian(value));
  EXPECT_EQ(value, 0x01020304);
  EXPECT_TRUE(integers.read16BitLittleEndian(value));
  EXPECT_EQ(value, 0x1234);
  value = 77;
  EXPECT_FALSE(integers.read16BitLittleEndian(value));  // one byte left
  EXPECT_EQ(value, 77);
}

// Byte-by-byte writes do not copy the buffer on every write.
TEST(RandomAccessStoreTest, MemoryStoreWritesGrowTheBufferGeometrically) {
  ByteBuffer bytes;
  MEMRandomAccessStore store(&bytes);
  int moves = 0;
  const uchar* last = bytes.data();
  constexpr int kBytes = 1 << 16;
  for (int i = 0; i < kBytes; ++i) {
    ASSERT_TRUE(store.putByte(static_cast<uchar>(i * 7)));
    if (bytes.data() != last) ++moves;
    last = bytes.data();
  }
  EXPECT_LE(moves, 40);
  ASSERT_EQ(bytes.size(), kBytes);
  EXPECT_EQ(bytes.at(kBytes - 1), static_cast<uchar>((kBytes - 1) * 7));
  EXPECT_EQ(bytes.at(1000), static_cast<uchar>(7000));
}

TEST(RandomAccessStoreTest, FileStoreSwitchesDirection) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  ScratchDir dir;
  std::string path = dir.put("store.bin", "0123456789");
  FILERandomAccessStore store;
  ASSERT_TRUE(store.open(path, true));
  EXPECT_EQ(slurp(path), "0123456789");  // opening an existing file keeps it
  EXPECT_TRUE(store.setOffset(2));
  EXPECT_TRUE(store.write("ab", 2));
  char out[4] = {};
  EXPECT_TRUE(store.read(out, 3));  // follows the written bytes
  EXPECT_EQ(std::string(out, 3), "456");
  EXPECT_TRUE(store.write("Z", 1));  // and back again
  int32_t offset = 0, size = 0;
  EXPECT_TRUE(store.getOffset(offset));
  EXPECT_EQ(offset, 8);
  EXPECT_TRUE(store.size(size));
  EXPECT_EQ(size, 10);
  ByteBuffer buffer;
  buffer.assign("++");
  EXPECT_TRUE(store.setOffset(10));
  EXPECT_TRUE(store.write(buffer));
  EXPECT_TRUE(store.size(size));
  EXPECT_EQ(size, 12);
  EXPECT_TRUE(store.close());
  EXPECT_EQ(slurp(path), "01ab456Z89++");
  EXPECT_FALSE(store.close());
  EXPECT_TRUE(errorStarts("file not open@"));
  EXPECT_FALSE(store.read(out, 1));  // no stream: the buffer is untouched
}

TEST(RandomAccessStoreTest, FileStoreEndOfFileAndErrors) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  ScratchDir dir;
  std::string path = dir.put("short.bin", "abc");
  FILERandomAccessStore store;
  ASSERT_TRUE(store.open(path, true));
  ByteBuffer bytes;
  traceClearErrorInfo();
  EXPECT_FALSE(store.read(bytes, 5));
  EXPECT_TRUE(errorStarts("Couldn`t read 5 nitems of size 1 at 3.")) << traceGetError();
  EXPECT_NE(ErrorManager::find<RandomAccessStore::Error>(), nullptr);
  EXPECT_TRUE(store.setOffset(0));
  EXPECT_TRUE(store.read(bytes, 3));
  EXPECT_EQ(text(bytes), "abc");
  EXPECT_FALSE(store.setOffset(-1));
  EXPECT_TRUE(errorStarts("fseek(..,-1,..), errno="));
  EXPECT_TRUE(store.setOffset(0));
  EXPECT_FALSE(store.read(bytes, -1));  // a negative count is no empty success
  EXPECT_TRUE(errorStarts("Unable to read -1 bytes@")) << traceGetError();

  // openExisting never creates a missing file; without it the file is made.
  std::string missing = dir / "missing.bin";
  FILERandomAccessStore other;
  EXPECT_FALSE(other.open(missing, true));
  EXPECT_FALSE(FileQS05::isFile(UniString(missing)));
  EXPECT_FALSE(other.open(dir.path(), true));  // a directory
  EXPECT_TRUE(other.open(missing, false));
  EXPECT_TRUE(other.write("new", 3));
  EXPECT_TRUE(other.close());
  EXPECT_EQ(slurp(missing), "new");
  EXPECT_TRUE(other.open(missing, false));  // emptied
  EXPECT_TRUE(other.close());
  EXPECT_EQ(slurp(missing), "");
}

TEST(RandomAccessStoreTest, ReadOnlyFileIsStillRead) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  ScratchDir dir;
  std::string path = dir.put("ro.bin", "data");
  ReadOnlyGuard readOnly(path);
  ASSERT_TRUE(readOnly.active());
  FILERandomAccessStore store;
  ASSERT_TRUE(store.open(path, true));
  char out[4];
  EXPECT_TRUE(store.read(out, 4));
  EXPECT_EQ(std::string(out, 4), "data");
  EXPECT_TRUE(store.setOffset(0));
  bool written = store.write("x", 1) && store.close();  // refused at once or when flushed
  EXPECT_FALSE(written);
  EXPECT_EQ(slurp(path), "data");
}

TEST(RandomAccessStoreTest, SharedHandleAndCopy) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  ScratchDir dir;
  std::string path = dir / "copy.bin";
  std::string data;
  for (int i = 0; i < 1300; ++i) data += static_cast<char>('a' + i % 26);
  dir.put("copy.bin", data);

  RefPtr<SharedFileHandle> handle(new SharedFileHandle());
  ASSERT_TRUE(handle->open(UniString(path), FS_READ));
  {
    FILERandomAccessStore store;
    store.setFileHandle(handle.get());
    EXPECT_EQ(handle->refCount(), 2);
    ByteBuffer destination;
    MEMRandomAccessStore memory(&destination);
    EXPECT_TRUE(store.setOffset(0));
    EXPECT_TRUE(memory.copyFrom(store, 1300));
    EXPECT_EQ(text(destination), data);
    EXPECT_FALSE(memory.copyFrom(store, 1));  // at the end
    store.setFileHandle(nullptr);
    EXPECT_EQ(handle->refCount(), 1);
  }
  EXPECT_TRUE(handle->isOpen());  // detaching does not close
}

TEST(RandomAccessStoreTest, CopyChunksOf512) {
  TraceCapture capture("all nohdr");
  TRACE_SCOPE("test");
  ByteBuffer source, target;
  source.setSize(1300);
  MEMRandomAccessStore from(&source), to(&target);
  EXPECT_TRUE(to.copyFrom(from, 1300));
  EXPECT_EQ(target.size(), 1300);
  std::string trace = capture.text();
  EXPECT_NE(trace.find("src.size=1300, nBytes=1300"), std::string::npos);
  size_t first = trace.find("read 512 bytes");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(trace.find("read 512 bytes", first + 1), std::string::npos);
  EXPECT_NE(trace.find("read 276 bytes"), std::string::npos);
}
