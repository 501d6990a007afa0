// Helpers shared by the SM3 and SM2 KDF tests: a hex-printing byte string,
// seeded random data, the OpenSSL package's SM3 as an independent reference,
// and a scope that forces one SM3 compression variant.
#ifndef SMX_TESTS_CRYPTO_SM_SM3_TEST_HELPERS_H_
#define SMX_TESTS_CRYPTO_SM_SM3_TEST_HELPERS_H_

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "crypto/sm/common/unique_ptr.h"
#include "crypto/sm/sm3/sm3_compress.h"
#include "tests/support/vector_file.h"

namespace smx::sm3 {

// Test names and messages show the variant by name.
inline void PrintTo(Impl impl, std::ostream* os) { *os << ImplName(impl); }

}  // namespace smx::sm3

namespace smx::test {

// Bytes compared as a whole and printed as hex on mismatch.
struct Bytes {
  Bytes() = default;
  Bytes(std::vector<uint8_t> v) : data(std::move(v)) {}  // NOLINT: implicit on purpose
  Bytes(const uint8_t* p, size_t n) : data(p, p + n) {}
  bool operator==(const Bytes&) const = default;
  std::vector<uint8_t> data;
};

inline void PrintTo(const Bytes& b, std::ostream* os) { *os << ToHex(b.data); }

// `len` bytes from a generator with a fixed seed, so failures reproduce.
inline std::vector<uint8_t> RandomBytes(size_t len, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> out(len);
  for (auto& b : out) b = static_cast<uint8_t>(gen());
  return out;
}

// SM3 of `msg` by the OpenSSL package (default provider), the independent
// reference. Fails the test and returns nothing when it is unavailable.
inline Bytes PackageSm3(const uint8_t* msg, size_t len) {
  UniquePtr<EVP_MD> md(EVP_MD_fetch(nullptr, "SM3", "provider=default"));
  UniquePtr<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int out_len = 0;
  if (!md || !ctx || EVP_DigestInit_ex2(ctx.get(), md.get(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), msg, len) != 1 || EVP_DigestFinal_ex(ctx.get(), out, &out_len) != 1) {
    ADD_FAILURE() << "the package's SM3 failed";
    return {};
  }
  return Bytes(out, out_len);
}

inline Bytes PackageSm3(const std::vector<uint8_t>& msg) { return PackageSm3(msg.data(), msg.size()); }

// Makes one compression variant active for the lifetime of the object and
// restores the previous choice (forced or automatic) afterwards.
class ScopedImpl {
 public:
  explicit ScopedImpl(sm3::Impl impl)
      : saved_(sm3::ActiveImpl()), automatic_(sm3::ChoosesAutomatically()), ok_(sm3::ForceImpl(impl)) {}
  ~ScopedImpl() {
    if (automatic_) {
      sm3::ChooseAutomatically();
    } else {
      sm3::ForceImpl(saved_);
    }
  }
  ScopedImpl(const ScopedImpl&) = delete;
  ScopedImpl& operator=(const ScopedImpl&) = delete;
  bool ok() const { return ok_; }

 private:
  sm3::Impl saved_;
  bool automatic_;
  bool ok_;
};

// Base of the tests that run once per compiled compression variant; skips a
// variant the processor cannot run.
class Sm3VariantTest : public ::testing::TestWithParam<sm3::Impl> {
 protected:
  void SetUp() override {
    if (!sm3::ImplSupported(GetParam())) {
      GTEST_SKIP() << sm3::ImplName(GetParam()) << " is not supported by this processor";
    }
    scoped_ = std::make_unique<ScopedImpl>(GetParam());
    ASSERT_TRUE(scoped_->ok());
    ASSERT_EQ(sm3::ActiveImpl(), GetParam());
  }
  void TearDown() override { scoped_.reset(); }

 private:
  std::unique_ptr<ScopedImpl> scoped_;
};

inline std::string VariantName(const ::testing::TestParamInfo<sm3::Impl>& info) {
  return sm3::ImplName(info.param);
}

}  // namespace smx::test

#endif  // SMX_TESTS_CRYPTO_SM_SM3_TEST_HELPERS_H_
