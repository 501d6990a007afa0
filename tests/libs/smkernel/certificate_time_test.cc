// ASN.1 time conversion and the validity check. Expected values come from the
// C library's timegm on the broken-down fields and from the package's
// ASN1_TIME_diff, under two time zones, one of them observing daylight-saving
// time.
#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/x509.h>

#include <ctime>
#include <string>
#include <vector>

#include "crypto/sm/common/unique_ptr.h"
#include "libs/smkernel/CertificateInternal.h"
#include "libs/smkernel/CertificateOperations.h"
#include "tests/support/pki_fixtures.h"
#include "tests/support/scoped_time_zone.h"

namespace {

using smx::UniquePtr;
using smx::test::PkiCert;
using smx::test::ScopedTimeZone;

// Sets the raw text without checking it, so malformed strings reach the converter unchanged; a
// null return is caught by the callers' ASSERT_NE.
UniquePtr<ASN1_STRING> MakeTime(int type, const std::string& text) {
  UniquePtr<ASN1_STRING> time(ASN1_STRING_type_new(type));
  if (time != nullptr) ASN1_STRING_set(time.get(), text.data(), static_cast<int>(text.size()));
  return time;
}

// One conversion case. Valid cases carry the fields they encode, and failing cases carry zeros
// that are never used.
struct TimeCase {
  const char* name;
  int type;  // V_ASN1_UTCTIME or V_ASN1_GENERALIZEDTIME
  const char* text;
  QUZO_RESULT expected;
  // For QUZO_OK: the UTC fields before the zone, and the zone's offset east
  // of UTC in minutes.
  int year, month, day, hour, minute, second, offset_minutes;
};

// Short aliases keep each table row on one line.
constexpr int kUtc = V_ASN1_UTCTIME;
constexpr int kGen = V_ASN1_GENERALIZEDTIME;

// Two-digit UTC years below 50 map to 20xx and 50 maps to 1950. A GeneralizedTime fraction is
// accepted and does not change the seconds. Failures cover wrong lengths (10 or 18 for UTC, 12
// with no zone for Gen), a lower-case or unknown zone letter, non-digits, a cut offset, text after
// the zone, calendar values out of range and offset minutes of 60.
const TimeCase kTimeCases[] = {
    {"Utc2049", kUtc, "491231235959Z", QUZO_OK, 2049, 12, 31, 23, 59, 59, 0},
    {"Utc1950", kUtc, "500101000000Z", QUZO_OK, 1950, 1, 1, 0, 0, 0, 0},
    {"UtcWithoutSeconds11", kUtc, "4912312359Z", QUZO_OK, 2049, 12, 31, 23, 59, 0, 0},
    {"UtcPlus0800Length17", kUtc, "491231235959+0800", QUZO_OK, 2049, 12, 31, 23, 59, 59, 480},
    {"UtcMinus0130", kUtc, "491231235959-0130", QUZO_OK, 2049, 12, 31, 23, 59, 59, -90},
    {"UtcWithoutSecondsPlus0800", kUtc, "4912312359+0800", QUZO_OK, 2049, 12, 31, 23, 59, 0, 480},
    {"UtcSummerInBerlin", kUtc, "240701120000Z", QUZO_OK, 2024, 7, 1, 12, 0, 0, 0},
    {"UtcWinterInBerlin", kUtc, "240115083000Z", QUZO_OK, 2024, 1, 15, 8, 30, 0, 0},
    {"UtcLeapDay", kUtc, "240229000000Z", QUZO_OK, 2024, 2, 29, 0, 0, 0, 0},
    {"Gen2049", kGen, "20491231235959Z", QUZO_OK, 2049, 12, 31, 23, 59, 59, 0},
    {"GenFraction", kGen, "20491231235959.123Z", QUZO_OK, 2049, 12, 31, 23, 59, 59, 0},
    {"GenFractionPlus0800", kGen, "20240701120000.5+0800", QUZO_OK, 2024, 7, 1, 12, 0, 0, 480},
    {"GenWithoutSeconds13", kGen, "204912312359Z", QUZO_OK, 2049, 12, 31, 23, 59, 0, 0},
    {"Gen2050", kGen, "20500101000000Z", QUZO_OK, 2050, 1, 1, 0, 0, 0, 0},
    {"Gen1969", kGen, "19691231235959Z", QUZO_OK, 1969, 12, 31, 23, 59, 59, 0},
    {"Gen2400LeapDay", kGen, "24000229120000Z", QUZO_OK, 2400, 2, 29, 12, 0, 0, 0},
    {"UtcLength10", kUtc, "491231235Z", QUZO_E_FAIL, 0, 0, 0, 0, 0, 0, 0},
    {"UtcLength18", kUtc, "491231235959+08000", QUZO_E_FAIL, 0, 0, 0, 0, 0, 0, 0},
    {"GenLength12", kGen, "204912312359", QUZO_E_FAIL, 0, 0, 0, 0, 0, 0, 0},
    {"BadZoneCharacter", kUtc, "491231235959X", QUZO_E_FAIL, 0, 0, 0, 0, 0, 0, 0},
    {"GenBadZoneCharacter", kGen, "20491231235959z", QUZO_E_FAIL, 0, 0, 0, 0, 0, 0, 0},
    {"NonDigitInDate", kUtc, "49123A235959Z", QUZO_E_FAIL, 0, 0, 0, 0, 0, 0, 0},
    {"NonDigitInSeconds", kUtc, "4912312359 9Z", QUZO_E_FAIL, 0, 0, 0, 0, 0, 0, 0},
    {"NonDigitInOffset", kUtc, "491231235959+08x0", QUZO_E_FAIL, 0, 0, 0, 0, 0, 0, 0},
    {"OffsetCut", kUtc, "491231235959+08", QUZO_E_FAIL, 0, 0, 0, 0, 0, 0, 0},
    {"EndsBeforeZone", kGen, "2049123123595", QUZO_E_FAIL, 0, 0, 0, 0, 0, 0, 0},
    {"CharactersAfterZone", kUtc, "491231235959Z00", QUZO_E_FAIL, 0, 0, 0, 0, 0, 0, 0},
    {"Month13", kUtc, "491301000000Z", QUZO_E_FAIL, 0, 0, 0, 0, 0, 0, 0},
    {"February30", kUtc, "490230000000Z", QUZO_E_FAIL, 0, 0, 0, 0, 0, 0, 0},
    {"February29NotLeap", kUtc, "250229000000Z", QUZO_E_FAIL, 0, 0, 0, 0, 0, 0, 0},
    {"Hour24", kUtc, "491231240000Z", QUZO_E_FAIL, 0, 0, 0, 0, 0, 0, 0},
    {"Second60", kUtc, "491231235960Z", QUZO_E_FAIL, 0, 0, 0, 0, 0, 0, 0},
    {"OffsetMinutes60", kUtc, "491231235959+0060", QUZO_E_FAIL, 0, 0, 0, 0, 0, 0, 0},
};

// timegm of the fields, less the zone's offset: UTC.
long ExpectedByTimegm(const TimeCase& c) {
  // Zero-initialised so the unset members (day of week, DST flag) do not matter to timegm, which
  // ignores the process time zone.
  std::tm fields = {};
  fields.tm_year = c.year - 1900;
  fields.tm_mon = c.month - 1;
  fields.tm_mday = c.day;
  fields.tm_hour = c.hour;
  fields.tm_min = c.minute;
  fields.tm_sec = c.second;
  // The offset is east of UTC, so it is subtracted. For "491231235959+0800", the offset of 480
  // takes 480 × 60 = 28,800 seconds off the timegm value of 2049-12-31 23:59:59.
  return static_cast<long>(timegm(&fields)) - c.offset_minutes * 60L;
}

class AsnTimeTest : public ::testing::TestWithParam<TimeCase> {};

TEST_P(AsnTimeTest, ConvertsToUtcInEveryZone) {
  const TimeCase& c = GetParam();
  UniquePtr<ASN1_STRING> time = MakeTime(c.type, c.text);
  ASSERT_NE(time, nullptr);
  // Berlin and New York both observe DST and UTC does not; every case must give the same seconds
  // in all three, so the conversion must not depend on the local zone.
  for (const char* zone : {"Europe/Berlin", "UTC", "America/New_York"}) {
    ScopedTimeZone scoped(zone);
    // Starts from a non-zero value so the test can see that a failure resets the output to 0.
    long seconds = 12345;
    ASSERT_EQ(ASN1_TIME_To_UTCTime(time.get(), &seconds), c.expected) << zone;
    if (c.expected != QUZO_OK) {
      EXPECT_EQ(seconds, 0) << zone;
      continue;
    }
    EXPECT_EQ(seconds, ExpectedByTimegm(c)) << zone;
  }
  if (c.expected != QUZO_OK) return;
  // The package's own reading agrees where it reads the time (it takes
  // neither a fraction nor every offset in every type).
  UniquePtr<ASN1_STRING> epoch(ASN1_TIME_set(nullptr, 0));
  int days = 0;
  int seconds_of_day = 0;
  // Skipped where the package itself cannot read the string, for example some fractions or
  // offsets.
  if (1 == ASN1_TIME_diff(&days, &seconds_of_day, epoch.get(), time.get())) {
    long seconds = 0;
    ASSERT_EQ(ASN1_TIME_To_UTCTime(time.get(), &seconds), QUZO_OK);
    EXPECT_EQ(seconds, days * 86400L + seconds_of_day);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, AsnTimeTest, ::testing::ValuesIn(kTimeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AsnTimeArgumentsTest, RefusesNull) {
  UniquePtr<ASN1_STRING> time = MakeTime(kUtc, "491231235959Z");
  long seconds = 0;
  // A null time and a null output are both argument errors.
  EXPECT_EQ(ASN1_TIME_To_UTCTime(nullptr, &seconds), QUZO_E_INVALIDARG);
  EXPECT_EQ(ASN1_TIME_To_UTCTime(time.get(), nullptr), QUZO_E_INVALIDARG);
}

// ---- Validity of certificates ---------------------------------------------------

// The package's reading of a certificate bound.
long PackageSeconds(const ASN1_TIME* time) {
  // Returns -1 if the package cannot read the bound; otherwise the UTC fields it fills are turned
  // into epoch seconds by timegm.
  std::tm fields = {};
  if (1 != ASN1_TIME_to_tm(time, &fields)) return -1;
  return static_cast<long>(timegm(&fields));
}

TEST(CertTimeTest, BoundsAreThePackagesReading) {
  // Includes an expired and a not-yet-valid certificate, because reading a bound must not depend
  // on whether the certificate is valid now.
  for (const char* file : {"rsa_ee.der", "sm2_ee_sign.der", "expired.der", "not_yet_valid.der"}) {
    UniquePtr<X509> cert = PkiCert(file);
    ASSERT_NE(cert, nullptr) << file;
    long not_before = 0;
    long not_after = 0;
    ASSERT_EQ(GetX509NotBefore(cert.get(), &not_before), QUZO_OK) << file;
    ASSERT_EQ(GetX509NotAfter(cert.get(), &not_after), QUZO_OK) << file;
    EXPECT_EQ(not_before, PackageSeconds(X509_get0_notBefore(cert.get()))) << file;
    EXPECT_EQ(not_after, PackageSeconds(X509_get0_notAfter(cert.get()))) << file;
  }
  // `expired` was made valid from 2020-01-01T00:00:00Z (tests/support/pki).
  UniquePtr<X509> expired = PkiCert("expired.der");
  long not_before = 0;
  ASSERT_EQ(GetX509NotBefore(expired.get(), &not_before), QUZO_OK);
  // 2020-01-01 is 18,262 days after the epoch: 18,262 × 86,400 = 1,577,836,800.
  EXPECT_EQ(not_before, 1577836800L);
}

// The instant of each bound is accepted, and one second outside either bound is refused with
// QUZO_E_CERT_TIME_INVALID.
TEST(CertTimeTest, BothBoundsAreInclusive) {
  UniquePtr<X509> cert = PkiCert("rsa_ee.der");
  ASSERT_NE(cert, nullptr);
  const long not_before = PackageSeconds(X509_get0_notBefore(cert.get()));
  const long not_after = PackageSeconds(X509_get0_notAfter(cert.get()));
  EXPECT_EQ(smkernel::VerifyCertTimeAt(cert.get(), not_before), QUZO_OK);
  EXPECT_EQ(smkernel::VerifyCertTimeAt(cert.get(), not_after), QUZO_OK);
  EXPECT_EQ(smkernel::VerifyCertTimeAt(cert.get(), not_before - 1), QUZO_E_CERT_TIME_INVALID);
  EXPECT_EQ(smkernel::VerifyCertTimeAt(cert.get(), not_after + 1), QUZO_E_CERT_TIME_INVALID);
}

// Checks against the current clock, so the rsa_ee and sm2_ee_enc fixtures must be valid now and
// the other two outside their ranges.
TEST(CertTimeTest, AgainstTheClock) {
  struct Case {
    const char* file;
    QUZO_RESULT expected;
  };
  for (const Case& c :
       {Case{"rsa_ee.der", QUZO_OK}, Case{"sm2_ee_enc.der", QUZO_OK},
        Case{"expired.der", QUZO_E_CERT_TIME_INVALID}, Case{"not_yet_valid.der", QUZO_E_CERT_TIME_INVALID}}) {
    UniquePtr<X509> cert = PkiCert(c.file);
    ASSERT_NE(cert, nullptr) << c.file;
    EXPECT_EQ(VerifyCertTime(cert.get()), c.expected) << c.file;
  }
  EXPECT_EQ(VerifyCertTime(nullptr), QUZO_E_INVALIDARG);
}

TEST(CertTimeTest, MalformedBoundFails) {
  UniquePtr<X509> cert = PkiCert("rsa_ee.der");
  ASSERT_NE(cert, nullptr);
  // The 'A' makes the notAfter unreadable.
  UniquePtr<ASN1_STRING> bad = MakeTime(kUtc, "49123A235959Z");
  ASSERT_EQ(X509_set1_notAfter(cert.get(), bad.get()), 1);
  long seconds = 1;
  EXPECT_EQ(GetX509NotAfter(cert.get(), &seconds), QUZO_E_FAIL);
  // A bound that cannot be read is a failure, QUZO_E_FAIL, not a time outside the range.
  EXPECT_EQ(VerifyCertTime(cert.get()), QUZO_E_FAIL);
  EXPECT_EQ(GetX509NotBefore(nullptr, &seconds), QUZO_E_INVALIDARG);
  EXPECT_EQ(GetX509NotBefore(cert.get(), nullptr), QUZO_E_INVALIDARG);
}

}  // namespace
