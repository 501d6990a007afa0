// Run-time choice of the SM3 compression variant.
#include "crypto/sm/sm3/sm3_compress.h"

#include <atomic>

namespace smx::sm3 {
namespace {

using CompressFn = void (*)(uint32_t*, const uint8_t*, size_t);

constexpr Impl kCompiled[] = {
    Impl::kPortable,
#if defined(__x86_64__)
    Impl::kBmi2,
    Impl::kAvx2,
    Impl::kAvx512,
#endif
};

CompressFn FunctionOf(Impl impl) {
  switch (impl) {
#if defined(__x86_64__)
    case Impl::kBmi2:
      return CompressBlocksBmi2;
    case Impl::kAvx2:
      return CompressBlocksAvx2;
    case Impl::kAvx512:
      return CompressBlocksAvx512;
#endif
    default:
      return CompressBlocksPortable;
  }
}

struct Active {
  std::atomic<CompressFn> fn;
  std::atomic<Impl> impl;
};

Active& ActiveVariant() {
  static Active active{FunctionOf(BestImpl()), BestImpl()};
  return active;
}

}  // namespace

std::span<const Impl> CompiledImpls() { return kCompiled; }

bool ImplSupported(Impl impl) {
  switch (impl) {
    case Impl::kPortable:
      return true;
    case Impl::kBmi2:
    case Impl::kAvx2:
    case Impl::kAvx512:
#if defined(__x86_64__)
      // The CPU model may be read before libgcc's own initialiser has run
      // (hashing from a static initialiser); the call is idempotent. The
      // AVX checks include the operating system's support for the registers
      // (XCR0), as libgcc reads it.
      __builtin_cpu_init();
      if (!__builtin_cpu_supports("bmi") || !__builtin_cpu_supports("bmi2")) {
        return false;
      }
      if (impl == Impl::kAvx2) {
        return __builtin_cpu_supports("avx2");
      }
      if (impl == Impl::kAvx512) {
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
               __builtin_cpu_supports("avx512bw");
      }
      return true;
#else
      return false;
#endif
  }
  return false;
}

Impl BestImpl() {
  static const Impl best = [] {
    for (const Impl impl : {Impl::kAvx512, Impl::kAvx2, Impl::kBmi2}) {
      if (ImplSupported(impl)) {
        return impl;
      }
    }
    return Impl::kPortable;
  }();
  return best;
}

Impl ActiveImpl() { return ActiveVariant().impl.load(std::memory_order_relaxed); }

bool ForceImpl(Impl impl) {
  if (!ImplSupported(impl)) {
    return false;
  }
  Active& active = ActiveVariant();
  active.fn.store(FunctionOf(impl), std::memory_order_relaxed);
  active.impl.store(impl, std::memory_order_relaxed);
  return true;
}

const char* ImplName(Impl impl) {
  switch (impl) {
    case Impl::kPortable:
      return "portable";
    case Impl::kBmi2:
      return "bmi2";
    case Impl::kAvx2:
      return "avx2";
    case Impl::kAvx512:
      return "avx512";
  }
  return "unknown";
}

void CompressBlocks(uint32_t state[8], const uint8_t* data, size_t num_blocks) {
  ActiveVariant().fn.load(std::memory_order_relaxed)(state, data, num_blocks);
}

}  // namespace smx::sm3
