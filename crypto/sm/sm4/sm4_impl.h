// SM4 variants for many blocks (internal to smx_sm).
//
// Each variant runs the cipher over consecutive 16-byte blocks with a
// schedule given in round order (so one ECB function serves both directions)
// and implements the CBC loops. `in` and `out` are either the same buffer or
// do not overlap. The portable variant is always built; the CPU variants are
// built with their own compile flags on x86-64 and are only called when the
// CPU supports them (see sm4_modes.cc).
//
// This header is included by the files built with extra instruction sets, so
// it holds declarations only: an inline function defined here could be
// compiled with those instructions and then shared with the portable code.
#ifndef SMX_CRYPTO_SM_SM4_SM4_IMPL_H_
#define SMX_CRYPTO_SM_SM4_SM4_IMPL_H_

#include <cstddef>
#include <cstdint>

namespace smx::sm4 {

struct ImplOps {
  // out = E_rk(in), block by block.
  void (*ecb)(const uint32_t* rk, uint8_t* out, const uint8_t* in, size_t num_blocks);
  // CBC encryption with an encryption schedule; iv is updated to the last
  // ciphertext block.
  void (*cbc_encrypt)(const uint32_t* rk, uint8_t* iv, uint8_t* out, const uint8_t* in, size_t num_blocks);
  // CBC decryption with a decryption (reversed) schedule; iv is updated to
  // the last input ciphertext block.
  void (*cbc_decrypt)(const uint32_t* rk, uint8_t* iv, uint8_t* out, const uint8_t* in, size_t num_blocks);
  // T' = L' o τ of the key expansion (GB/T 32907 §7.3) on one word, with
  // the variant's S-box: the key schedule runs on the same S-box as the
  // rounds.
  uint32_t (*t_dash)(uint32_t a);
};

// The variant in use (sm4_modes.cc), chosen on first use.
const ImplOps& ActiveOps();

// Table-driven C++ (sm4_portable.cc).
extern const ImplOps kPortableOps;

#if defined(__x86_64__)
// AES-NI S-box over 4-block groups, AVX encoding (sm4_aesni_avx.cc).
extern const ImplOps kAesniAvxOps;
// GFNI S-box over 16-block groups with AVX-512 (sm4_gfni_avx512.cc).
extern const ImplOps kGfniAvx512Ops;
#endif

}  // namespace smx::sm4

#endif  // SMX_CRYPTO_SM_SM4_SM4_IMPL_H_
