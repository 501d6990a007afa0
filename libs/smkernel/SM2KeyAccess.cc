// Reading SM2 keys. The EC key object is a deprecated interface of the
// library: this file alone calls it (built with smx_allow_deprecated).
#include "libs/smkernel/SM2KeyAccess.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <array>
#include <cstring>

#include "crypto/sm/common/unique_ptr.h"
#include "libs/smkernel/ErrorQueueMark.h"

namespace {

// The library's name of the SM2 curve group, as its keys report it.
constexpr char kSm2GroupName[] = "SM2";

bool HasSm2Group(const EVP_PKEY* key) {
  char group[64] = {0};
  size_t group_len = 0;
  return EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof(group), &group_len) ==
             1 &&
         std::strcmp(group, kSm2GroupName) == 0;
}

// Whether `key` is an "EC" key whose group is the SM2 curve.
bool IsEcKeyOnSm2Curve(const EVP_PKEY* key) { return EVP_PKEY_is_a(key, "EC") == 1 && HasSm2Group(key); }

// Whether `key` holds an EC key object on the SM2 curve itself, as a key made
// by EVP_PKEY_assign_EC_KEY or EVP_PKEY_set1_EC_KEY does: OpenSSL 3 gives such
// a key the type "SM2" without a provider behind it, and the provider's
// parameters (the public coordinates among them) can't be asked of it.
bool HoldsSm2EcKeyObject(const EVP_PKEY* key) {
  return EVP_PKEY_get0_provider(key) == nullptr && EVP_PKEY_get_base_id(key) == EVP_PKEY_EC &&
         HasSm2Group(key);
}

bool IsSm2Key(const EVP_PKEY* key) { return EVP_PKEY_is_a(key, "SM2") == 1 || IsEcKeyOnSm2Curve(key); }

// One coordinate of the public point as 32 bytes.
bool Coordinate(const EVP_PKEY* key, const char* name, std::array<u8, 32>* out) {
  BIGNUM* raw = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &raw) != 1) return false;
  const smx::UniquePtr<BIGNUM> value(raw);
  return BN_bn2binpad(value.get(), out->data(), static_cast<int>(out->size())) ==
         static_cast<int>(out->size());
}

// The public point of an EC key object as 32 bytes each of X and Y.
bool PointOf(const EC_KEY* ec, std::array<u8, 32>* out_x, std::array<u8, 32>* out_y) {
  const EC_GROUP* group = EC_KEY_get0_group(ec);
  const EC_POINT* point = EC_KEY_get0_public_key(ec);
  if (group == nullptr || point == nullptr) return false;
  const smx::UniquePtr<BIGNUM> x(BN_new());
  const smx::UniquePtr<BIGNUM> y(BN_new());
  if (x == nullptr || y == nullptr ||
      EC_POINT_get_affine_coordinates(group, point, x.get(), y.get(), nullptr) != 1) {
    return false;
  }
  const int len = static_cast<int>(out_x->size());
  return BN_bn2binpad(x.get(), out_x->data(), len) == len && BN_bn2binpad(y.get(), out_y->data(), len) == len;
}

}  // namespace

const EC_KEY* EVP_PKEY_get0_SM2_KEY(EVP_PKEY* key) {
  if (key == nullptr) return nullptr;
  // Reports by its result alone: a refused key leaves no error behind.
  const smkernel::ErrorQueueMark mark;
  if (!HoldsSm2EcKeyObject(key) && !IsEcKeyOnSm2Curve(key)) return nullptr;
  return EVP_PKEY_get0_EC_KEY(key);
}

QUZO_RESULT GetSM2PublicKeyXY(const EVP_PKEY* key, u8 x[32], u8 y[32]) {
  if (key == nullptr || x == nullptr || y == nullptr) return QUZO_E_INVALIDARG;
  const smkernel::ErrorQueueMark mark;
  std::array<u8, 32> px{};
  std::array<u8, 32> py{};
  if (HoldsSm2EcKeyObject(key)) {
    const EC_KEY* ec = EVP_PKEY_get0_EC_KEY(key);
    if (ec == nullptr || !PointOf(ec, &px, &py)) return QUZO_E_FAIL;
  } else if (!IsSm2Key(key) || !Coordinate(key, OSSL_PKEY_PARAM_EC_PUB_X, &px) ||
             !Coordinate(key, OSSL_PKEY_PARAM_EC_PUB_Y, &py)) {
    return QUZO_E_FAIL;
  }
  std::memcpy(x, px.data(), px.size());
  std::memcpy(y, py.data(), py.size());
  return QUZO_OK;
}
