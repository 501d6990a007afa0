// A stand-in for the logging facade's TRACE, for programs linked with
// -Wl,--wrap=TRACE: every call from the kernel is recorded here instead.
#ifndef SMX_TESTS_LIBS_SMKERNEL_TRACE_RECORDER_H_
#define SMX_TESTS_LIBS_SMKERNEL_TRACE_RECORDER_H_

#include <string>
#include <vector>

namespace smkernel::test {

struct TraceRecord {
  int level;
  std::string format;  // the format argument as given
  std::string text;    // the record as the format and arguments make it
};

// The records since the last Clear, oldest first. For one thread only.
std::vector<TraceRecord>& TraceRecords();
void ClearTraceRecords();
// Whether some record since the last Clear reads exactly `text`.
bool HasTraceLine(const std::string& text);
// Whether some record since the last Clear is the kernel's line of `step` of
// `function`, "(function -- step)", and, when `reason` is given, names that
// reason, "[Reason:reason]"; the file and line in front are not compared.
bool HasStepLine(const std::string& function, const std::string& step, const char* reason = nullptr);

}  // namespace smkernel::test

#endif  // SMX_TESTS_LIBS_SMKERNEL_TRACE_RECORDER_H_
