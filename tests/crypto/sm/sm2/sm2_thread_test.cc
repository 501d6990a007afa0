// Concurrent SM2 operations share the cached, read-only curve groups: threads
// that sign, verify, encrypt and decrypt at the same moment, on both curves,
// each get correct results.
#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <algorithm>
#include <latch>
#include <thread>
#include <vector>

#include "crypto/sm/common/unique_ptr.h"
#include "crypto/sm/sm2/sm2.h"

namespace smx {
namespace {

// Each operation of one round; counts the rounds in which all succeeded.
int Rounds(int curve_nid, int rounds, unsigned seed) {
  UniquePtr<BIGNUM> d(BN_new()), x(BN_new()), y(BN_new()), e(BN_new());
  if (!_SM2_generate_key(d.get(), x.get(), y.get(), curve_nid)) return 0;
  int good = 0;
  for (int i = 0; i < rounds; ++i) {
    unsigned char msg[40];
    for (size_t j = 0; j < sizeof(msg); ++j) msg[j] = static_cast<unsigned char>(seed * 31 + i * 7 + j);
    if (!BN_bin2bn(msg, 32, e.get())) return good;
    UniquePtr<ECDSA_SIG> sig(_SM2_sign(e.get(), d.get(), curve_nid));
    unsigned char cipher[sizeof(msg) + 97];
    unsigned char plain[sizeof(msg)] = {};
    const bool ok = sig && _SM2_verify(sig.get(), x.get(), y.get(), e.get(), curve_nid) == 1 &&
                    _SM2_encrypt(curve_nid, msg, sizeof(msg), x.get(), y.get(), cipher) == 1 &&
                    _SM2_decrypt(curve_nid, cipher, sizeof(cipher), d.get(), plain) == 1 &&
                    std::equal(plain, plain + sizeof(plain), msg);
    good += ok ? 1 : 0;
  }
  return good;
}

TEST(Sm2ThreadTest, ConcurrentOperationsOnTheCachedGroups) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 4;
  std::latch start(kThreads);
  std::vector<int> good(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      good[t] = Rounds(t % 2 == 0 ? 920 : 921, kRounds, static_cast<unsigned>(t));
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(good[t], kRounds) << "thread " << t;
}

}  // namespace
}  // namespace smx
