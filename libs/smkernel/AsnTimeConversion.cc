// ASN.1 times (UTCTime and GeneralizedTime, X.680 §46-47, RFC 5280 §4.1.2.5)
// to seconds since 1970-01-01 00:00:00 UTC, with the calendar arithmetic of
// crypto/sm/time (no time zone of the machine, no mktime).
#include <openssl/asn1.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "crypto/sm/common/byte_reader.h"
#include "crypto/sm/time/civil_time.h"
#include "libs/smkernel/CertificateInternal.h"
#include "libs/smkernel/CertificateOperations.h"
#include "libs/smkernel/KernelTrace.h"

namespace smkernel {
namespace {

using smx::asn1_time::TimeFields;

// UTCTime is 11 (YYMMDDhhmmZ) to 17 (YYMMDDhhmmss+hhmm) characters; a
// GeneralizedTime at least 13 (YYYYMMDDhhmmZ).
constexpr size_t kUtcTimeMinLength = 11;
constexpr size_t kUtcTimeMaxLength = 17;
constexpr size_t kGeneralizedTimeMinLength = 13;

}  // namespace

std::optional<long> ParseAsn1Time(int type, std::string_view text) {
  const bool utc_time = type == V_ASN1_UTCTIME;
  if (utc_time ? text.size() < kUtcTimeMinLength || text.size() > kUtcTimeMaxLength
               : text.size() < kGeneralizedTimeMinLength) {
    return std::nullopt;
  }
  smx::ByteReader reader(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  // The next character without taking it; '\0' at the end.
  const auto peek = [&reader] {
    uint8_t c = 0;
    return reader.PeekU8(&c) ? static_cast<char>(c) : '\0';
  };
  const auto skip = [&reader] { (void)reader.Skip(1); };
  TimeFields t;
  if (!smx::asn1_time::ReadDateAndMinute(reader, utc_time, &t)) return std::nullopt;
  const char after_minutes = peek();
  if (after_minutes != 'Z' && after_minutes != '+' && after_minutes != '-') {
    if (!smx::asn1_time::ReadDigits(reader, 2, &t.second)) return std::nullopt;
    // A fraction of a second changes nothing at this resolution.
    if (peek() == '.') {
      skip();
      while (peek() >= '0' && peek() <= '9') skip();
    }
  }
  int64_t zone_correction = 0;
  const char zone = peek();
  if (zone == 'Z') {
    skip();
  } else if (zone == '+' || zone == '-') {
    skip();
    int zone_hours = 0;
    int zone_minutes = 0;
    if (!smx::asn1_time::ReadDigits(reader, 2, &zone_hours) ||
        !smx::asn1_time::ReadDigits(reader, 2, &zone_minutes) || zone_hours > 23 || zone_minutes > 59) {
      return std::nullopt;
    }
    // The local time is ahead of UTC by +hhmm: UTC is that much earlier.
    const int64_t offset = int64_t{zone_hours} * 3600 + int64_t{zone_minutes} * 60;
    zone_correction = zone == '+' ? -offset : offset;
  } else {
    return std::nullopt;
  }
  // The zone ends the time; fields out of their ranges would otherwise roll
  // over into the next minute, day or month.
  if (!reader.empty() || !smx::asn1_time::InRange(t)) return std::nullopt;
  return static_cast<long>(smx::asn1_time::UtcSeconds(t) + zone_correction);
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
