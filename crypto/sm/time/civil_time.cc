/*
 * Converts between dates of the proleptic Gregorian calendar and day counts from 1970-01-01, turns
 * time fields into UTC seconds, and reads the fixed-width digit fields of UTCTime and
 * GeneralizedTime text. ReadDateAndMinute is built from ReadDigits, which moves the cursor only
 * after a whole field has been read. InRange then checks the fields, with DaysInMonth and
 * IsLeapYear bounding the day. Nothing here keeps state between calls.
 */
#include "crypto/sm/time/civil_time.h"

#include <span>

namespace smx::asn1_time {
namespace {

constexpr int64_t kSecondsPerDay = 86400;

}  // namespace

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// H. Hinnant's "days_from_civil" and "civil_from_days".
int64_t DaysFromCivil(int64_t year, int month, int day) {
  // January and February count as months 13 and 14 of the year before, so a leap day falls at the
  // end of the counted year; 2024-02-10 is counted in 2023.
  year -= month <= 2 ? 1 : 0;
  // Floor division by 400; the -399 makes negative years round down instead of towards zero.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  // Days since March 1 of the shifted year: March gives (0+2)/5 = 0, January gives (153*10+2)/5 =
  // 306.
  const int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // For 1970-01-01: year 1969, era 4, year_of_era 369, day_of_year 306, day_of_era 135080, so
  // 584388 + 135080 - 719468 = 0.
  return era * 146097 + day_of_era - 719468;
}

void CivilFromDays(int64_t days, int64_t* year, int* month, int* day) {
  // Undoes the final offset of DaysFromCivil, so day 0 maps back to 0000-03-01 plus 719468 days.
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t day_of_era = days - era * 146097;
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // 0 is March and 11 is February, matching the shifted months of DaysFromCivil.
  const int64_t shifted_month = (5 * day_of_year + 2) / 153;
  *day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  *month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  *year = year_of_era + era * 400 + (*month <= 2 ? 1 : 0);
}

int64_t UtcSeconds(const TimeFields& t) {
  return DaysFromCivil(t.year, t.month, t.day) * kSecondsPerDay + int64_t{t.hour} * 3600 +
         int64_t{t.minute} * 60 + t.second;
}

bool ReadDigits(ByteReader& reader, size_t count, int* out) {
  // Works on a copy so that a short or non-digit field leaves the caller's cursor where it was.
  ByteReader copy = reader;
  std::span<const uint8_t> digits;
  if (!copy.ReadSpan(&digits, count)) return false;
  int value = 0;
  for (uint8_t c : digits) {
    // One bad character fails the whole field; at most four digits are read here, so value stays
    // at or below 9999.
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  reader = copy;
  *out = value;
  return true;
}

bool ReadDateAndMinute(ByteReader& reader, bool utc_time, TimeFields* out) {
  if (utc_time) {
    int yy = 0;
    if (!ReadDigits(reader, 2, &yy)) return false;
    // RFC 5280 §4.1.2.5.1: YY below 50 is 20YY, otherwise 19YY.
    out->year = yy < 50 ? 2000 + yy : 1900 + yy;
  } else if (!ReadDigits(reader, 4, &out->year)) {
    return false;
  }
  // Fields are read in order. On a failure the fields already read stay in `out` and the cursor
  // stays past them.
  return ReadDigits(reader, 2, &out->month) && ReadDigits(reader, 2, &out->day) &&
         ReadDigits(reader, 2, &out->hour) && ReadDigits(reader, 2, &out->minute);
}

bool InRange(const TimeFields& t) {
  // Month is tested before DaysInMonth is called, so the `&&` chain keeps its table index within
  // 0..11.
  return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= DaysInMonth(t.year, t.month) &&
         t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 && t.second <= 59;
}

}  // namespace smx::asn1_time
