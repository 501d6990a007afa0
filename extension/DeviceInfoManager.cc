/*
 * Gathers facts about the running machine: hostname, serial number, platform UUID, OS version,
 * IPv4 addresses, MAC addresses, disk size, language and first-use time. It joins some of them
 * into one bar-separated text and hashes the UUID into a device id. It also saves, finds and
 * removes credentials through a keychain. The overloads that take facts, a keychain or a log do
 * the work. The shorter overloads supply the Linux network facts or the program-wide keychain and
 * log. The free functions at the end copy single facts into caller-owned char buffers.
 */
#include "extension/DeviceInfoManager.h"

#include <net/if.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <mutex>
#include <vector>

#include "platform/FirstUseMarker.h"

namespace vantiro_extension {
namespace {

using vantiro_platform::DiagnosticLog;
using vantiro_platform::InterfaceAddress;
using vantiro_platform::Keychain;
using vantiro_platform::KeychainStatus;
using vantiro_platform::KeychainStatusName;
using vantiro_platform::LogName;

// The buffer sizes of the composite device text: 1024 bytes for the address
// list, 512 for each of the others.
constexpr int32_t kAddressListLen = 1024;
constexpr int32_t kFieldLen = 512;

// The keychain and log of the running program.
Keychain& ProgramKeychain() {
  // Function-local statics are built on first use and shared by every overload that takes no
  // keychain or log of its own.
  static Keychain keychain;
  return keychain;
}
DiagnosticLog& ProgramLog() {
  static vantiro_platform::StderrDiagnosticLog log;
  return log;
}

// A buffer filled by one of the free functions, read up to its zero; bytes
// outside ASCII become '?', so the composite text stays ASCII.
std::string AsciiText(const std::array<char, kFieldLen>& buffer) {
  // The text ends at the first zero byte, or covers the whole buffer when there is none.
  std::string text(buffer.data(), std::find(buffer.begin(), buffer.end(), '\0'));
  for (char& c : text) {
    if (static_cast<unsigned char>(c) > 0x7f) c = '?';
  }
  return text;
}

}  // namespace

std::string DeviceInfoManager::macAddress() {
  vantiro_platform::LinuxNetworkFacts facts;
  return macAddress(facts);
}

std::string DeviceInfoManager::macAddress(vantiro_platform::NetworkFacts& facts) {
  // Only std::exception is caught, and any such failure yields the fixed failure text instead of
  // an exception.
  try {
    return vantiro_platform::PrimaryMacAddressText(facts);
  } catch (const std::exception&) {
    // Allocation failure while gathering the facts: report no interface.
    return std::string(vantiro_platform::kMacAddressFailureText);
  }
}

std::optional<std::string> DeviceInfoManager::deviceID() {
  static std::once_flag once;
  static std::optional<std::string> id;
  // The id is computed once per process. If the UUID cannot be read, or hashing fails, id stays
  // empty for every later call with no retry.
  std::call_once(once, [] {
    if (const std::optional<std::string> uuid = vantiro_platform::ReadPlatformUuid()) id = SHA256(*uuid);
  });
  return id;
}

std::optional<std::string> DeviceInfoManager::SHA256(std::string_view text) {
  // Text with any byte above 0x7f is refused before hashing, so the result is nullopt.
  if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) > 0x7f; })) {
    return std::nullopt;
  }
  uint8_t digest[EVP_MAX_MD_SIZE];
  size_t digest_len = 0;
  if (EVP_Q_digest(nullptr, "SHA256", nullptr, text.data(), text.size(), digest, &digest_len) != 1) {
    return std::nullopt;
  }
  // SHA-256 gives 32 bytes, so the result is 64 uppercase hex digits.
  return convertDataToHexStr(std::span<const uint8_t>(digest, digest_len));
}

std::string DeviceInfoManager::convertDataToHexStr(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const uint8_t byte : bytes) {
    // Each byte gives its high nibble first. For example, 0x3A yields "3A".
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0f]);
  }
  return text;
}

std::string DeviceInfoManager::FormatDeviceInfo(std::string_view serial, std::string_view uuid,
                                                std::string_view host, std::string_view version,
                                                std::string_view ipv4_list) {
  std::string text;
  // For example, serial S, uuid U, host H, version V and list L give
  // "S|||U|||H||V|||L|||Safari.app". Host and version are joined by two bars, the other fields by
  // three.
  text.append(serial).append("|||").append(uuid).append("|||").append(host).append("||");
  text.append(version).append("|||").append(ipv4_list).append("|||Safari.app");
  return text;
}

std::string DeviceInfoManager::deviceInfo() {
  std::array<char, kAddressListLen> addresses{};
  get_ip_address(addresses.data(), kAddressListLen);
  const std::string version = vantiro_platform::VersionTriple(vantiro_platform::ReadOsVersionId());
  std::array<char, kFieldLen> host{};
  std::array<char, kFieldLen> serial{};
  std::array<char, kFieldLen> uuid{};
  // gethostname(2) need not terminate a cut name; the last byte stays zero.
  if (gethostname(host.data(), host.size() - 1) != 0) host.fill('\0');
  // The buffers start zeroed, so a fact that cannot be read becomes an empty field.
  get_mac_sn(serial.data(), kFieldLen);
  get_platform_uuid(uuid.data(), kFieldLen);
  return FormatDeviceInfo(AsciiText(serial), AsciiText(uuid), AsciiText(host), version, addresses.data());
}

std::string DeviceInfoManager::localTime() { return vantiro_platform::FormatLocalTime(std::time(nullptr)); }

int64_t DeviceInfoManager::getDiskSize() { return vantiro_platform::ReadRootFileSystemSizeMiB(); }

std::string DeviceInfoManager::getLanguage() {
  return vantiro_platform::LanguageOfLocale(vantiro_platform::MessagesLocaleName());
}

std::optional<std::string> DeviceInfoManager::macAddressWithNetworkInterface(std::string_view name) {
  vantiro_platform::LinuxNetworkFacts facts;
  return macAddressWithNetworkInterface(name, facts);
}

std::optional<std::string> DeviceInfoManager::macAddressWithNetworkInterface(
    std::string_view name, vantiro_platform::NetworkFacts& facts) {
  // An empty name returns nullopt without looking at any interface.
  if (name.empty()) return std::nullopt;
  for (const vantiro_platform::NetworkInterface& interface : facts.Interfaces()) {
    if (interface.name != name) continue;
    // Only the first interface with a matching name is considered. If it is not Ethernet, the
    // result is nullopt.
    if (!interface.ethernet) return std::nullopt;
    std::string text;
    // Bytes become uppercase hex pairs joined by '-'. For example, 00 1A 2B gives "00-1A-2B".
    for (const uint8_t byte : interface.address) {
      if (!text.empty()) text.push_back('-');
      text.append(convertDataToHexStr(std::span<const uint8_t>(&byte, 1)));
    }
    return text;
  }
  return std::nullopt;
}

bool DeviceInfoManager::isAvaliableNetworkInterface(std::string_view name) {
  // Accepts exactly three characters, "en" in any letter case followed by 0..3. "EN2" passes,
  // while "en4" and "en10" do not.
  return name.size() == 3 && (name[0] == 'e' || name[0] == 'E') && (name[1] == 'n' || name[1] == 'N') &&
         name[2] >= '0' && name[2] <= '3';
}

std::optional<std::string> DeviceInfoManager::activeNetworkInterface() {
  const std::vector<InterfaceAddress> addresses = vantiro_platform::ReadInterfaceAddresses();
  return activeNetworkInterface(addresses);
}

std::optional<std::string> DeviceInfoManager::activeNetworkInterface(
    std::span<const InterfaceAddress> addresses) {
  // The first entry in the given order that is IPv4, not loopback, and passes the name check
  // decides the result.
  for (const InterfaceAddress& address : addresses) {
    if (address.family == AF_INET && (address.flags & IFF_LOOPBACK) == 0 &&
        isAvaliableNetworkInterface(address.name)) {
      return address.name;
    }
  }
  return std::nullopt;
}

std::optional<std::string> DeviceInfoManager::GetFirstTimeInstalledFile() {
  // The directory from TMPDIR, which getenv leaves null when unset, the state directory and the
  // current local time are handed on together.
  return vantiro_platform::FirstUseTime(vantiro_platform::TemporaryDirectory(std::getenv("TMPDIR")),
                                        vantiro_platform::StateDirectory(), localTime());
}

std::optional<std::string> DeviceInfoManager::getSafariVersion() { return std::nullopt; }

void DeviceInfoManager::saveUsername(std::string_view user, std::span<const uint8_t> password,
                                     std::string_view server) {
  saveUsername(user, password, server, ProgramKeychain());
}

void DeviceInfoManager::saveUsername(std::string_view user, std::span<const uint8_t> password,
                                     std::string_view server, Keychain& keychain) {
  (void)keychain.Save(server, user, password);
}

std::optional<smx::SecretBuffer> DeviceInfoManager::getCredentialsForServer(std::string_view server) {
  return getCredentialsForServer(server, ProgramKeychain(), ProgramLog());
}

std::optional<smx::SecretBuffer> DeviceInfoManager::getCredentialsForServer(std::string_view server,
                                                                            Keychain& keychain,
                                                                            DiagnosticLog& log) {
  smx::SecretBuffer password;
  const KeychainStatus status = keychain.Find(server, password);
  // The status only: the account and the password stay out of every log.
  log.Write("getCredentialsForServer", {"status", KeychainStatusName(status)});
  // The password leaves only on kOk. Any other status gives nullopt, and the caller sees no reason
  // other than the log line.
  if (status != KeychainStatus::kOk) return std::nullopt;
  return password;
}

void DeviceInfoManager::removeAllCredentialsForServer(std::string_view server) {
  removeAllCredentialsForServer(server, ProgramKeychain(), ProgramLog());
}

void DeviceInfoManager::removeAllCredentialsForServer(std::string_view server, Keychain& keychain,
                                                      DiagnosticLog& log) {
  const KeychainStatus status = keychain.Remove(server);
  log.Write("removeAllCredentialsForServer", {"status", KeychainStatusName(status)});
}

void get_platform_uuid(char* buffer, int32_t size) {
  // When the UUID cannot be read, the buffer is left as it was.
  if (const std::optional<std::string> uuid = vantiro_platform::ReadPlatformUuid()) {
    (void)vantiro_platform::CopyTextToBuffer(*uuid, buffer, size);
  }
}

void get_mac_sn(char* buffer, int32_t size) {
  if (const std::optional<std::string> serial = vantiro_platform::ReadSerialNumber()) {
    (void)vantiro_platform::CopyTextToBuffer(*serial, buffer, size);
  }
}

void get_os_version(char* buffer, int32_t size) {
  // A null buffer or a size of zero or less leaves the buffer untouched.
  if (buffer == nullptr || size <= 0) return;
  const std::optional<std::string> version = vantiro_platform::ReadOsVersionId();
  if (!version) return;
  // The version command's first line: the text and its line end, cut to
  // size - 1 bytes and terminated, as fgets(3) reads it.
  const std::string line = *version + "\n";
  // Cutting to size - 1 leaves room for the terminator. For example, size 4 and version "12.3"
  // give line "12.3\n", cut to "12.".
  const std::string_view cut = std::string_view(line).substr(0, static_cast<size_t>(size) - 1);
  (void)vantiro_platform::CopyTextToBuffer(cut, buffer, size);
}

void get_ip_address(char* buffer, int32_t size) {
  const std::vector<InterfaceAddress> addresses = vantiro_platform::ReadInterfaceAddresses();
  // The list text is built from the addresses as read at this call.
  vantiro_platform::FillIpv4AddressList(addresses, buffer, size);
}

std::optional<std::string> get_file_time() { return std::nullopt; }

}  // namespace vantiro_extension
