// The SM2 key container leaves no copy of a private key in freed memory:
// every block this program releases, through operator delete or through the
// crypto library's allocator, is searched for the key while an operation
// runs. The key is the shared PKI's sm2_ee_sign key (NAME.key.hex, printed by
// the openssl command line), so that opening the container succeeds.
#include <gtest/gtest.h>
#include <malloc.h>
#include <openssl/crypto.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "libs/smkernel/SMFileCertOperations.h"
#include "libs/smkernel/SMKernel.h"
#include "tests/support/pki_fixtures.h"
#include "tests/support/vector_file.h"

namespace {

// ---- Searching released blocks ------------------------------------------------

// The bytes looked for, and how many released blocks held them. The key is
// looked for whole; the blocks are searched up to their usable size, since
// a wipe must cover what the allocator hands back, not only what was asked.
unsigned char watched[32];
std::atomic<bool> watching{false};
std::atomic<int> blocks_with_key{0};
std::atomic<int> blocks_searched{0};

void Search(void* block) {
  if (block == nullptr || !watching.load(std::memory_order_relaxed)) return;
  const size_t size = malloc_usable_size(block);
  blocks_searched.fetch_add(1, std::memory_order_relaxed);
  if (size >= sizeof(watched) && memmem(block, size, watched, sizeof(watched)) != nullptr) {
    blocks_with_key.fetch_add(1, std::memory_order_relaxed);
  }
}

void* CryptoMalloc(size_t num, const char*, int) { return std::malloc(num); }
void* CryptoRealloc(void* addr, size_t num, const char*, int) {
  // A block that moves is released by realloc: search it first.
  Search(addr);
  return std::realloc(addr, num);
}
void CryptoFree(void* addr, const char*, int) {
  Search(addr);
  std::free(addr);
}

// Installed before main, while the crypto library has allocated nothing
// yet (it refuses new functions afterwards).
const bool crypto_hooked = CRYPTO_set_mem_functions(CryptoMalloc, CryptoRealloc, CryptoFree) == 1;

// Scope of one search: what was found between construction and Stop.
class Watch {
 public:
  explicit Watch(const std::vector<uint8_t>& key) {
    std::memcpy(watched, key.data(), sizeof(watched));
    blocks_with_key = 0;
    blocks_searched = 0;
    watching = true;
  }
  ~Watch() { watching = false; }
  // Stops searching; the number of released blocks that held the key.
  int Stop() {
    watching = false;
    return blocks_with_key.load();
  }
};

}  // namespace

// Every form of new and delete goes to malloc and free, and every release is
// searched. Aligned forms use aligned_alloc, which free releases too.
void* operator new(size_t size) {
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return ::operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new(size_t size, std::align_val_t align) {
  const size_t a = static_cast<size_t>(align);
  if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size, std::align_val_t align) { return ::operator new(size, align); }
void* operator new(size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  const size_t a = static_cast<size_t>(align);
  return std::aligned_alloc(a, (size + a - 1) / a * a);
}
void* operator new[](size_t size, std::align_val_t align, const std::nothrow_t& tag) noexcept {
  return ::operator new(size, align, tag);
}
void operator delete(void* p) noexcept {
  Search(p);
  std::free(p);
}
void operator delete[](void* p) noexcept { ::operator delete(p); }
void operator delete(void* p, size_t) noexcept { ::operator delete(p); }
void operator delete[](void* p, size_t) noexcept { ::operator delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { ::operator delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { ::operator delete(p); }
void operator delete(void* p, std::align_val_t) noexcept { ::operator delete(p); }
void operator delete[](void* p, std::align_val_t) noexcept { ::operator delete(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { ::operator delete(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { ::operator delete(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { ::operator delete(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { ::operator delete(p); }

namespace {

using Bytes = std::vector<uint8_t>;

constexpr char kPin[] = "Wipe-1357";

Bytes HexFile(const char* name) {
  const Bytes text = smx::test::PkiBytes(name);
  std::string hex;
  for (const uint8_t c : text) {
    if (std::isxdigit(c)) hex += static_cast<char>(c);
  }
  return smx::test::FromHex(hex);
}

class ContainerWipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(crypto_hooked) << "the crypto library allocated before main";
    ASSERT_EQ(SMKernelInitialize(), QUZO_OK);
    key_ = HexFile("sm2_ee_sign.key.hex");
    cert_ = smx::test::PkiBytes("sm2_ee_sign.der");
    ASSERT_EQ(key_.size(), 32u);
  }

  // The container of key_ and cert_ under kPin, made with no search running.
  Bytes Container() {
    u8* der = nullptr;
    int der_len = 0;
    EXPECT_EQ(EncapsulateSM2PFX(cert_.data(), static_cast<int>(cert_.size()), key_.data(),
                                static_cast<int>(key_.size()), kPin, &der, &der_len),
              QUZO_OK);
    const Bytes out(der, der + (der != nullptr ? der_len : 0));
    delete[] der;
    return out;
  }

  Bytes key_;
  Bytes cert_;
};

// The search finds a key that is released as it is: without this, a search
// that never looked would pass every test below.
TEST_F(ContainerWipeTest, TheSearchFindsAnUnwipedKey) {
  auto* copy = new u8[48];
  std::memcpy(copy + 7, key_.data(), key_.size());
  Watch watch(key_);
  delete[] copy;
  EXPECT_EQ(watch.Stop(), 1);
  void* library_copy = OPENSSL_malloc(64);
  ASSERT_NE(library_copy, nullptr);
  std::memcpy(library_copy, key_.data(), key_.size());
  Watch library_watch(key_);
  OPENSSL_free(library_copy);
  EXPECT_EQ(library_watch.Stop(), 1);
}

TEST_F(ContainerWipeTest, BuildingTheContainerLeavesNoKey) {
  u8* der = nullptr;
  int der_len = 0;
  Watch watch(key_);
  ASSERT_EQ(EncapsulateSM2PFX(cert_.data(), static_cast<int>(cert_.size()), key_.data(),
                              static_cast<int>(key_.size()), kPin, &der, &der_len),
            QUZO_OK);
  EXPECT_EQ(watch.Stop(), 0);
  EXPECT_GT(blocks_searched.load(), 0);
  delete[] der;
}

// Opening, by both openers, with the key handed out or not, and on the way
// out of a failure after the key was decrypted (an RSA certificate in the
// container: its point cannot be read).
TEST_F(ContainerWipeTest, OpeningTheContainerLeavesNoKey) {
  const Bytes der = Container();
  ASSERT_FALSE(der.empty());
  const int len = static_cast<int>(der.size());
  {
    SM2_KEY_PAIR pair{};
    u8* cert = nullptr;
    int cert_len = 0;
    Watch watch(key_);
    ASSERT_EQ(DecryptSM2PFX(der.data(), len, kPin, &pair, &cert, &cert_len), QUZO_OK);
    EXPECT_EQ(watch.Stop(), 0) << "DecryptSM2PFX";
    EXPECT_EQ(Bytes(pair.pbyPrivateKey, pair.pbyPrivateKey + pair.nPrivateKeySize), key_);
    delete[] cert;
    CleanupSM2KeyPair(&pair);
  }
  {
    Watch watch(key_);
    ASSERT_EQ(DecryptSM2PFX(der.data(), len, kPin, nullptr, nullptr, nullptr), QUZO_OK);
    EXPECT_EQ(watch.Stop(), 0) << "DecryptSM2PFX without a key pair";
  }
  {
    SM2_KEY_PAIR pair{};
    Watch watch(key_);
    ASSERT_EQ(DecryptKeyPairFromSM2PFX(der.data(), len, kPin, &pair), QUZO_OK);
    EXPECT_EQ(watch.Stop(), 0) << "DecryptKeyPairFromSM2PFX";
    CleanupSM2KeyPair(&pair);
  }
  {
    const Bytes rsa = smx::test::PkiBytes("rsa_ee.der");
    u8* rsa_der = nullptr;
    int rsa_der_len = 0;
    ASSERT_EQ(EncapsulateSM2PFX(rsa.data(), static_cast<int>(rsa.size()), key_.data(),
                                static_cast<int>(key_.size()), kPin, &rsa_der, &rsa_der_len),
              QUZO_OK);
    SM2_KEY_PAIR pair{};
    Watch watch(key_);
    EXPECT_EQ(DecryptSM2PFX(rsa_der, rsa_der_len, kPin, &pair, nullptr, nullptr), QUZO_E_FAIL);
    EXPECT_EQ(watch.Stop(), 0) << "DecryptSM2PFX failing after the decryption";
    delete[] rsa_der;
  }
}

TEST_F(ContainerWipeTest, ReleasingTheKeyPairLeavesNoKey) {
  const Bytes der = Container();
  ASSERT_FALSE(der.empty());
  SM2_KEY_PAIR pair{};
  ASSERT_EQ(DecryptKeyPairFromSM2PFX(der.data(), static_cast<int>(der.size()), kPin, &pair), QUZO_OK);
  Watch watch(key_);
  CleanupSM2KeyPair(&pair);
  EXPECT_EQ(watch.Stop(), 0);
  EXPECT_GE(blocks_searched.load(), 3);
  EXPECT_EQ(pair.pbyPrivateKey, nullptr);
}

}  // namespace
