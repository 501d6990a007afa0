// SM3 block compression with run-time CPU dispatch (internal to smx_sm).
//
// Every variant computes CF of GB/T 32905 §5.3.3 over consecutive 64-byte
// blocks. The portable variant is always built and always available; CPU
// variants are built with their own compile flags and chosen at run time.
//
// The choice is made per call: the vector variants expand the message of
// many blocks at once, which pays only on runs of kMinVectorBlocks blocks or
// more; shorter runs (every call of a short message, such as a keystroke's
// hash or a Z value, and the final block of any message) take the BMI2
// rounds with their scalar expansion. Tests and benchmarks may force one
// variant for every call to exercise each path.
#ifndef SMX_CRYPTO_SM_SM3_SM3_COMPRESS_H_
#define SMX_CRYPTO_SM_SM3_SM3_COMPRESS_H_

#include <cstddef>
#include <cstdint>
#include <span>

namespace smx::sm3 {

enum class Impl {
  kPortable,  // plain C++
  kBmi2,      // x86-64 with BMI2 (RORX rotations)
  kAvx2,      // BMI2 rounds, message expansion of 8 blocks at once with AVX2
  kAvx512,    // BMI2 rounds, message expansion of 8 or 16 blocks at once with
              // AVX-512 (F, VL, BW)
};

// Runs shorter than this take the BMI2 rounds when the best variant is AVX2
// or AVX-512. Measured with bench_sm3 (AVX-512 CPU): the BMI2 rounds are
// faster for runs of one and two blocks, the two are level at three, and the
// vector expansion is ahead from four blocks on.
inline constexpr size_t kMinVectorBlocks = 3;

// Compresses `num_blocks` blocks of `data` into `state` with the active variant.
void CompressBlocks(uint32_t state[8], const uint8_t* data, size_t num_blocks);

// Every variant compiled into this build, portable first.
std::span<const Impl> CompiledImpls();
// Whether `impl` is compiled in and the CPU can run it.
bool ImplSupported(Impl impl);
// The forced variant, or, when the choice is automatic, BestImpl().
Impl ActiveImpl();
// The variant CompressBlocks uses now for a run of `num_blocks` blocks.
Impl ImplFor(size_t num_blocks);
// Makes `impl` the variant of every call for the whole process. Returns
// false (and changes nothing) when it is not supported. Meant for tests and
// benchmarks; a call in flight elsewhere finishes with the variant it
// started with.
bool ForceImpl(Impl impl);
// Back to the start-up choice: BestImpl() for long runs, by length as
// described above.
void ChooseAutomatically();
// Whether the choice is automatic (no variant forced).
bool ChoosesAutomatically();
// The best supported variant, the one chosen at start-up.
Impl BestImpl();
// A short name for messages: "portable", "bmi2", "avx2", "avx512".
const char* ImplName(Impl impl);

// The variants themselves, for the dispatcher.
void CompressBlocksPortable(uint32_t state[8], const uint8_t* data, size_t num_blocks);
#if defined(__x86_64__)
void CompressBlocksBmi2(uint32_t state[8], const uint8_t* data, size_t num_blocks);
void CompressBlocksAvx2(uint32_t state[8], const uint8_t* data, size_t num_blocks);
void CompressBlocksAvx512(uint32_t state[8], const uint8_t* data, size_t num_blocks);
#endif

}  // namespace smx::sm3

#endif  // SMX_CRYPTO_SM_SM3_SM3_COMPRESS_H_
