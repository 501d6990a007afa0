// Ownership of OpenSSL-style objects that smx::UniquePtr
// (crypto/sm/common/unique_ptr.h) has no deleter for: the tests' own ASN.1
// types, parameter structures and stacks freed with their elements.
#ifndef SMX_TESTS_SUPPORT_FREE_WITH_H_
#define SMX_TESTS_SUPPORT_FREE_WITH_H_

#include <memory>

namespace smx::test {

// A deleter that calls `Free`.
template <typename T, void (*Free)(T*)>
struct FreeWith {
  void operator()(T* p) const { Free(p); }
};

// A T owned and released with `Free`.
template <typename T, void (*Free)(T*)>
using OwnedPtr = std::unique_ptr<T, FreeWith<T, Free>>;

}  // namespace smx::test

#endif  // SMX_TESTS_SUPPORT_FREE_WITH_H_
