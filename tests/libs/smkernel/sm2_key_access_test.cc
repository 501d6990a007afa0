// Reading SM2 keys held by the library: the public point from keys of type
// "SM2" (generated, or decoded from a SubjectPublicKeyInfo as certificates
// carry it, or holding an EC key object) and of type "EC" on the SM2 curve,
// compared with the library's own encoded point; the EC key object where the
// key holds one; other keys
// refused without leaving errors behind. The EC key calls here are
// deprecated in OpenSSL 3.0 (the file is built with smx_allow_deprecated).
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <array>
#include <memory>
#include <vector>

#include "crypto/sm/common/unique_ptr.h"
#include "libs/smkernel/SM2KeyAccess.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr char kDefault[] = "provider=default";

// EC key objects are deprecated in OpenSSL 3.0: the shared UniquePtr has no
// line for them.
struct EcKeyFree {
  void operator()(EC_KEY* ec) const { EC_KEY_free(ec); }
};
using EcKeyPtr = std::unique_ptr<EC_KEY, EcKeyFree>;

smx::UniquePtr<EVP_PKEY> Sm2TypeKey() {
  return smx::UniquePtr<EVP_PKEY>(EVP_PKEY_Q_keygen(nullptr, kDefault, "SM2"));
}

smx::UniquePtr<EVP_PKEY> EcKey(const char* group) {
  return smx::UniquePtr<EVP_PKEY>(EVP_PKEY_Q_keygen(nullptr, kDefault, "EC", group));
}

// The key's public point as the library encodes it: 04 || X || Y.
Bytes EncodedPoint(const EVP_PKEY* key) {
  unsigned char point[65];
  size_t len = 0;
  if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point, sizeof(point), &len) !=
          1 ||
      len != sizeof(point) || point[0] != 0x04) {
    ADD_FAILURE() << "no uncompressed point";
    return {};
  }
  return Bytes(point, point + len);
}

// The public half of `key`, through its SubjectPublicKeyInfo DER.
smx::UniquePtr<EVP_PKEY> PublicOnly(EVP_PKEY* key) {
  unsigned char* der = nullptr;
  const int len = i2d_PUBKEY(key, &der);
  if (len <= 0) return nullptr;
  const unsigned char* p = der;
  smx::UniquePtr<EVP_PKEY> out(d2i_PUBKEY(nullptr, &p, len));
  OPENSSL_free(der);
  return out;
}

void ExpectPoint(const EVP_PKEY* key) {
  std::array<u8, 32> x{};
  std::array<u8, 32> y{};
  ASSERT_EQ(GetSM2PublicKeyXY(key, x.data(), y.data()), QUZO_OK);
  Bytes joined{0x04};
  joined.insert(joined.end(), x.begin(), x.end());
  joined.insert(joined.end(), y.begin(), y.end());
  EXPECT_EQ(joined, EncodedPoint(key));
}

TEST(Sm2KeyAccessTest, PointOfSm2TypeKeys) {
  for (int i = 0; i < 8; ++i) {
    const smx::UniquePtr<EVP_PKEY> key = Sm2TypeKey();
    ASSERT_NE(key, nullptr);
    ASSERT_EQ(EVP_PKEY_is_a(key.get(), "SM2"), 1);
    ExpectPoint(key.get());
    const smx::UniquePtr<EVP_PKEY> pub = PublicOnly(key.get());
    ASSERT_NE(pub, nullptr);
    ASSERT_EQ(EVP_PKEY_is_a(pub.get(), "SM2"), 1);
    ExpectPoint(pub.get());
    // No EC key object stands behind a key of type "SM2".
    EXPECT_EQ(EVP_PKEY_get0_SM2_KEY(key.get()), nullptr);
  }
}

TEST(Sm2KeyAccessTest, EcKeyOnTheSm2CurveGivesItsObject) {
  const smx::UniquePtr<EVP_PKEY> key = EcKey("SM2");
  ASSERT_NE(key, nullptr);
  ASSERT_EQ(EVP_PKEY_is_a(key.get(), "EC"), 1);
  ExpectPoint(key.get());
  const EC_KEY* ec = EVP_PKEY_get0_SM2_KEY(key.get());
  ASSERT_NE(ec, nullptr);
  EXPECT_EQ(EC_GROUP_get_curve_name(EC_KEY_get0_group(ec)), NID_sm2);
  unsigned char point[65];
  ASSERT_EQ(EC_POINT_point2oct(EC_KEY_get0_group(ec), EC_KEY_get0_public_key(ec),
                               POINT_CONVERSION_UNCOMPRESSED, point, sizeof(point), nullptr),
            sizeof(point));
  EXPECT_EQ(Bytes(point, point + sizeof(point)), EncodedPoint(key.get()));
}

// The package's encoding of an EC key object's public point: 04 || X || Y.
Bytes EncodedPoint(const EC_KEY* ec) {
  unsigned char point[65];
  if (EC_POINT_point2oct(EC_KEY_get0_group(ec), EC_KEY_get0_public_key(ec), POINT_CONVERSION_UNCOMPRESSED,
                         point, sizeof(point), nullptr) != sizeof(point)) {
    ADD_FAILURE() << "no uncompressed point";
    return {};
  }
  return Bytes(point, point + sizeof(point));
}

// An EC key object on the package's SM2 curve, wrapped in an EVP_PKEY by
// EVP_PKEY_assign_EC_KEY or EVP_PKEY_set1_EC_KEY: OpenSSL 3 makes it a key of
// type "SM2" that holds the object, and its public point is read from there.
TEST(Sm2KeyAccessTest, Sm2KeyHoldingAnEcKeyObject) {
  for (const bool assign : {true, false}) {
    SCOPED_TRACE(assign ? "EVP_PKEY_assign_EC_KEY" : "EVP_PKEY_set1_EC_KEY");
    EcKeyPtr ec(EC_KEY_new_by_curve_name(NID_sm2));
    ASSERT_NE(ec, nullptr);
    ASSERT_EQ(EC_KEY_generate_key(ec.get()), 1);
    const EC_KEY* held = ec.get();
    smx::UniquePtr<EVP_PKEY> key(EVP_PKEY_new());
    ASSERT_NE(key, nullptr);
    if (assign) {
      ASSERT_EQ(EVP_PKEY_assign_EC_KEY(key.get(), ec.get()), 1);
      (void)ec.release();
    } else {
      ASSERT_EQ(EVP_PKEY_set1_EC_KEY(key.get(), ec.get()), 1);
    }
    ASSERT_EQ(EVP_PKEY_is_a(key.get(), "SM2"), 1);
    ASSERT_EQ(EVP_PKEY_get0_EC_KEY(key.get()), held);

    EXPECT_EQ(EVP_PKEY_get0_SM2_KEY(key.get()), held);
    std::array<u8, 32> x{};
    std::array<u8, 32> y{};
    ASSERT_EQ(GetSM2PublicKeyXY(key.get(), x.data(), y.data()), QUZO_OK);
    Bytes joined{0x04};
    joined.insert(joined.end(), x.begin(), x.end());
    joined.insert(joined.end(), y.begin(), y.end());
    EXPECT_EQ(joined, EncodedPoint(held));
    // The same point as the package reads from the key's SubjectPublicKeyInfo.
    const smx::UniquePtr<EVP_PKEY> pub = PublicOnly(key.get());
    ASSERT_NE(pub, nullptr);
    EXPECT_EQ(joined, EncodedPoint(pub.get()));
  }
}

// An EC key object on another curve, or one without a public point, is not
// an SM2 public key.
TEST(Sm2KeyAccessTest, HeldEcKeyObjectsThatAreNotSm2PublicKeysAreRefused) {
  EcKeyPtr p256(EC_KEY_new_by_curve_name(NID_X9_62_prime256v1));
  ASSERT_NE(p256, nullptr);
  ASSERT_EQ(EC_KEY_generate_key(p256.get()), 1);
  EcKeyPtr no_point(EC_KEY_new_by_curve_name(NID_sm2));
  ASSERT_NE(no_point, nullptr);
  std::array<u8, 32> x{};
  std::array<u8, 32> y{};
  for (EC_KEY* ec : {p256.get(), no_point.get()}) {
    smx::UniquePtr<EVP_PKEY> key(EVP_PKEY_new());
    ASSERT_NE(key, nullptr);
    ASSERT_EQ(EVP_PKEY_set1_EC_KEY(key.get(), ec), 1);
    EXPECT_EQ(GetSM2PublicKeyXY(key.get(), x.data(), y.data()), QUZO_E_FAIL);
    if (ec == p256.get()) {
      EXPECT_EQ(EVP_PKEY_get0_SM2_KEY(key.get()), nullptr);
    }
  }
  EXPECT_EQ(x, (std::array<u8, 32>{}));
  ERR_clear_error();
}

TEST(Sm2KeyAccessTest, OtherKeysAreRefusedWithoutNewErrors) {
  const smx::UniquePtr<EVP_PKEY> p256 = EcKey("P-256");
  const smx::UniquePtr<EVP_PKEY> rsa(EVP_PKEY_Q_keygen(nullptr, kDefault, "RSA", size_t{1024}));
  ASSERT_NE(p256, nullptr);
  ASSERT_NE(rsa, nullptr);
  ERR_clear_error();
  // An error the caller left: still the last one afterwards.
  ERR_raise(ERR_LIB_USER, 42);
  const unsigned long before = ERR_peek_last_error();
  std::array<u8, 32> x{};
  std::array<u8, 32> y{};
  for (EVP_PKEY* key : {p256.get(), rsa.get()}) {
    EXPECT_EQ(GetSM2PublicKeyXY(key, x.data(), y.data()), QUZO_E_FAIL);
    EXPECT_EQ(EVP_PKEY_get0_SM2_KEY(key), nullptr);
  }
  EXPECT_EQ(x, (std::array<u8, 32>{}));
  EXPECT_EQ(ERR_peek_last_error(), before);
  ERR_clear_error();
  EXPECT_EQ(GetSM2PublicKeyXY(nullptr, x.data(), y.data()), QUZO_E_INVALIDARG);
  EXPECT_EQ(GetSM2PublicKeyXY(p256.get(), nullptr, y.data()), QUZO_E_INVALIDARG);
  EXPECT_EQ(GetSM2PublicKeyXY(p256.get(), x.data(), nullptr), QUZO_E_INVALIDARG);
  EXPECT_EQ(EVP_PKEY_get0_SM2_KEY(nullptr), nullptr);
}

}  // namespace
