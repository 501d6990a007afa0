// The key derivation function of SM2 (GB/T 32918.4-2016 §5.4.3): stretches a
// shared secret Z into a key stream with SM3 and a 32-bit big-endian counter,
// K = Ha(1) || Ha(2) || ... with Ha(ct) = SM3(Z || ct). It is the ANSI X9.63
// KDF with SM3 and no shared information.
//
// Library-style results: 1 on success, 0 on failure; nothing goes on the
// OpenSSL error queue. No shared state; reentrant.
#ifndef SMX_CRYPTO_SM_KDF_SM2_KDF_H_
#define SMX_CRYPTO_SM_KDF_SM2_KDF_H_

#ifdef __cplusplus
extern "C" {
#endif

// Writes the first floor(klen / 8) bytes of the key stream of `Z` (`zlen`
// bytes, borrowed; may be NULL when `zlen` is 0) to `out`, which the caller
// sizes for at least klen / 8 bytes. `klen` is the wanted length in bits;
// only whole bytes are produced, a trailing partial byte is not written.
// Returns 0 and leaves `out` untouched when `klen` is 0 or negative, when
// `out` is NULL, when `Z` is NULL with a non-zero `zlen`, or when memory runs
// out. Every intermediate copy of the key stream is wiped. The function does
// not reject an all-zero key stream; callers that must (GB/T 32918.4 §6.1
// A5) test the output with _SM2_IsAllZero.
int _SM2_KDF(const unsigned char *Z, unsigned int zlen, int klen, unsigned char *out);

// Returns 1 when each of the `len` bytes of `buf` is 0, and also when `len` is
// below 1; otherwise 0. Scans from the first byte and stops at the first
// non-zero one. A NULL `buf` with `len` of 1 or more returns 0.
int _SM2_IsAllZero(const unsigned char *buf, int len);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // SMX_CRYPTO_SM_KDF_SM2_KDF_H_
