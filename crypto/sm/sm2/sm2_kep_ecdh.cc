// sm2kep_compute_key: the one unit that reads EC_KEY objects, whose
// accessors OpenSSL 3.0 deprecates. It is built with deprecation warnings
// allowed (smx_allow_deprecated in CMake); everything else it needs comes
// from the non-deprecated core.
#include "crypto/sm/sm2/sm2_kep_ecdh.h"

#include <openssl/ec.h>
#include <openssl/err.h>

#include <climits>

#include "crypto/sm/common/unique_ptr.h"
#include "crypto/sm/objects/sm2_curves.h"
#include "crypto/sm/sm2/sm2_core.h"
#include "crypto/sm/sm2/sm2_curve.h"
#include "crypto/sm/sm2/sm2_kep_core.h"

namespace {

using smx::UniquePtr;
using smx::sm2::KepStatus;
using smx::sm2::kNumberLen;

// The affine coordinates of `point` on `group`, as numbers and as arrays.
struct Coordinates {
  UniquePtr<BIGNUM> x{BN_new()};
  UniquePtr<BIGNUM> y{BN_new()};
  unsigned char x_bytes[kNumberLen] = {};
  unsigned char y_bytes[kNumberLen] = {};
};

// False for a missing point, the point at infinity, a point of another
// group, or coordinates longer than 32 bytes.
bool Read(const EC_GROUP* group, const EC_POINT* point, Coordinates& out, BN_CTX* ctx) {
  return point != nullptr && out.x && out.y &&
         EC_POINT_get_affine_coordinates(group, point, out.x.get(), out.y.get(), ctx) &&
         _SM2_GetBNBytes(out.x.get(), out.x_bytes) && _SM2_GetBNBytes(out.y.get(), out.y_bytes);
}

int Fail(int reason) {
  ERR_raise(ERR_LIB_EC, reason);
  return 0;
}

int ReasonOf(KepStatus status) {
  switch (status) {
    case KepStatus::kBadPrivateKey:
      return EC_R_INVALID_PRIVATE_KEY;
    case KepStatus::kBadPeerKey:
      return EC_R_INVALID_PEER_KEY;
    case KepStatus::kAtInfinity:
      return EC_R_POINT_ARITHMETIC_FAILURE;
    case KepStatus::kBadLength:
      return EC_R_INVALID_OUTPUT_LENGTH;
    case KepStatus::kOk:
    case KepStatus::kFail:
      break;
  }
  return ERR_R_INTERNAL_ERROR;
}

}  // namespace

extern "C" int sm2kep_compute_key(void* key, size_t klen, const EC_POINT* peerTemp, const EC_POINT* peerLong,
                                  EC_KEY* ownTemp, EC_KEY* ownLong, int initiator) {
  if (key == nullptr || peerTemp == nullptr || peerLong == nullptr || ownTemp == nullptr ||
      ownLong == nullptr) {
    return Fail(ERR_R_PASSED_NULL_PARAMETER);
  }
  const BIGNUM* r = EC_KEY_get0_private_key(ownTemp);
  const BIGNUM* d = EC_KEY_get0_private_key(ownLong);
  if (r == nullptr || d == nullptr) return Fail(EC_R_MISSING_PRIVATE_KEY);

  // The computation always runs on curve 920: own keys of another curve
  // would give a key nobody else can compute.
  const EC_GROUP* temp_group = EC_KEY_get0_group(ownTemp);
  const EC_GROUP* long_group = EC_KEY_get0_group(ownLong);
  if (smx::Sm2CurveNid(temp_group) != smx::sm2::kRecommendedCurve ||
      smx::Sm2CurveNid(long_group) != smx::sm2::kRecommendedCurve) {
    return Fail(EC_R_INCOMPATIBLE_OBJECTS);
  }
  const smx::sm2::CurveGroup curve = smx::sm2::CurveGroup::Sm2(smx::sm2::kRecommendedCurve);
  UniquePtr<BN_CTX> ctx(BN_CTX_new());
  if (!curve || !ctx) return Fail(ERR_R_INTERNAL_ERROR);

  // The peer's points are read on the own long-term key's group, as the
  // package's ECDH reads the peer's point on the own key's group.
  Coordinates own_temp;
  Coordinates own_long;
  Coordinates peer_temp;
  Coordinates peer_long;
  ERR_set_mark();
  const bool read = Read(temp_group, EC_KEY_get0_public_key(ownTemp), own_temp, ctx.get()) &&
                    Read(long_group, EC_KEY_get0_public_key(ownLong), own_long, ctx.get()) &&
                    Read(long_group, peerTemp, peer_temp, ctx.get()) &&
                    Read(long_group, peerLong, peer_long, ctx.get());
  ERR_pop_to_mark();
  if (!read) return Fail(EC_R_POINT_ARITHMETIC_FAILURE);

  // The key length in bits must fit the KDF's int.
  if (klen == 0 || klen > static_cast<size_t>(INT_MAX / 8)) return Fail(EC_R_INVALID_OUTPUT_LENGTH);

  unsigned char own_z[32];
  unsigned char peer_z[32];
  if (!_SM2_CalculateDefaultZValue(own_long.x_bytes, own_long.y_bytes, own_z) ||
      !_SM2_CalculateDefaultZValue(peer_long.x_bytes, peer_long.y_bytes, peer_z)) {
    return Fail(ERR_R_INTERNAL_ERROR);
  }
  const unsigned char* za = initiator == 1 ? own_z : peer_z;
  const unsigned char* zb = initiator == 1 ? peer_z : own_z;

  ERR_set_mark();
  const KepStatus status = smx::sm2::KepSharedKey(
      curve.get(), own_temp.x.get(), r, d, std::span<const uint8_t, 32>(za, 32), peer_temp.x.get(),
      peer_temp.y.get(), peer_long.x.get(), peer_long.y.get(), std::span<const uint8_t, 32>(zb, 32),
      static_cast<int>(klen * 8), static_cast<unsigned char*>(key), ctx.get());
  ERR_pop_to_mark();
  if (status != KepStatus::kOk) return Fail(ReasonOf(status));
  return 1;
}
