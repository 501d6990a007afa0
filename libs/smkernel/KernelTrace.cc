#include "libs/smkernel/KernelTrace.h"

#include <openssl/err.h>

#include <cstdio>

#include "libs/smkernel/TraceLineWriter.h"
#include "libs_MAC/ZLogMACProj/zara_doza.h"

extern "C" {

int TraceInfo(const char* line) { return TRACE(TRACE_INFO, "%s", line != nullptr ? line : ""); }

int TraceError(const char* line) { return TRACE(TRACE_ERROR, "%s", line != nullptr ? line : ""); }

}  // extern "C"

namespace smkernel {
namespace {

const char* OrNull(const char* text) { return text != nullptr ? text : "(null)"; }

// snprintf has already cut the line to the buffer and ended it with a zero
// byte; a cut line gets its final "\n" back so every record stays one line.
void EndLine(TraceLine& out, int written) {
  if (written >= static_cast<int>(out.size())) {
    out[out.size() - 2] = '\n';
  }
}

}  // namespace

// The line of every successful step, so composed without printf: the same
// text as "[%s(%d)]:(%s -- %s)\t\t--OK\n", cut as above.
TraceLine ComposeOkLine(const char* file, int line, const char* function, const char* step) {
  TraceLine out;
  TraceLineWriter writer(out);
  writer.Literal("[")
      .Text(file)
      .Literal("(")
      .Decimal(line)
      .Literal(")]:(")
      .Text(function)
      .Literal(" -- ")
      .Text(step);
  if (writer.Literal(")\t\t--OK\n").Finish()) out[out.size() - 2] = '\n';
  return out;
}

TraceLine ComposeFailedLine(const char* file, int line, const char* function, const char* step,
                            QUZO_RESULT code, const char* reason) {
  TraceLine out{};
  const int written =
      std::snprintf(out.data(), out.size(), "[%s(%d):](%s -- %s)\t\t--Failed:(0x%08x) [Reason:%s]\n",
                    OrNull(file), line, OrNull(function), OrNull(step), code, OrNull(reason));
  EndLine(out, written);
  return out;
}

TraceLine ComposeOpensslFailedLine(const char* file, int line, const char* function, const char* step,
                                   QUZO_RESULT code, const char* reason, const char* library_error) {
  TraceLine out{};
  const int written = std::snprintf(
      out.data(), out.size(), "[%s(%d):](%s -- %s)\t\t--Failed:(0x%08x) [Reason:%s] Openssl %s\n",
      OrNull(file), line, OrNull(function), OrNull(step), code, OrNull(reason), OrNull(library_error));
  EndLine(out, written);
  return out;
}

LibraryErrorText LastLibraryErrorText() {
  LibraryErrorText text{};
  ERR_error_string_n(ERR_peek_last_error(), text.data(), text.size());
  return text;
}

// Emptying the queue walks all of its slots; looking first costs less, and
// the queue is nearly always empty already.
KernelTrace::KernelTrace(const char* function) noexcept : function_(function) {
  if (ERR_peek_error() != 0) ERR_clear_error();
}

// While logging is off TRACE drops every line at once, so the step lines
// below are not composed: composing those of a keystroke's two SM4 calls
// cost a tenth of the keystroke.
void KernelTrace::Ok(const char* step, SourceLocation where) const noexcept {
  if (zara_doza_is_on() == 0) return;
  TraceInfo(ComposeOkLine(where.file_name(), static_cast<int>(where.line()), function_, step).data());
}

QUZO_RESULT KernelTrace::Failed(const char* step, QUZO_RESULT code, const char* reason,
                                SourceLocation where) const noexcept {
  if (zara_doza_is_on() == 0) return code;
  TraceError(
      ComposeFailedLine(where.file_name(), static_cast<int>(where.line()), function_, step, code, reason)
          .data());
  return code;
}

QUZO_RESULT KernelTrace::OpensslFailed(const char* step, QUZO_RESULT code, const char* reason,
                                       SourceLocation where) const noexcept {
  if (zara_doza_is_on() == 0) return code;
  const LibraryErrorText library_error = LastLibraryErrorText();
  TraceError(ComposeOpensslFailedLine(where.file_name(), static_cast<int>(where.line()), function_, step,
                                      code, reason, library_error.data())
                 .data());
  return code;
}

}  // namespace smkernel
