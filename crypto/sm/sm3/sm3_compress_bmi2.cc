// SM3 compression for x86-64 processors with BMI2, alone or with the message
// expansion done beforehand by vector code (sm3_expand_*.cc).
//
// The rounds are bound by the latency of the chain through E (about six
// dependent operations per round) and, when the core is shared with a busy
// sibling thread, by the number of instructions. BMI2's RORX and BMI1's ANDN
// write a third register and leave their sources intact, which removes the
// register copies that two-operand ROL and AND need. With the expansion
// interleaved, the expansion's rotations and XORs compete with the rounds for
// the same scalar ports; with the schedule expanded beforehand, several
// blocks side by side in vector registers, each round only adds W_j and W'_j
// from memory.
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

// The 64 rounds on a pre-expanded schedule, in assembly.
//
// Compiled from C++, a round costs three register copies on top of its 20
// (rounds 0-15) or 23 (rounds 16-63) operations: the compiler keeps each of
// A..H in one register and copies B, E and F before the two-operand AND and
// XOR that would destroy them. Here the roles move between registers instead.
// RORX writes C' = B <<< 9 and G' = F <<< 19 into the two registers left free
// by the previous round, after which the old B and F registers serve as
// scratch: B ^ C is formed in place, and the majority's part where B and C
// agree is B & C = ~(B ^ C) & C, one ANDN. Over a round the roles move as
//   A' = D (TT1), B' = A, C' = new, D' = C, E' = H (P0(TT2)), F' = E,
//   G' = new, H' = G, and the old B and F registers are free,
// which brings every register back to its role after five rounds. The ten
// registers are fixed (local register variables) so that the compiler adds no
// copies between the rounds; each round names them in its own order.
//
// The sums are written with SS1 and SS2 last, since they arrive last (the
// chain through E); FF (GB/T 32905 §4.3) for rounds 16-63 is
// (B & C) + (A & (B ^ C)) and GG is (E & F) + (~E & G), each a sum of two
// parts with no bit in common.
//
// The round text has to be a string literal with the operands named in it;
// macros are the only way to build it.
#define SM3_RG(x) "%[" #x "]"
#define SM3_RQ(x) "%q[" #x "]"
// SS1 and SS2 into t1 and t0, W'_j into D, W_j into H, C' = B <<< 9 into CN
// and B ^ C into B.
#define SM3_ASM_HEAD(A, B, C, D, E, H, CN) \
  "rorx $20, " SM3_RG(A) ", %[t0]\n\t"            \
  "lea %c[k](%q[t0], " SM3_RQ(E) "), %[t1]\n\t"   \
  "rorx $25, %[t1], %[t1]\n\t"                    \
  "xor %[t1], %[t0]\n\t"                          \
  "add %[wp], " SM3_RG(D) "\n\t"                  \
  "add %[w], " SM3_RG(H) "\n\t"                   \
  "rorx $23, " SM3_RG(B) ", " SM3_RG(CN) "\n\t"   \
  "xor " SM3_RG(C) ", " SM3_RG(B) "\n\t"
// TT1 = D + SS2, TT2 = H + SS1 and E' = P0(TT2) in H (GB/T 32905 §4.4).
#define SM3_ASM_TAIL(D, H) \
  "add %[t0], " SM3_RG(D) "\n\t"          \
  "add %[t1], " SM3_RG(H) "\n\t"          \
  "rorx $23, " SM3_RG(H) ", %[t0]\n\t"    \
  "rorx $15, " SM3_RG(H) ", %[t1]\n\t"    \
  "xor %[t0], " SM3_RG(H) "\n\t"          \
  "xor %[t1], " SM3_RG(H)
// Rounds 0-15: FF = A ^ B ^ C, GG = E ^ F ^ G.
#define SM3_ASM_ROUND_LOW(A, B, C, D, E, F, G, H, CN, GN) \
  SM3_ASM_HEAD(A, B, C, D, E, H, CN)                      \
  "xor " SM3_RG(A) ", " SM3_RG(B) "\n\t"                 \
  "add " SM3_RG(B) ", " SM3_RG(D) "\n\t"                 \
  "rorx $13, " SM3_RG(F) ", " SM3_RG(GN) "\n\t"          \
  "xor " SM3_RG(G) ", " SM3_RG(F) "\n\t"                 \
  "xor " SM3_RG(E) ", " SM3_RG(F) "\n\t"                 \
  "add " SM3_RG(F) ", " SM3_RG(H) "\n\t"                 \
  SM3_ASM_TAIL(D, H)
// Rounds 16-63: majority and choice as sums of two parts.
#define SM3_ASM_ROUND_HIGH(A, B, C, D, E, F, G, H, CN, GN) \
  SM3_ASM_HEAD(A, B, C, D, E, H, CN)                       \
  "andn " SM3_RG(C) ", " SM3_RG(B) ", " SM3_RG(GN) "\n\t"      \
  "add " SM3_RG(GN) ", " SM3_RG(D) "\n\t"                      \
  "and " SM3_RG(A) ", " SM3_RG(B) "\n\t"                       \
  "add " SM3_RG(B) ", " SM3_RG(D) "\n\t"                       \
  "andn " SM3_RG(G) ", " SM3_RG(E) ", " SM3_RG(B) "\n\t"       \
  "add " SM3_RG(B) ", " SM3_RG(H) "\n\t"                       \
  "rorx $13, " SM3_RG(F) ", " SM3_RG(GN) "\n\t"                \
  "and " SM3_RG(E) ", " SM3_RG(F) "\n\t"                       \
  "add " SM3_RG(F) ", " SM3_RG(H) "\n\t"                       \
  SM3_ASM_TAIL(D, H)
// A, C, E and G are only read; B and F are read and left as scratch; D and H
// become A' and E'; CN and GN receive C' and G'. t0 and t1 are scratch. The
// written registers are early-clobber, so the compiler addresses W_j and
// W'_j through none of them.
#define SM3_ASM_OPERANDS(J, A, B, C, D, E, F, G, H, CN, GN)                                  \
  : [B] "+r"(B), [D] "+r"(D), [F] "+r"(F), [H] "+r"(H), [CN] "=&r"(CN), [GN] "=&r"(GN),             \
    [t0] "=&r"(t0), [t1] "=&r"(t1)                                                                 \
  : [A] "r"(A), [C] "r"(C), [E] "r"(E), [G] "r"(G), [w] "m"(w[(J) * kStride]),                     \
    [wp] "m"(wp[(J) * kStride]), [k] "i"(static_cast<int32_t>(internal::kRoundConstants[J]))       \
  : "cc"
#define SM3_ROUND(J, A, B, C, D, E, F, G, H, CN, GN)              \
  if constexpr ((J) < 16) {                                       \
    asm(SM3_ASM_ROUND_LOW(A, B, C, D, E, F, G, H, CN, GN)         \
            SM3_ASM_OPERANDS(J, A, B, C, D, E, F, G, H, CN, GN)); \
  } else {                                                        \
    asm(SM3_ASM_ROUND_HIGH(A, B, C, D, E, F, G, H, CN, GN)        \
            SM3_ASM_OPERANDS(J, A, B, C, D, E, F, G, H, CN, GN)); \
  }
// Rounds J..J+4 (J a multiple of 5), the roles in the order they take.
#define SM3_FIVE_ROUNDS(J)                                 \
  SM3_ROUND(J, r0, r1, r2, r3, r4, r5, r6, r7, r8, r9)     \
  SM3_ROUND(J + 1, r3, r0, r8, r2, r7, r4, r9, r6, r1, r5) \
  SM3_ROUND(J + 2, r2, r3, r1, r8, r6, r7, r5, r9, r0, r4) \
  SM3_ROUND(J + 3, r8, r2, r0, r1, r9, r6, r4, r5, r3, r7) \
  SM3_ROUND(J + 4, r1, r8, r3, r0, r5, r9, r7, r4, r2, r6)

// CF on one block whose schedule was expanded beforehand: W_j is
// w[j * kStride] and W'_j is wp[j * kStride].
template <size_t kStride>
[[gnu::always_inline]] inline void CompressScheduledBlock(uint32_t state[8], const uint32_t* w,
                                                          const uint32_t* wp) {
  // A register variable holds its register only at the asm statements that
  // name it: any call in between may clobber it, and instrumented builds
  // (ThreadSanitizer) turn each access to `state` into a call. So the state
  // moves through plain locals, with no call between the first and the last
  // use of the fixed registers.
  const uint32_t s0 = state[0], s1 = state[1], s2 = state[2], s3 = state[3];
  const uint32_t s4 = state[4], s5 = state[5], s6 = state[6], s7 = state[7];
  register uint32_t r0 asm("ebx") = s0;
  register uint32_t r1 asm("ecx") = s1;
  register uint32_t r2 asm("edx") = s2;
  register uint32_t r3 asm("esi") = s3;
  register uint32_t r4 asm("edi") = s4;
  register uint32_t r5 asm("r8") = s5;
  register uint32_t r6 asm("r9") = s6;
  register uint32_t r7 asm("r10") = s7;
  register uint32_t r8 asm("r11");
  register uint32_t r9 asm("r12");
  uint32_t t0;
  uint32_t t1;
  SM3_FIVE_ROUNDS(0)
  SM3_FIVE_ROUNDS(5)
  SM3_FIVE_ROUNDS(10)
  SM3_FIVE_ROUNDS(15)
  SM3_FIVE_ROUNDS(20)
  SM3_FIVE_ROUNDS(25)
  SM3_FIVE_ROUNDS(30)
  SM3_FIVE_ROUNDS(35)
  SM3_FIVE_ROUNDS(40)
  SM3_FIVE_ROUNDS(45)
  SM3_FIVE_ROUNDS(50)
  SM3_FIVE_ROUNDS(55)
  SM3_ROUND(60, r0, r1, r2, r3, r4, r5, r6, r7, r8, r9)
  SM3_ROUND(61, r3, r0, r8, r2, r7, r4, r9, r6, r1, r5)
  SM3_ROUND(62, r2, r3, r1, r8, r6, r7, r5, r9, r0, r4)
  SM3_ROUND(63, r8, r2, r0, r1, r9, r6, r4, r5, r3, r7)
  // 64 = 5 * 12 + 4: the roles stand as in the fifth round of a group.
  const uint32_t out[8] = {s0 ^ r1, s1 ^ r8, s2 ^ r3, s3 ^ r0, s4 ^ r5, s5 ^ r9, s6 ^ r7, s7 ^ r4};
  for (size_t i = 0; i < 8; ++i) state[i] = out[i];
}

#undef SM3_FIVE_ROUNDS
#undef SM3_ROUND
#undef SM3_ASM_OPERANDS
#undef SM3_ASM_ROUND_HIGH
#undef SM3_ASM_ROUND_LOW
#undef SM3_ASM_TAIL
#undef SM3_ASM_HEAD
#undef SM3_RQ
#undef SM3_RG

template <size_t kLanes>
[[gnu::target("bmi,bmi2")]] void CompressScheduled(uint32_t state[8], const Schedule<kLanes>& schedule,
                                                   size_t num_blocks) {
  for (size_t b = 0; b < num_blocks; ++b) {
    CompressScheduledBlock<kLanes>(state, &schedule.w[0][b], &schedule.wp[0][b]);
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
