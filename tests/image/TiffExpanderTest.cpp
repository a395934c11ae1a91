// The TIFF expander against files of tiffcp and of our own ntif writer: each
// is recorded as a compact TIFF bag by the test's compactor and must come
// back byte for byte; broken and hostile bags fail with their texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "core/Trace.h"
#include "image/ImageTestSupport.h"
#include "image/ImageWriterBitNormal.h"
#include "image/dic/DicConvert.h"
#include "image/dic/DicImage.h"
#include "image/TiffBagSupport.h"
#include "image/TiffTagFilter.h"
#include "image/tiffbag/BitStringQR04.h"
#include "image/tiffbag/ChunkSet.h"
#include "image/tiffbag/DicBagPages.h"
#include "image/tiffbag/TiffExpander.h"

using namespace tiffbagtest;

namespace {

// Runs the fixture script, or finds its output, through the image test support; the files compared
// against and the list naming them both live in this directory.
std::string bagFixtures() { return imagetest::scriptFixtures("tiffbag"); }

// Takes the names from list.txt, one per line and in list order, skipping empty lines. A missing
// list yields an empty vector rather than an error, so a caller that loops over the result needs
// its own check on the count.
std::vector<std::string> fixtureFiles() {
  std::ifstream list(bagFixtures() + "/list.txt");
  std::vector<std::string> names;
  for (std::string line; std::getline(list, line);)
    if (!line.empty()) names.push_back(line);
  return names;
}

// Expands with StandInPages, so the page images need not be a real DIC file and a failure points
// at the bag or the TIFF structure. The output is copied to out even when expansion fails; callers
// must look at the result first.
bool expand(const ByteVec& bag, ByteVec& out) {
  StandInPages pages;
  ByteBuffer input(bag), output;
  const bool ok = expandTiff(input, output, pages);
  out = output.toVector();
  return ok;
}

// Uses EXPECT_TRUE because the ASSERT macros return without a value and cannot be used in a
// function that returns a Bag. After a failed compaction the test therefore goes on with whatever
// the bag holds, and later failures may only be consequences of this one.
Bag compactFile(const std::string& path, const Options& o = Options()) {
  const ByteVec file = imagetest::readBytes(path);
  Bag bag;
  std::string why;
  Compactor compactor(file, path);
  EXPECT_TRUE(compactor.compact(o, bag, why)) << path << ": " << why;
  return bag;
}

}  // namespace

TEST(TiffExpander, TiffcpFilesComeBackByteForByte) {
  const auto names = fixtureFiles();
  // Stops here when the list is short or empty; otherwise the loop below would compare fewer
  // files, or none, and still pass.
  ASSERT_EQ(names.size(), 7u) << "fixture script failed, see fixtures/tiffbag.log";
  struct Variant {
    const char* name;
    // Initialised by position: the second value chooses implicit or explicit strips, the third
    // turns on the filler byte. All four are plain flags, so reordering the members of Options
    // would still compile but would test other variants than the names say.
    Options options;
  } variants[] = {
      {"implicit strips, trash string", {true, true, false, true}},
      {"explicit strips", {true, false, false, true}},
      {"filler byte where possible", {true, true, true, true}},
  };
  for (const std::string& name : names) {
    const std::string path = bagFixtures() + "/" + name;
    const ByteVec file = imagetest::readBytes(path);
    for (const Variant& v : variants) {
      TRACE_SCOPE("test");
      const Bag bag = compactFile(path, v.options);
      ByteVec out;
      ASSERT_TRUE(expand(bag.encode(), out)) << name << ", " << v.name << ": " << traceGetError();
      // Seeds for the bag fuzz target (stand-in pages: first byte 0).
      if (const char* seeds = std::getenv("QV_TIFFBAG_SEED_DIR"); seeds != nullptr && v.options.implicit) {
        // Only the two variants with implicit strips get here, and the "-fill" suffix keeps them
        // apart, so neither overwrites the other's seed for the same fixture.
        ByteVec seed{0};
        const ByteVec encoded = bag.encode();
        seed.insert(seed.end(), encoded.begin(), encoded.end());
        imagetest::writeBytes(std::string(seeds) + "/" + name + (v.options.fillMode ? "-fill" : "") + ".bag", seed);
      }
      // The size is compared on its own because its failure message shows both numbers, while the
      // byte comparison below only reports that the contents differ.
      EXPECT_EQ(out.size(), file.size()) << name << ", " << v.name;
      EXPECT_TRUE(out == file) << name << ", " << v.name;
    }
  }
  // Resolutions obligate: the min-is-black pages carry them in every IFD.
  for (const char* name : {"g4-MM-r30-5p.tif", "g4-II-one-1p.tif", "g4-II-r30-20p.tif"}) {
    TRACE_SCOPE("test");
    const std::string path = bagFixtures() + "/" + name;
    Options o;
    o.resOpt = false;
    const Bag bag = compactFile(path, o);
    // A dot separates the version from its option, as in "x.ResOpt". With resOpt off the compactor
    // must not announce the option, so no dot may appear.
    EXPECT_EQ(bag.version.find('.'), std::string::npos);
    ByteVec out;
    ASSERT_TRUE(expand(bag.encode(), out)) << name << ": " << traceGetError();
    EXPECT_TRUE(out == imagetest::readBytes(path)) << name;
  }
}

TEST(TiffExpander, NtifFilesComeBackByteForByte) {
  imagetest::TempDir dir;
  for (const char* name : {"g4-II-r30-3p.tif", "g4-MM-one-20p.tif", "g4-MM-r30-5p.tif"}) {
    TRACE_SCOPE("test");
    ByteVec ntif;
    // The converted bytes, not the fixture, are the reference from here on. They go through a
    // temporary file because compactFile reads its input by path.
    ASSERT_TRUE(tif2ntif(ntif, (bagFixtures() + "/" + name).c_str(), BitNormalTiff::kGroup4)) << traceGetError();
    const std::string path = dir.file(std::string(name) + ".ntif");
    imagetest::writeBytes(path, ntif);
    const Bag bag = compactFile(path);
    ByteVec out;
    ASSERT_TRUE(expand(bag.encode(), out)) << name << ": " << traceGetError();
    EXPECT_TRUE(out == ntif) << name;
  }
}

// The pages of the file segmented into a DIC image by tiff2dic and drawn
// back by the DIC page rendering.
class SegmentedPages : public DicBagPages {
 public:
  // Segmentation happens at construction and fills the image inherited from DicBagPages. The
  // default value of ok is set before this body runs, so the result assigned here stays.
  explicit SegmentedPages(const ByteVec& tiff) {
    std::vector<int32_t> warned;
    ok = tiff2dic(tiff, image(), warned);
  }
  bool readFile(const ByteVec&) override { return ok; }
  bool ok = false;
};

TEST(TiffExpander, DicPagesComeBackByteForByte) {
  for (const char* name : {"g4-II-r1-1p.tif", "g4-MM-r30-5p.tif", "g4-MM-one-20p.tif"}) {
    TRACE_SCOPE("test");
    const std::string path = bagFixtures() + "/" + name;
    const ByteVec file = imagetest::readBytes(path);
    SegmentedPages pages(file);
    // Checked before expanding, so that a failed segmentation is reported with its own trace text
    // and not as a failure of the expander.
    ASSERT_TRUE(pages.ok) << name << ": " << traceGetError();
    ByteBuffer input(compactFile(path).encode()), output;
    ASSERT_TRUE(expandTiff(input, output, pages)) << name << ": " << traceGetError();
    EXPECT_TRUE(output.toVector() == file) << name;
  }
}

// The whole road with the DIC file in the bag.
TEST(TiffExpander, BagsWithDicFilesComeBackByteForByte) {
  TRACE_SCOPE("test");
  for (const std::string& name : fixtureFiles()) {
    const std::string path = bagFixtures() + "/" + name;
    const ByteVec file = imagetest::readBytes(path);
    DicImage dic;
    std::vector<int32_t> warned;
    ASSERT_TRUE(tiff2dic(file, dic, warned)) << name << ": " << traceGetError();
    Bag bag = compactFile(path);
    ASSERT_TRUE(dic.writeFile(bag.pages)) << traceGetError();
    DicImage again;
    // Reading the DIC file back separately tells a fault in the DIC writer or reader from one in
    // the expander.
    ASSERT_TRUE(again.readFile(bag.pages, nullptr)) << name << ": the DIC file of these pages does not read back: "
                                                    << traceGetError();
    ByteBuffer input(bag.encode()), output;
    ASSERT_TRUE(expandTiff(input, output)) << name << ": " << traceGetError();
    EXPECT_TRUE(output.toVector() == file) << name;
  }
  ByteBuffer standIn(compactFile(bagFixtures() + "/g4-II-r1-1p.tif").encode()), none;
  EXPECT_FALSE(expandTiff(standIn, none));  // the stand-in pages are no DIC file
  EXPECT_NE(std::string(traceGetError()).find("Failed to read dic-image"), std::string::npos) << traceGetError();
}

TEST(TiffExpander, BrokenBagsFailWithTheirTexts) {
  // This bag has three pages and three IFDs, and the cases rely on that: removing one IFD gives "2
  // ifds, 3 dic-pages", and the offset cases address the indices 0 to 2.
  const Bag good = compactFile(bagFixtures() + "/g4-II-r30-3p.tif");
  // Each change damages one aspect of a copy of the good bag, and error is a part of the expected
  // text. The offsetInteger cases give raw two's-complement bytes: 01 00 00 00 08 is 2^32 + 8 and
  // FF 00 00 00 08 is -2^32 + 8. Both would become the plausible offset 8 if cut to 32 bits, so
  // they prove that the whole integer is examined.
  struct Case {
    const char* name;
    void (*change)(Bag&);
    const char* error;
  } cases[] = {
      {"lower-case version", [](Bag& b) { b.version = "x.resopt"; }, "Can't handle version x.resopt of compressed file"},
      {"appended character", [](Bag& b) { b.version = "x.ResOptX"; }, "Can't handle version x.ResOptX of compressed file"},
      {"version before the dot", [](Bag& b) { b.version = "ResOpt.x"; }, "Can't handle version ResOpt.x of compressed file"},
      {"fewer IFDs than pages", [](Bag& b) { b.ifds.pop_back(); }, "Document size mismatch, 2 ifds, 3 dic-pages"},
      {"two filler bytes", [](Bag& b) { b.trashTag = 0x81; b.trash = {0, 0}; }, "Assertion, trash-string of unexpected length 2"},
      {"short trash", [](Bag& b) { b.trash.pop_back(); }, "Assertion, trash-string too short"},
      {"two IFDs at one offset", [](Bag& b) { b.ifds[1].first = b.ifds[0].first; }, "Overlapping chunks"},
      {"short IFD record", [](Bag& b) { b.ifds[0].second.resize(1); }, "IFD record of 1 bytes"},
      {"more tags than bytes", [](Bag& b) { b.ifds[0].second[0] = 0x40; }, "IFD record of"},
      {"bit string cut", [](Bag& b) { b.ifds[0].second.resize(b.ifds[0].second.size() - 40); }, "TiffExpander::expandIFD/"},
      {"IFD offset beyond the data", [](Bag& b) { b.ifds[2].first = 0x7FFFFFF0; }, "beyond the file limit"},
      // Offsets are read in full: 2^70, 2^32 + 8, -1 and -2^32 + 8 are no valid offsets.
      {"IFD offset 2^70", [](Bag& b) { b.offsetInteger[0] = ByteVec{0x40, 0, 0, 0, 0, 0, 0, 0, 0}; }, "beyond the file limit"},
      {"IFD offset 2^32 + 8", [](Bag& b) { b.offsetInteger[0] = ByteVec{0x01, 0, 0, 0, 8}; }, "beyond the file limit"},
      {"IFD offset -1", [](Bag& b) { b.offsetInteger[1] = ByteVec{0xFF}; }, "negative IFD offset"},
      {"IFD offset -2^32 + 8", [](Bag& b) { b.offsetInteger[2] = ByteVec{0xFF, 0, 0, 0, 8}; }, "negative IFD offset"},
      {"page without rows",
       [](Bag& b) { b.pages = encodePages({Page{10, 0, {}}, Page{8, 1, {{0}}}, Page{8, 1, {{0}}}}); },
       "page 0 of 10 x 0 pixels"},
  };
  for (const Case& c : cases) {
    TRACE_SCOPE("test");
    // A fresh copy for each case keeps the damage of one from reaching the next.
    Bag bag = good;
    c.change(bag);
    ByteVec out;
    EXPECT_FALSE(expand(bag.encode(), out)) << c.name;
    EXPECT_NE(std::string(traceGetError()).find(c.error), std::string::npos) << c.name << ": " << traceGetError();
  }
  // The structure around the records.
  const ByteVec encoded = good.encode();
  // These bags are built from DER elements directly, since Bag can only encode the regular outer
  // structure. In the first, 30 05 announces a sequence of five bytes but a single one follows;
  // 0x31 is a set where the sequence 0x30 is required; and a bit string with the content {0} has
  // no unused bits and no data, hence no header bits.
  struct Raw {
    const char* name;
    ByteVec bag;
    const char* error;
  } raws[] = {
      {"not DER", {0x30, 0x05, 0x01}, "Could not parse bag"},
      {"no sequence", der(0x31, {}), "no sequence"},
      {"two elements", der(0x30, cat({derInt(1), derInt(2)})), "wrong sequence size(2)"},
      {"two images", der(0x30, cat({der(0x30, cat({derInt(1), derInt(1), der(0x13, {'v'})})),
                                    der(0xA0, cat({der(0x04, {}), der(0x04, {})})), der(0xA1, {})})),
       "Invalid size of image object 2"},
      {"header not a bit string",
       der(0x30, cat({der(0x30, cat({derInt(1), derInt(1), der(0x13, {'v'})})), der(0xA0, der(0x04, {})),
                      der(0xA1, cat({der(0x04, {1}), der(0x30, {})}))})),
       "no bit-string"},
      {"no header bits",
       der(0x30, cat({der(0x30, cat({derInt(1), derInt(1), der(0x13, {'v'})})), der(0xA0, der(0x04, {})),
                      der(0xA1, cat({der(0x03, {0}), der(0x30, {})}))})),
       "missing header-bits"},
      {"layout of one element",
       der(0x30, cat({der(0x30, cat({derInt(1), derInt(1), der(0x13, {'v'})})), der(0xA0, der(0x04, {})),
                      der(0xA1, der(0x03, {7, 0x80}))})),
       ""},
  };
  for (const Raw& r : raws) {
    TRACE_SCOPE("test");
    ByteVec out;
    EXPECT_FALSE(expand(r.bag, out)) << r.name;
    EXPECT_NE(std::string(traceGetError()).find(r.error), std::string::npos) << r.name << ": " << traceGetError();
  }
  // Every prefix of a good bag fails cleanly.
  for (size_t n = 0; n < encoded.size(); n += 7) {
    TRACE_SCOPE("test");
    ByteVec out;
    // The lengths run 0, 7, 14 and so on, starting with an empty bag. They stay below the full
    // size, because the complete bag would expand and break the expectation.
    EXPECT_FALSE(expand(ByteVec(encoded.begin(), encoded.begin() + static_cast<std::ptrdiff_t>(n)), out)) << n;
  }
}

TEST(TiffExpander, WithoutTrashTheFileEndsAtTheLastStructure) {
  const std::string path = bagFixtures() + "/g4-MM-r30-5p.tif";
  const ByteVec file = imagetest::readBytes(path);
  Options o;
  o.withTrash = false;
  ByteVec out;
  ASSERT_TRUE(expand(compactFile(path, o).encode(), out)) << traceGetError();
  // Must be an ASSERT: the loop below indexes out with positions of file.
  ASSERT_EQ(out.size(), file.size());
  // Bytes outside the gaps are the file's.
  Bag withTrash = compactFile(path);
  size_t differing = 0;
  for (size_t i = 0; i < file.size(); ++i) differing += out[i] != file[i];
  // An upper bound and not an equality, because a byte in a gap can happen to equal the one the
  // expander puts there without the trash.
  EXPECT_LE(differing, withTrash.trash.size());
}

TEST(BitStringQR04, ReadsAndWrites) {
  TRACE_SCOPE("test");
  BitStringQR04 s;
  // Writes 101010101. The highest bit written is number 8, but the size counts whole bytes, so it
  // is 16, and the seven bits left over read as zero: AA 80.
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(s.putBit(i % 2 == 0));
  EXPECT_EQ(s.getHighestBit(), 8);
  EXPECT_EQ(s.sizeInBits(), 16);
  ByteBuffer bytes;
  s.getBitString(bytes);
  ASSERT_EQ(bytes.size(), 2);
  EXPECT_EQ(bytes.at(0), 0xAA);
  EXPECT_EQ(bytes.at(1), 0x80);
  EXPECT_FALSE(s.setBitPos(16));
  EXPECT_NE(std::string(traceGetError()).find("Invalid bit position 16, size=16"), std::string::npos);
  // Positions are limited by the size in whole bytes, not by the last bit written: 15 is accepted
  // although writing stopped at bit 8.
  EXPECT_TRUE(s.setBitPos(15));

  struct Case {
    ByteVec bytes;
    uint32_t shortValue, longValue;
  } words{{0x12, 0x34, 0x56, 0x78}, 0x1234, 305419896};
  BitStringQR04 w;
  for (uint8_t b : words.bytes) w.putByte(b);
  uint32_t v = 0;
  // Writing leaves the position behind the last byte, so each read has to go back to the start
  // first. Values are big-endian: 12 34 gives 0x1234, and all four bytes give 0x12345678, which is
  // 305419896.
  w.setBitPos(0);
  ASSERT_TRUE(w.getUnsignedShort(v));
  EXPECT_EQ(v, words.shortValue);
  w.setBitPos(0);
  ASSERT_TRUE(w.getLong(v));
  EXPECT_EQ(v, words.longValue);
  bool bit = false;
  // Reading the 32-bit value moved the position to 32, the end of the string, so one more bit must
  // be refused.
  EXPECT_FALSE(w.getBit(bit));
  EXPECT_NE(std::string(traceGetError()).find("Invalid bit position 32"), std::string::npos);

  // Dynamic integers of group 4 as written by the test's own writer.
  struct Dyn {
    const char* bits;
    uint32_t value;
    int32_t used;
  } dyns[] = {{"0000", 0, 4}, {"1000", 1, 4}, {"1010", 5, 4}, {"1110", 7, 4}, {"000110000", 8, 9}};
  for (const Dyn& d : dyns) {
    BitStringQR04 b;
    for (const char* p = d.bits; *p; ++p) b.putBit(*p == '1');
    b.setBitPos(0);
    ASSERT_TRUE(b.getDynamicInteger(v, 4)) << d.bits;
    EXPECT_EQ(v, d.value) << d.bits;
    EXPECT_EQ(b.getBitPos(), d.used) << d.bits;
    BitWriter writer;
    // Only the length of the writer's encoding is compared here; the bits themselves come from the
    // table.
    writer.dynamic(d.value);
    EXPECT_EQ(writer.n, d.used) << d.value;
  }
  BitStringQR04 two;
  two.putBit(true);
  two.putBit(false);
  two.setBitPos(0);
  // Fixed-width integers are read highest bit first, unlike the dynamic ones above, so the bits 1
  // and 0 give 2 and not 1.
  ASSERT_TRUE(two.getNBitInteger(v, 2));
  EXPECT_EQ(v, 2u);
}

TEST(ChunkSet, MergesAndRefuses) {
  TRACE_SCOPE("test");
  ChunkSet set(100);
  ASSERT_TRUE(set.addChunk(0, 8));
  ASSERT_TRUE(set.addChunk(20, 10));
  ASSERT_TRUE(set.addChunk(8, 12));  // touches both
  ASSERT_TRUE(set.addChunk(60, 10));
  // Two merged chunks plus the sentinel at the total length. The chunk (8,12) covers 8 to 20 and
  // so joins (0,8) and (20,10) into (0,30).
  ASSERT_EQ(set.chunks().size(), 3u);
  EXPECT_EQ(set.chunks()[0], ChunkSet::Chunk(0, 30));
  EXPECT_EQ(set.chunks()[1], ChunkSet::Chunk(60, 10));
  ChunkSet gaps(0);
  set.getGaps(gaps);
  // The gaps are what the chunks leave free of the 100 bytes, 30 to 60 and 70 to 100; the result
  // carries no sentinel of its own.
  ASSERT_EQ(gaps.chunks().size(), 2u);
  EXPECT_EQ(gaps.chunks()[0], ChunkSet::Chunk(30, 30));
  EXPECT_EQ(gaps.chunks()[1], ChunkSet::Chunk(70, 30));
  // A chunk ending at the total length takes over the end sentinel.
  ChunkSet full(10);
  ASSERT_TRUE(full.addChunk(0, 4));
  ASSERT_TRUE(full.addChunk(4, 6));
  ASSERT_EQ(full.chunks().size(), 1u);
  EXPECT_EQ(full.chunks()[0], ChunkSet::Chunk(0, 10));
  // Tried against the set holding (0,30) and (60,10). The first starts inside its predecessor, the
  // second ends at 65 and runs into its successor, the third starts in a gap but ends at 105, and
  // the last starts beyond the total length. Overlap texts name the chunk with the lower offset
  // first, whichever was being added.
  struct Bad {
    int64_t offset, length;
    const char* error;
  } bads[] = {{25, 10, "Overlapping chunks, (0,30) and (25,10)"},
              {50, 15, "Overlapping chunks, (50,15) and (60,10)"},
              {75, 30, "Chunk (75,30) out-of-range, totalLength=100"},
              {200, 1, "Assertion, could not add chunk (200,1), totalLength=100"}};
  for (const Bad& b : bads) {
    EXPECT_FALSE(set.addChunk(b.offset, b.length));
    EXPECT_NE(std::string(traceGetError()).find(b.error), std::string::npos) << traceGetError();
  }
  EXPECT_EQ(TiffCXCommon::getVersionName(0), "ResOpt");
  EXPECT_EQ(TiffCXCommon::getVersionName(-1), "");
}
