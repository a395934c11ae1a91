/*
 * Runs Time over tables of time texts and compares its fields, texts and arithmetic with expected
 * values. Epoch seconds and differences are checked against a fixture file, loaded once by
 * referenceSeconds and looked up through reference. Another test rebuilds the texts with snprintf.
 * The display, short GMT and ISO conversions are static calls on a text, while the last test hands
 * over parsed ASN.1 elements, whose tag decides how the digits are read.
 */
#include "asn1/Time.h"

#include "asn1/ASN1Object.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <utility>

#include "asn1/Asn1Fixtures.h"
#include "core/Trace.h"

namespace {

// Seconds since 1970 for the times in the fixture, computed by date -u.
const std::map<std::string, int64_t>& referenceSeconds() {
  // Built on the first call and kept, so the fixture is read once per process. In a line such as
  // "1970-01-01 00:01:00|60" the text before the bar is the key and the number after it the value;
  // lines without a bar are skipped.
  static const std::map<std::string, int64_t> table = [] {
    std::map<std::string, int64_t> t;
    for (const std::string& line : readFixtureLines("times.txt")) {
      size_t bar = line.find('|');
      if (bar != std::string::npos) t[line.substr(0, bar)] = std::stoll(line.substr(bar + 1));
    }
    return t;
  }();
  return table;
}

// A date absent from the table fails the test but yields 0, so the end iterator is not
// dereferenced.
int64_t reference(const std::string& when) {
  auto it = referenceSeconds().find(when);
  EXPECT_NE(it, referenceSeconds().end()) << when;
  return it == referenceSeconds().end() ? 0 : it->second;
}

}  // namespace

// The fields keep the clock as written, with the offset stored beside it and not applied.
// Two-digit years from 50 up belong to the 1900s and those below to the 2000s: 50 gives 1950, 49
// gives 2049.
TEST(Time, FieldsOfUtcAndGeneralizedTimes) {
  TRACE_SCOPE("test");
  struct Case {
    const char* text;
    int year, month, day, hour, minute, second, offset;
    const char* timeText;
  } cases[] = {
      {"491231235959Z", 2049, 12, 31, 23, 59, 59, 0, "20491231235959Z00"},
      {"500101000000Z", 1950, 1, 1, 0, 0, 0, 0, "19500101000000Z00"},
      {"991231235959Z", 1999, 12, 31, 23, 59, 59, 0, "19991231235959Z00"},
      {"700101000000Z", 1970, 1, 1, 0, 0, 0, 0, "19700101000000Z00"},
      {"20491231235959Z", 2049, 12, 31, 23, 59, 59, 0, "20491231235959Z00"},
      {"060102123045+0130", 2006, 1, 2, 12, 30, 45, 1, "20060102123045Z+0130"},
      {"060102123045-0130", 2006, 1, 2, 12, 30, 45, -1, "20060102123045Z-0130"},
      {"20060102123045-0500", 2006, 1, 2, 12, 30, 45, -5, "20060102123045Z-5"},
      {"20060102123045.123Z", 2006, 1, 2, 12, 30, 45, 0, "20060102123045Z00"},
      {"060102123045", 2006, 1, 2, 12, 30, 45, 0, "20060102123045Z00"},
      {"20060102123045Z01", 2006, 1, 2, 12, 30, 45, 1, "20060102123045Z01"},
  };
  for (const Case& c : cases) {
    Time t(c.text);
    EXPECT_EQ(t.year, c.year) << c.text;
    EXPECT_EQ(t.month, c.month) << c.text;
    EXPECT_EQ(t.day, c.day) << c.text;
    EXPECT_EQ(t.hour, c.hour) << c.text;
    EXPECT_EQ(t.minute, c.minute) << c.text;
    EXPECT_EQ(t.second, c.second) << c.text;
    EXPECT_EQ(t.offset, c.offset) << c.text;
    std::string text;
    t.getTimeText(text);
    EXPECT_EQ(text, c.timeText) << c.text;
  }
  Time shown("060102123000Z");
  // Nothing is padded in the display text, so second 0 prints as a single digit.
  EXPECT_EQ(shown.displayText, "2.1.2006, 12:30:0 (0)");
  Time empty("");
  EXPECT_TRUE(empty.timeText.empty());
  Time garbage("xx");
  EXPECT_EQ(garbage.month, 0);
}

// Values are checked as well as shape: month 13, day 0, 30 February, 29 February 2005, hour 24 and
// second 60 are refused. An offset of hours alone is refused after a two-digit year, though the
// accepted texts below include one after a four-digit year.
TEST(Time, TextsThatAreNoTimesFail) {
  TRACE_SCOPE("test");
  const char* cases[] = {
      "xx", "2006", "06010212", "20061302123045Z", "20060100123045Z", "20060230123045Z", "20050229000000Z",
      "20060102243045Z", "20060102126045Z", "20060102123060Z", "991231235999Z", "061302123045Z",
      "06010212304Z", "060102123045+01", "060102123045+2400", "060102123045+0160", "20060102123045Zjunk",
      "20060102123045+", "20060102123045.Z", "2006010212304 5Z", "-20060102123045Z", "200601021230451Z",
  };
  for (const char* c : cases) {
    Time t(c);
    EXPECT_FALSE(t.isValid()) << c;
    // A failed text leaves no half-read date behind.
    EXPECT_EQ(t.year, 0) << c;
    EXPECT_EQ(t.month, 0) << c;
    EXPECT_EQ(t.day, 0) << c;
    EXPECT_TRUE(t.timeText.empty()) << c;
  }
  // 2000 is a leap year because 400 divides it. Seconds may be missing, and a fraction may follow
  // a comma.
  for (const char* c : {"20040229000000Z", "000229000000Z", "0601021230Z", "20060102123045,5+01", "991231235959Z"})
    EXPECT_TRUE(Time(c).isValid()) << c;
  // The default constructor takes the current time, so it is valid where an empty text is not.
  EXPECT_TRUE(Time().isValid());
  EXPECT_FALSE(Time("").isValid());
  // A failed text replaces a good one.
  Time t("060102123045Z");
  t.setTime(std::string("20061399000000Z"));
  EXPECT_FALSE(t.isValid());
  EXPECT_EQ(t.year, 0);
}

// Hours and minutes of an offset both carry its sign. For -0030 the hours are 0 and cannot show
// it, so only the -30 in offsetMinutes does. UTC is the clock minus the offset: 12:30:45+0530
// gives 07:00:45, and 12:30:45-0130 gives 14:00:45.
TEST(Time, OffsetsKeepTheirMinutes) {
  TRACE_SCOPE("test");
  struct Case {
    const char* text;
    int offset, offsetMinutes;
    const char* timeText;
    const char* utc;  // the same instant in UTC
  } cases[] = {
      {"20060102123045+0530", 5, 30, "20060102123045Z+0530", "20060102070045Z"},
      {"060102123045-0130", -1, -30, "20060102123045Z-0130", "20060102140045Z"},
      {"20060102123045-0030", 0, -30, "20060102123045Z-0030", "20060102130045Z"},
      {"20060102123045+0100", 1, 0, "20060102123045Z01", "20060102113045Z"},
      {"20060102123045-05", -5, 0, "20060102123045Z-5", "20060102173045Z"},
      {"02600102123045+0020", 0, 20, "02600102123045Z+0020", "02600102121045Z"},
  };
  for (const Case& c : cases) {
    Time t(c.text);
    ASSERT_TRUE(t.isValid()) << c.text;
    EXPECT_EQ(t.offset, c.offset) << c.text;
    EXPECT_EQ(t.offsetMinutes, c.offsetMinutes) << c.text;
    EXPECT_EQ(t.timeText, c.timeText) << c.text;
    // The time text reads back as the same instant.
    Time back(t.timeText);
    // Reading back relies on the year keeping four digits, so 260 has to be written as 0260.
    ASSERT_TRUE(back.isValid()) << c.text;
    EXPECT_EQ(back.secDifference(t), 0) << c.text;
    EXPECT_EQ(back.offsetMinutes, c.offsetMinutes) << c.text;
    EXPECT_EQ(t.secDifference(Time(c.utc)), 0) << c.text;
  }
}

// The display and time texts are those of their printf formats, for every
// kind of field: two- and four-digit years, years before 1000, offsets of
// either sign with and without minutes.
TEST(Time, TextsAreThoseOfTheirFormats) {
  TRACE_SCOPE("test");
  for (const char* text : {"991231235959Z", "491231235959Z", "20060102123045+0530", "060102123045-0130",
                           "20060102123045-0030", "20060102123045+0100", "20060102123045-05", "02600102123045+0020",
                           "00010101000000Z", "99991231235959-1159", "20261229054007Z"}) {
    Time t(text);
    ASSERT_TRUE(t.isValid()) << text;
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "%d.%d.%d, %d:%d:%d (%d)", t.day, t.month, t.year, t.hour, t.minute,
                  t.second, t.offset);
    EXPECT_EQ(t.displayText, buffer) << text;
    // The width in %02d includes the minus sign, so offset 1 prints as Z01 but -5 as Z-5. With
    // minutes, the sign is taken from either field, because -0030 has offset 0, and the numbers
    // are printed without it: Z-0030.
    if (t.offsetMinutes == 0)
      std::snprintf(buffer, sizeof buffer, "%04d%02d%02d%02d%02d%02dZ%02d", t.year, t.month, t.day, t.hour, t.minute,
                    t.second, t.offset);
    else
      std::snprintf(buffer, sizeof buffer, "%04d%02d%02d%02d%02d%02dZ%c%02d%02d", t.year, t.month, t.day, t.hour,
                    t.minute, t.second, t.offset < 0 || t.offsetMinutes < 0 ? '-' : '+', std::abs(t.offset),
                    std::abs(t.offsetMinutes));
    EXPECT_EQ(t.timeText, buffer) << text;
  }
}

TEST(Time, DifferencesAgreeWithDate) {
  TRACE_SCOPE("test");
  struct Case {
    const char* a;
    const char* b;
    const char* dateA;
    const char* dateB;
  } cases[] = {
      {"20400101000000Z", "20370101000000Z", "2040-01-01 00:00:00", "2037-01-01 00:00:00"},
      {"491231235959Z", "500101000000Z", "2049-12-31 23:59:59", "1950-01-01 00:00:00"},
      {"991231235959Z", "20060102123045Z", "1999-12-31 23:59:59", "2006-01-02 12:30:45"},
      // Offsets: 12:30:45+0130 is 11:00:45 UTC, 12:30:45-0500 is 17:30:45 UTC.
      {"060102123045+0130", "20060102123045Z", "2006-01-02 11:00:45", "2006-01-02 12:30:45"},
      {"20060102123045-0500", "060102123045Z", "2006-01-02 17:30:45", "2006-01-02 12:30:45"},
      {"21000301000000Z", "20491231235959Z", "2100-03-01 00:00:00", "2049-12-31 23:59:59"},
  };
  for (const Case& c : cases) {
    Time a(c.a), b(c.b);
    // The difference is the first time minus the second: 2040 minus 2037 is 1095 days, or 94608000
    // seconds. It is formed in 64 bits, since 2040 lies beyond the signed 32-bit range, and whole
    // seconds of this size are exact in a double, so plain equality works.
    double expected = static_cast<double>(reference(c.dateA) - reference(c.dateB));
    EXPECT_EQ(a.secDifference(b), expected) << c.a << " - " << c.b;
    EXPECT_EQ(b.secDifference(a), -expected) << c.a << " - " << c.b;
    EXPECT_EQ(a.utcSeconds(), reference(c.dateA)) << c.a;
    EXPECT_EQ(b.isBefore(a), expected > 0) << c.a;
  }
  Time later("20400101000000Z"), earlier("20370101000000Z");
  EXPECT_TRUE(earlier.isBefore(later));
  EXPECT_FALSE(later.isBefore(earlier));
  // The comparison is strict, so a time is not before itself.
  EXPECT_FALSE(later.isBefore(later));
}

TEST(Time, CurrentTime) {
  TRACE_SCOPE("test");
  // The clock is read on both sides of the constructor, so the check holds even if a second passes
  // in between. The order of these three lines matters.
  int64_t before = static_cast<int64_t>(std::time(nullptr));
  Time now;
  int64_t after = static_cast<int64_t>(std::time(nullptr));
  EXPECT_GE(now.utcSeconds(), before);
  EXPECT_LE(now.utcSeconds(), after);
  EXPECT_EQ(now.offset, 0);
}

// The clock is shown as written with its zone beside it: Z, Z00 and no zone become GMT, and +0100
// shortens to +01. Empty input and text that is no time give an empty string.
TEST(Time, DisplayTexts) {
  TRACE_SCOPE("test");
  struct Case {
    const char* in;
    const char* gui;
  } cases[] = {
      {"060102123045Z", "2006-01-02, 12:30:45 GMT"},
      {"20060102123045Z", "2006-01-02, 12:30:45 GMT"},
      {"991231235959Z", "1999-12-31, 23:59:59 GMT"},
      {"491231235959Z", "2049-12-31, 23:59:59 GMT"},
      {"20060102123045Z01", "2006-01-02, 12:30:45 (Z01)"},
      {"20060102123045Z00", "2006-01-02, 12:30:45 GMT"},
      {"060102123045+0130", "2006-01-02, 12:30:45 (+0130)"},
      {"060102123045+0100", "2006-01-02, 12:30:45 (+01)"},
      {"", ""},
      // Without seconds: ten digits are a UTCTime.
      {"0601021230Z", "2006-01-02, 12:30:00 GMT"},
      {"0601021230+0100", "2006-01-02, 12:30:00 (+01)"},
      {"20060102123045.123Z", "2006-01-02, 12:30:45 GMT"},
      {"20060102123045+0530", "2006-01-02, 12:30:45 (+0530)"},
      {"20060102123045Z+0530", "2006-01-02, 12:30:45 (Z+0530)"},
      {"20060102123045", "2006-01-02, 12:30:45 GMT"},
      // Not times: refused.
      {"2006", ""},
      {"20061302123045Z", ""},
      {"060102123045Zjunk", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Time::asn1Time2guiTime(c.in), c.gui) << c.in;
}

// The inputs with a two-digit year come back as they are, while four-digit years are moved to UTC
// and end in Z00: 20060101003000+0100 is 23:30 on the day before. The year limits apply after that
// shift, so 20500101003000+0100 still has a form, being 2049 in UTC.
TEST(Time, ShortGmt) {
  TRACE_SCOPE("test");
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"060102123045Z", "060102123045Z"},
      {"", ""},
      {"0601021230Z", "0601021230Z"},
      {"20060102123000Z", "060102123000Z00"},
      {"20060102123000+0100", "060102113000Z00"},
      {"20060101003000+0100", "051231233000Z00"},
      {"20491231235959Z", "491231235959Z00"},
      {"19500101000000Z", "500101000000Z00"},
      // A UTC year outside 1950 to 2049 has no two-digit form.
      {"20991231235959+1400", ""},
      {"20500101000000Z", ""},
      {"19491231235959Z", ""},
      {"20500101003000+0100", "491231233000Z00"},
      {"garbage and more", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Time::time2ShortGMT(c.in), c.out) << c.in;
}

// Text that is no time is returned unchanged here, where the display and short GMT conversions
// return an empty string. Missing seconds become 00 and a fraction is dropped.
TEST(Time, IsoUtcTexts) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"261229054007Z", "2026-12-29T05:40:07Z"},
      {"20261229054007Z", "2026-12-29T05:40:07Z"},
      {"991231235959Z", "1999-12-31T23:59:59Z"},
      {"0601021230Z", "2006-01-02T12:30:00Z"},
      {"20060102123045.5Z", "2006-01-02T12:30:45Z"},
      // Offsets give the same instant in UTC.
      {"20060101003000+0100", "2005-12-31T23:30:00Z"},
      {"060102123045-0130", "2006-01-02T14:00:45Z"},
      {"20060102123045Z01", "2006-01-02T11:30:45Z"},
      {"21000101000000Z", "2100-01-01T00:00:00Z"},
      // No zone: taken as UTC, as the comparisons take it.
      {"20060102123045", "2006-01-02T12:30:45Z"},
      {"251124133916", "2025-11-24T13:39:16Z"},
      // No time: as they are.
      {"", ""},
      {"-", "-"},
      {"20061302123045Z", "20061302123045Z"},
      {"the check time", "the check time"},
  };
  for (const Case& c : cases) EXPECT_EQ(Time::isoUtcText(c.in), c.out) << c.in;
}

// A time without zone gets the "Z" it is compared with; a time with a zone
// and a text that is no time stay as they are.
TEST(Time, AZoneLessTimeIsMarkedAsTheUtcItIsTakenAs) {
  // The digit count alone does not earn the mark: 261232000000 has twelve digits, but its day is
  // 32, so it stays as it is.
  const std::pair<const char*, const char*> cases[] = {
      {"261229133904", "261229133904Z"}, {"2612291339", "2612291339Z"},   {"20261229133904", "20261229133904Z"},
      {"261229133904Z", "261229133904Z"}, {"261229133904+0100", "261229133904+0100"},
      {"99999999999Z", "99999999999Z"},  {"261232000000", "261232000000"}, {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(Time::withUtcMark(in), out) << in;
}

// Twelve digits fit two readings, and the tag picks one. Under 0x18, 200601021230Z is 2 January
// 2006, 12:30 without seconds; under 0x17 it is 1 June 2020, 02:12:30.
TEST(Time, ElementsAreReadByTheirTag) {
  struct Case {
    ByteVec der;
    int year, month, day, hour, minute, second;
  };
  // Writes the length as a single short-form byte, so the text must stay below 128 characters.
  auto element = [](uchar tag, const std::string& text) {
    ByteVec der{tag, static_cast<uchar>(text.size())};
    der.insert(der.end(), text.begin(), text.end());
    return der;
  };
  const Case cases[] = {
      {element(0x18, "200601021230Z"), 2006, 1, 2, 12, 30, 0},
      {element(0x18, "2006010212Z"), 2006, 1, 2, 12, 0, 0},
      {element(0x18, "20060102123045Z"), 2006, 1, 2, 12, 30, 45},
      // The same digits as a UTCTime: a two-digit year.
      {element(0x17, "200601021230Z"), 2020, 6, 1, 2, 12, 30},
      {element(0x17, "9912312359Z"), 1999, 12, 31, 23, 59, 0},
  };
  for (const Case& c : cases) {
    ASN1Object node;
    ASSERT_TRUE(node.parse(c.der));
    Time t;
    t.setTime(node);
    // Adds the time text to failure messages until this loop pass ends, which tells the cases
    // apart.
    SCOPED_TRACE(t.timeText);
    ASSERT_TRUE(t.isValid());
    EXPECT_EQ(t.year, c.year);
    EXPECT_EQ(t.month, c.month);
    EXPECT_EQ(t.day, c.day);
    EXPECT_EQ(t.hour, c.hour);
    EXPECT_EQ(t.minute, c.minute);
    EXPECT_EQ(t.second, c.second);
  }
  ASN1Object other;
  // The same text under the octet string tag is refused, however well its digits would read as a
  // time.
  ASSERT_TRUE(other.parse(element(0x04, "200601021230Z")));
  Time t;
  t.setTime(other);
  EXPECT_FALSE(t.isValid());
}
