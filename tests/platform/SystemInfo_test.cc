/*
 * Tests the pure helpers behind the system-information readers: machine-id to UUID, DMI text
 * trimming, os-release parsing, version triples, IPv4 address lists, file-system size, locale and
 * language, local time text, bounded buffer copies and small-file reads. Most are table-driven
 * parameterized tests. Several also run the real reader and compare it with a shell, python3 or
 * stat command through CommandOutput, skipping when that command gives no value.
 */
#include "platform/SystemInfo.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/command_output.h"
#include "tests/support/scoped_time_zone.h"

namespace vantiro_platform {
namespace {

using smx::test::CommandOutput;
using smx::test::ScopedTimeZone;

struct MachineIdCase {
  const char* name;
  const char* file_text;
  std::optional<std::string> uuid;
};

class MachineIdTest : public testing::TestWithParam<MachineIdCase> {};

TEST_P(MachineIdTest, GivesTheUuidText) {
  // The 32 hex digits are split into 8-4-4-4-12 groups and upper-cased. For example,
  // 0123456789abcdef0123456789abcdef becomes 01234567-89AB-CDEF-0123-456789ABCDEF. Wrong length,
  // non-hex, already hyphenated, all-zero and empty inputs give nullopt.
  EXPECT_EQ(PlatformUuidFromMachineId(GetParam().file_text), GetParam().uuid);
}

// machine-id(5): 32 lower-case hex digits and a line end; "uninitialized"
// during early boot; the all-zero identifier is not valid.
const MachineIdCase kMachineIdCases[] = {
    {"WithLineEnd", "4c4c4544003610488035b2c04f585931\n", "4C4C4544-0036-1048-8035-B2C04F585931"},
    {"WithoutLineEnd", "0123456789abcdef0123456789abcdef", "01234567-89AB-CDEF-0123-456789ABCDEF"},
    {"UpperCaseInput", "0123456789ABCDEF0123456789ABCDEF\n", "01234567-89AB-CDEF-0123-456789ABCDEF"},
    {"Uninitialized", "uninitialized\n", std::nullopt},
    {"OneDigitShort", "0123456789abcdef0123456789abcde\n", std::nullopt},
    {"OneDigitLong", "0123456789abcdef0123456789abcdef0\n", std::nullopt},
    {"NotHex", "0123456789abcdef0123456789abcdeg\n", std::nullopt},
    {"AlreadyUuidForm", "01234567-89ab-cdef-0123-456789abcdef\n", std::nullopt},
    {"AllZero", "00000000000000000000000000000000\n", std::nullopt},
    {"Empty", "", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Table, MachineIdTest, testing::ValuesIn(kMachineIdCases),
                         [](const testing::TestParamInfo<MachineIdCase>& info) { return info.param.name; });

TEST(MachineIdTest, ThisMachineAgreesWithPythonsUuid) {
  // Python prints the upper-case hyphenated UUID with no line end, matching the form
  // PlatformUuidFromMachineId returns.
  const std::optional<std::string> expected = CommandOutput(
      "python3 -c \"import uuid; print(str(uuid.UUID(open('/etc/machine-id').read().strip())).upper(), "
      "end='')\" "
      "2>/dev/null");
  if (!expected) GTEST_SKIP() << "no readable /etc/machine-id";
  EXPECT_EQ(ReadPlatformUuid(), *expected);
}

TEST(DmiTextTest, DropsTheLineEndAndNothingElse) {
  // Trailing whitespace, the line end included, is dropped, while inner spaces stay. Text that is
  // empty or all whitespace gives nullopt.
  EXPECT_EQ(DmiText("C02XG0FDH7JY\n"), "C02XG0FDH7JY");
  EXPECT_EQ(DmiText("To be filled by O.E.M.  \n"), "To be filled by O.E.M.");
  EXPECT_EQ(DmiText(" \n"), std::nullopt);
  EXPECT_EQ(DmiText(""), std::nullopt);
}

struct OsReleaseCase {
  const char* name;
  const char* text;
  std::optional<std::string> version_id;
};

class OsReleaseTest : public testing::TestWithParam<OsReleaseCase> {};

TEST_P(OsReleaseTest, FindsVersionId) {
  EXPECT_EQ(OsReleaseValue(GetParam().text, "VERSION_ID"), GetParam().version_id);
}

// The shell is the reference reader of os-release(5): sourcing the same text
// must give the same value.
// Where this gives nothing, the shell gives an empty value or a syntax error.
TEST_P(OsReleaseTest, AgreesWithTheShell) {
  // The path carries the case name so cases do not share a file.
  const std::string path = testing::TempDir() + "os-release-" + GetParam().name;
  // The temporary stream is flushed and closed at the end of this statement, before the shell
  // reads the file.
  std::ofstream(path) << GetParam().text;
  const std::optional<std::string> shell =
      CommandOutput("sh -c '. \"" + path + "\" && printf %s \"${VERSION_ID-}\"' 2>/dev/null");
  // The file is removed before the assertions, so an early return from ASSERT_TRUE does not leave
  // it behind.
  std::remove(path.c_str());
  if (GetParam().version_id) {
    ASSERT_TRUE(shell.has_value());
    EXPECT_EQ(*shell, *GetParam().version_id);
  } else {
    // A shell that fails, such as on the unterminated quote, gives no value, and that counts as
    // empty.
    EXPECT_EQ(shell.value_or(""), "");
  }
}

// Inside double quotes a backslash escapes only ", \, $ and `, as in the shell. A key must match
// whole, not as a prefix. Comment lines and whitespace-only lines are skipped. The last assignment
// wins.
const OsReleaseCase kOsReleaseCases[] = {
    {"DebianDoubleQuoted",
     "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
     "VERSION_ID=\"12\"\nVERSION=\"12 (bookworm)\"\nID=debian\n",
     "12"},
    {"Bare", "NAME=Fedora\nVERSION_ID=39\n", "39"},
    {"SingleQuoted", "VERSION_ID='22.04'\n", "22.04"},
    {"EscapesInDoubleQuotes", "VERSION_ID=\"1\\\"2\\\\3\\$4\\`5\"\n", "1\"2\\3$4`5"},
    {"LastAssignmentWins", "VERSION_ID=1\nVERSION_ID=2\n", "2"},
    {"CommentAndBlankLines", "# VERSION_ID=9\n\n  \nVERSION_ID=3.19.1", "3.19.1"},
    {"LongerKeyIsAnotherKey", "VERSION_ID_LIKE=7\nVERSION_ID=8\n", "8"},
    {"Missing", "NAME=Arch\nBUILD_ID=rolling\n", std::nullopt},
    {"UnterminatedQuote", "VERSION_ID=\"12\n", std::nullopt},
    {"Empty", "", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Table, OsReleaseTest, testing::ValuesIn(kOsReleaseCases),
                         [](const testing::TestParamInfo<OsReleaseCase>& info) { return info.param.name; });

TEST(OsReleaseTest, ThisMachineAgreesWithTheShell) {
  const std::optional<std::string> shell =
      CommandOutput("sh -c 'test -e /etc/os-release && . /etc/os-release && printf %s \"${VERSION_ID-}\"'");
  if (!shell) GTEST_SKIP() << "no /etc/os-release";
  EXPECT_EQ(ReadOsVersionId().value_or(""), *shell);
}

struct VersionCase {
  std::optional<std::string> version_id;
  const char* triple;
};

class VersionTripleTest : public testing::TestWithParam<VersionCase> {};

TEST_P(VersionTripleTest, GivesThreeNumbers) {
  const std::optional<std::string>& id = GetParam().version_id;
  // VersionTriple takes an optional string_view, so the case's optional string is converted
  // without copying.
  EXPECT_EQ(VersionTriple(id ? std::optional<std::string_view>(*id) : std::nullopt), GetParam().triple);
}

const VersionCase kVersionCases[] = {
    {"12", "12.0.0"},     {"22.04", "22.4.0"},
    {"3.19.1", "3.19.1"}, {"1.2.3.4", "1.2.3"},
    {"12.x", "12.0.0"},   {"rolling", "0.0.0"},
    {"", "0.0.0"},        {std::nullopt, "0.0.0"},
    {"-1", "0.0.0"},      {"99999999999999999999", "0.0.0"},
};

// No name generator is given, because version_id can be empty or absent; cases are named by index.
INSTANTIATE_TEST_SUITE_P(Table, VersionTripleTest, testing::ValuesIn(kVersionCases));

// The address is filled in by inet_pton; flags default to up only, so only the loopback entries
// set IFF_LOOPBACK.
InterfaceAddress Ipv4(const char* name, const char* dotted, unsigned flags = IFF_UP) {
  InterfaceAddress address{name, flags, AF_INET, {}};
  inet_pton(AF_INET, dotted, &address.ipv4);
  return address;
}

const InterfaceAddress kLoopback = Ipv4("lo", "127.0.0.1", IFF_UP | IFF_LOOPBACK);
const InterfaceAddress kLan = Ipv4("eth0", "192.168.1.10");
const InterfaceAddress kWide = Ipv4("wlan0", "100.100.100.100");
const InterfaceAddress kShort = Ipv4("tun0", "10.0.0.1");
const InterfaceAddress kHostLoopback = Ipv4("lo", "127.0.1.1", IFF_UP | IFF_LOOPBACK);
const InterfaceAddress kIpv6{"eth0", IFF_UP, AF_INET6, {}};
const InterfaceAddress kNoAddress{"ppp0", IFF_UP, AF_UNSPEC, {}};

struct AddressListCase {
  const char* name;
  std::vector<InterfaceAddress> addresses;
  int32_t size;
  const char* text;
};

class AddressListTest : public testing::TestWithParam<AddressListCase> {};

TEST_P(AddressListTest, FillsTheBuffer) {
  // The buffer is larger than any size in the table and prefilled with 'x', so the compared text
  // is exactly what was written up to its zero.
  std::vector<char> buffer(1100, 'x');
  FillIpv4AddressList(GetParam().addresses, buffer.data(), GetParam().size);
  EXPECT_STREQ(buffer.data(), GetParam().text);
}

// "192.168.1.10" is 12 bytes: with its "|" and the zero it needs 14.
const AddressListCase kAddressListCases[] = {
    {"LoopbackOnlyGivesEmpty", {kLoopback}, 1024, ""},
    {"NothingGivesEmpty", {}, 1024, ""},
    {"OneAddressLosesItsBar", {kLoopback, kLan}, 1024, "192.168.1.10"},
    {"InOrderJoinedByBars", {kLan, kLoopback, kWide, kShort}, 1024, "192.168.1.10|100.100.100.100|10.0.0.1"},
    {"OtherFamiliesAndEmptyEntriesSkipped", {kNoAddress, kIpv6, kLan}, 1024, "192.168.1.10"},
    {"OnlyTheExactLoopbackAddressSkipped", {kHostLoopback}, 1024, "127.0.1.1"},
    {"ExactFit", {kLan}, 14, "192.168.1.10"},
    {"OneByteShortWritesNothing", {kLan}, 13, ""},
    // The second address fits exactly in 30 bytes (13 + 15 + "|" + zero); the
    // third would need 39.
    {"StopsAtTheFirstMisfit", {kLan, kWide, kShort}, 30, "192.168.1.10|100.100.100.100"},
    // In 29 bytes the second misfits; the shorter third would fit but the walk has stopped.
    {"ShorterLaterAddressNotTried", {kLan, kWide, kShort}, 29, "192.168.1.10"},
    {"SizeOneGivesEmpty", {kLan}, 1, ""},
};

INSTANTIATE_TEST_SUITE_P(Table, AddressListTest, testing::ValuesIn(kAddressListCases),
                         [](const testing::TestParamInfo<AddressListCase>& info) { return info.param.name; });

// With a zero or negative size, or a null buffer, nothing at all is written, not even the zero.
TEST(AddressListTest, NoRoomLeavesTheBufferAlone) {
  const std::vector<InterfaceAddress> addresses = {kLan};
  char buffer[4] = {'x', 'x', 'x', 'x'};
  FillIpv4AddressList(addresses, buffer, 0);
  FillIpv4AddressList(addresses, buffer, -5);
  FillIpv4AddressList(addresses, nullptr, 1024);
  EXPECT_EQ(std::string(buffer, 4), "xxxx");
}

TEST(AddressListTest, ManyAddressesStayInsideTheBuffer) {
  std::vector<InterfaceAddress> addresses(200, kWide);
  // The 16 spare bytes past the stated size reveal any write beyond it.
  std::vector<char> buffer(1024 + 16, 'x');
  FillIpv4AddressList(addresses, buffer.data(), 1024);
  // Each address takes 16 bytes with its "|". After 63 (1008 bytes) the
  // next would need 16 more and the zero: 1025 > 1024.
  const std::string text = buffer.data();
  EXPECT_LT(text.size(), 1024u);
  EXPECT_EQ(buffer[1024], 'x');
  // 1007 = 63 addresses of 15 characters plus the 62 bars between them; the last address has no
  // bar.
  EXPECT_EQ(text.size(), 63u * 16 - 1);
}

struct DiskCase {
  uint64_t num_blocks;
  uint64_t block_len;
  int64_t mib;
};

class DiskSizeTest : public testing::TestWithParam<DiskCase> {};

TEST_P(DiskSizeTest, CountsWholeMebibytes) {
  // The result is the whole number of MiB, floor(num_blocks × block_len / 2^20), computed without
  // 64-bit overflow and capped at INT64_MAX.
  EXPECT_EQ(FileSystemSizeMiB(GetParam().num_blocks, GetParam().block_len), GetParam().mib);
}

// Traced: 262144 × 4096 = 2^30 gives 1024; 255 × 4096 = 1044480 < 1048576 gives 0; 256 × 4096 and
// 2048 × 512 are both 2^20 and give 1. (2^64 − 1) × 2^12 / 2^20 = (2^64 − 1) / 256, which floors
// to 2^56 − 1.
const DiskCase kDiskCases[] = {
    {262144, 4096, 1024},  // 1 GiB
    {255, 4096, 0},        // just under 1 MiB
    {256, 4096, 1},
    {2048, 512, 1},
    {0, 4096, 0},
    {UINT64_MAX, 4096, (int64_t{1} << 56) - 1},  // the byte count needs 76 bits
    {UINT64_MAX, UINT64_MAX, INT64_MAX},         // 2^108 MiB, beyond INT64_MAX
};

INSTANTIATE_TEST_SUITE_P(Table, DiskSizeTest, testing::ValuesIn(kDiskCases));

TEST(DiskSizeTest, ThisMachineAgreesWithStat) {
  // %b is the total block count and %S the fundamental block size, the same pair the size helper
  // multiplies.
  const std::optional<std::string> out = CommandOutput("stat -f -c '%b %S' /");
  ASSERT_TRUE(out.has_value());
  unsigned long long blocks = 0;
  unsigned long long block_len = 0;
  ASSERT_EQ(std::sscanf(out->c_str(), "%llu %llu", &blocks, &block_len), 2);
  EXPECT_EQ(ReadRootFileSystemSizeMiB(), static_cast<int64_t>((blocks * block_len) >> 20));
}

struct LanguageCase {
  const char* locale;
  const char* language;
};

class LanguageTest : public testing::TestWithParam<LanguageCase> {};

TEST_P(LanguageTest, MapsTheLocale) { EXPECT_EQ(LanguageOfLocale(GetParam().locale), GetParam().language); }

// Simplified Chinese locales, in underscore or hyphen form with any suffix, map to Chinese.
// Traditional ones (TW, HK, Hant) map to empty. Any en locale maps to other. Everything else,
// including C, POSIX, empty and three-letter codes, maps to empty.
const LanguageCase kLanguageCases[] = {
    {"zh_CN.UTF-8", "Chinese"},
    {"zh_CN", "Chinese"},
    {"zh_SG.GB2312", "Chinese"},
    {"zh", "Chinese"},
    {"zh-Hans", "Chinese"},
    {"zh-Hans-CN", "Chinese"},
    {"zh_TW.UTF-8", ""},
    {"zh_HK", ""},
    {"zh-Hant", ""},
    {"en", "other"},
    {"en_US.UTF-8", "other"},
    {"en_GB@euro", "other"},
    {"fr_FR.UTF-8", ""},
    {"C", ""},
    {"C.UTF-8", ""},
    {"POSIX", ""},
    {"", ""},
    {"eng", ""},
    {"zho", ""},
};

INSTANTIATE_TEST_SUITE_P(Table, LanguageTest, testing::ValuesIn(kLanguageCases));

struct LocaleEnvCase {
  const char* name;
  const char* lc_all;
  const char* lc_messages;
  const char* lang;
  const char* locale;
};

class MessagesLocaleTest : public testing::TestWithParam<LocaleEnvCase> {};

// A null value unsets the variable; an empty string sets it to empty, which MessagesLocaleName
// treats as unset.
void SetOrUnset(const char* name, const char* value) {
  if (value != nullptr) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

// Each case sets or unsets all three variables, so values left by an earlier case cannot affect
// it. The lookup order is LC_ALL, then LC_MESSAGES, then LANG.
TEST_P(MessagesLocaleTest, FollowsPosixPrecedence) {
  SetOrUnset("LC_ALL", GetParam().lc_all);
  SetOrUnset("LC_MESSAGES", GetParam().lc_messages);
  SetOrUnset("LANG", GetParam().lang);
  EXPECT_EQ(MessagesLocaleName(), GetParam().locale);
}

const LocaleEnvCase kLocaleEnvCases[] = {
    {"AllThree", "zh_CN.UTF-8", "en_US.UTF-8", "fr_FR.UTF-8", "zh_CN.UTF-8"},
    {"MessagesOverLang", nullptr, "en_US.UTF-8", "zh_CN.UTF-8", "en_US.UTF-8"},
    {"EmptyIsUnset", "", "", "zh_CN.UTF-8", "zh_CN.UTF-8"},
    {"None", nullptr, nullptr, nullptr, ""},
};

INSTANTIATE_TEST_SUITE_P(Table, MessagesLocaleTest, testing::ValuesIn(kLocaleEnvCases),
                         [](const testing::TestParamInfo<LocaleEnvCase>& info) { return info.param.name; });

struct LocalTimeCase {
  const char* name;
  time_t when;
  const char* tz;  // POSIX TZ rule, so no time-zone database is needed
  const char* text;
};

class LocalTimeTest : public testing::TestWithParam<LocalTimeCase> {};

TEST_P(LocalTimeTest, UsesTheCalendarYearInTheLocalZone) {
  // The zone object lives across the formatting call. POSIX TZ offsets have the inverted sign, so
  // CST-8 is UTC+8: 12:34:56 UTC becomes 20:34:56.
  const ScopedTimeZone zone(GetParam().tz);
  EXPECT_EQ(FormatLocalTime(GetParam().when), GetParam().text);
}

// Expected texts from Python's datetime (calendar.timegm and strftime with
// fixed offsets). 2024-12-30 lies in ISO week 1 of 2025 and 2021-01-01 in
// week 53 of 2020: a week-based year would print 2025 and 2020.
const LocalTimeCase kLocalTimeCases[] = {
    {"WeekYearAheadUtc", 1735562096, "UTC0", "20241230-12:34:56"},
    {"WeekYearAheadBeijing", 1735562096, "CST-8", "20241230-20:34:56"},
    {"WeekYearBehindBeijing", 1609457400, "CST-8", "20210101-07:30:00"},
    {"ZoneMovesTheDateBack", 1609457400, "EST5", "20201231-18:30:00"},
    {"Epoch", 0, "UTC0", "19700101-00:00:00"},
};

INSTANTIATE_TEST_SUITE_P(Table, LocalTimeTest, testing::ValuesIn(kLocalTimeCases),
                         [](const testing::TestParamInfo<LocalTimeCase>& info) { return info.param.name; });

// A copy needs the text length plus one byte for the zero. "abcdef" needs 7 bytes of 6, so it is
// refused and the buffer is left untouched. A zero size or null buffer is also refused.
TEST(CopyTextToBufferTest, CopiesOnlyWhatFitsWithItsZero) {
  char buffer[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
  EXPECT_FALSE(CopyTextToBuffer("abcdef", buffer, 6));
  EXPECT_EQ(std::string(buffer, 6), "xxxxxx");
  EXPECT_FALSE(CopyTextToBuffer("", buffer, 0));
  EXPECT_FALSE(CopyTextToBuffer("a", nullptr, 6));
  EXPECT_TRUE(CopyTextToBuffer("abcde", buffer, 6));
  EXPECT_EQ(std::string(buffer, 6), std::string("abcde\0", 6));
}

// The size limit is inclusive: a 10-byte file is read with limit 10 and refused with 9.
// Directories and missing paths give nullopt.
TEST(ReadSmallFileTest, RefusesWhatIsNotASmallRegularFile) {
  const std::string path = testing::TempDir() + "small-file";
  std::ofstream(path) << "0123456789";
  EXPECT_EQ(ReadSmallFile(path, 10), "0123456789");
  EXPECT_EQ(ReadSmallFile(path, 9), std::nullopt);
  EXPECT_EQ(ReadSmallFile(testing::TempDir(), 4096), std::nullopt);  // a directory
  EXPECT_EQ(ReadSmallFile(path + ".missing", 4096), std::nullopt);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace vantiro_platform
