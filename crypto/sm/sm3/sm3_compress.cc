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

// The variant for runs shorter than kMinVectorBlocks when `best` serves
// long ones: the vector variants share the BMI2 rounds, and their
// multi-block expansion only pays on long runs.
Impl ShortRunImpl(Impl best) { return best == Impl::kAvx2 || best == Impl::kAvx512 ? Impl::kBmi2 : best; }

// The functions for short and long runs; equal when a variant is forced.
// Relaxed atomics: a call racing with a change may take either pair, and
// every variant computes the same result.
struct Active {
  std::atomic<CompressFn> short_fn;
  std::atomic<CompressFn> long_fn;
  std::atomic<Impl> short_impl;
  std::atomic<Impl> long_impl;
  std::atomic<bool> automatic;

  void Set(Impl short_run, Impl long_run, bool is_automatic) {
    short_fn.store(FunctionOf(short_run), std::memory_order_relaxed);
    long_fn.store(FunctionOf(long_run), std::memory_order_relaxed);
    short_impl.store(short_run, std::memory_order_relaxed);
    long_impl.store(long_run, std::memory_order_relaxed);
    automatic.store(is_automatic, std::memory_order_relaxed);
  }
};

Active& ActiveVariant() {
  static Active active{{FunctionOf(ShortRunImpl(BestImpl()))},
                       {FunctionOf(BestImpl())},
                       {ShortRunImpl(BestImpl())},
                       {BestImpl()},
                       {true}};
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

Impl ActiveImpl() { return ActiveVariant().long_impl.load(std::memory_order_relaxed); }

Impl ImplFor(size_t num_blocks) {
  const Active& active = ActiveVariant();
  return (num_blocks < kMinVectorBlocks ? active.short_impl : active.long_impl)
      .load(std::memory_order_relaxed);
}

bool ForceImpl(Impl impl) {
  if (!ImplSupported(impl)) {
    return false;
  }
  ActiveVariant().Set(impl, impl, false);
  return true;
}

void ChooseAutomatically() { ActiveVariant().Set(ShortRunImpl(BestImpl()), BestImpl(), true); }

bool ChoosesAutomatically() { return ActiveVariant().automatic.load(std::memory_order_relaxed); }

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
  const Active& active = ActiveVariant();
  (num_blocks < kMinVectorBlocks ? active.short_fn : active.long_fn)
      .load(std::memory_order_relaxed)(state, data, num_blocks);
}

}  // namespace smx::sm3
