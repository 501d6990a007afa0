// Reading a traditional EC private key in either of its two DER forms.
//
// The package's decoder of the traditional "EC PRIVATE KEY" form knows only
// RFC 5915's ECPrivateKey (privateKey an OCTET STRING) and cannot be changed.
// This reader tries it first and then, on the same bytes, the SM2 form
// SM2_PRIVATEKEY (privateKey an INTEGER, sm2_private_key.h).
#ifndef SMX_CRYPTO_SM_ASN1_PRIVATE_KEY_READER_H_
#define SMX_CRYPTO_SM_ASN1_PRIVATE_KEY_READER_H_

#include <openssl/evp.h>
#include <openssl/pem.h>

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

// The package's PEM_read_bio_PrivateKey, extended for the traditional label
// "EC PRIVATE KEY": its DER (decrypted first when its headers say it is
// encrypted, RFC 1421 §4.6.1, with the password from `cb` and `u` as the
// package asks for it) is read by d2i_PrivateKey above, so both forms are
// read, the SM2 form that PEM_write_bio_SM2PrivateKey writes included. Blocks
// before the first one whose label ends in "PRIVATE KEY" are skipped, as the
// package skips them; a block with another private-key label (PKCS#8, RSA,
// ...) goes to the package's reader unchanged. Returns the key (with `out`
// not NULL, a key at *out is freed and replaced), or NULL with an error on
// the queue: no key block, a wrong password, or DER that is neither form.
EVP_PKEY* PEM_read_bio_PrivateKey(BIO* in, EVP_PKEY** out, pem_password_cb* cb, void* u);

}  // namespace smx

#endif  // SMX_CRYPTO_SM_ASN1_PRIVATE_KEY_READER_H_
