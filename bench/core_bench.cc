// Cost of one keystroke in the secure input core: ZODHandle::InsertCharacter
// on a 12-byte value, which decrypts the protected value, appends the byte
// and protects the 13 bytes again (each protection step: one SM3 for the KDF,
// one SM4-CBC pass with PKCS#7 padding).
//
// The yardstick does the same cryptographic work directly through the OpenSSL
// package's EVP with its own SM3 and SM4-CBC (fetched once from the default
// provider): per keystroke two KDF digests, one SM4-CBC decryption of 16
// bytes and one encryption of 13. Like a careful caller it keeps one digest
// context and one cipher context for all its steps and only re-initialises
// them (EVP_DigestInit_ex2, EVP_CipherInit_ex2 with key, IV and direction).
// The core, by contrast, makes a new cipher context for each step, as its
// kernel's SM4_Encrypt_CBC and SM4_Decrypt_CBC do for every call.
//
// Logging is off, as in a host without a logging configuration, so the core
// composes none of its step lines.
//
// The program ends with the time ratio, from the median of the repetitions,
// and its verdict against the target: it exits with 1 when the target is
// missed or either side could not be measured.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "ZODKit/Src/ZODHandle.h"
#include "bench/support/bench_report.h"
#include "crypto/sm/common/unique_ptr.h"

namespace {

constexpr char kValue[] = "12-byte pass";  // 12 bytes
constexpr size_t kValueLen = sizeof(kValue) - 1;
static_assert(kValueLen == 12);
// Handles typed into between two refills; the refill runs with the clock
// stopped, so every timed keystroke meets a 12-byte value.
constexpr size_t kPoolSize = 512;
// The most a keystroke may take, as a multiple of the yardstick's time.
constexpr double kTargetRatio = 1.30;

void Fill(ZODHandle& h) {
  h.ClearAllCharacter();
  h.InsertCharacter(reinterpret_cast<const u8*>(kValue), static_cast<int>(kValueLen));
}

void BenchInsertCharacter(benchmark::State& state) {
  std::vector<std::unique_ptr<ZODHandle>> pool;
  for (size_t i = 0; i < kPoolSize; ++i) pool.push_back(std::make_unique<ZODHandle>());
  for (auto& h : pool) Fill(*h);
  size_t next = 0;
  const u8 key = 'x';
  for (auto _ : state) {
    if (next == pool.size()) {
      state.PauseTiming();
      for (auto& h : pool) Fill(*h);
      next = 0;
      state.ResumeTiming();
    }
    if (pool[next++]->InsertCharacter(&key, 1) != QUZO_OK) {
      state.SkipWithError("InsertCharacter failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

// The package's SM3 and SM4-CBC, as a keystroke of the core would use them.
class PackageKeystroke {
 public:
  PackageKeystroke()
      : md_(EVP_MD_fetch(nullptr, "SM3", "provider=default")),
        cipher_(EVP_CIPHER_fetch(nullptr, "SM4-CBC", "provider=default")),
        md_ctx_(EVP_MD_CTX_new()),
        cipher_ctx_(EVP_CIPHER_CTX_new()) {
    for (size_t i = 0; i < sizeof(material_); ++i) material_[i] = static_cast<uint8_t>(i * 37 + 11);
    uint8_t plain[kValueLen];
    std::memcpy(plain, kValue, kValueLen);
    int len = 0;
    // The cipher is bound to the context once; each step sets key, IV and
    // direction.
    ok_ = md_ != nullptr && cipher_ != nullptr && md_ctx_ != nullptr && cipher_ctx_ != nullptr &&
          EVP_CipherInit_ex2(cipher_ctx_.get(), cipher_.get(), nullptr, nullptr, 1, nullptr) == 1 &&
          Crypt(true, plain, kValueLen, cipher_text_, &len) && len == 16;
  }

  bool ok() const { return ok_; }

  // Decrypt the 12-byte value, append one byte, encrypt the 13 bytes.
  bool Run() {
    uint8_t plain[32];
    int plain_len = 0;
    if (!Crypt(false, cipher_text_, sizeof(cipher_text_), plain, &plain_len) || plain_len != kValueLen)
      return false;
    plain[plain_len++] = 'x';
    uint8_t out[32];
    int out_len = 0;
    if (!Crypt(true, plain, static_cast<size_t>(plain_len), out, &out_len)) return false;
    benchmark::DoNotOptimize(out);
    return true;
  }

 private:
  // One protection step: D = SM3(material || 00000001), then SM4-CBC with
  // IV = D[0..15], key = D[16..31].
  bool Crypt(bool encrypt, const uint8_t* in, size_t in_len, uint8_t* out, int* out_len) {
    uint8_t kdf_input[sizeof(material_) + 4];
    std::memcpy(kdf_input, material_, sizeof(material_));
    const uint8_t counter[4] = {0, 0, 0, 1};
    std::memcpy(kdf_input + sizeof(material_), counter, sizeof(counter));
    uint8_t d[32];
    unsigned int d_len = 0;
    if (EVP_DigestInit_ex2(md_ctx_.get(), md_.get(), nullptr) != 1 ||
        EVP_DigestUpdate(md_ctx_.get(), kdf_input, sizeof(kdf_input)) != 1 ||
        EVP_DigestFinal_ex(md_ctx_.get(), d, &d_len) != 1) {
      return false;
    }
    EVP_CIPHER_CTX* ctx = cipher_ctx_.get();
    int len = 0, final_len = 0;
    const bool ok = EVP_CipherInit_ex2(ctx, nullptr, d + 16, d, encrypt ? 1 : 0, nullptr) == 1 &&
                    EVP_CipherUpdate(ctx, out, &len, in, static_cast<int>(in_len)) == 1 &&
                    EVP_CipherFinal_ex(ctx, out + len, &final_len) == 1;
    *out_len = len + final_len;
    return ok;
  }

  smx::UniquePtr<EVP_MD> md_;
  smx::UniquePtr<EVP_CIPHER> cipher_;
  smx::UniquePtr<EVP_MD_CTX> md_ctx_;
  smx::UniquePtr<EVP_CIPHER_CTX> cipher_ctx_;
  uint8_t material_[32];
  uint8_t cipher_text_[16] = {};
  bool ok_ = false;
};

void BenchPackageKeystroke(benchmark::State& state) {
  PackageKeystroke keystroke;
  if (!keystroke.ok()) {
    state.SkipWithError("the package's SM3 or SM4-CBC is not available");
    return;
  }
  for (auto _ : state) {
    if (!keystroke.Run()) {
      state.SkipWithError("the package's SM4-CBC failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

int main(int argc, char** argv) {
  // Timed by the wall clock; the ratio compares the medians of the
  // repetitions.
  benchmark::RegisterBenchmark("keystroke/InsertCharacter", BenchInsertCharacter)
      ->Unit(benchmark::kNanosecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("keystroke/openssl-evp", BenchPackageKeystroke)
      ->Unit(benchmark::kNanosecond)
      ->UseRealTime();

  smx::bench::RatioReporter reporter(smx::bench::Unit::kOperations);
  smx::bench::RunBenchmarks(argc, argv, reporter);
  benchmark::Shutdown();

  // Keystrokes per second to nanoseconds per keystroke.
  const double ours_rate = reporter.Rate("keystroke/InsertCharacter");
  const double yardstick_rate = reporter.Rate("keystroke/openssl-evp");
  if (ours_rate <= 0 || yardstick_rate <= 0) {
    std::printf("\nKeystroke time ratio: NOT MEASURED (%s failed or did not run)\n",
                ours_rate <= 0 ? "keystroke/InsertCharacter" : "keystroke/openssl-evp");
    return 1;
  }
  const double ours = 1e9 / ours_rate;
  const double yardstick = 1e9 / yardstick_rate;
  const double ratio = ours / yardstick;
  const bool met = ratio <= kTargetRatio;
  std::printf(
      "\nKeystroke time ratio (InsertCharacter / package EVP yardstick; target at most %.2f): %.2f"
      "  (%.0f ns vs %.0f ns): %s\n",
      kTargetRatio, ratio, ours, yardstick, met ? "target met" : "TARGET MISSED");
  return met ? 0 : 1;
}
