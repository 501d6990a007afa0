// A diagnostic log for tests: keeps every line instead of writing it.
#ifndef PLATFORM_RECORDING_DIAGNOSTIC_LOG_H_
#define PLATFORM_RECORDING_DIAGNOSTIC_LOG_H_

#include <span>
#include <string>
#include <vector>

#include "platform/DiagnosticLog.h"

namespace vantiro_platform {

class RecordingDiagnosticLog final : public DiagnosticLog {
 public:
  using DiagnosticLog::Write;
  void Write(const LogName& event, std::span<const LogName> names) override {
    lines.push_back(FormatLogLine(event, names));
  }

  std::vector<std::string> lines;  // each line as FormatLogLine gives it
};

}  // namespace vantiro_platform

#endif  // PLATFORM_RECORDING_DIAGNOSTIC_LOG_H_
