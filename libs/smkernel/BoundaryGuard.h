// The one exception guard of a flat function, shared by the kernel and the
// secure input core.
//
// A flat function (result code, C types, buffers handed out as new[]) runs
// its C++ inside exactly one guard, placed in the flat function itself. The
// members and internal functions beneath it (a handle's members, the
// kernel's C++ layer over spans and SecretBuffer) do not catch again: an
// exception such as std::bad_alloc passes up to the guard, which returns the
// generic failure code with one trace line naming the function the caller
// called.
//
// A function beneath guards only where it is a flat function in its own
// right, with its own promise not to throw: the kernel's exported functions
// and the core's free helpers (GlobalData.h, Misc.h, PublicKeyEncryption.h)
// when the core calls them; or where it cannot let an exception out (a
// destructor, a noexcept signature such as the handle's constructor), which
// says so where it guards.
//
// KernelTrace::Guarded and CoreTrace::Guarded are this guard with their own
// failure line.
#ifndef SMKERNEL_BOUNDARY_GUARD_H_
#define SMKERNEL_BOUNDARY_GUARD_H_

#include <type_traits>

namespace smkernel {

// Runs `body` and returns its result. Any exception it lets out is caught and
// replaced by the result of `on_exception`, which reports the failure (never
// the exception's text, which may carry data) and returns the failure value.
// `on_exception` must not throw.
template <typename Body, typename OnException>
std::invoke_result_t<Body&> GuardBoundary(Body&& body, OnException&& on_exception) noexcept {
  static_assert(std::is_nothrow_invocable_v<OnException&>, "the failure report runs where nothing may throw");
  try {
    return body();
  } catch (...) {
    return on_exception();
  }
}

}  // namespace smkernel

#endif  // SMKERNEL_BOUNDARY_GUARD_H_
