#pragma once
// ASN.1 UTCTime and GeneralizedTime texts as numbers, compared in seconds
// and turned into the display forms.
#include <cstdint>
#include <string>

#include "core/UniString.h"

class ASN1Object;

class Time {
 public:
  Time();  // the current time (UTC)
  explicit Time(const char* text);
  explicit Time(const std::string& text);
  explicit Time(const UniString& text);

  void setTime(const std::string& text);
  void setTime(const UniString& text);
  // A UTCTime (tag 23) or GeneralizedTime (tag 24) element, read by its
  // tag: a GeneralizedTime of 10 or 12 digits keeps its four-digit year.
  void setTime(const ASN1Object& element);
  void getTimeText(std::string& out) const { out = timeText; }

  bool isBefore(const Time& other) const;
  // This time minus the other, in seconds, offsets taken into account.
  double secDifference(const Time& other) const;
  // Seconds since 1970-01-01 00:00:00 UTC (64-bit; earlier times negative).
  int64_t utcSeconds() const;

  // Both give an empty text for a text that is no time; time2ShortGMT also
  // for one whose UTC year lies outside 1950 to 2049.
  static std::string asn1Time2guiTime(const std::string& in);
  static std::string time2ShortGMT(const std::string& in);
  // A time as ISO 8601 in UTC (2026-12-29T05:40:07Z); a time without zone
  // is taken as UTC, as every comparison takes it. A text that is no time as
  // it is.
  static std::string isoUtcText(const std::string& in);
  // A time without zone with the "Z" it is taken with (261229133904Z); any
  // other text as it is.
  static std::string withUtcMark(const std::string& in);

  int32_t year = 0;
  int32_t month = 0;
  int32_t day = 0;
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
  int32_t offset = 0;         // hours of the zone offset, negative for "-"
  std::string displayText;    // "%d.%d.%d, %d:%d:%d (%d)"
  std::string timeText;       // "%d%02d%02d%02d%02d%02dZ%02d"
  int32_t offsetMinutes = 0;  // minutes of the zone offset, with its sign
  // False when the last text was no time (fields 0, texts empty) and
  // before any text was set.
  bool valid = false;
  bool isValid() const noexcept { return valid; }

 private:
  void rebuildTexts();
};

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t year, unsigned month, unsigned day) noexcept;
