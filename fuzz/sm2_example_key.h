// The private key the SM2 decryption fuzz targets decrypt with: dB of the
// public-key encryption example, GB/T 32918.4 Appendix A.2 (example curve
// 921).
#ifndef SMX_FUZZ_SM2_EXAMPLE_KEY_H_
#define SMX_FUZZ_SM2_EXAMPLE_KEY_H_

#include <openssl/bn.h>

#include <cstdio>
#include <cstdlib>

namespace smx::fuzz {

inline constexpr char kSm2ExamplePrivateKey[] =
    "1649AB77A00637BD5E2EFE283FBF353534AA7F7CB89463F208DDBC2920BB0DA0";

// The key as a BIGNUM, made on first use and kept for the whole run (the
// targets call it once per input). Aborts with `target`'s name if the key
// text does not parse.
inline const BIGNUM* Sm2ExampleKey(const char* target) {
  static BIGNUM* key = [target] {
    BIGNUM* bn = nullptr;
    if (BN_hex2bn(&bn, kSm2ExamplePrivateKey) != 64) {
      std::fprintf(stderr, "%s: private key\n", target);
      std::abort();
    }
    return bn;
  }();
  return key;
}

}  // namespace smx::fuzz

#endif  // SMX_FUZZ_SM2_EXAMPLE_KEY_H_
