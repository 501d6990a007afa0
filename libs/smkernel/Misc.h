/* Small helpers shared by the kernel's operations, and the kernel's stream
 * conventions: FILE streams are opened, positioned and closed by the caller;
 * the kernel reads, writes and seeks them in blocks of BLOCK_SIZE bytes. */
#ifndef SMKERNEL_MISC_H_
#define SMKERNEL_MISC_H_

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "libs/smkernel/ResultCodes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t u8;

/* The unit in which kernel operations read a stream's content and write
 * their output, so that no content is held whole in memory. */
static const size_t BLOCK_SIZE = 16384;

/* Measures `fpFile` by seeking to its end and back to its start, and stores
 * the size in *pnFileSize. Both pointers are borrowed. On success the stream
 * is at its start; on failure *pnFileSize is untouched and the stream may be
 * at its end.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL argument; QUZO_E_FAIL when a
 * seek or the position query fails (a position of -1 counts as failed even
 * without the stream's error indicator) and when the size does not fit 32
 * bits (4 GiB or more). */
QUZO_RESULT GetFileSize_Ex(FILE *fpFile, unsigned int *pnFileSize);

/* Writes the `nDataLen` bytes at `pbyData` as upper-case hexadecimal, two
 * digits per byte, first byte first, or last byte first when `bReversed`.
 * On success *ppszText receives a new[]-allocated, zero-terminated text of
 * 2 * nDataLen characters that the caller owns and releases with delete[];
 * `pbyData` is borrowed and may be NULL when nDataLen is 0.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL ppszText, a negative length
 * or NULL data with a positive length; QUZO_E_FAIL when memory runs out. */
QUZO_RESULT ConvertBinaryDataToString(const u8 *pbyData, int nDataLen, char **ppszText, bool bReversed);

#ifdef __cplusplus
}  // extern "C"

#include <vector>

/* Splits `pszStr` at every occurrence of `pszSplit` (a plain substring, taken
 * left to right) and appends the non-empty pieces, in order, after whatever
 * `vecStrings` already holds. Each piece is a separate malloc-allocated string
 * owned by the vector's owner; release them with CleanupStringVector. Both
 * texts are borrowed. A NULL or empty `pszStr` appends nothing.
 * Returns QUZO_OK; QUZO_E_FAIL for a NULL or empty separator and when memory
 * runs out; on failure the vector is as it was. */
QUZO_RESULT SplitString(const char *pszStr, const char *pszSplit, std::vector<char *> &vecStrings);

/* Frees every non-NULL element of `vecStrings` with free and empties it. */
void CleanupStringVector(std::vector<char *> &vecStrings);

#endif  // __cplusplus

#endif /* SMKERNEL_MISC_H_ */
