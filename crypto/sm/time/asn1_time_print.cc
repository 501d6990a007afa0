// Compact printers of UTCTime and GeneralizedTime, as stored and in local
// time.
#include "crypto/sm/time/asn1_time_print.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>

#include <cstdio>
#include <ctime>

#include "crypto/sm/common/byte_reader.h"
#include "crypto/sm/time/asn1_time_print_core.h"
#include "crypto/sm/time/civil_time.h"

namespace smx::asn1_time {
namespace {

constexpr char kBadTime[] = "Bad time value";
constexpr int64_t kSecondsPerDay = 86400;
// The local dates the _sys printers write.
constexpr int kMinLocalYear = 1900;
constexpr int kMaxLocalYear = 9999;

// Division rounding towards minus infinity.
int64_t FloorDiv(int64_t a, int64_t divisor) { return a / divisor - (a % divisor < 0 ? 1 : 0); }

bool Write(BIO* out, const TimeFields& t, bool with_zulu) {
  char text[64];
  const int len = std::snprintf(text, sizeof(text), "%d%02d%02d%02d%02d%02d%s", t.year, t.month, t.day,
                                t.hour, t.minute, t.second, with_zulu && t.zulu ? "Z" : "");
  return len > 0 && static_cast<size_t>(len) < sizeof(text) && BIO_write(out, text, len) == len;
}

int BadTime(BIO* out) {
  BIO_write(out, kBadTime, static_cast<int>(sizeof(kBadTime) - 1));
  return 0;
}

// The text of `t` when its type is `type` (or either time type for 0).
std::optional<TimeFields> Read(const ASN1_STRING* t, int type) {
  if (t == nullptr) return std::nullopt;
  const int actual = ASN1_STRING_type(t);
  if (type != 0 && actual != type) return std::nullopt;
  const int len = ASN1_STRING_length(t);
  const unsigned char* data = ASN1_STRING_get0_data(t);
  if (len < 0 || (data == nullptr && len != 0)) return std::nullopt;
  return Parse({data, static_cast<size_t>(len)}, actual);
}

}  // namespace

std::optional<TimeFields> Parse(std::span<const uint8_t> text, int type) {
  if (type != V_ASN1_UTCTIME && type != V_ASN1_GENERALIZEDTIME) return std::nullopt;
  ByteReader reader(text);
  TimeFields t;
  if (!ReadDateAndMinute(reader, type == V_ASN1_UTCTIME, &t)) return std::nullopt;
  // Seconds are optional; what follows them (fractions, a zone) is not read.
  if (!ReadDigits(reader, 2, &t.second)) t.second = 0;
  if (!InRange(t)) return std::nullopt;
  t.zulu = !text.empty() && text.back() == 'Z';
  return t;
}

std::optional<long> SystemUtcOffset(int64_t utc_seconds) {
  const time_t instant = static_cast<time_t>(utc_seconds);
  if (static_cast<int64_t>(instant) != utc_seconds) return std::nullopt;
  // localtime_r need not read TZ again; tzset makes a changed TZ count, as
  // localtime does.
  tzset();
  struct tm local {};
  if (localtime_r(&instant, &local) == nullptr) return std::nullopt;
  return local.tm_gmtoff;
}

std::optional<TimeFields> Shift(const TimeFields& t, long offset) {
  // Whole days carry into the date, the rest stays in 0..86399 seconds.
  const int64_t seconds = int64_t{t.hour} * 3600 + t.minute * 60 + t.second + offset;
  const int64_t day_shift = FloorDiv(seconds, kSecondsPerDay);
  const int64_t time_of_day = seconds - day_shift * kSecondsPerDay;
  int64_t year = 0;
  TimeFields out;
  CivilFromDays(DaysFromCivil(t.year, t.month, t.day) + day_shift, &year, &out.month, &out.day);
  if (year < kMinLocalYear || year > kMaxLocalYear) return std::nullopt;
  out.year = static_cast<int>(year);
  out.hour = static_cast<int>(time_of_day / 3600);
  out.minute = static_cast<int>(time_of_day / 60 % 60);
  out.second = static_cast<int>(time_of_day % 60);
  return out;
}

int PrintAsStored(BIO* out, const ASN1_STRING* t, int type) {
  if (out == nullptr) return 0;
  const std::optional<TimeFields> fields = Read(t, type);
  if (!fields) return BadTime(out);
  return Write(out, *fields, true) ? 1 : 0;
}

int PrintLocal(BIO* out, const ASN1_STRING* t, int type, const UtcOffsetSource& offset_at) {
  if (out == nullptr) return 0;
  const std::optional<TimeFields> fields = Read(t, type);
  if (!fields) return BadTime(out);
  // The offset in force at the printed instant, not now: across a
  // daylight-saving change the two differ by an hour.
  const std::optional<long> offset = offset_at(UtcSeconds(*fields));
  if (!offset) return 0;
  const std::optional<TimeFields> local = Shift(*fields, *offset);
  if (!local) return 0;
  return Write(out, *local, false) ? 1 : 0;
}

}  // namespace smx::asn1_time

namespace {

using smx::asn1_time::PrintAsStored;
using smx::asn1_time::PrintLocal;
using smx::asn1_time::SystemUtcOffset;

}  // namespace

extern "C" {

int ASN1_TIME_print_gz(BIO* out, const ASN1_TIME* t) { return PrintAsStored(out, t, 0); }

int ASN1_UTCTIME_print_gz(BIO* out, const ASN1_UTCTIME* t) { return PrintAsStored(out, t, V_ASN1_UTCTIME); }

int ASN1_GENERALIZEDTIME_print_gz(BIO* out, const ASN1_GENERALIZEDTIME* t) {
  return PrintAsStored(out, t, V_ASN1_GENERALIZEDTIME);
}

int ASN1_TIME_print_sys(BIO* out, const ASN1_TIME* t) { return PrintLocal(out, t, 0, SystemUtcOffset); }

int ASN1_UTCTIME_print_sys(BIO* out, const ASN1_UTCTIME* t) {
  return PrintLocal(out, t, V_ASN1_UTCTIME, SystemUtcOffset);
}

int ASN1_GENERALIZEDTIME_print_sys(BIO* out, const ASN1_GENERALIZEDTIME* t) {
  return PrintLocal(out, t, V_ASN1_GENERALIZEDTIME, SystemUtcOffset);
}

}  // extern "C"
