// The extension's diagnostic log: one line per event on standard error.
//
// The extension handles typed characters and secret values; none of them may
// reach a log. A line is therefore built only from LogName values: fixed
// texts of the program, or names taken from a page message (its message
// name, its key names) after they are cut short and reduced to printable
// ASCII. There is no way to turn an arbitrary runtime string into a
// LogName, so passing a value means writing LogName::FromMessage around it
// on purpose.
#ifndef PLATFORM_DIAGNOSTIC_LOG_H_
#define PLATFORM_DIAGNOSTIC_LOG_H_

#include <cstddef>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantiro_platform {

class LogName {
 public:
  // A fixed text of the program, written as a string literal.
  template <size_t N>
  LogName(const char (&literal)[N]) : text_(literal, N - 1) {}  // NOLINT(google-explicit-constructor)

  // A name that arrived in a page message. Bytes outside printable ASCII
  // (and spaces, so a line splits unambiguously) become '?', and the name is
  // cut to kMaxLen bytes followed by "...". An empty name reads "\"\"".
  static LogName FromMessage(std::string_view name);

  static constexpr size_t kMaxLen = 64;

  std::string_view text() const { return text_; }

 private:
  struct Sanitized {};
  LogName(Sanitized, std::string text) : text_(std::move(text)) {}

  std::string text_;
};

// The key names of a JSON object, in the object's order, as log names; the
// values are never looked at. Anything other than an object has no keys.
std::vector<LogName> KeyNamesOf(const nlohmann::json& dictionary);

// The text of one line, without the line end: `event`, then each name, all
// separated by single spaces.
std::string FormatLogLine(const LogName& event, std::span<const LogName> names);

class DiagnosticLog {
 public:
  virtual ~DiagnosticLog() = default;

  // Writes one line made of `event` and `names` (FormatLogLine).
  virtual void Write(const LogName& event, std::span<const LogName> names) = 0;

  void Write(const LogName& event) { Write(event, std::span<const LogName>()); }
  void Write(const LogName& event, std::initializer_list<LogName> names) {
    Write(event, std::span<const LogName>(names.begin(), names.size()));
  }

  // The line about a page message that gets no reply: `event`, the message
  // name and, when given, the key names of its dictionary (KeyNamesOf). Only
  // names reach the line, never a value of the message.
  void WriteMessageLine(const LogName& event, std::string_view name);
  void WriteMessageLine(const LogName& event, std::string_view name, const nlohmann::json& userInfo);
};

// Writes each line to standard error with a single write(2), so lines from
// several threads or processes sharing the stream don't interleave.
class StderrDiagnosticLog final : public DiagnosticLog {
 public:
  using DiagnosticLog::Write;
  void Write(const LogName& event, std::span<const LogName> names) override;
};

}  // namespace vantiro_platform

#endif  // PLATFORM_DIAGNOSTIC_LOG_H_
