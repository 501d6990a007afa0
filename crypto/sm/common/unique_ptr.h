// Owning smart pointers for OpenSSL objects.
//
// smx::UniquePtr<T> frees its object with the library's own release function.
// Each supported type gets one line below; add a line when a new type is used.
#ifndef SMX_CRYPTO_SM_COMMON_UNIQUE_PTR_H_
#define SMX_CRYPTO_SM_COMMON_UNIQUE_PTR_H_

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/provider.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>

namespace smx {

// Only declared, so UniquePtr<T> fails to compile for any T without a specialisation below.
template <typename T>
struct Deleter;

// Each specialisation passes the pointer to the library's release function; std::unique_ptr calls
// its deleter only for a non-null pointer.
#define SMX_DEFINE_DELETER(type, free_fn)          \
  template <>                                      \
  struct Deleter<type> {                           \
    void operator()(type* p) const { free_fn(p); } \
  }

SMX_DEFINE_DELETER(ASN1_OBJECT, ASN1_OBJECT_free);
SMX_DEFINE_DELETER(ASN1_STRING, ASN1_STRING_free);
// BIO_free_all also frees every BIO chained after this one.
SMX_DEFINE_DELETER(BIO, BIO_free_all);
// BN_clear_free wipes the number before freeing it, which matters for private keys and other
// secret values.
SMX_DEFINE_DELETER(BIGNUM, BN_clear_free);
SMX_DEFINE_DELETER(BN_CTX, BN_CTX_free);
SMX_DEFINE_DELETER(EC_GROUP, EC_GROUP_free);
// EC_POINT_clear_free likewise wipes the point's coordinates before freeing.
SMX_DEFINE_DELETER(EC_POINT, EC_POINT_clear_free);
SMX_DEFINE_DELETER(ECDSA_SIG, ECDSA_SIG_free);
SMX_DEFINE_DELETER(EVP_ASYM_CIPHER, EVP_ASYM_CIPHER_free);
SMX_DEFINE_DELETER(EVP_CIPHER, EVP_CIPHER_free);
SMX_DEFINE_DELETER(EVP_CIPHER_CTX, EVP_CIPHER_CTX_free);
SMX_DEFINE_DELETER(EVP_KDF, EVP_KDF_free);
SMX_DEFINE_DELETER(EVP_KEYMGMT, EVP_KEYMGMT_free);
SMX_DEFINE_DELETER(EVP_KDF_CTX, EVP_KDF_CTX_free);
SMX_DEFINE_DELETER(EVP_MD, EVP_MD_free);
SMX_DEFINE_DELETER(EVP_MD_CTX, EVP_MD_CTX_free);
SMX_DEFINE_DELETER(EVP_PKEY, EVP_PKEY_free);
SMX_DEFINE_DELETER(EVP_PKEY_CTX, EVP_PKEY_CTX_free);
SMX_DEFINE_DELETER(EVP_SIGNATURE, EVP_SIGNATURE_free);
// OSSL_PROVIDER_unload releases the reference that loading the provider returned.
SMX_DEFINE_DELETER(OSSL_PROVIDER, OSSL_PROVIDER_unload);
SMX_DEFINE_DELETER(PBE2PARAM, PBE2PARAM_free);
SMX_DEFINE_DELETER(PBEPARAM, PBEPARAM_free);
SMX_DEFINE_DELETER(PBKDF2PARAM, PBKDF2PARAM_free);
SMX_DEFINE_DELETER(PKCS12, ::PKCS12_free);
SMX_DEFINE_DELETER(PKCS7, ::PKCS7_free);
SMX_DEFINE_DELETER(PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free);
SMX_DEFINE_DELETER(SCRYPT_PARAMS, SCRYPT_PARAMS_free);
SMX_DEFINE_DELETER(X509, X509_free);
SMX_DEFINE_DELETER(X509_CRL, X509_CRL_free);
SMX_DEFINE_DELETER(X509_NAME, X509_NAME_free);
SMX_DEFINE_DELETER(X509_OBJECT, X509_OBJECT_free);
SMX_DEFINE_DELETER(X509_REQ, X509_REQ_free);
// Certificate operations: trust stores and their verification contexts.
SMX_DEFINE_DELETER(X509_STORE, X509_STORE_free);
SMX_DEFINE_DELETER(X509_STORE_CTX, X509_STORE_CTX_free);

#undef SMX_DEFINE_DELETER

// For example, UniquePtr<EVP_MD_CTX> ctx(EVP_MD_CTX_new()) frees the context with EVP_MD_CTX_free
// when ctx goes out of scope.
template <typename T>
using UniquePtr = std::unique_ptr<T, Deleter<T>>;

}  // namespace smx

#endif  // SMX_CRYPTO_SM_COMMON_UNIQUE_PTR_H_
