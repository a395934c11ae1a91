// The Reed-Solomon coder with CRC-16 and the code-word sizing: code words
// against an independent encoder, corrections up to the code's reach, and
// failures (never a wrong payload) beyond it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <sstream>

#include "core/Trace.h"
#include "matrixcode/M01CodeWord.h"
#include "matrixcode/M01Whitening.h"
#include "matrixcode/ReedSolomon.h"
#include "matrixcode/M01Fixtures.h"

using namespace m01test;

namespace {
// One line of the fixture: symbol size m in bits, message length L in bits, number of parity
// symbols p, then message and finished code word in hex.
struct RsCase {
  int m = 0;
  int L = 0;
  int p = 0;
  ByteVec message;
  ByteVec codeword;
};

// With no fixture lines this returns no cases, and a loop over them would check nothing; the
// encoder test therefore asserts the count first.
std::vector<RsCase> rsCases() {
  std::vector<RsCase> cases;
  for (const std::string& line : fixtureLines("rs.txt")) {
    std::istringstream in(line);
    RsCase c;
    std::string msg;
    std::string cw;
    in >> c.m >> c.L >> c.p >> msg >> cw;
    c.message = fromHex(msg);
    c.codeword = fromHex(cw);
    cases.push_back(c);
  }
  return cases;
}

// Damages exactly one symbol. A caller that wants a given number of errors must pass distinct
// symbols, since a second hit can undo the first.
void flipSymbol(ByteVec& buffer, const ReedSolomon& rs, int symbol, uint32_t pattern) {
  // Symbol positions in the buffer: message symbols from bit 0 (the last
  // one short by the pad), parity symbols right after message and CRC.
  const int m = rs.symbolSize;
  const int64_t msgCrc = int64_t{rs.nMessageBits} + rs.nCrcBits;
  int64_t first;
  int width = m;
  if (symbol < rs.messageSize) {
    first = int64_t{symbol} * m;
    // The last message symbol may be short: 44 message bits and 16 CRC bits in symbols of 7 make 9
    // symbols, and the ninth starts at bit 56 with only 4 bits left.
    width = static_cast<int>(std::min<int64_t>(m, msgCrc - first));
  } else {
    first = msgCrc + int64_t{symbol - rs.messageSize} * m;
  }
  uint32_t mask = pattern & ((1u << width) - 1u);
  // A pattern whose low bits are all zero would leave the symbol intact and the error count one
  // too low, so one bit is flipped at least.
  if (mask == 0) mask = 1;
  uint32_t v = getBitsMsbFirst(buffer.data(), first, width);
  putBitsMsbFirst(buffer.data(), first, width, v ^ mask);
}
}  // namespace

TEST(Crc16, KnownValues) {
  const std::string check = "123456789";
  // 0x31C3 is the well-known check value of the CRC with polynomial 0x1021 and start value 0. The
  // zero start also explains why empty input gives 0.
  EXPECT_EQ(calcCrc16(reinterpret_cast<const unsigned char*>(check.data()), check.size()), 0x31C3);
  EXPECT_EQ(calcCrc16(nullptr, 0), 0);
  const unsigned char a[] = {'A'};
  EXPECT_EQ(calcCrc16(a, 1), 0x58E5);
}

TEST(BitFields, MsbFirstRoundTrip) {
  ByteVec b(4, 0);
  putBitsMsbFirst(b.data(), 3, 7, 0x5A);
  EXPECT_EQ(b[0], 0x16);  // 000 10110 | 10
  EXPECT_EQ(b[1], 0x80);
  EXPECT_EQ(getBitsMsbFirst(b.data(), 3, 7), 0x5Au);
  // Writing zeros must clear the seven bits set before, so the put replaces bits instead of adding
  // to them.
  putBitsMsbFirst(b.data(), 3, 7, 0);
  EXPECT_EQ(b, ByteVec(4, 0));
}

TEST(ReedSolomon, CodeWordsMatchIndependentEncoder) {
  auto cases = rsCases();
  ASSERT_GE(cases.size(), 9u) << "fixture script failed";
  std::set<int> sizes;
  for (const RsCase& c : cases) {
    int status = -1;
    ReedSolomon rs(c.L, 16, c.p, kRSParSymbols, status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(rs.symbolSize, c.m) << "L=" << c.L;
    ASSERT_EQ(rs.codewordBytes(), c.codeword.size());
    // Only the message is copied in; encodeData has to fill in the CRC and the parity behind it.
    ByteVec buffer(rs.codewordBytes(), 0);
    std::copy(c.message.begin(), c.message.end(), buffer.begin());
    ASSERT_EQ(rs.encodeData(buffer.data(), buffer.size()), 0);
    EXPECT_EQ(buffer, c.codeword) << "m=" << c.m << " L=" << c.L << " p=" << c.p;
    sizes.insert(c.m);
  }
  // The cases must cover these four symbol sizes, so a thinner fixture file cannot pass unnoticed.
  for (int m : {4, 8, 12, 16}) EXPECT_TRUE(sizes.count(m)) << m;
}

TEST(ReedSolomon, CorrectsUpToHalfTheParityAndRefusesBeyond) {
  std::mt19937 rng(4711);
  for (const RsCase& c : rsCases()) {
    int status = -1;
    ReedSolomon rs(c.L, 16, c.p, kRSParSymbols, status);
    ASSERT_EQ(status, 0);
    // Without known positions each error costs two parity symbols, so p of them correct p / 2
    // errors.
    const int t = c.p / 2;
    // The large fields cost a full-length Chien search per decode.
    const int trials = c.m >= 16 ? 2 : c.m >= 12 ? 12 : 150;
    int refused = 0;
    for (int trial = 0; trial < trials; ++trial) {
      // Every trial runs at the limit, one past it, and with a count that walks through 0..t,
      // which includes the undamaged word.
      for (int errors : {t, t + 1, trial % (t + 1)}) {
        ByteVec buffer = c.codeword;
        std::set<int> chosen;
        // The set keeps drawing until enough different symbols are chosen.
        while (static_cast<int>(chosen.size()) < errors)
          chosen.insert(static_cast<int>(rng() % static_cast<unsigned>(rs.codewordSize)));
        for (int s : chosen) flipSymbol(buffer, rs, s, rng());
        bool error = false;
        // A word that cannot be corrected is not a failed call: the return value is 0 and the
        // verdict stands in error.
        ASSERT_EQ(rs.decodeData(buffer.data(), buffer.size(), true, error), 0);
        // Message and CRC are compared, the parity is not.
        const size_t msgCrcBytes = static_cast<size_t>(c.L + 16) / 8;
        ByteVec got(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(msgCrcBytes));
        ByteVec want(c.codeword.begin(), c.codeword.begin() + static_cast<ptrdiff_t>(msgCrcBytes));
        if (errors <= t) {
          EXPECT_FALSE(error) << "m=" << c.m << " errors=" << errors;
          EXPECT_EQ(got, want);
          EXPECT_EQ(rs.numberErrors, errors);
        } else {
          // Beyond the reach: refused, and a refused word keeps the bits read.
          EXPECT_TRUE(error) << "m=" << c.m << " trial " << trial;
          if (!error) {
            EXPECT_EQ(got, want) << "a wrong payload was accepted";
          }
          refused += error ? 1 : 0;
        }
      }
    }
    // Each trial has just one round with more than t errors, so the refusals must equal the
    // trials.
    EXPECT_EQ(refused, trials) << "m=" << c.m;
  }
}

TEST(ReedSolomon, RefusedWordKeepsWhatWasRead) {
  auto cases = rsCases();
  ASSERT_FALSE(cases.empty());
  const RsCase& c = cases[3];  // m 8, 20 parity symbols
  int status = -1;
  ReedSolomon rs(c.L, 16, c.p, kRSParSymbols, status);
  ASSERT_EQ(status, 0);
  std::mt19937 rng(99);
  for (int trial = 0; trial < 50; ++trial) {
    ByteVec buffer = c.codeword;
    // Symbols may be drawn repeatedly, so up to 30 are damaged; what matters is that more than the
    // 10 correctable ones are. The fixed seed keeps the draws the same on each run with one
    // library.
    for (int s = 0; s < 30; ++s) flipSymbol(buffer, rs, static_cast<int>(rng() % 100), rng());
    const ByteVec read = buffer;
    bool error = false;
    ASSERT_EQ(rs.decodeData(buffer.data(), buffer.size(), true, error), 0);
    ASSERT_TRUE(error);
    // The whole buffer is compared, parity included: a refused word must not be left half
    // corrected.
    EXPECT_EQ(buffer, read);
  }
}

TEST(ReedSolomon, CrcAloneDecides) {
  // No parity: only the CRC; the correct flag cleared: only the CRC too.
  int status = -1;
  ReedSolomon rs(24, 16, 0, kRSParSymbols, status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(rs.paritySize, 0);
  // Three message bytes and room for the two CRC bytes, which is the entire code word when there
  // is no parity.
  ByteVec buffer = {1, 2, 3, 0, 0};
  ASSERT_EQ(rs.encodeData(buffer.data(), buffer.size()), 0);
  bool error = true;
  EXPECT_EQ(rs.decodeData(buffer.data(), buffer.size(), true, error), 0);
  EXPECT_FALSE(error);
  // One wrong bit is enough for the CRC to report the word, and with correction switched off
  // nothing tries to repair it.
  buffer[1] ^= 4;
  EXPECT_EQ(rs.decodeData(buffer.data(), buffer.size(), false, error), 0);
  EXPECT_TRUE(error);
}

TEST(ReedSolomon, ErrorsInParityOnlyLeaveMessageCorrect) {
  auto cases = rsCases();
  const RsCase& c = cases[3];
  int status = -1;
  ReedSolomon rs(c.L, 16, c.p, kRSParSymbols, status);
  ByteVec buffer = c.codeword;
  // Five wrong parity symbols are within the limit of 10. They count in numberErrors although the
  // message was right from the start.
  for (int s = 0; s < 5; ++s) flipSymbol(buffer, rs, rs.messageSize + s, 0xFF);
  bool error = true;
  ASSERT_EQ(rs.decodeData(buffer.data(), buffer.size(), true, error), 0);
  EXPECT_FALSE(error);
  EXPECT_EQ(rs.numberErrors, 5);
  EXPECT_TRUE(std::equal(c.message.begin(), c.message.end(), buffer.begin()));
}

TEST(ReedSolomon, SymbolLevelErasures) {
  int status = -1;
  ReedSolomon rs(8 * 20, 16, 10, kRSParSymbols, status);
  ASSERT_EQ(status, 0);
  std::vector<int> word(static_cast<size_t>(rs.codewordSize), 0);
  // blockSize serves as a bit mask here, which cuts the arbitrary values to the range of a symbol.
  for (int i = 0; i < rs.messageSize; ++i) word[static_cast<size_t>(i)] = (i * 37 + 5) & rs.blockSize;
  rs.encodeData(word.data(), rs.messageSize);
  std::vector<int> damaged = word;
  // Four erasures and three errors: 2 * 3 + 4 = 10.
  const int erasures[] = {0, 3, 17, 25};
  for (int p : erasures) damaged[static_cast<size_t>(p)] ^= 0x15;
  for (int p : {5, 9, 12}) damaged[static_cast<size_t>(p)] ^= 0x0F;
  // This overload works on one int per symbol and answers differently from the byte version: the
  // message size on success, 0 on failure.
  EXPECT_EQ(rs.decodeData(damaged.data(), rs.codewordSize, 4, erasures), rs.messageSize);
  EXPECT_TRUE(std::equal(word.begin(), word.begin() + rs.messageSize, damaged.begin()));
  // Eleven erasures exceed the ten parity symbols and are refused outright.
  const int tooMany[11] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(rs.decodeData(damaged.data(), rs.codewordSize, 11, tooMany), 0);
}

namespace {
// The erasure tests' code: m 8, 20 parity symbols (10 errors at most, 20
// erased symbols), and where each symbol's bits lie in the buffer.
struct ErasureCode {
  // The order of the members matters, as they are initialised in the order of declaration. rs
  // reads c and writes status, so both must come first; declared after rs, status would be reset
  // to -1 by its own initialiser. The members below in turn read rs.
  RsCase c;
  int status = -1;
  ReedSolomon rs;
  int m;
  int64_t msgCrc;
  size_t msgCrcBytes;
  ByteVec want;
  explicit ErasureCode(const RsCase& from)
      : c(from),
        rs(c.L, 16, c.p, kRSParSymbols, status),
        m(rs.symbolSize),
        msgCrc(int64_t{rs.nMessageBits} + rs.nCrcBits),
        msgCrcBytes(static_cast<size_t>(c.L + 16) / 8),
        want(c.codeword.begin(), c.codeword.begin() + static_cast<ptrdiff_t>(msgCrcBytes)) {}
  // Parity follows directly on the last CRC bit, even when the last message symbol is short, so
  // its symbols need not start at a multiple of m.
  int64_t firstBit(int symbol) const {
    return symbol < rs.messageSize ? int64_t{symbol} * m : msgCrc + int64_t{symbol - rs.messageSize} * m;
  }
  void bitsOf(int symbol, std::vector<int64_t>& bits) const {
    const int64_t first = firstBit(symbol);
    // A short last message symbol ends at the CRC; going on for m bits would name bits of the
    // first parity symbol.
    const int64_t end = symbol < rs.messageSize ? std::min<int64_t>(first + m, msgCrc) : first + m;
    for (int64_t b = first; b < end; ++b) bits.push_back(b);
  }
  // The counts of 16, 21 and 22 erased symbols used below are chosen for 20 parity symbols, so
  // another fixture row must stop the tests.
  bool ok() const { return status == 0 && rs.paritySize == 20; }
  ByteVec message(const ByteVec& buffer) const {
    return ByteVec(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(msgCrcBytes));
  }
};
}  // namespace

TEST(ReedSolomon, ErasedBitsMakeErasuresOfTheirSymbols) {
  // 16 damaged symbols whose bits are named (every bit of each, in message,
  // CRC and parity) are corrected; unnamed they are refused. More erased
  // symbols than parity: taken as none, the word refused as before.
  ErasureCode e(rsCases().at(3));
  ASSERT_TRUE(e.ok());
  ReedSolomon& rs = e.rs;
  const int m = e.m;
  const int64_t msgCrc = e.msgCrc;
  const RsCase& c = e.c;
  auto bitsOf = [&](int symbol, std::vector<int64_t>& bits) { e.bitsOf(symbol, bits); };
  const ByteVec& want = e.want;
  const size_t msgCrcBytes = e.msgCrcBytes;
  std::mt19937 rng(77);
  for (int trial = 0; trial < 20; ++trial) {
    std::set<int> chosen;
    while (chosen.size() < 16) chosen.insert(static_cast<int>(rng() % static_cast<unsigned>(rs.codewordSize)));
    ByteVec damaged = c.codeword;
    std::vector<int64_t> erased;
    // Every bit of a damaged symbol is named, whether or not the flip changed it; 16 erasures fit
    // into 20 parity symbols.
    for (int s : chosen) flipSymbol(damaged, rs, s, rng()), bitsOf(s, erased);
    // A bit named twice and bits past the code word change nothing.
    erased.push_back(erased.front());
    erased.push_back(msgCrc + int64_t{rs.paritySize} * m + 3);
    ByteVec buffer = damaged;
    bool error = true;
    ASSERT_EQ(rs.decodeData(buffer.data(), buffer.size(), true, error, erased), 0);
    EXPECT_FALSE(error) << "trial " << trial;
    EXPECT_EQ(ByteVec(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(msgCrcBytes)), want);
    buffer = damaged;
    // The same damage without the list is 16 unknown errors, which would need 32 parity symbols.
    ASSERT_EQ(rs.decodeData(buffer.data(), buffer.size(), true, error), 0);
    EXPECT_TRUE(error) << "trial " << trial;
  }
  // 21 erased symbols, 3 of them damaged: decoded as errors alone.
  ByteVec buffer = c.codeword;
  std::vector<int64_t> erased;
  // All bits of these symbols are named, so none can be set aside as a single-bit one, and 21 are
  // too many. Without the list the three real errors need only 6 parity symbols.
  for (int s = 0; s < 21; ++s) bitsOf(s, erased);
  for (int s = 0; s < 3; ++s) flipSymbol(buffer, rs, s, 0x5A);
  bool error = true;
  ASSERT_EQ(rs.decodeData(buffer.data(), buffer.size(), true, error, erased), 0);
  EXPECT_FALSE(error);
  EXPECT_EQ(rs.numberErrors, 3);
  EXPECT_EQ(ByteVec(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(msgCrcBytes)), want);
}

// More erased symbols than parity: those with a single erased bit (a spot
// at the edge of a white bar, read right half the time) are left to the
// correction as possible errors, the others stay erasures. 16 symbols
// erased whole and damaged, 6 with one erased bit (the first), k of them
// wrong there: 16 + 2k <= 20 parity symbols is corrected, more is refused.
TEST(ReedSolomon, SingleErasedBitsAreLeftOutWhenErasuresExceedTheParity) {
  ErasureCode e(rsCases().at(3));
  ASSERT_TRUE(e.ok());
  struct Row {
    int wrongSingles;
    bool corrected;
  };
  for (const Row row : {Row{0, true}, Row{2, true}, Row{3, false}}) {
    ByteVec buffer = e.c.codeword;
    std::vector<int64_t> erased;
    // Whole symbols 0..15 (message) and single bits of the parity symbols.
    for (int s = 0; s < 16; ++s) flipSymbol(buffer, e.rs, s, 0xA5), e.bitsOf(s, erased);
    for (int k = 0; k < 6; ++k) {
      // Takes every second parity symbol, so the six are distinct and none of them is among the 16
      // message symbols.
      const int s = e.rs.messageSize + 2 * k;
      // The pattern sets the top bit of the symbol, which is the first in the buffer and so the
      // very bit named as erased below.
      if (k < row.wrongSingles) flipSymbol(buffer, e.rs, s, 1u << (e.m - 1));
      erased.push_back(e.firstBit(s));
    }
    bool error = false;
    ASSERT_EQ(e.rs.decodeData(buffer.data(), buffer.size(), true, error, erased), 0);
    EXPECT_EQ(!error, row.corrected) << row.wrongSingles << " wrong single bits";
    if (row.corrected) {
      EXPECT_EQ(e.message(buffer), e.want);
    }
  }
}

TEST(ReedSolomon, SymbolSizeAboveSixteenIsRefused) {
  TRACE_SCOPE("test");
  int status = 0;
  traceClearError();
  // The percentage is a share of the whole code word, so 75 makes it four times the message. The
  // 2097168 bits with CRC are 116510 symbols of 18 bits, and four times that passes 2^18 - 1. With
  // 19 bits, 4 * 110378 = 441512 stays below 524287.
  ReedSolomon rs(8 * 262144, 16, 75, kRSParInPercent, status);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(rs.symbolSize, 19);
  EXPECT_NE(std::string(traceGetError()).find("symbolSize(19)>maxSymbolSize(16)"), std::string::npos) << "[" << traceGetError() << "]";
  ByteVec buffer(16, 0);
  bool error = false;
  // A coder whose construction failed refuses to decode, and it sets error as well, so a caller
  // looking at either one notices.
  EXPECT_EQ(rs.decodeData(buffer.data(), buffer.size(), true, error), -1);
  EXPECT_TRUE(error);
}

TEST(ReedSolomon, BufferTooSmallIsRefused) {
  int status = -1;
  ReedSolomon rs(800, 16, 26, kRSParSymbols, status);
  ASSERT_EQ(status, 0);
  // One byte less than the code word needs; both directions must refuse it instead of running past
  // the end.
  ByteVec buffer(rs.codewordBytes() - 1, 0);
  bool error = false;
  EXPECT_EQ(rs.encodeData(buffer.data(), buffer.size()), -1);
  EXPECT_EQ(rs.decodeData(buffer.data(), buffer.size(), true, error), -1);
}

TEST(Sizing, RedundancyRule) {
  // The symbol size is the smallest whose code length, 2^m - 1, holds the word. For 100 bytes at
  // 20 percent, 816 bits in symbols of 7 make 117, or 147 with parity, beyond 127. Symbols of 8
  // make 102, and 128 in total leaves 26 for parity: 128 * 8 = 1024 bits.
  struct Case {
    int bytes, redundancy, symbolSize, nMsgSyms, nParSyms, needed;
  } cases[] = {
      {100, 20, 8, 102, 26, 1024},
      {1, 0, 4, 6, 0, 24},
      {16, 25, 6, 24, 8, 192},
  };
  for (const Case& c : cases) {
    int m, k, msgBits, crcBits, p;
    // The flag makes the first argument a number of bytes; without it, as in the last call of this
    // test, it is taken as bits.
    int total = calcRSParms(c.bytes, 16, c.redundancy, kRSMsgInBytes | kRSParInPercent, m, k, msgBits, crcBits, p);
    EXPECT_EQ(m, c.symbolSize) << c.bytes;
    EXPECT_EQ(k, c.nMsgSyms);
    EXPECT_EQ(p, c.nParSyms);
    EXPECT_EQ(total, k + p);
    EXPECT_EQ(msgBits, 8 * c.bytes);
    int needed = 0;
    EXPECT_EQ(calcNeededBits(c.bytes, c.redundancy, needed), 0);
    EXPECT_EQ(needed, c.needed);
  }
  int needed = 0;
  // The sizing alone goes on past 16 bits per symbol; it is the coder's constructor that refuses
  // such a size.
  calcNeededBits(262144, 75, needed);
  int m, k, mb, cb, p;
  calcRSParms(8 * 262144, 16, 75, kRSParInPercent, m, k, mb, cb, p);
  EXPECT_EQ(m, 19);
  EXPECT_EQ(needed, 19 * (k + p));
}

TEST(Sizing, CapacityRuleAndCoder) {
  // At 1000 bits, symbols of 7 would give 142, more than 127, so the rule takes 8 bits: 125
  // symbols, 8 for the 60 bits and 117 parity. The coder then chooses for itself: 9 symbols of 7
  // bits plus 117 make 126, which fits, so its size differs from the rule's.
  struct Case {
    int capacity, ruleM, ruleK, ruleP, coderM;
  } cases[] = {{560, 7, 9, 71, 7}, {1000, 8, 8, 117, 7}};
  for (const Case& c : cases) {
    int k, p, m;
    calcRSParmsForCapacity(44 + 16, c.capacity, k, p, m);
    EXPECT_EQ(m, c.ruleM);
    EXPECT_EQ(k, c.ruleK);
    EXPECT_EQ(p, c.ruleP);
    int status = -1;
    ReedSolomon rs(44, 16, p, kRSParSymbols, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(rs.symbolSize, c.coderM);
  }
}

TEST(CodeWord, EncodeDecodeWithWhitening) {
  std::mt19937 rng(3);
  for (int bytes : {1, 7, 100, 1000}) {
    ByteVec payload(static_cast<size_t>(bytes));
    for (auto& b : payload) b = static_cast<uchar>(rng());
    int needed = 0;
    calcNeededBits(bytes, 20, needed);
    // The capacity is neither the exact need nor a multiple of 8, so the spare bits and the
    // rounding up to whole bytes are exercised too.
    const int capacity = needed + 13;
    ByteVec word;
    ASSERT_EQ(encodeCodeWord(payload, 8 * bytes, capacity, word), 0);
    ASSERT_EQ(word.size(), static_cast<size_t>((capacity + 7) / 8));
    // The same code word as addRedundancy plus whitening.
    ByteVec again = payload;
    // addRedundancy extends the payload in place. Whitening comes last, over all bytes, and
    // decoding has to undo it first.
    int m = 0;
    ASSERT_EQ(addRedundancy(again, capacity, &m), 0);
    whitenCodeBytes(static_cast<int>(again.size()), again.data());
    EXPECT_EQ(again, word);
    // Two single-bit errors far apart: two symbols at most.
    word[0] ^= 0x40;
    word[word.size() / 2] ^= 0x02;
    ByteVec out;
    bool tooMany = true;
    int corrected = -1;
    ASSERT_EQ(decodeCodeWord(word, 8 * bytes, capacity, true, out, tooMany, &corrected), 0) << bytes;
    EXPECT_FALSE(tooMany);
    EXPECT_EQ(out, payload);
    EXPECT_GT(corrected, 0);
  }
}

TEST(CodeWord, TooManyErrorsTagged) {
  ByteVec payload(50, 0x33);
  ByteVec word;
  ASSERT_EQ(encodeCodeWord(payload, 400, 600, word), 0);
  // Flipping bits in every byte spreads the damage over the whole word, far beyond what its parity
  // can repair.
  for (auto& b : word) b ^= 0xA5;
  ByteVec out;
  bool tooMany = false;
  EXPECT_EQ(decodeCodeWord(word, 400, 600, true, out, tooMany), -1);
  EXPECT_TRUE(tooMany);
  EXPECT_TRUE(out.empty());
  // Unchecked the bytes are handed out as read.
  EXPECT_EQ(decodeCodeWord(word, 400, 600, false, out, tooMany), 0);
  // With the check off the same word succeeds and yields all 50 bytes, so the caller must not take
  // them as verified.
  EXPECT_EQ(out.size(), 50u);
}

TEST(Whitening, SequenceFollowsTheLfsrRule) {
  auto lines = fixtureLines("whitening.txt");
  ASSERT_EQ(lines.size(), 1u);
  ByteVec want = fromHex(lines[0]);
  ASSERT_EQ(want.size(), 625u);
  EXPECT_TRUE(std::equal(want.begin(), want.end(), whiteningSequence().begin()));
}

TEST(Whitening, XorTwiceRestoresAndRestartsPerCall) {
  ByteVec data(1300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uchar>(i * 7);
  ByteVec w = data;
  // 1300 bytes run through the 625-byte sequence twice and 50 bytes into a third pass; the return
  // value is that position.
  EXPECT_EQ(whitenCodeBytes(static_cast<int>(w.size()), w.data()), 1300 % 625);
  EXPECT_EQ(w[625], data[625] ^ whiteningSequence()[0]);
  EXPECT_EQ(w[0], data[0] ^ whiteningSequence()[0]);
  whitenCodeBytes(static_cast<int>(w.size()), w.data());
  EXPECT_EQ(w, data);
  ByteVec halves = data;
  // Each call begins at the start of the sequence. In one run byte 650 meets entry 25, but here it
  // meets entry 0, so whitening a word in pieces gives other bytes than whitening it whole.
  whitenCodeBytes(650, halves.data());
  whitenCodeBytes(650, halves.data() + 650);
  ByteVec whole = data;
  whitenCodeBytes(1300, whole.data());
  EXPECT_NE(halves, whole);
  // A length of zero or less returns 0 and leaves the data alone.
  EXPECT_EQ(whitenCodeBytes(0, w.data()), 0);
  EXPECT_EQ(whitenCodeBytes(-5, w.data()), 0);
  EXPECT_EQ(w, data);
}

TEST(CodeWord, IndependentlyMadeWordsDecode) {
  // The fuzz seeds: code words assembled by the fixture script (CRC, parity,
  // zero fill and whitening in python).
  TRACE_SCOPE("test");
  int seen = 0;
  for (int i = 0; i < 4; ++i) {
    std::ifstream in(std::string(QV_SOURCE_DIR) + "/fuzz/corpus/M01PayloadFuzz/seed" + std::to_string(i), std::ios::binary);
    ByteVec data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(data.size(), 2u);
    // A seed begins with the payload length in bytes, low byte first, so 2C 01 means 300. The rest
    // is the whitened code word, and its size gives the capacity.
    const int bytes = data[0] | data[1] << 8;
    ByteVec word(data.begin() + 2, data.end());
    ByteVec payload;
    bool tooMany = true;
    ASSERT_EQ(decodeCodeWord(word, 8 * bytes, static_cast<int>(8 * word.size()), true, payload, tooMany), 0) << i;
    ByteVec again;
    // Encoding the payload again must give every byte of the word, which also checks the fill and
    // the parity that decoding does not hand out.
    ASSERT_EQ(encodeCodeWord(payload, 8 * bytes, static_cast<int>(8 * word.size()), again), 0);
    EXPECT_EQ(again, word) << i;
    ++seen;
  }
  EXPECT_EQ(seen, 4);
}
