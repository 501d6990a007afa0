// ASN.1 times (UTCTime and GeneralizedTime, X.680 §46-47, RFC 5280 §4.1.2.5)
// to seconds since 1970-01-01 00:00:00 UTC.
//
// The conversion is pure arithmetic on the civil date: no time zone of the
// machine, no daylight-saving rule and no mktime, whose result depends on
// both.
#include <openssl/asn1.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "libs/smkernel/CertificateInternal.h"
#include "libs/smkernel/CertificateOperations.h"
#include "libs/smkernel/KernelTrace.h"

namespace smkernel {
namespace {

// A bounds-checked cursor over the time's characters: every read either
// succeeds and advances or fails and leaves the position unchanged.
class TimeReader {
 public:
  explicit TimeReader(std::string_view text) : text_(text) {}

  // `num_digits` decimal digits as a number; nothing for a non-digit or when
  // the text ends first.
  std::optional<int> Digits(size_t num_digits) {
    if (text_.size() - pos_ < num_digits) return std::nullopt;
    int value = 0;
    for (size_t i = 0; i < num_digits; ++i) {
      const char c = text_[pos_ + i];
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    pos_ += num_digits;
    return value;
  }

  // The next character without taking it; '\0' at the end.
  char Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  bool AtEnd() const { return pos_ == text_.size(); }
  void Skip() { ++pos_; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// Days from 1970-01-01 to the given proleptic Gregorian date (H. Hinnant's
// days_from_civil).
int64_t DaysFromCivil(int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// UTCTime is 11 (YYMMDDhhmmZ) to 17 (YYMMDDhhmmss+hhmm) characters; a
// GeneralizedTime at least 13 (YYYYMMDDhhmmZ).
constexpr size_t kUtcTimeMinLength = 11;
constexpr size_t kUtcTimeMaxLength = 17;
constexpr size_t kGeneralizedTimeMinLength = 13;

}  // namespace

std::optional<long> ParseAsn1Time(int type, std::string_view text) {
  TimeReader reader(text);
  int year = 0;
  if (type == V_ASN1_UTCTIME) {
    if (text.size() < kUtcTimeMinLength || text.size() > kUtcTimeMaxLength) return std::nullopt;
    const std::optional<int> yy = reader.Digits(2);
    if (!yy) return std::nullopt;
    // RFC 5280 §4.1.2.5.1: YY below 50 is 20YY, else 19YY.
    year = *yy < 50 ? 2000 + *yy : 1900 + *yy;
  } else {
    if (text.size() < kGeneralizedTimeMinLength) return std::nullopt;
    const std::optional<int> yyyy = reader.Digits(4);
    if (!yyyy) return std::nullopt;
    year = *yyyy;
  }
  const std::optional<int> month = reader.Digits(2);
  const std::optional<int> day = reader.Digits(2);
  const std::optional<int> hour = reader.Digits(2);
  const std::optional<int> minute = reader.Digits(2);
  if (!month || !day || !hour || !minute) return std::nullopt;
  int second = 0;
  const char after_minutes = reader.Peek();
  if (after_minutes != 'Z' && after_minutes != '+' && after_minutes != '-') {
    const std::optional<int> ss = reader.Digits(2);
    if (!ss) return std::nullopt;
    second = *ss;
    // A fraction of a second changes nothing at this resolution.
    if (reader.Peek() == '.') {
      reader.Skip();
      while (reader.Peek() >= '0' && reader.Peek() <= '9') reader.Skip();
    }
  }
  int64_t zone_correction = 0;
  const char zone = reader.Peek();
  if (zone == 'Z') {
    reader.Skip();
  } else if (zone == '+' || zone == '-') {
    reader.Skip();
    const std::optional<int> zone_hours = reader.Digits(2);
    const std::optional<int> zone_minutes = reader.Digits(2);
    if (!zone_hours || !zone_minutes || *zone_hours > 23 || *zone_minutes > 59) return std::nullopt;
    // The local time is ahead of UTC by +hhmm: UTC is that much earlier.
    const int64_t offset = int64_t{*zone_hours} * 3600 + int64_t{*zone_minutes} * 60;
    zone_correction = zone == '+' ? -offset : offset;
  } else {
    return std::nullopt;
  }
  // The zone ends the time; fields out of their ranges would otherwise roll
  // over into the next minute, day or month.
  if (!reader.AtEnd()) return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > DaysInMonth(year, *month) || *hour > 23 ||
      *minute > 59 || second > 59) {
    return std::nullopt;
  }
  const int64_t seconds = DaysFromCivil(year, *month, *day) * 86400 + int64_t{*hour} * 3600 +
                          int64_t{*minute} * 60 + second + zone_correction;
  return static_cast<long>(seconds);
}

}  // namespace smkernel

extern "C" {

QUZO_RESULT ASN1_TIME_To_UTCTime(const ASN1_TIME* pTime, long* plTime) {
  const smkernel::KernelTrace trace("ASN1_TIME_To_UTCTime");
  if (pTime == nullptr || plTime == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG, "NULL == pTime || NULL == plTime");
  }
  *plTime = 0;
  return trace.Guarded([&] {
    const int length = ASN1_STRING_length(pTime);
    const unsigned char* data = ASN1_STRING_get0_data(pTime);
    if (data == nullptr || length < 0) return trace.Failed("ASN1_STRING_get0_data", QUZO_E_FAIL, "no time");
    const std::optional<long> seconds = smkernel::ParseAsn1Time(
        ASN1_STRING_type(pTime),
        std::string_view(reinterpret_cast<const char*>(data), static_cast<size_t>(length)));
    if (!seconds) return trace.Failed("Parse time", QUZO_E_FAIL, "malformed time");
    *plTime = *seconds;
    return QUZO_OK;
  });
}

}  // extern "C"
