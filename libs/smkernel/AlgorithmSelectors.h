/* The kernel's algorithm selectors.
 *
 * Hash and symmetric-cipher algorithms are named by the system's numbers:
 *   hashes   4 MD5, 64 SHA-1, 672 SHA-256, 673 SHA-384, 674 SHA-512, 922 SM3;
 *   ciphers  5 RC4, 33 3DES-ECB, 44 3DES-CBC, 426 AES-256-ECB, 923 SM4-CBC.
 * The numbers are resolved by the kernel's own table, never by the crypto
 * library's number lookups: the library gives 922 and 923 to brainpool
 * curves, while the system's 922 and 923 are our SM3 and SM4-CBC (provider
 * "smx"). The stock algorithms come from the library's "default" and
 * "legacy" providers, which the kernel loads at start. */
#ifndef SMKERNEL_ALGORITHM_SELECTORS_H_
#define SMKERNEL_ALGORITHM_SELECTORS_H_

#include <openssl/types.h>
#include <stdbool.h>

#include "libs/smkernel/ResultCodes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Size of each buffer GetAlgOIDbyHashNID hands out. */
#define ALG_OID_BUFFER_SIZE 512

/* Resolves the hash selector into *ppEvpMd (get0: the digest is not freed by
 * the caller). Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL ppEvpMd;
 * QUZO_E_BAD_ALGID for a number outside the hash table. */
QUZO_RESULT GetEVPMDbyNID(int nHashNID, const EVP_MD** ppEvpMd);

/* Resolves the cipher selector into *ppEvpCipher (get0, as above).
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL ppEvpCipher or a number
 * outside the cipher table; QUZO_E_BAD_ALGID when no loaded provider
 * implements the cipher (RC4 when "legacy" could not be loaded); QUZO_E_FAIL
 * when the library has no such cipher. */
QUZO_RESULT GetEVPCipherbyNID(int nSymAlgNID, const EVP_CIPHER** ppEvpCipher);

/* The dotted object identifiers of the hash and of its RSA signature
 * algorithm, for PKCS#7 signer infos. With bAccurate false the signature
 * identifier is plain rsaEncryption (1.2.840.113549.1.1.1) for every hash;
 * with bAccurate true SHA-1 keeps rsaEncryption and MD5 and SHA-2 get their
 * hash-with-RSA identifiers. On success *ppszDigestOID and *ppszSignatureOID
 * receive new[]-allocated, zero-terminated texts in ALG_OID_BUFFER_SIZE-byte
 * buffers that the caller releases with delete[].
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL output pointer;
 * QUZO_E_BAD_ALGID for SM3 and every number outside 4, 64, 672, 673, 674. */
QUZO_RESULT GetAlgOIDbyHashNID(int nHashNID, char** ppszDigestOID, char** ppszSignatureOID, bool bAccurate);

#ifdef __cplusplus
}  // extern "C"

namespace smkernel {

// One row of the cipher table: which operations accept the cipher and the
// key and IV lengths it reads. The library reads exactly `key_len` key bytes
// and `iv_len` IV bytes (none when 0) whatever length a caller states, so the
// operations compare the stated lengths with these before a cipher context
// is initialised.
struct CipherSelector {
  int nid;
  const char* step_label;  // the trace step of the lookup, e.g. "EVP_rc4"
  const EVP_CIPHER* (*cipher)();
  int key_len;
  int iv_len;
  bool sym_encrypt;       // accepted by SymEncrypt
  bool sym_file_encrypt;  // accepted by SymFileEncrypt
  // Key length checks of the encrypting operations: the step label and the
  // reasons of SymEncrypt and SymFileEncrypt (NULL where refused).
  const char* key_step;
  const char* data_key_reason;
  const char* file_key_reason;
};

// The row of `nid`, or nullptr for a number outside the cipher table.
const CipherSelector* FindCipherSelector(int nid);

}  // namespace smkernel

#endif  // __cplusplus

#endif /* SMKERNEL_ALGORITHM_SELECTORS_H_ */
