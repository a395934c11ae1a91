/*
 * Turns PDF text into PdfValue trees and PdfObject records by recursive descent. The token readers
 * share one contract: they take a start and an end and return the position behind what they read,
 * or null for no match, so that calls can be chained. The inner value picks a branch by the first
 * character and recurses through array and avlist, while object adds the header, an optional
 * stream and endobj. When value returns null with error still 0, a surrounding list simply ends
 * there and its closing bracket is checked; a nonzero error makes the list fail as well.
 */
#include "pdf/PdfParser.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "core/ErrorInfo.h"
#include "core/Trace.h"
#include "pdf/PdfDocument.h"
#include "pdf/PdfError.h"

namespace pdflex {

// A zero byte is not white space here, so literalName has to test for it separately.
bool isWhite(int c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// strchr also matches the terminator of its string, so without the test for 0 a zero byte would
// count as a delimiter.
bool isDelimiter(int c) noexcept { return c != 0 && std::strchr("()[]{}<>/%", c) != nullptr; }

// With comments set, a % runs up to the line end, which the next round skips as white space.
// Callers near stream data pass false, because a % there can be a data byte.
const char* skipWhite(const char* p, const char* end, bool comments) noexcept {
  while (p < end) {
    if (isWhite(static_cast<unsigned char>(*p))) {
      ++p;
    } else if (comments && *p == '%') {
      while (p < end && *p != '\n' && *p != '\r') ++p;
    } else {
      break;
    }
  }
  return p;
}

namespace {
bool isIdentStart(int c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isIdentChar(int c) noexcept { return isIdentStart(c) || (c >= '0' && c <= '9'); }
bool isDigit(int c) noexcept { return c >= '0' && c <= '9'; }
bool isHex(int c) noexcept { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
constexpr size_t kMaxToken = 127;
}  // namespace

// The whole identifier must match, not just a prefix: "endobjx" is not "endobj", while "obj<<" is
// accepted as "obj" because < cannot continue a name.
const char* keyword(const char* p, const char* end, const char* word) noexcept {
  p = skipWhite(p, end, false);
  if (p >= end || !isIdentStart(static_cast<unsigned char>(*p))) return nullptr;
  const char* q = p;
  while (q < end && isIdentChar(static_cast<unsigned char>(*q))) ++q;
  size_t n = static_cast<size_t>(q - p);
  if (n != std::strlen(word) || std::memcmp(p, word, n) != 0) return nullptr;
  return q;
}

const char* number(const char* p, const char* end, int32_t& intValue, float& floatValue, bool& isFloat) noexcept {
  int64_t wide = 0;
  return number(p, end, intValue, wide, floatValue, isFloat);
}

// Sets intValue and wideValue for an integer, but only floatValue for a real, so the caller must
// look at isFloat before using a result. On null the outputs are unchanged.
const char* number(const char* p, const char* end, int32_t& intValue, int64_t& wideValue, float& floatValue,
                   bool& isFloat) noexcept {
  p = skipWhite(p, end, false);
  const char* q = p;
  if (q < end && (*q == '+' || *q == '-')) ++q;
  const char* digits = q;
  while (q < end && isDigit(static_cast<unsigned char>(*q))) ++q;
  size_t intDigits = static_cast<size_t>(q - digits);
  bool real = false;
  if (q < end && *q == '.') {
    const char* frac = q + 1;
    while (frac < end && isDigit(static_cast<unsigned char>(*frac))) ++frac;
    // A point needs digits on at least one side: "12." and ".5" are reals, a lone "." is not a
    // number.
    if (intDigits > 0 || frac > q + 1) {
      real = true;
      q = frac;
    }
  }
  if (intDigits == 0 && !real) return nullptr;
  // Without a digit behind it, the e is not taken as an exponent. "12e" then fails the base-16
  // test below, since e is also a hex digit.
  if (!real && q < end && (*q == 'e' || *q == 'E')) {
    const char* e = q + 1;
    if (e < end && (*e == '+' || *e == '-')) ++e;
    if (e < end && isDigit(static_cast<unsigned char>(*e))) {
      while (e < end && isDigit(static_cast<unsigned char>(*e))) ++e;
      real = true;
      q = e;
    }
  }
  if (!real && q < end) {
    // A base-16 reading that goes further makes it no number (12ab, 0x1F).
    if (isHex(static_cast<unsigned char>(*q))) return nullptr;
    if ((*q == 'x' || *q == 'X') && intDigits == 1 && digits[0] == '0' && q + 1 < end &&
        isHex(static_cast<unsigned char>(q[1])))
      return nullptr;
  }
  if (static_cast<size_t>(q - p) > kMaxToken) return nullptr;
  // The copy ends in a zero byte, which the loops below rely on to stop, as they do not compare
  // against an end.
  std::string token(p, q);
  if (real) {
    // Locale-independent: the point is the only decimal separator.
    double value = 0.0;
    double scale = 1.0;
    const char* c = token.c_str();
    bool negative = *c == '-';
    if (*c == '+' || *c == '-') ++c;
    while (isDigit(*c)) value = value * 10 + (*c++ - '0');
    if (*c == '.') {
      ++c;
      // For "-12.5" value is 12 at this point, scale becomes 0.1 and 5 * 0.1 is added, giving
      // 12.5. The sign is applied at the end.
      while (isDigit(*c)) {
        scale /= 10;
        value += (*c++ - '0') * scale;
      }
    }
    if (*c == 'e' || *c == 'E') {
      ++c;
      bool expNegative = *c == '-';
      if (*c == '+' || *c == '-') ++c;
      int exponent = 0;
      while (isDigit(*c)) exponent = exponent < 1000 ? exponent * 10 + (*c++ - '0') : (++c, exponent);
      value *= std::pow(10.0, expNegative ? -exponent : exponent);
    }
    if (negative) value = -value;
    // Clamped before the cast, because converting a double outside the range of float is
    // undefined.
    if (value > std::numeric_limits<float>::max()) value = std::numeric_limits<float>::max();
    if (value < -std::numeric_limits<float>::max()) value = -std::numeric_limits<float>::max();
    floatValue = static_cast<float>(value);
    isFloat = true;
  } else {
    errno = 0;
    long long v = std::strtoll(token.c_str(), nullptr, 10);
    // wideValue keeps 64 bits while intValue is clamped: 3000000000 gives a wideValue of
    // 3000000000 and an intValue of 2147483647.
    wideValue = v;
    if (v > std::numeric_limits<int32_t>::max()) v = std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) v = std::numeric_limits<int32_t>::min();
    intValue = static_cast<int32_t>(v);
    isFloat = false;
  }
  return q;
}

// Refuses a real instead of rounding it: "1.0" gives null, and value is then left alone.
const char* integer(const char* p, const char* end, int32_t& value) noexcept {
  float f = 0;
  bool isFloat = false;
  int32_t v = 0;
  const char* q = number(p, end, v, f, isFloat);
  if (q == nullptr || isFloat) return nullptr;
  value = v;
  return q;
}

}  // namespace pdflex

using namespace pdflex;

namespace {

// White space and comments before the character are skipped. Reading << or >> with two calls
// therefore also accepts a gap between the two brackets.
const char* separator(const char* p, const char* end, char c) {
  p = skipWhite(p, end);
  if (p >= end || *p != c) return nullptr;
  return p + 1;
}

// Trace excerpt of the remaining text: runs of white space as one blank.
std::string excerpt(const char* p, const char* end, size_t n) {
  std::string out;
  bool white = false;
  while (p < end && out.size() < n) {
    auto c = static_cast<unsigned char>(*p++);
    if (isWhite(c)) {
      if (!white) out += ' ';
      white = true;
    } else {
      out += c >= 32 && c < 127 ? static_cast<char>(c) : '.';
      white = false;
    }
  }
  return out;
}

// The name is kept as written, without the slash and with #xx sequences undecoded. It may be
// empty, as for a slash followed by a blank.
const char* literalName(const char* p, const char* end, std::string& name) {
  p = separator(p, end, '/');
  if (p == nullptr) return nullptr;
  const char* q = p;
  while (q < end && *q != '\0' && !isWhite(static_cast<unsigned char>(*q)) && !isDelimiter(static_cast<unsigned char>(*q))) ++q;
  name.assign(p, q);
  return q;
}

// Returns the raw text between the outer parentheses, with escapes left in. Balanced inner pairs
// belong to the string: (a(b)c) gives a(b)c. Text that ends before the closing parenthesis gives
// null.
const char* literalString(const char* p, const char* end, std::string& out) {
  p = separator(p, end, '(');
  if (p == nullptr) return nullptr;
  int depth = 1;
  const char* q = p;
  while (q < end) {
    char c = *q;
    if (c == '\\') {
      q += 2;  // the escaped byte neither opens nor closes
      continue;
    }
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth == 0) {
        out.assign(p, q);
        return q + 1;
      }
    }
    ++q;
  }
  return nullptr;
}

const char* hexString(const char* p, const char* end, std::string& out) {
  p = separator(p, end, '<');
  if (p == nullptr) return nullptr;
  out.clear();
  while (p < end) {
    auto c = static_cast<unsigned char>(*p);
    if (isWhite(c)) {
      ++p;
    } else if (c == '>') {
      // The digits stay characters, and an odd count is filled up with a 0: <901> gives "9010".
      if (out.size() % 2 != 0) out += '0';
      return p + 1;
    } else if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) {
      out += static_cast<char>(c);
      ++p;
    } else {
      return nullptr;
    }
  }
  return nullptr;
}

// Takes exactly one line end, CR LF counting as one. Further line ends are left alone, since
// behind the stream keyword they are already data.
const char* skipEol(const char* p, const char* end) {
  if (p < end && *p == '\r') {
    ++p;
    if (p < end && *p == '\n') ++p;
    return p;
  }
  if (p < end && *p == '\n') return p + 1;
  return nullptr;
}

const char* findText(const char* from, const char* end, const char* word) {
  size_t n = std::strlen(word);
  if (static_cast<size_t>(end - from) < n) return nullptr;
  const char* last = end - n;
  for (const char* p = from; p <= last; ++p) {
    // memchr jumps to the next place where the first letter fits. The count covers the remaining
    // start positions: 20 bytes and a 9-letter word leave 12 of them, and the comparison stays
    // within end.
    p = static_cast<const char*>(std::memchr(p, word[0], static_cast<size_t>(last - p) + 1));
    if (p == nullptr) return nullptr;
    if (std::memcmp(p, word, n) == 0) return p;
  }
  return nullptr;
}

}  // namespace

// Starts the recursion at depth 0 and turns running out of memory into error 1, so that the
// surrounding code sees an ordinary failure.
const char* PdfParser::value(const char* text, const char* end, RefPtr<PdfValue>& out, int& error) {
  try {
    return value(text, end, out, error, 0);
  } catch (const std::bad_alloc&) {
    TRACE_SCOPE("PdfParser::value");
    TRACE_ERROR("out-of-memory");
    error = 1;
    return nullptr;
  }
}

const char* PdfParser::value(const char* text, const char* end, RefPtr<PdfValue>& out, int& error, int depth) {
  TRACE_SCOPE("PdfParser::value");
  if (traceScope_.enabled()) TRACE("start: %s", excerpt(text, end, 20).c_str());
  RefPtr<PdfValue> v(new PdfValue());
  const char* p = skipWhite(text, end);
  const char* start = p;
  const char* next = nullptr;
  if (p >= end) return nullptr;
  char c = *p;
  if (c == '/') {
    next = literalName(p, end, v->data.literal);
    if (next != nullptr) v->tag = PdfValue::Literal;
  } else if (c == '<') {
    // A second < decides between a dictionary and a hex string, and hexString starts again from
    // the first one.
    const char* q = separator(p + 1, end, '<');
    if (q != nullptr) {
      // The limit bounds the recursion and with it the stack used by deeply nested input. error is
      // not set, but the levels above fail too, because they stand at the opening bracket where
      // they expect their closing one.
      if (depth >= kMaxDepth) return TRACE_ERROR("Nesting deeper than %d levels", kMaxDepth), nullptr;
      RefPtr<PdfAVPair> first;
      next = avlist(q, end, first, error, depth + 1);
      if (next != nullptr) next = separator(next, end, '>');
      if (next != nullptr) next = separator(next, end, '>');
      if (next != nullptr) {
        v->tag = PdfValue::Dictionary;
        v->data.dict = first;
      }
    } else {
      next = hexString(p, end, v->data.str);
      if (next != nullptr) v->tag = PdfValue::HexString;
    }
  } else if (c == '[') {
    if (depth >= kMaxDepth) return TRACE_ERROR("Nesting deeper than %d levels", kMaxDepth), nullptr;
    next = array(p + 1, end, *v, error, depth + 1);
  } else if (c == '(') {
    next = literalString(p, end, v->data.str);
    if (next != nullptr) v->tag = PdfValue::String;
  } else if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
    int32_t n = 0;
    int32_t g = 0;
    // Looks ahead for a reference such as "12 0 R". If the R is missing, only the first number is
    // consumed: in [12 0 5] this call yields 12 and the next one starts at the 0.
    const char* q = integer(p, end, n);
    const char* r = q != nullptr ? integer(skipWhite(q, end), end, g) : nullptr;
    const char* s = r != nullptr ? keyword(skipWhite(r, end), end, "R") : nullptr;
    if (s != nullptr) {
      v->tag = PdfValue::ObjRef;
      v->data.num = n;
      v->data.gen = g;
      next = s;
    } else {
      bool isFloat = false;
      next = number(p, end, v->data.num, v->data.wide, v->data.fnum, isFloat);
      if (next != nullptr) v->tag = isFloat ? PdfValue::Float : PdfValue::Number;
    }
  } else if ((next = keyword(p, end, "true")) != nullptr) {
    v->tag = PdfValue::Boolean;
    v->data.boolean = 1;
  } else if ((next = keyword(p, end, "false")) != nullptr) {
    v->tag = PdfValue::Boolean;
  } else if ((next = keyword(p, end, "null")) != nullptr) {
    v->tag = PdfValue::Null;
  }
  if (next == nullptr) return nullptr;
  // Source positions are recorded only when the parser has a src to relate the text to.
  if (src != nullptr) {
    v->srcStart = filePosition(start);
    v->srcEnd = filePosition(next);
  }
  TRACE("tag=%d", v->tag);
  // Assigned only on success, so a failed parse leaves the caller's pointer as it was.
  out = v;
  return next;
}

const char* PdfParser::array(const char* text, const char* end, PdfValue& v, int& error, int depth) {
  TRACE_SCOPE("PdfParser::array");
  RefPtr<PdfArray> ar(new PdfArray());
  const char* p = text;
  for (;;) {
    RefPtr<PdfValue> element;
    const char* q = value(p, end, element, error, depth);
    // No further value normally means that the closing bracket is next. p still stands behind the
    // last good element, so a broken element is noticed when the bracket is not found.
    if (q == nullptr) break;
    ar->v.push_back(element);
    p = q;
  }
  if (error != 0) return nullptr;
  ar->dim = static_cast<int32_t>(ar->v.size());
  p = separator(p, end, ']');
  if (p == nullptr) return nullptr;
  // Tag and data are set only after the bracket has been read, so a failed array leaves v without
  // an Array tag.
  v.tag = PdfValue::Array;
  v.data.ar = ar;
  return p;
}

const char* PdfParser::dictionary(const char* text, const char* end, RefPtr<PdfAVPair>& first, int& error) {
  TRACE_SCOPE("PdfParser::dictionary");
  try {
    const char* p = separator(text, end, '<');
    if (p != nullptr) p = separator(p, end, '<');
    if (p != nullptr) p = avlist(p, end, first, error, 1);
    if (p != nullptr) p = separator(p, end, '>');
    if (p != nullptr) p = separator(p, end, '>');
    return p;
  } catch (const std::bad_alloc&) {
    TRACE_ERROR("out-of-memory");
    error = 1;
    return nullptr;
  }
}

// Reads key and value pairs until no key follows and returns the position behind the last complete
// pair. Callers must check for the closing brackets themselves: a key without a value leaves p
// before that key, where their check fails.
const char* PdfParser::avlist(const char* text, const char* end, RefPtr<PdfAVPair>& first, int& error, int depth) {
  TRACE_SCOPE("PdfParser::avlist");
  first.reset();
  PdfAVPair* last = nullptr;
  const char* p = text;
  for (;;) {
    RefPtr<PdfAVPair> pair(new PdfAVPair());
    const char* keyStart = skipWhite(p, end);
    const char* q = literalName(keyStart, end, pair->key);
    if (q == nullptr) break;
    q = value(q, end, pair->value, error, depth);
    if (q == nullptr) break;
    if (src != nullptr) pair->srcPos = filePosition(keyStart);
    if (sortKeys) {
      RefPtr<PdfAVPair>* slot = &first;
      while (*slot && (*slot)->key <= pair->key) slot = &(*slot)->next;
      pair->next = *slot;
      *slot = pair;
      if (!pair->next) last = pair.get();
    } else if (last == nullptr) {
      first = pair;
      last = pair.get();
    } else {
      last->next = pair;
      last = pair.get();
    }
    p = q;
  }
  if (error != 0) return nullptr;
  return p;
}

const char* PdfParser::object(const char* text, const char* end, RefPtr<PdfObject>& out, int& error) {
  TRACE_SCOPE("PdfParser::object");
  error = 0;
  try {
    out = new PdfObject();
    // The records of earlier parses go away here, so those added below describe this object alone.
    traceClearErrorInfo();
    int32_t number = 0;
    int32_t gen = 0;
    const char* p = integer(skipWhite(text, end), end, number);
    if (p != nullptr) p = integer(skipWhite(p, end), end, gen);
    if (p != nullptr) p = keyword(skipWhite(p, end), end, "obj");
    if (p == nullptr) return TRACE_ERROR("No header"), nullptr;
    out->objNr = number;
    out->gen = gen;
    p = value(p, end, out->value, error, 0);
    if (p == nullptr) {
      RefPtr<FormlessError> e(new FormlessError(true, "Invalid obj-value"));
      return nullptr;
    }
    const char* afterValue = p;
    // Without a stream keyword the same position comes back, so null means a real failure.
    p = stream(p, end, *out, error);
    if (p == nullptr) {
      constexpr size_t kKeptSource = 4096;
      size_t n = static_cast<size_t>(end - text);
      // Number and position stay at -1 in this record. At most 4096 bytes of the source are
      // copied, which bounds the record for a large object.
      PdfDocumentError::raiseParse(true, -1, -1, text, n < kKeptSource ? n : kKeptSource);
      return nullptr;
    }
    const char* q = keyword(skipWhite(p, end), end, "endobj");
    if (q == nullptr) {
      // In tolerant mode the object ends behind its stream, or behind its value if it has none,
      // and the caller can go on from there.
      if ((flags & TolerantEndobj) != 0) return out->stream ? p : afterValue;
      error = 1;
      return TRACE_ERROR("missing endobj"), nullptr;
    }
    if (traceScope_.enabled()) TRACE("ok objNr=%d, rest: %s", number, excerpt(q, end, 20).c_str());
    return q;
  } catch (const std::bad_alloc&) {
    TRACE_ERROR("out-of-memory");
    error = 1;
    return nullptr;
  }
}

bool PdfParser::getStreamLength(const PdfObject& object, int32_t& length) {
  TRACE_SCOPE("PdfParser::getStreamLength");
  RefPtr<PdfValue> v = object.value ? object.value->lookup("Length") : RefPtr<PdfValue>();
  if (!v) return TRACE_ERROR("No Length-key"), false;
  if (v->tag == PdfValue::Number) {
    length = v->data.num;
    return true;
  }
  if (v->tag != PdfValue::ObjRef) return TRACE_ERROR("wrong Type of PdfValue"), false;
  if (doc == nullptr) return TRACE_ERROR("No document to load Length-object %d", v->data.num), false;
  // A Length object could itself have a stream whose Length refers back to it. Each nested parser
  // carries a count one higher, so such a cycle ends at the limit.
  if (lengthChain >= kMaxLengthChain) return TRACE_ERROR("Length-objects nested deeper than %d", kMaxLengthChain), false;
  std::string buffer;
  const char* text = doc->loadPdfObject(v->data.num, buffer);
  if (text == nullptr) return false;
  PdfParser nested(doc, flags);
  nested.lengthChain = lengthChain + 1;
  RefPtr<PdfObject> lengthObject;
  int error = 0;
  // The buffer's last byte is kept outside the parsed range, as in parseIntoCache.
  if (nested.object(text, text + buffer.size() - 1, lengthObject, error) == nullptr) return false;
  if (!lengthObject->value || lengthObject->value->tag != PdfValue::Number) return TRACE_ERROR("Bad type"), false;
  length = lengthObject->value->data.num;
  return true;
}

const char* PdfParser::stream(const char* text, const char* end, PdfObject& object, int& error) {
  TRACE_SCOPE("PdfParser::stream");
  const char* p = keyword(skipWhite(text, end, false), end, "stream");
  if (p == nullptr) return text;
  int32_t length = -1;
  bool lengthRead = getStreamLength(object, length);
  // Tolerant: a length that cannot be read (an indirect one while the table
  // is being rebuilt) is found by the "endstream" keyword below.
  if (!lengthRead && (flags & TolerantLength) != 0) {
    traceClearError();
    // -2 stands for a length that is unknown but tolerated. It gets past the -1 test and fails the
    // length >= 0 test below, which leads to the keyword search.
    length = -2;
  } else if (!lengthRead || length == -1) {
    error = 1;
    return nullptr;
  }
  const char* data = skipEol(p, end);
  if (data == nullptr) {
    error = 1;
    return TRACE_ERROR("LF expected"), nullptr;
  }
  const char* after = nullptr;
  const char* dataEnd = nullptr;
  // Comparing with the space left avoids forming a pointer beyond the text. The length must also
  // leave room behind the data, and endstream must follow there: with a Length of 5, "HelloXX
  // endstream" is a mismatch.
  if (length >= 0 && length < end - data) {
    dataEnd = data + length;
    after = keyword(skipWhite(dataEnd, end, false), end, "endstream");
  }
  if (after == nullptr) {
    if ((flags & TolerantLength) == 0) {
      // Starts a new chain with the Stream record and puts the detail above it. object() then adds
      // its Parse record on top.
      PdfDocumentError::raise(false, PdfDocumentError::Stream);
      RefPtr<FormlessError> e(new FormlessError(true, "tolerant=%s", "false"));
      error = 1;
      return nullptr;
    }
    TRACE("Invalid Length");
    const char* found = findText(data, end, "endstream");
    if (found == nullptr) {
      PdfDocumentError::raise(false, PdfDocumentError::Stream);
      RefPtr<FormlessError> e(new FormlessError(true, "tolerant=%s", "true"));
      error = 1;
      return nullptr;
    }
    // The data runs up to the first endstream found, so a line end before the keyword is included:
    // "abc", a line feed and endstream give 4 bytes, where a correct Length of 3 gives 3.
    dataEnd = found;
    after = found + 9;
  }
  RefPtr<PdfStreamData> s(new PdfStreamData());
  // The bytes are copied, so the stream stays valid after the text buffer is gone.
  s->bytes.assign(reinterpret_cast<const uchar*>(data), reinterpret_cast<const uchar*>(dataEnd));
  object.stream = s;
  if (traceScope_.enabled()) TRACE("length=%d, rest: %s", static_cast<int>(dataEnd - data), excerpt(after, end, 32).c_str());
  return after;
}
