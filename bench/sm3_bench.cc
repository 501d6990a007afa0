// SM3 throughput: our implementation against the OpenSSL package's SM3
// (fetched from the default provider) and libgcrypt's SM3, at 64 B, 1 KiB and
// 1 MiB. Each of our compression variants is measured too. After the usual
// table the program prints, per size, the ratios of our speed to each
// yardstick (above 1 means we are faster), from the median of the
// repetitions.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <gcrypt.h>
#include <openssl/evp.h>

#include "crypto/sm/common/unique_ptr.h"
#include "crypto/sm/sm3/sm3.h"
#include "crypto/sm/sm3/sm3_compress.h"

namespace {

constexpr int64_t kSizes[] = {64, 1024, 1 << 20};

std::vector<uint8_t> Message(size_t len) {
  std::vector<uint8_t> m(len);
  for (size_t i = 0; i < len; ++i) m[i] = static_cast<uint8_t>(i * 131 + 7);
  return m;
}

// Our SM3 with the variant chosen at start-up, or with one variant forced.
void BenchOurs(benchmark::State& state, bool force, smx::sm3::Impl impl) {
  const smx::sm3::Impl before = smx::sm3::ActiveImpl();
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
  smx::sm3::ForceImpl(before);
}

void BenchOpenSsl(benchmark::State& state) {
  smx::UniquePtr<EVP_MD> md(EVP_MD_fetch(nullptr, "SM3", "provider=default"));
  smx::UniquePtr<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
  if (!md || !ctx) {
    state.SkipWithError("the package's SM3 is not available");
    return;
  }
  const auto msg = Message(static_cast<size_t>(state.range(0)));
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int out_len = 0;
  for (auto _ : state) {
    if (EVP_DigestInit_ex2(ctx.get(), md.get(), nullptr) != 1 ||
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

// The console table, plus each run's bytes per second kept for the ratios.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const auto it = run.counters.find("bytes_per_second");
      if (it == run.counters.end()) continue;
      const Key key{run.run_name.function_name, run.run_name.args};
      if (run.run_type == Run::RT_Iteration) {
        iterations_[key].push_back(it->second.value);
      } else if (run.aggregate_name == "median") {
        medians_[key] = it->second.value;
      }
    }
  }

  // The median over the repetitions; 0 when the run is missing.
  double Rate(const std::string& name, int64_t size) const {
    const Key key{name, std::to_string(size)};
    if (const auto it = medians_.find(key); it != medians_.end()) return it->second;
    const auto it = iterations_.find(key);
    if (it == iterations_.end() || it->second.empty()) return 0;
    std::vector<double> v = it->second;
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
  }

 private:
  using Key = std::pair<std::string, std::string>;  // name, size
  std::map<Key, std::vector<double>> iterations_;
  std::map<Key, double> medians_;
};

void PrintRatio(const CollectingReporter& r, const std::string& ours, const std::string& other,
                int64_t size) {
  const double a = r.Rate(ours, size);
  const double b = r.Rate(other, size);
  if (a > 0 && b > 0) {
    std::printf("  %-22s / %-14s %8lld B: %5.2f  (%.1f vs %.1f MB/s)\n", ours.c_str(), other.c_str(),
                static_cast<long long>(size), a / b, a / 1e6, b / 1e6);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (gcry_check_version(GCRYPT_VERSION) == nullptr) {
    std::fprintf(stderr, "libgcrypt version mismatch\n");
    return 1;
  }
  gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);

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
    benchmark::RegisterBenchmark("sm3/openssl", BenchOpenSsl)->Arg(size);
    benchmark::RegisterBenchmark("sm3/libgcrypt", BenchGcrypt)->Arg(size);
  }

  // Defaults for a shared machine: five repetitions in random order (the
  // ratios use the median). Flags given on the command line come later and
  // win.
  std::vector<char*> args = {argv[0]};
  char repetitions[] = "--benchmark_repetitions=5";
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  char aggregates[] = "--benchmark_report_aggregates_only=true";
  args.push_back(repetitions);
  args.push_back(interleave);
  args.push_back(aggregates);
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  int args_count = static_cast<int>(args.size());
  args.push_back(nullptr);

  benchmark::Initialize(&args_count, args.data());
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\nSpeed ratios (ours / yardstick; above 1 = ours faster). Active variant: %s\n",
              smx::sm3::ImplName(smx::sm3::ActiveImpl()));
  for (const int64_t size : kSizes) {
    for (const std::string& name : ours) {
      PrintRatio(reporter, name, "sm3/openssl", size);
      PrintRatio(reporter, name, "sm3/libgcrypt", size);
    }
  }
  benchmark::Shutdown();
  return 0;
}
