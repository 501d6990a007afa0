// ZUC-128 keystream throughput at 16 B, 1 KiB and 1 MiB: our context against
// Intel's ipsec-mb in the same run.
//
// - SmxZucStream: one context keeps running; each iteration encrypts the next
//   len bytes (the bulk rate, no key setup).
// - SmxZucMessage: key setup plus len bytes per iteration (one message).
// - IpsecMbZuc: the library's single-buffer 128-EEA3 call, which always sets
//   up the key. It takes at most 8188 bytes per call, so 1 MiB is encrypted as
//   consecutive calls of that size (each with its own key setup, about 2% of
//   the work at that size).
//
// After the table the program prints, per size, the ratios of our speed to
// ipsec-mb's (above 1 means we are faster), from the median of the
// repetitions.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "bench/support/bench_report.h"
#include "crypto/sm/zuc/zuc_context.h"
#include "tests/crypto/sm/zuc/ipsec_mb_zuc.h"

namespace {

const uint8_t kKey[16] = {0x3d, 0x4c, 0x4b, 0xe9, 0x6a, 0x82, 0xfd, 0xae,
                          0xb5, 0x8f, 0x64, 0x1d, 0xb1, 0x7b, 0x45, 0x5b};
const uint8_t kIv[16] = {0x84, 0x31, 0x9a, 0xa8, 0xde, 0x69, 0x15, 0xca,
                         0x1f, 0x6b, 0xda, 0x6b, 0xfb, 0xd8, 0xc7, 0x66};

void SmxZucStream(benchmark::State& state) {
  const auto len = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> buf(len, 0);
  smx::ZucContext ctx;
  if (!ctx.Init(kKey, sizeof(kKey), kIv, sizeof(kIv))) {
    state.SkipWithError("init failed");
    return;
  }
  for (auto _ : state) {
    if (!ctx.Process(buf, buf)) {
      state.SkipWithError("process failed");
      return;
    }
    benchmark::DoNotOptimize(buf.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(len));
}

void SmxZucMessage(benchmark::State& state) {
  const auto len = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> buf(len, 0);
  for (auto _ : state) {
    smx::ZucContext ctx;
    if (!ctx.Init(kKey, sizeof(kKey), kIv, sizeof(kIv)) || !ctx.Process(buf, buf)) {
      state.SkipWithError("encryption failed");
      return;
    }
    benchmark::DoNotOptimize(buf.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(len));
}

void IpsecMbZuc(benchmark::State& state) {
  const auto len = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> buf(len, 0);
  smx::test::IpsecMbZuc imb;
  if (!imb.ok()) {
    state.SkipWithError("ipsec-mb unavailable");
    return;
  }
  for (auto _ : state) {
    for (size_t pos = 0; pos < len; pos += smx::test::IpsecMbZuc::kMaxLen) {
      const size_t piece = std::min(len - pos, smx::test::IpsecMbZuc::kMaxLen);
      if (!imb.Encrypt(kKey, kIv, buf.data() + pos, buf.data() + pos, piece)) {
        state.SkipWithError("ipsec-mb encryption failed");
        return;
      }
    }
    benchmark::DoNotOptimize(buf.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(len));
}

constexpr int64_t kSizes[] = {16, 1024, 1 << 20};

}  // namespace

int main(int argc, char** argv) {
  // Per size every contender in turn, so drifts of a shared machine hit all
  // of them alike.
  for (const int64_t size : kSizes) {
    benchmark::RegisterBenchmark("SmxZucStream", SmxZucStream)->Arg(size);
    benchmark::RegisterBenchmark("SmxZucMessage", SmxZucMessage)->Arg(size);
    benchmark::RegisterBenchmark("IpsecMbZuc", IpsecMbZuc)->Arg(size);
  }

  smx::bench::RatioReporter reporter(smx::bench::Unit::kBytes);
  smx::bench::RunBenchmarks(argc, argv, reporter);

  smx::bench::PrintRatioHeading();
  for (const int64_t size : kSizes) {
    reporter.PrintRatio("SmxZucStream", "IpsecMbZuc", size);
    reporter.PrintRatio("SmxZucMessage", "IpsecMbZuc", size);
  }
  benchmark::Shutdown();
  return 0;
}
