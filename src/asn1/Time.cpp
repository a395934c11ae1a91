#include "asn1/Time.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <utility>

#include "asn1/ASN1Decoder.h"
#include "asn1/ASN1Object.h"
#include "core/Trace.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// printf's "%0<width>d" (width 0: "%d"): the sign counts into the width.
// A text built in place: the time texts are made for every time read.
class TextBuffer {
 public:
  void add(char c) {
    if (size_ < sizeof text_) text_[size_++] = c;
  }
  void add(const char* text) {
    while (*text != '\0') add(*text++);
  }
  void assignTo(std::string& out) const { out.assign(text_, size_); }

 private:
  char text_[96];
  size_t size_ = 0;
};

void appendDecimal(TextBuffer& out, int value, int width) {
  char digits[16];
  int64_t magnitude = value < 0 ? -int64_t{value} : int64_t{value};
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude > 0);
  if (value < 0) out.add('-');
  for (int pad = width - n - (value < 0 ? 1 : 0); pad > 0; --pad) out.add('0');
  while (n > 0) out.add(digits[--n]);
}

int digitsAt(const std::string& s, size_t pos, size_t count) {
  int value = 0;
  for (size_t i = pos; i < pos + count; ++i) value = value * 10 + (s[i] - '0');
  return value;
}

// 50 to 99 are 1950 to 1999, 00 to 49 are 2000 to 2049.
int centuryOf(int twoDigitYear) { return twoDigitYear >= 50 ? 1900 : 2000; }

bool isLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int64_t y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// A time text read by the digits before its zone: 10 (UTCTime without
// seconds) or 12 (UTCTime), two-digit year; 14 (GeneralizedTime or the time
// text of a Time), with an optional fraction of a second. The zone is
// nothing (local time), "Z", "+hhmm" or "-hhmm" (GeneralizedTime also
// "+hh"), or "Z" with the offset of a time text ("Z01", "Z-5", "Z+0530").
struct TimeFields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int offset = 0, offsetMinutes = 0;
  size_t mark = std::string::npos;  // position of the zone mark
  bool twoDigits = false;
};

bool readOffset(const std::string& s, size_t pos, bool afterZ, TimeFields& t) {
  if (pos == s.size()) return afterZ;  // "Z" alone; a sign needs digits
  bool negative = false;
  if (s[pos] == '+' || s[pos] == '-') negative = s[pos++] == '-';
  else if (!afterZ) return false;
  size_t n = 0;
  while (pos + n < s.size() && isDigit(s[pos + n])) ++n;
  if (pos + n != s.size()) return false;
  int hours, minutes = 0;
  if (n == 4) {
    hours = digitsAt(s, pos, 2);
    minutes = digitsAt(s, pos + 2, 2);
  } else if (n == 2 || (n == 1 && afterZ)) {
    hours = digitsAt(s, pos, n);
  } else {
    return false;
  }
  if (hours > 23 || minutes > 59) return false;
  t.offset = negative ? -hours : hours;
  t.offsetMinutes = negative ? -minutes : minutes;
  return true;
}

bool readTime(const std::string& s, TimeFields& t) {
  size_t digits = 0;
  while (digits < s.size() && isDigit(s[digits])) ++digits;
  size_t p = 0;
  if (digits == 10 || digits == 12) {
    t.twoDigits = true;
    t.year = digitsAt(s, 0, 2);
    t.year += centuryOf(t.year);
    p = 2;
  } else if (digits == 14) {
    t.year = digitsAt(s, 0, 4);
    p = 4;
  } else {
    return false;
  }
  t.month = digitsAt(s, p, 2);
  t.day = digitsAt(s, p + 2, 2);
  t.hour = digitsAt(s, p + 4, 2);
  t.minute = digitsAt(s, p + 6, 2);
  t.second = digits == 10 ? 0 : digitsAt(s, p + 8, 2);
  size_t pos = digits;
  if (digits == 14 && pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
    size_t fraction = ++pos;
    while (pos < s.size() && isDigit(s[pos])) ++pos;
    if (pos == fraction) return false;
  }
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > daysInMonth(t.year, t.month) || t.hour > 23 ||
      t.minute > 59 || t.second > 59)
    return false;
  if (pos == s.size()) return true;  // no zone
  t.mark = pos;
  if (s[pos] == 'Z') return readOffset(s, pos + 1, true, t);
  if (s[pos] != '+' && s[pos] != '-') return false;
  // UTCTime offsets have hours and minutes; GeneralizedTime may give hours.
  if (t.twoDigits && s.size() - pos != 5) return false;
  return readOffset(s, pos, false, t);
}

void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) noexcept {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
}

// "YYYYMMDDhhmmssZ" of seconds since 1970 (UTC).
std::string utcText(int64_t seconds) {
  int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  int64_t rest = seconds - days * 86400;
  int64_t y;
  unsigned m, d;
  civilFromDays(days, y, m, d);
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%04lld%02u%02u%02d%02d%02dZ", static_cast<long long>(y), m, d,
                static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
  return buffer;
}

}  // namespace

int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) noexcept {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

Time::Time() {
  TRACE_SCOPE("Time::Time");
  setTime(utcText(static_cast<int64_t>(std::time(nullptr))));
}

Time::Time(const char* text) {
  if (text != nullptr) setTime(std::string(text));
}

Time::Time(const std::string& text) { setTime(text); }

Time::Time(const UniString& text) { setTime(text); }

void Time::setTime(const UniString& text) { setTime(text.toString()); }

void Time::setTime(const std::string& s) {
  TRACE_SCOPE("Time::setTime");
  TRACE("time in=%s", s.c_str());
  if (s.empty()) return;
  TimeFields t;
  valid = readTime(s, t);
  if (!valid) {
    t = TimeFields();
    TRACE_ERROR("no time: %s", s.c_str());
  }
  year = t.year;
  month = t.month;
  day = t.day;
  hour = t.hour;
  minute = t.minute;
  second = t.second;
  offset = t.offset;
  offsetMinutes = t.offsetMinutes;
  if (valid) {
    rebuildTexts();
  } else {
    displayText.clear();
    timeText.clear();
  }
  TRACE("asn1 time in=%s (offset %d / pos %d) / %s", s.c_str(), t.twoDigits ? 0 : 2,
        t.mark == std::string::npos ? -1 : static_cast<int>(t.mark), timeText.c_str());
}

// Texts as printf's "%d.%d.%d, %d:%d:%d (%d)" and "%04d%02d...Z%02d" make
// them, without the format parse: every comparison of times builds them.
void Time::rebuildTexts() {
  TextBuffer shown;
  const std::pair<int, const char*> display[] = {{day, "."},    {month, "."},  {year, ", "}, {hour, ":"},
                                                 {minute, ":"}, {second, " ("}, {offset, ")"}};
  for (const auto& [value, after] : display) {
    appendDecimal(shown, value, 0);
    shown.add(after);
  }
  shown.assignTo(displayText);
  // Four year digits also before the year 1000, so that the text reads back.
  TextBuffer text;
  appendDecimal(text, year, 4);
  for (int field : {month, day, hour, minute, second}) appendDecimal(text, field, 2);
  text.add('Z');
  if (offsetMinutes == 0) {
    appendDecimal(text, offset, 2);
  } else {
    // An offset with minutes keeps them: Z+0530, Z-0030.
    text.add(offset < 0 || offsetMinutes < 0 ? '-' : '+');
    appendDecimal(text, std::abs(offset), 2);
    appendDecimal(text, std::abs(offsetMinutes), 2);
  }
  text.assignTo(timeText);
}

int64_t Time::utcSeconds() const {
  // Months outside 1 to 12 (texts that are not times) carry into the year.
  int64_t y = year;
  int64_t m = month - 1;
  y += m >= 0 ? m / 12 : -((11 - m) / 12);
  m = ((m % 12) + 12) % 12;
  int64_t days = daysFromCivil(y, static_cast<unsigned>(m + 1), 1) + (day - 1);
  return days * 86400 + int64_t{hour} * 3600 + int64_t{minute} * 60 + second - int64_t{offset} * 3600 -
         int64_t{offsetMinutes} * 60;
}

double Time::secDifference(const Time& other) const {
  TRACE_SCOPE("Time::secDifference");
  TRACE("A       =%s", timeText.c_str());
  TRACE("B       =%s", other.timeText.c_str());
  double diff = static_cast<double>(utcSeconds() - other.utcSeconds());
  TRACE("Diff: %f", diff);
  return diff;
}

bool Time::isBefore(const Time& other) const { return secDifference(other) < 0; }

std::string Time::asn1Time2guiTime(const std::string& in) {
  TRACE_SCOPE("Time::asn1Time2guiTime");
  TRACE("in.size()=%d", static_cast<int>(in.size()));
  if (in.empty()) return std::string();
  TRACE("dummy=%s", in.c_str());
  TRACE("dummy.find(\"Z\")=%d", static_cast<int>(in.find('Z')));
  TimeFields t;
  if (!readTime(in, t)) {
    TRACE_ERROR("no time: %s", in.c_str());
    return std::string();
  }
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d, %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  std::string out = buffer;
  std::string zone = t.mark == std::string::npos ? std::string() : in.substr(t.mark);
  if (t.offset == 0 && t.offsetMinutes == 0 && (zone.empty() || zone[0] == 'Z')) {
    out += " GMT";
  } else {
    TRACE("Z");
    // Whole hours as before (+01, Z-5); an offset with minutes in full.
    out += " (" + (t.offsetMinutes == 0 ? zone.substr(0, 3) : zone) + ")";
  }
  TRACE("\n   in  = \"%s\"   /  size()=%d\n   out = \"%s\"   /  size()=%d", in.c_str(), static_cast<int>(in.size()),
        out.c_str(), static_cast<int>(out.size()));
  return out;
}

std::string Time::time2ShortGMT(const std::string& in) {
  TRACE_SCOPE("Time::time2ShortGMT");
  TimeFields t;
  if (!readTime(in, t)) {
    TRACE_ERROR("no time: %s", in.c_str());
    return std::string();
  }
  if (t.twoDigits && (t.mark == 12 || in.size() <= 13)) return in;  // already short
  Time time(in);
  // The same instant in UTC, as YYMMDDhhmmssZ00; two digits hold only the
  // years 1950 to 2049.
  std::string text = utcText(time.utcSeconds());
  int utcYear = std::atoi(text.substr(0, text.size() - 11).c_str());
  if (utcYear < 1950 || utcYear > 2049) {
    TRACE_ERROR("no two-digit year for %s", in.c_str());
    return std::string();
  }
  std::string out = text.substr(2, 12) + "Z00";
  TRACE("Input   =%s", in.c_str());
  TRACE("shortGMT=%s", out.c_str());
  return out;
}

std::string Time::isoUtcText(const std::string& in) {
  TimeFields t;
  if (!readTime(in, t)) return in;
  std::string utc = utcText(Time(in).utcSeconds());  // YYYYMMDDhhmmssZ
  size_t y = utc.size() - 11;
  return utc.substr(0, y) + "-" + utc.substr(y, 2) + "-" + utc.substr(y + 2, 2) + "T" + utc.substr(y + 4, 2) + ":" +
         utc.substr(y + 6, 2) + ":" + utc.substr(y + 8, 2) + "Z";
}

std::string Time::withUtcMark(const std::string& in) {
  TimeFields t;
  return readTime(in, t) && t.mark == std::string::npos ? in + "Z" : in;
}

void Time::setTime(const ASN1Object& element) {
  std::string type = element.getTypeName();
  // The decoders give every time its four-digit year and its seconds; an
  // element of another type is no time.
  std::string text = "no time element";
  if (type == ASN1_UTCTIME || type == ASN1_UTCTIME_SHORT) ASN1DecoderInterface::derDecode(element, text);
  setTime(text);
}
