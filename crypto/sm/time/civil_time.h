// The calendar arithmetic and field reading shared by every reader of ASN.1
// times (UTCTime and GeneralizedTime, X.680 §46-47, RFC 5280 §4.1.2.5): the
// printers of asn1_time_print.h and the kernel's conversion to seconds.
//
// Pure arithmetic on the proleptic Gregorian calendar: no time zone of the
// machine, no daylight-saving rule and no mktime, whose result depends on
// both.
#ifndef SMX_CRYPTO_SM_TIME_CIVIL_TIME_H_
#define SMX_CRYPTO_SM_TIME_CIVIL_TIME_H_

#include <cstddef>
#include <cstdint>

#include "crypto/sm/common/byte_reader.h"

namespace smx::asn1_time {

struct TimeFields {
  int year = 0;
  int month = 0;      // 1..12
  int day = 0;        // 1..days of the month
  int hour = 0;       // 0..23
  int minute = 0;     // 0..59
  int second = 0;     // 0..59
  bool zulu = false;  // the text ends in "Z"

  bool operator==(const TimeFields&) const = default;
};

bool IsLeapYear(int year);
// Days of `month` (1..12) in `year`.
int DaysInMonth(int year, int month);

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar (the
// Julian day number less 2440588), and back; exact for every year of int.
int64_t DaysFromCivil(int64_t year, int month, int day);
void CivilFromDays(int64_t days, int64_t* year, int* month, int* day);

// Seconds since 1970-01-01T00:00:00Z of `t` read as UTC.
int64_t UtcSeconds(const TimeFields& t);

// `count` decimal digits as a number; the cursor moves only on success.
[[nodiscard]] bool ReadDigits(ByteReader& reader, size_t count, int* out);

// Reads the year, month, day, hour and minute of a UTCTime
// (`utc_time`: YYMMDDhhmm, RFC 5280 §4.1.2.5.1's century rule) or a
// GeneralizedTime (YYYYMMDDhhmm) into `out`, leaving the cursor on what
// follows (seconds, a fraction, a zone). The fields are not range-checked.
[[nodiscard]] bool ReadDateAndMinute(ByteReader& reader, bool utc_time, TimeFields* out);

// Whether month, day, hour, minute and second are in their ranges (the day
// within its month), so that none rolls over into the next.
bool InRange(const TimeFields& t);

}  // namespace smx::asn1_time

#endif  // SMX_CRYPTO_SM_TIME_CIVIL_TIME_H_
