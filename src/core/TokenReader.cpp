/*
 * Splits zero-terminated text into numbers, identifiers and single characters, and turns number
 * texts into values. Each reader takes a position and returns the one behind what it read, or
 * null, so calls are chained by passing the result on; after null the caller still has its old
 * position and can try another reader there. getToken does the splitting, and the getPS readers
 * add the skipping of % comments. The typed readers copy one token into a local buffer, check its
 * kind and convert the copy. The length helpers and the value functions must agree on what a
 * number looks like.
 */
#include "core/TokenReader.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/Trace.h"

namespace {

// Character classes of the C locale, independent of the process's locale.
bool isSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isHexDigit(unsigned char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Bytes above 0x7F are in none of these classes, so getToken returns them one at a time as
// kTokenChar.
bool startsIdentifier(unsigned char c) { return isLetter(c) || c == '_'; }
bool continuesIdentifier(unsigned char c) { return isLetter(c) || isDigit(c) || c == '_'; }

size_t signLength(const char* p) { return (*p == '-' || *p == '+') ? 1 : 0; }

// What a base-10 integer parse consumes: sign and digits, nothing without a digit.
size_t decimalLength(const char* p) {
  // "-12.5" gives 3, the sign and two digits. A lone sign gives 0, which lets getToken return it
  // as a character.
  size_t n = signLength(p);
  size_t digits = 0;
  while (isDigit(static_cast<unsigned char>(p[n + digits]))) ++digits;
  return digits == 0 ? 0 : n + digits;
}

// What a base-16 integer parse consumes: sign, an optional "0x" that is
// followed by a digit, and hexadecimal digits.
size_t hexLength(const char* p) {
  size_t n = signLength(p);
  // Without a hexadecimal digit behind it the "x" is not taken: "0xg" gives 1, just the zero. Each
  // character is looked at only when the one before it matched, so the test never passes the
  // terminator.
  if (p[n] == '0' && (p[n + 1] == 'x' || p[n + 1] == 'X') && isHexDigit(static_cast<unsigned char>(p[n + 2])))
    n += 2;
  size_t digits = 0;
  while (isHexDigit(static_cast<unsigned char>(p[n + digits]))) ++digits;
  return digits == 0 ? 0 : n + digits;
}

// What a decimal floating-point parse consumes: mantissa with an optional
// point, then an exponent only when it has digits. Hexadecimal floats,
// infinities and not-a-number texts are not numbers here.
size_t floatLength(const char* p) {
  size_t n = signLength(p);
  // Digits on both sides of the point are counted together, so "5." and ".5" are accepted and "."
  // alone is not.
  size_t mantissaDigits = 0;
  while (isDigit(static_cast<unsigned char>(p[n]))) ++n, ++mantissaDigits;
  if (p[n] == '.') {
    ++n;
    while (isDigit(static_cast<unsigned char>(p[n]))) ++n, ++mantissaDigits;
  }
  if (mantissaDigits == 0) return 0;
  if (p[n] == 'e' || p[n] == 'E') {
    // The exponent is tried with a separate index and n moves only when digits were found:
    // "1.5e-3" gives 6, "1e+" gives 1.
    size_t e = n + 1 + signLength(p + n + 1);
    if (isDigit(static_cast<unsigned char>(p[e]))) {
      while (isDigit(static_cast<unsigned char>(p[e]))) ++e;
      n = e;
    }
  }
  return n;
}

// The negative range reaches one further than the positive one. The negation is done in 64 bits
// because 2147483648 has no positive 32-bit form.
int32_t saturate(bool negative, uint64_t magnitude) {
  if (negative) {
    if (magnitude > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) + 1)
      return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(-static_cast<int64_t>(magnitude));
  }
  if (magnitude > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(magnitude);
}

// The argument must already be a hexadecimal digit; whatever is neither a decimal digit nor a
// lower-case one is taken for A to F.
int hexDigitValue(unsigned char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// The text a failing reader shows, at most its first 80 characters.
constexpr int kShownSource = 80;

}  // namespace

namespace {

// Sign and digits of the base (base 16: after an optional "0x" that is
// followed by a digit), saturated to the 32-bit range.
int32_t integerValue(const char* text, unsigned base) {
  // A null text and a text without digits both give 0, so the result alone does not tell whether a
  // number was there. Parsing stops at the first character that is no digit of the base.
  if (text == nullptr) return 0;
  const char* p = skipSpaces(text);
  bool negative = *p == '-';
  p += signLength(p);
  auto isBaseDigit = [base](char c) {
    return base == 16 ? isHexDigit(static_cast<unsigned char>(c)) : isDigit(static_cast<unsigned char>(c));
  };
  // The same prefix rule as in hexLength, so a token measured there is converted in full here.
  if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && isBaseDigit(p[2])) p += 2;
  uint64_t magnitude = 0;
  for (; isBaseDigit(*p); ++p) {
    magnitude = magnitude * base + static_cast<uint64_t>(hexDigitValue(static_cast<unsigned char>(*p)));
    // The cap keeps the product far below 64 bits however many digits follow, and the capped value
    // still lies outside both limits, so saturate picks the right end.
    if (magnitude > (1ull << 32)) magnitude = 1ull << 32;  // far beyond either limit
  }
  return saturate(negative, magnitude);
}

}  // namespace

int32_t tokenDecimalValue(const char* text) { return integerValue(text, 10); }

// Values are signed and saturate instead of wrapping: "FFFFFFFF" gives 2147483647, "-10" gives
// -16.
int32_t tokenHexValue(const char* text) { return integerValue(text, 16); }

float tokenFloatValue(const char* text) {
  if (text == nullptr) return 0.0f;
  const char* p = skipSpaces(text);
  bool negative = *p == '-';
  // from_chars does not accept a leading plus, so the sign is taken off here and applied to the
  // finished value.
  p += signLength(p);
  // Measuring first keeps texts such as "inf" and "nan", which from_chars would accept, from being
  // read as numbers; they give 0.
  size_t length = floatLength(p);
  if (length == 0) return 0.0f;
  double value = 0.0;
  auto result = std::from_chars(p, p + length, value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone; decide between overflow and underflow.
    const char* e = static_cast<const char*>(std::memchr(p, 'e', length));
    if (e == nullptr) e = static_cast<const char*>(std::memchr(p, 'E', length));
    // 1e-400 becomes 0 and 1e400 becomes infinite.
    value = (e != nullptr && e[1] == '-') ? 0.0 : HUGE_VAL;
  } else if (result.ec != std::errc()) {
    value = 0.0;
  }
  if (negative) value = -value;
  // Converting a double beyond the float range is undefined, so such values are turned into
  // infinities first: "1e39" gives HUGE_VALF.
  if (value > std::numeric_limits<float>::max()) return HUGE_VALF;
  if (value < -std::numeric_limits<float>::max()) return -HUGE_VALF;
  return static_cast<float>(value);
}

// Line ends count as spaces, so a token may be found on a later line. The terminator is no space
// and stops the loop.
const char* skipSpaces(const char* text) {
  while (isSpace(static_cast<unsigned char>(*text))) ++text;
  return text;
}

// A whole run of line ends is skipped, which covers CR LF and also empty lines. At the end of the
// text the result points at the terminator.
const char* skipToNextLine(const char* text) {
  while (*text != '\0' && *text != '\r' && *text != '\n') ++text;
  while (*text == '\r' || *text == '\n') ++text;
  return text;
}

// Null means either the end of the text (*eof is 1) or a token that does not fit into out with its
// terminator (*error is 1). The kind is meaningful only when a position is returned.
const char* getToken(const char* text, char* out, size_t outSize, int* kind, int* eof, int* error) {
  TRACE_SCOPE("getToken");
  *error = 0;
  const char* p = skipSpaces(text);
  if (*p == '\0') {
    *eof = 1;
    return nullptr;
  }
  *eof = 0;
  const unsigned char first = static_cast<unsigned char>(*p);

  // A sign directly before a digit belongs to the number, so "3-2" is read as 3 and then -2. A
  // number cannot start with a point: ".5" gives the character "." and then 5.
  if (isDigit(first) || first == '-' || first == '+') {
    size_t asLong = decimalLength(p);
    if (asLong > 0) {
      TRACE("p=%p/%.20s..., plong=%p", static_cast<const void*>(p), p, static_cast<const void*>(p + asLong));
      size_t length = asLong;
      size_t asFloat = floatLength(p);
      TRACE("pfloat=%p", static_cast<const void*>(p + asFloat));
      // The longest reading wins, and float goes before hexadecimal. "12" is decimal, "1F" and
      // "0x1F" are hexadecimal, and "1e5" is a float although it would also pass as hexadecimal.
      // "FF" never gets here, since it starts like an identifier.
      if (asFloat > asLong) {
        *kind = kTokenFloat;
        length = asFloat;
      } else if (hexLength(p) > asLong) {
        *kind = kTokenHex;
        length = hexLength(p);
      } else {
        *kind = kTokenDecimal;
      }
      if (length >= outSize) {
        *error = 1;
        TRACE_ERROR("token too long");
        return nullptr;
      }
      std::memcpy(out, p, length);
      out[length] = '\0';
      TRACE("number=%s, len=%d", out, static_cast<int>(length));
      return p + length;
    }
  }

  if (startsIdentifier(first)) {
    size_t length = 1;
    while (continuesIdentifier(static_cast<unsigned char>(p[length]))) ++length;
    // The first test keeps outSize - 1 from wrapping around when outSize is 0.
    if (outSize <= 1 || length > outSize - 1) {
      *error = 1;
      TRACE_ERROR("token too long");
      return nullptr;
    }
    std::memcpy(out, p, length);
    out[length] = '\0';
    *kind = kTokenIdentifier;
    return p + length;
  }

  if (outSize < 2) {
    *error = 1;
    TRACE_ERROR("token too long");
    return nullptr;
  }
  // Everything else is a token of one byte, so an operator of two characters arrives as two
  // tokens.
  out[0] = *p;
  out[1] = '\0';
  *kind = kTokenChar;
  return p + 1;
}

const char* getPSToken(const char* text, char* out, size_t outSize, int* kind, int* eof, int* error) {
  TRACE_SCOPE("getPSToken");
  const char* p = getToken(text, out, outSize, kind, eof, error);
  // A loop, because several comment lines may follow each other. A comment that runs to the end of
  // the text makes getToken report the end.
  while (p != nullptr && *kind == kTokenChar && out[0] == '%') {
    p = getToken(skipToNextLine(p), out, outSize, kind, eof, error);
  }
  return p;
}

const char* getPSIdentifier(const char* text, char* out, size_t outSize, int* eof, int* error) {
  TRACE_SCOPE("getPSIdentifier");
  int kind = 0;
  // At the end of the text getToken does not write to out, so the caller finds an empty string
  // then.
  if (outSize > 0) out[0] = '\0';
  const char* p = getPSToken(text, out, outSize, &kind, eof, error);
  if (p == nullptr) {
    // Only an overlong identifier stays an error; the buffer then holds
    // nothing of it, so look at the source.
    if (*error != 0) {
      // The failing position is not returned, so the same spaces and comments are skipped again to
      // find the token. An overlong number is then treated as merely not an identifier.
      const char* start = skipSpaces(text);
      while (*start == '%') start = skipSpaces(skipToNextLine(start));
      if (!startsIdentifier(static_cast<unsigned char>(*start))) *error = 0;
    }
    return nullptr;
  }
  // A token of another kind gives null with *eof and *error both 0; out holds its text all the
  // same.
  return kind == kTokenIdentifier ? p : nullptr;
}

namespace {

const char* readDecConst(const char* text, int32_t* value, bool report, bool stripPsComments) {
  TRACE_SCOPE(stripPsComments ? "getPSDecConst" : "getDecConst");
  char buffer[128];
  int kind = 0, eof = 0, error = 0;
  const char* p = stripPsComments ? getPSToken(text, buffer, sizeof buffer, &kind, &eof, &error)
                                  : getToken(text, buffer, sizeof buffer, &kind, &eof, &error);
  if (p == nullptr) {
    // An overlong token has already been reported by getToken, so only the end of the text is
    // reported here.
    if (report && eof != 0) TRACE_ERROR("unexpected end of source");
    return nullptr;
  }
  // The token is judged as a whole: "1.5" and "1F" are refused, not read as 1.
  if (kind != kTokenDecimal) {
    if (report) {
      if (stripPsComments)
        TRACE_ERROR("Decimal constant expected");
      else
        TRACE_ERROR("Decimal constant expected, got %s/%d at %.*s", buffer, kind, kShownSource, text);
    }
    return nullptr;
  }
  // A null value pointer is allowed and merely skips the constant.
  if (value != nullptr) *value = tokenDecimalValue(buffer);
  return p;
}

// *numKind is set on every path and tells which member of *value was filled. Hexadecimal tokens
// are refused like any other non-number.
const char* readNumConst(const char* text, TokenNumber* value, int* numKind, bool report, bool stripPsComments) {
  TRACE_SCOPE("getNumConst(stripPsComments)");
  char buffer[128];
  int kind = 0, eof = 0, error = 0;
  const char* p = stripPsComments ? getPSToken(text, buffer, sizeof buffer, &kind, &eof, &error)
                                  : getToken(text, buffer, sizeof buffer, &kind, &eof, &error);
  if (p == nullptr) {
    *numKind = kNumNone;
    if (report && eof != 0) TRACE_ERROR("unexpected end of source");
  } else if (kind == kTokenDecimal) {
    value->intValue = tokenDecimalValue(buffer);
    *numKind = kNumInteger;
    TRACE("found Integer %d", value->intValue);
  } else if (kind == kTokenFloat) {
    value->floatValue = tokenFloatValue(buffer);
    *numKind = kNumFloat;
  } else {
    *numKind = kNumNone;
    if (report) TRACE_ERROR("expected num-const");
    p = nullptr;
  }
  TRACE("rc=%p", static_cast<const void*>(p));
  return p;
}

}  // namespace

const char* getDecConst(const char* text, int32_t* value, bool report) {
  return readDecConst(text, value, report, false);
}

const char* getPSDecConst(const char* text, int32_t* value, bool report) {
  return readDecConst(text, value, report, true);
}

const char* getNumConst(const char* text, TokenNumber* value, int* numKind, bool report) {
  return readNumConst(text, value, numKind, report, false);
}

const char* getPSNumConst(const char* text, TokenNumber* value, int* numKind, bool report) {
  return readNumConst(text, value, numKind, report, true);
}

const char* getNumConst(const char* text, int32_t* intValue, float* floatValue, int* isFloat, bool report) {
  TRACE_SCOPE("getNumConst(int*)");
  TokenNumber number{};
  int numKind = kNumNone;
  const char* p = readNumConst(text, &number, &numKind, report, false);
  // On failure none of the three outputs is touched. On success *isFloat is set with just one of
  // the two values, and the other keeps its old content.
  if (p == nullptr) return nullptr;
  if (numKind == kNumInteger) {
    *intValue = number.intValue;
    *isFloat = 0;
  } else {
    *floatValue = number.floatValue;
    *isFloat = 1;
  }
  return p;
}

const char* getKeyword(const char* text, const char* keyword, bool report) {
  TRACE_SCOPE("getKeyword");
  char buffer[128];
  int kind = 0, eof = 0, error = 0;
  const char* p = getToken(text, buffer, sizeof buffer, &kind, &eof, &error);
  if (p == nullptr) {
    if (report && eof != 0) TRACE_ERROR("unexpected end of source");
    return nullptr;
  }
  // The whole identifier must match, case included: "endx" is not accepted for "end". Comments are
  // not skipped here.
  if (kind != kTokenIdentifier || std::strcmp(buffer, keyword) != 0) {
    if (report) TRACE_ERROR("Keyword %s expected", keyword);
    return nullptr;
  }
  return p;
}

const char* getPSSeparator(const char* text, const char* separator, int* eof) {
  TRACE_SCOPE("getPSSeparator");
  char buffer[128];
  int kind = 0, error = 0;
  const char* p = getPSToken(text, buffer, sizeof buffer, &kind, eof, &error);
  // The token is a single character, so a longer separator can never match, and neither can "%",
  // which getPSToken consumes as a comment.
  if (p == nullptr || kind != kTokenChar || std::strcmp(buffer, separator) != 0) return nullptr;
  return p;
}

const char* getPSSeparator(const char* text, const char* separator) {
  int eof = 0;
  return getPSSeparator(text, separator, &eof);
}

const char* getPSString(const char* text, const char* end, std::string* out, int* eof, int* error) {
  TRACE_SCOPE("getPSString");
  // Spaces and comments are skipped before the opening bracket only; inside the string a % is an
  // ordinary character. *error is not set by this function, only traced, so the caller must give
  // it a value beforehand.
  const char* p = getPSSeparator(text, "(", eof);
  if (p == nullptr) return nullptr;
  out->clear();
  const char* result = nullptr;
  int depth = 0;
  for (const char* q = p; q < end && *q != '\0'; ++q) {
    bool escaped = q > p && q[-1] == '\\';
    if (*q == ')' && !escaped) {
      // Inner brackets are kept and only the one at depth 0 closes: "(a(b)c)" gives "a(b)c".
      if (depth == 0) {
        result = q + 1;
        break;
      }
      --depth;
    } else if (*q == '(' && !escaped) {
      ++depth;
    }
    // Backslashes are stored as they stand, so "\)" arrives as two characters and decoding is left
    // to the caller.
    out->push_back(*q);
  }
  // Without a closing bracket before end or the terminator the result is null, *eof is 1, and out
  // keeps the text collected so far.
  if (result == nullptr) *eof = 1;
  TRACE("rc=%p,*error=%d,*eof=%d", static_cast<const void*>(result), *error, *eof);
  return result;
}

bool charToHexVal(int c, int* value) {
  TRACE_SCOPE("charToHexVal");
  // The range is checked before the cast, since 0x130 would otherwise be narrowed to 0x30 and pass
  // as "0".
  if (c < 0 || c > 255 || !isHexDigit(static_cast<unsigned char>(c))) {
    TRACE_ERROR("Not a hexdigit %d", c);
    return false;
  }
  *value = hexDigitValue(static_cast<unsigned char>(c));
  return true;
}

bool readHexString(const std::string& hexText, ByteBuffer& bytes) {
  TRACE_SCOPE("readHexString");
  TRACE("hs=%s", hexText.c_str());
  // Checked before bytes is touched, so an odd length leaves the old content in place.
  if (hexText.size() % 2 != 0) {
    TRACE_ERROR("Odd input-size");
    return false;
  }
  // From here on a failure leaves a partial result: "0A1G" returns false with the one byte 0A in
  // bytes. Spaces between digits are refused as well.
  bytes.resize(0);
  for (size_t i = 0; i + 1 < hexText.size(); i += 2) {
    int high = 0, low = 0;
    TRACE_LINE();
    if (!charToHexVal(static_cast<unsigned char>(hexText[i]), &high)) return false;
    if (!charToHexVal(static_cast<unsigned char>(hexText[i + 1]), &low)) return false;
    bytes.append(static_cast<uchar>(high * 16 + low));
  }
  return true;
}
