// Fuzz target: one side of the SM2 key exchange with the peer's points taken
// from the input: 128 bytes x2 || y2 || xB || yB (shorter inputs are padded
// with zeros). The own side is user A of the key-exchange example of
// GB/T 32918.3 Appendix A.2 on the example curve 921. Checked: the result is
// 0 or 1; on 0 the key buffer is untouched; 1 only when both peer points are
// points of the curve by the package's own check, with canonical
// coordinates; the same input gives the same key. Any violation aborts.
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "crypto/sm/common/unique_ptr.h"
#include "crypto/sm/objects/sm2_curves.h"
#include "crypto/sm/sm2/sm2_kep.h"

namespace {

constexpr size_t kPeerLen = 128;
constexpr int kCurve = 921;
constexpr int kKlen = 128;
constexpr uint8_t kFill = 0xa5;

// rA, x1, dA, ZA and ZB of the example (GB/T 32918.3 Appendix A.2).
constexpr char kRa[] = "83A2C9C8B96E5AF70BD480B472409A9A327257F1EBB73F5B073354B248668563";
constexpr char kX1[] = "6CB5633816F4DD560B1DEC458310CBCC6856C09505324A6D23150C408F162BF0";
constexpr char kDa[] = "6FCBA2EF9AE0AB902BC3BDE3FF915D44BA4CC78F88E2F8E7F8996D3B8CCEEDEE";
constexpr char kZa[] = "E4D1D0C3CA4C7F11BC8FF8CB3F4C02A78F108FA098E51A668487240F75E20F31";
constexpr char kZb[] = "6B4B6D0E276691BD4A11BF72F4FB501AE309FDACB72FA6CC336E6656119ABD67";

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "sm2_kep_peer: %s\n", what);
    std::abort();
  }
}

struct Own {
  uint8_t r[32], x1[32], d[32], za[32], zb[32];
};

void FromHex(const char* hex, uint8_t out[32]) {
  for (size_t i = 0; i < 32; ++i) {
    unsigned byte = 0;
    Check(std::sscanf(hex + 2 * i, "%2x", &byte) == 1, "example value");
    out[i] = static_cast<uint8_t>(byte);
  }
}

const Own& OwnSide() {
  static const Own own = [] {
    Own o;
    FromHex(kRa, o.r);
    FromHex(kX1, o.x1);
    FromHex(kDa, o.d);
    FromHex(kZa, o.za);
    FromHex(kZb, o.zb);
    return o;
  }();
  return own;
}

// (x, y) is a point of curve 921 with both coordinates below p.
bool IsCurvePoint(const uint8_t x[32], const uint8_t y[32]) {
  const EC_GROUP* group = smx::Sm2CurveGet0(kCurve);
  Check(group != nullptr, "no curve 921");
  smx::UniquePtr<BIGNUM> bx(BN_bin2bn(x, 32, nullptr));
  smx::UniquePtr<BIGNUM> by(BN_bin2bn(y, 32, nullptr));
  smx::UniquePtr<EC_POINT> point(EC_POINT_new(group));
  Check(bx && by && point, "allocation");
  const BIGNUM* p = EC_GROUP_get0_field(group);
  if (BN_cmp(bx.get(), p) >= 0 || BN_cmp(by.get(), p) >= 0) return false;
  const bool ok = EC_POINT_set_affine_coordinates(group, point.get(), bx.get(), by.get(), nullptr) == 1 &&
                  EC_POINT_is_on_curve(group, point.get(), nullptr) == 1;
  ERR_clear_error();
  return ok;
}

int Exchange(const uint8_t peer[kPeerLen], uint8_t key[kKlen / 8]) {
  const Own& own = OwnSide();
  return _SM2_KEP_ex(kCurve, own.x1, nullptr, own.r, nullptr, nullptr, own.d, own.za, peer, peer + 32,
                     peer + 64, peer + 96, own.zb, kKlen, key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kPeerLen) return 0;
  uint8_t peer[kPeerLen] = {};
  if (size != 0) std::memcpy(peer, data, size);

  uint8_t key[kKlen / 8 + 8];
  std::memset(key, kFill, sizeof(key));
  const int result = Exchange(peer, key);
  Check(result == 0 || result == 1, "result is neither 0 nor 1");
  for (size_t i = result == 1 ? kKlen / 8 : 0; i < sizeof(key); ++i) {
    Check(key[i] == kFill, "wrote outside the key or on failure");
  }
  if (result == 1) {
    Check(IsCurvePoint(peer, peer + 32) && IsCurvePoint(peer + 64, peer + 96),
          "accepted a point off the curve");
    uint8_t again[kKlen / 8];
    Check(Exchange(peer, again) == 1 && std::memcmp(again, key, sizeof(again)) == 0, "a second run differs");
  }
  return 0;
}
