// SM3 throughput at 16 B, 64 B, 1 KiB and 1 MiB, like against like:
// - the raw one-call interfaces: our SM3() (with the variant chosen at
//   start-up, and with each compression variant forced) against libgcrypt's
//   gcry_md_hash_buffer;
// - the EVP interface: our SM3 through provider "smx" against the OpenSSL
//   package's SM3 (provider "default"), both fetched once and run through
//   EVP_DigestInit_ex2, EVP_DigestUpdate and EVP_DigestFinal_ex on a kept
//   context. This is what a library user gets.
// The package offers SM3 only through EVP, so our one-call SM3() is also set
// against the package's EVP figure, its fastest way to hash a buffer.
// After the usual table the program prints, per size, the ratios of our
// speed to each yardstick (above 1 means we are faster), from the median of
// the repetitions, and the ratio of the automatic choice (which picks the
// variant per call by run length) to each forced variant: at or above 1
// (within the noise) means the choice is never slower than the fastest
// forced path.
#include <benchmark/benchmark.h>
#include <gcrypt.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/bench_report.h"
#include "crypto/sm/common/unique_ptr.h"
#include "crypto/sm/provider/provider.h"
#include "crypto/sm/sm3/sm3.h"
#include "crypto/sm/sm3/sm3_compress.h"

namespace {

constexpr int64_t kSizes[] = {16, 64, 1024, 1 << 20};

std::vector<uint8_t> Message(size_t len) {
  std::vector<uint8_t> m(len);
  for (size_t i = 0; i < len; ++i) m[i] = static_cast<uint8_t>(i * 131 + 7);
  return m;
}

// Our SM3 with the automatic choice, or with one variant forced.
void BenchOurs(benchmark::State& state, bool force, smx::sm3::Impl impl) {
  smx::sm3::ChooseAutomatically();
  if (force && !smx::sm3::ForceImpl(impl)) {
    state.SkipWithError("variant not supported on this CPU");
    return;
  }
  const auto msg = Message(static_cast<size_t>(state.range(0)));
  unsigned char md[SM3_DIGEST_LENGTH];
  for (auto _ : state) {
    SM3(msg.data(), msg.size(), md);
    benchmark::DoNotOptimize(md);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  smx::sm3::ChooseAutomatically();
}

// One digest per iteration through EVP on a kept context; `md` is the
// package's SM3 or ours.
void BenchEvp(benchmark::State& state, const EVP_MD* md) {
  smx::UniquePtr<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
  if (md == nullptr || !ctx) {
    state.SkipWithError("SM3 is not available through EVP");
    return;
  }
  const auto msg = Message(static_cast<size_t>(state.range(0)));
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int out_len = 0;
  for (auto _ : state) {
    if (EVP_DigestInit_ex2(ctx.get(), md, nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), msg.data(), msg.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), out, &out_len) != 1) {
      state.SkipWithError("EVP digest failed");
      break;
    }
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BenchGcrypt(benchmark::State& state) {
  const auto msg = Message(static_cast<size_t>(state.range(0)));
  unsigned char out[32];
  for (auto _ : state) {
    gcry_md_hash_buffer(GCRY_MD_SM3, out, msg.data(), msg.size());
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

}  // namespace

int main(int argc, char** argv) {
  if (gcry_check_version(GCRYPT_VERSION) == nullptr) {
    std::fprintf(stderr, "libgcrypt version mismatch\n");
    return 1;
  }
  gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);

  smx::UniquePtr<EVP_MD> package_sm3(EVP_MD_fetch(nullptr, "SM3", "provider=default"));
  const EVP_MD* our_sm3 = smx::EVP_sm3();

  // Per size, every contender in turn, so slow drifts of the machine hit all
  // of them alike.
  std::vector<std::string> ours = {"sm3/ours"};
  for (const smx::sm3::Impl impl : smx::sm3::CompiledImpls()) {
    ours.push_back(std::string("sm3/ours-") + smx::sm3::ImplName(impl));
  }
  for (const int64_t size : kSizes) {
    benchmark::RegisterBenchmark("sm3/ours", BenchOurs, false, smx::sm3::Impl::kPortable)->Arg(size);
    for (const smx::sm3::Impl impl : smx::sm3::CompiledImpls()) {
      const std::string name = std::string("sm3/ours-") + smx::sm3::ImplName(impl);
      benchmark::RegisterBenchmark(name.c_str(), BenchOurs, true, impl)->Arg(size);
    }
    benchmark::RegisterBenchmark("sm3/libgcrypt", BenchGcrypt)->Arg(size);
    benchmark::RegisterBenchmark("sm3/ours-evp", BenchEvp, our_sm3)->Arg(size);
    benchmark::RegisterBenchmark("sm3/openssl-evp", BenchEvp, package_sm3.get())->Arg(size);
  }

  smx::bench::RatioReporter reporter(smx::bench::Unit::kBytes);
  smx::bench::RunBenchmarks(argc, argv, reporter);

  smx::bench::PrintRatioHeading(std::string("Automatic choice: ") + smx::sm3::ImplName(smx::sm3::ImplFor(1)) +
                                " for runs below " + std::to_string(smx::sm3::kMinVectorBlocks) +
                                " blocks, " + smx::sm3::ImplName(smx::sm3::ActiveImpl()) + " from there on");
  for (const int64_t size : kSizes) {
    for (const std::string& name : ours) {
      reporter.PrintRatio(name, "sm3/libgcrypt", size);
    }
    for (size_t i = 1; i < ours.size(); ++i) {
      reporter.PrintRatio("sm3/ours", ours[i], size);
    }
    reporter.PrintRatio("sm3/ours", "sm3/openssl-evp", size);
    reporter.PrintRatio("sm3/ours-evp", "sm3/openssl-evp", size);
  }
  benchmark::Shutdown();
  return 0;
}
