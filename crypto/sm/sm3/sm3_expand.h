// SM3 message expansion of several blocks at once with vector instructions
// (internal to smx_sm).
//
// The expansion (GB/T 32905 §5.3.2) of a block depends on nothing but the
// block, so a vector register can hold the same word of several blocks, one
// block per lane, and expand them all with the scalar recurrence written in
// vector operations; nothing crosses lanes except the transposition at the
// load. The compression rounds stay scalar (sm3_compress_bmi2.cc) and read
// W_j and W'_j of their block from the schedule below.
//
// The expansion files are built with their own instruction-set flags (see
// CMakeLists.txt) and called only after the CPU check in sm3_compress.cc.
// This header is all they share with the rest of the library: plain
// declarations, no inline code that a flag could turn into an instruction
// the processor lacks.
#ifndef SMX_CRYPTO_SM_SM3_SM3_EXPAND_H_
#define SMX_CRYPTO_SM_SM3_SM3_EXPAND_H_

#include <cstddef>
#include <cstdint>

namespace smx::sm3 {

// The schedule of up to kLanes blocks: w[j][b] is W_j (0 <= j < 68) and
// wp[j][b] is W'_j = W_j ^ W_{j+4} (0 <= j < 64) of block b. Lanes past the
// blocks expanded hold values of no meaning.
template <size_t kLanes>
struct Schedule {
  static constexpr size_t kNumLanes = kLanes;
  alignas(64) uint32_t w[68][kLanes];
  alignas(64) uint32_t wp[64][kLanes];
};

using Schedule1 = Schedule<1>;
using Schedule8 = Schedule<8>;
using Schedule16 = Schedule<16>;

#if defined(__x86_64__)
// Expand the `num_blocks` (1..8 or 1..16) consecutive 64-byte blocks at
// `data` into `out`, block b in lane b; the One forms expand a single block
// four words at a time, for a block on its own (a short message, the padding
// block), where the lanes of a multi-block register would go unused.
//
// AVX2: rotations as two shifts and an OR; eight lanes in 256-bit registers.
void ExpandAvx2(const uint8_t* data, size_t num_blocks, Schedule8* out);
void ExpandOneAvx2(const uint8_t* block, Schedule1* out);
// AVX-512 (F, VL, BW): rotations in one instruction (VPROLD) and three-way
// XORs in one (VPTERNLOGD); eight lanes in 256-bit registers for short
// inputs, sixteen in 512-bit registers otherwise.
void ExpandAvx512x8(const uint8_t* data, size_t num_blocks, Schedule8* out);
void ExpandAvx512x16(const uint8_t* data, size_t num_blocks, Schedule16* out);
void ExpandOneAvx512(const uint8_t* block, Schedule1* out);
#endif

}  // namespace smx::sm3

#endif  // SMX_CRYPTO_SM_SM3_SM3_EXPAND_H_
