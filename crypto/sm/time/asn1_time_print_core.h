// The reading, calendar shift and printing behind asn1_time_print.h, with
// the source of the local UTC offset passed in, so that callers and tests
// can print for any zone.
#ifndef SMX_CRYPTO_SM_TIME_ASN1_TIME_PRINT_CORE_H_
#define SMX_CRYPTO_SM_TIME_ASN1_TIME_PRINT_CORE_H_

#include <openssl/asn1.h>
#include <openssl/bio.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "crypto/sm/time/civil_time.h"

namespace smx::asn1_time {

// Reads the text of a UTCTime (V_ASN1_UTCTIME) or GeneralizedTime
// (V_ASN1_GENERALIZEDTIME); nothing for another type or text that is not a
// time in range.
[[nodiscard]] std::optional<TimeFields> Parse(std::span<const uint8_t> text, int type);

// The offset from UTC, in seconds east, that the local zone has at a UTC
// instant (seconds since 1970-01-01T00:00:00Z), or nothing.
using UtcOffsetSource = std::function<std::optional<long>(int64_t utc_seconds)>;

// The machine's zone (TZ, else /etc/localtime): tm_gmtoff of localtime_r at
// the instant.
std::optional<long> SystemUtcOffset(int64_t utc_seconds);

// `t` moved by `offset` seconds with calendar arithmetic; nothing when the
// year leaves 1900..9999. `zulu` is cleared.
[[nodiscard]] std::optional<TimeFields> Shift(const TimeFields& t, long offset);

// The printers of asn1_time_print.h. `type` is V_ASN1_UTCTIME,
// V_ASN1_GENERALIZEDTIME, or 0 for either.
int PrintAsStored(BIO* out, const ASN1_STRING* t, int type);
int PrintLocal(BIO* out, const ASN1_STRING* t, int type, const UtcOffsetSource& offset_at);

}  // namespace smx::asn1_time

#endif  // SMX_CRYPTO_SM_TIME_ASN1_TIME_PRINT_CORE_H_
