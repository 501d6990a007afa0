// Fuzz target: the SM2 private-key readers on arbitrary bytes.
//
// - d2i_SM2PrivateKey either refuses or gives a usable key pair: a private
//   key in 1..n-1 and a public point on the curve equal to d*G.
// - Such a key is written by i2d_SM2PrivateKey and reads back to the same
//   private key and point.
// - smx::d2i_PrivateKey reads everything d2i_SM2PrivateKey reads, and leaves
//   the error queue as it found it on success, with one error on refusal.
// Any violation aborts.
//
// Built with deprecation warnings allowed: EC_KEY is deprecated in 3.0.
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "crypto/sm/asn1/private_key_reader.h"
#include "crypto/sm/asn1/sm2_private_key.h"

namespace {

constexpr size_t kMaxInput = 1 << 14;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "sm2_private_key_der: %s\n", what);
    std::abort();
  }
}

void CheckUsable(const EC_KEY* key) {
  const EC_GROUP* group = EC_KEY_get0_group(key);
  const BIGNUM* d = EC_KEY_get0_private_key(key);
  const EC_POINT* pub = EC_KEY_get0_public_key(key);
  Check(group != nullptr && d != nullptr && pub != nullptr, "a part of the key is missing");
  Check(!BN_is_zero(d) && !BN_is_negative(d) && BN_cmp(d, EC_GROUP_get0_order(group)) < 0, "d out of range");
  Check(EC_KEY_check_key(key) == 1, "the key pair does not check");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  ERR_clear_error();
  const unsigned char* p = data;
  EC_KEY* key = d2i_SM2PrivateKey(nullptr, &p, static_cast<long>(size));
  const bool sm2_form = key != nullptr;
  if (sm2_form) {
    CheckUsable(key);
    unsigned char* der = nullptr;
    const int len = i2d_SM2PrivateKey(key, &der);
    Check(len > 0, "a key read does not write");
    const unsigned char* q = der;
    EC_KEY* again = d2i_SM2PrivateKey(nullptr, &q, len);
    Check(again != nullptr && q == der + len, "the key written does not read back whole");
    Check(BN_cmp(EC_KEY_get0_private_key(key), EC_KEY_get0_private_key(again)) == 0 &&
              EC_POINT_cmp(EC_KEY_get0_group(key), EC_KEY_get0_public_key(key), EC_KEY_get0_public_key(again),
                           nullptr) == 0,
          "the key changed through writing");
    EC_KEY_free(again);
    OPENSSL_free(der);
    EC_KEY_free(key);
  }
  ERR_clear_error();

  p = data;
  EVP_PKEY* pkey = smx::d2i_PrivateKey(EVP_PKEY_EC, nullptr, &p, static_cast<long>(size));
  if (pkey != nullptr) {
    Check(ERR_peek_error() == 0, "a successful read left errors");
    EVP_PKEY_free(pkey);
  } else {
    Check(!sm2_form, "the reader refused an SM2 private key");
    Check(p == data, "the cursor moved on failure");
    Check(ERR_get_error() != 0 && ERR_get_error() == 0, "a refusal does not leave exactly one error");
  }
  ERR_clear_error();
  return 0;
}
