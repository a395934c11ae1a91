// The fax codecs: bit patterns of the coders, the decoder's repair rules,
// and bit compatibility with libtiff's CCITT codec in both directions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/Trace.h"
#include "image/Fax3Compressor.h"
#include "image/FaxDecoder.h"
#include "image/FaxEncoder.h"
#include "image/FaxTestSupport.h"
#include "../core/TraceTestSupport.h"

namespace {

// Codes pages with the Group 4 and Group 3 coders, decodes them again and compares pixels or exact
// bits, with libtiff as the second opinion. encodeG4 feeds rows to an encoder, then takes over the
// extracted buffer, which must be released with std::free; encodeG3 builds a strip through one
// shared bit accumulator. decodeOurs opens a stream, sets the fill order and reads the rows in
// sequence, because a Group 4 row is coded against the one before it. bitString and bitsToBytes
// turn bytes into readable bits and back, so that codes can be written as text.
ByteVec encodeG4(const Page& page) {
  Fax4Encoder* e = createFax4Encoder(page.width);
  EXPECT_NE(e, nullptr);
  if (e == nullptr) return {};
  for (int32_t y = 0; y < page.height; ++y) EXPECT_EQ(fax4EncodeLine(e, page.row(y)), 0);
  int32_t n = 0, w = 0, rows = 0;
  uchar* bytes = nullptr;
  EXPECT_EQ(fax4ExtractData(e, &n, &bytes, &w, &rows), 0);
  EXPECT_EQ(w, page.width);
  EXPECT_EQ(rows, page.height);
  ByteVec out(bytes, bytes + n);
  std::free(bytes);
  return out;
}

// The strip of the bit-normalised "tif3" page: EOL, rows with EOLs, RTC.
ByteVec encodeG3(const Page& page) {
  ByteBuffer out;
  // Holds the bits that do not yet fill a byte. All calls for one strip must share it, or the
  // codes would lose their tails between rows.
  BitAccu accu;
  Fax3Codes::addEOL(out, accu);
  for (int32_t y = 0; y < page.height; ++y) EXPECT_TRUE(Fax3Compressor::compressStrip(page.row(y), page.width, out, accu));
  Fax3Codes::addRTC(out, accu);
  accu.flush(out);
  return out.toVector();
}

// Decodes rows with our decoder; -1 results are counted.
Page decodeOurs(const ByteVec& data, int32_t width, int32_t height, bool g4, bool msbFirst, int* failures = nullptr) {
  Page out(width, height);
  Fax4DecodeStream* s = openFax4DecodeStream(data.data(), static_cast<int32_t>(data.size()), width);
  EXPECT_NE(s, nullptr);
  if (s == nullptr) return out;
  // The bytes do not tell their own bit order, so it has to be set before the first row.
  setFax4DecodeFillOrder(s, msbFirst);
  int failed = 0;
  for (int32_t y = 0; y < height; ++y)
    if ((g4 ? fax4DecodeRow(s, out.row(y)) : fax3DecodeRow(s, out.row(y))) != 0) ++failed;
  closeFax4DecodeStream(s);
  if (failures != nullptr) *failures = failed;
  // Bits past the width in a row's last byte are no pixels; clearing them lets the comparison rest
  // on pixels alone.
  out.clearPadding();
  return out;
}

std::string bitString(const ByteVec& bytes, size_t nbits) {
  std::string s;
  // Bit 0 is the most significant bit of byte 0, so 0xA0 begins 101. The caller must make sure
  // that nbits does not run past the bytes.
  for (size_t i = 0; i < nbits; ++i) s += (bytes[i / 8] >> (7 - i % 8)) & 1 ? '1' : '0';
  return s;
}

ByteVec bitsToBytes(const std::string& bits) {
  ByteVec out((bits.size() + 7) / 8, 0);
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i] == '1') out[i / 8] |= static_cast<uchar>(0x80 >> (i % 8));
  return out;
}

}  // namespace

// ---- Group 4 coder ------------------------------------------------------------

TEST(Fax4Encoder, CodesOfSingleRows) {
  const int32_t w = 1728;
  struct Case {
    const char* name;
    void (*paint)(Page&);
    // A single row is coded against an imaginary white line. With the last pixel of 1728 black,
    // the change lies at 1727, one left of the reference line's end: VL1 (010), then V0 (1) for
    // the end. A run that make-up codes cover exactly, like 2624 = 2560 + 64, still needs the
    // terminating code for 0.
    std::string bits;  // expected leading bits of the data
  } cases[] = {
      {"all white: V0", [](Page&) {}, "1"},
      {"last pixel black: VL1 V0", [](Page& p) { p.set(p.width - 1, 0, true); }, "0101"},
      {"black 100..199: H W100 B100 V0", [](Page& p) { p.fillRect(100, 0, 100, 1, true); },
       // H, white make-up 64 + term 36, black make-up 64 + term 36, V0
       "001" "11011" "00010101" "0000001111" "000011010100" "1"},
      {"white 2623 then black: H 2560 + 63", [](Page& p) { p.fillRect(2623, 0, p.width - 2623, 1, true); },
       "001" "000000011111" "00110100"},
      {"white 2624 then black: H 2560 + 64 + 0", [](Page& p) { p.fillRect(2624, 0, p.width - 2624, 1, true); },
       "001" "000000011111" "11011" "00110101"},
  };
  for (const Case& c : cases) {
    // Names containing 262 get a page 3000 wide, since their runs do not fit into 1728 pixels.
    // Renaming a case can therefore change its width.
    Page p(std::string(c.name).find("262") != std::string::npos ? 3000 : w, 1);
    c.paint(p);
    const ByteVec coded = encodeG4(p);
    ASSERT_GE(coded.size() * 8, c.bits.size()) << c.name;
    EXPECT_EQ(bitString(coded, c.bits.size()), c.bits) << c.name;
    EXPECT_EQ(decodeOurs(coded, p.width, 1, true, true), p) << c.name;
  }
}

TEST(Fax4Encoder, EightWhiteRowsAreOneByte) {
  Page p(1728, 8);
  // Each row is one V0 bit, so eight ones fill the byte exactly, and fax4ExtractData adds no end
  // mark.
  EXPECT_EQ(encodeG4(p), ByteVec{0xFF});
}

TEST(Fax4Encoder, RejectsBadWidthAndStdioTargetWorks) {
  EXPECT_EQ(createFax4Encoder(0), nullptr);
  // What the encoder writes the decoder reads: rows of at most 65535 pixels.
  EXPECT_EQ(createFax4Encoder(65536), nullptr);
  Fax4Encoder* widest = createFax4Encoder(65535);
  ASSERT_NE(widest, nullptr);
  freeFax4Encoder(widest);
  FILE* f = std::tmpfile();
  Fax4EncodeStream* s = openFax4EncodeStream(kFax4TargetStdio, f, 16, 150);
  ASSERT_NE(s, nullptr);
  const uchar row[2] = {0, 0};
  EXPECT_EQ(fax4EncodeRow(s, row), 0);
  // Closing the stream leaves the FILE open: the test still reads its position and closes it
  // afterwards. The single V0 bit is filled up to one byte.
  EXPECT_EQ(closeFax4EncodeStream(s), 0);
  EXPECT_EQ(std::ftell(f), 1);
  std::fclose(f);
}

TEST(Fax4Encoder, FailedFlushIsReported) {
  FILE* f = std::fopen("/dev/full", "wb");
  ASSERT_NE(f, nullptr) << "no /dev/full";
  // Unbuffered, so that the failing write shows up inside the encoder and not first in fclose.
  std::setvbuf(f, nullptr, _IONBF, 0);
  Page p = makeTestPage(4000, 60, 7);
  Fax4EncodeStream* s = openFax4EncodeStream(kFax4TargetStdio, f, p.width, 150);
  ASSERT_NE(s, nullptr);
  int rc = 0;
  // Results are 0 or -1, and -1 has all bits set, so one failure in a row or in the close keeps rc
  // at -1.
  for (int32_t y = 0; y < p.height; ++y) rc |= fax4EncodeRow(s, p.row(y));
  rc |= closeFax4EncodeStream(s);
  EXPECT_EQ(rc, -1);
  std::fclose(f);
}

// ---- Group 3 compressor -----------------------------------------------------------

TEST(Fax3Compressor, AccumulatorAndEol) {
  {
    ByteBuffer out;
    BitAccu accu;
    Fax3Codes::addEOL(out, accu);
    // The code is eleven zeros and a one; with nothing pending, four fill zeros come first so that
    // it ends on a byte.
    EXPECT_EQ(out.toVector(), (ByteVec{0x00, 0x01}));
  }
  {
    ByteBuffer out;
    BitAccu accu;
    accu.add(0xA, 4, out);  // 4 pending: no fill bits
    Fax3Codes::addEOL(out, accu);
    EXPECT_EQ(out.toVector(), (ByteVec{0xA0, 0x01}));
    EXPECT_EQ(accu.pending(), 0);
  }
  {
    ByteBuffer out;
    BitAccu accu;
    accu.flush(out);
    accu.add(0x5, 3, out);
    accu.flush(out);
    // A flush with nothing pending still writes a zero byte; then 101 is padded to 0xA0. Because
    // the bits stay pending, going on after a flush would write them twice.
    EXPECT_EQ(out.toVector(), (ByteVec{0x00, 0xA0}));
    EXPECT_EQ(accu.pending(), 3);  // the flush keeps the bits
  }
  for (int p = 0; p < 8; ++p) {
    ByteBuffer out;
    BitAccu accu;
    // Fill zeros make the EOL end on a byte: with p = 5, seven of them give 5 + 7 + 12 = 24 bits;
    // with p = 4 none are needed.
    accu.add(0x7F, p, out);
    Fax3Codes::addEOL(out, accu);
    EXPECT_EQ(accu.pending(), 0) << p;
    ASSERT_GE(out.size(), 2);
    EXPECT_EQ(out.data()[out.size() - 1], 0x01) << p;
  }
}

TEST(Fax3Compressor, RunCodes) {
  TRACE_SCOPE("test");  // keeps the thread's error text
  struct Case {
    int32_t run;
    int color;
    // Runs beyond 2560 repeat that make-up code: 5200 is 2560 + 2560 + 64 + 16, the last as the
    // terminating code.
    std::string bits;
  } cases[] = {
      {0, Fax3Codes::kWhite, "00110101"},
      {1728, Fax3Codes::kWhite, "010011011" "00110101"},
      {2561, Fax3Codes::kBlack, "000000011111" "010"},
      {5200, Fax3Codes::kWhite, "000000011111" "000000011111" "11011" "101010"},
      {63, Fax3Codes::kBlack, "000001100111"},
  };
  for (const Case& c : cases) {
    ByteBuffer out;
    BitAccu accu;
    int32_t bits = 0, coded = 0;
    ASSERT_TRUE(Fax3Codes::getRunLengthCode(c.run, c.color, out, bits, coded, accu));
    EXPECT_EQ(bits, static_cast<int32_t>(c.bits.size())) << c.run;
    EXPECT_EQ(coded, c.run);
    accu.flush(out);
    EXPECT_EQ(bitString(out.toVector(), c.bits.size()), c.bits) << c.run;
  }
  ByteBuffer out;
  BitAccu accu;
  int32_t bits = 0, coded = 0;
  EXPECT_FALSE(Fax3Codes::getRunLengthCode(5, 2, out, bits, coded, accu));
  EXPECT_NE(std::string(traceGetError()).find("No table available for this color."), std::string::npos);
}

TEST(Fax3Compressor, RowsAndStrip) {
  {  // first byte 0x60: white 1, black 2, white width - 3
    Page p(16, 1);
    // 0x60 is 01100000: one white pixel (000111), two black (11) and the remaining 13 white
    // (000011), 14 bits in all.
    p.row(0)[0] = 0x60;
    ByteBuffer out;
    BitAccu accu;
    ASSERT_TRUE(Fax3Compressor::compressStrip(p.row(0), 16, out, accu));
    accu.flush(out);
    EXPECT_EQ(bitString(out.toVector(), 14), std::string("000111") + "11" + "000011");
  }
  {  // one all-white row of 1728
    Page p(1728, 1);
    const ByteVec strip = encodeG3(p);
    const std::string expect = std::string("0000000000000001") + "010011011" + "00110101";
    EXPECT_EQ(bitString(strip, expect.size()), expect);
    // leading EOL, row codes (17 bits) with 3 fill bits and its EOL, RTC, flush
    EXPECT_EQ(strip.size(), 2u + 4u + 6u * 2u + 1u);
    // The flush has nothing pending after the last EOL, hence the empty byte behind that EOL's
    // 0x01. The row takes 17 + 3 + 12 = 32 bits, so the RTC begins on a byte boundary and each of
    // its six EOLs takes two bytes.
    EXPECT_EQ(strip.back(), 0x00);
    EXPECT_EQ(strip[strip.size() - 2], 0x01);
  }
}

// ---- decoder -----------------------------------------------------------------------

TEST(FaxDecoder, SingleV0AndBlackStart) {
  const ByteVec v0 = bitsToBytes("1");
  Page white = decodeOurs(v0, 100, 1, true, true);
  EXPECT_EQ(white, Page(100, 1));
  // H, white 0, black 3, then V0 to the end: the row starts black.
  const ByteVec blackStart = bitsToBytes(std::string("001") + "00110101" + "10" + "1");
  Fax4DecodeStream* s = openFax4DecodeStream(blackStart.data(), static_cast<int32_t>(blackStart.size()), 16);
  ASSERT_NE(s, nullptr);
  // Filled with a pattern that is neither black nor white, so the decoder must write the white
  // pixels as well as the black ones.
  uchar row[2] = {0x55, 0x55};
  EXPECT_EQ(fax4DecodeRow(s, row), 0);
  EXPECT_EQ(row[0], 0xE0);
  EXPECT_EQ(row[1], 0x00);
  closeFax4DecodeStream(s);
}

TEST(FaxDecoder, WidthOneAndPaddingBitsKept) {
  const ByteVec v0 = bitsToBytes("0101");  // VL1 (white 0), V0 (black 1)
  Fax4DecodeStream* s = openFax4DecodeStream(v0.data(), 1, 1);
  ASSERT_NE(s, nullptr);
  // 0x3C is 00111100 and becomes 10111100: the seven bits beyond the width keep their old values.
  uchar row[1] = {0x3C};
  EXPECT_EQ(fax4DecodeRow(s, row), 0);
  EXPECT_EQ(row[0], 0xBC);  // only the most significant bit painted
  closeFax4DecodeStream(s);
  EXPECT_EQ(openFax4DecodeStream(v0.data(), 1, 0), nullptr);
  EXPECT_EQ(openFax4DecodeStream(v0.data(), 1, 65536), nullptr);
}

TEST(FaxDecoder, TruncatedGroup4) {
  TRACE_SCOPE("test");  // keeps the thread's error text
  Page p = makeTestPage(800, 40, 3);
  ByteVec coded = encodeG4(p);
  coded.resize(coded.size() / 2);
  Fax4DecodeStream* s = openFax4DecodeStream(coded.data(), static_cast<int32_t>(coded.size()), p.width);
  ASSERT_NE(s, nullptr);
  Page out(p.width, p.height);
  // Counts the good rows, so y ends at the first row that fails and out.row(y) is the one examined
  // below.
  int32_t y = 0;
  while (y < p.height && fax4DecodeRow(s, out.row(y)) == 0) ++y;
  ASSERT_LT(y, p.height);
  const std::string error = traceGetError();
  EXPECT_TRUE(error.find("Premature EOF:pos=") != std::string::npos ||
              error.find("Premature EOL") != std::string::npos)
      << error;
  // The failure is lasting, as every later row is coded relative to the broken one.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(fax4DecodeRow(s, out.row(y)), -1);
  Page empty(p.width, 1);
  EXPECT_EQ(std::memcmp(out.row(y), empty.row(0), static_cast<size_t>(p.rowSize())), 0);  // completed with white
  closeFax4DecodeStream(s);
}

TEST(FaxDecoder, GroupFourEndsAtEofbRow) {
  TRACE_SCOPE("test");  // keeps the thread's error text
  // Coded row, then EOFB: one more row meets the EOL and fails.
  const ByteVec data = bitsToBytes(std::string("1") + "000000000001" "000000000001");
  Fax4DecodeStream* s = openFax4DecodeStream(data.data(), static_cast<int32_t>(data.size()), 64);
  ASSERT_NE(s, nullptr);
  uchar row[8];
  EXPECT_EQ(fax4DecodeRow(s, row), 0);
  EXPECT_EQ(fax4DecodeRow(s, row), -1);
  EXPECT_NE(std::string(traceGetError()).find("Premature EOL in Fax4-data"), std::string::npos);
  EXPECT_EQ(fax4DecodeRow(s, row), -1);
  closeFax4DecodeStream(s);
}

TEST(FaxDecoder, FillOrderMustBeSet) {
  Page p = makeTestPage(300, 30, 11);
  ByteVec coded = encodeG4(p);
  ByteVec lsb = coded;
  const uchar* rev = getBitReversalTable(true);
  for (uchar& b : lsb) b = rev[b];
  EXPECT_EQ(decodeOurs(lsb, p.width, p.height, true, false), p);
  // With the wrong setting the same bytes must not give the page, which shows that the setting
  // takes effect.
  EXPECT_NE(decodeOurs(lsb, p.width, p.height, true, true), p);
}

TEST(FaxDecoder, GroupThreeRowsAndBeyondTheLast) {
  TRACE_SCOPE("test");  // keeps the thread's error text
  Page p = makeTestPage(1728, 20, 5);
  const ByteVec strip = encodeG3(p);
  Fax4DecodeStream* s = openFax4DecodeStream(strip.data(), static_cast<int32_t>(strip.size()), p.width);
  ASSERT_NE(s, nullptr);
  Page out(p.width, p.height);
  for (int32_t y = 0; y < p.height; ++y) ASSERT_EQ(fax3DecodeRow(s, out.row(y)), 0) << y;
  out.clearPadding();
  EXPECT_EQ(out, p);
  // Cleared so that the text found below can only stem from the extra row.
  traceClearError();
  Page extra(p.width, 1);
  std::memset(extra.row(0), 0xFF, static_cast<size_t>(extra.rowSize()));
  // Unlike in Group 4, a missing Group 3 row is no failure: the decoder meets the RTC, reports it,
  // paints the row white and returns 0. The 0xFF fill proves that it really paints.
  EXPECT_EQ(fax3DecodeRow(s, extra.row(0)), 0);
  EXPECT_NE(std::string(traceGetError()).find("Premature EOL:pos=0, lastx=1728"), std::string::npos);
  extra.clearPadding();
  EXPECT_EQ(extra, Page(p.width, 1));
  closeFax4DecodeStream(s);
}

TEST(FaxDecoder, HostileDataStaysInBounds) {
  // Long series of zero-length runs, codes that move backwards, junk.
  std::string zeroRuns;
  // Each group codes no pixels, so the position stands still while bits are consumed.
  for (int i = 0; i < 500; ++i) zeroRuns += "001" "00110101" "0000110111";  // H W0 B0
  std::string backwards;
  for (int i = 0; i < 200; ++i) backwards += "0000010";  // VL3
  std::string makeUps;
  // Adds up to 12,800,000 pixels, far past any row here.
  for (int i = 0; i < 5000; ++i) makeUps += "000000011111";  // 2560s
  std::mt19937 rng(1);
  ByteVec junk(4000);
  for (uchar& b : junk) b = static_cast<uchar>(rng());
  const ByteVec cases[] = {bitsToBytes(zeroRuns), bitsToBytes(backwards), bitsToBytes("001" + makeUps), junk,
                           ByteVec{}, ByteVec{0x00}, ByteVec(64, 0xFF)};
  for (const ByteVec& data : cases) {
    for (int32_t width : {1, 7, 64, 1728}) {
      for (bool g4 : {true, false}) {
        Fax4DecodeStream* s = openFax4DecodeStream(data.data(), static_cast<int32_t>(data.size()), width);
        ASSERT_NE(s, nullptr);
        // Just large enough for the width, so that a write past the row would leave the buffer.
        // Results are ignored: the calls only have to return.
        ByteVec row(static_cast<size_t>((width + 7) / 8));
        for (int y = 0; y < 50; ++y) (g4 ? fax4DecodeRow : fax3DecodeRow)(s, row.data());
        closeFax4DecodeStream(s);
      }
    }
  }
}

// ---- bit compatibility with libtiff ---------------------------------------------------

struct InteropCase {
  int32_t width;
  int32_t height;
  unsigned seed;
};
// Widths sit on both sides of byte and 64-bit borders, 1728 is the usual fax width, and 2561 and
// 5300 leave room for runs that need the 2560 make-up code.
const InteropCase kInterop[] = {{1, 5, 1},    {7, 9, 2},     {8, 8, 3},     {9, 20, 4},    {63, 30, 5},
                                {64, 31, 6},  {65, 17, 7},   {1728, 80, 8}, {2561, 12, 9}, {5300, 10, 10},
                                {333, 100, 11}};

TEST(FaxInterop, LibtiffDecodesOurGroup4) {
  TempDir dir;
  for (const InteropCase& c : kInterop) {
    const Page p = makeTestPage(c.width, c.height, c.seed);
    const ByteVec coded = encodeG4(p);
    const Page theirs = decodeWithLibtiff(dir.file("g4.tif"), coded.data(), coded.size(), c.width, c.height,
                                          COMPRESSION_CCITTFAX4);
    EXPECT_EQ(theirs, p) << c.width << "x" << c.height;
  }
}

TEST(FaxInterop, LibtiffDecodesOurGroup3) {
  TempDir dir;
  for (const InteropCase& c : kInterop) {
    const Page p = makeTestPage(c.width, c.height, c.seed);
    const ByteVec coded = encodeG3(p);
    // The strip has fill bits before its EOLs, and libtiff must read it whether or not the option
    // announces them.
    for (uint32_t options : {0u, static_cast<uint32_t>(GROUP3OPT_FILLBITS)}) {
      const Page theirs = decodeWithLibtiff(dir.file("g3.tif"), coded.data(), coded.size(), c.width, c.height,
                                            COMPRESSION_CCITTFAX3, options);
      EXPECT_EQ(theirs, p) << c.width << "x" << c.height << " options " << options;
    }
  }
}

TEST(FaxInterop, WeDecodeLibtiffData) {
  TempDir dir;
  struct Kind {
    uint16_t compression;
    uint32_t options;
    bool g4;
  } kinds[] = {{COMPRESSION_CCITTFAX4, 0, true},
               {COMPRESSION_CCITTFAX3, 0, false},
               {COMPRESSION_CCITTFAX3, GROUP3OPT_FILLBITS, false}};
  for (const InteropCase& c : kInterop) {
    const Page p = makeTestPage(c.width, c.height, c.seed);
    for (const Kind& k : kinds) {
      for (uint16_t fill : {FILLORDER_MSB2LSB, FILLORDER_LSB2MSB}) {
        const std::string path = dir.file("in.tif");
        ASSERT_TRUE(writeWithLibtiff(path, p, k.compression, fill, k.options));
        // Raw bytes keep the fill order of the file, so the decoder has to be told which one it
        // is.
        const ByteVec raw = readRawStrip(path);
        ASSERT_FALSE(raw.empty());
        int failures = 0;
        const Page ours = decodeOurs(raw, c.width, c.height, k.g4, fill == FILLORDER_MSB2LSB, &failures);
        // Pixels alone would not show a row that failed but was repaired correctly, and the count
        // would not show a Group 3 repair, which returns 0; so both are checked.
        EXPECT_EQ(failures, 0);
        EXPECT_EQ(ours, p) << c.width << "x" << c.height << " compression " << k.compression << " fill " << fill
                           << " options " << k.options;
      }
    }
  }
}

TEST(Fax4DecoderZ05, WrapsOneStream) {
  TRACE_SCOPE("test");
  const Page p = makeTestPage(500, 12, 21);
  const ByteVec g4 = encodeG4(p);
  ByteVec lsb = g4;
  const uchar* rev = getBitReversalTable(true);
  for (uchar& b : lsb) b = rev[b];
  const ByteVec g3 = encodeG3(p);
  struct Case {
    const ByteVec* data;
    bool g4;
    bool msbFirst;
  } cases[] = {{&g4, true, true}, {&lsb, true, false}, {&g3, false, true}};
  for (const Case& c : cases) {
    ByteBuffer data;
    data.assign(*c.data);
    Fax4DecoderZ05 decoder(data, p.width);
    ASSERT_TRUE(decoder.isOpen());
    EXPECT_TRUE(decoder.setFillOrder(c.msbFirst));
    Page out(p.width, p.height);
    for (int32_t y = 0; y < p.height; ++y) ASSERT_TRUE(c.g4 ? decoder.decodeFax4Row(out.row(y)) : decoder.decodeFax3Row(out.row(y)));
    out.clearPadding();
    EXPECT_EQ(out, p);
  }
  ByteBuffer empty;
  Fax4DecoderZ05 none(empty, 100);
  Page row(100, 1);
  EXPECT_FALSE(none.decodeFax4Row(row.row(0)));
  // The repair of the empty row reports last.
  EXPECT_NE(std::string(traceGetError()).find("Premature EOL:pos=0, lastx=100"), std::string::npos);
}

TEST(FaxCodecs, TracingChangesNothing) {
  const Page p = makeTestPage(120, 6, 30);
  // Made before the trace capture starts, as the reference for the same calls under tracing. The
  // texts searched at the end show that tracing was really on.
  const ByteVec g4 = encodeG4(p);
  const ByteVec g3 = encodeG3(p);
  TraceCapture trace("all nohdr");
  TRACE_SCOPE("test");
  EXPECT_EQ(encodeG4(p), g4);
  EXPECT_EQ(encodeG3(p), g3);
  EXPECT_EQ(decodeOurs(g4, p.width, p.height, true, true), p);
  EXPECT_EQ(decodeOurs(g3, p.width, p.height, false, true), p);
  const std::string text = trace.text();
  EXPECT_NE(text.find("Calculated runs: "), std::string::npos);
  EXPECT_NE(text.find("push white-run of length"), std::string::npos);
  EXPECT_NE(text.find("head:"), std::string::npos);
}

// The fax strips of the files tiffcp made, decoded strip by strip.
TEST(FaxInterop, WeDecodeTiffcpFiles) {
  const std::string dir = tiffFixtures();
  PnmPixels ref;
  ASSERT_TRUE(loadPnm(dir + "/page.pbm", ref));
  struct Case {
    const char* name;
    bool g4;
    bool msbFirst;
  } cases[] = {{"bw-g4-msb2lsb", true, true},      {"bw-g4-lsb2msb", true, false},
               {"bw-g3-msb2lsb", false, true},     {"bw-g3-lsb2msb", false, false},
               {"bw-g3-fill-msb2lsb", false, true}, {"bw-g3-fill-lsb2msb", false, false}};
  for (const Case& c : cases) {
    TIFF* tif = TIFFOpen((dir + "/" + c.name + ".tif").c_str(), "r");
    ASSERT_NE(tif, nullptr) << c.name;
    uint32_t width = 0, height = 0, rowsPerStrip = 0;
    uint16_t fillOrder = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    // The defaulted variant supplies most-significant-first when the tag is absent; the plain
    // getter would leave the 0.
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fillOrder);
    EXPECT_EQ(fillOrder == FILLORDER_MSB2LSB, c.msbFirst) << c.name;
    // Points into memory owned by the TIFF handle, so it must not be freed or used after
    // TIFFClose.
    uint64_t* counts = nullptr;
    TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts);
    Page out(static_cast<int32_t>(width), static_cast<int32_t>(height));
    int32_t y = 0;
    for (uint32_t s = 0; s < TIFFNumberOfStrips(tif); ++s) {
      ByteVec raw(static_cast<size_t>(counts[s]));
      ASSERT_GT(TIFFReadRawStrip(tif, s, raw.data(), static_cast<tmsize_t>(raw.size())), 0);
      // Each strip is coded on its own and starts against a white reference line, so it needs a
      // new stream.
      Fax4DecodeStream* stream = openFax4DecodeStream(raw.data(), static_cast<int32_t>(raw.size()), out.width);
      setFax4DecodeFillOrder(stream, c.msbFirst);
      // y runs on across strips, and the last strip may hold fewer rows than rowsPerStrip, hence
      // both bounds.
      for (uint32_t r = 0; r < rowsPerStrip && y < out.height; ++r, ++y)
        ASSERT_EQ((c.g4 ? fax4DecodeRow : fax3DecodeRow)(stream, out.row(y)), 0) << c.name << " row " << y;
      closeFax4DecodeStream(stream);
    }
    TIFFClose(tif);
    out.clearPadding();
    // The reference is indexed with its own width, so unequal widths would compare the wrong
    // pixels.
    ASSERT_EQ(out.width, ref.width);
    for (int32_t yy = 0; yy < out.height; ++yy)
      for (int32_t x = 0; x < out.width; ++x)
        ASSERT_EQ(out.get(x, yy), ref.rgb[static_cast<size_t>(yy) * ref.width + x] == 0) << c.name << " " << x << "," << yy;
  }
}
