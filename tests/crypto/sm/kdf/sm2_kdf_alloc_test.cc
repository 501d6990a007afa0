// SM2 KDF and the crypto library's allocator: an exhausted allocator makes the
// KDF fail without writing, and the key-stream scratch buffer is wiped before
// it goes back to the allocator.
//
// The allocator hooks must be installed before OpenSSL allocates anything, so
// they are set by a static initialiser; they forward to malloc and record the
// size of every live block.
#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "crypto/sm/kdf/sm2_kdf.h"

namespace {

struct AllocState {
  std::mutex mu;
  bool fail_next = false;
  std::map<void*, size_t> live;
  int frees_checked = 0;
  int frees_not_wiped = 0;
  size_t watch_size = 0;  // frees of blocks of this size are checked for zeros
};

AllocState& State() {
  static AllocState* state = new AllocState();
  return *state;
}

void* Malloc(size_t n, const char*, int) {
  AllocState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  if (s.fail_next) {
    s.fail_next = false;
    return nullptr;
  }
  void* p = std::malloc(n);
  if (p != nullptr) s.live[p] = n;
  return p;
}

void* Realloc(void* p, size_t n, const char*, int) {
  AllocState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  // Forget the old block before realloc may release it.
  s.live.erase(p);
  void* q = std::realloc(p, n);
  if (q != nullptr) {
    s.live[q] = n;
  }
  return q;
}

void Free(void* p, const char*, int) {
  if (p == nullptr) return;
  AllocState& s = State();
  {
    std::lock_guard<std::mutex> lock(s.mu);
    const auto it = s.live.find(p);
    if (it != s.live.end()) {
      if (s.watch_size != 0 && it->second == s.watch_size) {
        ++s.frees_checked;
        const auto* bytes = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < it->second; ++i) {
          if (bytes[i] != 0) {
            ++s.frees_not_wiped;
            break;
          }
        }
      }
      s.live.erase(it);
    }
  }
  std::free(p);
}

const bool kHooksInstalled = CRYPTO_set_mem_functions(Malloc, Realloc, Free) == 1;

TEST(Sm2KdfAllocTest, ExhaustedAllocatorFailsAndWritesNothing) {
  ASSERT_TRUE(kHooksInstalled);
  const unsigned char z[32] = {1, 2, 3};
  std::vector<unsigned char> out(64, 0xa5);
  State().fail_next = true;
  EXPECT_EQ(_SM2_KDF(z, sizeof(z), 512, out.data()), 0);
  for (const unsigned char b : out) ASSERT_EQ(b, 0xa5);
  EXPECT_FALSE(State().fail_next) << "the KDF did not allocate";
}

TEST(Sm2KdfAllocTest, ScratchIsWipedBeforeRelease) {
  ASSERT_TRUE(kHooksInstalled);
  const unsigned char z[64] = {9, 8, 7};
  // 1000 bits: four hash blocks, a 128-byte scratch buffer.
  std::vector<unsigned char> out(125);
  State().watch_size = 4 * 32;
  ASSERT_EQ(_SM2_KDF(z, sizeof(z), 1000, out.data()), 1);
  State().watch_size = 0;
  EXPECT_EQ(State().frees_checked, 1);
  EXPECT_EQ(State().frees_not_wiped, 0);
}

}  // namespace
