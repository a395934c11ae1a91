#include "core/UniString.h"

#include "core/Utf8.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/Trace.h"
#include "core/WideFormat.h"

namespace {

const char16_t kEmptyWide[1] = {0};
constexpr char16_t kReplacement = 0xFFFD;

bool isContinuation(unsigned char b) noexcept { return (b & 0xC0) == 0x80; }

}  // namespace

// ---- UTF-8 <-> UTF-16 ---------------------------------------------------------

size_t utf8Sequence(const unsigned char* p, size_t n, uint32_t& cp, size_t* bad) noexcept {
  if (bad != nullptr) *bad = 1;
  if (n == 0) return 0;
  unsigned char lead = p[0];
  if (lead < 0x80) {
    cp = lead;
    return 1;
  }
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;  // no encoded surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (size_t k = 1; k <= need; ++k) {
    unsigned char b = k < n ? p[k] : 0;
    if (k >= n || (k == 1 ? (b < lo || b > hi) : !isContinuation(b))) {
      if (bad != nullptr) *bad = k;
      return 0;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  return need + 1;
}

std::u16string utf8ToUtf16(const char* bytes, size_t length) {
  std::u16string out;
  if (bytes == nullptr || length == 0) return out;
  out.reserve(length);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  size_t i = 0;
  while (i < length) {
    // A run of ASCII is taken as it stands, without decoding it byte by byte.
    size_t ascii = i;
    while (ascii < length && p[ascii] < 0x80) ++ascii;
    if (ascii > i) {
      size_t at = out.size();
      out.resize(at + (ascii - i));
      for (size_t k = i; k < ascii; ++k) out[at + (k - i)] = static_cast<char16_t>(p[k]);
      i = ascii;
      if (i == length) break;
    }
    uint32_t cp = 0;
    size_t bad = 1;
    size_t step = utf8Sequence(p + i, length - i, cp, &bad);
    if (step == 0) {
      // Maximal valid prefix: a broken sequence gives one U+FFFD.
      out.push_back(kReplacement);
      i += bad;
      continue;
    }
    i += step;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::u16string utf8ToUtf16(const std::string& text) { return utf8ToUtf16(text.data(), text.size()); }

std::string utf16ToUtf8(const char16_t* units, size_t length) {
  std::string out;
  if (units == nullptr || length == 0) return out;
  out.reserve(length);
  appendUtf8(out, units, length);
  return out;
}

std::string utf16ToUtf8(const std::u16string& text) { return utf16ToUtf8(text.data(), text.size()); }

// ---- system code page ---------------------------------------------------------

std::u16string UString(const std::string& text) {
  TRACE_SCOPE("UString(string)");
  TRACE("str=%s", text.c_str());
  return utf8ToUtf16(text);
}

std::u16string UString(const char* text) {
  if (text == nullptr) return std::u16string();
  return UString(std::string(text));
}

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Hex numbers of one or two digits between blanks (a name's stored wide
// text): read here as strtol reads them; false for any other text.
bool readShortHexPairs(const std::string& text, std::u16string& out) {
  for (size_t i = 0, run = 0; i < text.size(); ++i) {
    if (text[i] == ' ') {
      run = 0;
    } else if (hexDigit(text[i]) < 0 || ++run > 2) {
      return false;
    }
  }
  size_t at = 0;
  auto next = [&text, &at](int& value) {
    while (at < text.size() && text[at] == ' ') ++at;
    if (at == text.size()) return false;
    value = 0;
    for (; at < text.size() && text[at] != ' '; ++at) value = value * 16 + hexDigit(text[at]);
    return true;
  };
  out.reserve(text.size() / 6 + 1);
  int high = 0, low = 0;
  while (out.size() < 10000 && next(high) && next(low)) {
    char16_t unit = static_cast<char16_t>((high << 8) | low);
    if (unit == 0) break;
    out.push_back(unit);
  }
  return true;
}

}  // namespace

std::u16string UString(const std::string& text, int hex) {
  if (hex == 0) return UString(text);
  std::u16string out;
  if (readShortHexPairs(text, out)) return out;
  const char* p = text.c_str();
  while (out.size() < 10000) {
    char* end = nullptr;
    errno = 0;
    long high = std::strtol(p, &end, 16);
    if (end == p) break;
    p = end;
    long low = std::strtol(p, &end, 16);
    if (end == p) break;
    p = end;
    char16_t unit = static_cast<char16_t>(((high & 0xFF) << 8) | (low & 0xFF));
    if (unit == 0) break;
    out.push_back(unit);
  }
  return out;
}

std::string wstring2ansi(const std::u16string& text) {
  TRACE_SCOPE("wstring2ansi");
  if (text.empty()) return std::string();
  std::string result = utf16ToUtf8(text);
  TRACE("res=%s", result.c_str());
  return result;
}

std::string toAnsiString(const std::u16string& text) { return wstring2ansi(text); }

std::string toAnsiString(const char16_t* text) { return wstring2ansi(wcharToWString(text)); }

std::u16string wcharToWString(const char16_t* text) {
  if (text == nullptr) return std::u16string();
  return std::u16string(text);
}

// ---- UniString ----------------------------------------------------------------

UniString::UniString() = default;
UniString::UniString(const UniString& other) : wide_(other.wide_) {}
UniString::UniString(UniString&& other) noexcept : wide_(std::move(other.wide_)) {}
UniString::UniString(const std::string& text) : wide_(UString(text)) {}
UniString::UniString(const char* text) : wide_(UString(text)) {}
UniString::UniString(const std::u16string& text) : wide_(text) {}
UniString::UniString(const char16_t* text) : wide_(wcharToWString(text)) {}

UniString::~UniString() { wide_.clear(); }

char16_t& UniString::at(int index) noexcept {
  if (static_cast<unsigned>(index) < wide_.size()) return wide_[static_cast<unsigned>(index)];
  dummy_ = 0;
  return dummy_;
}

char16_t UniString::at(int index) const noexcept {
  if (static_cast<unsigned>(index) < wide_.size()) return wide_[static_cast<unsigned>(index)];
  return 0;
}

const char16_t* UniString::wideBuffer() const noexcept { return wide_.empty() ? kEmptyWide : wide_.c_str(); }

std::string UniString::toString() const {
  if (wide_.empty()) return std::string();
  return wstring2ansi(wide_);
}

const char* UniString::c_str() {
  narrow_ = toString();
  return narrow_.c_str();
}

const char* UniString::blanks(int n) {
  narrow_.assign(n > 0 ? static_cast<size_t>(n) : 0u, ' ');
  return narrow_.c_str();
}

UniString& UniString::assign(const char* text) {
  wide_ = UString(text);
  return *this;
}

UniString& UniString::assign(const std::string& text) {
  wide_ = UString(text);
  return *this;
}

UniString& UniString::assign(const std::u16string& text) {
  wide_ = text;
  return *this;
}

UniString& UniString::assign(const UniString& other) {
  if (this != &other) wide_ = other.wide_;
  return *this;
}

UniString& UniString::assignUtf8(const char* text) {
  wide_ = text == nullptr ? std::u16string() : utf8ToUtf16(text, std::strlen(text));
  return *this;
}

UniString& UniString::operator=(const char16_t* text) {
  wide_ = wcharToWString(text);
  return *this;
}

UniString& UniString::operator=(UniString&& other) noexcept {
  if (this != &other) wide_ = std::move(other.wide_);
  return *this;
}

UniString& UniString::append(const char* text) {
  if (text != nullptr) wide_ += UString(text);
  return *this;
}

UniString& UniString::append(const char* bytes, int length) {
  if (bytes == nullptr || length <= 0) return *this;
  wide_ += UString(std::string(bytes, static_cast<size_t>(length)));
  return *this;
}

UniString& UniString::append(const std::string& text) {
  wide_ += UString(text);
  return *this;
}

UniString& UniString::append(const std::u16string& text) {
  wide_ += text;
  return *this;
}

UniString& UniString::append(const char16_t* text) {
  if (text != nullptr) wide_ += text;
  return *this;
}

UniString& UniString::append(const UniString& other) {
  wide_ += other.wide_;  // self-append is fine for std::u16string
  return *this;
}

UniString& UniString::append(char16_t unit) {
  wide_.push_back(unit);
  return *this;
}

UniString UniString::operator+(const UniString& other) const {
  UniString result(*this);
  result.append(other);
  return result;
}

UniString UniString::operator+(const std::string& text) const {
  UniString result(*this);
  result.append(text);
  return result;
}

UniString UniString::operator+(const char* text) const {
  UniString result(*this);
  result.append(text);
  return result;
}

void UniString::resize(int n) { wide_.resize(n > 0 ? static_cast<size_t>(n) : 0u, u'\0'); }

char16_t* UniString::toLower() {
  if (wide_.empty()) return nullptr;
  for (char16_t& unit : wide_) {
    if (unit == 0) break;
    if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit + 0x20);
  }
  return wide_.data();
}

void UniString::format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vformat(format, args);
  va_end(args);
}

void UniString::vformat(const char* format, va_list args) {
  wide_.clear();
  if (format == nullptr) return;
  // The text must fit below 1,048,576 bytes; a longer one gives "0".
  constexpr size_t kLimit = (size_t{1} << 20) - 1;
  std::string text;
  if (!formatNarrow(text, format, args, kLimit)) {
    wide_ = u"0";
    return;
  }
  wide_ = UString(text);
}

bool UniString::isEqual(const std::string& text) const { return toString() == text; }

bool UniString::isEqual(const char* text) const { return wide_ == UString(text); }

bool UniString::isLess(const UniString& other) const noexcept {
  // char16_t compares as unsigned 16-bit numbers.
  return wide_ < other.wide_;
}

bool UniString::isGreater(const UniString& other) const noexcept { return !isLess(other) && !equals(other); }

bool UniString::equals(const UniString& other) const noexcept { return wide_ == other.wide_; }

bool UniString::left(int n, UniString& out) const {
  TRACE_SCOPE("UniString::left");
  if (n < 0 || length() < n) {
    out.wide_.clear();
    return false;
  }
  out.wide_ = wide_.substr(0, static_cast<size_t>(n));
  TRACE("%s Left(%d)=%s", toString().c_str(), n, out.toString().c_str());
  return true;
}

bool UniString::right(int n, UniString& out) const {
  TRACE_SCOPE("UniString::right");
  if (n < 0 || length() < n) {
    out.wide_.clear();
    return false;
  }
  out.wide_ = wide_.substr(wide_.size() - static_cast<size_t>(n));
  TRACE("%s Right(%d)=%s", toString().c_str(), n, out.toString().c_str());
  return true;
}

int UniString::reverseFindChar(char ch) const {
  TRACE_SCOPE("UniString::reverseFindChar");
  std::string narrow = toString();
  size_t pos = narrow.rfind(ch);
  int result = pos == std::string::npos ? -1 : static_cast<int>(pos);
  TRACE("%s ReverseFind(%d)=%d", narrow.c_str(), ch, result);
  return result;
}

int UniString::find(const UniString& needle, int start) const noexcept {
  if (start < 0) return -1;
  size_t from = static_cast<size_t>(start);
  if (needle.wide_.empty()) return from <= wide_.size() ? start : -1;
  if (from >= wide_.size() || wide_.size() - from < needle.wide_.size()) return -1;
  size_t pos = wide_.find(needle.wide_, from);
  return pos == std::u16string::npos ? -1 : static_cast<int>(pos);
}

UniString UniString::substr(int start, int count) const {
  if (start < 0 || static_cast<size_t>(start) >= wide_.size()) return UniString();
  size_t n = count < 0 ? std::u16string::npos : static_cast<size_t>(count);
  return UniString(wide_.substr(static_cast<size_t>(start), n));
}

std::u16string UniString::widen(const std::string& text) { return UString(text); }

// ---- Windows-1252 ---------------------------------------------------------------

namespace {

// 0x80-0x9F; the unassigned bytes keep their own value.
const char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

char16_t cp1252ToUnit(unsigned char byte) noexcept {
  if (byte >= 0x80 && byte <= 0x9F) return kCp1252High[byte - 0x80];
  return byte;
}

int unitToCp1252(char16_t unit) noexcept {
  if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) return unit;
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] == unit) return 0x80 + i;
  return -1;
}

std::u16string cp1252ToUtf16(const std::string& bytes) {
  std::u16string out(bytes.size(), u'\0');
  for (size_t i = 0; i < bytes.size(); ++i) out[i] = cp1252ToUnit(static_cast<unsigned char>(bytes[i]));
  return out;
}

std::string utf16ToCp1252(const std::u16string& text) {
  std::string out(text.size(), '\0');
  for (size_t i = 0; i < text.size(); ++i) {
    int b = unitToCp1252(text[i]);
    out[i] = b < 0 ? '?' : static_cast<char>(b);
  }
  return out;
}

// ---- numbers ------------------------------------------------------------------------

std::string intToString(int value) { return std::to_string(value); }

std::string intToPaddedString(int value, int width) {
  std::string text = intToString(value);
  if (width > 0 && text.size() < static_cast<size_t>(width)) text.insert(0, static_cast<size_t>(width) - text.size(), '0');
  return text;
}

std::u16string intToWString(int value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%d", value);
  return UString(buffer);
}

// ---- byte texts -------------------------------------------------------------------------

int wstringToBytes(const std::u16string& text, ByteVec& out) {
  out.resize(text.size() * 2);
  for (size_t i = 0; i < text.size(); ++i) {
    out[2 * i] = static_cast<uchar>(text[i] >> 8);
    out[2 * i + 1] = static_cast<uchar>(text[i] & 0xFF);
  }
  return static_cast<int>(text.size());
}

std::vector<std::string> splitLines(const ByteVec& bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == 0x0A) {
      lines.emplace_back(reinterpret_cast<const char*>(bytes.data()) + start, i + 1 - start);
      start = i + 1;
    }
  }
  if (start < bytes.size()) lines.emplace_back(reinterpret_cast<const char*>(bytes.data()) + start, bytes.size() - start);
  return lines;
}

ByteVec joinLines(const std::vector<std::string>& lines, int start) {
  ByteVec out;
  if (start < 0) start = 0;
  for (size_t i = static_cast<size_t>(start); i < lines.size(); ++i) out.insert(out.end(), lines[i].begin(), lines[i].end());
  return out;
}
