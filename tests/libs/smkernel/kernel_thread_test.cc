// Concurrent use of the crypto library once the kernel has started, and the
// mutual exclusion of the kernel's locking callback. Also run under
// ThreadSanitizer.
#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include "crypto/sm/common/unique_ptr.h"
#include "libs/smkernel/SMKernel.h"
#include "libs/smkernel/th_lock.h"
#include "tests/libs/smkernel/stock_crypto.h"

namespace {

using smkernel::test::Encrypt;
using smkernel::test::FetchAndDigest;

constexpr int kNumThreads = 8;

class KernelThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(SMKernelInitialize(), QUZO_OK); }
  void TearDown() override { EXPECT_EQ(SMKernelUninitialize(), QUZO_OK); }
};

std::vector<uint8_t> Pattern(size_t len, uint8_t seed) {
  std::vector<uint8_t> out(len);
  for (size_t i = 0; i < len; ++i) {
    out[i] = static_cast<uint8_t>(seed + 31 * i);
  }
  return out;
}

// Every thread hashes and encrypts the same input many times and compares
// with the results the main thread computed before the threads started. Each
// hash fetches SHA-256 anew (the library's method store under contention);
// the encryptions share one AES-256-CBC object fetched by the main thread.
TEST_F(KernelThreadTest, HashingAndEncryptionInParallelAgree) {
  constexpr int kIterations = 1000;
  const std::vector<uint8_t> message = Pattern(1024, 7);
  const std::vector<uint8_t> key = Pattern(32, 1);
  const std::vector<uint8_t> iv = Pattern(16, 2);

  const std::optional<smkernel::test::CryptoResult> digest = FetchAndDigest("SHA256", message);
  ASSERT_TRUE(digest.has_value());
  smx::UniquePtr<EVP_CIPHER> aes(EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr));
  ASSERT_NE(aes, nullptr);
  const std::optional<std::vector<uint8_t>> ciphertext = Encrypt(aes.get(), key, iv, message);
  ASSERT_TRUE(ciphertext.has_value());
  ASSERT_EQ(ciphertext->size(), message.size());

  std::atomic<int> num_failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kNumThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kIterations; ++i) {
        const std::optional<smkernel::test::CryptoResult> d = FetchAndDigest("SHA256", message);
        const std::optional<std::vector<uint8_t>> c = Encrypt(aes.get(), key, iv, message);
        if (!d || d->out != digest->out || !c || *c != *ciphertext) {
          ++num_failures;
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(num_failures.load(), 0);
}

// The callback must exclude: the plain counter below is raised only while
// lock 0 is held, so a lost update (or ThreadSanitizer) shows a broken lock.
TEST_F(KernelThreadTest, LockingCallbackExcludes) {
  constexpr int kIterations = 20000;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kNumThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kIterations; ++i) {
        pthreads_locking_callback(CRYPTO_LOCK | CRYPTO_WRITE, 0, __FILE__, __LINE__);
        ++counter;
        pthreads_locking_callback(CRYPTO_UNLOCK | CRYPTO_WRITE, 0, __FILE__, __LINE__);
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(counter, long{kNumThreads} * kIterations);
}

TEST_F(KernelThreadTest, ThreadIdIsThePosixIdentity) {
  unsigned long other_id = 0;
  std::thread other([&] { other_id = pthreads_thread_id(); });
  const unsigned long other_native = static_cast<unsigned long>(other.native_handle());
  other.join();
  EXPECT_EQ(other_id, other_native);
  EXPECT_EQ(pthreads_thread_id(), static_cast<unsigned long>(pthread_self()));
  EXPECT_NE(other_id, pthreads_thread_id());
}

}  // namespace
