// SM4-CBC speed, encryption and decryption, for messages of 16 B, 100 B,
// 1 KiB and 1 MiB, like against like:
// - raw interfaces with the key expanded once: ours (the variant chosen at
//   start-up, and each variant forced) against libgcrypt's cipher handle;
// - the EVP interface with the cipher and key set once on a kept context and
//   a fresh IV per message (EVP_CipherInit_ex2, update, final): ours through
//   provider "smx" against the OpenSSL package's SM4-CBC (provider
//   "default"). This is what a library user gets.
//
// Every contender works the way a caller protecting one value does: the key
// is set once, and each message starts from a fresh IV. Padding is the
// caller's business here (no padding anywhere), so a 100-byte value is timed
// as the 112 bytes (7 blocks) it pads to.
//
// Key set-up on its own, since every context set-up expands a key: ours
// (Key::Set, both directions, on the start-up variant and on each variant
// forced) against libgcrypt's gcry_cipher_setkey on an open handle, counted
// in key bytes per second. The program ends with the speed ratios, from the
// median of the repetitions.
#include <benchmark/benchmark.h>
#include <gcrypt.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_report.h"
#include "crypto/sm/common/unique_ptr.h"
#include "crypto/sm/provider/provider.h"
#include "crypto/sm/sm4/sm4_modes.h"

namespace {

using smx::sm4::Impl;

constexpr int64_t kSizes[] = {16, 100, 1024, 1 << 20};
constexpr uint8_t kKey[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                              0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};
constexpr uint8_t kIv[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                             0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};

// The message for a value of `size` bytes: padded up to whole blocks.
std::vector<uint8_t> Message(int64_t size) {
  std::vector<uint8_t> m((static_cast<size_t>(size) + 15) / 16 * 16);
  for (size_t i = 0; i < m.size(); ++i) m[i] = static_cast<uint8_t>(i * 131 + 7);
  return m;
}

void Finish(benchmark::State& state, size_t len) {
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(len));
}

// Ours with the start-up variant (force = false) or with `impl` forced.
void BenchOurs(benchmark::State& state, bool encrypt, bool force, Impl impl) {
  const Impl before = smx::sm4::ActiveImpl();
  if (force && !smx::sm4::ForceImpl(impl)) {
    state.SkipWithError("variant not supported on this CPU");
    return;
  }
  const smx::sm4::Key key(kKey, encrypt ? smx::sm4::Direction::kEncrypt : smx::sm4::Direction::kDecrypt);
  const auto in = Message(state.range(0));
  std::vector<uint8_t> out(in.size());
  uint8_t iv[16];
  for (auto _ : state) {
    std::memcpy(iv, kIv, sizeof(iv));
    const bool ok = encrypt ? smx::sm4::CbcEncrypt(key.round_keys(), iv, out, in)
                            : smx::sm4::CbcDecrypt(key.round_keys(), iv, out, in);
    if (!ok) {
      state.SkipWithError("our SM4-CBC failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  Finish(state, in.size());
  smx::sm4::ForceImpl(before);
}

// Key set-up: one encryption and one decryption schedule per iteration.
void BenchOursKeySetup(benchmark::State& state, bool force, Impl impl) {
  const Impl before = smx::sm4::ActiveImpl();
  if (force && !smx::sm4::ForceImpl(impl)) {
    state.SkipWithError("variant not supported on this CPU");
    return;
  }
  smx::sm4::Key enc, dec;
  for (auto _ : state) {
    enc.Set(kKey, smx::sm4::Direction::kEncrypt);
    dec.Set(kKey, smx::sm4::Direction::kDecrypt);
    benchmark::DoNotOptimize(enc.round_keys().data());
    benchmark::DoNotOptimize(dec.round_keys().data());
    benchmark::ClobberMemory();
  }
  Finish(state, 2 * sizeof(kKey));
  smx::sm4::ForceImpl(before);
}

// libgcrypt expands both schedules in one setkey.
void BenchGcryptKeySetup(benchmark::State& state) {
  gcry_cipher_hd_t hd = nullptr;
  if (gcry_cipher_open(&hd, GCRY_CIPHER_SM4, GCRY_CIPHER_MODE_CBC, 0) != 0) {
    state.SkipWithError("libgcrypt's SM4-CBC is not available");
    return;
  }
  for (auto _ : state) {
    if (gcry_cipher_setkey(hd, kKey, sizeof(kKey)) != 0) {
      state.SkipWithError("libgcrypt setkey failed");
      break;
    }
    benchmark::ClobberMemory();
  }
  Finish(state, 2 * sizeof(kKey));
  gcry_cipher_close(hd);
}

// Through EVP; `cipher` is the package's SM4-CBC or ours.
void BenchEvp(benchmark::State& state, bool encrypt, const EVP_CIPHER* cipher) {
  smx::UniquePtr<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
  if (cipher == nullptr || !ctx ||
      EVP_CipherInit_ex2(ctx.get(), cipher, kKey, kIv, encrypt ? 1 : 0, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) {
    state.SkipWithError("SM4-CBC is not available through EVP");
    return;
  }
  const auto in = Message(state.range(0));
  std::vector<uint8_t> out(in.size() + 16);
  for (auto _ : state) {
    int len = 0, final_len = 0;
    // Same key, fresh IV: the per-message set-up a caller pays.
    if (EVP_CipherInit_ex2(ctx.get(), nullptr, nullptr, kIv, -1, nullptr) != 1 ||
        EVP_CipherUpdate(ctx.get(), out.data(), &len, in.data(), static_cast<int>(in.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), out.data() + len, &final_len) != 1) {
      state.SkipWithError("EVP SM4-CBC failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  Finish(state, in.size());
}

void BenchGcrypt(benchmark::State& state, bool encrypt) {
  gcry_cipher_hd_t hd = nullptr;
  if (gcry_cipher_open(&hd, GCRY_CIPHER_SM4, GCRY_CIPHER_MODE_CBC, 0) != 0 ||
      gcry_cipher_setkey(hd, kKey, sizeof(kKey)) != 0) {
    state.SkipWithError("libgcrypt's SM4-CBC is not available");
    gcry_cipher_close(hd);
    return;
  }
  const auto in = Message(state.range(0));
  std::vector<uint8_t> out(in.size());
  for (auto _ : state) {
    const gcry_error_t err =
        gcry_cipher_setiv(hd, kIv, sizeof(kIv)) != 0
            ? 1
            : (encrypt ? gcry_cipher_encrypt(hd, out.data(), out.size(), in.data(), in.size())
                       : gcry_cipher_decrypt(hd, out.data(), out.size(), in.data(), in.size()));
    if (err != 0) {
      state.SkipWithError("libgcrypt SM4-CBC failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  Finish(state, in.size());
  gcry_cipher_close(hd);
}

}  // namespace

int main(int argc, char** argv) {
  smx::UniquePtr<EVP_CIPHER> package_sm4(EVP_CIPHER_fetch(nullptr, "SM4-CBC", "provider=default"));
  const EVP_CIPHER* our_sm4 = smx::EVP_sm4_cbc();
  if (gcry_check_version(GCRYPT_VERSION) == nullptr) {
    std::fprintf(stderr, "libgcrypt version mismatch\n");
    return 1;
  }
  gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);

  // Per size and direction every contender in turn, so drifts of a shared
  // machine hit all of them alike.
  for (const bool encrypt : {true, false}) {
    const std::string prefix = encrypt ? "sm4_cbc_encrypt/" : "sm4_cbc_decrypt/";
    for (const int64_t size : kSizes) {
      benchmark::RegisterBenchmark((prefix + "ours").c_str(), BenchOurs, encrypt, false, Impl::kPortable)
          ->Arg(size);
      for (const Impl impl : smx::sm4::CompiledImpls()) {
        benchmark::RegisterBenchmark((prefix + "ours-" + smx::sm4::ImplName(impl)).c_str(), BenchOurs,
                                     encrypt, true, impl)
            ->Arg(size);
      }
      benchmark::RegisterBenchmark((prefix + "libgcrypt").c_str(), BenchGcrypt, encrypt)->Arg(size);
      benchmark::RegisterBenchmark((prefix + "ours-evp").c_str(), BenchEvp, encrypt, our_sm4)->Arg(size);
      benchmark::RegisterBenchmark((prefix + "openssl-evp").c_str(), BenchEvp, encrypt, package_sm4.get())
          ->Arg(size);
    }
  }

  benchmark::RegisterBenchmark("sm4_key_setup/ours", BenchOursKeySetup, false, Impl::kPortable);
  for (const Impl impl : smx::sm4::CompiledImpls()) {
    benchmark::RegisterBenchmark((std::string("sm4_key_setup/ours-") + smx::sm4::ImplName(impl)).c_str(),
                                 BenchOursKeySetup, true, impl);
  }
  benchmark::RegisterBenchmark("sm4_key_setup/libgcrypt", BenchGcryptKeySetup);

  smx::bench::RatioReporter reporter(smx::bench::Unit::kBytes);
  smx::bench::RunBenchmarks(argc, argv, reporter);

  smx::bench::PrintRatioHeading(std::string("Variant chosen at start-up: ") +
                                smx::sm4::ImplName(smx::sm4::ActiveImpl()));
  const std::string portable = std::string("ours-") + smx::sm4::ImplName(Impl::kPortable);
  for (const char* dir : {"sm4_cbc_encrypt/", "sm4_cbc_decrypt/"}) {
    const std::string d = dir;
    for (const int64_t size : kSizes) {
      for (const std::string& ours : {d + "ours", d + portable}) {
        reporter.PrintRatio(ours, d + "libgcrypt", size);
      }
      reporter.PrintRatio(d + "ours-evp", d + "openssl-evp", size);
    }
  }
  reporter.PrintRatio("sm4_key_setup/ours", "sm4_key_setup/libgcrypt");
  for (const Impl impl : smx::sm4::CompiledImpls()) {
    reporter.PrintRatio(std::string("sm4_key_setup/ours-") + smx::sm4::ImplName(impl),
                        "sm4_key_setup/libgcrypt");
  }
  benchmark::Shutdown();
  return 0;
}
