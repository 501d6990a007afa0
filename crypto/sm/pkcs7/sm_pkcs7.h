// The SM PKCS#7 content types (GM/T 0010): sm-pkcs7-data
// (1.2.156.10197.6.1.4.2.1, system number 928) and sm-pkcs7-signedData
// (1.2.156.10197.6.1.4.2.2, system number 930), and SM2 signer infos.
//
// An object of an SM type holds it in its own type object: a copy with the
// SM OID and the NID of data or signedData. So the package's own PKCS#7
// functions (PKCS7_verify, PKCS7_get0_signers, PKCS7_get_signer_info,
// PKCS7_dataInit/Decode/Final, PKCS7_ctrl, PKCS7_stream) treat 928 as data and
// 930 as signedData, and every one of its encoders (DER, BIO, PEM, streamed
// with indefinite lengths) writes the SM type. The type goes with the object:
// an object freed by any means takes it along, and one given a standard type
// (smx::PKCS7_set_type, which frees the SM type object that the package's
// PKCS7_set_type would leave behind) or made by the package's calls (a new
// inner content through PKCS7_set_content) is written as that type. Decoding turns the package's
// reading of an SM type (an unknown type, its content as ANY) into that form,
// recursively for the inner content.
//
// These names are also exported by the package; ours live in namespace smx
// only, and a global definition would silently replace the package's.
#ifndef SMX_CRYPTO_SM_PKCS7_SM_PKCS7_H_
#define SMX_CRYPTO_SM_PKCS7_SM_PKCS7_H_

#include <openssl/pkcs7.h>

namespace smx {

// As the package's d2i_PKCS7, then normalises the SM types. NULL when the
// input does not decode or an SM content is not what its type says.
PKCS7* d2i_PKCS7(PKCS7** out, const unsigned char** in, long len);

// As the package's i2d_PKCS7, which writes the SM types. Returns the length,
// or a value <= 0 on failure.
int i2d_PKCS7(const PKCS7* p7, unsigned char** out);

// The package's BIO, PEM and streaming writers, which write the SM types as
// they are (the names say so at the call site). i2d_PKCS7_bio_stream with
// PKCS7_STREAM writes indefinite lengths (X.690 §8.1.3.6) and marks the
// inner content of 930 and the content of 928 for streaming, as for 22 and
// 21. Each returns 1, or 0 on failure (a NULL `out` or `p7` included).
int i2d_PKCS7_bio(BIO* out, const PKCS7* p7);
int PEM_write_bio_PKCS7(BIO* out, const PKCS7* p7);
int i2d_PKCS7_bio_stream(BIO* out, PKCS7* p7, BIO* in, int flags);

// As the package's PKCS7_set_type; the system numbers 928 and 930 make a
// data or signed-data object that encodes with the SM type. Other numbers
// are the package's.
int PKCS7_set_type(PKCS7* p7, int type);

// As the package's PKCS7_content_new, with 928 and 930 as above.
int PKCS7_content_new(PKCS7* p7, int type);

// The system's content type of `p7`: 928 or 930 for an object of an SM type,
// else the package's NID of its type.
int PKCS7_type_nid(const PKCS7* p7);

// Turns the SM types of `p7` and of its inner content into data and
// signedData, as which they are written from then on.
void PKCS7_drop_sm_types(PKCS7* p7);

// The package's PKCS7_free (kept for callers that name it; nothing is left
// to forget).
void PKCS7_free(PKCS7* p7);

// Adds a signer info for an SM2 key and SM3 to a signed-data object
// (standard or SM): version 1, the certificate's issuer and serial number,
// digest algorithm SM3 and signature algorithm sm2-sm3-pkcs7
// (1.2.156.10197.1.301.1) with absent parameters. PKCS7_dataFinal then signs
// through the library, which reaches our SM2 under the provider preference.
// Returns the new signer info (get0: owned by p7), or NULL when the key is
// no SM2 key, the digest is not SM3, or an argument is NULL.
PKCS7_SIGNER_INFO* PKCS7_add_sm2_signer(PKCS7* p7, X509* cert, EVP_PKEY* key, const EVP_MD* md);

// As the package's PKCS7_dataFinal, then each SM2 signer info with signed
// attributes is signed again over SM3(DER of the attributes) alone. The
// package signs signed attributes through the digest-signing interface,
// where our SM2 puts Z in front (GB/T 32918.2), but verifies them, like
// signer infos without attributes, as a plain signature of the digest: the
// system's PKCS#7 signatures carry no Z, so both cases are made that way.
int PKCS7_dataFinal(PKCS7* p7, BIO* bio);

}  // namespace smx

#endif  // SMX_CRYPTO_SM_PKCS7_SM_PKCS7_H_
