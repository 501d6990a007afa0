/* Hashing of a buffer and of a whole FILE stream with a hash selector of
 * AlgorithmSelectors.h (4 MD5, 64 SHA-1, 672 SHA-256, 673 SHA-384,
 * 674 SHA-512, 922 SM3). */
#ifndef SMKERNEL_HASHING_H_
#define SMKERNEL_HASHING_H_

#include <stdio.h>

#include "libs/smkernel/Misc.h"
#include "libs/smkernel/ResultCodes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Hashes the nDataSize bytes at pbyData (borrowed; may be NULL when
 * nDataSize is 0, which hashes the empty message). On success *ppbyHash
 * receives a new[]-allocated buffer of the digest size, which the caller
 * releases with delete[], and *pnHashSize that size.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for NULL output pointers, a negative
 * size or NULL data with a positive size; QUZO_E_BAD_ALGID for an unknown
 * selector; QUZO_E_FAIL when the library fails. */
QUZO_RESULT CalculateDataHash(const u8 *pbyData, int nDataSize, int nHashNID, u8 **ppbyHash, int *pnHashSize);

/* Hashes the whole content of fpSourceFile (borrowed) from its start,
 * whatever the stream's position: the stream is measured and rewound by
 * GetFileSize_Ex, then exactly the measured number of bytes is read in blocks
 * of BLOCK_SIZE, so bytes appended while the stream is read are not hashed.
 * The stream is left after the last byte read. Outputs as CalculateDataHash.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL argument; QUZO_E_BAD_ALGID
 * for an unknown selector; the code of GetFileSize_Ex (QUZO_E_FAIL for an
 * unseekable stream or one of 4 GiB or more); QUZO_E_READ_FAULT when the
 * stream ends before the measured size or reports an error; QUZO_E_FAIL when
 * the library fails. */
QUZO_RESULT CalculateFileHash(FILE *fpSourceFile, int nHashNID, u8 **ppbyHash, int *pnHashSize);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif /* SMKERNEL_HASHING_H_ */
