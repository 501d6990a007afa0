/*
 * Gathers the interface and routing facts that the pure functions of MacAddress.h take, and joins
 * them. LinuxNetworkFacts reads the link-layer entries of getifaddrs with a sysfs device check,
 * and the text of /proc/net/route. PrimaryMacAddressText takes both from any NetworkFacts, so a
 * test double can supply them.
 */
#include "platform/NetworkInterfaces.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>
#include <sys/socket.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string_view>
#include <system_error>

namespace vantiro_platform {
namespace {

// A routing table is a few lines per route; anything larger is not read.
constexpr size_t kMaxRouteTableLen = 1 << 20;

struct IfaddrsDeleter {
  void operator()(ifaddrs* list) const { freeifaddrs(list); }
};

bool HasSysfsDevice(std::string_view name) {
  // Names come from the kernel, but never let one walk out of the directory.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) {
    return false;
  }
  std::error_code error;
  // With the error_code overload, a filesystem error gives false instead of throwing.
  return std::filesystem::exists(std::filesystem::path("/sys/class/net") / name / "device", error);
}

}  // namespace

std::vector<NetworkInterface> LinuxNetworkFacts::Interfaces() {
  std::vector<NetworkInterface> interfaces;
  ifaddrs* raw = nullptr;
  if (getifaddrs(&raw) != 0) {
    return interfaces;
  }
  // From here on, the list is freed on every return.
  const std::unique_ptr<ifaddrs, IfaddrsDeleter> list(raw);
  for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
    // Only AF_PACKET entries carry the hardware type, index and link address, so entries of other
    // families are skipped.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_PACKET || entry->ifa_name == nullptr) {
      continue;
    }
    const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
    NetworkInterface interface;
    interface.name = entry->ifa_name;
    interface.index = static_cast<unsigned>(link->sll_ifindex);
    interface.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0 || link->sll_hatype == ARPHRD_LOOPBACK;
    // The address is copied only for Ethernet with a six-byte length; other interfaces keep the
    // all-zero default.
    interface.ethernet = link->sll_hatype == ARPHRD_ETHER && link->sll_halen == interface.address.size();
    if (interface.ethernet) {
      for (size_t i = 0; i < interface.address.size(); ++i) {
        interface.address[i] = link->sll_addr[i];
      }
    }
    interface.has_device = HasSysfsDevice(interface.name);
    interfaces.push_back(std::move(interface));
  }
  return interfaces;
}

std::optional<std::string> LinuxNetworkFacts::RouteTable() {
  std::ifstream in("/proc/net/route", std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::string text;
  char buffer[4096];
  // The loop also runs for a final partial chunk, where read fails but gcount is above zero. Text
  // over the limit gives nullopt, never a truncated table.
  while (in.read(buffer, sizeof(buffer)) || in.gcount() > 0) {
    text.append(buffer, static_cast<size_t>(in.gcount()));
    if (text.size() > kMaxRouteTableLen) {
      return std::nullopt;
    }
  }
  return text;
}

std::string PrimaryMacAddressText(NetworkFacts& facts) {
  const std::vector<NetworkInterface> interfaces = facts.Interfaces();
  const std::optional<std::string> table = facts.RouteTable();
  std::optional<std::string> default_route;
  if (table) {
    default_route = DefaultRouteInterface(*table);
  }
  // default_route owns the name, and the view built from it stays valid for the whole call.
  return PrimaryMacAddressText(interfaces, default_route ? std::optional<std::string_view>(*default_route)
                                                         : std::optional<std::string_view>());
}

}  // namespace vantiro_platform
