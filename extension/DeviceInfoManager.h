// Facts about the machine that the page may ask for.
#ifndef EXTENSION_DEVICE_INFO_MANAGER_H_
#define EXTENSION_DEVICE_INFO_MANAGER_H_

#include <string>

#include "platform/NetworkInterfaces.h"

namespace vantiro_extension {

// Class-level operations only; keeps no state.
class DeviceInfoManager {
 public:
  DeviceInfoManager() = delete;

  // The MAC address of the primary Ethernet interface as six lower-case
  // hexadecimal byte pairs joined by "-" ("00-00-00-00-00-00" when the
  // interface's address is all zero), or "00-00-00-00-00-00-00" when there is
  // no such interface. Never fails outward.
  static std::string macAddress();
  // The same, from the given facts (tests).
  static std::string macAddress(vantiro_platform::NetworkFacts& facts);
};

}  // namespace vantiro_extension

#endif  // EXTENSION_DEVICE_INFO_MANAGER_H_
