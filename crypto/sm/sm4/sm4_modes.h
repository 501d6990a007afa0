// SM4 (GB/T 32907-2016) over whole messages: key schedules, ECB and CBC.
//
// This is the interface for code that holds a key for many blocks, such as a
// provider cipher context: set a Key once, then call EcbCrypt, CbcEncrypt or
// CbcDecrypt over any number of whole blocks. Each call runs on the fastest
// variant the CPU supports (chosen once at start-up): GFNI with AVX-512, then
// AES-NI with AVX, then portable tables. The CPU variants compute the S-box
// with constant-time instructions and process 4 to 32 blocks side by side,
// which speeds up ECB and CBC decryption; CBC encryption is sequential by
// nature and runs one block at a time.
//
// No padding: lengths are whole blocks. `in` and `out` are either the same
// buffer (in-place) or do not overlap. No shared mutable state besides the
// variant choice; reentrant.
#ifndef SMX_CRYPTO_SM_SM4_SM4_MODES_H_
#define SMX_CRYPTO_SM_SM4_SM4_MODES_H_

#include <cstddef>
#include <cstdint>
#include <span>

namespace smx::sm4 {

inline constexpr size_t kBlockLen = 16;
inline constexpr size_t kKeyLen = 16;
inline constexpr size_t kNumRoundKeys = 32;

// A schedule in round order: encryption order encrypts, reversed decrypts.
using RoundKeys = std::span<const uint32_t, kNumRoundKeys>;

enum class Direction { kEncrypt, kDecrypt };

// Wipes a schedule with OPENSSL_cleanse, for schedules kept outside a Key
// (the word-level interface of sm4.h).
void CleanseRoundKeys(std::span<uint32_t, kNumRoundKeys> rk);

// An expanded key for one direction. Copyable (a context duplicate copies
// it); every copy wipes its schedule when destroyed.
class Key {
 public:
  Key() = default;
  Key(std::span<const uint8_t, kKeyLen> key, Direction direction) { Set(key, direction); }
  ~Key() { Cleanse(); }
  Key(const Key&) = default;
  Key& operator=(const Key&) = default;

  // Expands `key`; for kDecrypt the schedule is stored reversed.
  void Set(std::span<const uint8_t, kKeyLen> key, Direction direction);
  // Wipes the schedule (the key is then unusable until Set again).
  void Cleanse();

  RoundKeys round_keys() const { return RoundKeys(rk_, kNumRoundKeys); }
  // The schedule, for a caller that expands it step by step through the
  // word-level interface of sm4.h (the kernel's SM4_Init_Key) and wants it
  // wiped like any other key's.
  std::span<uint32_t, kNumRoundKeys> mutable_round_keys() {
    return std::span<uint32_t, kNumRoundKeys>(rk_, kNumRoundKeys);
  }

 private:
  alignas(64) uint32_t rk_[kNumRoundKeys] = {};
};

// Each block of `in` through the cipher with `rk` (encrypts or decrypts,
// depending on the schedule). Returns false, writing nothing, unless `out`
// and `in` have the same size and it is a multiple of 16.
[[nodiscard]] bool EcbCrypt(RoundKeys rk, std::span<uint8_t> out, std::span<const uint8_t> in);

// CBC encryption with an encryption schedule. `iv` carries the chaining
// value: on return it holds the last ciphertext block, so consecutive calls
// continue one message. Same size rules as EcbCrypt.
[[nodiscard]] bool CbcEncrypt(RoundKeys rk, std::span<uint8_t, kBlockLen> iv, std::span<uint8_t> out,
                              std::span<const uint8_t> in);

// CBC decryption with a decryption schedule. On return `iv` holds the last
// ciphertext block of `in` (also when decrypting in place).
[[nodiscard]] bool CbcDecrypt(RoundKeys rk, std::span<uint8_t, kBlockLen> iv, std::span<uint8_t> out,
                              std::span<const uint8_t> in);

// The variants, for tests and benchmarks.
enum class Impl {
  kPortable,    // table-driven C++, any CPU
  kAesniAvx,    // x86-64 with AES-NI and AVX
  kGfniAvx512,  // x86-64 with GFNI and AVX-512 (F, BW, VL)
};

// Every variant compiled into this build, portable first.
std::span<const Impl> CompiledImpls();
// Whether `impl` is compiled in and the CPU can run it.
bool ImplSupported(Impl impl);
// The best supported variant, the one chosen at start-up.
Impl BestImpl();
// The variant in use now.
Impl ActiveImpl();
// Makes `impl` the active variant. Returns false (and changes nothing) when it
// is not supported. For tests and benchmarks, while no other thread encrypts.
bool ForceImpl(Impl impl);
// A short name for messages: "portable", "aesni-avx", "gfni-avx512".
const char* ImplName(Impl impl);

}  // namespace smx::sm4

#endif  // SMX_CRYPTO_SM_SM4_SM4_MODES_H_
