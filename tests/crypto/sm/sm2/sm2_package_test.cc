// Cross-checks with the OpenSSL package's SM2 (default provider, identity
// "1234567812345678") on curve 920: each side's signatures verify on the
// other, and each side's ciphertexts decrypt on the other. Messages are
// seeded random bytes of several lengths; keys come from both key
// generators.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "crypto/sm/sm2/sm2.h"
#include "crypto/sm/sm3/sm3.h"
#include "tests/crypto/sm/sm2/sm2_test_util.h"

namespace smx::test {
namespace {

// Passed as the curve argument to both _SM2_encrypt and _SM2_decrypt below; the signing calls take
// no curve.
constexpr int kCurve = 920;
// The lengths sit on each side of 16 and 32 bytes, then grow to 1000 and 4099. Every length is at
// least 1, so `msg[0]` exists in each test.
constexpr size_t kLengths[] = {1, 2, 15, 16, 31, 32, 33, 64, 100, 1000, 4099};

enum class KeySource { kPackage, kOurs };

// Lets gtest print the parameter as a word in failure messages instead of raw bytes.
void PrintTo(KeySource source, std::ostream* os) {
  *os << (source == KeySource::kPackage ? "package" : "ours");
}

// For our own keys, the generator fills three 32-byte buffers. The same bytes are then loaded into
// a package key, so both sides use one key pair. A failure here is only recorded, so SetUp must
// still check `pkey`.
KeyPair MakeKey(KeySource source) {
  if (source == KeySource::kPackage) return PackageGeneratedKey();
  KeyPair key;
  key.d.resize(32);
  key.x.resize(32);
  key.y.resize(32);
  EXPECT_EQ(_SM2_generate_keypair(key.d.data(), key.x.data(), key.y.data()), 1);
  key.pkey = PackageKey(key.d, key.x, key.y);
  return key;
}

// e = SM3(Z || M) with the default Z of the public key.
std::vector<uint8_t> Digest(const KeyPair& key, const std::vector<uint8_t>& msg) {
  uint8_t z[32];
  EXPECT_EQ(_SM2_CalculateDefaultZValue(key.x.data(), key.y.data(), z), 1);
  SM3_CTX ctx;
  SM3_Init(&ctx);
  SM3_Update(&ctx, z, sizeof(z));
  SM3_Update(&ctx, msg.data(), msg.size());
  std::vector<uint8_t> e(32);
  SM3_Final(e.data(), &ctx);
  return e;
}

// Each TEST_P below runs once per key source, with a fresh key made in SetUp.
class Sm2PackageTest : public ::testing::TestWithParam<KeySource> {
 protected:
  void SetUp() override {
    key_ = MakeKey(GetParam());
    ASSERT_TRUE(key_.pkey);
    ASSERT_EQ(key_.d.size(), 32u);
  }
  KeyPair key_;
};

TEST_P(Sm2PackageTest, OurSignaturesVerifyInThePackage) {
  for (const size_t len : kLengths) {
    // Each test adds its own offset (100, 200, 300, 400) to the length, so the four tests get
    // different messages of the same lengths.
    const std::vector<uint8_t> msg = RandomBytes(len, static_cast<uint32_t>(len) + 100);
    const std::vector<uint8_t> e = Digest(key_, msg);
    std::vector<uint8_t> r(32), s(32);
    // _SM2_sign_ex signs the digest, not the message. Digest must hash the same Z as the package,
    // or the cross-check fails.
    ASSERT_EQ(_SM2_sign_ex(e.data(), key_.d.data(), r.data(), s.data()), 1);
    // The package takes signatures only as DER, so the raw 32-byte r and s are encoded first.
    EXPECT_TRUE(PackageVerify(key_.pkey.get(), msg, SignatureToDer(r, s))) << len << " bytes";
    // Our own verification agrees, and the package rejects another message.
    EXPECT_EQ(_SM2_verify_ex(r.data(), s.data(), key_.x.data(), key_.y.data(), e.data()), 1);
    std::vector<uint8_t> other = msg;
    // Flips the top bit of the first byte. This changes the message at every length in kLengths.
    other[0] ^= 0x80;
    EXPECT_FALSE(PackageVerify(key_.pkey.get(), other, SignatureToDer(r, s))) << len << " bytes";
  }
}

TEST_P(Sm2PackageTest, PackageSignaturesVerifyWithOurs) {
  for (const size_t len : kLengths) {
    const std::vector<uint8_t> msg = RandomBytes(len, static_cast<uint32_t>(len) + 200);
    std::vector<uint8_t> r, s;
    ASSERT_TRUE(SignatureFromDer(PackageSign(key_.pkey.get(), msg), &r, &s));
    std::vector<uint8_t> e = Digest(key_, msg);
    EXPECT_EQ(_SM2_verify_ex(r.data(), s.data(), key_.x.data(), key_.y.data(), e.data()), 1)
        << len << " bytes";
    // Here the digest is altered directly, so the 0 checks our verifier's rejection without the
    // package being involved.
    e[0] ^= 0x01;
    EXPECT_EQ(_SM2_verify_ex(r.data(), s.data(), key_.x.data(), key_.y.data(), e.data()), 0)
        << len << " bytes";
  }
}

TEST_P(Sm2PackageTest, OurCiphertextsDecryptInThePackage) {
  const BnPtr x = Bn(key_.x);
  const BnPtr y = Bn(key_.y);
  for (const size_t len : kLengths) {
    const std::vector<uint8_t> msg = RandomBytes(len, static_cast<uint32_t>(len) + 300);
    // The output is a 65-byte C1 (0x04, x, y), then C2 of `len` bytes, then a 32-byte C3. This is
    // the layout CipherToDer splits; for len 16 the buffer is 113 bytes.
    std::vector<uint8_t> cipher(len + 97);
    ASSERT_EQ(_SM2_encrypt(kCurve, msg.data(), static_cast<unsigned>(len), x.get(), y.get(), cipher.data()),
              1);
    const auto plain = PackageDecrypt(key_.pkey.get(), CipherToDer(cipher));
    ASSERT_TRUE(plain.has_value()) << len << " bytes";
    EXPECT_EQ(Bytes(*plain), Bytes(msg)) << len << " bytes";
  }
}

TEST_P(Sm2PackageTest, PackageCiphertextsDecryptWithOurs) {
  const BnPtr d = Bn(key_.d);
  for (const size_t len : kLengths) {
    const std::vector<uint8_t> msg = RandomBytes(len, static_cast<uint32_t>(len) + 400);
    // The package returns DER. CipherFromDer rebuilds the raw C1 || C2 || C3, so its size must
    // again be len + 97 before _SM2_decrypt reads it.
    const auto cipher = CipherFromDer(PackageEncrypt(key_.pkey.get(), msg));
    ASSERT_TRUE(cipher.has_value()) << len << " bytes";
    ASSERT_EQ(cipher->size(), len + 97);
    std::vector<uint8_t> plain(len);
    ASSERT_EQ(
        _SM2_decrypt(kCurve, cipher->data(), static_cast<unsigned>(cipher->size()), d.get(), plain.data()), 1)
        << len << " bytes";
    EXPECT_EQ(Bytes(plain), Bytes(msg)) << len << " bytes";
  }
}

// The name generator turns the two key sources into readable test-name suffixes.
INSTANTIATE_TEST_SUITE_P(Keys, Sm2PackageTest, ::testing::Values(KeySource::kPackage, KeySource::kOurs),
                         [](const ::testing::TestParamInfo<KeySource>& info) {
                           return std::string(info.param == KeySource::kPackage ? "PackageKey" : "OurKey");
                         });

}  // namespace
}  // namespace smx::test
