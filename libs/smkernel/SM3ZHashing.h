/* SM3 digests (GB/T 32905) of a buffer or a stream, optionally preceded by the
 * signer's user-identity hash Z as SM2 signing and verification require
 * (e = SM3(Z || M), GB/T 32918.2 §6.1 A1 and A2), and Z itself.
 *
 * Z = SM3(ENTL || ID || a || b || Gx || Gy || X || Y) on the recommended curve
 * of GB/T 32918.5; with bWithZ the hashing operations use the default user
 * identity "1234567812345678". The public key (X, Y) is two 32-byte big-endian
 * arrays, read only when bWithZ is true (NULL is allowed otherwise).
 *
 * The digest is written into the caller's 32 bytes at out32, only on success;
 * nothing is allocated. All pointers are borrowed for the call. Streams are
 * opened, positioned and closed by the caller and read in blocks of
 * BLOCK_SIZE bytes, so a stream of any size is hashed in constant memory. */
#ifndef SMKERNEL_SM3_Z_HASHING_H_
#define SMKERNEL_SM3_Z_HASHING_H_

#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>

#include "libs/smkernel/ResultCodes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Z of the public key (X, Y) for the user identity `id` of `idLen` bytes on
 * the recommended curve, written to Z (32 bytes). `id` may be NULL when idLen
 * is 0. Writes no trace lines.
 * Returns 1; 0 with Z unwritten for a NULL X, Y or Z, NULL id with a positive
 * idLen, a negative idLen, or an idLen of 8192 or more (its bit length would
 * not fit the 16-bit ENTL). */
int SM2_CalculateZValue(const uint8_t *id, int idLen, const uint8_t X[32], const uint8_t Y[32],
                        uint8_t Z[32]);

/* out32 = SM3(data) or, with bWithZ, SM3(Z || data) with the default
 * identity's Z of (X, Y). `data` may be NULL when len is 0.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL out32, a negative len, NULL
 * data with a positive len, or bWithZ with a NULL X or Y; QUZO_E_FAIL when Z
 * or an SM3 step fails. */
QUZO_RESULT CalculateSM3Hash(const uint8_t *data, int len, const uint8_t X[32], const uint8_t Y[32],
                             uint8_t out32[32], bool bWithZ);

/* As CalculateSM3Hash over the next `bytesToRead` bytes of `file`, read from
 * its current position; bytesToRead 0 hashes the empty message (or Z alone).
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL file or out32, or bWithZ with
 * a NULL X or Y; QUZO_E_READ_FAULT when the stream delivers fewer bytes than
 * asked or its error indicator is set; QUZO_E_FAIL when Z or an SM3 step
 * fails. The stream is left wherever reading stopped. */
QUZO_RESULT CalculateSM3FileHash(FILE *file, uint64_t bytesToRead, const uint8_t X[32], const uint8_t Y[32],
                                 uint8_t out32[32], bool bWithZ);

/* As CalculateSM3FileHash over the whole of `file`, whatever its position:
 * the file is measured with 64-bit offsets by seeking to its end and back to
 * its start, then read from the start.
 * Returns the codes of CalculateSM3FileHash, and QUZO_E_FAIL when a seek or
 * the position query fails (a stream that cannot seek, such as a pipe). */
QUZO_RESULT CalculateSM3FileHashEx(FILE *file, const uint8_t X[32], const uint8_t Y[32], uint8_t out32[32],
                                   bool bWithZ);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif /* SMKERNEL_SM3_Z_HASHING_H_ */
