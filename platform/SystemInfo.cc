/*
 * Reads machine facts from Linux files, the environment and system calls, and turns them into
 * fixed text and numbers. Each reader feeds a pure function. ReadSmallFile supplies the
 * machine-id, DMI and os-release parsers, ReadInterfaceAddresses supplies FillIpv4AddressList, and
 * statvfs supplies the size calculation. The remaining helpers shape locale names, local times and
 * caller-owned buffers.
 */
#include "platform/SystemInfo.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace vantiro_platform {
namespace {

// machine-id(5): one line of 32 lower-case hexadecimal digits; 33 bytes with
// the line end. The DMI and os-release files are a few hundred bytes.
constexpr size_t kMaxMachineIdFileLen = 64;
constexpr size_t kMaxDmiFileLen = 4096;
constexpr size_t kMaxOsReleaseLen = 64 * 1024;

struct IfaddrsDeleter {
  void operator()(ifaddrs* list) const { freeifaddrs(list); }
};

struct FdCloser {
  // The deleter receives a pointer to the local descriptor, so a unique_ptr can close it on every
  // return of ReadSmallFile.
  void operator()(const int* fd) const { close(*fd); }
};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view TrimTrailingBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

// The value part of one os-release line, unquoted as a shell would: double
// quotes allow the escapes \" \\ \$ \` (and keep any other backslash),
// single quotes take everything up to the next quote, bare words drop a
// backslash before any character. nullopt for an unterminated quote.
std::optional<std::string> UnquoteOsReleaseValue(std::string_view raw) {
  std::string out;
  // Single quotes take no escapes, and anything after the closing quote is dropped, so 'a'b gives
  // "a".
  if (!raw.empty() && raw.front() == '\'') {
    const size_t end = raw.find('\'', 1);
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(raw.substr(1, end - 1));
  }
  if (!raw.empty() && raw.front() == '"') {
    for (size_t i = 1; i < raw.size(); ++i) {
      const char c = raw[i];
      if (c == '"') return out;
      // A backslash before any other character is kept with it, so "a\n" gives a, backslash, n.
      if (c == '\\' && i + 1 < raw.size() && std::strchr("\"\\$`", raw[i + 1]) != nullptr) {
        out.push_back(raw[++i]);
      } else {
        out.push_back(c);
      }
    }
    return std::nullopt;
  }
  for (size_t i = 0; i < raw.size(); ++i) {
    // The character after a backslash is kept even when it is itself a backslash; a lone trailing
    // backslash stays.
    if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
    out.push_back(raw[i]);
  }
  return out;
}

}  // namespace

std::optional<std::string> PlatformUuidFromMachineId(std::string_view file_text) {
  const std::string_view id = TrimTrailingBlanks(file_text);
  // Only line ends and blanks are trimmed first, so exactly 32 characters must remain;
  // "uninitialized" fails here.
  if (id.size() != 32) return std::nullopt;
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string uuid;
  bool all_zero = true;
  for (size_t i = 0; i < id.size(); ++i) {
    const int value = HexValue(id[i]);
    if (value < 0) return std::nullopt;
    all_zero = all_zero && value == 0;
    // Dashes go before digits 8, 12, 16 and 20, giving 8-4-4-4-12 groups. Lower-case input comes
    // out upper case through kDigits.
    if (i == 8 || i == 12 || i == 16 || i == 20) uuid.push_back('-');
    uuid.push_back(kDigits[value]);
  }
  if (all_zero) return std::nullopt;
  return uuid;
}

std::optional<std::string> ReadPlatformUuid() {
  const std::optional<std::string> text = ReadSmallFile("/etc/machine-id", kMaxMachineIdFileLen);
  return text ? PlatformUuidFromMachineId(*text) : std::nullopt;
}

std::optional<std::string> DmiText(std::string_view file_text) {
  const std::string_view text = TrimTrailingBlanks(file_text);
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

std::optional<std::string> ReadSerialNumber() {
  const std::optional<std::string> text = ReadSmallFile("/sys/class/dmi/id/product_serial", kMaxDmiFileLen);
  return text ? DmiText(*text) : std::nullopt;
}

std::optional<std::string> OsReleaseValue(std::string_view text, std::string_view key) {
  std::optional<std::string> found;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    // With no '\n', substr takes the rest and text becomes empty, which ends the loop.
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
    line = TrimTrailingBlanks(line);
    if (line.empty() || line.front() == '#') continue;
    const size_t equals = line.find('=');
    // The whole text before '=' must equal the key, and blanks around '=' are kept, so "VERSION_ID
    // = 1" does not match.
    if (equals == std::string_view::npos || line.substr(0, equals) != key) continue;
    // A value with an unterminated quote leaves any earlier value in place; otherwise each later
    // line overwrites it.
    if (std::optional<std::string> value = UnquoteOsReleaseValue(line.substr(equals + 1))) {
      found = std::move(value);
    }
  }
  return found;
}

std::optional<std::string> ReadOsVersionId() {
  std::optional<std::string> text = ReadSmallFile("/etc/os-release", kMaxOsReleaseLen);
  // The fallback is read only when access finds no /etc/os-release; an existing file that is
  // unreadable or too large gives nullopt.
  if (!text && access("/etc/os-release", F_OK) != 0) {
    text = ReadSmallFile("/usr/lib/os-release", kMaxOsReleaseLen);
  }
  return text ? OsReleaseValue(*text, "VERSION_ID") : std::nullopt;
}

std::string VersionTriple(std::optional<std::string_view> version_id) {
  long parts[3] = {0, 0, 0};
  std::string_view rest = version_id.value_or(std::string_view());
  for (long& part : parts) {
    // Each component runs to the next dot. With "22.04", "22" gives 22, then "04" gives 4 and ends
    // the loop because it is the rest. "1.x.3" stops at "x" and gives "1.0.0".
    const std::string_view component = rest.substr(0, rest.find('.'));
    const char* first = component.data();
    const char* last = first + component.size();
    long value = 0;
    const auto [ptr, error] = std::from_chars(first, last, value);
    if (component.empty() || error != std::errc() || ptr != last || value < 0) break;
    part = value;
    if (component.size() == rest.size()) break;
    rest.remove_prefix(component.size() + 1);
  }
  return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]);
}

std::vector<InterfaceAddress> ReadInterfaceAddresses() {
  std::vector<InterfaceAddress> addresses;
  ifaddrs* raw = nullptr;
  if (getifaddrs(&raw) != 0) return addresses;
  const std::unique_ptr<ifaddrs, IfaddrsDeleter> list(raw);
  for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
    InterfaceAddress address;
    // An entry without an address keeps family AF_UNSPEC and is still listed.
    address.name = entry->ifa_name != nullptr ? entry->ifa_name : "";
    address.flags = entry->ifa_flags;
    if (entry->ifa_addr != nullptr) {
      address.family = entry->ifa_addr->sa_family;
      if (address.family == AF_INET) {
        address.ipv4 = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
      }
    }
    addresses.push_back(std::move(address));
  }
  return addresses;
}

void FillIpv4AddressList(std::span<const InterfaceAddress> addresses, char* buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return;
  const size_t capacity = static_cast<size_t>(size);
  size_t used = 0;
  buffer[0] = '\0';
  for (const InterfaceAddress& address : addresses) {
    if (address.family != AF_INET) continue;
    char dotted[INET_ADDRSTRLEN];
    if (inet_ntop(AF_INET, &address.ipv4, dotted, sizeof(dotted)) == nullptr) continue;
    const size_t len = std::strlen(dotted);
    if (std::string_view(dotted, len) == "127.0.0.1") continue;
    // The address, its "|" and the terminating zero.
    if (capacity - used < len + 2) break;
    std::memcpy(buffer + used, dotted, len);
    buffer[used + len] = '|';
    used += len + 1;
    buffer[used] = '\0';
  }
  // Turns the last "|" into the terminator; with no address written, the buffer stays "".
  if (used > 0) buffer[used - 1] = '\0';
}

int64_t FileSystemSizeMiB(uint64_t num_blocks, uint64_t block_len) {
  // The 128-bit product of two 64-bit values cannot overflow. For example, 262144 blocks of 4096
  // bytes shifted right by 20 give 1024.
  const unsigned __int128 bytes = static_cast<unsigned __int128>(num_blocks) * block_len;
  const unsigned __int128 mib = bytes >> 20;
  constexpr auto kMax = static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max());
  return static_cast<int64_t>(std::min(mib, kMax));
}

int64_t ReadRootFileSystemSizeMiB() {
  struct statvfs info {};
  if (statvfs("/", &info) != 0) return 0;
  return FileSystemSizeMiB(info.f_blocks, info.f_frsize);
}

std::string MessagesLocaleName() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    // An empty variable is passed over like an unset one.
    if (value != nullptr && value[0] != '\0') return value;
  }
  return "";
}

std::string LanguageOfLocale(std::string_view locale_name) {
  // language[_territory][.codeset][@modifier], or a BCP 47 tag
  // language[-script][-region].
  const std::string_view name = locale_name.substr(0, locale_name.find_first_of(".@"));
  const size_t separator = name.find_first_of("_-");
  const std::string_view language = name.substr(0, separator);
  const std::string_view rest =
      separator == std::string_view::npos ? std::string_view() : name.substr(separator + 1);
  if (language == "en") return "other";
  if (language != "zh") return "";
  // Simplified Chinese: the Hans script, or the territories that write it
  // (CLDR's likely script for zh, zh_CN and zh_SG).
  const std::string_view first = rest.substr(0, rest.find('-'));
  // Bare "zh" counts as Simplified Chinese, while "zh_TW" or "zh-Hant" give "".
  if (rest.empty() || first == "Hans" || first == "CN" || first == "SG") return "Chinese";
  return "";
}

std::string FormatLocalTime(time_t when) {
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr) return "";
  // %Y is the calendar year; the ISO week-based year (%G) would turn
  // 2024-12-30 into 2025.
  char text[64];
  // strftime returns 0 when the text does not fit, which yields "".
  const size_t len = std::strftime(text, sizeof(text), "%Y%m%d-%H:%M:%S", &local);
  return std::string(text, len);
}

bool CopyTextToBuffer(std::string_view text, char* buffer, int32_t size) {
  // Using >= leaves room for the terminator, so a 7-byte text needs a size of at least 8.
  if (buffer == nullptr || size <= 0 || text.size() >= static_cast<size_t>(size)) return false;
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  return true;
}

std::optional<std::string> ReadSmallFile(const std::string& path, size_t max_len) {
  // O_NONBLOCK keeps the open from waiting on a FIFO, which fstat then rejects as not a regular
  // file.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  const std::unique_ptr<const int, FdCloser> closer(&fd);
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::string text;
  char chunk[4096];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof(chunk));
    if (got < 0) {
      // A read interrupted by a signal is retried.
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) break;
    // text.size() never exceeds max_len, so the subtraction cannot wrap. A file longer than
    // max_len gives nullopt rather than a truncated text.
    if (static_cast<size_t>(got) > max_len - text.size()) return std::nullopt;
    text.append(chunk, static_cast<size_t>(got));
  }
  return text;
}

}  // namespace vantiro_platform
