// ZUC-128 encryption of messages of 16 B, 1 KiB and 1 MiB: ours against
// Intel's ipsec-mb in the same run, each message with its own key setup.
//
// - IpsecMbZuc: the library's single-buffer 128-EEA3 call, which sets up the
//   key on every call and takes at most 8188 bytes; 1 MiB is encrypted as
//   consecutive messages of that size.
// - SmxZucMessage: the same messages through our ZucContext (key setup, then
//   the message), the raw interface.
// - SmxZucEvp: the same through the EVP interface and our provider "smx"
//   (the cipher set once on a kept context; per message EVP_CipherInit_ex2
//   with key and IV, update and final), which is what a library user gets.
//
// Every contender re-keys at the same points, so the figures compare the
// same work. (A keystream continuing across calls has no counterpart in the
// yardstick, so it is not measured here.) After the table the program prints,
// per size, the ratios of our speed to ipsec-mb's (above 1 means we are
// faster), from the median of the repetitions.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "bench/support/bench_report.h"
#include "crypto/sm/common/unique_ptr.h"
#include "crypto/sm/provider/provider.h"
#include "crypto/sm/zuc/zuc_context.h"
#include "tests/crypto/sm/zuc/ipsec_mb_zuc.h"

namespace {

const uint8_t kKey[16] = {0x3d, 0x4c, 0x4b, 0xe9, 0x6a, 0x82, 0xfd, 0xae,
                          0xb5, 0x8f, 0x64, 0x1d, 0xb1, 0x7b, 0x45, 0x5b};
const uint8_t kIv[16] = {0x84, 0x31, 0x9a, 0xa8, 0xde, 0x69, 0x15, 0xca,
                         0x1f, 0x6b, 0xda, 0x6b, 0xfb, 0xd8, 0xc7, 0x66};

constexpr size_t kMaxMessage = smx::test::IpsecMbZuc::kMaxLen;

// Runs `encrypt(pos, len)` over `total` bytes in messages of at most
// kMaxMessage bytes; false as soon as one fails.
template <class Encrypt>
bool ForEachMessage(size_t total, Encrypt encrypt) {
  for (size_t pos = 0; pos < total; pos += kMaxMessage) {
    if (!encrypt(pos, std::min(total - pos, kMaxMessage))) return false;
  }
  return true;
}

void Finish(benchmark::State& state, size_t len) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(len));
}

void SmxZucMessage(benchmark::State& state) {
  const auto len = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> buf(len, 0);
  for (auto _ : state) {
    const bool ok = ForEachMessage(len, [&](size_t pos, size_t n) {
      smx::ZucContext ctx;
      return ctx.Init(kKey, sizeof(kKey), kIv, sizeof(kIv)) && ctx.Process({buf.data() + pos, n}, {buf.data() + pos, n});
    });
    if (!ok) {
      state.SkipWithError("encryption failed");
      return;
    }
    benchmark::DoNotOptimize(buf.data());
    benchmark::ClobberMemory();
  }
  Finish(state, len);
}

void SmxZucEvp(benchmark::State& state) {
  const EVP_CIPHER* cipher = smx::EVP_zuc();
  smx::UniquePtr<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
  if (cipher == nullptr || !ctx || EVP_CipherInit_ex2(ctx.get(), cipher, nullptr, nullptr, 1, nullptr) != 1) {
    state.SkipWithError("the provider's ZUC is not available");
    return;
  }
  const auto len = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> buf(len, 0);
  for (auto _ : state) {
    const bool ok = ForEachMessage(len, [&](size_t pos, size_t n) {
      int out_len = 0;
      int final_len = 0;
      return EVP_CipherInit_ex2(ctx.get(), nullptr, kKey, kIv, 1, nullptr) == 1 &&
             EVP_CipherUpdate(ctx.get(), buf.data() + pos, &out_len, buf.data() + pos, static_cast<int>(n)) == 1 &&
             EVP_CipherFinal_ex(ctx.get(), buf.data() + pos + out_len, &final_len) == 1;
    });
    if (!ok) {
      state.SkipWithError("EVP encryption failed");
      return;
    }
    benchmark::DoNotOptimize(buf.data());
    benchmark::ClobberMemory();
  }
  Finish(state, len);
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
    const bool ok = ForEachMessage(
        len, [&](size_t pos, size_t n) { return imb.Encrypt(kKey, kIv, buf.data() + pos, buf.data() + pos, n); });
    if (!ok) {
      state.SkipWithError("ipsec-mb encryption failed");
      return;
    }
    benchmark::DoNotOptimize(buf.data());
    benchmark::ClobberMemory();
  }
  Finish(state, len);
}

constexpr int64_t kSizes[] = {16, 1024, 1 << 20};

}  // namespace

int main(int argc, char** argv) {
  // Per size every contender in turn, so drifts of a shared machine hit all
  // of them alike.
  for (const int64_t size : kSizes) {
    benchmark::RegisterBenchmark("SmxZucMessage", SmxZucMessage)->Arg(size);
    benchmark::RegisterBenchmark("SmxZucEvp", SmxZucEvp)->Arg(size);
    benchmark::RegisterBenchmark("IpsecMbZuc", IpsecMbZuc)->Arg(size);
  }

  smx::bench::RatioReporter reporter(smx::bench::Unit::kBytes);
  smx::bench::RunBenchmarks(argc, argv, reporter);

  smx::bench::PrintRatioHeading();
  for (const int64_t size : kSizes) {
    reporter.PrintRatio("SmxZucMessage", "IpsecMbZuc", size);
    reporter.PrintRatio("SmxZucEvp", "IpsecMbZuc", size);
  }
  benchmark::Shutdown();
  return 0;
}
