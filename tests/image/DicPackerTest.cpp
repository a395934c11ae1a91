// The value-stream packer and its stages: the fixed vectors of the format,
// round trips for every section's parameters, and damaged streams.
#include <gtest/gtest.h>

#include <random>

#include "core/DataStream.h"
#include "image/dic/ArithmeticCoder.h"
#include "image/dic/BurrowsWheeler.h"
#include "image/dic/DicException.h"
#include "image/dic/DicPacker.h"
#include "image/dic/ValueStages.h"

namespace {

// Packs value lists into bytes and back, through the whole packer and through single stages, and
// compares the results with fixed vectors. A list passes through digits, a block sort,
// move-to-front, zero runs, the split of large symbols into escapes and an arithmetic coder;
// unpacking undoes this in reverse order. The helpers pack and unpack hide the stream objects, and
// these five parameter sets feed the round trips. Damaged input has to end in a DicException.
const PackParams kSections[] = {{7, 127, 16383}, {8, 63, 16383}, {32, 255, 16383}, {8, 63, 255}, {8, 127, 16383}};

ByteVec pack(const PackParams& p, const ValueList& v) {
  ByteVec out;
  packValues(p, out, v);
  return out;
}

ValueList unpack(const ByteVec& bytes, uint32_t* count = nullptr) {
  MemoryReadStream in;
  in.setData(bytes);
  ValueList v;
  const uint32_t c = unpackValues(in, v);
  if (count != nullptr) *count = c;
  return v;
}

TEST(DicPacker, GoldenStreams) {
  struct Case {
    ValueList values;
    // For {5} the header holds count 1, sort index 0, alphabet 8, limit 63, one symbol and one
    // code byte. The digit 5 grows by 1 in the zero-run stage and by 1 more in the escape split,
    // so the coder sees symbol 7 and needs an alphabet of 8. Ten zeros shrink to the three symbols
    // 1, 2, 2.
    ByteVec bytes;
  } cases[] = {
      {{}, {0x00}},
      {{5}, {0x01, 0x00, 0x08, 0x3F, 0x01, 0x01, 0x00, 0x81, 0x7F, 0x00, 0x00, 0x10}},
      {ValueList(10, 0), {0x0A, 0x09, 0x03, 0x3F, 0x03, 0x01, 0x00, 0x81, 0x7F, 0x00, 0x00, 0x3A}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pack({8, 63, 255}, c.values), c.bytes);
    uint32_t count = 99;
    EXPECT_EQ(unpack(c.bytes, &count), c.values);
    EXPECT_EQ(count, c.values.size());
  }
}

TEST(DicPacker, Varints) {
  struct Case {
    uint32_t value;
    // Seven bits per byte, highest group first, with the top bit set on every byte but the last:
    // 300 is 2 * 128 + 44, hence 0x82 0x2C.
    ByteVec bytes;
  } cases[] = {{0, {0x00}}, {127, {0x7F}}, {128, {0x81, 0x00}}, {300, {0x82, 0x2C}},
               {0xFFFFFFFFu, {0x8F, 0xFF, 0xFF, 0xFF, 0x7F}}};
  for (const Case& c : cases) {
    ByteVec out;
    writeVarint(out, c.value);
    EXPECT_EQ(out, c.bytes);
    MemoryReadStream in;
    in.setData(c.bytes);
    EXPECT_EQ(readVarint(in), c.value);
  }
  // Refused are no bytes at all, an end after a continuation byte, a value of 2^32 (0x90 carries
  // 16 << 28) and a varint longer than five bytes.
  for (const ByteVec& bad : {ByteVec{}, ByteVec{0x81}, ByteVec{0x90, 0x80, 0x80, 0x80, 0x00},
                             ByteVec{0x81, 0x81, 0x81, 0x81, 0x81, 0x00}}) {
    MemoryReadStream in;
    in.setData(bad);
    EXPECT_THROW(readVarint(in), DicException);
  }
}

TEST(DicPacker, Digits) {
  struct Case {
    ValueList values;
    // Digits are base 127. The last digit of a value is stored as it is, below 127, and those
    // before it as 127 plus the digit: 128 is 1 * 127 + 1, hence 0x80 0x01. So a byte below 127
    // ends a value.
    ByteVec digits;
  } cases[] = {{{126}, {0x7E}}, {{127}, {0x80, 0x00}}, {{0, 128}, {0x00, 0x80, 0x01}},
               {{4294967295u}, {127 + 16, 127 + 64, 127 + 96, 127 + 64, 15}}};
  for (const Case& c : cases) {
    ByteVec d;
    EXPECT_EQ(intsToDigits(c.values, d), c.digits.size());
    EXPECT_EQ(d, c.digits);
    ValueList back;
    digitsToInts(d, back);
    EXPECT_EQ(back, c.values);
  }
  ValueList v;
  EXPECT_THROW(digitsToInts({0x05, 0x80}, v), DicException);
}

TEST(DicPacker, Stages) {
  ByteVec m = {5, 5, 5};
  mtfEncode(m);
  // A symbol found deeper than position 1 moves only to position 1, not to the front: the first 5
  // is coded as 5, the second as 1, and then the third as 0.
  EXPECT_EQ(m, (ByteVec{5, 1, 0}));
  m = {5, 6, 5};
  mtfEncode(m);
  EXPECT_EQ(m, (ByteVec{5, 6, 2}));
  mtfDecode(m);
  EXPECT_EQ(m, (ByteVec{5, 6, 5}));

  struct Run {
    size_t zeros;
    // A run is written in base 2 with digits worth 1 and 2, coded as 0 and 1, highest first: ten
    // zeros are 1 * 4 + 2 * 2 + 2, coded 0, 1, 1.
    ByteVec code;
  } runs[] = {{1, {0}}, {2, {1}}, {3, {0, 0}}, {4, {0, 1}}, {5, {1, 0}}, {6, {1, 1}}, {7, {0, 0, 0}}, {8, {0, 0, 1}}, {10, {0, 1, 1}}};
  for (const Run& r : runs) {
    ByteVec z(r.zeros, 0);
    zeroRunEncode(z);
    EXPECT_EQ(z, r.code) << r.zeros;
    ByteVec back;
    zeroRunDecode(z, back, 100);
    EXPECT_EQ(back, ByteVec(r.zeros, 0));
  }
  ByteVec z(10, 0);
  z.push_back(3);
  zeroRunEncode(z);
  EXPECT_EQ(z, (ByteVec{0, 1, 1, 4}));
  ByteVec out;
  // Nine ones already stand for 1022 zeros, so the limit must stop the run long before its length
  // overflows.
  EXPECT_THROW(zeroRunDecode({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, out, 1000), DicException);
  EXPECT_THROW(zeroRunDecode({5, 5, 5}, out, 2), DicException);

  ByteVec s = {1, 9, 2}, e;
  EXPECT_EQ(splitEscapes(s, e, 8), 1u);
  // Kept symbols grow by 1 because 0 marks an escape; 9 becomes 0 here and 9 - 8 = 1 in the escape
  // list.
  EXPECT_EQ(s, (ByteVec{2, 0, 3}));
  EXPECT_EQ(e, (ByteVec{1}));
  joinEscapes(s, e, 9);
  EXPECT_EQ(s, (ByteVec{1, 9, 2}));
  s = {1, 9, 2};
  EXPECT_EQ(splitEscapes(s, e, 32), 0u);
  EXPECT_EQ(s, (ByteVec{2, 10, 3}));
  ByteVec two = {0, 0};
  EXPECT_THROW(joinEscapes(two, ByteVec{1}, 9), DicException);
  ByteVec one = {0};
  EXPECT_THROW(joinEscapes(one, ByteVec{254}, 9), DicException);

  ByteVec empty;
  mtfEncode(empty);
  EXPECT_EQ(zeroRunEncode(empty), 0u);
  EXPECT_EQ(splitEscapes(empty, e, 8), 0u);
  EXPECT_EQ(maxByte(empty), 0);
  EXPECT_EQ(bwtForward(empty), 0);
}

TEST(DicPacker, ArithmeticCoder) {
  ArithmeticCoder coder;
  FrequencyModel model(8, 63);
  ByteVec code;
  EXPECT_EQ(coder.encode(model, {7}, code), 1u);
  EXPECT_EQ(code, (ByteVec{0x10}));
  ByteVec back;
  // The code has no end mark, so the decoder must be told how many symbols to produce. Encoder and
  // decoder share the model, so each has to start it afresh.
  coder.symbolCount = 1;
  coder.decode(model, code.data(), code.size(), back);
  EXPECT_EQ(back, (ByteVec{7}));

  // An alphabet of one costs no bits per symbol.
  FrequencyModel single(1, 63);
  code.clear();
  coder.encode(single, ByteVec(1000, 0), code);
  EXPECT_EQ(code.size(), 1u);
  coder.symbolCount = 1000;
  coder.decode(single, code.data(), code.size(), back);
  EXPECT_EQ(back, ByteVec(1000, 0));

  // The small limit halves before every update from a total of 62 on.
  FrequencyModel halving(4, 63);
  halving.start();
  for (int i = 0; i < 500; ++i) {
    halving.update(1);
    EXPECT_LE(halving.total, 62);
  }
  std::mt19937 rng(7);
  for (int limit : {63, 127, 255, 16383}) {
    ByteVec symbols(5000);
    for (uint8_t& s : symbols) s = static_cast<uint8_t>(rng() % 3 == 0 ? rng() % 40 : rng() % 3);
    FrequencyModel m(40, limit);
    code.clear();
    coder.encode(m, symbols, code);
    coder.symbolCount = symbols.size();
    coder.decode(m, code.data(), code.size(), back);
    EXPECT_EQ(back, symbols) << limit;
  }
  // Junk that asks for far more symbols than its bits carry.
  FrequencyModel junk(200, 16383);
  ByteVec noise = {0x12, 0x34};
  coder.symbolCount = 100000;
  EXPECT_THROW(coder.decode(junk, noise.data(), noise.size(), back), DicException);
}

TEST(DicPacker, RoundTripEveryParameterSet) {
  std::mt19937 rng(11);
  std::vector<ValueList> lists = {{0}, {4294967295u}, ValueList(1000, 3), {127, 128, 16129, 16128, 2048383}};
  for (int shape = 0; shape < 4; ++shape) {
    ValueList v(3000);
    for (uint32_t& x : v) {
      switch (shape) {
        case 0: x = rng() % 4; break;
        case 1: x = rng() % 300; break;
        case 2: x = rng(); break;
        default: x = (rng() % 10 == 0) ? rng() % 70000 : rng() % 8; break;
      }
    }
    lists.push_back(v);
  }
  for (const PackParams& p : kSections)
    for (const ValueList& v : lists) {
      const ByteVec bytes = pack(p, v);
      EXPECT_EQ(unpack(bytes), v);
      EXPECT_EQ(pack(p, unpack(bytes)), bytes);
      MemoryWriteStream sink;
      EXPECT_EQ(packValues(p, sink, v), bytes.size());
    }
}

TEST(DicPacker, DamagedStreamsFailCleanly) {
  ValueList v(2000);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint32_t>((i * 7919) % 500);
  const ByteVec good = pack({8, 63, 16383}, v);
  // Cut at every length: an error, never a read past the data.
  for (size_t n = 1; n < good.size(); n += std::max<size_t>(1, good.size() / 97)) {
    ByteVec cut(good.begin(), good.begin() + static_cast<long>(n));
    EXPECT_THROW(unpack(cut), DicException) << n;
  }
  // With 1, 0, 8, 63, 1, 1, 0, 255, 0, 0 this would build the valid stream of {5} from the golden
  // vectors; the first cases below each spoil one field of it.
  auto header = [](std::initializer_list<uint32_t> fields) {
    ByteVec out;
    for (uint32_t f : fields) writeVarint(out, f);
    out.push_back(0x10);
    return out;
  };
  // In the last case an alphabet of 1 uses up no code, so running out of data cannot stop the
  // decoder; the error has to come from another check.
  const ByteVec hostile[] = {
      header({1, 0, 0, 63, 1, 1, 0, 255, 0, 0}),             // main alphabet 0
      header({1, 0, 8, 0, 1, 1, 0, 255, 0, 0}),              // limit 0
      header({1, 0, 8, 65535, 1, 1, 0, 255, 0, 0}),          // limit beyond the tables
      header({1, 0, 256, 63, 1, 1, 0, 255, 0, 0}),           // alphabet beyond a byte
      header({1, 5, 8, 63, 1, 1, 0, 255, 0, 0}),             // index past the list
      header({0x80000000u, 0, 8, 63, 1, 1, 0, 255, 0, 0}),   // count of 2^31
      header({1, 0, 8, 63, 0x80000000u, 1, 0, 255, 0, 0}),   // symbol count of 2^31
      header({1, 0, 8, 63, 1, 0x80000000u, 0, 255, 0, 0}),   // code length of 2^31
      header({1, 0, 9, 63, 1, 1, 0, 255, 2, 0}),             // more escapes than symbols
      header({1, 0, 9, 63, 1, 1, 0, 255, 1, 0}),             // escape alphabet 0
      header({3, 0, 8, 63, 1, 1, 0, 255, 0, 0}),             // fewer values than the count
      header({10, 1, 1, 11, 29600000, 0, 14, 0, 0, 0}),      // alphabet 1: symbols cost no bits
  };
  for (const ByteVec& h : hostile) EXPECT_THROW(unpack(h), DicException);
}

}  // namespace
