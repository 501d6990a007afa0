// ZUC-128 stream cipher, word level (GM/T 0001-2012; 3GPP 128-EEA3/128-EIA3
// Document 2, which defines ZUC).
//
// The cipher state is 22 words: the LFSR cells s0..s15 (31-bit values), the
// F registers R1 and R2, and the bit-reorganisation outputs X0..X3. The flat
// functions below take the cells as an array of 16 words and the registers
// through separate pointers; ZucState holds the same 22 words in one place.
// Every name here lives in namespace smx, so short names such as F never reach
// the program's global namespace.
//
// For byte-oriented encryption with a keystream that continues across calls,
// use ZucContext (crypto/sm/zuc/zuc_context.h).
#ifndef SMX_CRYPTO_SM_ZUC_ZUC_H_
#define SMX_CRYPTO_SM_ZUC_ZUC_H_

#include <cstddef>
#include <cstdint>

namespace smx {

inline constexpr size_t kZucKeyLen = 16;
inline constexpr size_t kZucIvLen = 16;

// The S-boxes S0 and S1 of GM/T 0001.
extern const uint8_t g_sbox0_ZUC[256];
extern const uint8_t g_sbox1_ZUC[256];

// The 22 state words, in the order s0..s15, R1, R2, X0, X1, X2, X3.
struct ZucState {
  uint32_t s[16];
  uint32_t r1;
  uint32_t r2;
  uint32_t x0;
  uint32_t x1;
  uint32_t x2;
  uint32_t x3;
};
static_assert(sizeof(ZucState) == 22 * sizeof(uint32_t));

// Loads key and IV into the cells (s_i = k_i << 23 | d_i << 8 | iv_i), clears
// R1 and R2, runs the 32 initialisation rounds, then one bit reorganisation and
// one F whose output is returned (the keystream does not use it). After this,
// _ZUC_NextKey yields the standard's keystream from its first word.
uint32_t _ZUC_Initialize(const uint8_t key[16], const uint8_t iv[16], uint32_t state[16], uint32_t* R1,
                         uint32_t* R2, uint32_t* X0, uint32_t* X1, uint32_t* X2, uint32_t* X3);

// The bit reorganisation: X0..X3 from the cells s15, s14, s11, s9, s7, s5, s2, s0.
void BitReorganization(const uint32_t state[16], uint32_t* X0, uint32_t* X1, uint32_t* X2, uint32_t* X3);

// The nonlinear function: returns W = (X0 ^ R1) + R2 mod 2^32 and updates R1
// and R2 through L1, L2 and the S-boxes.
uint32_t F(uint32_t X0, uint32_t X1, uint32_t X2, uint32_t* R1, uint32_t* R2);

// The next keystream word: the LFSR in work mode, the bit reorganisation,
// then Z = F ^ X3.
uint32_t _ZUC_NextKey(uint32_t state[16], uint32_t* R1, uint32_t* R2, uint32_t* X0, uint32_t* X1,
                      uint32_t* X2, uint32_t* X3);

// Writes the next n keystream words to the caller's array *out (at least n
// words; not owned by this function). Returns 1, or 0 without touching the
// state when n > 0 and out or *out is NULL.
int _ZUC_GenerateKeyStream(uint32_t state[16], uint32_t* R1, uint32_t* R2, uint32_t* X0, uint32_t* X1,
                           uint32_t* X2, uint32_t* X3, uint32_t** out, uint32_t n);

// Builds the 16-byte IV of 128-EEA3 (3GPP 128-EEA3/128-EIA3 Document 1):
// bytes 0-3 COUNT big-endian, byte 4 BEARER << 3 | DIRECTION << 2, bytes 5-7
// zero, bytes 8-15 a copy of bytes 0-7.
// On success returns 1 and sets *iv to a new 16-byte array allocated with
// new[]; the caller owns it and releases it with delete[]. Any previous value
// of *iv is overwritten, not freed. Returns 0 and leaves *iv unchanged when iv
// is NULL, BEARER does not fit in 5 bits, DIRECTION is not 0 or 1, or memory
// runs out.
int _ZUC_ExtendtoIV(uint32_t count, uint32_t bearer, uint32_t direction, uint8_t** iv);

// ZucState versions of the above, for the byte-level context.
void ZucInitState(ZucState* state, const uint8_t key[16], const uint8_t iv[16]);
// The next num_words keystream words into out, generated sixteen at a time
// with an unrolled LFSR; equal to num_words calls of _ZUC_NextKey.
void ZucGenerateWords(ZucState* state, uint32_t* out, size_t num_words);
// out[0..4 num_words) = in[0..4 num_words) XOR the next num_words keystream
// words, each most significant byte first. out may equal in; the two must
// not overlap otherwise.
void ZucXorWords(ZucState* state, uint8_t* out, const uint8_t* in, size_t num_words);

}  // namespace smx

#endif  // SMX_CRYPTO_SM_ZUC_ZUC_H_
