/*
 * Builds diagnostic lines only from LogName values. FromMessage cuts a message name to kMaxLen
 * bytes and masks unprintable bytes. KeyNamesOf turns a JSON object's keys into such names, and
 * FormatLogLine joins them with single spaces. WriteMessageLine puts the message name first and
 * the key names after it, then hands them to the virtual Write. The standard-error implementation
 * sends the finished line with write(2).
 */
#include "platform/DiagnosticLog.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace vantiro_platform {

LogName LogName::FromMessage(std::string_view name) {
  if (name.empty()) {
    // An empty name would leave nothing between two spaces, so it is written as two quote
    // characters instead.
    return LogName(Sanitized{}, "\"\"");
  }
  std::string text;
  const size_t kept = name.size() > kMaxLen ? kMaxLen : name.size();
  text.reserve(kept + 3);
  for (size_t i = 0; i < kept; ++i) {
    const auto byte = static_cast<uint8_t>(name[i]);
    // 0x20 is excluded too, so a space cannot split one name into two fields: "a b" becomes "a?b".
    text.push_back(byte > 0x20 && byte < 0x7f ? static_cast<char>(byte) : '?');
  }
  // A 70-byte name keeps 64 bytes and gets "...", 67 bytes in all, which the reserve above covers.
  if (kept < name.size()) {
    text += "...";
  }
  return LogName(Sanitized{}, std::move(text));
}

std::vector<LogName> KeyNamesOf(const nlohmann::json& dictionary) {
  std::vector<LogName> names;
  if (!dictionary.is_object()) {
    return names;
  }
  names.reserve(dictionary.size());
  for (const auto& item : dictionary.items()) {
    names.push_back(LogName::FromMessage(item.key()));
  }
  return names;
}

std::string FormatLogLine(const LogName& event, std::span<const LogName> names) {
  std::string line(event.text());
  for (const LogName& name : names) {
    line.push_back(' ');
    line += name.text();
  }
  return line;
}

void DiagnosticLog::WriteMessageLine(const LogName& event, std::string_view name) {
  Write(event, {LogName::FromMessage(name)});
}

void DiagnosticLog::WriteMessageLine(const LogName& event, std::string_view name,
                                     const nlohmann::json& userInfo) {
  // The message name comes first; the keys follow in the object's order.
  std::vector<LogName> names{LogName::FromMessage(name)};
  for (LogName& key : KeyNamesOf(userInfo)) {
    names.push_back(std::move(key));
  }
  Write(event, names);
}

void StderrDiagnosticLog::Write(const LogName& event, std::span<const LogName> names) {
  std::string line = FormatLogLine(event, names);
  line.push_back('\n');
  // Nothing useful can be done when standard error is gone; a short write is
  // finished, an interrupted one retried.
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;
    }
    done += static_cast<size_t>(n);
  }
}

}  // namespace vantiro_platform
