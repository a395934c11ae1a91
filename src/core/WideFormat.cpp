/*
 * Expands printf-style formats into UTF-16 or 8-bit text. Both formatters walk the format alike:
 * runs without a percent sign are copied, and a conversion is split into flags, width, precision
 * and length. Numbers go to snprintf under a rebuilt narrow format. One copy of the argument list
 * is passed by reference through these steps, so arguments must be fetched in format order and
 * with the type the length asks for. Characters and strings are laid out here on the UTF-16 side,
 * while the 8-bit side leaves them to snprintf too and stops once its size limit is passed.
 */
#include "core/WideFormat.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "core/Trace.h"
#include "core/UniString.h"

namespace {

enum class Length { None, Char, Short, Long, LongLong, IntMax, Size, PtrDiff, LongDouble, Wide };

// One parsed conversion. A width or precision of -1 means not given, which differs from 0: "%.0s"
// prints nothing of its text, "%s" prints all of it.
struct Conversion {
  bool left = false, plus = false, space = false, alt = false, zero = false;
  int width = -1;
  int precision = -1;
  Length length = Length::None;
};

void pad(std::u16string& out, size_t count, char16_t unit) { out.append(count, unit); }

// Text conversions: precision cuts, width pads with blanks.
void putText(std::u16string& out, const Conversion& conv, const char16_t* text, size_t length) {
  // The cut comes before the fill is worked out: width 5 and precision 3 on "abcdef" keep "abc"
  // and add two blanks.
  if (conv.precision >= 0 && static_cast<size_t>(conv.precision) < length) length = static_cast<size_t>(conv.precision);
  size_t fill = conv.width > 0 && static_cast<size_t>(conv.width) > length ? static_cast<size_t>(conv.width) - length : 0;
  if (!conv.left) pad(out, fill, u' ');
  out.append(text, length);
  if (conv.left) pad(out, fill, u' ');
}

// Numbers go through the C library's narrow printf; their text is ASCII.
void putNarrow(std::u16string& out, const char* text) {
  // The cast keeps a char with its high bit set from being sign-extended into a unit such as
  // 0xFFxx.
  for (const char* p = text; *p != '\0'; ++p) out.push_back(static_cast<unsigned char>(*p));
}

// Rebuilds the conversion for snprintf in the order printf requires, so zero flag, width 8,
// precision 2 and 'f' give "%08.2f". The length text must match the type of the value passed along
// with it.
std::string narrowSpec(const Conversion& conv, const char* length, char conversion) {
  std::string f = "%";
  if (conv.left) f += '-';
  if (conv.plus) f += '+';
  if (conv.space) f += ' ';
  if (conv.alt) f += '#';
  if (conv.zero) f += '0';
  if (conv.width >= 0) f += std::to_string(conv.width);
  if (conv.precision >= 0) f += '.' + std::to_string(conv.precision);
  f += length;
  f += conversion;
  return f;
}

// One conversion through the C library's bounded printf, appended to out.
template <class T>
bool appendFormatted(std::string& out, const std::string& conversion, T value) {
  char small[128];
  // snprintf answers the full length without the terminator, even when it had to cut. Up to 127
  // characters therefore fit the buffer; from 128 on the value is formatted again straight into
  // out.
  int n = std::snprintf(small, sizeof small, conversion.c_str(), value);
  if (n < 0) return false;
  if (static_cast<size_t>(n) < sizeof small) {
    out.append(small, static_cast<size_t>(n));
    return true;
  }
  size_t at = out.size();
  // One byte more than the text, because snprintf also writes its terminator; the last resize
  // takes it off again.
  out.resize(at + static_cast<size_t>(n) + 1);
  std::snprintf(out.data() + at, static_cast<size_t>(n) + 1, conversion.c_str(), value);
  out.resize(at + static_cast<size_t>(n));
  return true;
}

template <class T>
bool putNumber(std::string& out, const Conversion& conv, const char* length, char conversion, T value) {
  return appendFormatted(out, narrowSpec(conv, length, conversion), value);
}

// The numeric conversions (d i u o x X e E f F g G a A p), which both
// formatters hand to the C library; false for any other conversion.
bool putNumeric(std::string& out, const Conversion& conv, char c, va_list& ap, bool& failed) {
  failed = false;
  bool ok = true;
  switch (c) {
    case 'd':
    case 'i':
      // Arguments narrower than int arrive promoted, so they are fetched as int and cast back: 300
      // under %hhd prints 44. Fetching with a type of another size would put the following
      // arguments out of step.
      switch (conv.length) {
        case Length::Char: ok = putNumber(out, conv, "hh", c, static_cast<signed char>(va_arg(ap, int))); break;
        case Length::Short: ok = putNumber(out, conv, "h", c, static_cast<short>(va_arg(ap, int))); break;
        case Length::Long: ok = putNumber(out, conv, "l", c, va_arg(ap, long)); break;
        case Length::LongLong: ok = putNumber(out, conv, "ll", c, va_arg(ap, long long)); break;
        case Length::IntMax: ok = putNumber(out, conv, "j", c, va_arg(ap, intmax_t)); break;
        case Length::Size: ok = putNumber(out, conv, "z", c, va_arg(ap, ssize_t)); break;
        case Length::PtrDiff: ok = putNumber(out, conv, "t", c, va_arg(ap, ptrdiff_t)); break;
        default: ok = putNumber(out, conv, "", c, va_arg(ap, int)); break;
      }
      break;
    case 'u':
    case 'o':
    case 'x':
    case 'X':
      switch (conv.length) {
        case Length::Char: ok = putNumber(out, conv, "hh", c, static_cast<unsigned char>(va_arg(ap, unsigned))); break;
        case Length::Short: ok = putNumber(out, conv, "h", c, static_cast<unsigned short>(va_arg(ap, unsigned))); break;
        case Length::Long: ok = putNumber(out, conv, "l", c, va_arg(ap, unsigned long)); break;
        case Length::LongLong: ok = putNumber(out, conv, "ll", c, va_arg(ap, unsigned long long)); break;
        case Length::IntMax: ok = putNumber(out, conv, "j", c, va_arg(ap, uintmax_t)); break;
        case Length::Size: ok = putNumber(out, conv, "z", c, va_arg(ap, size_t)); break;
        case Length::PtrDiff: ok = putNumber(out, conv, "t", c, va_arg(ap, ptrdiff_t)); break;
        default: ok = putNumber(out, conv, "", c, va_arg(ap, unsigned)); break;
      }
      break;
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      // A float arrives as double, so only L changes the type that is fetched.
      if (conv.length == Length::LongDouble) ok = putNumber(out, conv, "L", c, va_arg(ap, long double));
      else ok = putNumber(out, conv, "", c, va_arg(ap, double));
      break;
    case 'p': ok = putNumber(out, conv, "", 'p', va_arg(ap, void*)); break;
    // Leaves without fetching an argument, so the caller can still read it with the type its own
    // conversion needs.
    default: return false;
  }
  failed = !ok;
  return true;
}

// Reads flags, width, precision and length of one conversion from p (just
// behind its "%"); answers the position of the conversion character. Widths
// and precisions above `limit` are cut to it, so padding stays bounded.
template <class Char>
const Char* parseConversion(const Char* p, va_list& ap, int limit, Conversion& conv) {
  // Flags may come in any order and repeat. A '0' counts as a flag only here; after the first
  // other digit it belongs to the width, as in "%010d".
  for (;; ++p) {
    if (*p == '-') conv.left = true;
    else if (*p == '+') conv.plus = true;
    else if (*p == ' ') conv.space = true;
    else if (*p == '#') conv.alt = true;
    else if (*p == '0') conv.zero = true;
    else break;
  }
  // A '*' takes its int now, before the converted value: "%*.*f" reads width, precision, then the
  // double.
  if (*p == '*') {
    int w = va_arg(ap, int);
    // A negative width means left alignment with its absolute value. INT32_MIN has no positive
    // counterpart in int, so it becomes INT32_MAX.
    if (w < 0) {
      conv.left = true;
      w = w == INT32_MIN ? INT32_MAX : -w;
    }
    conv.width = w;
    ++p;
  } else {
    for (; *p >= '0' && *p <= '9'; ++p) {
      int digit = *p - '0';
      // Once the width is above 100000000 further digits are skipped. The largest result is
      // 100000000 * 10 + 9, which still fits an int.
      conv.width = conv.width < 0 ? digit : (conv.width > 100000000 ? conv.width : conv.width * 10 + digit);
    }
  }
  if (*p == '.') {
    ++p;
    // A dot without digits means precision 0, not a missing one.
    conv.precision = 0;
    if (*p == '*') {
      int pr = va_arg(ap, int);
      // A negative precision argument counts as none given.
      conv.precision = pr < 0 ? -1 : pr;
      ++p;
    } else {
      for (; *p >= '0' && *p <= '9'; ++p)
        if (conv.precision <= 100000000) conv.precision = conv.precision * 10 + (*p - '0');
    }
  }
  if (conv.width > limit) conv.width = limit;
  if (conv.precision > limit) conv.precision = limit;
  switch (*p) {
    case 'h':
      ++p;
      if (*p == 'h') {
        conv.length = Length::Char;
        ++p;
      } else {
        conv.length = Length::Short;
      }
      break;
    case 'l':
      ++p;
      if (*p == 'l') {
        conv.length = Length::LongLong;
        ++p;
      } else {
        conv.length = Length::Long;
      }
      break;
    case 'w': ++p; conv.length = Length::Wide; break;
    case 'j': ++p; conv.length = Length::IntMax; break;
    case 'z': ++p; conv.length = Length::Size; break;
    case 't': ++p; conv.length = Length::PtrDiff; break;
    case 'L': ++p; conv.length = Length::LongDouble; break;
    case 'I':
      // The tests run left to right and stop at the first mismatch, so a format ending right after
      // 'I' is not read beyond its zero.
      if (p[1] == '6' && p[2] == '4') {
        p += 3;
        conv.length = Length::LongLong;
      } else if (p[1] == '3' && p[2] == '2') {
        p += 3;
        conv.length = Length::None;
      } else {
        ++p;
        conv.length = Length::Size;
      }
      break;
    default: break;
  }
  return p;
}

}  // namespace

void formatWide(std::u16string& out, const char16_t* format, va_list args) {
  if (format == nullptr) return;
  va_list ap;
  // The copy leaves the caller's list where it was. It is also a true va_list object: where that
  // type is an array, the parameter is only a pointer and could not bind to the va_list& of the
  // helpers.
  va_copy(ap, args);
  const char16_t* p = format;
  while (*p != 0) {
    if (*p != u'%') {
      const char16_t* start = p;
      while (*p != 0 && *p != u'%') ++p;
      out.append(start, static_cast<size_t>(p - start));
      continue;
    }
    const char16_t* specStart = p++;
    if (*p == u'%') {
      out.push_back(u'%');
      ++p;
      continue;
    }
    Conversion conv;
    // Widths beyond what a text can use are cut.
    p = parseConversion(p, ap, 1000000, conv);
    char16_t conversion = *p;
    if (conversion == 0) {
      // A cut conversion is written as it stands.
      out.append(specStart, static_cast<size_t>(p - specStart));
      break;
    }
    ++p;
    std::string number;
    bool failed;
    // The range test must come before the cast, since U+0164 would otherwise shrink to 0x64 and
    // pass for 'd'.
    if (conversion < 0x80 && putNumeric(number, conv, static_cast<char>(conversion), ap, failed)) {
      putNarrow(out, number.c_str());
      continue;
    }
    switch (conversion) {
      case u'c':
      case u'C': {
        int value = va_arg(ap, int);
        // The two letters have opposite defaults: 'c' takes a UTF-16 unit unless h is given, 'C'
        // an 8-bit character unless l or w is given. 's' and 'S' below follow the same rule.
        bool narrow = conversion == u'c' ? conv.length == Length::Short : conv.length != Length::Long && conv.length != Length::Wide;
        char16_t unit = static_cast<char16_t>(value);
        if (narrow) {
          auto byte = static_cast<unsigned char>(value);
          unit = byte < 0x80 ? byte : char16_t{0xFFFD};  // a lone UTF-8 byte is no character
        }
        Conversion s = conv;
        // Precision has no meaning for a character; left in place, "%.0c" would drop it.
        s.precision = -1;
        putText(out, s, &unit, 1);
        break;
      }
      case u's':
      case u'S': {
        bool narrow = conversion == u's' ? conv.length == Length::Short : conv.length != Length::Long && conv.length != Length::Wide;
        if (narrow) {
          const char* text = va_arg(ap, const char*);
          // With a precision at most that many bytes are read.
          size_t bytes = text == nullptr ? 0
                         : conv.precision < 0 ? std::strlen(text)
                                              : strnlen(text, static_cast<size_t>(conv.precision));
          // The replacement for a null pointer obeys the precision as well: "%.3hs" gives "(nu".
          std::u16string wide = text == nullptr ? std::u16string(u"(null)") : utf8ToUtf16(text, bytes);
          putText(out, conv, wide.data(), wide.size());
        } else {
          const char16_t* text = va_arg(ap, const char16_t*);
          if (text == nullptr) text = u"(null)";
          size_t length = 0;
          // With a precision only that many units are read.
          while (text[length] != 0 && (conv.precision < 0 || length < static_cast<size_t>(conv.precision))) ++length;
          putText(out, conv, text, length);
        }
        break;
      }
      // The argument is still fetched, so that the next conversion gets its own.
      case u'n':
        (void)va_arg(ap, void*);  // never written
        break;
      // No argument is taken for an unknown conversion, except those a '*' has already used.
      default:
        // Unknown conversion: written as it stands.
        out.append(specStart, static_cast<size_t>(p - specStart));
        break;
    }
  }
  va_end(ap);
}

bool formatNarrow(std::string& out, const char* format, va_list args, size_t limit) {
  if (format == nullptr) return true;
  // Any width or precision of `limit` or more gives a longer text than allowed.
  int cut = limit < static_cast<size_t>(INT32_MAX) ? static_cast<int>(limit) + 1 : INT32_MAX;
  va_list ap;
  va_copy(ap, args);
  bool ok = true;
  const char* p = format;
  // The limit applies to the whole of out, including anything it held before the call. Testing it
  // on every round ends the work soon after it is passed.
  while (ok && *p != '\0' && out.size() <= limit) {
    if (*p != '%') {
      const char* start = p;
      while (*p != '\0' && *p != '%') ++p;
      out.append(start, static_cast<size_t>(p - start));
      continue;
    }
    const char* specStart = p++;
    if (*p == '%') {
      out.push_back('%');
      ++p;
      continue;
    }
    Conversion conv;
    // With a limit of 10 the cut is 11: "%500d" is padded to 11 characters only, which is enough
    // for the final size test to answer false.
    p = parseConversion(p, ap, cut, conv);
    char conversion = *p;
    if (conversion == '\0') {
      out.append(specStart, static_cast<size_t>(p - specStart));
      break;
    }
    ++p;
    bool failed = false;
    if (putNumeric(out, conv, conversion, ap, failed)) {
      ok = !failed;
      continue;
    }
    // Only l and w select the wchar_t forms; they decide the type fetched below, which must agree
    // with the "l" given to snprintf.
    bool wide = conv.length == Length::Long || conv.length == Length::Wide;
    switch (conversion) {
      case 'c':
        ok = wide ? putNumber(out, conv, "l", 'c', va_arg(ap, wint_t)) : putNumber(out, conv, "", 'c', va_arg(ap, int));
        break;
      case 's':
        ok = wide ? putNumber(out, conv, "l", 's', va_arg(ap, const wchar_t*))
                  : putNumber(out, conv, "", 's', va_arg(ap, const char*));
        break;
      case 'n':
        (void)va_arg(ap, void*);  // never written
        break;
      default:
        // Unknown conversion: written as it stands.
        out.append(specStart, static_cast<size_t>(p - specStart));
        break;
    }
  }
  va_end(ap);
  return ok && out.size() <= limit;
}

// Traces the format and the result around formatWide when tracing is on. A null format gives just
// the zero unit, so the result is never empty.
std::u16string vswprintfPI(const char16_t* format, va_list args) {
  TRACE_SCOPE("vswprintfPI");
  size_t formatLength = format != nullptr ? std::char_traits<char16_t>::length(format) : 0;
  bool traced = traceScope_.enabled();
  // The dump lengths are in bytes, two per unit; the one for the result includes the zero unit.
  if (traced && format != nullptr) traceWriteHexDump(&traceScope_.scope, format, static_cast<int32_t>(formatLength * 2));
  std::u16string result;
  // Only a first guess at the capacity; the string grows when the arguments need more.
  result.reserve(formatLength * 2 + 1);
  formatWide(result, format, args);
  result.push_back(u'\0');
  if (traced) traceWriteHexDump(&traceScope_.scope, result.data(), static_cast<int32_t>(result.size() * 2));
  return result;
}

// Takes off the closing zero unit, so the length counts the text alone. A null format gives an
// empty text and is not traced.
std::u16string vwformat(const char16_t* format, va_list args) {
  if (format == nullptr) return std::u16string();
  std::u16string result = vswprintfPI(format, args);
  if (!result.empty()) result.pop_back();
  return result;
}

std::u16string wformat(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::u16string result = vwformat(format, args);
  va_end(args);
  return result;
}
