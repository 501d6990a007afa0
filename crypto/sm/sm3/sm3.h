// SM3 cryptographic hash (GB/T 32905-2016): 256-bit digest over 64-byte blocks.
//
// Library-style interface: functions return 1 on success and 0 on failure and
// put nothing on the OpenSSL error queue. A context belongs to one caller; the
// functions keep no shared state and are reentrant.
//
// Calling order: SM3_Init, any number of SM3_Update, one SM3_Final.
#ifndef SMX_CRYPTO_SM_SM3_SM3_H_
#define SMX_CRYPTO_SM_SM3_SM3_H_

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SM3_DIGEST_LENGTH 32
#define SM3_CBLOCK 64

// The hashing context, owned by the caller (stack, heap, or inside a digest
// context). Between calls the message length absorbed so far is
// nblocks * 64 + num bytes.
//
// `nblocks` is 64 bits wide, wider than the classic 32-bit layout: a 32-bit
// block counter wraps after 2^32 blocks (256 GiB) and the padding would then
// carry a wrong length. With 64 bits the bit length nblocks * 512 + num * 8 is
// exact up to the 2^64-bit message limit of GB/T 32905 §5.1.
typedef struct sm3_ctx_st {
  uint32_t digest[8];       // chaining value V, host order
  uint64_t nblocks;         // 64-byte message blocks compressed so far
  unsigned char block[64];  // pending bytes that do not yet fill a block
  uint32_t num;             // pending bytes in `block`, 0..63 between calls
} SM3_CTX;

// Loads the standard initial value and sets both counters to 0.
// Returns 0 when `ctx` is NULL.
int SM3_Init(SM3_CTX *ctx);

// Absorbs `len` bytes of `data` (borrowed for the call). Whole blocks are
// compressed straight from `data`; only a trailing partial block is copied.
// Returns 0 when `ctx` is NULL, when `data` is NULL and `len` is not 0, or
// when the context's pending count is out of range (an uninitialised or
// damaged context); `len` 0 changes nothing.
int SM3_Update(SM3_CTX *ctx, const void *data, size_t len);

// Pads, compresses and writes the 32-byte digest to `md`. Returns 0, writing
// nothing, when `ctx` or `md` is NULL or the context's pending count is out of
// range. The context is neither wiped nor reset:
// call SM3_Init before using it again, and OPENSSL_cleanse it before release
// when the message was secret.
int SM3_Final(unsigned char md[SM3_DIGEST_LENGTH], SM3_CTX *ctx);

// One-shot digest of `len` bytes into `md`, on a context of its own that is
// wiped before returning. `md` may overlap `data`. Returns `md`, or NULL
// (writing nothing) when `md` is NULL or when `data` is NULL and `len` is not
// 0.
unsigned char *SM3(const unsigned char *data, size_t len, unsigned char md[SM3_DIGEST_LENGTH]);

// One application of the compression function CF (GB/T 32905 §5.3.3) to the
// chaining value `digest`; the block is read as sixteen big-endian words.
void SM3_Compress(uint32_t digest[8], const unsigned char block[SM3_CBLOCK]);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // SMX_CRYPTO_SM_SM3_SM3_H_
