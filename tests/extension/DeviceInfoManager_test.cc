/*
 * Checks DeviceInfoManager's device facts against fixed inputs and against the machine the tests
 * run on. FakeNetworkFacts supplies fixed interface lists and route tables, so MAC address
 * selection is tested without real hardware. Table-driven cases cover the interface name filter,
 * hex text, device text layout, per-interface MAC text and choosing the active IPv4 interface. The
 * remaining tests compare the C-style buffer fillers and the environment- and file-based facts
 * with Python, OpenSSL or the shell, or only check their shape.
 */
#include "extension/DeviceInfoManager.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/command_output.h"
#include "tests/support/vector_file.h"

namespace vantiro_extension {
namespace {

using smx::test::CommandOutput;

using vantiro_platform::NetworkInterface;

// Returns the interface list and route table it was built with, on every call.
class FakeNetworkFacts final : public vantiro_platform::NetworkFacts {
 public:
  FakeNetworkFacts(std::vector<NetworkInterface> interfaces, std::optional<std::string> route_table)
      : interfaces_(std::move(interfaces)), route_table_(std::move(route_table)) {}
  std::vector<NetworkInterface> Interfaces() override { return interfaces_; }
  std::optional<std::string> RouteTable() override { return route_table_; }

 private:
  std::vector<NetworkInterface> interfaces_;
  std::optional<std::string> route_table_;
};

// In the kernel's route table format, a destination and mask of 00000000 mark the default route,
// here through eth1.
const std::string kRouteViaEth1 =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
    "eth1\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n";

const NetworkInterface kLoopback{"lo", 1, false, true, false, {}};
const NetworkInterface kEth0{"eth0", 2, true, false, true, {0x02, 0x42, 0xac, 0x11, 0x00, 0x02}};
const NetworkInterface kEth1{"eth1", 3, true, false, true, {0x52, 0x54, 0x00, 0xab, 0xcd, 0xef}};
// Same name and index as kEth0 but with no hardware address, to see how an empty address is
// written.
const NetworkInterface kZero{"eth0", 2, true, false, true, {}};

struct MacCase {
  const char* name;
  std::vector<NetworkInterface> interfaces;
  std::optional<std::string> route_table;
  std::string text;
};

class MacAddressTest : public testing::TestWithParam<MacCase> {};

TEST_P(MacAddressTest, GivesTheAddressText) {
  FakeNetworkFacts facts(GetParam().interfaces, GetParam().route_table);
  EXPECT_EQ(DeviceInfoManager::macAddress(facts), GetParam().text);
}

// The route table's default interface beats the lower-index eth0. Without a table, eth0 wins
// although it is listed after eth1. Choosing nothing gives seven zero groups, while an interface
// with an empty address gives six.
const MacCase kMacCases[] = {
    {"DefaultRouteInterface", {kLoopback, kEth0, kEth1}, kRouteViaEth1, "52-54-00-ab-cd-ef"},
    {"NoRouteTableLowestIndex", {kLoopback, kEth1, kEth0}, std::nullopt, "02-42-ac-11-00-02"},
    {"NoPrimaryInterface", {kLoopback}, kRouteViaEth1, "00-00-00-00-00-00-00"},
    {"NoInterfacesAtAll", {}, std::nullopt, "00-00-00-00-00-00-00"},
    {"ZeroAddressIsSixGroups", {kLoopback, kZero}, std::nullopt, "00-00-00-00-00-00"},
};

INSTANTIATE_TEST_SUITE_P(Table, MacAddressTest, testing::ValuesIn(kMacCases),
                         [](const testing::TestParamInfo<MacCase>& info) { return info.param.name; });

struct InterfaceNameCase {
  const char* name;
  bool available;
};

class InterfaceNameTest : public testing::TestWithParam<InterfaceNameCase> {};

TEST_P(InterfaceNameTest, AcceptsTheFourEthernetNames) {
  EXPECT_EQ(DeviceInfoManager::isAvaliableNetworkInterface(GetParam().name), GetParam().available);
}

// Only en0 to en3 pass, with either letter in either case; a second digit, trailing space, en4 or
// a bare prefix all fail.
const InterfaceNameCase kInterfaceNameCases[] = {
    {"en0", true},   {"en1", true}, {"EN1", true},   {"En2", true},   {"eN3", true}, {"en4", false},
    {"eth0", false}, {"en", false}, {"en00", false}, {"en1 ", false}, {"", false},   {"lo0", false},
};

INSTANTIATE_TEST_SUITE_P(Table, InterfaceNameTest, testing::ValuesIn(kInterfaceNameCases));

struct HexCase {
  std::vector<uint8_t> bytes;
  const char* text;
};

class HexTextTest : public testing::TestWithParam<HexCase> {};

TEST_P(HexTextTest, TwoUpperCaseDigitsPerByte) {
  EXPECT_EQ(DeviceInfoManager::convertDataToHexStr(GetParam().bytes), GetParam().text);
}

// Each byte becomes two upper-case digits with leading zeros kept, and no bytes give the empty
// text.
const HexCase kHexCases[] = {
    {{}, ""},
    {{0x01, 0xab}, "01AB"},
    {{0x00, 0x0f, 0xf0, 0xff}, "000FF0FF"},
};

INSTANTIATE_TEST_SUITE_P(Table, HexTextTest, testing::ValuesIn(kHexCases));

TEST(Sha256Test, MatchesTheStandardVectors) {
  smx::test::VectorFile("extension/vectors/sha256.txt")
      .ForEach({"Text", "Digest"}, {}, [](const smx::test::Vector& v) {
        // where() names the vector record that failed.
        EXPECT_EQ(DeviceInfoManager::SHA256(v.Text("Text")), v.Text("Digest")) << v.where();
      });
}

TEST(Sha256Test, TextOutsideAsciiHasNoDigest) {
  // Both a well-formed UTF-8 character and a lone 0x80 byte get no digest, so any byte above 0x7f
  // is refused.
  EXPECT_EQ(DeviceInfoManager::SHA256("caf\xc3\xa9"), std::nullopt);
  EXPECT_EQ(DeviceInfoManager::SHA256(std::string("a\x80", 2)), std::nullopt);
}

struct DeviceTextCase {
  const char* name;
  const char* serial;
  const char* uuid;
  const char* host;
  const char* version;
  const char* addresses;
  const char* text;
};

class DeviceTextTest : public testing::TestWithParam<DeviceTextCase> {};

TEST_P(DeviceTextTest, JoinsThePartsWithTheirSeparators) {
  const DeviceTextCase& c = GetParam();
  EXPECT_EQ(DeviceInfoManager::FormatDeviceInfo(c.serial, c.uuid, c.host, c.version, c.addresses), c.text);
}

// Two bars after the host name, three everywhere else.
const DeviceTextCase kDeviceTextCases[] = {
    {"AllParts", "C02XG0FDH7JY", "4C4C4544-0036-1048-8035-B2C04F585931", "teller-7", "12.0.0",
     "192.168.1.10|10.0.0.1",
     "C02XG0FDH7JY|||4C4C4544-0036-1048-8035-B2C04F585931|||teller-7||12.0.0|||192.168.1.10|10.0.0.1|||"
     "Safari.app"},
    {"UnknownParts", "", "", "host", "0.0.0", "", "||||||host||0.0.0||||||Safari.app"},
};

INSTANTIATE_TEST_SUITE_P(Table, DeviceTextTest, testing::ValuesIn(kDeviceTextCases),
                         [](const testing::TestParamInfo<DeviceTextCase>& info) { return info.param.name; });

TEST(DeviceTextTest, ThisMachine) {
  const std::string text = DeviceInfoManager::deviceInfo();
  // serial ||| uuid ||| host || version ||| addresses ||| Safari.app; the
  // host name has no bar, so the double bar is found after the second triple.
  const std::regex shape(
      R"(([^|]*)\|\|\|([0-9A-F-]*)\|\|\|([^|]+)\|\|(\d+\.\d+\.\d+)\|\|\|([0-9.|]*)\|\|\|Safari\.app)");
  std::smatch parts;
  ASSERT_TRUE(std::regex_match(text, parts, shape)) << text;
  char host[256] = {};
  // The size is one less than the buffer and the buffer starts zeroed, so the name stays
  // terminated even when gethostname truncates it.
  ASSERT_EQ(gethostname(host, sizeof(host) - 1), 0);
  EXPECT_EQ(parts[3].str(), host);
}

const NetworkInterface kLoopbackLink{"lo", 1, false, true, false, {}};
const NetworkInterface kTunnel{"tun0", 4, false, false, false, {}};

struct InterfaceMacCase {
  const char* name;
  const char* interface;
  std::optional<std::string> text;
};

class InterfaceMacTest : public testing::TestWithParam<InterfaceMacCase> {};

TEST_P(InterfaceMacTest, GivesTheUpperCaseText) {
  // The list includes interfaces without hardware addresses, so the lookup must skip them and not
  // only match names.
  FakeNetworkFacts facts({kLoopbackLink, kEth0, kEth1, kTunnel}, std::nullopt);
  EXPECT_EQ(DeviceInfoManager::macAddressWithNetworkInterface(GetParam().interface, facts), GetParam().text);
}

// Names must match exactly, including case, and this function writes the hex digits in upper case,
// unlike macAddress.
const InterfaceMacCase kInterfaceMacCases[] = {
    {"Named", "eth1", "52-54-00-AB-CD-EF"},      {"AnotherNamed", "eth0", "02-42-AC-11-00-02"},
    {"Unknown", "eth7", std::nullopt},           {"Empty", "", std::nullopt},
    {"NoEthernetAddress", "tun0", std::nullopt}, {"Loopback", "lo", std::nullopt},
    {"CaseMatters", "ETH1", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Table, InterfaceMacTest, testing::ValuesIn(kInterfaceMacCases),
                         [](const testing::TestParamInfo<InterfaceMacCase>& info) {
                           return info.param.name;
                         });

using vantiro_platform::InterfaceAddress;

// Every entry gets the same IPv4 address, so cases differ only in interface name, flags and
// family.
InterfaceAddress Ipv4(const char* name, unsigned flags) {
  InterfaceAddress address{name, flags, AF_INET, {}};
  inet_pton(AF_INET, "192.168.1.10", &address.ipv4);
  return address;
}

struct ActiveInterfaceCase {
  const char* name;
  std::vector<InterfaceAddress> addresses;
  std::optional<std::string> interface;
};

class ActiveInterfaceTest : public testing::TestWithParam<ActiveInterfaceCase> {};

TEST_P(ActiveInterfaceTest, FirstUsableIpv4Interface) {
  EXPECT_EQ(DeviceInfoManager::activeNetworkInterface(GetParam().addresses), GetParam().interface);
}

// The first entry that passes wins: lo0 is skipped for its loopback flag, and en1 is chosen
// because it comes before en0 in the list. Names outside en0 to en3, the loopback flag, and
// families other than AF_INET all disqualify an entry.
const ActiveInterfaceCase kActiveInterfaceCases[] = {
    {"FirstUsable", {Ipv4("lo0", IFF_LOOPBACK), Ipv4("en1", IFF_UP), Ipv4("en0", IFF_UP)}, "en1"},
    {"LinuxNamesAreNotUsable", {Ipv4("eth0", IFF_UP), Ipv4("wlan0", IFF_UP)}, std::nullopt},
    {"LoopbackFlagRefused", {Ipv4("en0", IFF_UP | IFF_LOOPBACK)}, std::nullopt},
    {"Ipv6OnlyRefused",
     {InterfaceAddress{"en0", IFF_UP, AF_INET6, {}}, InterfaceAddress{"en0", IFF_UP, AF_UNSPEC, {}}},
     std::nullopt},
    {"NoInterfaces", {}, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Table, ActiveInterfaceTest, testing::ValuesIn(kActiveInterfaceCases),
                         [](const testing::TestParamInfo<ActiveInterfaceCase>& info) {
                           return info.param.name;
                         });

TEST(FreeFunctionsTest, PlatformUuidAndDeviceIdAgreeWithPythonAndOpenssl) {
  const std::optional<std::string> uuid = CommandOutput(
      "python3 -c \"import uuid; print(str(uuid.UUID(open('/etc/machine-id').read().strip())).upper(), "
      "end='')\" "
      "2>/dev/null");
  // A machine without a readable machine-id has nothing to compare against, so the test is skipped
  // rather than failed.
  if (!uuid) GTEST_SKIP() << "no readable /etc/machine-id";
  char buffer[512] = {};
  get_platform_uuid(buffer, sizeof(buffer));
  EXPECT_EQ(std::string(buffer), *uuid);
  const std::optional<std::string> digest = CommandOutput(
      "printf %s '" + *uuid + "' | openssl dgst -sha256 -r | cut -c1-64 | tr a-f A-F | tr -d '\\n'");
  ASSERT_TRUE(digest.has_value());
  EXPECT_EQ(DeviceInfoManager::deviceID(), *digest);
  // The second call must give the same identifier as the first.
  EXPECT_EQ(DeviceInfoManager::deviceID(), *digest);
}

TEST(FreeFunctionsTest, OsVersionIsTheVersionLineCutLikeFgets) {
  const std::optional<std::string> shell =
      CommandOutput("sh -c 'test -e /etc/os-release && . /etc/os-release && printf %s \"${VERSION_ID-}\"'");
  if (!shell || shell->empty()) GTEST_SKIP() << "no VERSION_ID on this machine";
  char buffer[64];
  // Filling with 'x' shows exactly where writing stopped.
  std::fill(std::begin(buffer), std::end(buffer), 'x');
  get_os_version(buffer, sizeof(buffer));
  // The version is written with its line end, as fgets leaves it.
  EXPECT_EQ(std::string(buffer), *shell + "\n");
  // Two bytes hold one character and the zero, as fgets(3) would read them.
  std::fill(std::begin(buffer), std::end(buffer), 'x');
  get_os_version(buffer, 2);
  // With room for two bytes, one character and the terminating zero are written, and the third
  // byte keeps its 'x'.
  EXPECT_EQ(std::string(buffer, 3), shell->substr(0, 1) + std::string("\0x", 2));
}

TEST(FreeFunctionsTest, BuffersThatCantHoldTheFactStayUntouched) {
  using Fill = void (*)(char*, int32_t);
  for (const Fill fill :
       {Fill{get_platform_uuid}, Fill{get_mac_sn}, Fill{get_os_version}, Fill{get_ip_address}}) {
    char buffer[2] = {'x', 'x'};
    // A size of zero, a negative size and a null buffer must all leave memory untouched.
    fill(buffer, 0);
    fill(buffer, -1);
    fill(nullptr, 512);
    EXPECT_EQ(std::string(buffer, 2), "xx");
  }
  // One byte holds no UUID and no serial number: untouched, not cut short.
  char buffer[2] = {'x', 'x'};
  get_platform_uuid(buffer, 1);
  get_mac_sn(buffer, 1);
  EXPECT_EQ(std::string(buffer, 2), "xx");
}

TEST(FreeFunctionsTest, AddressListOfThisMachine) {
  char buffer[1024];
  std::fill(std::begin(buffer), std::end(buffer), 'x');
  get_ip_address(buffer, sizeof(buffer));
  const std::string text = buffer;
  // The list may be empty; otherwise it is dotted IPv4 addresses joined by bars, with the loopback
  // address left out.
  EXPECT_TRUE(std::regex_match(text, std::regex(R"((\d+\.\d+\.\d+\.\d+(\|\d+\.\d+\.\d+\.\d+)*)?)"))) << text;
  EXPECT_EQ(text.find("127.0.0.1"), std::string::npos);
}

TEST(DeviceInfoManagerTest, FactsWithoutALinuxSource) {
  EXPECT_EQ(DeviceInfoManager::getSafariVersion(), std::nullopt);
  EXPECT_EQ(get_file_time(), std::nullopt);
}

TEST(DeviceInfoManagerTest, LocalTimeHasItsShape) {
  EXPECT_TRUE(std::regex_match(DeviceInfoManager::localTime(), std::regex(R"(\d{8}-\d{2}:\d{2}:\d{2})")));
}

TEST(DeviceInfoManagerTest, LanguageFromTheEnvironment) {
  // The other two variables are unset so that only LC_ALL carries a language: Chinese locales give
  // "Chinese", English gives "other", and anything else gives the empty text.
  unsetenv("LC_MESSAGES");
  unsetenv("LANG");
  setenv("LC_ALL", "zh_CN.UTF-8", 1);
  EXPECT_EQ(DeviceInfoManager::getLanguage(), "Chinese");
  setenv("LC_ALL", "en_US.UTF-8", 1);
  EXPECT_EQ(DeviceInfoManager::getLanguage(), "other");
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  EXPECT_EQ(DeviceInfoManager::getLanguage(), "");
}

TEST(DeviceInfoManagerTest, FirstUseFileUnderTheStateDirectory) {
  std::string root = testing::TempDir() + "device-info-XXXXXX";
  ASSERT_NE(mkdtemp(root.data()), nullptr);
  // The state directory is pointed inside the private temporary root, so the test never touches
  // the real user state and can remove everything afterwards.
  setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1);
  setenv("TMPDIR", root.c_str(), 1);
  const std::optional<std::string> first = DeviceInfoManager::GetFirstTimeInstalledFile();
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(std::regex_match(*first, std::regex(R"(\d{8}-\d{2}:\d{2}:\d{2})"))) << *first;
  std::ifstream in(root + "/state/vantiro/replaceTime.txt");
  std::stringstream stored;
  stored << in.rdbuf();
  EXPECT_EQ(stored.str(), *first);
  // The second call returns the stored time, not a new one, so the file is written only on first
  // use.
  EXPECT_EQ(DeviceInfoManager::GetFirstTimeInstalledFile(), first);
  std::filesystem::remove_all(root);
}

TEST(DeviceInfoManagerTest, DiskSizeIsPositive) { EXPECT_GT(DeviceInfoManager::getDiskSize(), 0); }

TEST(DeviceInfoManagerTest, ThisMachine) {
  // On a real machine the text is either six lower-case hex groups or the seven-group all-zero
  // text used when no interface is found.
  const std::string text = DeviceInfoManager::macAddress();
  EXPECT_TRUE(std::regex_match(text, std::regex("[0-9a-f]{2}(-[0-9a-f]{2}){5}")) ||
              text == "00-00-00-00-00-00-00")
      << text;
}

}  // namespace
}  // namespace vantiro_extension
