#include "core/DataStream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/DataStreamFile.h"
#include "core/File.h"
#include "core/FileTestSupport.h"
#include "core/TraceTestSupport.h"

namespace {
bool errorStarts(const std::string& prefix) { return std::string(traceGetError()).rfind(prefix, 0) == 0; }
}  // namespace

TEST(DataStreamTest, MemoryReadStreamPastTheEnd) {
  MemoryReadStream stream;
  EXPECT_TRUE(stream.atEnd());
  stream.setData({1, 2, 3});
  uint32_t value = 99;
  stream.readUInt32(value);
  EXPECT_TRUE(stream.hasError());
  EXPECT_EQ(value, 0u);

  stream.setData({1, 2, 3});
  EXPECT_FALSE(stream.hasError());
  uchar b = 0;
  for (uchar expected : {1, 2, 3}) {
    stream.readByte(b);
    EXPECT_EQ(b, expected);
  }
  EXPECT_FALSE(stream.hasError());
  EXPECT_TRUE(stream.atEnd());
  b = 42;
  stream.readByte(b);
  EXPECT_TRUE(stream.hasError());
  EXPECT_EQ(b, 42);  // left unchanged

  stream.setData({10, 20, 30, 40});
  uchar two[2];
  stream.read(two, 2);
  uchar dst[5] = {0, 0, 0, 0, 0};
  EXPECT_EQ(stream.read(dst, 5), 2);
  EXPECT_TRUE(stream.hasError());
  EXPECT_EQ(dst[0], 30);
  EXPECT_EQ(dst[1], 40);
  EXPECT_EQ(dst[2], 0);
  EXPECT_EQ(stream.position(), 2u);
  stream.back(2);
  uint16_t half = 0;
  stream.readUInt16(half);
  EXPECT_EQ(stream.position(), 2u);
  stream.back(1000);  // before the start: later reads fail, nothing is read out of bounds
  EXPECT_EQ(stream.read(dst, 1), 0);
}

TEST(DataStreamTest, MemoryWriteStreamLittleEndian) {
  MemoryWriteStream stream;
  stream.writeUInt32(0x01020304);
  stream.writeUInt16(0x0506);
  stream.putByte(7);
  EXPECT_EQ(stream.write("\x08", 1), 1);
  ByteVec out;
  stream.takeData(out);
  EXPECT_EQ(out, (ByteVec{4, 3, 2, 1, 6, 5, 7, 8}));
  ByteVec again;
  stream.takeData(again);
  EXPECT_TRUE(again.empty());

  MemoryReadStream reader;
  reader.setData(out);
  uint32_t v32 = 0;
  uint16_t v16 = 0;
  reader.readUInt32(v32);
  reader.readUInt16(v16);
  EXPECT_EQ(v32, 0x01020304u);
  EXPECT_EQ(v16, 0x0506);
}

TEST(DataStreamTest, FileStreams) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  ScratchDir dir;
  std::string path = dir / "out.bin";
  {
    FileOutStore out(path);
    ASSERT_TRUE(out.isOpen());
    out.writeUInt32(0x11223344);
    out.putByte('z');
  }
  EXPECT_EQ(slurp(path), std::string("\x44\x33\x22\x11z", 5));

  FileInStore in;
  EXPECT_FALSE(in.hasError() == false && in.atEnd() == false);  // closed: both true
  ASSERT_TRUE(in.open(path));
  uint32_t value = 0;
  in.readUInt32(value);
  EXPECT_EQ(value, 0x11223344u);
  in.back(1);
  uchar b = 0;
  in.readByte(b);
  EXPECT_EQ(b, 0x11);
  in.readByte(b);
  EXPECT_EQ(b, 'z');
  in.readByte(b);
  EXPECT_TRUE(in.atEnd());
  EXPECT_FALSE(in.open(dir / "missing"));
  EXPECT_FALSE(in.open(dir.path()));  // a directory

  FileOutStore bad(dir / "nodir/x");
  EXPECT_FALSE(bad.isOpen());
  EXPECT_TRUE(errorStarts("could not open file (" + dir / "nodir/x" + ")@"));

  FileOutStore full("/dev/full");
  ASSERT_TRUE(full.isOpen());
  full.putByte('x');
  EXPECT_FALSE(full.close());  // the failed flush is reported
}

TEST(DataStreamTest, RangeReadsAndSubStreams) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  ScratchDir dir;
  std::string data;
  for (int i = 0; i < 300; ++i) data += static_cast<char>(i);
  std::string path = dir.put("range.bin", data);
  std::string fifteen = dir.put("fifteen.bin", std::string(15, 'f'));

  DataStreamFile whole;
  whole.file().setName(UniString(path));
  uint32_t size = 0;
  EXPECT_TRUE(whole.streamSize(size));
  EXPECT_EQ(size, 300u);
  EXPECT_FALSE(whole.file().isOpen());  // opened on demand, closed again

  unsigned char out[300];
  EXPECT_TRUE(whole.readStream(100, 103, out));
  EXPECT_EQ(out[0], 100);
  EXPECT_FALSE(whole.readStream(5, 5, out));
  EXPECT_TRUE(errorStarts("from >= to@"));

  DataStreamFile small;
  ASSERT_TRUE(small.open(UniString(fifteen), FS_READ));
  EXPECT_FALSE(small.readStream(10, 20, out));  // passes the size test, fails in the read
  EXPECT_TRUE(errorStarts("could not read posTo-posFrom 10 bytes@")) << traceGetError();
  EXPECT_FALSE(small.readStream(0, 16, out));
  EXPECT_TRUE(errorStarts("stream size to short@"));
  EXPECT_TRUE(small.file().isOpen());  // an open file stays open

  std::unique_ptr<RangeReadIfc> window;
  EXPECT_FALSE(whole.subStream(nullptr, 0, 1));
  EXPECT_TRUE(errorStarts("resStream == NULL@"));
  EXPECT_FALSE(whole.subStream(&window, 5, 4));
  EXPECT_TRUE(errorStarts("from > to@"));
  EXPECT_FALSE(whole.subStream(&window, 0, 301));
  EXPECT_TRUE(errorStarts("stream size to short sub@"));
  EXPECT_EQ(window, nullptr);

  ASSERT_TRUE(whole.subStream(&window, 100, 200));
  EXPECT_TRUE(window->streamSize(size));
  EXPECT_EQ(size, 100u);
  std::unique_ptr<RangeReadIfc> inner;
  ASSERT_TRUE(window->subStream(&inner, 10, 20));  // file bytes [110, 120)
  auto* innerFile = static_cast<DataStreamFile*>(inner.get());
  EXPECT_EQ(innerFile->subStreamFrom(), 110u);
  EXPECT_EQ(innerFile->subStreamTo(), 120u);
  EXPECT_TRUE(inner->readStream(0, 10, out));
  EXPECT_EQ(out[0], 110);
  EXPECT_EQ(out[9], 119);
  EXPECT_FALSE(inner->readStream(5, 11, out));
  EXPECT_TRUE(errorStarts("to > subStreamTo@"));
  std::unique_ptr<RangeReadIfc> tooFar;
  EXPECT_FALSE(window->subStream(&tooFar, 50, 101));
  EXPECT_TRUE(errorStarts("to > subStreamTo@"));
  EXPECT_FALSE(inner->subStream(&tooFar, 0xFFFFFFF0u, 0xFFFFFFFFu));
  EXPECT_TRUE(errorStarts("from < subStreamFrom@"));

  // A window cut within the size limit but past the end of the file.
  DataStreamFile short120;
  std::string path120 = dir.put("120.bin", std::string(120, 'x'));
  short120.file().setName(UniString(path120));
  std::unique_ptr<RangeReadIfc> corrupt;
  ASSERT_TRUE(short120.subStream(&corrupt, 100, 150));
  EXPECT_FALSE(corrupt->streamSize(size));
  EXPECT_TRUE(errorStarts("subStreamTo > ssize stream corrupt@"));

  uint32_t pos = 300, count = 0;
  EXPECT_FALSE(whole.readBlockMax(pos, 300, count, 64, out));
  EXPECT_TRUE(errorStarts("countBytes <= 0@"));
  EXPECT_FALSE(whole.readBlockMax(pos, 300, count, 0, out));
  EXPECT_TRUE(errorStarts("bufSize <= 0@"));
  pos = 290;
  EXPECT_TRUE(whole.readBlockMax(pos, 1000, count, 64, out));
  EXPECT_EQ(count, 10u);
  EXPECT_EQ(pos, 300u);
}

TEST(DataStreamTest, WritesAndCopies) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  ScratchDir dir;
  std::string big;
  for (int i = 0; i < 40000; ++i) big += static_cast<char>('A' + i % 23);
  std::string source = dir.put("src.bin", big);
  std::string target = dir.put("dst.bin", std::string(50000, '-'));

  EXPECT_TRUE(File::copy(UniString(source), UniString(target)));
  EXPECT_EQ(slurp(target), big);  // the whole old content is replaced

  std::string empty = dir.put("empty.bin", "");
  EXPECT_TRUE(File::copy(UniString(empty), UniString(target)));
  EXPECT_EQ(slurp(target), "");

  // Onto itself, directly and through a link: the file stays intact.
  EXPECT_TRUE(File::copy(UniString(source), UniString(source)));
  EXPECT_EQ(slurp(source), big);
  ::symlink(source.c_str(), (dir / "link").c_str());
  EXPECT_TRUE(File::copy(UniString(source), UniString(dir / "link")));
  EXPECT_EQ(slurp(source), big);

  std::string kept = dir.put("kept.bin", "keep me");
  EXPECT_FALSE(File::copy(UniString(dir / "missing"), UniString(kept)));
  EXPECT_EQ(slurp(kept), "keep me");
  EXPECT_FALSE(File::copy(UniString(source), UniString("/dev/full")));

  DataStreamFile out;
  out.file().setName(UniString(kept));
  uint32_t written = 77;
  EXPECT_TRUE(out.writeStream(0, written, 0, ""));  // nothing to do
  EXPECT_EQ(written, 77u);
  EXPECT_TRUE(out.writeStream(5, written, 3, "ME!"));
  EXPECT_EQ(written, 3u);
  EXPECT_EQ(slurp(kept), "keep ME!");
  EXPECT_FALSE(out.file().isOpen());
  DataStreamFile missing;
  missing.file().setName(UniString(dir / "nofile"));
  EXPECT_FALSE(missing.write(0, 1, "x"));  // FS_READWRITE does not create

  DataStreamFile from, to;
  from.file().setName(UniString(source));
  to.file().setName(UniString(kept));
  EXPECT_TRUE(DataStreamAccess::copy(&from, 2, 2, &to, 0));
  EXPECT_FALSE(DataStreamAccess::copy(&from, 3, 2, &to, 0));
  EXPECT_TRUE(errorStarts("srcFrom > srcTo@"));
  EXPECT_FALSE(DataStreamAccess::copy(nullptr, &to));
  EXPECT_TRUE(errorStarts("from == NULL@"));
  EXPECT_FALSE(DataStreamAccess::copy(&from, nullptr));
  EXPECT_TRUE(errorStarts("to == NULL@"));
  EXPECT_TRUE(DataStreamAccess::copy(&from, 0, 4, &to, 1));
  EXPECT_EQ(slurp(kept), "kABCDME!");
}

// A view reads the caller's bytes in place (a change to them shows); a
// skip moves on as a read would, and a skip past the end sets the error.
TEST(DataStreamTest, MemoryReadStreamOverAView) {
  uchar bytes[] = {1, 2, 3, 4, 5, 6};
  MemoryReadStream stream;
  stream.setView(bytes, sizeof bytes);
  bytes[0] = 9;
  uint16_t v16 = 0;
  stream.readUInt16(v16);
  EXPECT_EQ(v16, 0x0209);
  stream.skip(2);
  EXPECT_EQ(stream.position(), 4u);
  EXPECT_FALSE(stream.hasError());
  stream.skip(3);
  EXPECT_TRUE(stream.hasError());
  EXPECT_EQ(stream.position(), 4u);

  MemoryReadStream copy;
  copy.setData(ByteVec{7, 8});
  copy.skip(2);
  EXPECT_TRUE(copy.atEnd());
  EXPECT_FALSE(copy.hasError());
  stream.setData(ByteVec{5});  // a copy again after a view
  uchar b = 0;
  stream.readByte(b);
  EXPECT_EQ(b, 5);
  stream.setView(nullptr, 4);
  EXPECT_TRUE(stream.atEnd());
}
