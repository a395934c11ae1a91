#include "core/Str2StrStrMap.h"

#include <limits>

#include "core/Trace.h"

namespace {

bool isNameUnit(char16_t c) {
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

void Str2StrStrMap::parse(const char16_t* text, size_t length) { parseText(*this, text, length); }

Str2StrMap Str2StrStrMap::get(const std::string& label) const {
  auto it = labels_.find(label);
  return it == labels_.end() ? Str2StrMap() : it->second;
}

void Str2StrStrMap::processLine(const LineItems& items) {
  TRACE_SCOPE("Str2StrStrMap::processLine");
  if (traceIsOnFor("Str2StrStrMap::processLine")) {
    std::string first = items.size() > 0 ? narrowText(items[0].text) : std::string(" ");
    std::string third = items.size() > 2 ? narrowText(items[2].text) : std::string(" ");
    std::string line = std::to_string(items.size()) + " " + first + " " + third;
    TRACE("%s", line.c_str());
  }
  if (items.size() < 7) return;
  auto signIs = [&](size_t index, char sign) {
    const std::u16string& t = items[index].text;
    return t.size() == 1 && static_cast<char>(t[0] & 0xFF) == sign;
  };
  if (items[0].kind != TextItem::kName) return;
  if (!signIs(1, '[')) return;
  if (items[2].kind != TextItem::kName && items[2].kind != TextItem::kQuoted) return;
  if (!signIs(3, ']') || !signIs(4, '=')) return;
  if (items[5].kind != TextItem::kQuoted) return;
  if (!signIs(6, ';')) return;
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
