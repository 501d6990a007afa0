#include "extension/DeviceInfoManager.h"

#include <exception>

namespace vantiro_extension {

std::string DeviceInfoManager::macAddress() {
  vantiro_platform::LinuxNetworkFacts facts;
  return macAddress(facts);
}

std::string DeviceInfoManager::macAddress(vantiro_platform::NetworkFacts& facts) {
  try {
    return vantiro_platform::PrimaryMacAddressText(facts);
  } catch (const std::exception&) {
    // Allocation failure while gathering the facts: report no interface.
    return std::string(vantiro_platform::kMacAddressFailureText);
  }
}

}  // namespace vantiro_extension
