#include "crypto/sm/asn1/sm2_cipher.h"

#include <openssl/asn1t.h>
#include <openssl/err.h>

#include "crypto/sm/asn1/unsigned_bignum.h"

namespace {

// Bytes of a coordinate and of C3 on the 256-bit curves (GB/T 32918.4 §6.1).
constexpr int kNumberLen = 32;
constexpr int kHashLen = 32;

bool IsCoordinate(const BIGNUM* bn) {
  return bn != nullptr && !BN_is_negative(bn) && BN_num_bytes(bn) <= kNumberLen;
}

// The checks of sm2_cipher.h, run after decoding and before encoding.
int CheckCipher(int operation, ASN1_VALUE** pval, const ASN1_ITEM*, void*) {
  if (operation != ASN1_OP_D2I_POST && operation != ASN1_OP_I2D_PRE) return 1;
  const auto* cipher = reinterpret_cast<const SM2Cipher*>(*pval);
  if (!IsCoordinate(cipher->XCoordinate) || !IsCoordinate(cipher->YCoordinate) || cipher->HASH == nullptr ||
      ASN1_STRING_length(cipher->HASH) != kHashLen || cipher->cipherText == nullptr) {
    ERR_raise(ERR_LIB_ASN1, ASN1_R_INVALID_VALUE);
    return 0;
  }
  return 1;
}

}  // namespace

extern "C" {

// The package's template macros, laid out as its own sources lay them out.
// clang-format off
ASN1_SEQUENCE_cb(SM2Cipher, CheckCipher) = {
    ASN1_SIMPLE(SM2Cipher, XCoordinate, SMX_UNSIGNED_BIGNUM_256),
    ASN1_SIMPLE(SM2Cipher, YCoordinate, SMX_UNSIGNED_BIGNUM_256),
    ASN1_SIMPLE(SM2Cipher, HASH, ASN1_OCTET_STRING),
    ASN1_SIMPLE(SM2Cipher, cipherText, ASN1_OCTET_STRING),
} ASN1_SEQUENCE_END_cb(SM2Cipher, SM2Cipher)

IMPLEMENT_ASN1_FUNCTIONS(SM2Cipher)
// clang-format on

}  // extern "C"
