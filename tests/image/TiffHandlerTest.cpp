// TIFF byte-order access and the private-tag filter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/RandomAccessStore.h"
#include "core/Trace.h"
#include "image/FaxTestSupport.h"
#include "image/TiffHandler.h"
#include "image/TiffTagFilter.h"

namespace {

ByteBuffer bufferOf(const ByteVec& bytes) {
  ByteBuffer b;
  b.assign(bytes);
  return b;
}

// A TIFF of directories with one-valued SHORT entries of the given tags,
// chained in order; values are the tag numbers.
ByteVec buildTiff(const std::vector<std::vector<uint16_t>>& directories, bool little) {
  ByteVec out;
  // Both writers go through the TiffHandler put functions, so one builder serves both byte orders.
  // ByteOrderAndTypes checks those functions against literal bytes, so an error in them shows
  // there and not only as a confusing filter failure.
  auto put16 = [&](uint32_t v) {
    uchar b[2];
    TiffHandler::putShortToBytes(little, v, b);
    out.insert(out.end(), b, b + 2);
  };
  auto put32 = [&](uint32_t v) {
    uchar b[4];
    TiffHandler::putLongToBytes(little, v, b);
    out.insert(out.end(), b, b + 4);
  };
  out.push_back(little ? 'I' : 'M');
  out.push_back(little ? 'I' : 'M');
  put16(42);
  // The first directory starts at 8, directly after the header: two order marks, the 16-bit 42 and
  // this 32-bit offset.
  put32(8);
  for (size_t d = 0; d < directories.size(); ++d) {
    put16(static_cast<uint32_t>(directories[d].size()));
    for (uint16_t tag : directories[d]) {
      put16(tag);
      put16(3);
      put32(1);
      // A SHORT value sits in the first two bytes of the four-byte value field in either byte
      // order, and the zero after it pads the entry to 12 bytes. Repeating the tag as the value
      // lets readTags notice an entry whose halves were separated.
      put16(tag);
      put16(0);
    }
    // The next directory begins right after this four-byte link, and 0 ends the chain. With two
    // entries in the first directory, the link stands at 8 + 2 + 24 = 34 and points to 38.
    const size_t next = d + 1 < directories.size() ? out.size() + 4 : 0;
    put32(static_cast<uint32_t>(next));
  }
  return out;
}

// The tags of every directory, read back in the file's byte order.
std::vector<std::vector<uint16_t>> readTags(const ByteVec& file) {
  std::vector<std::vector<uint16_t>> result;
  // Offsets and counts are followed without bounds checks, so the input must be a well-formed file
  // of at least eight bytes.
  const bool little = file[0] == 'I';
  uint32_t offset = 0;
  TiffHandler::getLongFromBytes(little, offset, file.data() + 4);
  // The limit of ten directories ends the walk even if a broken filter leaves a chain that loops,
  // so the test fails instead of hanging.
  while (offset != 0 && result.size() < 10) {
    uint32_t n = 0;
    TiffHandler::getShortFromBytes(little, n, file.data() + offset);
    std::vector<uint16_t> tags;
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t tag = 0, value = 0;
      // Entries follow the two-byte count, 12 bytes apart, with the value 8 bytes into each one.
      TiffHandler::getShortFromBytes(little, tag, file.data() + offset + 2 + 12 * i);
      TiffHandler::getShortFromBytes(little, value, file.data() + offset + 2 + 12 * i + 8);
      EXPECT_EQ(tag, value);  // entries moved whole
      tags.push_back(static_cast<uint16_t>(tag));
    }
    result.push_back(tags);
    // The link is looked for directly behind the n entries now counted. After filtering, n is
    // smaller, so the chain reads correctly only if the filter moved the link up as well.
    TiffHandler::getLongFromBytes(little, offset, file.data() + offset + 2 + 12 * n);
  }
  return result;
}

}  // namespace

TEST(TiffReader, Headers) {
  struct Case {
    ByteVec bytes;
    bool ok;
    bool little;
    const char* error;
  } cases[] = {
      {{'I', 'I', 42, 0, 8, 0, 0, 0}, true, true, nullptr},
      {{'M', 'M', 0, 42, 0, 0, 0, 8}, true, false, nullptr},
      {{'I', 'M', 42, 0, 8, 0, 0, 0}, false, true, "Invalid bytesex"},
      {{'X', 'X', 42, 0, 8, 0, 0, 0}, false, true, "Invalid  header"},
      {{'I', 'I', 43, 0, 8, 0, 0, 0}, false, true, "Bad magic number 43"},
      {{'I', 'I', 42}, false, true, "Unable to read"},
  };
  // The byte order is compared only for headers that are accepted; in the rejected rows the
  // "little" column has no effect. Clearing the error first keeps a message from an earlier row
  // from satisfying this one.
  for (const Case& c : cases) {
    TRACE_SCOPE("test");
    traceClearError();
    // The store is given the address of this buffer, so the buffer is declared first and outlives
    // both the store and the reader.
    ByteBuffer bytes = bufferOf(c.bytes);
    MEMRandomAccessStore store(&bytes);
    TiffReader reader(&store);
    EXPECT_EQ(reader.init(), c.ok);
    if (c.ok) {
      EXPECT_EQ(reader.littleEndian(), c.little);
      EXPECT_EQ(reader.firstIFDOffset(), 8u);
    } else {
      EXPECT_NE(std::string(traceGetError()).find(c.error), std::string::npos) << traceGetError();
    }
  }
}

TEST(TiffHandler, ByteOrderAndTypes) {
  uchar b[4];
  TiffHandler::putShortToBytes(true, 0x1234, b);
  EXPECT_EQ(ByteVec(b, b + 2), (ByteVec{0x34, 0x12}));
  TiffHandler::putShortToBytes(false, 0x1234, b);
  EXPECT_EQ(ByteVec(b, b + 2), (ByteVec{0x12, 0x34}));
  TiffHandler::putLongToBytes(false, 0x01020304, b);
  EXPECT_EQ(ByteVec(b, b + 4), (ByteVec{1, 2, 3, 4}));
  TiffHandler::putLongToBytes(true, 0x01020304, b);
  EXPECT_EQ(ByteVec(b, b + 4), (ByteVec{4, 3, 2, 1}));
  // The array still holds 4, 3, 2, 1 from the little-endian write above, so this reads that value
  // back.
  uint32_t v = 0;
  TiffHandler::getLongFromBytes(true, v, b);
  EXPECT_EQ(v, 0x01020304u);
  ByteBuffer buffer;
  TiffHandler::putShortToBuffer(false, 0xABCD, buffer);
  EXPECT_EQ(buffer.toVector(), (ByteVec{0xAB, 0xCD}));

  struct TypeCase {
    uint32_t type;
    bool ok;
    uint32_t size;
  } types[] = {{1, false, 0}, {2, true, 1}, {3, true, 2}, {4, true, 4}, {5, true, 8}, {6, false, 0}, {7, true, 1}};
  for (const TypeCase& t : types) {
    // The 99 is a marker: a type that is refused must leave the output untouched, not set it to
    // zero.
    uint32_t size = 99;
    EXPECT_EQ(TiffHandler::getItemSize(t.type, size), t.ok) << t.type;
    EXPECT_EQ(size, t.ok ? t.size : 99u) << t.type;
  }
  EXPECT_STREQ(TiffHandler::getTagName(305), "unknown");
  EXPECT_STREQ(TiffHandler::getTagName(273), "StripOffsets");
  EXPECT_STREQ(TiffHandler::getTagName(254), "NewSubFileType");
}

TEST(TiffHandler, EntrySetters) {
  TRACE_SCOPE("test");
  TiffHandler::IFDEntry shortEntry;
  shortEntry.type = TiffHandler::kShort;
  shortEntry.count = 1;
  // A stray byte in the unused half of the field shows that putShort clears it: the result is 00
  // 03 00 00, not 00 03 77 00.
  shortEntry.value[2] = 0x77;
  ASSERT_TRUE(shortEntry.putShort(3, false));
  EXPECT_EQ(ByteVec(shortEntry.value, shortEntry.value + 4), (ByteVec{0x00, 0x03, 0x00, 0x00}));
  TiffHandler::IFDEntry longEntry;
  longEntry.type = TiffHandler::kLong;
  longEntry.count = 1;
  EXPECT_FALSE(longEntry.putShort(3, false));
  EXPECT_NE(std::string(traceGetError()).find("Wrong type 4"), std::string::npos);
  ASSERT_TRUE(longEntry.putLong(0x0A0B0C0D, true));
  EXPECT_EQ(ByteVec(longEntry.value, longEntry.value + 4), (ByteVec{0x0D, 0x0C, 0x0B, 0x0A}));
  // The bad count is set on a copy, because shortEntry must stay valid for the checks that follow.
  TiffHandler::IFDEntry two = shortEntry;
  two.count = 2;
  EXPECT_FALSE(TiffHandler::putIntToIFDEntry(two, 5, true));
  EXPECT_NE(std::string(traceGetError()).find("Bad count 2"), std::string::npos);
  // SHORT through putIntToIFDEntry leaves the last two bytes as they were.
  shortEntry.value[2] = 0x55;
  ASSERT_TRUE(TiffHandler::putIntToIFDEntry(shortEntry, 0x0102, true));
  EXPECT_EQ(ByteVec(shortEntry.value, shortEntry.value + 4), (ByteVec{0x02, 0x01, 0x55, 0x00}));
  TiffHandler::IFDEntry copy = shortEntry;
  EXPECT_EQ(ByteVec(copy.value, copy.value + 4), ByteVec(shortEntry.value, shortEntry.value + 4));
}

TEST(TiffPrivateTagFilter, RemovesPrivateEntries) {
  // The "limits" row fixes the boundary: 32785 stays and 32786 goes. In "three pages" the private
  // tags lie between public ones in the middle directory, so entries must close up in order
  // without breaking the chain. A directory that loses every entry stays in the chain with a count
  // of zero.
  struct Case {
    const char* name;
    std::vector<std::vector<uint16_t>> in;
    std::vector<std::vector<uint16_t>> out;
    uint32_t removed;
  } cases[] = {
      {"one directory", {{256, 273, 32781, 33432}}, {{256, 273, 32781}}, 1},
      {"limits", {{256, 32785, 32786, 65535}}, {{256, 32785}}, 2},
      {"nothing private", {{256, 257, 273}}, {{256, 257, 273}}, 0},
      {"three pages", {{256, 257}, {256, 40000, 257, 50000}, {256, 273}}, {{256, 257}, {256, 257}, {256, 273}}, 2},
      {"all private", {{33000, 34000}}, {{}}, 2},
  };
  for (const Case& c : cases) {
    for (bool little : {true, false}) {
      TRACE_SCOPE("test");
      const ByteVec original = buildTiff(c.in, little);
      ByteBuffer bytes = bufferOf(original);
      MEMRandomAccessStore store(&bytes);
      // Starting from 99 proves that the count is written even when nothing is removed.
      uint32_t removed = 99;
      ASSERT_TRUE(TiffPrivateTagFilter::removePrivateTags(store, removed)) << c.name << traceGetError();
      EXPECT_EQ(removed, c.removed) << c.name;
      const ByteVec filtered = bytes.toVector();
      EXPECT_EQ(filtered.size(), original.size()) << c.name;  // shrinks where it stands
      EXPECT_EQ(readTags(filtered), c.out) << c.name << (little ? " II" : " MM");
      if (c.removed == 0) {
        EXPECT_EQ(filtered, original) << c.name;  // not rewritten
      }
    }
  }
}

TEST(TiffPrivateTagFilter, HostileChains) {
  // Each damaged file must be refused with an error text. The loop also holds a private tag, so
  // the filter has something to remove before the chain returns to its start.
  ByteVec loop = buildTiff({{256, 33000}}, true);
  // The last four bytes are the closing link, 0 until now. In little-endian order, setting the
  // first of them to 8 makes the offset 8.
  loop[loop.size() - 4] = 8;  // the next directory is the first again
  ByteVec pastEnd = buildTiff({{256}}, true);
  // The first directory offset becomes 240, while the file has only 26 bytes.
  pastEnd[4] = 0xF0;
  ByteVec hugeCount = buildTiff({{256}}, true);
  // The entry count becomes 65535, which at 12 bytes each would need 786420 bytes.
  hugeCount[8] = 0xFF;
  hugeCount[9] = 0xFF;
  const ByteVec cases[] = {loop, pastEnd, hugeCount, ByteVec{'I', 'I', 42, 0}, ByteVec{}};
  for (const ByteVec& c : cases) {
    TRACE_SCOPE("test");
    ByteBuffer bytes = bufferOf(c);
    MEMRandomAccessStore store(&bytes);
    uint32_t removed = 0;
    EXPECT_FALSE(TiffPrivateTagFilter::removePrivateTags(store, removed));
    EXPECT_NE(std::string(traceGetError()), "");
  }
}

TEST(TiffPrivateTagFilter, RealFileStaysReadable) {
  TRACE_SCOPE("test");
  const std::string fixtures = tiffFixtures();
  TempDir dir;
  const std::string path = dir.file("private.tif");
  ASSERT_EQ(std::system(("cp '" + fixtures + "/bw-g4-msb2lsb.tif' '" + path + "' && tiffset -s 33432 'Quorvant test' '" +
                         path + "'")
                            .c_str()),
            0);
  {
    FILERandomAccessStore store;
    ASSERT_TRUE(store.open(path, true));
    uint32_t removed = 0;
    ASSERT_TRUE(TiffPrivateTagFilter::removePrivateTags(store, removed)) << traceGetError();
    EXPECT_EQ(removed, 1u);
    // The store is closed before libtiff opens the same path, so the library reads the finished
    // file.
    store.close();
  }
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  ASSERT_NE(tif, nullptr);
  char* copyright = nullptr;
  // TIFFGetField returns 0 for a tag that is not set.
  EXPECT_EQ(TIFFGetField(tif, TIFFTAG_COPYRIGHT, &copyright), 0);
  TIFFClose(tif);
  BitmapImage filtered, original;
  ASSERT_TRUE(filtered.loadFirstPage(path.c_str(), "tif", nullptr));
  ASSERT_TRUE(original.loadFirstPage((fixtures + "/bw-g4-msb2lsb.tif").c_str(), "tif", nullptr));
  // Equal pixels show that the strip offsets and the remaining tags still describe the image data
  // after the directory was shortened.
  EXPECT_EQ(imageRgb(filtered), imageRgb(original));
}
