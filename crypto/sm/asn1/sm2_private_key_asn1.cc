// The SM2_PRIVATEKEY template (sm2_private_key.h). The functions on the
// package's EC key are in sm2_private_key_ec.cc.
#include <openssl/asn1t.h>
#include <openssl/err.h>

#include <cstdint>

#include "crypto/sm/asn1/sm2_private_key.h"
#include "crypto/sm/asn1/unsigned_bignum.h"

// `version` is held as a long and coded by the package's INT64 item, which
// writes every value (its LONG item leaves out one value, and a new structure
// would start with that one) and refuses a non-minimal INTEGER.
static_assert(sizeof(long) == sizeof(int64_t), "SM2_PRIVATEKEY.version is coded as INT64");

namespace {

int CheckPrivateKey(int operation, ASN1_VALUE** pval, const ASN1_ITEM*, void*) {
  if (operation != ASN1_OP_I2D_PRE) return 1;
  const auto* key = reinterpret_cast<const SM2_PRIVATEKEY*>(*pval);
  if (key->privateKey == nullptr || BN_is_negative(key->privateKey)) {
    ERR_raise(ERR_LIB_ASN1, ASN1_R_INVALID_VALUE);
    return 0;
  }
  return 1;
}

}  // namespace

extern "C" {

// The package's template macros, laid out as its own sources lay them out.
// clang-format off
ASN1_SEQUENCE_cb(SM2_PRIVATEKEY, CheckPrivateKey) = {
    ASN1_EMBED(SM2_PRIVATEKEY, version, INT64),
    ASN1_SIMPLE(SM2_PRIVATEKEY, privateKey, SMX_UNSIGNED_BIGNUM),
    ASN1_EXP_OPT(SM2_PRIVATEKEY, parameters, ECPKPARAMETERS, 0),
    ASN1_EXP_OPT(SM2_PRIVATEKEY, publicKey, ASN1_BIT_STRING, 1),
} ASN1_SEQUENCE_END_cb(SM2_PRIVATEKEY, SM2_PRIVATEKEY)

IMPLEMENT_ASN1_FUNCTIONS(SM2_PRIVATEKEY)
// clang-format on

}  // extern "C"
