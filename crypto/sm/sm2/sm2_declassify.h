// Marks a value computed from secrets as public from here on.
//
// The constant-time check of SM2 (tests/crypto/sm/sm2/sm2_ct_check.cc) runs
// the secret-handling code under Valgrind's memcheck with the secrets marked
// undefined, so every branch or memory index that depends on them is
// reported. A few results may be published and branched on: the outcome of a
// range check of k or d, whether r, s or the key stream came out zero, whether
// C3 matched, and the signature and ciphertext themselves. Declassify tells
// memcheck so; outside Valgrind the client request is a handful of
// instructions that do nothing.
#ifndef SMX_CRYPTO_SM_SM2_SM2_DECLASSIFY_H_
#define SMX_CRYPTO_SM_SM2_SM2_DECLASSIFY_H_

#include <cstddef>

#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define SMX_SM2_HAVE_MEMCHECK 1
#endif

namespace smx::sm2 {

inline void Declassify(const void* p, size_t len) {
#if defined(SMX_SM2_HAVE_MEMCHECK)
  (void)VALGRIND_MAKE_MEM_DEFINED(p, len);
#else
  (void)p;
  (void)len;
#endif
}

// The value of `v`, public from here on.
template <typename T>
T Declassified(T v) {
  Declassify(&v, sizeof(v));
  return v;
}

}  // namespace smx::sm2

#endif  // SMX_CRYPTO_SM_SM2_SM2_DECLASSIFY_H_
