#include "ZODKit/Src/CoreTrace.h"

#include <cstring>

#include "libs/smkernel/TraceLineWriter.h"
#include "libs_MAC/ZLogMACProj/zara_doza.h"

namespace zodkit {

// Composed without printf: a keystroke writes a few dozen of these lines, and
// printf-style formatting of them cost more than the keystroke's
// cryptography. The text is that of "%s - %s success" and
// "%s - %s failed(0x%08x)", cut to the buffer.
StepLine ComposeStepOkLine(const char* function, const char* step) {
  StepLine line;
  smkernel::TraceLineWriter(line).Text(function).Literal(" - ").Text(step).Literal(" success").Finish();
  return line;
}

StepLine ComposeStepFailedLine(const char* function, const char* step, QUZO_RESULT code) {
  StepLine line;
  smkernel::TraceLineWriter(line)
      .Text(function)
      .Literal(" - ")
      .Text(step)
      .Literal(" failed(0x")
      .Hex8(code)
      .Literal(")")
      .Finish();
  return line;
}

CoreTrace::CoreTrace(const char* function) noexcept : function_(function != nullptr ? function : "(null)") {}

// While logging is off TRACE drops every line at once, so none is composed,
// not even measured: composing the lines of a keystroke cost a fifth of its
// time.
void CoreTrace::Ok(const char* step) const noexcept {
  if (zara_doza_is_on() == 0) return;
  if (step == nullptr) step = "(null)";
  OkLine(step, std::strlen(step));
}

void CoreTrace::OkLine(const char* step, size_t step_len) const noexcept {
  if (zara_doza_is_on() == 0) return;
  StepLine line;
  smkernel::TraceLineWriter(line)
      .Text(function_)
      .Literal(" - ")
      .Bytes(step, step_len)
      .Literal(" success")
      .Finish();
  TRACE(TRACE_INFO, "%s", line.data());
}

QUZO_RESULT CoreTrace::Failed(const char* step, QUZO_RESULT code) const noexcept {
  if (zara_doza_is_on() == 0) return code;
  TRACE(TRACE_ERROR, "%s", ComposeStepFailedLine(function_, step, code).data());
  return code;
}

}  // namespace zodkit
