// Concurrent use: threads sharing one key schedule, the first of them
// choosing the variant, all get the single-threaded results.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "crypto/sm/sm4/sm4_modes.h"
#include "tests/crypto/sm/sm4/openssl_sm4.h"

namespace smx::sm4 {
namespace {

// Four threads share the two const Keys. Each thread has its own plaintext of 7 + 9t blocks (7,
// 16, 25, 34) and its OpenSSL ciphertext, computed before any thread starts. Each thread counts
// its own failures in its own slot, so no counter is shared.
TEST(Sm4ThreadTest, SharedKeyAcrossThreads) {
  const auto key_bytes = test::SeededBytes(20, kKeyLen);
  const auto iv = test::SeededBytes(21, kBlockLen);
  const Key enc(std::span<const uint8_t, kKeyLen>(key_bytes.data(), kKeyLen), Direction::kEncrypt);
  const Key dec(std::span<const uint8_t, kKeyLen>(key_bytes.data(), kKeyLen), Direction::kDecrypt);
  constexpr int kThreads = 4;
  std::vector<std::vector<uint8_t>> plain(kThreads), expected(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    plain[t] = test::SeededBytes(30 + t, 16 * (7 + 9 * t));
    expected[t] = test::OpenSslSm4(test::Mode::kCbc, true, key_bytes, iv, plain[t]);
  }

  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 200; ++round) {
        // The chaining buffer is per thread and per round, so only the round keys are shared
        // between threads.
        std::vector<uint8_t> chain = iv, out(plain[t].size()), back(plain[t].size());
        bool ok = CbcEncrypt(enc.round_keys(), std::span<uint8_t, 16>(chain.data(), 16), out, plain[t]);
        ok = ok && out == expected[t];
        chain = iv;
        ok = ok && CbcDecrypt(dec.round_keys(), std::span<uint8_t, 16>(chain.data(), 16), back, out);
        ok = ok && back == plain[t];
        if (!ok) ++failures[t];
      }
    });
  }
  // All threads are joined before `failures` is read.
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace smx::sm4
