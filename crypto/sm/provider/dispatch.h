// The provider's dispatch tables, one per algorithm, defined in the file of
// its operation and collected by the provider's entry file.
#ifndef SMX_CRYPTO_SM_PROVIDER_DISPATCH_H_
#define SMX_CRYPTO_SM_PROVIDER_DISPATCH_H_

#include <openssl/core_dispatch.h>

namespace smx::provider {

// A function as a dispatch table slot. The library casts it back to the
// slot's OSSL_FUNC_*_fn type, which every implementation is declared with.
template <typename Fn>
void (*Slot(Fn* fn))(void) {
  return reinterpret_cast<void (*)(void)>(fn);
}

extern const OSSL_DISPATCH kSm3Functions[];
extern const OSSL_DISPATCH kZucFunctions[];
extern const OSSL_DISPATCH kSm4CbcFunctions[];
extern const OSSL_DISPATCH kSm2KeymgmtFunctions[];
extern const OSSL_DISPATCH kSm2SignatureFunctions[];
extern const OSSL_DISPATCH kSm2AsymCipherFunctions[];

}  // namespace smx::provider

#endif  // SMX_CRYPTO_SM_PROVIDER_DISPATCH_H_
