// The compact ASN.1 time printers: as stored, in local time with a given
// offset, and in local time under real zones set through TZ. Expected local
// times were computed with Python's datetime and zoneinfo (tzdata).
#include "crypto/sm/time/asn1_time_print.h"

#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/bio.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "crypto/sm/common/unique_ptr.h"
#include "crypto/sm/time/asn1_time_print_core.h"
#include "tests/support/scoped_time_zone.h"

namespace smx::test {
namespace {

constexpr char kBadTime[] = "Bad time value";
constexpr int kUtc = V_ASN1_UTCTIME;
constexpr int kGen = V_ASN1_GENERALIZEDTIME;

UniquePtr<ASN1_STRING> Time(int type, const std::string& text) {
  UniquePtr<ASN1_STRING> t(ASN1_STRING_type_new(type));
  EXPECT_TRUE(t && ASN1_STRING_set(t.get(), text.data(), static_cast<int>(text.size())) == 1);
  return t;
}

struct Printed {
  int result;
  std::string text;
};

template <typename Fn>
Printed Print(Fn fn, const ASN1_STRING* t) {
  UniquePtr<BIO> bio(BIO_new(BIO_s_mem()));
  const int result = fn(bio.get(), t);
  char* data = nullptr;
  const long len = BIO_get_mem_data(bio.get(), &data);
  return {result, std::string(data, static_cast<size_t>(len))};
}

// What a printer should give: the text and 1, or "Bad time value" and 0.
Printed Expected(const char* want) { return want != nullptr ? Printed{1, want} : Printed{0, kBadTime}; }

void ExpectPrinted(const Printed& got, const Printed& want, const std::string& what) {
  EXPECT_EQ(got.result, want.result) << what;
  EXPECT_EQ(got.text, want.text) << what;
}

struct StoredCase {
  const char* name;
  int type;
  const char* text;
  const char* want;  // nullptr: "Bad time value"
};

// Failure messages name the case.
void PrintTo(const StoredCase& c, std::ostream* os) { *os << c.name; }

const StoredCase kStoredCases[] = {
    // UTCTime: YY below 50 is 20YY, from 50 on 19YY.
    {"Year49", kUtc, "491231235959Z", "20491231235959Z"},
    {"Year50", kUtc, "500101000000Z", "19500101000000Z"},
    {"Year99", kUtc, "991231235959Z", "19991231235959Z"},
    {"SecondsMissing", kUtc, "2501312000Z", "20250131200000Z"},
    {"NoZ", kUtc, "250131200005", "20250131200005"},
    {"ZoneOffsetNotRead", kUtc, "250131200005+0800", "20250131200005"},
    {"SecondsNotDigits", kUtc, "2501312000abZ", "20250131200000Z"},
    {"LeapDay2024", kUtc, "240229120000Z", "20240229120000Z"},
    {"Month00", kUtc, "250031120000Z", nullptr},
    {"Month13", kUtc, "251331120000Z", nullptr},
    {"Day00", kUtc, "250100120000Z", nullptr},
    {"February31", kUtc, "990231000000Z", nullptr},
    {"February29Common", kUtc, "230229120000Z", nullptr},
    {"April31", kUtc, "250431120000Z", nullptr},
    {"Hour24", kUtc, "250131240000Z", nullptr},
    {"Hour25", kUtc, "250131250000Z", nullptr},
    {"Minute60", kUtc, "250131206000Z", nullptr},
    {"Minute61", kUtc, "250131206100Z", nullptr},
    {"Second60", kUtc, "250131200060Z", nullptr},
    {"NineDigits", kUtc, "250131200", nullptr},
    {"LetterInMinutes", kUtc, "2501312O00Z", nullptr},
    {"Empty", kUtc, "", nullptr},
    {"GeneralizedTime", kGen, "20250131200000Z", "20250131200000Z"},
    {"GeneralizedFraction", kGen, "20250131200000.123Z", "20250131200000Z"},
    {"GeneralizedSecondsMissing", kGen, "202501312000Z", "20250131200000Z"},
    {"GeneralizedNoZ", kGen, "20250131200000", "20250131200000"},
    // The year is printed with %d, as the format says.
    {"GeneralizedYear5", kGen, "00050101000000Z", "50101000000Z"},
    {"Generalized2000LeapDay", kGen, "20000229000000Z", "20000229000000Z"},
    {"Generalized1900NoLeapDay", kGen, "19000229000000Z", nullptr},
    {"GeneralizedElevenDigits", kGen, "20250131200", nullptr},
    {"GeneralizedMonth13", kGen, "20251331000000Z", nullptr},
};

class StoredTest : public ::testing::TestWithParam<StoredCase> {};

// The generic and the matching printer print the case; the printer of the
// other type refuses it.
TEST_P(StoredTest, Prints) {
  const StoredCase& c = GetParam();
  const UniquePtr<ASN1_STRING> t = Time(c.type, c.text);
  const Printed want = Expected(c.want);
  ExpectPrinted(Print(ASN1_TIME_print_gz, t.get()), want, "ASN1_TIME_print_gz");
  if (c.type == kUtc) {
    ExpectPrinted(Print(ASN1_UTCTIME_print_gz, t.get()), want, "ASN1_UTCTIME_print_gz");
    ExpectPrinted(Print(ASN1_GENERALIZEDTIME_print_gz, t.get()), Expected(nullptr), "other type");
  } else {
    ExpectPrinted(Print(ASN1_GENERALIZEDTIME_print_gz, t.get()), want, "ASN1_GENERALIZEDTIME_print_gz");
    ExpectPrinted(Print(ASN1_UTCTIME_print_gz, t.get()), Expected(nullptr), "other type");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, StoredTest, ::testing::ValuesIn(kStoredCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct LocalCase {
  const char* name;
  int type;
  const char* text;
  long offset;       // seconds east of UTC
  const char* want;  // nullptr: 0 and nothing written
};

// Failure messages name the case.
void PrintTo(const LocalCase& c, std::ostream* os) { *os << c.name; }

const LocalCase kLocalCases[] = {
    {"EndOfJanuary", kUtc, "250131200000Z", 8 * 3600, "20250201040000"},
    {"EndOfFebruaryLeap", kUtc, "240228200000Z", 8 * 3600, "20240229040000"},
    {"LeapDayRollsOver", kUtc, "240229200000Z", 8 * 3600, "20240301040000"},
    {"EndOfFebruaryCommon", kUtc, "230228200000Z", 8 * 3600, "20230301040000"},
    {"EndOfFebruary2100", kGen, "21000228200000Z", 8 * 3600, "21000301040000"},
    {"EndOfFebruary2000", kGen, "20000228200000Z", 8 * 3600, "20000229040000"},
    {"EndOfYear", kUtc, "241231200000Z", 8 * 3600, "20250101040000"},
    {"WestOfGreenwich", kUtc, "250101030000Z", -5 * 3600, "20241231220000"},
    {"HalfHour", kUtc, "250131200000Z", 5 * 3600 + 1800, "20250201013000"},
    {"ThreeQuarterHour", kUtc, "250131200000Z", 5 * 3600 + 2700, "20250201014500"},
    {"Utc", kGen, "20250131200000.5Z", 0, "20250131200000"},
    {"Before1900", kGen, "19000101000000Z", -3600, nullptr},
    {"After9999", kGen, "99991231200000Z", 8 * 3600, nullptr},
    {"Year1899", kGen, "18991231235959Z", 0, nullptr},
};

class LocalTest : public ::testing::TestWithParam<LocalCase> {};

// With a given offset the day, month and year roll over by the calendar; a
// local year outside 1900..9999 writes nothing.
TEST_P(LocalTest, Prints) {
  const LocalCase& c = GetParam();
  const UniquePtr<ASN1_STRING> t = Time(c.type, c.text);
  for (int type : {0, c.type}) {
    const Printed got = Print(
        [&](BIO* out, const ASN1_STRING* s) {
          return asn1_time::PrintLocal(out, s, type, [&](int64_t) { return std::optional<long>(c.offset); });
        },
        t.get());
    ExpectPrinted(got, c.want != nullptr ? Printed{1, c.want} : Printed{0, ""},
                  "type " + std::to_string(type));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LocalTest, ::testing::ValuesIn(kLocalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The offset is asked for the printed instant; no offset writes nothing; a
// value that cannot be read writes "Bad time value" without asking.
TEST(LocalPrintTest, OffsetSource) {
  const UniquePtr<ASN1_STRING> t = Time(kUtc, "250131200000Z");
  std::vector<int64_t> asked;
  auto recording = [&](int64_t instant) {
    asked.push_back(instant);
    return std::optional<long>(0);
  };
  auto print = [&](const ASN1_STRING* s, const asn1_time::UtcOffsetSource& source) {
    return Print([&](BIO* out, const ASN1_STRING* x) { return asn1_time::PrintLocal(out, x, 0, source); }, s);
  };
  ExpectPrinted(print(t.get(), recording), {1, "20250131200000"}, "recording");
  // calendar.timegm((2025, 1, 31, 20, 0, 0))
  EXPECT_EQ(asked, std::vector<int64_t>{1738353600});

  ExpectPrinted(print(t.get(), [](int64_t) { return std::optional<long>(); }), {0, ""}, "no offset");

  asked.clear();
  const UniquePtr<ASN1_STRING> bad = Time(kUtc, "250131250000Z");
  ExpectPrinted(print(bad.get(), recording), {0, kBadTime}, "25 hours");
  EXPECT_TRUE(asked.empty());
}

// NULL arguments and values of other types.
TEST(TimePrintTest, RefusedArguments) {
  using Printer = int (*)(BIO*, const ASN1_STRING*);
  const Printer printers[] = {ASN1_TIME_print_gz,  ASN1_UTCTIME_print_gz,  ASN1_GENERALIZEDTIME_print_gz,
                              ASN1_TIME_print_sys, ASN1_UTCTIME_print_sys, ASN1_GENERALIZEDTIME_print_sys};
  const UniquePtr<ASN1_STRING> octets = Time(V_ASN1_OCTET_STRING, "250131200000Z");
  const UniquePtr<ASN1_STRING> ia5 = Time(V_ASN1_IA5STRING, "20250131200000Z");
  const UniquePtr<ASN1_STRING> good = Time(kUtc, "250131200000Z");
  for (size_t i = 0; i < std::size(printers); ++i) {
    ExpectPrinted(Print(printers[i], nullptr), {0, kBadTime}, "NULL time, printer " + std::to_string(i));
    ExpectPrinted(Print(printers[i], octets.get()), {0, kBadTime},
                  "OCTET STRING, printer " + std::to_string(i));
    ExpectPrinted(Print(printers[i], ia5.get()), {0, kBadTime}, "IA5String, printer " + std::to_string(i));
    EXPECT_EQ(printers[i](nullptr, good.get()), 0) << "NULL BIO, printer " << i;
  }
}

struct ZoneCase {
  const char* name;
  const char* zone;
  int type;
  const char* text;
  const char* want;
};

// Failure messages name the case.
void PrintTo(const ZoneCase& c, std::ostream* os) { *os << c.name; }

const ZoneCase kZoneCases[] = {
    {"ShanghaiEndOfJanuary", "Asia/Shanghai", kUtc, "250131200000Z", "20250201040000"},
    {"ShanghaiEndOfCentury", "Asia/Shanghai", kUtc, "991231160000Z", "20000101000000"},
    {"BerlinWinter", "Europe/Berlin", kUtc, "250115120000Z", "20250115130000"},
    {"BerlinSummer", "Europe/Berlin", kUtc, "250715120000Z", "20250715140000"},
    // Either side of the change to summer time, 2025-03-30 01:00 UTC, and
    // back to winter time, 2025-10-26 01:00 UTC.
    {"BerlinBeforeSpringChange", "Europe/Berlin", kUtc, "250330005959Z", "20250330015959"},
    {"BerlinAfterSpringChange", "Europe/Berlin", kUtc, "250330010000Z", "20250330030000"},
    {"BerlinBeforeAutumnChange", "Europe/Berlin", kGen, "20251026005959Z", "20251026025959"},
    {"BerlinAfterAutumnChange", "Europe/Berlin", kGen, "20251026010000Z", "20251026020000"},
};

class ZoneTest : public ::testing::TestWithParam<ZoneCase> {};

// The _sys printers under a real zone take the offset of the printed
// instant, whatever the offset is today.
TEST_P(ZoneTest, PrintsLocalTime) {
  const ZoneCase& c = GetParam();
  const ScopedTimeZone zone(c.zone);
  const UniquePtr<ASN1_STRING> t = Time(c.type, c.text);
  ExpectPrinted(Print(ASN1_TIME_print_sys, t.get()), {1, c.want}, "ASN1_TIME_print_sys");
  if (c.type == kUtc) {
    ExpectPrinted(Print(ASN1_UTCTIME_print_sys, t.get()), {1, c.want}, "ASN1_UTCTIME_print_sys");
  } else {
    ExpectPrinted(Print(ASN1_GENERALIZEDTIME_print_sys, t.get()), {1, c.want},
                  "ASN1_GENERALIZEDTIME_print_sys");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ZoneTest, ::testing::ValuesIn(kZoneCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace smx::test
