/*
 * Sends SM4 key setup, ECB and CBC calls to one compiled variant, picked once from the CPU's
 * features and kept in an atomic. ActiveOps reads g_active; a zero there means nothing is chosen
 * yet, so the first call stores BestImpl's pick. The mode functions check sizes, then pass
 * whole-block counts to the chosen table's functions. ForceImpl overrides the choice.
 */
#include "crypto/sm/sm4/sm4_modes.h"

#include <openssl/crypto.h>

#include <atomic>

#include "crypto/sm/sm4/sm4.h"
#include "crypto/sm/sm4/sm4_impl.h"
#include "crypto/sm/sm4/sm4_tables.h"

namespace smx::sm4 {
namespace {

constexpr Impl kCompiled[] = {
    Impl::kPortable,
#if defined(__x86_64__)
    Impl::kAesniAvx,
    Impl::kGfniAvx512,
#endif
};

// Returns nullptr for a variant not compiled in. ActiveOps dereferences the result, so g_active
// may only hold values that passed ImplSupported, which rejects such variants.
const ImplOps* OpsFor(Impl impl) {
  switch (impl) {
    case Impl::kPortable:
      return &kPortableOps;
#if defined(__x86_64__)
    case Impl::kAesniAvx:
      return &kAesniAvxOps;
    case Impl::kGfniAvx512:
      return &kGfniAvx512Ops;
#else
    default:
      break;
#endif
  }
  return nullptr;
}

// The active variant as 1 + its Impl value; 0 until the first use picks the
// best one. Two threads racing on the first use pick the same variant.
std::atomic<int> g_active{0};

// For example, 32-byte out and in pass, while 20 bytes fail because 20 % 16 = 4.
bool SizesOk(std::span<uint8_t> out, std::span<const uint8_t> in) {
  return out.size() == in.size() && in.size() % kBlockLen == 0;
}

}  // namespace

const ImplOps& ActiveOps() {
  // Relaxed ordering is enough because the value only selects among const tables, and racing first
  // calls store the same BestImpl result.
  int active = g_active.load(std::memory_order_relaxed);
  if (active == 0) {
    active = 1 + static_cast<int>(BestImpl());
    g_active.store(active, std::memory_order_relaxed);
  }
  return *OpsFor(static_cast<Impl>(active - 1));
}

void CleanseRoundKeys(std::span<uint32_t, kNumRoundKeys> rk) { OPENSSL_cleanse(rk.data(), rk.size_bytes()); }

void Key::Set(std::span<const uint8_t, kKeyLen> key, Direction direction) {
  uint32_t mk[4];
  for (int i = 0; i < 4; ++i) {
    mk[i] = Load32Be(key.data() + 4 * i);
  }
  _SM4_ExtendKey(mk, rk_);
  // mk is wiped as soon as expansion ends, so the key words do not stay on the stack.
  OPENSSL_cleanse(mk, sizeof(mk));
  if (direction == Direction::kDecrypt) {
    _SM4_InvertRoundKey(rk_);
  }
}

void Key::Cleanse() { CleanseRoundKeys(rk_); }

bool EcbCrypt(RoundKeys rk, std::span<uint8_t> out, std::span<const uint8_t> in) {
  if (!SizesOk(out, in)) return false;
  // Empty input never reaches a variant. Otherwise, for example, 48 bytes become 3 blocks.
  if (!in.empty()) ActiveOps().ecb(rk.data(), out.data(), in.data(), in.size() / kBlockLen);
  return true;
}

bool CbcEncrypt(RoundKeys rk, std::span<uint8_t, kBlockLen> iv, std::span<uint8_t> out,
                std::span<const uint8_t> in) {
  if (!SizesOk(out, in)) return false;
  if (!in.empty())
    ActiveOps().cbc_encrypt(rk.data(), iv.data(), out.data(), in.data(), in.size() / kBlockLen);
  return true;
}

bool CbcDecrypt(RoundKeys rk, std::span<uint8_t, kBlockLen> iv, std::span<uint8_t> out,
                std::span<const uint8_t> in) {
  if (!SizesOk(out, in)) return false;
  if (!in.empty())
    ActiveOps().cbc_decrypt(rk.data(), iv.data(), out.data(), in.data(), in.size() / kBlockLen);
  return true;
}

std::span<const Impl> CompiledImpls() { return kCompiled; }

bool ImplSupported(Impl impl) {
  switch (impl) {
    case Impl::kPortable:
      return true;
#if defined(__x86_64__)
    case Impl::kAesniAvx:
      // __builtin_cpu_init must run before __builtin_cpu_supports when this is reached before
      // static constructors have run.
      __builtin_cpu_init();
      return __builtin_cpu_supports("aes") && __builtin_cpu_supports("avx");
    case Impl::kGfniAvx512:
      __builtin_cpu_init();
      return __builtin_cpu_supports("gfni") && __builtin_cpu_supports("avx512f") &&
             __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
#endif
    default:
      return false;
  }
}

Impl BestImpl() {
  // Candidates are tried fastest first; portable is the fallback because it always runs.
  for (Impl impl : {Impl::kGfniAvx512, Impl::kAesniAvx}) {
    if (ImplSupported(impl)) return impl;
  }
  return Impl::kPortable;
}

Impl ActiveImpl() {
  // Called for its side effect: g_active is nonzero afterwards, so the subtraction yields a valid
  // Impl.
  ActiveOps();
  return static_cast<Impl>(g_active.load(std::memory_order_relaxed) - 1);
}

bool ForceImpl(Impl impl) {
  if (!ImplSupported(impl)) return false;
  g_active.store(1 + static_cast<int>(impl), std::memory_order_relaxed);
  return true;
}

const char* ImplName(Impl impl) {
  switch (impl) {
    case Impl::kPortable:
      return "portable";
    case Impl::kAesniAvx:
      return "aesni-avx";
    case Impl::kGfniAvx512:
      return "gfni-avx512";
  }
  // Reached only for a value outside the enum's three cases.
  return "unknown";
}

}  // namespace smx::sm4
