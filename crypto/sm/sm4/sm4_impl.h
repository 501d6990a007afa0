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
// The one template, ExpandKeyWith, is instantiated on types of internal
// linkage only.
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
  // The key expansion of GB/T 32907 §7.3 from K0..K3 = MK ^ FK and the
  // constants CK: rk(i) = K(i+4) = K(i) ^ T'(K(i+1) ^ K(i+2) ^ K(i+3) ^
  // CK(i)), with T' on the variant's S-box, the one its rounds use.
  void (*expand_key)(const uint32_t k[4], const uint32_t ck[32], uint32_t rk[32]);
};

// The expansion loop over the T' of one variant, TDash::Apply. TDash must be
// a type of internal linkage (in the variant's unnamed namespace): the
// instantiation then has internal linkage too, so no copy compiled with one
// variant's instructions can stand in for another's.
template <typename TDash>
void ExpandKeyWith(const uint32_t k[4], const uint32_t ck[32], uint32_t rk[32]) {
  uint32_t k0 = k[0], k1 = k[1], k2 = k[2], k3 = k[3];
  for (int i = 0; i < 32; i += 4) {
    rk[i] = k0 ^= TDash::Apply(k1 ^ k2 ^ k3 ^ ck[i]);
    rk[i + 1] = k1 ^= TDash::Apply(k2 ^ k3 ^ k0 ^ ck[i + 1]);
    rk[i + 2] = k2 ^= TDash::Apply(k3 ^ k0 ^ k1 ^ ck[i + 2]);
    rk[i + 3] = k3 ^= TDash::Apply(k0 ^ k1 ^ k2 ^ ck[i + 3]);
  }
}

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
