// SM4 block cipher (GB/T 32907-2016): word-level interface.
//
// 128-bit key, 128-bit block, 32 rounds. Keys and blocks are read as four
// big-endian 32-bit words. A round-key schedule is 32 words in the order the
// rounds use them: the key expansion gives the encryption schedule, and the
// same words reversed (_SM4_InvertRoundKey) decrypt with the very same round
// function.
//
// Library-style results: every function returns 1, or 0 (writing nothing)
// when a pointer argument is NULL. No shared mutable state; reentrant.
// Schedules hold key material: wipe them with OPENSSL_cleanse (or
// smx::sm4::CleanseRoundKeys) when done.
//
// These functions work one block at a time. For whole messages, crypto
// contexts and the provider use crypto/sm/sm4/sm4_modes.h, which runs ECB and
// CBC over many blocks on the fastest variant the CPU supports.
#ifndef SMX_CRYPTO_SM_SM4_SM4_H_
#define SMX_CRYPTO_SM_SM4_SM4_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SM4_BLOCK_SIZE 16
#define SM4_KEY_LENGTH 16
#define SM4_NUM_ROUND_KEYS 32

// τ: the S-box applied to each byte of `a`; result in *b.
int _SM4_NLTransform(uint32_t a, uint32_t *b);
// L: *c = b ^ (b <<< 2) ^ (b <<< 10) ^ (b <<< 18) ^ (b <<< 24).
int _SM4_LTransform(uint32_t b, uint32_t *c);
// L' of the key expansion: *c = b ^ (b <<< 13) ^ (b <<< 23).
int _SM4_LDashTransform(uint32_t b, uint32_t *c);
// T = L o τ.
int _SM4_TTransform(uint32_t a, uint32_t *c);
// T' = L' o τ.
int _SM4_TDashTransform(uint32_t a, uint32_t *c);
// The round function F: *out = X[0] ^ T(X[1] ^ X[2] ^ X[3] ^ rk).
int _SM4_FTransform(const uint32_t X[4], uint32_t rk, uint32_t *out);

// The 32 rounds and the final reversal R on one block of words: `out` =
// (X35, X34, X33, X32). With an encryption schedule this encrypts, with a
// reversed one it decrypts. `in` and `out` may be the same words.
int _SM4_CipherPlaintextTransform(const uint32_t in[4], const uint32_t rk[32], uint32_t out[4]);

// Key expansion (GB/T 32907 §7.3): the 32 round keys of the key words MK,
// in encryption order. Runs on the active variant of sm4_modes.h: in
// constant time with the AES-NI or GFNI S-box; the portable variant indexes
// tables with key bytes.
int _SM4_ExtendKey(const uint32_t MK[4], uint32_t rk[32]);

// Reverses a schedule in place, turning an encryption schedule into a
// decryption schedule and back.
int _SM4_InvertRoundKey(uint32_t rk[32]);

// One CBC step on words. enc != 0: out = E(in ^ iv), then iv = out.
// enc == 0 (with a reversed schedule): out = D(in) ^ iv, then iv = in.
// Inputs are copied before anything is written, so `in` and `out` may be the
// same words.
int _SM4_encrypt(const uint32_t in[4], const uint32_t rk[32], uint32_t iv[4], uint32_t out[4], int enc);

// One 16-byte block in CBC mode with a prepared schedule (encryption schedule
// for enc != 0, reversed schedule for enc == 0). Writes the block to `out`
// and the new chaining value to `iv`: the ciphertext block after encryption,
// the input ciphertext block after decryption, so a caller looping over the
// blocks of a message keeps `iv` between calls. `in` and `out` may be the
// same buffer. Runs on the active variant of sm4_modes.h, so the S-box is
// computed in constant time where the CPU allows; whole messages are faster
// through smx::sm4::CbcEncrypt / CbcDecrypt.
int SM4_cbc_encrypt(const unsigned char in[16], const uint32_t rk[32], unsigned char iv[16],
                    unsigned char out[16], int enc);

#ifdef __cplusplus
}
#endif

#endif  // SMX_CRYPTO_SM_SM4_SM4_H_
