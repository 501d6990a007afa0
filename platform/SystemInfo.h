// Facts about the machine read from Linux: the machine identifier, the DMI
// serial number, the os-release version, the interface addresses, the root
// file system's size and the user's locale. Each source has a pure function
// over its text or records (tested with synthetic inputs) and a reader that
// feeds it from the running system.
#ifndef PLATFORM_SYSTEM_INFO_H_
#define PLATFORM_SYSTEM_INFO_H_

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantiro_platform {

// The machine identifier of machine-id(5) (32 hexadecimal digits and a line
// end) written as a UUID in upper case, 8-4-4-4-12 digits. nullopt for
// anything else, including "uninitialized" and the all-zero identifier.
std::optional<std::string> PlatformUuidFromMachineId(std::string_view file_text);
// From /etc/machine-id.
std::optional<std::string> ReadPlatformUuid();

// The text of a DMI string file without its trailing line end and blanks;
// nullopt when nothing is left.
std::optional<std::string> DmiText(std::string_view file_text);
// /sys/class/dmi/id/product_serial; nullopt when it can't be read (it is
// readable by root only on most systems).
std::optional<std::string> ReadSerialNumber();

// The value of `key` in os-release(5) text: "KEY=value" lines, the value
// unquoted from shell-style double or single quotes, the last assignment
// winning. nullopt when the key is absent.
std::optional<std::string> OsReleaseValue(std::string_view text, std::string_view key);
// VERSION_ID of /etc/os-release, or of /usr/lib/os-release when the former
// does not exist (the fallback order of os-release(5)).
std::optional<std::string> ReadOsVersionId();
// "major.minor.patch" from a VERSION_ID: up to three leading dot-separated
// decimal components, the missing ones 0 ("12" gives "12.0.0", "22.04" gives
// "22.4.0"); "0.0.0" when there is none.
std::string VersionTriple(std::optional<std::string_view> version_id);

// One entry of the interface-address list (getifaddrs(3)).
struct InterfaceAddress {
  std::string name;
  unsigned flags = 0;      // IFF_* flags of the interface
  int family = AF_UNSPEC;  // AF_UNSPEC when the entry carries no address
  in_addr ipv4{};          // the address when family is AF_INET
};
std::vector<InterfaceAddress> ReadInterfaceAddresses();

// Fills `buffer` (`size` bytes) with the dotted IPv4 addresses of
// `addresses`, each followed by "|", the final "|" removed. Entries without
// an address, other families and 127.0.0.1 are skipped; the walk stops at the
// first address that no longer fits with its "|" and the terminating zero.
// The buffer always ends up zero-terminated; nothing is written when `buffer`
// is null or `size` is not positive.
void FillIpv4AddressList(std::span<const InterfaceAddress> addresses, char* buffer, int32_t size);

// Size in units of 2^20 bytes of a file system of `num_blocks` blocks of
// `block_len` bytes (statvfs f_blocks and f_frsize), at most INT64_MAX.
int64_t FileSystemSizeMiB(uint64_t num_blocks, uint64_t block_len);
// The same for the file system at "/"; 0 when statvfs fails.
int64_t ReadRootFileSystemSizeMiB();

// The locale name that decides the language of messages: the first non-empty
// of LC_ALL, LC_MESSAGES and LANG (POSIX order), or "".
std::string MessagesLocaleName();
// "Chinese" for a Simplified Chinese locale ("zh_CN.UTF-8", "zh_SG", "zh",
// "zh-Hans-CN"), "other" for any English one ("en", "en_US.UTF-8"), "" for
// every other locale.
std::string LanguageOfLocale(std::string_view locale_name);

// `when` in the local time zone (TZ) as "YYYYMMdd-HH:mm:ss" with the calendar
// year; "" when the time can't be converted.
std::string FormatLocalTime(time_t when);

// Copies `text` and a terminating zero into `buffer` when both fit in `size`
// bytes; otherwise, or when `buffer` is null or `size` not positive, leaves
// the buffer untouched. True when copied.
bool CopyTextToBuffer(std::string_view text, char* buffer, int32_t size);

// Reads a regular file of at most `max_len` bytes (/etc/os-release is often a
// symbolic link, which is followed). nullopt when it is missing, not a
// regular file, too large or unreadable.
std::optional<std::string> ReadSmallFile(const std::string& path, size_t max_len);

}  // namespace vantiro_platform

#endif  // PLATFORM_SYSTEM_INFO_H_
