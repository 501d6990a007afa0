// Where the facts about the machine's network interfaces come from.
#ifndef PLATFORM_NETWORK_INTERFACES_H_
#define PLATFORM_NETWORK_INTERFACES_H_

#include <optional>
#include <string>
#include <vector>

#include "platform/MacAddress.h"

namespace vantiro_platform {

class NetworkFacts {
 public:
  virtual ~NetworkFacts() = default;

  // Every link-layer interface, or an empty list when they can't be read.
  virtual std::vector<NetworkInterface> Interfaces() = 0;
  // The text of the IPv4 routing table (/proc/net/route), or nullopt.
  virtual std::optional<std::string> RouteTable() = 0;
};

// Linux: the AF_PACKET entries of getifaddrs(3), /sys/class/net/<name>/device
// and /proc/net/route.
class LinuxNetworkFacts final : public NetworkFacts {
 public:
  std::vector<NetworkInterface> Interfaces() override;
  std::optional<std::string> RouteTable() override;
};

// The address text of the primary Ethernet interface that `facts` describe,
// or kMacAddressFailureText.
std::string PrimaryMacAddressText(NetworkFacts& facts);

}  // namespace vantiro_platform

#endif  // PLATFORM_NETWORK_INTERFACES_H_
