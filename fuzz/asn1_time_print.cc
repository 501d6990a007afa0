// Fuzz target: the compact ASN.1 time printers on arbitrary text. The first
// byte picks the value's type (UTCTime, GeneralizedTime or an OCTET STRING)
// and the next three a local offset of up to +-24 hours; the rest is the
// text. Checked: results are 0 or 1; a printed time is digits with at most a
// trailing "Z"; a refused value prints exactly "Bad time value"; the local
// printer refuses exactly what the stored printer refuses; shifting a time
// by an offset and back gives the time again when both lie in the years
// 1900 to 9999, and nothing when the time itself lies outside them. Any
// violation aborts.
#include "crypto/sm/time/asn1_time_print.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "crypto/sm/common/unique_ptr.h"
#include "crypto/sm/time/asn1_time_print_core.h"

namespace {

constexpr size_t kMaxText = 64;
constexpr long kMaxOffset = 24 * 3600;
constexpr char kBadTime[] = "Bad time value";
// The years a shifted time may have.
constexpr int kMinShiftYear = 1900;
constexpr int kMaxShiftYear = 9999;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "asn1_time_print: %s\n", what);
    std::abort();
  }
}

struct Printed {
  int result;
  std::string text;
};

template <typename Fn>
Printed Print(Fn fn) {
  smx::UniquePtr<BIO> bio(BIO_new(BIO_s_mem()));
  Check(bio != nullptr, "no BIO");
  const int result = fn(bio.get());
  char* data = nullptr;
  const long len = BIO_get_mem_data(bio.get(), &data);
  return {result, std::string(data, static_cast<size_t>(len))};
}

bool AllDigits(const std::string& s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return !s.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size - 4 > kMaxText) return 0;
  static constexpr int kTypes[] = {V_ASN1_UTCTIME, V_ASN1_GENERALIZEDTIME, V_ASN1_OCTET_STRING};
  const int type = kTypes[data[0] % 3];
  const long raw = static_cast<long>(data[1]) << 16 | static_cast<long>(data[2]) << 8 | data[3];
  const long offset = raw % (2 * kMaxOffset + 1) - kMaxOffset;

  smx::UniquePtr<ASN1_STRING> t(ASN1_STRING_type_new(type));
  Check(t && ASN1_STRING_set(t.get(), data + 4, static_cast<int>(size - 4)) == 1, "no ASN1_STRING");

  const Printed stored = Print([&](BIO* out) { return ASN1_TIME_print_gz(out, t.get()); });
  Check(stored.result == 0 || stored.result == 1, "stored result is neither 0 nor 1");
  if (stored.result == 1) {
    std::string digits = stored.text;
    if (!digits.empty() && digits.back() == 'Z') digits.pop_back();
    Check(AllDigits(digits) && digits.size() >= 11 && digits.size() <= 14, "stored text is no time");
  } else {
    Check(stored.text == kBadTime, "a refused value did not print Bad time value");
  }

  const Printed local = Print([&](BIO* out) {
    return smx::asn1_time::PrintLocal(out, t.get(), 0, [&](int64_t) { return std::optional<long>(offset); });
  });
  Check(local.result == 0 || local.result == 1, "local result is neither 0 nor 1");
  if (stored.result == 0) {
    Check(local.result == 0 && local.text == kBadTime, "the local printer read what the stored one refused");
  } else if (local.result == 1) {
    Check(AllDigits(local.text) && local.text.size() == 14, "local text is no time");
  } else {
    Check(local.text.empty(), "a failed conversion wrote");
  }

  if (type != V_ASN1_OCTET_STRING) {
    const std::optional<smx::asn1_time::TimeFields> fields =
        smx::asn1_time::Parse({data + 4, size - 4}, type);
    Check(fields.has_value() == (stored.result == 1), "Parse disagrees with the printer");
    if (fields) {
      const auto there = smx::asn1_time::Shift(*fields, offset);
      if (there) {
        // Shift only gives years of 1900..9999 (the local printer's
        // window), so the way back reaches a time outside it (a
        // GeneralizedTime of 1899 moved into 1900) only as nothing.
        const auto back = smx::asn1_time::Shift(*there, -offset);
        if (fields->year >= kMinShiftYear && fields->year <= kMaxShiftYear) {
          smx::asn1_time::TimeFields want = *fields;
          want.zulu = false;
          Check(back.has_value() && *back == want, "shifting there and back changed the time");
        } else {
          Check(!back.has_value(), "shifting back left the years 1900 to 9999");
        }
      }
    }
  }
  return 0;
}
