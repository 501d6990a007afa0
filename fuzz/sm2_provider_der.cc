// Fuzz target: the provider's readers of untrusted DER, reached the way the
// library's callers reach them: EVP_PKEY_decrypt on an SM2Cipher and
// EVP_DigestVerify on an ECDSA-Sig-Value, with a key of our key management.
//
// - Neither accepts the input as genuine: no decryption succeeds without the
//   ciphertext having been made for the key, and no signature verifies over
//   a fixed message (a random-looking input being valid would mean a check
//   is missing).
// - The size query of decryption never exceeds the input.
// Any violation aborts.
#include <openssl/err.h>
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "crypto/sm/provider/provider.h"

namespace {

constexpr size_t kMaxInput = 1 << 12;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "sm2_provider_der: %s\n", what);
    std::abort();
  }
}

EVP_PKEY* Key() {
  static EVP_PKEY* const key = [] {
    Check(smx::PreferProvider(), "the provider does not load");
    EVP_PKEY* k = EVP_PKEY_Q_keygen(nullptr, "provider=smx", "SM2");
    Check(k != nullptr, "no key");
    return k;
  }();
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  EVP_PKEY* key = Key();

  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, "provider=smx");
  Check(ctx != nullptr && EVP_PKEY_decrypt_init(ctx) == 1, "no decryption context");
  size_t len = 0;
  if (EVP_PKEY_decrypt(ctx, nullptr, &len, data, size) == 1) {
    Check(len <= size, "the size query exceeds the input");
    std::vector<uint8_t> out(len == 0 ? 1 : len);
    Check(EVP_PKEY_decrypt(ctx, out.data(), &len, data, size) != 1, "a ciphertext not made for the key decrypts");
  }
  EVP_PKEY_CTX_free(ctx);

  EVP_MD_CTX* md_ctx = EVP_MD_CTX_new();
  static const uint8_t kMessage[] = {'f', 'u', 'z', 'z'};
  Check(md_ctx != nullptr &&
            EVP_DigestVerifyInit_ex(md_ctx, nullptr, "SM3", nullptr, "provider=smx", key, nullptr) == 1,
        "no verification context");
  Check(EVP_DigestVerify(md_ctx, data, size, kMessage, sizeof(kMessage)) != 1, "a signature not made verifies");
  EVP_MD_CTX_free(md_ctx);
  ERR_clear_error();
  return 0;
}
