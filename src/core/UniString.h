#pragma once
// The system's string: UTF-16 content with an 8-bit copy made on request.
//
// 8-bit texts are in the system code page, which is UTF-8 here; texts that the
// Windows build stored or sent as 8-bit bytes go through the Windows-1252
// codec below. Lengths and indexes count UTF-16 units.
#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "core/ByteBuffer.h"

class UniString final {
 public:
  UniString();
  UniString(const UniString& other);
  UniString(UniString&& other) noexcept;
  UniString(const std::string& text);
  UniString(const char* text);
  UniString(const std::u16string& text);
  UniString(const char16_t* text);
  ~UniString();

  // ---- access ----
  int length() const noexcept { return static_cast<int>(wide_.size()); }
  bool empty() const noexcept { return wide_.empty(); }
  // A bad index answers the dummy unit, set to 0 first.
  char16_t& at(int index) noexcept;
  char16_t at(int index) const noexcept;
  std::u16string toWString() const { return wide_; }
  const std::u16string& wstr() const noexcept { return wide_; }
  const char16_t* wc_str() const noexcept { return wideBuffer(); }
  const char16_t* wideBuffer() const noexcept;
  virtual std::string toString() const;
  // 8-bit copy in the system code page; valid until the next c_str/blanks.
  const char* c_str();
  const char* blanks(int n);

  // ---- changing the content ----
  UniString& assign(const char* text);
  UniString& assign(const std::string& text);
  UniString& assign(const std::u16string& text);
  UniString& assign(const UniString& other);
  UniString& assignUtf8(const char* text);
  UniString& operator=(const char* text) { return assign(text); }
  UniString& operator=(const std::string& text) { return assign(text); }
  UniString& operator=(const std::u16string& text) { return assign(text); }
  UniString& operator=(const char16_t* text);
  UniString& operator=(const UniString& other) { return assign(other); }
  UniString& operator=(UniString&& other) noexcept;

  UniString& append(const char* text);
  UniString& append(const char* bytes, int length);
  UniString& append(const std::string& text);
  UniString& append(const std::u16string& text);
  UniString& append(const char16_t* text);
  UniString& append(const UniString& other);
  UniString& append(char16_t unit);
  UniString& operator+=(const char* text) { return append(text); }
  UniString& operator+=(const std::string& text) { return append(text); }
  UniString& operator+=(const std::u16string& text) { return append(text); }
  UniString& operator+=(const char16_t* text) { return append(text); }
  UniString& operator+=(const UniString& other) { return append(other); }

  UniString operator+(const UniString& other) const;
  UniString operator+(const std::string& text) const;
  UniString operator+(const char* text) const;

  void resize(int n);
  // Lower-cases A-Z up to the first zero unit; null for an empty text.
  char16_t* toLower();
  // printf into the content (8-bit format, system code page).
  void format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void vformat(const char* format, va_list args);

  // ---- comparison and search ----
  bool isEqual(const UniString& other) const noexcept { return equals(other); }
  bool isEqual(const std::string& text) const;
  bool isEqual(const char* text) const;
  virtual bool isLess(const UniString& other) const noexcept;
  virtual bool isGreater(const UniString& other) const noexcept;
  virtual bool equals(const UniString& other) const noexcept;
  bool operator==(const UniString& other) const noexcept { return equals(other); }
  bool operator!=(const UniString& other) const noexcept { return !equals(other); }
  bool operator<(const UniString& other) const noexcept { return isLess(other); }

  bool left(int n, UniString& out) const;
  bool right(int n, UniString& out) const;
  int reverseFindChar(char ch) const;
  int find(const UniString& needle, int start = 0) const noexcept;
  UniString substr(int start, int count = -1) const;

  static std::u16string widen(const std::string& text);

 private:
  std::string narrow_;
  std::u16string wide_;
  char16_t dummy_ = 0;
};

// ---- conversions: system code page (UTF-8) and UTF-16 ----------------------

std::u16string UString(const std::string& text);
std::u16string UString(const char* text);
// hex set: the text read as hexadecimal byte pairs, high byte first.
std::u16string UString(const std::string& text, int hex);
std::string wstring2ansi(const std::u16string& text);
std::string toAnsiString(const std::u16string& text);
std::string toAnsiString(const char16_t* text);
std::u16string wcharToWString(const char16_t* text);

// Full UTF-8 (surrogate pairs for characters beyond the BMP). Malformed
// input gives U+FFFD; a lone surrogate is written as U+FFFD.
std::u16string utf8ToUtf16(const char* bytes, size_t length);
std::u16string utf8ToUtf16(const std::string& text);
std::string utf16ToUtf8(const std::u16string& text);
std::string utf16ToUtf8(const char16_t* units, size_t length);

// ---- Windows-1252: the Windows build's 8-bit bytes ---------------------------
// Lossless for all 256 bytes; the five unassigned bytes map to U+0081,
// U+008D, U+008F, U+0090, U+009D. Units without a byte become '?'.

char16_t cp1252ToUnit(unsigned char byte) noexcept;
// The byte of a unit, or -1 when Windows-1252 has none.
int unitToCp1252(char16_t unit) noexcept;
std::u16string cp1252ToUtf16(const std::string& bytes);
std::string utf16ToCp1252(const std::u16string& text);

// ---- numbers ------------------------------------------------------------------

std::string intToString(int value);
std::string intToPaddedString(int value, int width);
std::u16string intToWString(int value);

// ---- UTF-8 helpers --------------------------------------------------------------

// Units decoded into dst (count units of room), -1 on malformed input;
// with dst null only counts.
int utf8String2wideCharString(char16_t* dst, const char* src, int count);
int utf8Charlen(const unsigned char* p);
int utf8EncodeUnit(unsigned char* buf, char16_t unit, int room);

// ---- T.61 -----------------------------------------------------------------------

// Always true; out gets UTF-8 bytes followed by one zero byte.
bool t61toUtf8(const ByteVec& in, ByteVec& out);
// The UTF-16 unit of a single T.61 byte, 0 when the byte is none.
char16_t t61Unit(unsigned char byte) noexcept;

// ---- byte texts -----------------------------------------------------------------

int wstringToBytes(const std::u16string& text, ByteVec& out);
std::vector<std::string> splitLines(const ByteVec& bytes);
ByteVec joinLines(const std::vector<std::string>& lines, int start);

// ---- UTF-16 formatting ------------------------------------------------------------

// printf-style formatting of UTF-16 texts (see WideFormat.h for the conversions).
std::u16string wformat(const char16_t* format, ...);
std::u16string vwformat(const char16_t* format, va_list args);
