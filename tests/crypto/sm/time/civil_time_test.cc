// The calendar arithmetic shared by the time printers and the kernel's
// conversion to seconds, against the C library's timegm and gmtime_r (UTC,
// no zone involved).
#include "crypto/sm/time/civil_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <span>
#include <string_view>

namespace smx::asn1_time {
namespace {

// Seconds in a UTC day with no leap second; the test's day numbers are instants divided by it.
constexpr int64_t kSecondsPerDay = 86400;

// Every day from 1601-01-01 to 2401-12-31 (two 400-year cycles' worth of
// century and leap-year rules), both ways.
TEST(CivilTimeTest, DaysAgreeWithTheCLibrary) {
  std::tm start = {};
  start.tm_year = 1601 - 1900;
  start.tm_mday = 1;
  std::tm end = {};
  end.tm_year = 2401 - 1900;
  end.tm_mon = 11;
  end.tm_mday = 31;
  // Both instants are midnight UTC, so each is an exact multiple of kSecondsPerDay and the
  // division is exact even for the negative results before 1970; day 0 is 1970-01-01. Reaching
  // 1601 needs a time_t wider than 32 bits, since 1601 lies about 1.16e10 seconds before 1970.
  const int64_t first = static_cast<int64_t>(timegm(&start)) / kSecondsPerDay;
  const int64_t last = static_cast<int64_t>(timegm(&end)) / kSecondsPerDay;
  for (int64_t days = first; days <= last; ++days) {
    const time_t instant = static_cast<time_t>(days * kSecondsPerDay);
    std::tm fields = {};
    ASSERT_NE(gmtime_r(&instant, &fields), nullptr);
    // gmtime_r gives the year less 1900 and months counted from 0, while the functions under test
    // take the full year and months 1 to 12.
    const int year = fields.tm_year + 1900;
    const int month = fields.tm_mon + 1;
    ASSERT_EQ(DaysFromCivil(year, month, fields.tm_mday), days)
        << year << "-" << month << "-" << fields.tm_mday;
    int64_t back_year = 0;
    int back_month = 0;
    int back_day = 0;
    CivilFromDays(days, &back_year, &back_month, &back_day);
    ASSERT_EQ(back_year, year) << days;
    ASSERT_EQ(back_month, month) << days;
    ASSERT_EQ(back_day, fields.tm_mday) << days;
    // The last second of the day checks that UtcSeconds adds the time of day: for day 0 it must
    // give 86399.
    const TimeFields last_second{
        .year = year, .month = month, .day = fields.tm_mday, .hour = 23, .minute = 59, .second = 59};
    ASSERT_EQ(UtcSeconds(last_second), days * kSecondsPerDay + kSecondsPerDay - 1) << days;
    // Only February 28 and 29 go on; tm_mon 1 is February.
    if (fields.tm_mon != 1 || fields.tm_mday < 28) continue;
    // The last day of February says whether the year is a leap year.
    const time_t next = instant + kSecondsPerDay;
    std::tm next_fields = {};
    ASSERT_NE(gmtime_r(&next, &next_fields), nullptr);
    // Only when the next day is in March was this the last day of February. For 1900-02-28 the
    // next day is March 1, so 1900 has 28 days and is no leap year. For 2000-02-28 the next day is
    // still February and the day is skipped, so 2000-02-29 is the day that checks 29.
    if (next_fields.tm_mon == 2) {
      EXPECT_EQ(DaysInMonth(year, 2), fields.tm_mday) << year;
      EXPECT_EQ(IsLeapYear(year), fields.tm_mday == 29) << year;
    }
  }
}

// Hands the text's characters to ByteReader as bytes, without a terminating NUL.
ByteReader ReaderOf(std::string_view text) {
  return ByteReader(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// One ReadDateAndMinute case. utc_time selects the two-digit year form, otherwise the four-digit
// one. When ok is false the expected fields are not compared.
struct FieldCase {
  const char* name;
  bool utc_time;
  const char* text;
  bool ok;
  int year, month, day, hour, minute;
  // The reader stops after the minute: "4912312359Z" leaves its "Z" (1), and "20240229120005.5Z"
  // leaves "05.5Z" (5).
  size_t num_left;  // characters the cursor leaves
};

// Makes gtest print only the case name for a failing parameter.
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

const FieldCase kFieldCases[] = {
    // RFC 5280 §4.1.2.5.1: YY below 50 is 20YY, otherwise 19YY.
    {"Utc49", true, "4912312359Z", true, 2049, 12, 31, 23, 59, 1},
    {"Utc50", true, "5001010000", true, 1950, 1, 1, 0, 0, 0},
    {"GeneralizedLeavesSeconds", false, "20240229120005.5Z", true, 2024, 2, 29, 12, 0, 5},
    // Read, not range-checked: InRange judges.
    {"Month13NotJudged", true, "4913312359", true, 2049, 13, 31, 23, 59, 0},
    {"TooShort", true, "491231235", false, 0, 0, 0, 0, 0, 0},
    {"NonDigit", false, "2049123123x9Z", false, 0, 0, 0, 0, 0, 0},
    {"Empty", false, "", false, 0, 0, 0, 0, 0, 0},
};

class ReadDateAndMinuteTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(ReadDateAndMinuteTest, Reads) {
  const FieldCase& c = GetParam();
  ByteReader reader = ReaderOf(c.text);
  TimeFields t;
  ASSERT_EQ(ReadDateAndMinute(reader, c.utc_time, &t), c.ok);
  // On failure the output fields and the cursor are not checked.
  if (!c.ok) return;
  EXPECT_EQ(t,
            (TimeFields{.year = c.year, .month = c.month, .day = c.day, .hour = c.hour, .minute = c.minute}));
  EXPECT_EQ(reader.remaining(), c.num_left);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadDateAndMinuteTest, ::testing::ValuesIn(kFieldCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With "12a4" the first read takes "12". The second stops at 'a', and the three-digit read finds
// only two characters. Neither failure changes value or moves the cursor.
TEST(CivilTimeTest, ReadDigitsMovesOnlyOnSuccess) {
  ByteReader reader = ReaderOf("12a4");
  int value = -1;
  EXPECT_TRUE(ReadDigits(reader, 2, &value));
  EXPECT_EQ(value, 12);
  EXPECT_FALSE(ReadDigits(reader, 2, &value));
  EXPECT_EQ(value, 12);
  EXPECT_EQ(reader.remaining(), 2u);
  EXPECT_FALSE(ReadDigits(reader, 3, &value));
  EXPECT_EQ(reader.remaining(), 2u);
}

// Each case changes one field of a valid time. The year 2023 makes February 29 invalid, so the day
// is judged against the month's length in that year.
TEST(CivilTimeTest, InRangeJudgesEachField) {
  const TimeFields good{.year = 2024, .month = 2, .day = 29, .hour = 23, .minute = 59, .second = 59};
  EXPECT_TRUE(InRange(good));
  struct OutOfRange {
    // A pointer to member lets one loop set whichever int field a case names.
    int TimeFields::*field;
    int value;
  };
  // 2023: February 29 of a common year.
  for (const OutOfRange& c : {OutOfRange{&TimeFields::year, 2023}, OutOfRange{&TimeFields::month, 0},
                              OutOfRange{&TimeFields::month, 13}, OutOfRange{&TimeFields::day, 0},
                              OutOfRange{&TimeFields::hour, 24}, OutOfRange{&TimeFields::minute, 60},
                              OutOfRange{&TimeFields::second, 60}}) {
    TimeFields t = good;
    t.*c.field = c.value;
    EXPECT_FALSE(InRange(t)) << c.value;
  }
}

}  // namespace
}  // namespace smx::asn1_time
