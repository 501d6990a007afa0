#include "extension/DeviceInfoManager.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace vantiro_extension {
namespace {

using vantiro_platform::NetworkInterface;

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

const std::string kRouteViaEth1 =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
    "eth1\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n";

const NetworkInterface kLoopback{"lo", 1, false, true, false, {}};
const NetworkInterface kEth0{"eth0", 2, true, false, true, {0x02, 0x42, 0xac, 0x11, 0x00, 0x02}};
const NetworkInterface kEth1{"eth1", 3, true, false, true, {0x52, 0x54, 0x00, 0xab, 0xcd, 0xef}};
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

const MacCase kMacCases[] = {
    {"DefaultRouteInterface", {kLoopback, kEth0, kEth1}, kRouteViaEth1, "52-54-00-ab-cd-ef"},
    {"NoRouteTableLowestIndex", {kLoopback, kEth1, kEth0}, std::nullopt, "02-42-ac-11-00-02"},
    {"NoPrimaryInterface", {kLoopback}, kRouteViaEth1, "00-00-00-00-00-00-00"},
    {"NoInterfacesAtAll", {}, std::nullopt, "00-00-00-00-00-00-00"},
    {"ZeroAddressIsSixGroups", {kLoopback, kZero}, std::nullopt, "00-00-00-00-00-00"},
};

INSTANTIATE_TEST_SUITE_P(Table, MacAddressTest, testing::ValuesIn(kMacCases),
                         [](const testing::TestParamInfo<MacCase>& info) { return info.param.name; });

TEST(DeviceInfoManagerTest, ThisMachine) {
  const std::string text = DeviceInfoManager::macAddress();
  EXPECT_TRUE(std::regex_match(text, std::regex("[0-9a-f]{2}(-[0-9a-f]{2}){5}")) ||
              text == "00-00-00-00-00-00-00")
      << text;
}

}  // namespace
}  // namespace vantiro_extension
