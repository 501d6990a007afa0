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
#endif
};

CompressFn FunctionOf(Impl impl) {
  switch (impl) {
#if defined(__x86_64__)
    case Impl::kBmi2:
      return CompressBlocksBmi2;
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
#if defined(__x86_64__)
      // The CPU model may be read before libgcc's own initialiser has run
      // (hashing from a static initialiser); the call is idempotent.
      __builtin_cpu_init();
      return __builtin_cpu_supports("bmi2");
#else
      return false;
#endif
  }
  return false;
}

Impl BestImpl() {
  static const Impl best = ImplSupported(Impl::kBmi2) ? Impl::kBmi2 : Impl::kPortable;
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
  }
  return "unknown";
}

void CompressBlocks(uint32_t state[8], const uint8_t* data, size_t num_blocks) {
  ActiveVariant().fn.load(std::memory_order_relaxed)(state, data, num_blocks);
}

}  // namespace smx::sm3
