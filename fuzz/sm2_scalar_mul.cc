// Fuzz target: our scalar multiplications on the recommended SM2 curve
// against the package's EC_POINT (default provider, curve SM2).
//
// Input: k (32 bytes) || x (32 bytes) || y (32 bytes) || s (32 bytes), short
// inputs padded with zeros. k and s are reduced modulo n. (x, y) must decode
// with our code exactly when the package calls it a point of the curve with
// coordinates below p; when it is no point, P = (x mod n)*G instead. Then k*G,
// k*P and s*G + k*P must equal the package's results, infinity included. Any
// difference aborts.
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "crypto/sm/common/unique_ptr.h"
#include "crypto/sm/sm2/sm2_field.h"
#include "crypto/sm/sm2/sm2_point.h"

namespace {

using smx::UniquePtr;
namespace sm2 = smx::sm2;

constexpr size_t kMaxInput = 4 * 32;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "sm2_scalar_mul: %s\n", what);
    std::abort();
  }
}

struct Package {
  UniquePtr<EC_GROUP> group{EC_GROUP_new_by_curve_name_ex(nullptr, "provider=default", NID_sm2)};
  UniquePtr<BN_CTX> ctx{BN_CTX_new()};
};

Package& Pkg() {
  static Package* pkg = [] {
    auto* p = new Package;
    Check(p->group && p->ctx, "no package group");
    return p;
  }();
  return *pkg;
}

// The number of 32 bytes, reduced modulo n, back as 32 bytes.
void ReduceModN(uint8_t bytes[32]) {
  UniquePtr<BIGNUM> v(BN_bin2bn(bytes, 32, nullptr));
  Check(v && BN_nnmod(v.get(), v.get(), EC_GROUP_get0_order(Pkg().group.get()), Pkg().ctx.get()) &&
            BN_bn2binpad(v.get(), bytes, 32) == 32,
        "BN failure");
}

// Our result equals the package's point (both infinity, or the same affine
// coordinates).
void ExpectSame(const sm2::JacobianPoint& ours, const EC_POINT* theirs, const char* what) {
  sm2::AffinePoint a;
  const bool finite = sm2::ToAffine(&a, ours) != 0;
  Check(finite == (EC_POINT_is_at_infinity(Pkg().group.get(), theirs) == 0), what);
  if (!finite) return;
  UniquePtr<BIGNUM> x(BN_new()), y(BN_new());
  uint8_t want_x[32], want_y[32], got_x[32], got_y[32];
  Check(x && y &&
            EC_POINT_get_affine_coordinates(Pkg().group.get(), theirs, x.get(), y.get(), Pkg().ctx.get()) &&
            BN_bn2binpad(x.get(), want_x, 32) == 32 && BN_bn2binpad(y.get(), want_y, 32) == 32,
        "package coordinates");
  sm2::AffineToBytes(a, got_x, got_y);
  Check(std::memcmp(got_x, want_x, 32) == 0 && std::memcmp(got_y, want_y, 32) == 0, what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  uint8_t in[kMaxInput] = {};
  if (size != 0) std::memcpy(in, data, size);
  uint8_t* k = in;
  uint8_t* x = in + 32;
  uint8_t* y = in + 64;
  uint8_t* s = in + 96;
  EC_GROUP* group = Pkg().group.get();
  BN_CTX* ctx = Pkg().ctx.get();

  // Decoding agrees with the package.
  UniquePtr<BIGNUM> bx(BN_bin2bn(x, 32, nullptr)), by(BN_bin2bn(y, 32, nullptr));
  UniquePtr<EC_POINT> point(EC_POINT_new(group));
  Check(bx && by && point, "allocation");
  UniquePtr<BIGNUM> p(BN_new());
  Check(p && EC_GROUP_get_curve(group, p.get(), nullptr, nullptr, ctx), "curve");
  const bool package_valid =
      BN_cmp(bx.get(), p.get()) < 0 && BN_cmp(by.get(), p.get()) < 0 &&
      EC_POINT_set_affine_coordinates(group, point.get(), bx.get(), by.get(), ctx) == 1 &&
      EC_POINT_is_on_curve(group, point.get(), ctx) == 1;
  sm2::AffinePoint ours_p;
  const bool ours_valid = sm2::AffineFromBytes(&ours_p, x, y);
  Check(ours_valid == package_valid, "point decoding differs");
  if (!ours_valid) {
    ReduceModN(x);
    if (std::all_of(x, x + 32, [](uint8_t b) { return b == 0; })) x[31] = 1;
    UniquePtr<BIGNUM> m(BN_bin2bn(x, 32, nullptr));
    Check(m && EC_POINT_mul(group, point.get(), m.get(), nullptr, nullptr, ctx), "package k*G");
    UniquePtr<BIGNUM> px(BN_new()), py(BN_new());
    Check(px && py && EC_POINT_get_affine_coordinates(group, point.get(), px.get(), py.get(), ctx) &&
              BN_bn2binpad(px.get(), x, 32) == 32 && BN_bn2binpad(py.get(), y, 32) == 32,
          "package coordinates");
    Check(sm2::AffineFromBytes(&ours_p, x, y), "a multiple of G does not decode");
  }

  ReduceModN(k);
  ReduceModN(s);
  UniquePtr<BIGNUM> bk(BN_bin2bn(k, 32, nullptr)), bs(BN_bin2bn(s, 32, nullptr));
  UniquePtr<EC_POINT> want(EC_POINT_new(group));
  Check(bk && bs && want, "allocation");
  sm2::JacobianPoint got;

  Check(EC_POINT_mul(group, want.get(), bk.get(), nullptr, nullptr, ctx), "package k*G");
  sm2::ScalarMulBase(&got, sm2::FromBytes(k));
  ExpectSame(got, want.get(), "k*G differs");

  Check(EC_POINT_mul(group, want.get(), nullptr, point.get(), bk.get(), ctx), "package k*P");
  sm2::ScalarMul(&got, sm2::FromBytes(k), ours_p);
  ExpectSame(got, want.get(), "k*P differs");

  Check(EC_POINT_mul(group, want.get(), bs.get(), point.get(), bk.get(), ctx), "package s*G + k*P");
  sm2::DoubleScalarMulVartime(&got, sm2::FromBytes(s), sm2::FromBytes(k), ours_p);
  ExpectSame(got, want.get(), "s*G + k*P differs");
  return 0;
}
