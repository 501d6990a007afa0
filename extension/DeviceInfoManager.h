// Facts about the machine that the page may ask for.
#ifndef EXTENSION_DEVICE_INFO_MANAGER_H_
#define EXTENSION_DEVICE_INFO_MANAGER_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "crypto/sm/common/secret_buffer.h"
#include "platform/DiagnosticLog.h"
#include "platform/Keychain.h"
#include "platform/NetworkInterfaces.h"
#include "platform/SystemInfo.h"

namespace vantiro_extension {

// Class-level operations only; keeps no state but the device identifier.
// None reports an error: a fact the machine can't supply gives nullopt, an
// empty text or 0. The overloads taking facts, a keychain or a log are the
// same operations over given sources (tests).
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

  // Upper-case hex SHA-256 of the platform UUID, computed once per process;
  // nullopt when the machine has no identifier.
  static std::optional<std::string> deviceID();
  // Upper-case hex SHA-256 (64 digits) of the text's bytes; nullopt when the
  // text is not ASCII.
  static std::optional<std::string> SHA256(std::string_view text);
  // Two upper-case hex digits per byte, high nibble first; "" for no bytes.
  static std::string convertDataToHexStr(std::span<const uint8_t> bytes);

  // "serial|||uuid|||host||version|||ipv4 list|||Safari.app".
  static std::string deviceInfo();
  // The same text from given parts (version is "major.minor.patch").
  static std::string FormatDeviceInfo(std::string_view serial, std::string_view uuid, std::string_view host,
                                      std::string_view version, std::string_view ipv4_list);

  // The current local time, "YYYYMMdd-HH:mm:ss" (calendar year).
  static std::string localTime();
  // The size of the file system at "/" in units of 2^20 bytes; 0 when unknown.
  static int64_t getDiskSize();
  // "Chinese", "other" or "" from the user's messages locale.
  static std::string getLanguage();

  // The interface's six-byte Ethernet address as "%02X-%02X-%02X-%02X-%02X-%02X";
  // nullopt for an empty or unknown name or an interface without one.
  static std::optional<std::string> macAddressWithNetworkInterface(std::string_view name);
  static std::optional<std::string> macAddressWithNetworkInterface(std::string_view name,
                                                                   vantiro_platform::NetworkFacts& facts);
  // True for "en0", "en1", "en2" and "en3" in any letter case.
  static bool isAvaliableNetworkInterface(std::string_view name);
  // The first non-loopback interface with an IPv4 address whose name
  // isAvaliableNetworkInterface accepts; nullopt when there is none.
  static std::optional<std::string> activeNetworkInterface();
  static std::optional<std::string> activeNetworkInterface(
      std::span<const vantiro_platform::InterfaceAddress> addresses);

  // The first-use time (vantiro_platform::FirstUseTime over the process's
  // temporary directory and the state directory).
  static std::optional<std::string> GetFirstTimeInstalledFile();
  // Always nullopt: there is no Safari bundle to read a version from.
  static std::optional<std::string> getSafariVersion();

  // Replaces the server's keychain item with one holding the user and the
  // password (UTF-8 text). Results are not reported.
  static void saveUsername(std::string_view user, std::span<const uint8_t> password, std::string_view server);
  static void saveUsername(std::string_view user, std::span<const uint8_t> password, std::string_view server,
                           vantiro_platform::Keychain& keychain);
  // The server's stored password, or nullopt. Logs the lookup's status only,
  // never the user name or the password.
  static std::optional<smx::SecretBuffer> getCredentialsForServer(std::string_view server);
  static std::optional<smx::SecretBuffer> getCredentialsForServer(std::string_view server,
                                                                  vantiro_platform::Keychain& keychain,
                                                                  vantiro_platform::DiagnosticLog& log);
  // Removes the server's item; logs the status.
  static void removeAllCredentialsForServer(std::string_view server);
  static void removeAllCredentialsForServer(std::string_view server, vantiro_platform::Keychain& keychain,
                                            vantiro_platform::DiagnosticLog& log);
};

// Each fills `buffer` (`size` bytes) with a zero-terminated text, or leaves it
// untouched when the fact is unknown or does not fit; a null buffer or a size
// below 1 is left alone.
// The platform UUID (from /etc/machine-id, as 8-4-4-4-12 upper-case digits).
void get_platform_uuid(char* buffer, int32_t size);
// The DMI product serial number, when readable.
void get_mac_sn(char* buffer, int32_t size);
// The os-release VERSION_ID and a line end, cut to fit as fgets(3) would.
void get_os_version(char* buffer, int32_t size);
// The IPv4 addresses other than 127.0.0.1, "|"-separated
// (vantiro_platform::FillIpv4AddressList); always zero-terminated.
void get_ip_address(char* buffer, int32_t size);
// Always nullopt: the other application whose creation time this reads
// does not exist on Linux.
std::optional<std::string> get_file_time();

}  // namespace vantiro_extension

#endif  // EXTENSION_DEVICE_INFO_MANAGER_H_
