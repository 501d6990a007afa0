// A second, self-contained SM3 implementation (GB/T 32905-2016) that follows
// the standard's description step by step: each block is converted to words,
// expanded to W0..W67 and W'0..W'63 and compressed by CF, with the standard's
// functions written as separate calls. It shares no code with sm3.h and
// computes the same digest; it serves as a readable reference and a check on
// the optimised implementation.
//
// Functions return 1 on success and 0 on failure.
#ifndef SMX_CRYPTO_SM_SM3_SM3_DIGEST_H_
#define SMX_CRYPTO_SM_SM3_SM3_DIGEST_H_

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The context, owned by the caller. `count` is 64 bits wide so that messages
// of 4 GiB and more keep their exact length in the padding (a 32-bit byte
// count would wrap there and give a wrong digest).
typedef struct sm3_digest_ctx_st {
  unsigned char block[64];  // pending bytes; a full block waits for more data
  uint32_t num;             // pending bytes in `block`, 0..64
  uint32_t digest[8];       // chaining value V, host order
  uint64_t count;           // message bytes already compressed
} SM3_DIGEST_CTX;

// Loads the standard initial value and sets both counts to 0.
// Returns 0 when `ctx` is NULL.
int _SM3_DigestInit(SM3_DIGEST_CTX *ctx);

// Absorbs `*len` bytes of `data`. A NULL `data` returns 1 and changes nothing.
// Returns 0 when `ctx` is NULL, or `len` is NULL while `data` is not.
int _SM3_DigestUpdate(SM3_DIGEST_CTX *ctx, const unsigned char *data, const uint64_t *len);

// Absorbs a last piece (`data` may be NULL: nothing to add), pads, and writes
// the eight digest words in host order to `out`. The context is wiped
// afterwards; initialise it again before reuse. Returns 0 when `ctx` or `out`
// is NULL, or `len` is NULL while `data` is not.
int _SM3_DigestFinal(SM3_DIGEST_CTX *ctx, const unsigned char *data, const uint64_t *len, uint32_t out[8]);

// Writes the eight digest words as 32 big-endian bytes. Returns 0 for NULL.
int _ConvertSM3DigestData2Bytes(const uint32_t words[8], unsigned char out[32]);

// Compresses one 64-byte block into the context. Returns 0 unless `*blockLen`
// is 64. The block must continue the message at a block boundary: a full
// pending block is compressed first, and a partly filled one makes the call
// fail (0), since the block would otherwise be hashed out of order.
int SM3_DigestBlock(SM3_DIGEST_CTX *ctx, const unsigned char *block, const uint32_t *blockLen);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // SMX_CRYPTO_SM_SM3_SM3_DIGEST_H_
