// Fuzz target: the fast RSA key reader (RSAPrivateKeyReader.h) on arbitrary
// bytes taken as an RSAPrivateKey.
//
// - Whenever ReadRsaPrivateKey gives a key, the package reads the same bytes
//   (d2i_PrivateKey, and EVP_PKCS82PKEY under rsaEncryption) to a key equal
//   to it, every number the same, and writes it back byte for byte: the
//   reader takes canonical DER only.
// - FastPkcs8RsaKey under rsaEncryption gives a key exactly when
//   ReadRsaPrivateKey does; a refusal leaves the error queue empty.
// Any violation aborts.
//
// Seeds: the RSAPrivateKey shape with arbitrary numbers that form no key
// (one-byte and 64-byte moduli), whole and bent (version 1, trailing byte,
// negative and non-minimal INTEGERs): the reader checks the shape, not the
// arithmetic, so no private key is needed.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "crypto/sm/common/unique_ptr.h"
#include "libs/smkernel/RSAPrivateKeyReader.h"

namespace {

constexpr size_t kMaxInput = 1 << 14;

constexpr const char* kNumberNames[] = {
    OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,
    OSSL_PKEY_PARAM_RSA_D,         OSSL_PKEY_PARAM_RSA_FACTOR1,
    OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
    OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1,
};

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "rsa_private_key_der: %s\n", what);
    std::abort();
  }
}

bool SameNumbers(const EVP_PKEY* a, const EVP_PKEY* b) {
  for (const char* name : kNumberNames) {
    BIGNUM* x = nullptr;
    BIGNUM* y = nullptr;
    const bool got = EVP_PKEY_get_bn_param(a, name, &x) == 1 && EVP_PKEY_get_bn_param(b, name, &y) == 1;
    const bool same = got && BN_cmp(x, y) == 0;
    BN_clear_free(x);
    BN_clear_free(y);
    if (!same) return false;
  }
  return true;
}

// A PrivateKeyInfo of rsaEncryption, NULL parameters, over `data`.
smx::UniquePtr<PKCS8_PRIV_KEY_INFO> Pkcs8Around(const uint8_t* data, size_t size) {
  smx::UniquePtr<PKCS8_PRIV_KEY_INFO> p8(PKCS8_PRIV_KEY_INFO_new());
  auto* copy = static_cast<unsigned char*>(OPENSSL_malloc(size == 0 ? 1 : size));
  if (p8 == nullptr || copy == nullptr) {
    OPENSSL_free(copy);
    return nullptr;
  }
  if (size != 0) std::memcpy(copy, data, size);
  if (PKCS8_pkey_set0(p8.get(), OBJ_nid2obj(NID_rsaEncryption), 0, V_ASN1_NULL, nullptr, copy,
                      static_cast<int>(size)) != 1) {
    OPENSSL_free(copy);
    return nullptr;
  }
  return p8;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  ERR_clear_error();
  const smx::UniquePtr<EVP_PKEY> ours = smkernel::ReadRsaPrivateKey({data, size});
  Check(ERR_peek_error() == 0, "the reader left an error queued");
  const smx::UniquePtr<PKCS8_PRIV_KEY_INFO> p8 = Pkcs8Around(data, size);
  Check(p8 != nullptr, "PKCS8_pkey_set0");
  const smx::UniquePtr<EVP_PKEY> ours_p8 = smkernel::FastPkcs8RsaKey(p8.get());
  Check((ours != nullptr) == (ours_p8 != nullptr), "the PKCS#8 path disagrees with the reader");
  if (ours == nullptr) return 0;
  Check(EVP_PKEY_eq(ours.get(), ours_p8.get()) == 1, "the PKCS#8 path gave another key");

  const unsigned char* in = data;
  const smx::UniquePtr<EVP_PKEY> theirs(d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &in, static_cast<long>(size)));
  Check(theirs != nullptr, "d2i_PrivateKey refused what the reader read");
  Check(EVP_PKEY_eq(ours.get(), theirs.get()) == 1 && SameNumbers(ours.get(), theirs.get()),
        "d2i_PrivateKey read another key");
  const smx::UniquePtr<EVP_PKEY> theirs_p8(EVP_PKCS82PKEY(p8.get()));
  Check(theirs_p8 != nullptr, "EVP_PKCS82PKEY refused what the reader read");
  Check(EVP_PKEY_eq(ours.get(), theirs_p8.get()) == 1 && SameNumbers(ours.get(), theirs_p8.get()),
        "EVP_PKCS82PKEY read another key");

  unsigned char* der = nullptr;
  const int der_len = i2d_PrivateKey(ours.get(), &der);
  Check(der_len >= 0 && static_cast<size_t>(der_len) == size && std::memcmp(der, data, size) == 0,
        "the key does not write back to its bytes");
  OPENSSL_clear_free(der, static_cast<size_t>(der_len < 0 ? 0 : der_len));
  ERR_clear_error();
  return 0;
}
