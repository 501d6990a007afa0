/*
 * Stands in for the logging facade's TRACE and zara_doza_is_on in programs linked with --wrap,
 * storing each formatted call in one process-wide vector. Tests clear that vector, run kernel
 * code, then search the stored text for an exact line, a substring, or a "(function -- step)" line
 * with an optional "[Reason:...]".
 */
#include "tests/libs/smkernel/trace_recorder.h"

#include <cstdarg>
#include <cstdio>

#include "libs_MAC/ZLogMACProj/zara_doza.h"

namespace smkernel::test {

namespace {
// Read by __wrap_zara_doza_is_on; starting true makes the kernel compose its lines.
bool logging_on = true;
}  // namespace

void SetLoggingOn(bool on) { logging_on = on; }

std::vector<TraceRecord>& TraceRecords() {
  static std::vector<TraceRecord> records;
  return records;
}

void ClearTraceRecords() { TraceRecords().clear(); }

bool HasTraceLine(const std::string& text) {
  for (const TraceRecord& record : TraceRecords()) {
    if (record.text == text) return true;
  }
  return false;
}

bool HasTraceContaining(const std::string& part) {
  for (const TraceRecord& record : TraceRecords()) {
    if (record.text.find(part) != std::string::npos) return true;
  }
  return false;
}

bool HasStepLine(const std::string& function, const std::string& step, const char* reason) {
  const std::string call = "(" + function + " -- " + step + ")";
  // With no reason, `why` stays empty and is never searched, so only `call` must match.
  const std::string why = reason == nullptr ? std::string() : "[Reason:" + std::string(reason) + "]";
  for (const TraceRecord& record : TraceRecords()) {
    // Both pieces must sit in one record: "(Open -- check)" in one record and "[Reason:busy]" in
    // another is no match.
    if (record.text.find(call) != std::string::npos &&
        (reason == nullptr || record.text.find(why) != std::string::npos)) {
      return true;
    }
  }
  return false;
}

void ExpectStepTraced(const StepCase& c) {
  // Clearing first keeps a line from an earlier case from passing this one.
  ClearTraceRecords();
  EXPECT_EQ(c.run(), c.expected) << c.name;
  EXPECT_TRUE(HasStepLine(c.function, c.step, c.reason))
      << c.name << ": " << c.step << " / " << (c.reason == nullptr ? "(any reason)" : c.reason);
}

std::string StepCaseName(const testing::TestParamInfo<StepCase>& info) { return info.param.name; }

}  // namespace smkernel::test

extern "C" int __wrap_zara_doza_is_on(void);
extern "C" int __wrap_zara_doza_is_on(void) { return smkernel::test::logging_on ? 1 : 0; }

extern "C" int __wrap_TRACE(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

extern "C" int __wrap_TRACE(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // Measures the length on a copy, because `args` can be consumed only once.
  const int len = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // A negative length from a format error gives an empty text, which is still recorded.
  std::string text(len > 0 ? static_cast<size_t>(len) : 0, '\0');
  if (len > 0) {
    // The size plus one leaves room for the terminating NUL that vsnprintf writes.
    std::vsnprintf(text.data(), text.size() + 1, format, args);
  }
  va_end(args);
  smkernel::test::TraceRecords().push_back({level, format, text});
  // As the facade answers while logging is off.
  return QUZO_LOG_E_NOT_INITIALIZED;
}
