// Reading SM2 keys held by the library: the public point from keys of type
// "SM2" (generated, or decoded from a SubjectPublicKeyInfo as certificates
// carry it) and of type "EC" on the SM2 curve, compared with the library's
// own encoded point; the EC key object only for the latter; other keys
// refused without leaving errors behind. The EC key calls here are
// deprecated in OpenSSL 3.0 (the file is built with smx_allow_deprecated).
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <array>
#include <vector>

#include "crypto/sm/common/unique_ptr.h"
#include "libs/smkernel/SM2KeyAccess.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr char kDefault[] = "provider=default";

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
