/* Trace lines of the crypto kernel.
 *
 * Every step of a kernel operation reports itself with one line of at most
 * 511 characters: success lines go to TraceInfo (level 3), failure lines to
 * TraceError (level 1). The flat calls below are C; the C++ part composes the
 * lines and captures the step's source file and line, and composes nothing
 * while logging is off (zara_doza_is_on), as TRACE would drop the line. */
#ifndef SMKERNEL_KERNEL_TRACE_H_
#define SMKERNEL_KERNEL_TRACE_H_

#include "libs/smkernel/ResultCodes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Writes `line` unchanged (a '%' in it is no format directive) through the
 * logging facade's TRACE at level 3, information. `line` is borrowed; NULL
 * writes an empty line. Returns TRACE's result: 0, or the facade's code, e.g.
 * QUZO_LOG_E_NOT_INITIALIZED while logging is off. */
int TraceInfo(const char* line);

/* As TraceInfo, at level 1, error. */
int TraceError(const char* line);

#ifdef __cplusplus
}  // extern "C"

#include <array>
#include <cstddef>

#include "libs/smkernel/BoundaryGuard.h"

namespace smkernel {

// Size of the buffer every line is composed in, terminating zero included.
inline constexpr size_t kTraceLineSize = 512;
using TraceLine = std::array<char, kTraceLineSize>;

// The source file and line of a call, captured by a default argument.
// SourceLocation would do, but clang 14 (the fuzzing compiler) lacks
// it; the builtins below are what it is made of in both compilers.
class SourceLocation {
 public:
  static constexpr SourceLocation current(const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    return SourceLocation(file, line);
  }
  constexpr const char* file_name() const { return file_; }
  constexpr unsigned line() const { return static_cast<unsigned>(line_); }

 private:
  constexpr SourceLocation(const char* file, int line) : file_(file), line_(line) {}
  const char* file_;
  int line_;
};

// Room for the crypto library's text of one error code.
inline constexpr size_t kLibraryErrorTextSize = 256;
using LibraryErrorText = std::array<char, kLibraryErrorTextSize>;

// The three step lines, composed into a zeroed buffer. A line that would not
// fit is cut; a cut line still ends with "\n", so no line exceeds 511
// characters. NULL strings are written as "(null)".
//   success: "[file(line)]:(function -- step)\t\t--OK\n"
//   failure: "[file(line):](function -- step)\t\t--Failed:(0xcode) [Reason:reason]\n"
//   library: as failure, with " Openssl <library_error>" before the "\n".
TraceLine ComposeOkLine(const char* file, int line, const char* function, const char* step);
TraceLine ComposeFailedLine(const char* file, int line, const char* function, const char* step,
                            QUZO_RESULT code, const char* reason);
TraceLine ComposeOpensslFailedLine(const char* file, int line, const char* function, const char* step,
                                   QUZO_RESULT code, const char* reason, const char* library_error);

// The crypto library's text for the calling thread's most recent error, read
// without taking it off the error queue. Uses a local buffer: the static one
// of ERR_error_string is shared by every thread.
LibraryErrorText LastLibraryErrorText();

// The trace of one kernel operation: construct it first, then report each
// step in one line. The source file and line of the reporting call are
// captured automatically.
//
//   smkernel::KernelTrace trace("CalculateHash");
//   if (1 != EVP_DigestInit_ex(ctx, md, nullptr))
//     return trace.OpensslFailed("EVP_DigestInit_ex", QUZO_E_FAIL, "1 != nResult");
//   trace.Ok("EVP_DigestInit_ex");
class KernelTrace {
 public:
  // `function` is the operation's name and must outlive the object. Empties
  // the calling thread's error queue, so a failure line never shows an error
  // left over from an earlier call; report a library failure right after the
  // failing call.
  explicit KernelTrace(const char* function) noexcept;

  KernelTrace(const KernelTrace&) = delete;
  KernelTrace& operator=(const KernelTrace&) = delete;

  // Traces the success line of `step` at level 3.
  void Ok(const char* step, SourceLocation where = SourceLocation::current()) const noexcept;

  // Traces the failure line of `step` at level 1 and returns `code`, so that a
  // failing step reads `return trace.Failed(...)`.
  QUZO_RESULT Failed(const char* step, QUZO_RESULT code, const char* reason,
                     SourceLocation where = SourceLocation::current()) const noexcept;

  // As Failed, adding the crypto library's text of its most recent error.
  QUZO_RESULT OpensslFailed(const char* step, QUZO_RESULT code, const char* reason,
                            SourceLocation where = SourceLocation::current()) const noexcept;

  // Runs `body` (returning a QUZO_RESULT) and returns its result: the one
  // guard of a flat function (BoundaryGuard.h). No exception leaves: one
  // (std::bad_alloc, say) becomes QUZO_E_FAIL with a failure line naming the
  // operation, never the exception's text, which may carry data.
  template <typename Body>
  QUZO_RESULT Guarded(Body&& body, SourceLocation where = SourceLocation::current()) const noexcept {
    return GuardBoundary(
        body, [&]() noexcept { return Failed("Unexpected exception", QUZO_E_FAIL, "catch (...)", where); });
  }

 private:
  const char* function_;
};

}  // namespace smkernel

#endif  // __cplusplus

#endif /* SMKERNEL_KERNEL_TRACE_H_ */
