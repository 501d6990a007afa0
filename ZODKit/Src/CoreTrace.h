// Step lines of the secure input core.
//
// Every step of a core operation reports itself with one line, composed into
// a zeroed 512-byte buffer and handed to the logging facade's TRACE as the
// argument of a "%s" format, so a '%' in a step text is written unchanged:
//   success, level 3: "<function> - <step> success"
//   failure, level 1: "<function> - <step> failed(0x<code>)"
// A line that would not fit is cut at 511 characters. TRACE's own result is
// ignored. While logging is off (zara_doza_is_on) no line is composed: TRACE
// would drop it unread.
#ifndef ZODKIT_SRC_CORE_TRACE_H_
#define ZODKIT_SRC_CORE_TRACE_H_

#include <array>
#include <cstddef>

#include "libs/smkernel/BoundaryGuard.h"
#include "libs/smkernel/ResultCodes.h"

namespace zodkit {

inline constexpr size_t kStepLineSize = 512;
using StepLine = std::array<char, kStepLineSize>;

// The two line forms; NULL strings are written as "(null)".
StepLine ComposeStepOkLine(const char* function, const char* step);
StepLine ComposeStepFailedLine(const char* function, const char* step, QUZO_RESULT code);

// The trace of one core operation:
//
//   zodkit::CoreTrace trace("InsertCharacter");
//   if (bytes == nullptr)
//     return trace.Failed("Check pbyInsertedContent and nInsertedContentSize", QUZO_E_INVALIDARG);
//   trace.Ok("GetSrcValue");
class CoreTrace {
 public:
  // `function` is the operation's name and must outlive the object.
  explicit CoreTrace(const char* function) noexcept;

  CoreTrace(const CoreTrace&) = delete;
  CoreTrace& operator=(const CoreTrace&) = delete;

  // Traces the success line of `step` at level 3.
  void Ok(const char* step) const noexcept;
  // The same for a literal step text, whose length is known.
  template <size_t M>
  void Ok(const char (&step)[M]) const noexcept {
    OkLine(step, M - 1);
  }

  // Traces the failure line of `step` at level 1 and returns `code`.
  QUZO_RESULT Failed(const char* step, QUZO_RESULT code) const noexcept;

  // Runs `body` (returning a QUZO_RESULT) and returns its result: the one
  // guard of a flat function (libs/smkernel/BoundaryGuard.h). An exception
  // (std::bad_alloc, say) becomes QUZO_E_FAIL with a failure line that names
  // the operation, never the exception's text.
  template <typename Body>
  QUZO_RESULT Guarded(Body&& body) const noexcept {
    return smkernel::GuardBoundary(body,
                                   [this]() noexcept { return Failed("Unexpected exception", QUZO_E_FAIL); });
  }

 private:
  void OkLine(const char* step, size_t step_len) const noexcept;

  const char* function_;
};

}  // namespace zodkit

#endif  // ZODKIT_SRC_CORE_TRACE_H_
