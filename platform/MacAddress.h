// Choosing the machine's primary Ethernet interface and writing its MAC
// address as text. Everything here is a pure function of the facts passed in;
// NetworkInterfaces.h gathers those facts from Linux.
#ifndef PLATFORM_MAC_ADDRESS_H_
#define PLATFORM_MAC_ADDRESS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantiro_platform {

using MacAddress = std::array<uint8_t, 6>;

// What is known about one network interface.
struct NetworkInterface {
  std::string name;
  unsigned index = 0;     // the kernel's interface index
  bool ethernet = false;  // hardware type Ethernet with a six-byte address
  bool loopback = false;
  bool has_device = false;  // /sys/class/net/<name>/device exists
  MacAddress address{};
};

// The text when no primary interface is found: seven groups, one more than
// an address has, so it can't be mistaken for one.
inline constexpr std::string_view kMacAddressFailureText = "00-00-00-00-00-00-00";

// True for an interface not backed by hardware: one without a device in
// sysfs, or named like the virtual links of containers and virtual machines
// (veth*, docker*, br-*, virbr*).
bool IsVirtualInterface(const NetworkInterface& interface);

// The name of the interface carrying the IPv4 default route, from the text of
// /proc/net/route: the up route with destination and mask 0.0.0.0 and the
// lowest metric (the first of equals). Columns are found by their names in
// the header line; nullopt when there is no such route or the text is not a
// routing table.
std::optional<std::string> DefaultRouteInterface(std::string_view route_table);

// The index in `interfaces` of the primary Ethernet interface: the one named
// `default_route` when it is a non-loopback Ethernet interface; otherwise the
// non-loopback, non-virtual Ethernet interface with the lowest kernel index.
// nullopt when there is none.
std::optional<size_t> ChoosePrimaryInterface(std::span<const NetworkInterface> interfaces,
                                             std::optional<std::string_view> default_route);

// Six lower-case hexadecimal byte pairs joined by "-".
std::string FormatMacAddress(const MacAddress& address);

// The address text of the primary interface, or kMacAddressFailureText.
std::string PrimaryMacAddressText(std::span<const NetworkInterface> interfaces,
                                  std::optional<std::string_view> default_route);

}  // namespace vantiro_platform

#endif  // PLATFORM_MAC_ADDRESS_H_
