/*
 * Picks the machine's primary Ethernet interface from interface records and an optional
 * default-route name, and writes its MAC address as text. DefaultRouteInterface reduces
 * /proc/net/route text to the interface of the best up default route. ChoosePrimaryInterface
 * prefers that interface; otherwise it takes the lowest kernel index among Ethernet interfaces
 * that IsVirtualInterface lets through. PrimaryMacAddressText joins the choice to
 * FormatMacAddress, or returns the failure text when nothing qualifies. No function here reads the
 * system or keeps state.
 */
#include "platform/MacAddress.h"

#include <charconv>
#include <limits>
#include <vector>

namespace vantiro_platform {
namespace {

// The route flag RTF_UP of <linux/route.h>.
constexpr unsigned long kRouteUp = 0x0001;

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Splits on runs of spaces, tabs and carriage returns and never yields an empty field, so "  a\tb
// " gives {"a", "b"}.
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) {
      ++i;
    }
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
      ++i;
    }
    if (i > start) {
      fields.push_back(line.substr(start, i - start));
    }
  }
  return fields;
}

// Succeeds only when from_chars consumes the whole text, so "1A" in base 10 fails, as does a value
// beyond unsigned long.
std::optional<unsigned long> ParseNumber(std::string_view text, int base) {
  unsigned long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

bool IsVirtualInterface(const NetworkInterface& interface) {
  if (!interface.has_device) {
    return true;
  }
  // Reaching here means the interface has a sysfs device, so these prefixes catch container and
  // virtual-machine links that still have one.
  for (std::string_view prefix : {"veth", "docker", "br-", "virbr"}) {
    if (StartsWith(interface.name, prefix)) {
      return true;
    }
  }
  return false;
}

std::optional<std::string> DefaultRouteInterface(std::string_view route_table) {
  size_t pos = 0;
  // Yields each line without its '\n'. A last line with no line end is still returned, and pos
  // then passes the end, so the next call gives nullopt.
  auto next_line = [&]() -> std::optional<std::string_view> {
    if (pos >= route_table.size()) {
      return std::nullopt;
    }
    size_t end = route_table.find('\n', pos);
    if (end == std::string_view::npos) {
      end = route_table.size();
    }
    const std::string_view line = route_table.substr(pos, end - pos);
    pos = end + 1;
    return line;
  };

  const std::optional<std::string_view> header = next_line();
  if (!header) {
    return std::nullopt;
  }
  constexpr size_t kMissing = std::numeric_limits<size_t>::max();
  size_t col_iface = kMissing, col_dest = kMissing, col_flags = kMissing, col_metric = kMissing,
         col_mask = kMissing;
  const std::vector<std::string_view> names = SplitFields(*header);
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == "Iface") col_iface = i;
    if (names[i] == "Destination") col_dest = i;
    if (names[i] == "Flags") col_flags = i;
    if (names[i] == "Metric") col_metric = i;
    if (names[i] == "Mask") col_mask = i;
  }
  // All five columns are needed; a header lacking any of them is not taken as a routing table.
  if (col_iface == kMissing || col_dest == kMissing || col_flags == kMissing || col_metric == kMissing ||
      col_mask == kMissing) {
    return std::nullopt;
  }

  std::optional<std::string> best;
  unsigned long best_metric = 0;
  while (const std::optional<std::string_view> line = next_line()) {
    const std::vector<std::string_view> fields = SplitFields(*line);
    // Because a line needs at least as many fields as the header, every column index found there
    // is in range for the lines used below.
    if (fields.size() < names.size()) {
      continue;  // malformed or empty line
    }
    const auto dest = ParseNumber(fields[col_dest], 16);
    const auto mask = ParseNumber(fields[col_mask], 16);
    const auto flags = ParseNumber(fields[col_flags], 16);
    const auto metric = ParseNumber(fields[col_metric], 10);
    if (!dest || !mask || !flags || !metric) {
      continue;
    }
    // Only a default route counts: destination 0 and mask 0, both in hexadecimal, with the up flag
    // set.
    if (*dest != 0 || *mask != 0 || (*flags & kRouteUp) == 0) {
      continue;
    }
    // A strict less-than keeps the first of equal metrics, so metrics 100, 50, 50 pick the second
    // line's interface.
    if (!best || *metric < best_metric) {
      best = std::string(fields[col_iface]);
      best_metric = *metric;
    }
  }
  return best;
}

std::optional<size_t> ChoosePrimaryInterface(std::span<const NetworkInterface> interfaces,
                                             std::optional<std::string_view> default_route) {
  // The route's interface is not passed through IsVirtualInterface, so a bridge carrying the
  // default route can still be chosen here.
  if (default_route) {
    for (size_t i = 0; i < interfaces.size(); ++i) {
      const NetworkInterface& candidate = interfaces[i];
      if (candidate.name == *default_route && candidate.ethernet && !candidate.loopback) {
        return i;
      }
    }
  }
  std::optional<size_t> chosen;
  for (size_t i = 0; i < interfaces.size(); ++i) {
    const NetworkInterface& candidate = interfaces[i];
    if (!candidate.ethernet || candidate.loopback || IsVirtualInterface(candidate)) {
      continue;
    }
    // The lowest kernel index wins whatever the order of the list.
    if (!chosen || candidate.index < interfaces[*chosen].index) {
      chosen = i;
    }
  }
  return chosen;
}

std::string FormatMacAddress(const MacAddress& address) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(17);
  for (size_t i = 0; i < address.size(); ++i) {
    if (i != 0) {
      text.push_back('-');
    }
    // High nibble first, so byte 0x3A gives "3a". Six bytes and five dashes fill the 17 reserved
    // characters.
    text.push_back(kHex[address[i] >> 4]);
    text.push_back(kHex[address[i] & 0x0f]);
  }
  return text;
}

std::string PrimaryMacAddressText(std::span<const NetworkInterface> interfaces,
                                  std::optional<std::string_view> default_route) {
  const std::optional<size_t> chosen = ChoosePrimaryInterface(interfaces, default_route);
  if (!chosen) {
    return std::string(kMacAddressFailureText);
  }
  return FormatMacAddress(interfaces[*chosen].address);
}

}  // namespace vantiro_platform
