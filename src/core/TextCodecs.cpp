// UTF-8 unit helpers and the T.61 (Teletex) to UTF-8 conversion.
#include <cstdint>

#include "core/Trace.h"
#include "core/UniString.h"

// ---- UTF-8 --------------------------------------------------------------------

int utf8Charlen(const unsigned char* p) {
  // The lead byte alone gives a length of one or two. Longer forms also have their second byte
  // looked at. The other continuation bytes are not checked here, so a caller that decodes has to
  // test them itself, as utf8String2wideCharString does. The result is 0 both for a null pointer
  // and for a byte that cannot start a character.
  TRACE_SCOPE("utf8Charlen");
  if (p == nullptr) return 0;
  unsigned char lead = *p;
  int length;
  if (lead < 0x80) length = 1;
  else if (lead < 0xC2) length = 0;  // continuation bytes; C0, C1 only start over-long forms
  else if (lead < 0xE0) length = 2;
  else if (lead < 0xF0) length = 3;
  else if (lead < 0xF8) length = 4;
  else if (lead < 0xFC) length = 5;
  else if (lead < 0xFE) length = 6;
  else length = 0;
  TRACE("*p=%#x, ISASCII(p)=%d, CHARLEN(p)=%d", lead, lead < 0x80 ? 1 : 0, length);
  if (length > 2) {
    // Refuses the over-long forms (E0 80-9F, F0 80-8F, ...).
    unsigned mask;
    // The low five bits tell the lead groups apart, and the mask picks the bits of the second byte
    // of which at least one must be set. E0 9F gives 9F & 20 = 0 and is refused, while E0 A0
    // passes. A terminating zero in second place fails every mask, so a text cut off after such a
    // lead yields 0.
    switch (lead & 0x1F) {
      case 0x00: mask = 0x20; break;
      case 0x10: mask = 0x30; break;
      case 0x18: mask = 0x38; break;
      case 0x1C: mask = 0x3C; break;
      default: mask = 0x80; break;
    }
    if ((p[1] & mask) == 0) length = 0;
  }
  return length;
}

// Returns the bytes written, without a terminator. With a null buffer it returns the size needed
// and ignores room. It returns 0 and writes nothing when the unit does not fit. U+00C4 takes two
// bytes, C3 84; U+2126 takes three, E2 84 A6.
int utf8EncodeUnit(unsigned char* buf, char16_t unit, int room) {
  int need = unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
  if (buf == nullptr) return need;
  if (room < need) return 0;
  if (need == 1) {
    buf[0] = static_cast<unsigned char>(unit);
  } else if (need == 2) {
    buf[0] = static_cast<unsigned char>(0xC0 | (unit >> 6));
    buf[1] = static_cast<unsigned char>(0x80 | (unit & 0x3F));
  } else {
    buf[0] = static_cast<unsigned char>(0xE0 | (unit >> 12));
    buf[1] = static_cast<unsigned char>(0x80 | ((unit >> 6) & 0x3F));
    buf[2] = static_cast<unsigned char>(0x80 | (unit & 0x3F));
  }
  return need;
}

// With a null dst this only counts: count is ignored, and the result is the number of units
// without a terminator. A malformed sequence leaves through TRACE_ERROR at once; units stored
// before it stay in dst and no terminator is added.
int utf8String2wideCharString(char16_t* dst, const char* src, int count) {
  TRACE_SCOPE("utf8String2wideCharString");
  const auto* p = reinterpret_cast<const unsigned char*>(src != nullptr ? src : "");
  int stored = 0;
  while (dst == nullptr || stored < count) {
    if (*p == 0) break;
    int len = utf8Charlen(p);
    // utf8Charlen also knows lengths of five and six, which lie beyond what UTF-16 can express.
    // Refusing them here also keeps len inside the five entries of kLeadMask.
    if (len == 0 || len > 4) return TRACE_ERROR("utflen=%d", len);
    static const unsigned char kLeadMask[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    uint32_t cp = p[0] & kLeadMask[len];
    // The bytes are tested in order and the first one that is no continuation byte ends the call.
    // A terminating zero is such a byte, so a truncated character is never read past the end of
    // the string.
    for (int k = 1; k < len; ++k) {
      if ((p[k] & 0xC0) != 0x80) return TRACE_ERROR("utf8str[%d]=%d", k, static_cast<int>(static_cast<signed char>(p[k])));
      cp = (cp << 6) | (p[k] & 0x3F);
    }
    if (len == 4) {
      // Beyond the BMP: a surrogate pair.
      if (cp > 0x10FFFF) return TRACE_ERROR("utflen=%d", len);
      if (dst != nullptr) {
        // A pair is never split: with one place left the loop ends and that place receives the
        // terminator below. U+1F600 leaves F600 after the subtraction, which gives D83D and DE00.
        if (count - stored < 2) break;
        cp -= 0x10000;
        dst[stored] = static_cast<char16_t>(0xD800 + (cp >> 10));
        dst[stored + 1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
      }
      stored += 2;
    } else {
      if (dst != nullptr) dst[stored] = static_cast<char16_t>(cp);
      ++stored;
    }
    p += len;
  }
  // The terminator is written only when a place is left. A result equal to count therefore means
  // that dst is full and not terminated; a caller that sized with a null dst needs one unit more
  // than the result.
  if (dst != nullptr && stored < count) dst[stored] = 0;
  return stored;
}

// ---- T.61 ------------------------------------------------------------------------

namespace {

// Bytes that are not T.61 characters map to 0.
struct T61Table {
  // Indexed by the T.61 byte. For the prefix bytes C1 to CF the entry is a combining mark and not
  // a character of its own, so readers have to ask isPrefix before they use it as one.
  char16_t unit[256];
  // All entries start at 0 and only the assigned ones are filled, so a byte left out below, such
  // as 0x24, 0x5C or 0x7E, counts as invalid.
  constexpr T61Table() : unit{} {
    auto same = [this](int from, int to) {
      for (int b = from; b <= to; ++b) unit[b] = static_cast<char16_t>(b);
    };
    same(0x01, 0x22);
    same(0x25, 0x5B);
    same(0x5D, 0x5D);
    same(0x5F, 0x5F);
    same(0x61, 0x7A);
    same(0x7C, 0x7C);
    same(0x7F, 0xA3);
    same(0xA5, 0xA5);
    same(0xA7, 0xA7);
    same(0xAB, 0xAB);
    same(0xB0, 0xB3);
    same(0xB5, 0xB7);
    same(0xBB, 0xBF);
    // These bytes stand for characters with another code: the dollar sign is reached through A4,
    // while byte 24 itself stays invalid.
    unit[0xA4] = 0x0024;
    unit[0xA6] = 0x0023;
    unit[0xA8] = 0x00A4;
    unit[0xB4] = 0x00D7;
    unit[0xB8] = 0x00F7;
    // Prefixes: their combining marks.
    const char16_t marks[16] = {0,      0x0300, 0x0301, 0x0302, 0x0303, 0x0304, 0x0306, 0x0307,
                                0x0308, 0,      0x030A, 0x0327, 0x0332, 0x030B, 0x0328, 0x030C};
    // The zero marks leave C9 invalid, and starting at 1 does the same for C0. D0 to DF are not
    // filled anywhere.
    for (int i = 1; i < 16; ++i) unit[0xC0 + i] = marks[i];
    const char16_t high[31] = {0x2126, 0x00C6, 0x00D0, 0x00AA, 0x0126, 0,      0x0132, 0x013F,
                               0x0141, 0x00D8, 0x0152, 0x00BA, 0x00DE, 0x0166, 0x014A, 0x0149,
                               0x0138, 0x00E6, 0x0111, 0x00F0, 0x0127, 0x0131, 0x0133, 0x0140,
                               0x0142, 0x00F8, 0x0153, 0x00DF, 0x00FE, 0x0167, 0x014B};
    // The 31 entries cover E0 to FE, so FF stays 0, as does E5 through its zero entry.
    for (int i = 0; i < 31; ++i) unit[0xE0 + i] = high[i];
  }
};

constexpr T61Table kT61;

// Spacing accents by the low four bits of a prefix byte.
constexpr char16_t kSpacingAccent[16] = {0,      0x0060, 0x00B4, 0x005E, 0x007E, 0x00AF, 0x02D8, 0x02D9,
                                         0x00A8, 0,      0x02DA, 0x00B8, 0,      0x02DD, 0x02DB, 0x02C7};

// The base is the T.61 byte that follows the prefix, not a Unicode value; the two differ for bases
// above 0x7F.
struct Composite {
  unsigned char base;
  char16_t unit;
};

// Canonical compositions of the base letters with each prefix's mark.
const Composite kC1[] = {{0x41, 0x00C0}, {0x45, 0x00C8}, {0x49, 0x00CC}, {0x4E, 0x01F8}, {0x4F, 0x00D2}, {0x55, 0x00D9},
                         {0x57, 0x1E80}, {0x59, 0x1EF2}, {0x61, 0x00E0}, {0x65, 0x00E8}, {0x69, 0x00EC}, {0x6E, 0x01F9},
                         {0x6F, 0x00F2}, {0x75, 0x00F9}, {0x77, 0x1E81}, {0x79, 0x1EF3}};
// The last two bases, E1 and F1, are the T.61 bytes of the letters U+00C6 and U+00E6.
const Composite kC2[] = {{0x41, 0x00C1}, {0x43, 0x0106}, {0x45, 0x00C9}, {0x47, 0x01F4}, {0x49, 0x00CD}, {0x4B, 0x1E30},
                         {0x4C, 0x0139}, {0x4D, 0x1E3E}, {0x4E, 0x0143}, {0x4F, 0x00D3}, {0x50, 0x1E54}, {0x52, 0x0154},
                         {0x53, 0x015A}, {0x55, 0x00DA}, {0x57, 0x1E82}, {0x59, 0x00DD}, {0x5A, 0x0179}, {0x61, 0x00E1},
                         {0x63, 0x0107}, {0x65, 0x00E9}, {0x67, 0x01F5}, {0x69, 0x00ED}, {0x6B, 0x1E31}, {0x6C, 0x013A},
                         {0x6D, 0x1E3F}, {0x6E, 0x0144}, {0x6F, 0x00F3}, {0x70, 0x1E55}, {0x72, 0x0155}, {0x73, 0x015B},
                         {0x75, 0x00FA}, {0x77, 0x1E83}, {0x79, 0x00FD}, {0x7A, 0x017A}, {0xE1, 0x01FC}, {0xF1, 0x01FD}};
const Composite kC3[] = {{0x41, 0x00C2}, {0x43, 0x0108}, {0x45, 0x00CA}, {0x47, 0x011C}, {0x48, 0x0124}, {0x49, 0x00CE},
                         {0x4A, 0x0134}, {0x4F, 0x00D4}, {0x53, 0x015C}, {0x55, 0x00DB}, {0x57, 0x0174}, {0x59, 0x0176},
                         {0x5A, 0x1E90}, {0x61, 0x00E2}, {0x63, 0x0109}, {0x65, 0x00EA}, {0x67, 0x011D}, {0x68, 0x0125},
                         {0x69, 0x00EE}, {0x6A, 0x0135}, {0x6F, 0x00F4}, {0x73, 0x015D}, {0x75, 0x00FB}, {0x77, 0x0175},
                         {0x79, 0x0177}, {0x7A, 0x1E91}};
const Composite kC4[] = {{0x41, 0x00C3}, {0x45, 0x1EBC}, {0x49, 0x0128}, {0x4E, 0x00D1}, {0x4F, 0x00D5}, {0x55, 0x0168},
                         {0x56, 0x1E7C}, {0x59, 0x1EF8}, {0x61, 0x00E3}, {0x65, 0x1EBD}, {0x69, 0x0129}, {0x6E, 0x00F1},
                         {0x6F, 0x00F5}, {0x75, 0x0169}, {0x76, 0x1E7D}, {0x79, 0x1EF9}};
const Composite kC5[] = {{0x41, 0x0100}, {0x45, 0x0112}, {0x47, 0x1E20}, {0x49, 0x012A}, {0x4F, 0x014C}, {0x55, 0x016A},
                         {0x59, 0x0232}, {0x61, 0x0101}, {0x65, 0x0113}, {0x67, 0x1E21}, {0x69, 0x012B}, {0x6F, 0x014D},
                         {0x75, 0x016B}, {0x79, 0x0233}, {0xE1, 0x01E2}, {0xF1, 0x01E3}};
const Composite kC6[] = {{0x41, 0x0102}, {0x45, 0x0114}, {0x47, 0x011E}, {0x49, 0x012C}, {0x4F, 0x014E}, {0x55, 0x016C},
                         {0x61, 0x0103}, {0x65, 0x0115}, {0x67, 0x011F}, {0x69, 0x012D}, {0x6F, 0x014F}, {0x75, 0x016D}};
const Composite kC7[] = {{0x41, 0x0226}, {0x42, 0x1E02}, {0x43, 0x010A}, {0x44, 0x1E0A}, {0x45, 0x0116}, {0x46, 0x1E1E},
                         {0x47, 0x0120}, {0x48, 0x1E22}, {0x49, 0x0130}, {0x4D, 0x1E40}, {0x4E, 0x1E44}, {0x4F, 0x022E},
                         {0x50, 0x1E56}, {0x52, 0x1E58}, {0x53, 0x1E60}, {0x54, 0x1E6A}, {0x57, 0x1E86}, {0x58, 0x1E8A},
                         {0x59, 0x1E8E}, {0x5A, 0x017B}, {0x61, 0x0227}, {0x62, 0x1E03}, {0x63, 0x010B}, {0x64, 0x1E0B},
                         {0x65, 0x0117}, {0x66, 0x1E1F}, {0x67, 0x0121}, {0x68, 0x1E23}, {0x6D, 0x1E41}, {0x6E, 0x1E45},
                         {0x6F, 0x022F}, {0x70, 0x1E57}, {0x72, 0x1E59}, {0x73, 0x1E61}, {0x74, 0x1E6B}, {0x77, 0x1E87},
                         {0x78, 0x1E8B}, {0x79, 0x1E8F}, {0x7A, 0x017C}};
const Composite kC8[] = {{0x41, 0x00C4}, {0x45, 0x00CB}, {0x48, 0x1E26}, {0x49, 0x00CF}, {0x4F, 0x00D6}, {0x55, 0x00DC},
                         {0x57, 0x1E84}, {0x58, 0x1E8C}, {0x59, 0x0178}, {0x61, 0x00E4}, {0x65, 0x00EB}, {0x68, 0x1E27},
                         {0x69, 0x00EF}, {0x6F, 0x00F6}, {0x74, 0x1E97}, {0x75, 0x00FC}, {0x77, 0x1E85}, {0x78, 0x1E8D},
                         {0x79, 0x00FF}};
const Composite kCA[] = {{0x41, 0x00C5}, {0x55, 0x016E}, {0x61, 0x00E5}, {0x75, 0x016F}, {0x77, 0x1E98}, {0x79, 0x1E99}};
const Composite kCB[] = {{0x43, 0x00C7}, {0x44, 0x1E10}, {0x45, 0x0228}, {0x47, 0x0122}, {0x48, 0x1E28}, {0x4B, 0x0136},
                         {0x4C, 0x013B}, {0x4E, 0x0145}, {0x52, 0x0156}, {0x53, 0x015E}, {0x54, 0x0162}, {0x63, 0x00E7},
                         {0x64, 0x1E11}, {0x65, 0x0229}, {0x67, 0x0123}, {0x68, 0x1E29}, {0x6B, 0x0137}, {0x6C, 0x013C},
                         {0x6E, 0x0146}, {0x72, 0x0157}, {0x73, 0x015F}, {0x74, 0x0163}};
const Composite kCD[] = {{0x4F, 0x0150}, {0x55, 0x0170}, {0x6F, 0x0151}, {0x75, 0x0171}};
const Composite kCE[] = {{0x41, 0x0104}, {0x45, 0x0118}, {0x49, 0x012E}, {0x4F, 0x01EA}, {0x55, 0x0172},
                         {0x61, 0x0105}, {0x65, 0x0119}, {0x69, 0x012F}, {0x6F, 0x01EB}, {0x75, 0x0173}};
const Composite kCF[] = {{0x41, 0x01CD}, {0x43, 0x010C}, {0x44, 0x010E}, {0x45, 0x011A}, {0x47, 0x01E6}, {0x48, 0x021E},
                         {0x49, 0x01CF}, {0x4B, 0x01E8}, {0x4C, 0x013D}, {0x4E, 0x0147}, {0x4F, 0x01D1}, {0x52, 0x0158},
                         {0x53, 0x0160}, {0x54, 0x0164}, {0x55, 0x01D3}, {0x5A, 0x017D}, {0x61, 0x01CE}, {0x63, 0x010D},
                         {0x64, 0x010F}, {0x65, 0x011B}, {0x67, 0x01E7}, {0x68, 0x021F}, {0x69, 0x01D0}, {0x6A, 0x01F0},
                         {0x6B, 0x01E9}, {0x6C, 0x013E}, {0x6E, 0x0148}, {0x6F, 0x01D2}, {0x72, 0x0159}, {0x73, 0x0161},
                         {0x74, 0x0165}, {0x75, 0x01D4}, {0x7A, 0x017E}};

// Pointer and length together, so that lists of different lengths fit into one table. A prefix
// without compositions has a null pointer and count 0, which the search loop passes over.
struct CompositeRow {
  const Composite* entries;
  int count;
};

// The length is deduced from the array, so adding an entry to a list needs no second change.
template <int N>
constexpr CompositeRow row(const Composite (&entries)[N]) {
  return {entries, N};
}

// The position is the low four bits of the prefix byte, so the order must not change. Slots 0 and
// 9 belong to no prefix; slot 12 is the prefix CC, which has no compositions and ends up as base
// and mark.
const CompositeRow kComposites[16] = {{nullptr, 0}, row(kC1), row(kC2), row(kC3), row(kC4), row(kC5),
                                      row(kC6),     row(kC7), row(kC8), {nullptr, 0}, row(kCA), row(kCB),
                                      {nullptr, 0}, row(kCD), row(kCE), row(kCF)};

// Returns 0 when the pair has no single character. Only the low four bits of the prefix count, so
// the caller must have checked isPrefix first.
char16_t composite(unsigned char prefix, unsigned char base) noexcept {
  const CompositeRow& r = kComposites[prefix & 0x0F];
  for (int i = 0; i < r.count; ++i)
    if (r.entries[i].base == base) return r.entries[i].unit;
  return 0;
}

bool isPrefix(unsigned char b) noexcept { return b >= 0xC1 && b <= 0xCF && b != 0xC9; }

// One pass over the input: units go to emit(unit, prefix, base); prefix is
// non-zero for a written composite.
template <class Emit>
void scanT61(TraceScopeGuard& traceScope_, const ByteVec& in, bool sizing, Emit emit) {
  // t61toUtf8 runs this twice and sizes its buffer by the first run, so what is emitted must
  // depend on the input alone. The sizing flag may only affect tracing.
  size_t n = in.size();
  for (size_t i = 0; i < n; ++i) {
    unsigned char b = in[i];
    char16_t unit = kT61.unit[b];
    // An invalid byte does not stop the conversion; each one becomes a full stop. C0 and C9 end
    // here too, before the prefix test.
    if (unit == 0) {
      if (sizing) TRACE("invalid t.61 character %d/%#x", b, b);
      emit(u'.', 0, 0);
      continue;
    }
    if (!isPrefix(b)) {
      emit(unit, 0, 0);
      continue;
    }
    if (sizing) TRACE("found prefix %#x, #table=%d", b, b & 0x0F);
    // A prefix in last place is treated as if a zero followed, which yields its spacing accent
    // where it has one: a final C2 gives U+00B4.
    unsigned char next = i + 1 < n ? in[i + 1] : 0;
    ++i;
    char16_t accent = kSpacingAccent[b & 0x0F];
    // The space is consumed together with the prefix. CC has no spacing accent, so CC 20 goes on
    // and comes out as a space with U+0332 after it.
    if ((next == 0x00 || next == 0x20) && accent != 0) {
      emit(accent, 0, 0);
      continue;
    }
    // C8 41 becomes the single unit U+00C4. C8 62 has no entry and comes out as U+0062 followed by
    // U+0308.
    char16_t c = composite(b, next);
    if (c != 0) {
      if (sizing) {
        TRACE("base letter=%#x, composite mapping to wide char %#x, wlen=%d", next, c, utf8EncodeUnit(nullptr, c, 0));
        TRACE("wlen=%d", utf8EncodeUnit(nullptr, c, 0));
      }
      emit(c, b, next);
      continue;
    }
    // Base first, then the combining mark, as Unicode orders them.
    emit(static_cast<char16_t>(next), 0, 0);
    emit(unit, 0, 0);
  }
}

}  // namespace

// A plain table lookup without composition: 0 for an invalid byte, the combining mark for a
// prefix.
char16_t t61Unit(unsigned char byte) noexcept { return kT61.unit[byte]; }

// The first pass adds up the encoded sizes, the second writes into a buffer of exactly that size.
// The input is read again after out has been overwritten, so in and out must not be the same
// object. The result is true for every input, since invalid bytes are replaced.
bool t61toUtf8(const ByteVec& in, ByteVec& out) {
  TRACE_SCOPE("t61toUtf8");
  bool traced = traceScope_.enabled();
  if (traced) traceWriteHexDump(&traceScope_.scope, in.data(), static_cast<int32_t>(in.size()));
  size_t total = 0;
  scanT61(traceScope_, in, traced, [&](char16_t unit, unsigned char, unsigned char) {
    total += static_cast<size_t>(utf8EncodeUnit(nullptr, unit, 0));
  });
  // The extra byte is the terminator and counts in out.size(). Input 41 C8 75 needs 1 + 2 bytes
  // and gives the four bytes 41 C3 BC 00; empty input gives a single zero.
  out.assign(total + 1, 0);
  size_t used = 0;
  scanT61(traceScope_, in, false, [&](char16_t unit, unsigned char prefix, unsigned char base) {
    // The room left is enough because both passes emit the same units, so used equals total at the
    // end.
    used += static_cast<size_t>(utf8EncodeUnit(out.data() + used, unit, static_cast<int>(total - used)));
    if (prefix != 0 && traced) {
      traceWriteLine(&traceScope_.scope, "added composite(%#x,%#x)", prefix, base);
      traceWriteHexDump(&traceScope_.scope, out.data(), static_cast<int32_t>(out.size()));
    }
  });
  out[used] = 0;
  if (traced) traceWriteHexDump(&traceScope_.scope, out.data(), static_cast<int32_t>(out.size()));
  return true;
}
