// Reading a traditional EC private key in either of its two DER forms.
//
// The package's decoder of the traditional "EC PRIVATE KEY" form knows only
// RFC 5915's ECPrivateKey (privateKey an OCTET STRING) and cannot be changed.
// This reader tries it first and then, on the same bytes, the SM2 form
// SM2_PRIVATEKEY (privateKey an INTEGER, sm2_private_key.h).
#ifndef SMX_CRYPTO_SM_ASN1_PRIVATE_KEY_READER_H_
#define SMX_CRYPTO_SM_ASN1_PRIVATE_KEY_READER_H_

#include <openssl/evp.h>

namespace smx {

// The package's d2i_PrivateKey, extended for type EVP_PKEY_EC and
// EVP_PKEY_SM2: when the package's decoder refuses the bytes, they are read
// as SM2_PRIVATEKEY, and the key is then what the package's decoder gives
// for the same key in RFC 5915 form: type "SM2" on the recommended curve,
// "EC" on other curves. Other types go to the package unchanged.
//
// Errors raised by a refused attempt are dropped and errors already on the
// queue are kept: on success the queue is as the caller left it; when both
// forms are refused it gains one EC_R_DECODE_ERROR and NULL is returned.
// On success *in is advanced past the key and, when `out` is not NULL, a key
// at *out is freed and replaced by the result (as the package does).
EVP_PKEY* d2i_PrivateKey(int type, EVP_PKEY** out, const unsigned char** in, long len);

}  // namespace smx

#endif  // SMX_CRYPTO_SM_ASN1_PRIVATE_KEY_READER_H_
