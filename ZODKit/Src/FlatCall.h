// The shape of the flat interface's handle functions (ZODKit.h,
// ZODKitVariants.h): check the handle against the registry, call the member,
// trace the outcome, pass the member's code on unchanged. Internal to the
// core's flat functions.
#ifndef ZODKIT_SRC_FLAT_CALL_H_
#define ZODKIT_SRC_FLAT_CALL_H_

#include "ZODKit/Src/CoreTrace.h"
#include "ZODKit/Src/ZODHandle.h"
#include "ZODKit/Src/ZODHandleRegistry.h"
#include "libs/smkernel/ResultCodes.h"

namespace zodkit {

inline constexpr char kCheckHandle[] = "Check pZODHandle invalid";
inline constexpr char kCheckSrcHandle[] = "Check pSrcZODHandle invalid";
inline constexpr char kCheckDstHandle[] = "Check pDstZODHandle invalid";

// Checks the handle (traced as `check_step`) and runs `member` on it; the
// member's result is returned as it is, with no outcome line. This is the
// call's one exception guard: the members do not catch, so an exception
// anywhere below becomes QUZO_E_FAIL with one line naming `function`.
template <typename Member>
QUZO_RESULT CallMemberPlain(const char* function, const void* pZODHandle, Member&& member,
                            const char* check_step = kCheckHandle) {
  const CoreTrace trace(function);
  return trace.Guarded([&]() -> QUZO_RESULT {
    const ZODHandleLease handle = FindZODHandle(pZODHandle);
    if (!handle) return trace.Failed(check_step, ZOD_E_INVALID_HANDLE);
    trace.Ok(check_step);
    return member(*handle);
  });
}

// As CallMemberPlain, with the member's outcome traced under `step`.
template <typename Member>
QUZO_RESULT CallMember(const char* function, const char* step, const void* pZODHandle, Member&& member,
                       const char* check_step = kCheckHandle) {
  const CoreTrace trace(function);
  return CallMemberPlain(
      function, pZODHandle,
      [&](ZODHandle& handle) -> QUZO_RESULT {
        const QUZO_RESULT result = member(handle);
        if (result != QUZO_OK) return trace.Failed(step, result);
        trace.Ok(step);
        return QUZO_OK;
      },
      check_step);
}

}  // namespace zodkit

#endif  // ZODKIT_SRC_FLAT_CALL_H_
