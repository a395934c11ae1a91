/*
 * Exercises whole-file reading and writing, block transfers on open streams, error texts, a small
 * linked list kit and searches inside files, with real files in a scratch directory. Failures are
 * checked twice: by the return value, and by the start of the traced error text, since what
 * follows it varies. Output arguments are often filled with a wrong value first, so that a call
 * which leaves them untouched is caught. Errors that are hard to cause otherwise come from a FIFO,
 * a sparse file, /dev/full and directories made read-only.
 */
#include "core/FileIO.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "core/FileTestSupport.h"
#include "core/TraceTestSupport.h"

namespace {

std::string errorText() { return traceGetError(); }
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

TEST(FileIOTest, ReadFileResultsAndErrors) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  ScratchDir dir;
  std::string empty = dir.put("empty.bin", "");
  // The length is given because the data holds a zero byte, at which a string built from the
  // literal alone would end.
  std::string data = dir.put("data.bin", std::string("ab\0cd", 5));

  ByteVec bytes{1, 2, 3};
  EXPECT_TRUE(readFile(bytes, empty));
  EXPECT_TRUE(bytes.empty());
  EXPECT_TRUE(readFile(bytes, data));
  EXPECT_EQ(bytes, (ByteVec{'a', 'b', 0, 'c', 'd'}));

  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      {"", "no pathname specified"},
      {dir / "missing.bin", "Could not open " + dir / "missing.bin"},
      {dir.path(), "Could not open " + dir.path()},  // a directory is no file
  };
  for (const Case& c : cases) {
    // Starts with a stale byte to show that a failed read empties the vector instead of leaving
    // old content that could pass for the file's.
    bytes = {9};
    traceClearError();
    EXPECT_FALSE(readFile(bytes, c.path)) << c.path;
    EXPECT_TRUE(bytes.empty()) << c.path;
    EXPECT_TRUE(startsWith(errorText(), c.error + "@")) << errorText();
  }

  // A FIFO would wait for a writer: refused instead.
  std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(readFile(bytes, fifo));
  EXPECT_TRUE(startsWith(errorText(), "Could not open " + fifo + "@"));

  ByteBuffer buffer;
  buffer.assign("old");
  EXPECT_FALSE(readFile(buffer, dir / "missing.bin"));
  EXPECT_EQ(buffer.size(), 0);
  EXPECT_TRUE(readFile(buffer, data));
  EXPECT_EQ(buffer.size(), 5);
  // More than a buffer can hold is refused, not read (the file is sparse).
  std::string huge = dir.put("huge.bin", "");
  // 2147483648 is one more than the largest signed 32-bit number. Resizing sets the length without
  // writing the data.
  std::filesystem::resize_file(huge, 1ull << 31);
  EXPECT_FALSE(readFile(buffer, huge));
  EXPECT_EQ(buffer.size(), 0);
  EXPECT_TRUE(startsWith(errorText(), "File " + huge + " is too large (2147483648 bytes)@")) << errorText();

  // Root may read a file whatever its mode, so this case means something only for other users.
  if (!runningAsRoot()) {
    std::string locked = dir.put("locked.bin", "x");
    ::chmod(locked.c_str(), 0);
    EXPECT_FALSE(readFile(bytes, locked));
    EXPECT_TRUE(startsWith(errorText(), "Could not open "));
  }
}

TEST(FileIOTest, WriteFileResultsAndErrors) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  ScratchDir dir;
  std::string path = dir.put("out.bin", "a much longer old content");
  EXPECT_TRUE(writeFile(ByteVec{'n', 'e', 'w'}, path));
  EXPECT_EQ(slurp(path), "new");  // replaced, not appended to
  EXPECT_TRUE(writeFile(ByteVec{}, path));
  EXPECT_EQ(slurp(path), "");
  ByteBuffer buffer;
  buffer.assign("buffer");
  EXPECT_TRUE(writeFile(buffer, path));
  EXPECT_EQ(slurp(path), "buffer");

  EXPECT_FALSE(writeFile(ByteVec{1}, ""));
  EXPECT_TRUE(startsWith(errorText(), "no pathname specified@"));
  std::string missingDir = dir / "nodir/out.bin";
  EXPECT_FALSE(writeFile(ByteVec{1}, missingDir));
  EXPECT_TRUE(startsWith(errorText(), "fopen(" + missingDir + ",..) failed@")) << errorText();

  // A full device accepts the buffered write and fails when it is flushed.
  ByteVec block(8192, 'x');
  EXPECT_FALSE(writeFile(block, "/dev/full"));
  EXPECT_TRUE(startsWith(errorText(), "fwrite(/dev/full, 8192,..) failed@")) << errorText();
  // A single byte fits into the stdio buffer, so the write itself can succeed; the result must
  // also take in the flush that follows.
  EXPECT_FALSE(writeFile(ByteVec{1}, "/dev/full"));

  EXPECT_TRUE(writeTextFile("text", path));
  EXPECT_EQ(slurp(path), "text");
  EXPECT_FALSE(writeTextFile("text", ""));
  EXPECT_FALSE(writeTextFile("text", missingDir));
  EXPECT_FALSE(writeTextFile("text", "/dev/full"));
}

// What a writer puts into the stream replaces the file; a writer that fails
// leaves the old file and nothing beside it.
TEST(FileIOTest, ReplacingFromAWriter) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  ScratchDir dir;
  std::string path = dir.put("out.bin", "old");
  // Builds a writer that puts a text into the stream and then returns the chosen result. With
  // false, the text has already been written when the failure is reported, which is the case that
  // must not reach the target file.
  auto writes = [](const char* text, bool result) {
    return [text, result](std::FILE* stream) {
      std::fputs(text, stream);
      return result;
    };
  };
  EXPECT_TRUE(writeFileReplacing(writes("new", true), path));
  EXPECT_EQ(slurp(path), "new");
  EXPECT_FALSE(writeFileReplacing(writes("half", false), path));
  EXPECT_EQ(slurp(path), "new");
  // One entry, out.bin itself: the failed attempt left no second file in the directory.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
  EXPECT_TRUE(writeFileReplacing(ByteVec{'b', 'y', 't', 'e', 's'}, path));
  EXPECT_EQ(slurp(path), "bytes");
  EXPECT_FALSE(writeFileReplacing(writes("x", true), dir / "nodir/out.bin"));
}

// A file writeFile makes is private whatever the umask; one that exists
// keeps its mode.
TEST(FileIOTest, WriteFileMakesPrivateFiles) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  ScratchDir dir;
  // The mask belongs to the whole process, so it is saved here and restored before the checks.
  // With 022, a file created with the usual 0666 would come out as 0644, so the 0600 expected
  // below cannot be the work of the mask.
  mode_t oldMask = ::umask(022);
  std::string fresh = dir / "fresh.bin";
  EXPECT_TRUE(writeFile(ByteVec{'s'}, fresh));
  std::string shared = dir.put("shared.bin", "old");
  ::chmod(shared.c_str(), 0644);
  EXPECT_TRUE(writeFile(ByteVec{'n'}, shared));
  ::umask(oldMask);
  struct stat st;
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(shared.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(slurp(shared), "n");
}

TEST(FileIOTest, WriteIntoReadOnlyDirectory) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  ScratchDir dir;
  std::string sub = dir / "ro";
  ::mkdir(sub.c_str(), 0700);
  ReadOnlyGuard readOnly(sub);
  ASSERT_TRUE(readOnly.active());
  EXPECT_FALSE(writeFile(ByteVec{1, 2}, sub + "/out.bin"));
  EXPECT_TRUE(startsWith(errorText(), "fopen(" + sub + "/out.bin,..) failed@"));
}

TEST(FileIOTest, LoadFileForms) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  ScratchDir dir;
  std::string path = dir.put("load.bin", "hello");

  // A size no file can have, so that the 5 checked below must have been stored by the call.
  int32_t size = -5;
  auto* raw = static_cast<unsigned char*>(loadFile(path.c_str(), 1, &size));
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(size, 5);
  // Compares six bytes, the five letters and the literal's zero. The size reported is 5, so the
  // added terminator is not counted there.
  EXPECT_EQ(std::memcmp(raw, "hello", 6), 0);  // terminator included
  // The block belongs to the caller and is released with free, not delete.
  std::free(raw);
  raw = static_cast<unsigned char*>(loadFile(path.c_str(), 0, nullptr));
  ASSERT_NE(raw, nullptr);
  std::free(raw);

  ByteVec bytes;
  EXPECT_EQ(loadFile(path, true, bytes), 0);
  // Unlike the raw form, the vector counts the terminator in its size: six with it, five without.
  EXPECT_EQ(bytes, (ByteVec{'h', 'e', 'l', 'l', 'o', 0}));
  EXPECT_EQ(loadFile(path, false, bytes), 0);
  EXPECT_EQ(bytes.size(), 5u);

  std::string missing = dir / "missing.bin";
  EXPECT_EQ(loadFile(missing.c_str(), 1, &size), nullptr);
  EXPECT_TRUE(startsWith(errorText(), "Couldn`t open file " + missing + " with mode rb."));
  EXPECT_EQ(loadFile(missing, false, bytes), -1);
  EXPECT_TRUE(traceHasErrorTag("ErrFileCantOpen"));
  EXPECT_EQ(loadFile(dir.path(), false, bytes), -1);
}

TEST(FileIOTest, GuardedBlocks) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  ScratchDir dir;
  std::string path = dir.put("blocks.bin", "0123456789");
  FILE* stream = std::fopen(path.c_str(), "rb");
  ASSERT_NE(stream, nullptr);

  struct Seen {
    std::vector<size_t> counts;
  } seen;
  // The filter is a plain function with a context pointer, so the lambda captures nothing and
  // records the block sizes through that pointer.
  ByteFilter filter{&seen, [](const uchar*, size_t count, void* context) {
                      static_cast<Seen*>(context)->counts.push_back(count);
                    }};
  char buffer[16] = {};
  EXPECT_EQ(freadBytesFlt(buffer, 4, stream, &filter), 0);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  EXPECT_EQ(freadBytesFlt(buffer, 0, stream, &filter), 0);
  // A read of zero bytes succeeds and still calls the filter, with a count of 0.
  EXPECT_EQ(seen.counts, (std::vector<size_t>{4, 0}));
  // Takes the remaining six bytes, which puts the stream at position 10, the offset named in the
  // next error. The stream has met no error so far, so the read after this one fails for lack of
  // data.
  EXPECT_EQ(freadBytes(buffer, 6, stream), 0);
  EXPECT_EQ(freadBytesFlt(buffer, 1, stream, &filter), -1);  // at the end
  EXPECT_TRUE(startsWith(errorText(), "Couldn`t read 1 nitems of size 1 at 10. errno=")) << errorText();
  EXPECT_EQ(seen.counts.size(), 2u);  // no filter call for a short block

  // Writing to a read-only stream sets its error indicator.
  EXPECT_EQ(fwriteBytesFlt("x", 1, stream, nullptr), -1);
  EXPECT_TRUE(startsWith(errorText(), "i=0, nBytes=1, errno=")) << errorText();
  // The failed write before this left the error indicator set, and nothing here clears it. From
  // then on both the write and the read are refused with "ferror", whatever they are asked to
  // transfer.
  EXPECT_EQ(fwriteBytes("x", 1, stream), -1);
  EXPECT_TRUE(startsWith(errorText(), "ferror@")) << errorText();
  EXPECT_EQ(freadBytes(buffer, 1, stream), -1);
  EXPECT_TRUE(startsWith(errorText(), "ferror@"));
  std::fclose(stream);

  stream = std::fopen((dir / "w.bin").c_str(), "wb");
  EXPECT_EQ(fwriteBytesFlt("abc", 3, stream, &filter), 0);
  EXPECT_EQ(fwriteBytes("de", 2, stream), 0);
  std::fclose(stream);
  EXPECT_EQ(slurp(dir / "w.bin"), "abcde");
  // The last count is the 3 of "abc": the two bytes written by fwriteBytes did not pass through
  // the filter.
  EXPECT_EQ(seen.counts.back(), 3u);
}

TEST(FileIOTest, ErrorTexts) {
  char buffer[1024];
  // The formatters put the current errno into their text. It is set once for the calls below, so
  // each of them must leave it as it found it.
  errno = 2;
  EXPECT_STREQ(formatFstatError(buffer, sizeof buffer, 7), "Unable to get statistics for file-# 7. errno=2");
  EXPECT_STREQ(formatStatError(buffer, sizeof buffer, "a.b"), "Unable to get statistics for file a.b. errno=2");
  EXPECT_STREQ(formatOpenError(buffer, sizeof buffer, "a.b", "rb"), "Couldn`t open file a.b with mode rb. errno=2");
  EXPECT_STREQ(formatTellError(buffer, sizeof buffer, nullptr), "Couldn`t get file pointer. errno=2");
  EXPECT_STREQ(formatSeekError(buffer, sizeof buffer, 12, 0, nullptr), "Couldn`t set file pointer to 12(0). errno=2");
  EXPECT_STREQ(formatAllocError(buffer, sizeof buffer, 99), "Out of memory. Couldn't allocate 99 bytes");
  // Ten bytes hold nine characters and the terminator, so the text ends after the space.
  EXPECT_STREQ(formatOpenError(buffer, 10, "a.b", "rb"), "Couldn`t ");  // cut to the buffer
}

namespace {
struct Node {
  Node* next;
  int key;
};
Node* newNode(int key) {
  // calloc clears the node, so its next pointer is null until it is appended. The memory must go
  // back through free, as the release callback does.
  auto* node = static_cast<Node*>(std::calloc(1, sizeof(Node)));
  node->key = key;
  return node;
}
// Packs the keys into one decimal number so that a single comparison checks content and order: 1,
// 2, 3 becomes 12 and then 123. This works for keys of one digit from 1 to 9; an empty list gives
// 0.
int keys(Node* first) {
  int packed = 0;
  for (Node* n = first; n != nullptr; n = n->next) packed = packed * 10 + n->key;
  return packed;
}
}  // namespace

TEST(FileIOTest, SinglyLinkedLists) {
  Node* list = nullptr;
  // Returns 0 for a match, in the manner of strcmp. The removal passes the key first and the node
  // second, while the comparison given to slistContains takes them the other way round.
  auto compare = [](int key, Node* node) { return key == node->key ? 0 : 1; };
  auto release = [](Node* node) { std::free(node); };
  EXPECT_EQ(slistRemove(&list, 1, compare, release), 0);  // empty list
  for (int k : {1, 2, 3}) slistAppend(&list, newNode(k));
  EXPECT_EQ(keys(list), 123);
  EXPECT_EQ(slistContains(list, 2, [](const Node* n, int key) { return n->key == key ? 0 : 1; }), 1);
  EXPECT_EQ(slistContains(list, 7, [](const Node* n, int key) { return n->key == key ? 0 : 1; }), 0);
  EXPECT_EQ(slistRemove(&list, 7, compare, release), 0);
  EXPECT_EQ(keys(list), 123);
  // Removing the first node changes the head, which is why the functions take the address of the
  // list pointer.
  EXPECT_EQ(slistRemove(&list, 1, compare, release), 1);  // the first node
  EXPECT_EQ(keys(list), 23);
  // Takes the last node and then the one left over, so the list must end up as a null pointer.
  EXPECT_EQ(slistRemove(&list, 3, compare, release), 1);
  EXPECT_EQ(slistRemove(&list, 2, compare, release), 1);
  EXPECT_EQ(list, nullptr);

  char text[64];
  EXPECT_STREQ(formatPointerList(list, text, sizeof text), "");
  for (int k : {1, 2, 3, 4, 5, 6}) slistAppend(&list, newNode(k));
  char small[40];
  // Six pointers do not fit into 40 bytes on a 64-bit system, so the text ends in three dots to
  // show that entries are left out.
  std::string cut = formatPointerList(list, small, sizeof small);
  EXPECT_EQ(cut.substr(cut.size() - 3), "...");
  char large[512];
  std::string all = formatPointerList(list, large, sizeof large);
  // A space follows each pointer, the last one included, which makes six for six nodes.
  EXPECT_EQ(std::count(all.begin(), all.end(), ' '), 6);
  EXPECT_EQ(all.rfind("0x", 0), 0u);
  // Returns the new head, which is null; assigning it keeps the variable from pointing at freed
  // nodes.
  list = slistFree(list);
  EXPECT_EQ(list, nullptr);
}

// The first DER element of a file, for a parse that reads nothing past it:
// its bytes when it ends inside the file, the first bytes when it runs past
// the end, the whole file when its header does not tell where it ends.
TEST(FileIOTest, TheLeadingElementIsReadAsFarAsItLies) {
  ScratchDir dir;
  // Longer than the 4096 bytes expected in the overlong case below, so a read that takes too much
  // shows up in the size.
  const std::string tail(5000, 'z');
  struct Case {
    const char* name;
    std::string file;
    // Header plus declared length, as far as the file reaches. 30 03 gives 2 + 3 = 5; 30 82 01 00
    // gives 4 + 256 = 260; 04 84 00 00 00 02 gives 6 + 2 = 8. A length of 7f ff ff ff runs far
    // past the end, and only 4096 bytes are taken. Two zero bytes are a complete element with no
    // content, hence 2.
    size_t expected;  // bytes read: the leading part of the file
    // Not the same as having read all the bytes. 30 10 declares 2 + 16 = 18 bytes in a file of 5:
    // all five are returned, yet the flag is false because the element goes on past them. It is
    // true when the element ends exactly with the file, or when the header gives no usable end and
    // everything is read.
    bool whole;
  } cases[] = {
      {"short length, bytes after it", std::string("\x30\x03\x02\x01\x05", 5) + tail, 5, false},
      {"long length, bytes after it", std::string("\x30\x82\x01\x00", 4) + std::string(256, 'a') + tail, 260, false},
      {"four length octets", std::string("\x04\x84\x00\x00\x00\x02", 6) + "ab" + tail, 8, false},
      {"as long as the file", std::string("\x30\x82\x01\x00", 4) + std::string(256, 'a'), 260, true},
      {"past the end: the first bytes", std::string("\x30\x84\x7f\xff\xff\xff", 6) + tail, 4096, false},
      {"past the end of a short file", std::string("\x30\x10", 2) + "abc", 5, false},
      {"zeros: an empty element", std::string(9000, '\0'), 2, false},
      {"indefinite length: all", std::string("\x30\x80", 2) + tail, 5002, true},
      {"high tag number: all", std::string("\x1f\x81\x01\x00", 4) + tail, 5004, true},
      {"five length octets: all", std::string("\x30\x85\x00\x00\x00\x00\x01", 7) + tail, 5007, true},
      {"one byte", "\x30", 1, true},
      {"empty", "", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.put("element.der", c.file);
    ByteVec bytes{9};
    // Set to the opposite of the expected value, so the call has to store its answer for the check
    // to pass.
    bool whole = !c.whole;
    ASSERT_TRUE(readLeadingElement(bytes, path, &whole));
    EXPECT_EQ(bytes, ByteVec(c.file.begin(), c.file.begin() + static_cast<std::ptrdiff_t>(c.expected)));
    EXPECT_EQ(whole, c.whole);
  }
  // A file that does not open fails with the error readFile traces.
  TraceCapture capture;
  TRACE_SCOPE("test");
  ByteVec bytes{9};
  traceClearError();
  // The third argument may be left out when the caller does not need the flag.
  EXPECT_FALSE(readLeadingElement(bytes, dir / "missing.der"));
  EXPECT_TRUE(bytes.empty());
  EXPECT_TRUE(startsWith(errorText(), "Could not open " + dir / "missing.der" + "@")) << errorText();
  EXPECT_FALSE(readLeadingElement(bytes, dir.path()));
  EXPECT_FALSE(readLeadingElement(bytes, ""));
}

TEST(FileIOTest, TheFirstBytesOfAFile) {
  ScratchDir dir;
  std::string path = dir.put("head.bin", "0123456789");
  ByteVec bytes;
  ASSERT_TRUE(readFileHead(bytes, path, 4));
  EXPECT_EQ(bytes, (ByteVec{'0', '1', '2', '3'}));
  // A limit beyond the end is no error: the call succeeds with the ten bytes there are.
  ASSERT_TRUE(readFileHead(bytes, path, 100));
  EXPECT_EQ(bytes.size(), 10u);
  ASSERT_TRUE(readFileHead(bytes, dir.put("empty.bin", ""), 4));
  EXPECT_TRUE(bytes.empty());
  EXPECT_FALSE(readFileHead(bytes, dir / "missing.bin", 4));
  EXPECT_FALSE(readFileHead(bytes, dir.path(), 4));
}

// Texts are found wherever they stand, also across the reader's blocks of
// 1 MiB, in a file of several blocks.
TEST(FileIOTest, AFileIsSearchedForTextsBlockByBlock) {
  ScratchDir dir;
  const size_t block = size_t{1} << 20;
  const std::string marker = "-----BEGIN X509 CRL-----";
  // Makes a file of three blocks and 100 bytes and overwrites part of it at the offset. As many
  // characters are replaced as are put in, so the size stays the same and offsets can be counted
  // from the end.
  auto at = [&](size_t offset, const std::string& text) {
    std::string file(3 * block + 100, 'x');
    file.replace(offset, text.size(), text);
    return file;
  };
  struct Case {
    const char* name;
    std::string file;
    // The marker has 24 characters. Placed at block - 10, it has 10 in the first block and 14 in
    // the second, so a search that looks at the blocks separately would miss it. The version cut
    // by one character lies at the same place and must not be found.
    bool found;
  } cases[] = {
      {"at the start", at(0, marker), true},
      {"at the very end", at(3 * block + 100 - marker.size(), marker), true},
      {"across the first boundary", at(block - 10, marker), true},
      {"ending at the boundary", at(block - marker.size(), marker), true},
      {"starting at the boundary", at(block, marker), true},
      {"two blocks on", at(2 * block + 5, marker), true},
      {"cut by one character", at(block - 10, marker.substr(0, marker.size() - 1)), false},
      {"none", at(0, ""), false},
      {"a form feed", at(2 * block + 1, "\x0c"), true},
      {"an escape at the end", at(3 * block + 99, "\x1b"), true},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.put("search.txt", c.file);
    bool found = !c.found;
    // One of the texts is enough for a match. The single control characters are searched for
    // together with the marker, so they are found in files that do not contain it.
    ASSERT_TRUE(fileContainsAny(path, {marker, "\x1b", "\x0c"}, found));
    EXPECT_EQ(found, c.found);
  }
  // Starts as true to show that a failed call resets it, so a caller who reads only the flag does
  // not see a match in a file that was never searched.
  bool found = true;
  EXPECT_FALSE(fileContainsAny(dir / "missing.txt", {marker}, found));
  EXPECT_FALSE(found);
  EXPECT_FALSE(fileContainsAny(dir.path(), {marker}, found));
}
