// The readers of the machine's fact files and names on arbitrary bytes:
// - a machine identifier either gives nothing or a 36-character UUID text of
//   upper-case digits whose digits are the file's, case aside;
// - any os-release text gives a value or nothing, and VersionTriple of it
//   three decimal numbers joined by dots;
// - a locale name maps to "Chinese", "other" or "";
// - the IPv4 list of the addresses the input describes stays inside a buffer
//   of the size the input names, zero-terminated, never ending in "|".
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/SystemInfo.h"

namespace {

constexpr size_t kMaxInput = 64 * 1024;

void Check(bool ok) {
  if (!ok) std::abort();
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

void CheckMachineId(std::string_view text) {
  const std::optional<std::string> uuid = vantiro_platform::PlatformUuidFromMachineId(text);
  if (!uuid) return;
  Check(uuid->size() == 36);
  std::string digits;
  for (size_t i = 0; i < uuid->size(); ++i) {
    const char c = (*uuid)[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      Check(c == '-');
    } else {
      Check((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
      digits.push_back(Lower(c));
    }
  }
  for (size_t i = 0; i < digits.size(); ++i) Check(Lower(text[i]) == digits[i]);
}

void CheckVersion(std::string_view text) {
  const std::optional<std::string> id = vantiro_platform::OsReleaseValue(text, "VERSION_ID");
  const std::string triple =
      vantiro_platform::VersionTriple(id ? std::optional<std::string_view>(*id) : std::nullopt);
  int dots = 0;
  for (const char c : triple) {
    Check((c >= '0' && c <= '9') || c == '.');
    dots += c == '.';
  }
  Check(dots == 2 && triple.front() != '.' && triple.back() != '.');
}

void CheckLanguage(std::string_view text) {
  const std::string language = vantiro_platform::LanguageOfLocale(text);
  Check(language == "Chinese" || language == "other" || language.empty());
}

// Two bytes of buffer size, then five bytes per entry: a family selector and
// four address bytes.
void CheckAddressList(std::string_view text) {
  if (text.size() < 2) return;
  const int32_t size =
      static_cast<int32_t>((static_cast<uint8_t>(text[0]) << 8 | static_cast<uint8_t>(text[1])) % 1100);
  std::vector<vantiro_platform::InterfaceAddress> addresses;
  for (size_t i = 2; i + 5 <= text.size(); i += 5) {
    vantiro_platform::InterfaceAddress address;
    address.name = "eth0";
    const uint8_t selector = static_cast<uint8_t>(text[i]) % 3;
    address.family = selector == 0 ? AF_INET : selector == 1 ? AF_INET6 : AF_UNSPEC;
    std::memcpy(&address.ipv4, text.data() + i + 1, 4);
    addresses.push_back(address);
  }
  // Exactly `size` bytes, so AddressSanitizer sees any write past them.
  std::vector<char> buffer(static_cast<size_t>(size) + (size == 0 ? 1 : 0), 'x');
  vantiro_platform::FillIpv4AddressList(addresses, buffer.data(), size);
  if (size == 0) {
    Check(buffer[0] == 'x');
    return;
  }
  const void* end = std::memchr(buffer.data(), '\0', buffer.size());
  Check(end != nullptr);
  const std::string list(buffer.data());
  Check(list.empty() || (list.back() != '|' && list.front() != '|'));
  Check(list.find("127.0.0.1|") != 0 && list != "127.0.0.1");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckMachineId(text);
  CheckVersion(text);
  CheckLanguage(text);
  CheckAddressList(text);
  return 0;
}
