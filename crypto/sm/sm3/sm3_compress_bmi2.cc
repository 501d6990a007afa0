// SM3 compression for x86-64 processors with BMI2.
//
// The rounds are bound by the latency of the chain through E (about six
// dependent operations per round) and by the number of rotations. BMI2's
// RORX rotates into a fresh register without touching the flags, which
// removes the register copies that ROL needs and lets the rounds run close to
// that latency bound.
//
// The instruction set is enabled with the target attribute on the one
// function instead of -mbmi2 for the whole file: a file-wide flag would also
// compile this file's copies of shared inline functions (CROL, library
// templates) for BMI2, and the linker may keep such a copy for the whole
// program, portable path included. The always-inlined rounds are compiled
// for BMI2 here; anything not inlined stays generic.
#include "crypto/sm/sm3/sm3_compress.h"
#include "crypto/sm/sm3/sm3_compress_impl.h"

#if defined(__x86_64__)

namespace smx::sm3 {

[[gnu::target("bmi2")]] void CompressBlocksBmi2(uint32_t state[8], const uint8_t* data, size_t num_blocks) {
  internal::CompressBlocksImpl(state, data, num_blocks);
}

}  // namespace smx::sm3

#endif  // defined(__x86_64__)
