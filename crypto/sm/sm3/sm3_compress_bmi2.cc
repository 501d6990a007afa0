// SM3 compression for x86-64 processors with BMI2, alone or with the message
// expansion done beforehand by vector code (sm3_expand_*.cc).
//
// The rounds are bound by the latency of the chain through E (about six
// dependent operations per round) and by the number of rotations. BMI2's
// RORX rotates into a fresh register without touching the flags, which
// removes the register copies that ROL needs and lets the rounds run close to
// that latency bound. With the expansion interleaved, the expansion's
// rotations and XORs compete with the rounds for the same scalar ports; with
// the schedule expanded beforehand, several blocks side by side in vector
// registers, each round only loads W_j and W'_j.
//
// The instruction set is enabled with the target attribute on the functions
// here instead of -mbmi2 for the whole file: a file-wide flag would also
// compile this file's copies of shared inline functions (CROL, library
// templates) for BMI2, and the linker may keep such a copy for the whole
// program, portable path included. The always-inlined rounds are compiled
// for BMI2 here; anything not inlined stays generic.
#include <string.h>

#include "crypto/sm/sm3/sm3_compress.h"
#include "crypto/sm/sm3/sm3_compress_impl.h"
#include "crypto/sm/sm3/sm3_expand.h"

#if defined(__x86_64__)

namespace smx::sm3 {
namespace {

// From this many blocks on, the AVX-512 code expands sixteen at once rather
// than eight.
constexpr size_t kMinBlocksAvx512x16 = 9;

// The schedule holds the message (W_0..W_15 are its words) and is wiped
// before returning. explicit_bzero is a plain memset the compiler may not
// drop; OPENSSL_cleanse stores eight bytes per step and would cost a tenth
// of the time of a 1 KiB message on the 8 KiB schedule of sixteen blocks.
template <size_t kLanes>
void Wipe(Schedule<kLanes>* schedule) {
  explicit_bzero(schedule, sizeof(*schedule));
}

template <size_t kLanes>
[[gnu::target("bmi,bmi2")]] void CompressScheduled(uint32_t state[8], const Schedule<kLanes>& schedule,
                                                   size_t num_blocks) {
  for (size_t b = 0; b < num_blocks; ++b) {
    internal::CompressScheduledImpl<kLanes>(state, &schedule.w[0][b], &schedule.wp[0][b]);
  }
}

// Groups of `kLanes` blocks (the last one possibly shorter) through `expand`.
template <size_t kLanes>
void CompressGroups(uint32_t state[8], const uint8_t* data, size_t num_blocks,
                    void (*expand)(const uint8_t*, size_t, Schedule<kLanes>*)) {
  Schedule<kLanes> schedule;
  while (num_blocks != 0) {
    const size_t n = num_blocks < kLanes ? num_blocks : kLanes;
    expand(data, n, &schedule);
    CompressScheduled(state, schedule, n);
    data += 64 * n;
    num_blocks -= n;
  }
  Wipe(&schedule);
}

void CompressOne(uint32_t state[8], const uint8_t* block, void (*expand)(const uint8_t*, Schedule1*)) {
  Schedule1 schedule;
  expand(block, &schedule);
  CompressScheduled(state, schedule, 1);
  Wipe(&schedule);
}

}  // namespace

[[gnu::target("bmi,bmi2")]] void CompressBlocksBmi2(uint32_t state[8], const uint8_t* data,
                                                    size_t num_blocks) {
  internal::CompressBlocksImpl(state, data, num_blocks);
}

// A block on its own is expanded four words at a time: a multi-block
// expansion would compute every lane of its registers for it.
void CompressBlocksAvx2(uint32_t state[8], const uint8_t* data, size_t num_blocks) {
  if (num_blocks == 1) {
    CompressOne(state, data, ExpandOneAvx2);
  } else if (num_blocks > 1) {
    CompressGroups<8>(state, data, num_blocks, ExpandAvx2);
  }
}

void CompressBlocksAvx512(uint32_t state[8], const uint8_t* data, size_t num_blocks) {
  if (num_blocks == 1) {
    CompressOne(state, data, ExpandOneAvx512);
  } else if (num_blocks < kMinBlocksAvx512x16) {
    if (num_blocks > 1) CompressGroups<8>(state, data, num_blocks, ExpandAvx512x8);
  } else {
    // Sixteen at a time; a remainder of 1 to 8 goes through the eight-lane
    // code, which does half the work for it.
    const size_t tail = num_blocks % 16 < kMinBlocksAvx512x16 ? num_blocks % 16 : 0;
    CompressGroups<16>(state, data, num_blocks - tail, ExpandAvx512x16);
    CompressBlocksAvx512(state, data + 64 * (num_blocks - tail), tail);
  }
}

}  // namespace smx::sm3

#endif  // defined(__x86_64__)
