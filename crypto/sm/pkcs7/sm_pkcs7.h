// The SM PKCS#7 content types (GM/T 0010): sm-pkcs7-data
// (1.2.156.10197.6.1.4.2.1, system number 928) and sm-pkcs7-signedData
// (1.2.156.10197.6.1.4.2.2, system number 930), and SM2 signer infos.
//
// The SM types exist on the wire only. Decoding turns them into the standard
// types (930 into signedData, 928 into data, recursively for the inner
// content) and remembers, per object, what it changed; encoding restores
// them. Between the two, the package's own PKCS#7 functions (PKCS7_verify,
// PKCS7_get0_signers, PKCS7_get_signer_info, PKCS7_dataInit/Decode/Final,
// PKCS7_ctrl) work unchanged on the normalised objects. Objects made or
// decoded here are freed with smx::PKCS7_free, which forgets their marks.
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

// As the package's i2d_PKCS7, writing the SM types where the object had or
// was given them. Returns the length, or a value <= 0 on failure.
int i2d_PKCS7(const PKCS7* p7, unsigned char** out);

// As the package's PKCS7_set_type; the system numbers 928 and 930 make a
// data or signed-data object that encodes with the SM type. Other numbers
// are the package's.
int PKCS7_set_type(PKCS7* p7, int type);

// As the package's PKCS7_content_new, with 928 and 930 as above.
int PKCS7_content_new(PKCS7* p7, int type);

// The system's content type of `p7`: 928 or 930 for a marked object, else
// the package's NID of its type.
int PKCS7_type_nid(const PKCS7* p7);

// Frees `p7` and forgets the marks of it and its inner contents.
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
