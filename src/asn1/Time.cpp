#include "asn1/Time.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "core/Trace.h"

namespace {

// atoi of the characters [pos, pos + count) that exist; nothing gives 0.
int numberAt(const std::string& s, size_t pos, size_t count) {
  if (pos >= s.size()) return 0;
  std::string piece = s.substr(pos, count);
  return std::atoi(piece.c_str());
}

bool isZoneMark(char c) { return c == 'Z' || c == '+' || c == '-'; }

size_t firstZoneMark(const std::string& s) {
  for (size_t i = 0; i < s.size(); ++i)
    if (isZoneMark(s[i])) return i;
  return std::string::npos;
}

// 50 to 99 are 1950 to 1999, 00 to 49 are 2000 to 2049.
int centuryOf(int twoDigitYear) { return twoDigitYear >= 50 ? 1900 : 2000; }

std::string centuryPrefix(const std::string& s) {
  return centuryOf(numberAt(s, 0, 2)) == 1900 ? "19" : "20";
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
  bool twoDigits = s.size() == 12 || s.find('Z') == 12 || s.find('+') == 12 || s.find('-') == 12;
  size_t n = twoDigits ? 0 : 2;
  bool negative = false;
  size_t mark = s.find('Z');
  if (mark == std::string::npos) mark = s.find('+');
  if (mark == std::string::npos) {
    mark = s.find('-');
    negative = mark != std::string::npos;
  }
  year = numberAt(s, 0, n + 2);
  month = numberAt(s, n + 2, 2);
  day = numberAt(s, n + 4, 2);
  hour = numberAt(s, n + 6, 2);
  minute = numberAt(s, n + 8, 2);
  second = numberAt(s, n + 10, 2);
  offset = 0;
  offsetMinutes = 0;
  if (mark != std::string::npos && mark > 0) {
    offset = numberAt(s, mark + 1, 2);
    if (s[mark] != 'Z') offsetMinutes = numberAt(s, mark + 3, 2);
    if (negative) {
      offset = -offset;
      offsetMinutes = -offsetMinutes;
    }
  }
  if (twoDigits) year += centuryOf(year);
  rebuildTexts();
  TRACE("asn1 time in=%s (offset %d / pos %d) / %s", s.c_str(), static_cast<int>(n),
        mark == std::string::npos ? -1 : static_cast<int>(mark), timeText.c_str());
}

void Time::rebuildTexts() {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, "%d.%d.%d, %d:%d:%d (%d)", day, month, year, hour, minute, second, offset);
  displayText = buffer;
  std::snprintf(buffer, sizeof buffer, "%d%02d%02d%02d%02d%02dZ%02d", year, month, day, hour, minute, second, offset);
  timeText = buffer;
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
  std::string tmp = in;
  bool zoneAbsent = false;
  TRACE("dummy=%s", in.c_str());
  TRACE("dummy.find(\"Z\")=%d", static_cast<int>(in.find('Z')));
  if (firstZoneMark(tmp) == 12) {
    tmp = centuryPrefix(tmp) + tmp;
  } else if (tmp.size() == 15 && tmp[14] != 'Z') {
    tmp = centuryPrefix(tmp) + tmp;
    zoneAbsent = true;
  }
  auto part = [&tmp](size_t pos, size_t count) { return pos < tmp.size() ? tmp.substr(pos, count) : std::string(); };
  std::string out = part(0, 4) + "-" + part(4, 2) + "-" + part(6, 2) + ", " + part(8, 2) + ":" + part(10, 2) + ":" +
                    part(12, 2);
  if (tmp.size() > 15 && !zoneAbsent) {
    std::string zone = part(14, 3);
    if (zone == "Z00") {
      out += " GMT";
    } else {
      TRACE("Z");
      out += " (" + zone + ")";
    }
  } else {
    out += " GMT";
  }
  TRACE("\n   in  = \"%s\"   /  size()=%d\n   tmp = \"%s\"   /  size()=%d\n   out = \"%s\"   /  size()=%d",
        in.c_str(), static_cast<int>(in.size()), tmp.c_str(), static_cast<int>(tmp.size()), out.c_str(),
        static_cast<int>(out.size()));
  return out;
}

std::string Time::time2ShortGMT(const std::string& in) {
  TRACE_SCOPE("Time::time2ShortGMT");
  if (in.size() <= 13 || firstZoneMark(in) == 12) return in;
  Time t(in);
  // The same instant in UTC, as YYMMDDhhmmssZ00.
  std::string text = utcText(t.utcSeconds());
  std::string out = text.substr(2, 12) + "Z00";
  TRACE("Input   =%s", in.c_str());
  TRACE("shortGMT=%s", out.c_str());
  return out;
}
