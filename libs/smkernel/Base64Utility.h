/* Base64 text (RFC 4648 alphabet, '=' padding) as the system writes and reads
 * it: 76-character lines separated by CR LF unless ATL_BASE64_FLAG_NOCRLF,
 * padding unless ATL_BASE64_FLAG_NOPAD; decoding skips every byte outside the
 * alphabet.
 *
 * The buffer layer works in caller buffers and reports with a bool; the
 * allocating layer (the ...Ex functions) sizes and allocates its output with
 * new[] (the caller releases it with delete[]) and returns a result code. */
#ifndef SMKERNEL_BASE64_UTILITY_H_
#define SMKERNEL_BASE64_UTILITY_H_

#include <stdint.h>

#include "libs/smkernel/ResultCodes.h"

#define ATL_BASE64_FLAG_NONE 0ul   /* '=' padding and line breaks */
#define ATL_BASE64_FLAG_NOPAD 1ul  /* no '=' padding */
#define ATL_BASE64_FLAG_NOCRLF 2ul /* no line breaks */

#ifdef __cplusplus
extern "C" {
#endif

/* The buffer size Base64Encode demands for nSrcLen bytes under dwFlags; it is
 * never below what the encoder writes. -1 for a negative nSrcLen or when the
 * size does not fit an int. */
int Base64EncodeGetRequiredLength(int nSrcLen, unsigned long dwFlags);

/* The buffer size Base64Decode needs at most: nSrcLen itself. */
int Base64DecodeGetRequiredLength(int nSrcLen);

/* Encodes nSrcLen bytes into dest (no terminator). *pnDestLen is the buffer
 * size on entry and the number of characters written on success. Returns
 * false, writing nothing, for NULL arguments, a negative length or a buffer
 * below Base64EncodeGetRequiredLength. Both flag bits may be combined. */
bool Base64Encode(const uint8_t *data, int nSrcLen, char *dest, int *pnDestLen, unsigned long dwFlags);

/* Decodes nSrcLen characters of text. Bytes outside the alphabet are skipped;
 * a zero byte where a group of four characters would begin ends the text.
 * *pnDestLen is the buffer size on entry and, on return, the number of bytes
 * the whole text decodes to. dest NULL is a size query (returns false); a too
 * small buffer returns false after writing the groups that fit. */
bool Base64Decode(const char *text, int nSrcLen, uint8_t *dest, int *pnDestLen);

/* The value 0..63 of an alphabet character, -1 for anything else. */
int DecodeBase64Char(unsigned int ch);

/* Encodes into a new[] zero-terminated text handed out in
 * *ppBase64EncodedStr; *pnLength (optional) gets its length without the
 * terminator. dwFlags must be 0, 1 or 2. Returns QUZO_OK, QUZO_E_INVALIDARG
 * or QUZO_E_BASE64_ENCODE_FAILED (empty input with ATL_BASE64_FLAG_NOCRLF,
 * negative or too long input, NULL data). */
QUZO_RESULT Base64EncodeEx(const uint8_t *data, int nSrcLen, char **ppBase64EncodedStr, int *pnLength,
                           unsigned long dwFlags);

/* Decodes into a new[] buffer of nSrcLen bytes handed out in *ppDecodedData,
 * *pnDecodedDataSize getting the number of decoded bytes (the rest of the
 * buffer is zero). Returns QUZO_OK, QUZO_E_INVALIDARG (NULL output pointers)
 * or QUZO_E_BASE64_DECODE_FAILED (NULL text, nSrcLen not positive). */
QUZO_RESULT Base64DecodeEx(const char *text, int nSrcLen, uint8_t **ppDecodedData, int *pnDecodedDataSize);

#ifdef __cplusplus
}
#endif

#endif /* SMKERNEL_BASE64_UTILITY_H_ */
