#include "crypto/sm/kdf/sm2_kdf.h"

#include <openssl/crypto.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "crypto/sm/sm3/sm3.h"

namespace {

// Owns an OPENSSL_malloc'd key-stream buffer and wipes it on release.
struct ScratchFree {
  size_t len;
  void operator()(unsigned char *p) const { OPENSSL_clear_free(p, len); }
};

// Wipes an SM3 context that absorbed the secret when it goes out of scope.
struct ContextWipe {
  SM3_CTX *ctx;
  ~ContextWipe() { OPENSSL_cleanse(ctx, sizeof(*ctx)); }
};

}  // namespace

extern "C" {

int _SM2_KDF(const unsigned char *Z, unsigned int zlen, int klen, unsigned char *out) {
  if (klen <= 0 || out == nullptr || (Z == nullptr && zlen != 0)) {
    return 0;
  }
  // n = ceil(klen / 256) hash blocks. Computed unsigned: klen + 255 would
  // overflow an int for klen near INT_MAX. n < 2^24, so the 32-bit counter
  // never wraps.
  const uint32_t num_blocks = (static_cast<uint32_t>(klen) + 255u) / 256u;
  const size_t scratch_len = static_cast<size_t>(num_blocks) * SM3_DIGEST_LENGTH;
  std::unique_ptr<unsigned char, ScratchFree> scratch(
      static_cast<unsigned char *>(OPENSSL_malloc(scratch_len)), ScratchFree{scratch_len});
  if (!scratch) {
    return 0;
  }

  // Z is the same for every counter, so it is absorbed once and the state
  // after it is copied for each counter value.
  SM3_CTX after_z;
  SM3_CTX ctx;
  const ContextWipe wipe_after_z{&after_z};
  const ContextWipe wipe_ctx{&ctx};
  SM3_Init(&after_z);
  SM3_Update(&after_z, Z, zlen);
  for (uint32_t ct = 1; ct <= num_blocks; ++ct) {
    const unsigned char counter[4] = {static_cast<unsigned char>(ct >> 24),
                                      static_cast<unsigned char>(ct >> 16),
                                      static_cast<unsigned char>(ct >> 8), static_cast<unsigned char>(ct)};
    std::memcpy(&ctx, &after_z, sizeof(ctx));
    SM3_Update(&ctx, counter, sizeof(counter));
    SM3_Final(scratch.get() + static_cast<size_t>(ct - 1) * SM3_DIGEST_LENGTH, &ctx);
  }
  std::memcpy(out, scratch.get(), static_cast<size_t>(klen) / 8);
  return 1;
}

int _SM2_IsAllZero(const unsigned char *buf, int len) {
  if (len < 1) {
    return 1;
  }
  if (buf == nullptr) {
    return 0;
  }
  for (int i = 0; i < len; ++i) {
    if (buf[i] != 0) {
      return 0;
    }
  }
  return 1;
}

}  // extern "C"
