#include "core/Str2StrStrMap.h"

#include <array>
#include <limits>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "core/Trace.h"

namespace {

constexpr bool isNameUnit(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_';
}

int32_t byteLength(size_t units) {
  size_t bytes = units * sizeof(char16_t);
  return bytes > static_cast<size_t>(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                          : static_cast<int32_t>(bytes);
}

// Length of a zero-terminated run of code units.
size_t unitLength(const char16_t* p) {
  size_t n = 0;
  while (p[n] != 0) ++n;
  return n;
}

}  // namespace

std::string narrowText(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (char16_t c : text) out.push_back(static_cast<char>(c & 0xFF));
  return out;
}

bool TextItem::parse(const char16_t*& position) {
  TRACE_SCOPE("TextItem::parse");
  const char16_t* p = position;
  text.clear();
  if (p[0] == u'/' && p[1] == u'/') {
    kind = kComment;
    text.assign(p, unitLength(p));
    position = p + text.size();
    return true;
  }
  if (isNameUnit(p[0])) {
    kind = kName;
    const char16_t* start = p;
    while (isNameUnit(*p)) ++p;
    text.assign(start, static_cast<size_t>(p - start));
    position = p;
    return true;
  }
  if (p[0] == u'"') return parseString(position);
  if (p[0] == u'[' || p[0] == u']' || p[0] == u'=' || p[0] == u';') {
    kind = kSign;
    text.assign(1, p[0]);
    position = p + 1;
    return true;
  }
  TRACE("parse error");
  return false;
}

bool TextItem::parseString(const char16_t*& position) {
  TRACE_SCOPE("TextItem::parseString");
  kind = kQuoted;
  text.clear();
  const char16_t* p = position + 1;  // past the opening quote
  while (*p != 0) {
    // A run of plain units in one piece.
    const char16_t* run = p;
    while (*p != 0 && *p != u'\\' && *p != u'"') ++p;
    text.append(run, static_cast<size_t>(p - run));
    if (*p == 0) break;
    char16_t c = *p;
    if (c == u'\\') {
      char16_t next = p[1];
      switch (next) {
        case u'"': text.push_back(u'"'); p += 2; continue;
        case u'\\': text.push_back(u'\\'); p += 2; continue;
        case u'n': text.push_back(u'\n'); p += 2; continue;
        case u'r': text.push_back(u'\r'); p += 2; continue;
        case u't': text.push_back(u'\t'); p += 2; continue;
        default:
          // Only the backslash is dropped; the next unit is read as usual.
          TRACE("wrong escape char (%#x)", static_cast<unsigned>(next));
          ++p;
          continue;
      }
    }
    // The closing quote.
    ++p;
    break;
  }
  position = p;
  return true;
}

bool Str2StrMap::take(std::string_view key, std::u16string& out) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return false;
  out = std::move(it->second);
  entries_.erase(it);
  return true;
}

void Str2StrMap::writeRest(std::ostream& sink) const {
  TRACE_SCOPE("Str2StrMap::writeRest");
  if (entries_.empty()) return;
  sink << "zuviel : " << '\n';
  TRACE("MESSGAES.UNUSED:");
  for (const auto& entry : entries_) {
    sink << entry.first << '\n';
    TRACE("%s", entry.first.c_str());
  }
}

namespace {

// Stores what scanEntries finds, as processLine stores it.
class MapSink : public EntrySink {
 public:
  explicit MapSink(Str2StrStrMap& map) : map_(map) {}
  void entry(const ScannedEntry& entry) override {
    std::u16string text;
    if (entry.escaped) appendUnescaped(text, entry.text);
    else text.assign(entry.text);
    map_.store(entry.label, entry.key, std::move(text));
  }

 private:
  Str2StrStrMap& map_;
};

std::string narrowUnits(std::u16string_view units) {
  std::string out(units.size(), '\0');
  for (size_t i = 0; i < units.size(); ++i) out[i] = static_cast<char>(units[i] & 0xFF);
  return out;
}

}  // namespace

void Str2StrStrMap::parse(const char16_t* text, size_t length) {
  if (parserTraceIsOff()) {
    MapSink sink(*this);
    scanEntries(text, length, sink);
    return;
  }
  parseText(*this, text, length);
}

Str2StrMap Str2StrStrMap::get(const std::string& label) const {
  auto it = labels_.find(label);
  return it == labels_.end() ? Str2StrMap() : it->second;
}

Str2StrMap Str2StrStrMap::extract(const std::string& label) {
  auto it = labels_.find(label);
  if (it == labels_.end()) return Str2StrMap();
  // The label stays, its map emptied: the block keeps its size.
  Str2StrMap out = std::move(it->second);
  it->second = Str2StrMap();
  return out;
}

void Str2StrStrMap::store(std::u16string_view label, std::u16string_view key, std::u16string&& text) {
  std::string narrowLabel = narrowUnits(label);
  auto it = labels_.find(narrowLabel);
  if (it == labels_.end()) it = labels_.emplace(std::move(narrowLabel), Str2StrMap()).first;
  it->second.set(narrowUnits(key), std::move(text));
}

bool isEntryLine(const LineItems& items) {
  if (items.size() < 7) return false;
  auto signIs = [&](size_t index, char sign) {
    const std::u16string& t = items[index].text;
    return t.size() == 1 && static_cast<char>(t[0] & 0xFF) == sign;
  };
  if (items[0].kind != TextItem::kName) return false;
  if (!signIs(1, '[')) return false;
  if (items[2].kind != TextItem::kName && items[2].kind != TextItem::kQuoted) return false;
  if (!signIs(3, ']') || !signIs(4, '=')) return false;
  if (items[5].kind != TextItem::kQuoted) return false;
  return signIs(6, ';');
}

void Str2StrStrMap::processLine(const LineItems& items) {
  TRACE_SCOPE("Str2StrStrMap::processLine");
  if (traceIsOnFor("Str2StrStrMap::processLine")) {
    std::string first = items.size() > 0 ? narrowText(items[0].text) : std::string(" ");
    std::string third = items.size() > 2 ? narrowText(items[2].text) : std::string(" ");
    std::string line = std::to_string(items.size()) + " " + first + " " + third;
    TRACE("%s", line.c_str());
  }
  if (!isEntryLine(items)) return;
  labels_[narrowText(items[0].text)].set(narrowText(items[2].text), items[5].text);
}

void parseText(Str2StrStrMap& map, const char16_t* text, size_t length) {
  TRACE_SCOPE("parseText");
  TRACE("len=%d", static_cast<int>(length > 0x7FFFFFFF ? 0x7FFFFFFF : length));
  TRACE_HEX(text, byteLength(length));
  if (text == nullptr || length == 0) return;
  size_t position = 0;
  std::u16string line;
  LineItems items;
  while (position < length) {
    getLine(text, length, position, line);
    TRACE("pos=%d", static_cast<int>(position > 0x7FFFFFFF ? 0x7FFFFFFF : position));
    line.push_back(0);
    splitLineInPlace(items, line);
    map.processLine(items);
  }
}

void getLine(const char16_t* text, size_t length, size_t& position, std::u16string& line) {
  TRACE_SCOPE("getLine");
  line.clear();
  size_t p = position;
  while (p < length && text[p] != u'\n') {
    // Up to the next CR or LF in one piece.
    size_t run = p;
    while (p < length && text[p] != u'\n' && text[p] != u'\r') ++p;
    line.append(text + run, p - run);
    if (p < length && text[p] == u'\r') ++p;
  }
  position = p + 1;
}

bool splitLine(LineItems& items, std::u16string line) { return splitLineInPlace(items, line); }

bool splitLineInPlace(LineItems& items, std::u16string& line) {
  TRACE_SCOPE("splitLine");
  // Two more zeros keep every look-ahead of one unit inside the copy.
  line.push_back(0);
  line.push_back(0);
  // The items of the line before keep their text buffers for this line's;
  // those left over go at the end.
  size_t used = 0;
  const char16_t* start = line.data();
  const char16_t* p = start;
  while (*p != 0) {
    if (*p <= 0x20) {
      ++p;
      continue;
    }
    const char16_t* itemStart = p;
    TextItem& item = used < items.size() ? items[used] : items.emplace_back();
    if (!item.parse(p)) {
      int column = static_cast<int>(itemStart - start);
      TRACE("splitLine error at column %d", column);
      TRACE_HEX(start, byteLength(unitLength(start)));
      TRACE_HEX(itemStart, byteLength(unitLength(itemStart)));
      items.resize(used);
      return false;
    }
    if (!item.text.empty()) {
      TRACE("found item");
      TRACE_HEX(item.text.data(), byteLength(item.text.size()));
      ++used;
    } else {
      TRACE("found empty item(typically empty string)");
    }
  }
  items.resize(used);
  return true;
}

// ---- entry lines without a trace ---------------------------------------------

namespace {

enum class LineKind { kEntry, kNone, kUnsure };

// A unit that splitLine skips between items, short of the line's end: the
// zero unit ends the split there, so it is no blank; LF ends the line.
inline bool isBlankUnit(char16_t c) { return c <= 0x20 && c != 0 && c != u'\n'; }

inline void skipBlanks(const char16_t*& p, const char16_t* end) {
  while (p < end && isBlankUnit(*p)) ++p;
}

constexpr std::array<bool, 128> kNameUnits = [] {
  std::array<bool, 128> units{};
  for (int c = 0; c < 128; ++c) units[static_cast<size_t>(c)] = isNameUnit(static_cast<char16_t>(c));
  return units;
}();

inline const char16_t* skipName(const char16_t* p, const char16_t* end) {
#ifdef __SSE2__
  // Eight units at a time: a letter, a digit or an underscore each.
  const __m128i upperA = _mm_set1_epi16(u'A'), lowerA = _mm_set1_epi16(u'a'), digit0 = _mm_set1_epi16(u'0');
  const __m128i underscore = _mm_set1_epi16(u'_'), letters = _mm_set1_epi16(25), digits = _mm_set1_epi16(9);
  const __m128i zero = _mm_setzero_si128();
  auto within = [&](__m128i units, __m128i first, __m128i span) {
    return _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(units, first), span), zero);
  };
  while (end - p >= 8) {
    __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i name = _mm_or_si128(_mm_or_si128(within(units, upperA, letters), within(units, lowerA, letters)),
                                _mm_or_si128(within(units, digit0, digits), _mm_cmpeq_epi16(units, underscore)));
    unsigned others = ~static_cast<unsigned>(_mm_movemask_epi8(name)) & 0xFFFFu;
    if (others != 0) return p + __builtin_ctz(others) / 2;
    p += 8;
  }
#endif
  while (p < end && *p < 128 && kNameUnits[*p]) ++p;
  return p;
}

// A unit that ends a plain run of a quoted item: a quote, a backslash, or
// a unit up to CR (zero, LF and CR among them; the others are plain).
inline bool stopsText(char16_t c) { return c == u'"' || c == u'\\' || c <= 0x0D; }

// The first unit from p on that stopsText, or end.
inline const char16_t* findTextStop(const char16_t* p, const char16_t* end) {
#ifdef __SSE2__
  const __m128i quote = _mm_set1_epi16(static_cast<short>(u'"'));
  const __m128i backslash = _mm_set1_epi16(static_cast<short>(u'\\'));
  const __m128i cr = _mm_set1_epi16(0x0D);
  const __m128i zero = _mm_setzero_si128();
  while (end - p >= 8) {
    __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(units, quote), _mm_cmpeq_epi16(units, backslash)),
                               _mm_cmpeq_epi16(_mm_subs_epu16(units, cr), zero));
    int mask = _mm_movemask_epi8(hit);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask)) / 2;
    p += 8;
  }
#endif
  while (p < end && !stopsText(*p)) ++p;
  return p;
}

LineKind scanCommonLine(const char16_t*& p, const char16_t* end, ScannedEntry& entry) {
  skipBlanks(p, end);
  if (p == end || *p == u'\n') return LineKind::kNone;
  if (*p == u'/' && p + 1 < end && p[1] == u'/') return LineKind::kNone;  // the first item is a comment
  // The label: a name.
  const char16_t* start = p;
  p = skipName(p, end);
  if (p == start) return LineKind::kUnsure;
  entry.label = std::u16string_view(start, static_cast<size_t>(p - start));
  skipBlanks(p, end);
  if (p == end || *p != u'[') return LineKind::kUnsure;
  ++p;
  skipBlanks(p, end);
  // The key: a name, or a quoted text without escapes.
  if (p == end) return LineKind::kUnsure;
  if (*p == u'"') {
    start = ++p;
    for (;;) {
      p = findTextStop(p, end);
      if (p == end || *p == u'\\' || *p == u'\r' || *p == u'\n' || *p == 0) return LineKind::kUnsure;
      if (*p == u'"') break;
      ++p;  // a plain control unit
    }
    if (p == start) return LineKind::kUnsure;  // empty: no item
    entry.key = std::u16string_view(start, static_cast<size_t>(p - start));
    ++p;
  } else {
    start = p;
    p = skipName(p, end);
    if (p == start) return LineKind::kUnsure;
    entry.key = std::u16string_view(start, static_cast<size_t>(p - start));
  }
  skipBlanks(p, end);
  if (p == end || *p != u']') return LineKind::kUnsure;
  ++p;
  skipBlanks(p, end);
  if (p == end || *p != u'=') return LineKind::kUnsure;
  ++p;
  skipBlanks(p, end);
  if (p == end || *p != u'"') return LineKind::kUnsure;
  // The text: every unit up to the closing quote, a backslash and the unit
  // after it giving one unit (an escape, or that unit alone).
  start = ++p;
  bool escaped = false;
  for (;;) {
    p = findTextStop(p, end);
    if (p == end) return LineKind::kUnsure;
    char16_t c = *p;
    if (c == u'"') break;
    if (c == u'\\') {
      if (p + 1 == end) return LineKind::kUnsure;
      char16_t next = p[1];
      if (next == u'\r' || next == u'\n' || next == 0) return LineKind::kUnsure;
      escaped = true;
      p += 2;
      continue;
    }
    if (c == u'\r' || c == u'\n' || c == 0) return LineKind::kUnsure;
    ++p;  // a plain control unit
  }
  if (p == start) return LineKind::kUnsure;  // an empty text is no item
  entry.text = std::u16string_view(start, static_cast<size_t>(p - start));
  entry.escaped = escaped;
  ++p;
  skipBlanks(p, end);
  if (p == end || *p != u';') return LineKind::kUnsure;
  ++p;
  return LineKind::kEntry;
}

}  // namespace

void scanEntries(const char16_t* text, size_t length, EntrySink& sink) {
  if (text == nullptr || length == 0) return;
  const char16_t* const end = text + length;
  const char16_t* p = text;
  ScannedEntry entry;
  std::u16string line;
  LineItems items;
  while (p < end) {
    const char16_t* lineStart = p;
    entry.escaped = false;
    entry.transient = false;
    LineKind kind = scanCommonLine(p, end, entry);
    if (kind == LineKind::kEntry) sink.entry(entry);
    if (kind == LineKind::kUnsure) {
      // The line as parseText reads it.
      size_t position = static_cast<size_t>(lineStart - text);
      getLine(text, length, position, line);
      line.push_back(0);
      splitLineInPlace(items, line);
      if (isEntryLine(items)) {
        entry.label = items[0].text;
        entry.key = items[2].text;
        entry.text = items[5].text;
        entry.escaped = false;
        entry.transient = true;
        sink.entry(entry);
      }
      p = position < length ? text + position : end;
      continue;
    }
    // Past the rest of the line and its LF.
    while (p < end && *p != u'\n') ++p;
    if (p < end) ++p;
  }
}

void appendUnescaped(std::u16string& out, std::u16string_view raw) {
  out.reserve(out.size() + raw.size());
  const char16_t* p = raw.data();
  const char16_t* const end = p + raw.size();
  while (p < end) {
    const char16_t* run = p;
    while (p < end && *p != u'\\') ++p;
    out.append(run, static_cast<size_t>(p - run));
    if (p == end) break;
    char16_t next = p + 1 < end ? p[1] : 0;
    switch (next) {
      case u'"': out.push_back(u'"'); break;
      case u'\\': out.push_back(u'\\'); break;
      case u'n': out.push_back(u'\n'); break;
      case u'r': out.push_back(u'\r'); break;
      case u't': out.push_back(u'\t'); break;
      case 0: return;  // not in a text that scanEntries gives
      default: out.push_back(next); break;  // the backslash alone is dropped
    }
    p += 2;
  }
}

bool parserTraceIsOff() noexcept {
  // The control that a scope opened now would trace under, and the
  // thread's own context (which may still belong to a replaced control).
  TraceControl* control = traceControl();
  if (control != nullptr) {
    const TraceOptions* options = control->dispatch.options;
    if (options == nullptr || options->mode != kTraceOff) return false;
  }
  const TraceThreadContext* context = gTraceThreadContext;
  if (context != nullptr && context->dispatch != nullptr) {
    const TraceOptions* options = context->dispatch->options;
    if (options == nullptr || options->mode != kTraceOff) return false;
  }
  return true;
}
