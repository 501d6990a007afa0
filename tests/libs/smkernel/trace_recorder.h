// A stand-in for the logging facade's TRACE, for programs linked with
// -Wl,--wrap=TRACE and -Wl,--wrap=zara_doza_is_on: every call from the kernel
// is recorded here instead, and the facade reads as on (SetLoggingOn), so the
// kernel and the core compose their lines.
#ifndef SMX_TESTS_LIBS_SMKERNEL_TRACE_RECORDER_H_
#define SMX_TESTS_LIBS_SMKERNEL_TRACE_RECORDER_H_

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "libs/smkernel/ResultCodes.h"

namespace smkernel::test {

struct TraceRecord {
  int level;
  std::string format;  // the format argument as given
  std::string text;    // the record as the format and arguments make it
};

// What zara_doza_is_on answers; true until set otherwise.
void SetLoggingOn(bool on);

// Logging reads as off for the object's lifetime.
class ScopedLoggingOff {
 public:
  ScopedLoggingOff() { SetLoggingOn(false); }
  ~ScopedLoggingOff() { SetLoggingOn(true); }
  ScopedLoggingOff(const ScopedLoggingOff&) = delete;
  ScopedLoggingOff& operator=(const ScopedLoggingOff&) = delete;
};

// The records since the last Clear, oldest first. For one thread only.
std::vector<TraceRecord>& TraceRecords();
void ClearTraceRecords();
// Whether some record since the last Clear reads exactly `text`.
bool HasTraceLine(const std::string& text);
// Whether some record since the last Clear contains `part`.
bool HasTraceContaining(const std::string& part);
// Whether some record since the last Clear is the kernel's line of `step` of
// `function`, "(function -- step)", and, when `reason` is given, names that
// reason, "[Reason:reason]"; the file and line in front are not compared.
bool HasStepLine(const std::string& function, const std::string& step, const char* reason = nullptr);

// A row of a table of kernel calls, each checked for its result and for its
// step line.
struct StepCase {
  const char* name;  // in the test's name when the table is a test's parameters
  std::function<QUZO_RESULT()> run;
  QUZO_RESULT expected;
  const char* function;
  const char* step;
  const char* reason;  // nullptr: the step is traced, and the result says it passed
};

// Clears the records, runs `c` and checks its result and its step line.
void ExpectStepTraced(const StepCase& c);

// The case's name, for INSTANTIATE_TEST_SUITE_P.
std::string StepCaseName(const testing::TestParamInfo<StepCase>& info);

}  // namespace smkernel::test

#endif  // SMX_TESTS_LIBS_SMKERNEL_TRACE_RECORDER_H_
