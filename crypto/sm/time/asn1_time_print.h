// Two compact printers for ASN.1 time values (UTCTime, tag 23, and
// GeneralizedTime, tag 24; X.680 §46 and §47) beside the package's own
// ASN1_TIME_print:
//
// - the _gz printers write the time as stored, "%d%02d%02d%02d%02d%02d" for
//   year, month, day, hour, minute and second, then "Z" when the stored text
//   ends in "Z";
// - the _sys printers write the same fields converted to the machine's local
//   time, taking the time as UTC and the zone's offset from UTC in force at
//   that instant (so a date across a daylight-saving change gets its own
//   offset), with no "Z".
//
// Reading: a UTCTime needs YYMMDDhhmm, the year YY below 50 meaning 20YY,
// otherwise 19YY; a GeneralizedTime needs YYYYMMDDhhmm. Seconds are the next
// two characters when both are digits, otherwise 0. Fractions and zone
// offsets after them are not read. Month, day (for the month and year), hour,
// minute and second must be in range.
//
// All return 1 when the text was written and 0 otherwise. A value that cannot
// be read (NULL, of another type, too short, not digits, out of range) writes
// "Bad time value"; a _sys conversion that fails (no local offset, a local
// year outside 1900..9999) writes nothing. `out` and `t` are borrowed.
#ifndef SMX_CRYPTO_SM_TIME_ASN1_TIME_PRINT_H_
#define SMX_CRYPTO_SM_TIME_ASN1_TIME_PRINT_H_

#include <openssl/types.h>

#ifdef __cplusplus
extern "C" {
#endif

// UTCTime or GeneralizedTime, as stored.
int ASN1_TIME_print_gz(BIO *out, const ASN1_TIME *t);
// UTCTime only, as stored.
int ASN1_UTCTIME_print_gz(BIO *out, const ASN1_UTCTIME *t);
// GeneralizedTime only, as stored.
int ASN1_GENERALIZEDTIME_print_gz(BIO *out, const ASN1_GENERALIZEDTIME *t);

// UTCTime or GeneralizedTime, in local time.
int ASN1_TIME_print_sys(BIO *out, const ASN1_TIME *t);
// UTCTime only, in local time.
int ASN1_UTCTIME_print_sys(BIO *out, const ASN1_UTCTIME *t);
// GeneralizedTime only, in local time.
int ASN1_GENERALIZEDTIME_print_sys(BIO *out, const ASN1_GENERALIZEDTIME *t);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // SMX_CRYPTO_SM_TIME_ASN1_TIME_PRINT_H_
