/*
 * Tests three steps of deriving a MAC address text: picking the primary interface from an
 * interface list and an optional default-route interface name, finding that name in
 * /proc/net/route text, and formatting the address. Most cases are table-driven parameterized
 * tests whose case names become test names. One test runs against the real machine through
 * LinuxNetworkFacts and accepts either a six-group address or the failure text.
 */
#include "platform/MacAddress.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "platform/NetworkInterfaces.h"

namespace vantiro_platform {
namespace {

// Only Ether takes an address; passing has_device as false makes an entry the chooser treats as
// virtual, as NoDeviceIsVirtual and DefaultRouteVirtualEthernet show.
NetworkInterface Loopback() { return {"lo", 1, false, true, false, {}}; }
NetworkInterface Ether(std::string name, unsigned index, MacAddress address, bool has_device = true) {
  return {std::move(name), index, true, false, has_device, address};
}
NetworkInterface NonEther(std::string name, unsigned index) {
  return {std::move(name), index, false, false, true, {}};
}

constexpr MacAddress kA = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
constexpr MacAddress kB = {0xde, 0xad, 0xbe, 0xef, 0x00, 0x01};
constexpr MacAddress kC = {0xf0, 0x0f, 0xa0, 0x0a, 0x99, 0xff};

// The expected choice is compared by interface name rather than index, so a table can list
// interfaces in any order.
struct ChoiceCase {
  const char* name;
  std::vector<NetworkInterface> interfaces;
  std::optional<std::string> default_route;
  std::optional<std::string> chosen;  // interface name, nullopt for none
};

class ChoosePrimaryInterfaceTest : public testing::TestWithParam<ChoiceCase> {};

TEST_P(ChoosePrimaryInterfaceTest, ChoosesAsTheTableSays) {
  const ChoiceCase& c = GetParam();
  // The string_view points into the case's own string, which lives as long as the static table
  // does.
  const std::optional<std::string_view> route =
      c.default_route ? std::optional<std::string_view>(*c.default_route) : std::nullopt;
  const std::optional<size_t> chosen = ChoosePrimaryInterface(c.interfaces, route);
  if (!c.chosen) {
    // The streamed text is built only when the expectation fails, that is only when chosen holds a
    // value, so dereferencing it there is guarded.
    EXPECT_FALSE(chosen.has_value()) << "chose " << c.interfaces[*chosen].name;
    return;
  }
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(c.interfaces[*chosen].name, *c.chosen);
}

// The rules these rows pin down: the default route's interface wins whenever it is Ethernet, even
// a virtual one. Otherwise the lowest-index non-virtual Ethernet interface is picked; in
// DefaultRouteNotEthernet that is eno1 (index 3) over enp3s0 (index 4). In
// NoDefaultRouteLowestIndex it is eth0 (3) even though eth1 (9) comes first in the list. Names
// starting veth, docker, br- or virbr count as virtual, as does an entry with no device.
const ChoiceCase kChoiceCases[] = {
    {"DefaultRouteEthernet", {Loopback(), Ether("eth0", 2, kA), Ether("eth1", 3, kB)}, "eth1", "eth1"},
    // The default route's interface wins even when virtual (a container's eth0).
    {"DefaultRouteVirtualEthernet",
     {Loopback(), Ether("eth0", 7, kA, false), Ether("enp3s0", 2, kB)},
     "eth0",
     "eth0"},
    {"DefaultRouteNotEthernet",
     {Loopback(), NonEther("wg0", 2), Ether("enp3s0", 4, kA), Ether("eno1", 3, kB)},
     "wg0",
     "eno1"},
    {"DefaultRouteUnknownName", {Loopback(), Ether("eth0", 2, kA)}, "gone0", "eth0"},
    {"DefaultRouteLoopback", {Loopback(), Ether("eth0", 5, kA)}, "lo", "eth0"},
    {"NoDefaultRouteLowestIndex",
     {Ether("eth1", 9, kB), Loopback(), Ether("eth0", 3, kA), Ether("eth2", 4, kC)},
     std::nullopt,
     "eth0"},
    {"NoDeviceIsVirtual",
     {Loopback(), Ether("dummy0", 2, kA, false), Ether("eth0", 3, kB)},
     std::nullopt,
     "eth0"},
    {"VirtualNamesSkipped",
     {Ether("veth12ab", 2, kA), Ether("docker0", 3, kA), Ether("br-1f2e", 4, kA), Ether("virbr0", 5, kA),
      Ether("wlp2s0", 6, kC)},
     std::nullopt,
     "wlp2s0"},
    {"OnlyVirtual",
     {Loopback(), Ether("veth0", 2, kA), Ether("docker0", 3, kB, false)},
     std::nullopt,
     std::nullopt},
    {"OnlyLoopback", {Loopback()}, "lo", std::nullopt},
    {"Empty", {}, std::nullopt, std::nullopt},
    {"OnlyNonEthernet", {Loopback(), NonEther("ppp0", 2)}, "ppp0", std::nullopt},
};

// The generator turns each case name into the test name, so names must be unique and usable as
// identifiers.
INSTANTIATE_TEST_SUITE_P(Table, ChoosePrimaryInterfaceTest, testing::ValuesIn(kChoiceCases),
                         [](const testing::TestParamInfo<ChoiceCase>& info) { return info.param.name; });

struct RouteCase {
  const char* name;
  std::string table;
  std::optional<std::string> interface;
};

class DefaultRouteTest : public testing::TestWithParam<RouteCase> {};

TEST_P(DefaultRouteTest, FindsTheDefaultRoute) {
  // DefaultRouteInterface is given the whole file text, header included, and returns the interface
  // name or nullopt.
  EXPECT_EQ(DefaultRouteInterface(GetParam().table), GetParam().interface);
}

// The header and row layout of /proc/net/route (Linux net/ipv4/fib_trie.c).
const std::string kHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\t\t\n";

// LowestMetricWins shows that the lowest metric wins and that eth0 beats eth1 on a tie of 100
// because it is listed first. MalformedRowsSkipped accepts a last row with no line end. In
// CarriageReturns, Flags is the third column rather than the fourth, so the expected result
// requires columns to be found by header name, separated by spaces as well as tabs, with CR
// stripped.
const RouteCase kRouteCases[] = {
    {"Typical",
     kHeader + "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\t\t\n" +
         "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\t\t\n",
     "eth0"},
    {"LowestMetricWins",
     kHeader + "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n" +
         "eth0\t00000000\t0100000A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n" +
         "eth1\t00000000\t0100000A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
     "eth0"},
    {"RouteDown", kHeader + "eth0\t00000000\t0101A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n", std::nullopt},
    {"OnlyNetworkRoutes", kHeader + "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n",
     std::nullopt},
    // A zero destination with a non-zero mask is not the default route.
    {"ZeroDestinationNonZeroMask", kHeader + "eth0\t00000000\t00000000\t0001\t0\t0\t0\t000000FF\t0\t0\t0\n",
     std::nullopt},
    {"HeaderOnly", kHeader, std::nullopt},
    {"Empty", "", std::nullopt},
    {"NotATable", "hello world\n00000000 00000000\n", std::nullopt},
    {"MalformedRowsSkipped",
     kHeader + "eth9\tzzzzzzzz\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n" + "short\t00000000\n" +
         "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0",
     "eth0"},
    {"CarriageReturns", "Iface Destination Flags Metric Mask\r\nens3 00000000 0003 0 00000000\r\n", "ens3"},
};

INSTANTIATE_TEST_SUITE_P(Table, DefaultRouteTest, testing::ValuesIn(kRouteCases),
                         [](const testing::TestParamInfo<RouteCase>& info) { return info.param.name; });

// The output uses lower-case hex pairs joined by hyphens; the all-zero address is formatted like
// any other.
TEST(MacAddressTextTest, Formats) {
  EXPECT_EQ(FormatMacAddress(kA), "00-1a-2b-3c-4d-5e");
  EXPECT_EQ(FormatMacAddress(kC), "f0-0f-a0-0a-99-ff");
  EXPECT_EQ(FormatMacAddress(MacAddress{}), "00-00-00-00-00-00");
}

// A chosen interface with a zero address still yields six groups. When no interface can be chosen,
// the result has seven groups and so cannot be mistaken for any real address.
TEST(MacAddressTextTest, PrimaryInterfaceTextOrSevenGroupFailure) {
  const std::vector<NetworkInterface> with_zero = {Loopback(), Ether("eth0", 2, MacAddress{})};
  EXPECT_EQ(PrimaryMacAddressText(with_zero, std::nullopt), "00-00-00-00-00-00");
  const std::vector<NetworkInterface> with_b = {Loopback(), Ether("eth0", 2, kB)};
  EXPECT_EQ(PrimaryMacAddressText(with_b, "eth0"), "de-ad-be-ef-00-01");
  const std::vector<NetworkInterface> none = {Loopback()};
  EXPECT_EQ(PrimaryMacAddressText(none, "lo"), "00-00-00-00-00-00-00");
}

TEST(LinuxNetworkFactsTest, ThisMachineGivesAnAddressOrTheFailureText) {
  LinuxNetworkFacts facts;
  // On a live machine no loopback interface may be flagged as Ethernet, or the chooser's loopback
  // rule could not hold.
  for (const NetworkInterface& interface : facts.Interfaces()) {
    if (interface.loopback) {
      EXPECT_FALSE(interface.ethernet) << interface.name;
    }
  }
  const std::string text = PrimaryMacAddressText(facts);
  EXPECT_TRUE(std::regex_match(text, std::regex("[0-9a-f]{2}(-[0-9a-f]{2}){5}")) ||
              text == kMacAddressFailureText)
      << text;
}

}  // namespace
}  // namespace vantiro_platform
