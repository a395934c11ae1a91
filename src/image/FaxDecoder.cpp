/*
 * Turns CCITT-coded bytes into packed rows, either from two-dimensional codes that refer to the
 * row above or from one-dimensional runs introduced by EOLs. Tables built at compile time map the
 * next input bits to a code. Each row is first collected as a list of alternating white and black
 * run lengths, repaired to the row width if needed, and then painted. The stream struct keeps the
 * bit position and the run lists between calls, so rows have to be decoded in order from the top.
 * The class at the end wraps one such stream.
 */
#include "image/FaxDecoder.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/Trace.h"
#include "image/CcittCodes.h"

namespace {

// ---- state tables ---------------------------------------------------------

enum : uint8_t {
  // Zero marks an unused entry, so a zero-initialised table starts out invalid everywhere.
  kStateInvalid = 0,
  kStatePass = 1,
  kStateHorizontal = 2,
  kStateV0 = 3,
  kStateVR = 4,
  kStateVL = 5,
  kStateExtension = 6,
  kStateWhiteTerm = 7,
  kStateBlackTerm = 8,
  // The three make-up states must stay adjacent: Fax4Decode tests them as one range from
  // kStateWhiteMakeUp to kStateSharedMakeUp.
  kStateWhiteMakeUp = 9,
  kStateBlackMakeUp = 10,
  kStateSharedMakeUp = 11,
  kStateEol = 12,
};

// One lookup result. The width is the number of bits to consume, often fewer than were looked up;
// param is a run length in pixels or, for the vertical codes, the distance from b1.
struct FaxTableEntry {
  uint8_t state;
  uint8_t width;
  uint16_t param;
};

template <int Bits>
struct FaxTable {
  FaxTableEntry entries[1u << Bits];
  constexpr FaxTableEntry& operator[](uint32_t i) { return entries[i]; }
  constexpr const FaxTableEntry& operator[](uint32_t i) const { return entries[i]; }
};

// A code of w bits fills every entry whose low w bits are the code in the
// order it is read (first bit read = least significant index bit).
template <int Bits>
constexpr void addCode(FaxTable<Bits>& table, const char* bits, uint8_t state, uint16_t param) {
  // For "011" bits 1 and 2 are set, so reversed is 6 and width is 3; in a 7-bit table the second
  // loop then fills the 16 entries 6, 14, 22 and so on up to 126.
  uint32_t reversed = 0;
  int width = 0;
  for (; bits[width] != 0; ++width)
    if (bits[width] == '1') reversed |= 1u << width;
  for (uint32_t high = 0; high < (1u << (Bits - width)); ++high) {
    FaxTableEntry& e = table[reversed | (high << width)];
    if (e.state != kStateInvalid) throw "overlapping codes";  // fails the constant evaluation
    e = FaxTableEntry{state, static_cast<uint8_t>(width), param};
  }
}

constexpr FaxTable<7> buildMainTable() {
  FaxTable<7> t{};
  addCode(t, "1", kStateV0, 0);
  addCode(t, "011", kStateVR, 1);
  addCode(t, "000011", kStateVR, 2);
  addCode(t, "0000011", kStateVR, 3);
  addCode(t, "010", kStateVL, 1);
  addCode(t, "000010", kStateVL, 2);
  addCode(t, "0000010", kStateVL, 3);
  addCode(t, "001", kStateHorizontal, 0);
  addCode(t, "0001", kStatePass, 0);
  addCode(t, "0000001", kStateExtension, 0);
  // Seven zeros begin an EOL rather than a mode code. With this entry all 128 slots of the table
  // are taken.
  addCode(t, "0000000", kStateEol, 0);
  return t;
}

// Terminating codes stand for 0 to 63 pixels, the make-up codes of one colour for 64 to 1728 and
// the shared ones for 1792 to 2560, both in steps of 64. Eleven zeros mark an EOL, whose closing 1
// is left unread.
template <int Bits>
constexpr FaxTable<Bits> buildRunTable(const char* const* terminating, const char* const* makeUp, uint8_t termState,
                                       uint8_t makeUpState) {
  FaxTable<Bits> t{};
  for (int i = 0; i < 64; ++i) addCode(t, terminating[i], termState, static_cast<uint16_t>(i));
  for (int n = 1; n <= 27; ++n) addCode(t, makeUp[n - 1], makeUpState, static_cast<uint16_t>(n * 64));
  for (int n = 28; n <= 40; ++n)
    addCode(t, ccitt::detail::kSharedMakeUp[n - 28], kStateSharedMakeUp, static_cast<uint16_t>(n * 64));
  addCode(t, "00000000000", kStateEol, 0);
  return t;
}

// Each index is as wide as the longest code of its table (7, 12 for white, 13 for black), so a
// single lookup settles a code.
constexpr FaxTable<7> kMainTable = buildMainTable();
constexpr FaxTable<12> kWhiteTable = buildRunTable<12>(
    ccitt::detail::kWhiteTerminating, ccitt::detail::kWhiteMakeUp, kStateWhiteTerm, kStateWhiteMakeUp);
constexpr FaxTable<13> kBlackTable = buildRunTable<13>(
    ccitt::detail::kBlackTerminating, ccitt::detail::kBlackMakeUp, kStateBlackTerm, kStateBlackMakeUp);

// With reverse set, 0x16 (00010110) becomes 0x68 (01101000); otherwise each byte maps to itself.
constexpr std::array<uchar, 256> buildReversal(bool reverse) {
  std::array<uchar, 256> t{};
  for (int i = 0; i < 256; ++i) {
    int v = 0;
    for (int b = 0; b < 8; ++b)
      if (i & (1 << b)) v |= reverse ? (0x80 >> b) : (1 << b);
    t[i] = static_cast<uchar>(v);
  }
  return t;
}

// The accumulator is consumed from its low end. Data whose first bit is the most significant
// therefore needs the reversal, and data stored the other way round passes unchanged.
constexpr std::array<uchar, 256> kReversed = buildReversal(true);
constexpr std::array<uchar, 256> kIdentity = buildReversal(false);

// Run lengths and positions saturate here, far beyond any row width, so
// damaged data cannot overflow them.
constexpr int32_t kRunLimit = 1 << 24;

// ---- bit reader -----------------------------------------------------------

// Makes n (at most 16) bits of acc valid, four bytes at a time while there
// are four; past the data the missing bits read as zeros. False when no
// valid bit is left.
__attribute__((always_inline)) inline bool refillBits(uint64_t& acc, int32_t& avail, const uchar*& p,
                                                      const uchar* end, const uchar* xlat, int n) {
  if (avail >= n) return true;
  // Fewer than 16 bits are held at this point, so 32 more fit into the 64-bit accumulator.
  if (end - p >= 4) {
    const uint32_t w = static_cast<uint32_t>(xlat[p[0]]) | static_cast<uint32_t>(xlat[p[1]]) << 8 |
                       static_cast<uint32_t>(xlat[p[2]]) << 16 | static_cast<uint32_t>(xlat[p[3]]) << 24;
    acc |= static_cast<uint64_t>(w) << avail;
    avail += 32;
    p += 4;
    return true;
  }
  while (avail < n) {
    // True may mean fewer than n real bits, so that a short last code can still be read; callers
    // must compare the code's width with avail.
    if (p == end) return avail > 0;
    acc |= static_cast<uint64_t>(xlat[*p++]) << avail;
    avail += 8;
  }
  return true;
}

// Working copy of the stream's bit position for the one-dimensional decoder. What it consumes is
// lost to the next row unless saveReader writes it back.
struct BitReader {
  uint64_t acc;
  int32_t avail;
  const uchar* p;
  const uchar* end;
  const uchar* xlat;

  inline bool need(int n) { return refillBits(acc, avail, p, end, xlat, n); }
  inline uint32_t peek(int n) const { return static_cast<uint32_t>(acc) & ((1u << n) - 1u); }
  // False when the code is longer than the bits the data really has.
  inline bool drop(int n) {
    if (n > avail) {
      acc = 0;
      avail = 0;
      return false;
    }
    acc >>= n;
    avail -= n;
    return true;
  }
};

// End means the data ran out inside the run, Eol that eleven zeros were met, Bad that the bits
// match no run code.
enum class RunStep { Ok, End, Bad, Eol };

}  // namespace

// State that lives from one row to the next. The stream owns runBuffer, while data stays the
// caller's; curRuns and refRuns each point to one half of the buffer and trade places after a
// two-dimensional row.
struct Fax4DecodeStream {
  int32_t lastx;
  int32_t rowSize;
  const uchar* xlat;
  uint64_t bitAcc;
  int32_t bitsAvail;
  // Set when a row runs into an EOL. Fax3Decode1D then skips its search for the next one;
  // Fax4Decode never clears it, so its later rows answer -1 as well.
  bool eol;
  const uchar* data;
  const uchar* pos;
  const uchar* end;
  uint32_t* runBuffer;  // both halves
  int32_t half;         // entries per half
  uint32_t* curRuns;
  uint32_t* refRuns;
  int32_t refCount;  // entries of the reference row, its terminating zero included
  int32_t curDirty;  // entries of each half that may be non-zero
  int32_t refDirty;
};

namespace {

BitReader loadReader(const Fax4DecodeStream* s) { return BitReader{s->bitAcc, s->bitsAvail, s->pos, s->end, s->xlat}; }

void saveReader(Fax4DecodeStream* s, BitReader r) {
  s->bitAcc = r.acc;
  s->bitsAvail = r.avail;
  s->pos = r.p;
}

// Reads one run: make-up codes add up, a terminating code ends it. The
// length read so far is added to run also when the run fails.
template <int Bits>
inline RunStep readRun(BitReader& r, const FaxTable<Bits>& table, int32_t& run) {
  for (;;) {
    if (!r.need(Bits)) return RunStep::End;
    const FaxTableEntry e = table[r.peek(Bits)];
    if (!r.drop(e.width)) return RunStep::End;
    switch (e.state) {
      case kStateWhiteTerm:
      case kStateBlackTerm:
        run += e.param;
        return RunStep::Ok;
      case kStateWhiteMakeUp:
      case kStateBlackMakeUp:
      case kStateSharedMakeUp:
        // A run of 200 pixels arrives as make-up 192 and terminating 8. Testing before adding lets
        // run pass the limit by one code at most, which cannot overflow.
        if (run < kRunLimit) run += e.param;
        break;
      case kStateEol:
        return RunStep::Eol;
      default:
        return RunStep::Bad;
    }
  }
}

// Runs alternate white and black from white; each is cut at the width.
// The bits are collected in a 64-bit word that is stored whenever it is
// full; bits of the last byte beyond the width stay as they were.
void paintRow(uchar* row, int32_t lastx, const uint32_t* runs, int32_t n) {
  uint64_t word = 0;
  int used = 0;
  uchar* out = row;
  int32_t x = 0;
  auto store = [&]() {
    // The leftmost pixel is the top bit of word; the swap puts its byte first in memory on a
    // little-endian machine.
    const uint64_t big = __builtin_bswap64(word);
    std::memcpy(out, &big, 8);
    out += 8;
    word = 0;
    used = 0;
  };
  for (int32_t i = 0; i < n && x < lastx; ++i) {
    int32_t len = static_cast<int32_t>(std::min<uint32_t>(runs[i], static_cast<uint32_t>(lastx - x)));
    x += len;
    if ((i & 1) == 0) {  // white
      // White only moves the position, as word starts out as zeros. A run that reaches the end of
      // the word stores it, then stores whole white words.
      if (len < 64 - used) {
        used += len;
        continue;
      }
      len -= 64 - used;
      store();
      for (; len >= 64; len -= 64) store();
      used = len;
    } else {  // black
      while (len > 0) {
        const int room = 64 - used;
        if (len < room) {
          // With used = 4 and len = 3, room is 60 and the mask 7 is shifted by 57, which sets
          // pixels 4 to 6 of the word.
          word |= ((uint64_t{1} << len) - 1) << (room - len);
          used += len;
          break;
        }
        // Shifting a 64-bit value by 64 is undefined, so the mask of an empty word is written out.
        word |= room == 64 ? ~uint64_t{0} : (uint64_t{1} << room) - 1;
        len -= room;
        store();
      }
    }
  }
  // The last partial word: whole bytes, then the bits of a partial byte.
  const int32_t rest = lastx - static_cast<int32_t>(out - row) * 8;
  // The callers pass runs that add up to lastx, so fewer than 64 pixels remain here and the shift
  // counts stay in range.
  for (int b = 0; b < rest / 8; ++b) *out++ = static_cast<uchar>(word >> (56 - 8 * b));
  if ((rest & 7) != 0) {
    const int b = rest / 8;
    const uchar bits = static_cast<uchar>(word >> (56 - 8 * b));
    // With 3 pixels left keep is 0x1F: the top three bits come from the word, the low five from
    // what the row held before.
    const uchar keep = static_cast<uchar>(0xFFu >> (rest & 7));
    *out = static_cast<uchar>((*out & keep) | (bits & ~keep));
  }
}

std::string bitText(uint32_t value, int count) {
  std::string text;
  // The lowest bit is the oldest, so the text shows the bits in reading order.
  for (int i = 0; i < count; ++i) text += (value >> i) & 1u ? '1' : '0';
  return text;
}

std::string bytesBitText(const uchar* p, size_t n) {
  std::string text;
  for (size_t i = 0; i < n; ++i)
    for (int b = 7; b >= 0; --b) text += (p[i] >> b) & 1 ? '1' : '0';
  return text;
}

std::string runsText(const uint32_t* runs, int32_t n) {
  std::string text;
  for (int32_t i = 0; i < n; ++i) {
    if (i != 0) text += ',';
    text += std::to_string(runs[i]);
  }
  return text;
}

// The row's state while it is decoded: a0 counts the pending length too.
struct RowRuns {
  uint32_t* runs;
  int32_t limit;  // emits beyond it are refused; the repair has room left
  int32_t lastx;
  int32_t n = 0;
  int32_t a0 = 0;
  int32_t pending = 0;

  inline bool emit(int32_t x) {
    if (n >= limit) return false;
    runs[n++] = static_cast<uint32_t>(pending + x);
    a0 += x;
    pending = 0;
    return true;
  }
  inline void addPending(int32_t x) {
    if (a0 < kRunLimit) {
      pending += x;
      a0 += x;
    }
  }
  // Emits the pending length; the row end always has room for it.
  void flushPending() {
    if (pending != 0) {
      runs[n++] = static_cast<uint32_t>(pending);
      pending = 0;
    }
  }
};

// Step 4 of a row: a row of the wrong length is reported and repaired so
// that its runs add up to the width.
// Takes and answers the row by value, so the hot loops keep it in registers.
RowRuns finishRow(RowRuns row) {
  TRACE_SCOPE("finishRow");
  // Must come first: only with the pending length emitted do the runs add up to a0, and the
  // subtraction below relies on that.
  row.flushPending();
  if (row.a0 == row.lastx) return row;
  TRACE_ERROR("Premature EOL:pos=%d, lastx=%d", row.a0, row.lastx);
  while (row.a0 > row.lastx && row.n > 0) row.a0 -= static_cast<int32_t>(row.runs[--row.n]);
  // Runs have been dropped from the end until the rest fits, and the gap is filled with white. For
  // width 100 and runs 60,50 the 50 is dropped and a0 becomes 60; the next run would be black, so
  // a zero goes in before the missing 40, giving 60,0,40.
  if (row.a0 < row.lastx) {
    if (row.a0 < 0) row.a0 = 0;
    if ((row.n & 1) != 0) row.runs[row.n++] = 0;
    row.runs[row.n++] = static_cast<uint32_t>(row.lastx - row.a0);
  } else if (row.a0 > row.lastx) {
    row.runs[row.n++] = static_cast<uint32_t>(row.lastx);
    row.runs[row.n++] = 0;
  }
  row.a0 = row.lastx;
  return row;
}

void traceCallStart(const Fax4DecodeStream* s) {
  TRACE_SCOPE("traceCallStart");
  TRACE("BitsAvail=%d, occ=%d, BitAcc=%s", s->bitsAvail, static_cast<int>(s->end - s->pos),
        bitText(static_cast<uint32_t>(s->bitAcc), std::min(s->bitsAvail, 32)).c_str());
  TRACE("input=%s", bytesBitText(s->pos, std::min<size_t>(static_cast<size_t>(s->end - s->pos), 16)).c_str());
}

// Width also means that the row is still in progress, which is what the loops of Fax3Decode1D test
// for.
enum class RowEnd { Width, Bad, Eof, Eol };

// The hot loop keeps the reader, the runs and the reference position in
// locals; the macros below exit to the labels at its end.
int Fax4Decode(Fax4DecodeStream* s, uchar* row) {
  TRACE_SCOPE("Fax4Decode");
  if (traceScope_.enabled()) {
    traceCallStart(s);
    TRACE("pa=%#x, pb=%#x, refruns(%d)=%s", 0, 1, s->refCount, runsText(s->refRuns, s->refCount).c_str());
  }
  uint64_t acc = s->bitAcc;
  int32_t avail = s->bitsAvail;
  const uchar* p = s->pos;
  const uchar* const end = s->end;
  const uchar* const xlat = s->xlat;
  const int32_t lastx = s->lastx;
  uint32_t* const runs = s->curRuns;
  uint32_t* pa = runs;
  // The five entries held back cover what may follow the last accepted run: the pending length,
  // two entries added by finishRow and the terminating zero.
  uint32_t* const paLimit = runs + s->half - 5;
  const uint32_t* const refStart = s->refRuns;
  const uint32_t* pb = refStart;
  // Beyond the reference row the buffer holds zeros; pb stays below this.
  const uint32_t* const pbLimit = refStart + s->half - 2;
  // a0 is the position reached in this row, b1 the colour change of the reference row it is
  // compared with, and pb points to the run after the one that ends at b1. Example: reference
  // 4,3,3 and the codes V0, VR 1, V0. The first run is 4 and b1 moves to 7; the second is 7 + 1 -
  // 4 = 4 and b1 moves to 10; the third is 10 - 8 = 2. The new row is 4,4,2.
  int32_t a0 = 0;
  int32_t pending = 0;
  int32_t b1 = static_cast<int32_t>(*pb++);
  int32_t b2 = 0;
  int32_t run1 = 0;
  int32_t run2 = 0;
  int32_t x = 0;
  bool whiteFirst = true;
  const char* badTable = "MainTable";
  int32_t badPos = 0;
  RowEnd how = RowEnd::Width;
  FaxTableEntry e{};

  auto need = [&](int n) __attribute__((always_inline)) -> bool { return refillBits(acc, avail, p, end, xlat, n); };

// A code longer than the real bits was completed by padding zeros, so it leaves through eof
// instead of being consumed.
#define QV_LOOKUP(table, bits)                         \
  do {                                                 \
    if (!need(bits)) goto eof;                         \
    e = (table)[static_cast<uint32_t>(acc) & ((1u << (bits)) - 1u)]; \
    if (e.width > avail) goto eof;                     \
    acc >>= e.width;                                   \
    avail -= e.width;                                  \
  } while (0)
// Pass codes have already counted the pending length into a0, so only the new length is added to
// it here.
#define QV_EMIT(length)                  \
  do {                                   \
    if (pa >= paLimit) goto tooMany;     \
    *pa++ = static_cast<uint32_t>(pending + (length)); \
    a0 += (length);                      \
    pending = 0;                         \
  } while (0)
// b1 has to lie to the right of a0 and keep its colour, hence the steps of two runs. Before the
// first run is emitted nothing moves: a row begins left of pixel 0, so a change at 0 is still a
// valid b1.
#define QV_MOVE_B1()                                       \
  do {                                                     \
    if (pa != runs)                                        \
      while (b1 <= a0 && b1 < lastx) {                     \
        if (pb >= pbLimit) goto badMain;                   \
        b1 += static_cast<int32_t>(pb[0] + pb[1]);         \
        pb += 2;                                           \
      }                                                    \
  } while (0)
// One run of make-up codes and a terminating code into `out`.
#define QV_RUN(table, bits, out, name)                                          \
  do {                                                                          \
    for (;;) {                                                                  \
      QV_LOOKUP(table, bits);                                                   \
      if (e.state == kStateWhiteTerm || e.state == kStateBlackTerm) {           \
        (out) += e.param;                                                       \
        break;                                                                  \
      }                                                                         \
      if (e.state < kStateWhiteMakeUp || e.state > kStateSharedMakeUp) {        \
        badTable = (name);                                                      \
        goto badRun;                                                            \
      }                                                                         \
      if ((out) < kRunLimit) (out) += e.param;                                  \
    }                                                                           \
  } while (0)

  while (a0 < lastx) {
    QV_LOOKUP(kMainTable, 7);
    if (e.state == kStateV0) {  // the most frequent code
      QV_MOVE_B1();
      x = b1 - a0;
      // A negative length would mean a change to the left of a0, which only damaged data can ask
      // for.
      if (x < 0) goto badMain;
      QV_EMIT(x);
      if (pb >= pbLimit) goto badMain;
      // The colour has flipped with the emitted run, so b1 advances by a single reference run.
      b1 += static_cast<int32_t>(*pb++);
      continue;
    }
    switch (e.state) {
      case kStatePass:
        QV_MOVE_B1();
        if (pb >= pbLimit) goto badMain;
        // The colour stays the same: a0 moves below b2 and the pixels passed wait in pending. With
        // the reference 4,3,3 a pass gives a0 = 7 and pending 7, and a V0 after it emits one run
        // of 7 + 3 = 10.
        b2 = b1 + static_cast<int32_t>(*pb++);
        if (b2 < a0) goto badMain;
        pending += b2 - a0;
        a0 = b2;
        b1 = b2 + static_cast<int32_t>(*pb++);
        break;
      case kStateHorizontal:
        // Runs alternate from white, so an even number of emitted runs makes the next one white.
        whiteFirst = ((pa - runs) & 1) == 0;
        run1 = 0;
        run2 = 0;
        if (whiteFirst)
          QV_RUN(kWhiteTable, 12, run1, "WhiteTable");
        else
          QV_RUN(kBlackTable, 13, run1, "BlackTable");
        QV_EMIT(run1);
        // Cleared once emitted, because badRun and eof add run1 + run2 to the pending length and
        // would count it twice.
        run1 = 0;
        if (whiteFirst)
          QV_RUN(kBlackTable, 13, run2, "BlackTable");
        else
          QV_RUN(kWhiteTable, 12, run2, "WhiteTable");
        QV_EMIT(run2);
        run2 = 0;
        QV_MOVE_B1();
        break;
      case kStateV0:
        QV_MOVE_B1();
        x = b1 - a0;
        if (x < 0) goto badMain;
        QV_EMIT(x);
        if (pb >= pbLimit) goto badMain;
        b1 += static_cast<int32_t>(*pb++);
        break;
      case kStateVR:
        QV_MOVE_B1();
        x = b1 + e.param - a0;
        if (x < 0) goto badMain;
        QV_EMIT(x);
        if (pb >= pbLimit) goto badMain;
        b1 += static_cast<int32_t>(*pb++);
        break;
      case kStateVL:
        QV_MOVE_B1();
        x = b1 - e.param - a0;
        // With pb back at the start there is no reference run left to step back over.
        if (x < 0 || pb == refStart) goto badMain;
        QV_EMIT(x);
        // a0 now lies left of the old b1, so an earlier reference change may be the right one for
        // the new colour. One run back has the matching colour, and QV_MOVE_B1 moves forward again
        // if that is too far.
        b1 -= static_cast<int32_t>(*--pb);
        break;
      case kStateExtension:
        TRACE_ERROR("Unsupported uncompressed data:pos=%d", a0);
        // The rest of the row becomes one run in the current colour, and the row still counts as
        // decoded.
        x = std::max(0, lastx - a0);
        QV_EMIT(x);
        goto done;
      case kStateEol:
        badPos = a0;
        // The row is completed by one run in the current colour. The seven zeros are consumed by
        // now; the five bits tested below stay in the accumulator.
        x = std::max(0, lastx - a0);
        QV_EMIT(x);
        need(5);
        if ((acc & 0x1F) != 0) TRACE_ERROR("%s:pos=%d", "EOL", badPos);
        s->eol = true;
        how = RowEnd::Eol;
        goto done;
      default:
        goto badMain;
    }
  }
  if (pending != 0) {
    // The row ended after pass codes: a closing V0 must follow.
    if (!need(1)) goto eof;
    if ((acc & 1) == 0) goto badMain;
    acc >>= 1;
    --avail;
  }
  goto done;

badRun:
  // What was read of the horizontal pair before the bad code still counts; finishRow cuts it if it
  // is too long.
  pending += run1 + run2;
  a0 += run1 + run2;
  badPos = a0;
  TRACE_ERROR("%s:pos=%d", badTable, badPos);
  goto done;
badMain:
  TRACE_ERROR("%s:pos=%d", "MainTable", a0);
  goto done;
tooMany:
  TRACE_ERROR("%s:pos=%d", "Too many runs", a0);
  goto done;
eof:
  // A run cut off by the end of the data counts as pending.
  pending += run1 + run2;
  a0 += run1 + run2;
  TRACE_ERROR("Premature EOF:pos=%d", a0);
  how = RowEnd::Eof;
  // The input is used up here, so later rows end at once too.
  acc = 0;
  avail = 0;
done:
#undef QV_RUN
#undef QV_MOVE_B1
#undef QV_EMIT
#undef QV_LOOKUP
  RowRuns rr{runs, s->half - 5, lastx, static_cast<int32_t>(pa - runs), a0, pending};
  if (pending != 0 || a0 != lastx) rr = finishRow(rr);
  s->bitAcc = acc;
  s->bitsAvail = avail;
  s->pos = p;
  paintRow(row, lastx, rr.runs, rr.n);
  // A row that returns -1 below is not swapped, yet its runs remain in this half; the count makes
  // the next fill reach them.
  if (rr.n > s->curDirty) s->curDirty = rr.n;
  // Bad codes and too many runs do not lead to -1: the repaired row is kept and becomes the
  // reference of the next one.
  if (how == RowEnd::Eof) return -1;
  if (s->eol) {
    TRACE_ERROR("Premature EOL in Fax4-data");
    return -1;
  }
  TRACE("Calculated runs: %s", runsText(rr.runs, rr.n).c_str());
  // The reference row is followed by zeros only.
  std::fill(rr.runs + rr.n, rr.runs + std::max(rr.n + 1, s->curDirty), 0u);
  s->curDirty = rr.n + 1;
  s->refCount = rr.n + 1;
  std::swap(s->curRuns, s->refRuns);
  // The count describes one half of the buffer, so it has to move together with the pointer.
  std::swap(s->curDirty, s->refDirty);
  return 0;
}

int Fax3Decode1D(Fax4DecodeStream* s, uchar* row) {
  TRACE_SCOPE("Fax3Decode1D");
  const bool tracing = traceScope_.enabled();
  if (tracing) traceCallStart(s);
  BitReader r = loadReader(s);
  const int32_t lastx = s->lastx;
  RowRuns rr{s->curRuns, s->half - 5, lastx};
  RowEnd how = RowEnd::Width;
  bool eofInRow = false;

  // Synchronise on the EOL that introduces the row.
  if (!s->eol) {
    for (;;) {
      if (!r.need(11)) {
        how = RowEnd::Eof;
        break;
      }
      if (r.peek(11) == 0) break;
      if (!r.drop(11)) {
        how = RowEnd::Eof;
        break;
      }
    }
  }
  if (how == RowEnd::Width) {
    // Remaining zeros are dropped eight at a time, then singly up to the 1 that closes the EOL.
    for (;;) {
      if (!r.need(8)) {
        how = RowEnd::Eof;
        break;
      }
      if (r.peek(8) != 0) break;
      if (!r.drop(8)) {
        how = RowEnd::Eof;
        break;
      }
    }
  }
  if (how == RowEnd::Width) {
    for (;;) {
      if (!r.need(1)) {
        how = RowEnd::Eof;
        break;
      }
      if (r.peek(1) != 0) break;
      r.drop(1);
    }
    if (how == RowEnd::Width) r.drop(1);
  }
  s->eol = false;

  const char* badTable = nullptr;
  std::string runTrace;
  bool white = true;
  while (how == RowEnd::Width) {
    int32_t run = 0;
    const RunStep st = white ? readRun(r, kWhiteTable, run) : readRun(r, kBlackTable, run);
    if (st == RunStep::Ok) {
      if (tracing) runTrace += (white ? "W(" : "B(") + std::to_string(run) + ")";
      if (!rr.emit(run)) {
        how = RowEnd::Bad;
        badTable = "Too many runs";
        break;
      }
      // The row ends as soon as the width is reached, without reading its EOL; the next call looks
      // for that.
      if (rr.a0 >= lastx) break;
      white = !white;
      continue;
    }
    // Make-up codes read before the failure still count towards the row.
    rr.addPending(run);
    if (st == RunStep::End) {
      how = RowEnd::Eof;
      eofInRow = true;
    } else if (st == RunStep::Eol) {
      if (tracing && white) runTrace += "EOL";
      s->eol = true;
      how = RowEnd::Eol;
    } else {
      how = RowEnd::Bad;
      badTable = white ? "WhiteTable" : "BlackTable";
    }
  }
  if (tracing && !runTrace.empty()) TRACE("%s", runTrace.c_str());
  if (badTable != nullptr) TRACE_ERROR("%s:pos=%d", badTable, rr.a0);
  if (eofInRow) TRACE_ERROR("Premature EOF:pos=%d", rr.a0);
  // When no run was read at all, this yields a single white run, so the row is painted white.
  rr = finishRow(rr);
  saveReader(s, r);
  paintRow(row, lastx, rr.runs, rr.n);
  // Only the end of the data is reported; a row cut short by a bad code or an EOL answers 0 after
  // its repair.
  return how == RowEnd::Eof ? -1 : 0;
}

}  // namespace

const uchar* getBitReversalTable(bool reverse) noexcept { return reverse ? kReversed.data() : kIdentity.data(); }

Fax4DecodeStream* openFax4DecodeStream(const uchar* data, int32_t length, int32_t width) {
  TRACE_SCOPE("openFax4DecodeStream");
  if (width < 1 || width > ccitt::kMaxRowWidth) {
    TRACE_ERROR("Invalid width %d", width);
    return nullptr;
  }
  if (length < 0 || (data == nullptr && length != 0)) {
    TRACE_ERROR("Invalid data length %d", length);
    return nullptr;
  }
  auto* s = static_cast<Fax4DecodeStream*>(eCalloc(1, sizeof(Fax4DecodeStream)));
  if (s == nullptr) return nullptr;
  // Room for every run of a valid row, its terminator and the repair.
  const int32_t half = ((width + 8 + 31) / 32) * 32;
  s->runBuffer = static_cast<uint32_t*>(eCalloc(2 * static_cast<size_t>(half), sizeof(uint32_t)));
  if (s->runBuffer == nullptr) {
    std::free(s);
    return nullptr;
  }
  s->lastx = width;
  s->rowSize = (width + 7) / 8;
  s->xlat = kReversed.data();
  s->data = data;
  s->pos = data;
  s->end = data + length;
  s->half = half;
  s->curRuns = s->runBuffer;
  s->refRuns = s->runBuffer + half;
  // Reference of the first row: all white.
  s->refRuns[0] = static_cast<uint32_t>(width);
  s->refRuns[1] = 0;
  s->refRuns[2] = 0;
  s->refCount = 3;
  s->refDirty = 1;
  s->curDirty = 0;
  if (traceScope_.enabled()) {
    TRACE("head:%s", bytesBitText(data, std::min<size_t>(static_cast<size_t>(length), 31)).c_str());
    if (length > 32) TRACE("tail:%s", bytesBitText(data + length - 32, 32).c_str());
  }
  return s;
}

int fax4DecodeRow(Fax4DecodeStream* stream, uchar* row) {
  TRACE_SCOPE("fax4DecodeRow");
  if (stream == nullptr || row == nullptr) return TRACE_ERROR("no stream");
  return Fax4Decode(stream, row);
}

int fax3DecodeRow(Fax4DecodeStream* stream, uchar* row) {
  TRACE_SCOPE("fax3DecodeRow");
  if (stream == nullptr || row == nullptr) return TRACE_ERROR("no stream");
  return Fax3Decode1D(stream, row);
}

// Affects only bytes not yet loaded. Up to four bytes are translated ahead into the accumulator,
// so the order has to be chosen before the first row.
void setFax4DecodeFillOrder(Fax4DecodeStream* stream, bool reverse) {
  TRACE_SCOPE("setFax4DecodeFillOrder");
  if (stream != nullptr) stream->xlat = getBitReversalTable(reverse);
}

int closeFax4DecodeStream(Fax4DecodeStream* stream) {
  TRACE_SCOPE("closeFax4DecodeStream");
  if (stream != nullptr) {
    // Both halves belong to this one block, so it does not matter which of them is current.
    std::free(stream->runBuffer);
    std::free(stream);
  }
  return 0;
}

// ---- Fax4DecoderZ05 ---------------------------------------------------------

Fax4DecoderZ05::Fax4DecoderZ05(const ByteBuffer& data, int32_t width)
    : stream_(openFax4DecodeStream(data.data(), data.size(), width)), width_(width) {
  TRACE_SCOPE("Fax4DecoderZ05::Fax4DecoderZ05");
}

// The stream is null after a failed open, which the close function accepts.
Fax4DecoderZ05::~Fax4DecoderZ05() {
  TRACE_SCOPE("Fax4DecoderZ05::~Fax4DecoderZ05");
  closeFax4DecodeStream(stream_);
}

bool Fax4DecoderZ05::setFillOrder(bool reverse) {
  TRACE_SCOPE("Fax4DecoderZ05::setFillOrder");
  setFax4DecodeFillOrder(stream_, reverse);
  return true;
}

bool Fax4DecoderZ05::decodeFax4Row(uchar* row) {
  TRACE_SCOPE("Fax4DecoderZ05::decodeFax4Row");
  return fax4DecodeRow(stream_, row) != -1;
}

// A row cut short by an EOL still answers true here, unlike in decodeFax4Row.
bool Fax4DecoderZ05::decodeFax3Row(uchar* row) {
  TRACE_SCOPE("Fax4DecoderZ05::decodeFax3Row");
  return fax3DecodeRow(stream_, row) != -1;
}
