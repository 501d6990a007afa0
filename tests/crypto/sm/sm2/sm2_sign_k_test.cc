// Signing on the recommended curve (system curve 920) with a chosen k,
// against r and s computed from the formulas of GB/T 32918.2 §6.1 with the
// package's EC_POINT and BN (default provider): d and k at the ends of their
// ranges, digests of 0 and above n, and digests chosen so that this k must be
// refused (r = 0, r + k = n, s = 0).
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <string>
#include <vector>

#include "crypto/sm/common/unique_ptr.h"
#include "crypto/sm/sm2/sm2_core.h"
#include "crypto/sm/sm2/sm2_curve.h"
#include "tests/crypto/sm/sm2/sm2_test_util.h"

namespace smx::test {
namespace {

namespace sm2 = smx::sm2;

// How the digest of a case is made.
enum class Digest {
  kFixed,      // the value in `e`
  kRZero,      // e = -x1 mod n, so r = 0
  kRPlusKIsN,  // e = -k - x1 mod n, so r + k = n
  kSZero,      // e = k/d - x1 mod n, so r*d = k and s = 0
};

struct SignCase {
  const char* name;
  const char* d;  // hex, or "n-1" / "n-2"
  const char* k;
  const char* e;
  Digest digest;
};

struct Group {
  UniquePtr<EC_GROUP> group{EC_GROUP_new_by_curve_name_ex(nullptr, "provider=default", NID_sm2)};
  UniquePtr<BN_CTX> ctx{BN_CTX_new()};
  const BIGNUM* n() const { return EC_GROUP_get0_order(group.get()); }
};

// "n-2" and "n-1" name values below the order; anything else is hex.
BnPtr Value(const Group& g, const std::string& text) {
  BnPtr v(BN_new());
  if (text.rfind("n-", 0) == 0) {
    EXPECT_TRUE(BN_copy(v.get(), g.n()) && BN_sub_word(v.get(), std::stoul(text.substr(2))));
  } else {
    BIGNUM* raw = v.release();
    EXPECT_NE(BN_hex2bn(&raw, text.c_str()), 0);
    v.reset(raw);
  }
  return v;
}

class SignWithKTest : public ::testing::TestWithParam<SignCase> {};

TEST_P(SignWithKTest, MatchesTheFormulas) {
  const SignCase& c = GetParam();
  Group g;
  ASSERT_TRUE(g.group && g.ctx);
  BN_CTX* ctx = g.ctx.get();
  const BIGNUM* n = g.n();
  BnPtr d = Value(g, c.d), k = Value(g, c.k), e = Value(g, c.e);

  // x1 of k*G by the package.
  UniquePtr<EC_POINT> kg(EC_POINT_new(g.group.get()));
  BnPtr x1(BN_new()), t(BN_new());
  ASSERT_TRUE(EC_POINT_mul(g.group.get(), kg.get(), k.get(), nullptr, nullptr, ctx) &&
              EC_POINT_get_affine_coordinates(g.group.get(), kg.get(), x1.get(), nullptr, ctx));
  switch (c.digest) {
    case Digest::kFixed:
      break;
    case Digest::kRZero:
      ASSERT_TRUE(BN_mod_sub(e.get(), n, x1.get(), n, ctx));
      break;
    case Digest::kRPlusKIsN:
      ASSERT_TRUE(BN_mod_sub(t.get(), n, k.get(), n, ctx) && BN_mod_sub(e.get(), t.get(), x1.get(), n, ctx));
      break;
    case Digest::kSZero:
      ASSERT_NE(BN_mod_inverse(t.get(), d.get(), n, ctx), nullptr);
      ASSERT_TRUE(BN_mod_mul(t.get(), t.get(), k.get(), n, ctx) &&
                  BN_mod_sub(e.get(), t.get(), x1.get(), n, ctx));
      break;
  }

  // r = (e + x1) mod n, s = (1 + d)^-1 (k - r d) mod n.
  BnPtr want_r(BN_new()), want_s(BN_new()), inv(BN_new());
  ASSERT_TRUE(BN_mod_add(want_r.get(), e.get(), x1.get(), n, ctx));
  ASSERT_TRUE(BN_copy(t.get(), d.get()) && BN_add_word(t.get(), 1));
  ASSERT_NE(BN_mod_inverse(inv.get(), t.get(), n, ctx), nullptr);
  ASSERT_TRUE(BN_mod_mul(t.get(), want_r.get(), d.get(), n, ctx) &&
              BN_mod_sub(t.get(), k.get(), t.get(), n, ctx) &&
              BN_mod_mul(want_s.get(), t.get(), inv.get(), n, ctx));
  BN_add(t.get(), want_r.get(), k.get());
  const bool refused = BN_is_zero(want_r.get()) || BN_cmp(t.get(), n) == 0 || BN_is_zero(want_s.get());
  EXPECT_EQ(refused, c.digest != Digest::kFixed) << "the case does not make what it names";

  // Ours, through the core on the system's curve 920.
  const sm2::CurveGroup curve = sm2::CurveGroup::Sm2(sm2::kRecommendedCurve);
  ASSERT_TRUE(curve);
  BnPtr r(BN_new()), s(BN_new());
  const sm2::Attempt attempt = sm2::SignWithK(curve.get(), e.get(), d.get(), k.get(), r.get(), s.get(), ctx);
  if (refused) {
    EXPECT_EQ(attempt, sm2::Attempt::kRetry);
    return;
  }
  ASSERT_EQ(attempt, sm2::Attempt::kDone);
  EXPECT_EQ(Bytes(Pad32(r.get())), Bytes(Pad32(want_r.get())));
  EXPECT_EQ(Bytes(Pad32(s.get())), Bytes(Pad32(want_s.get())));
}

constexpr const char* kRandomD = "3945208F7B2144B13F36E38AC6D39F95889393692860B51A42FB81EF4DF7C5B8";
constexpr const char* kRandomK = "59276E27D506861A16680F3AD9C02DCCEF3CC1FA3CDBE4CE6D54B80DEAC1BC21";
constexpr const char* kRandomE = "F0B43E94BA45ACCAACE692ED534382EB17E6AB5A19CE7B31F4486FDFC0D28640";
constexpr const char* kAllOnes = "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF";

const SignCase kSignCases[] = {
    {"random", kRandomD, kRandomK, kRandomE, Digest::kFixed},
    {"d_one_k_one", "1", "1", kRandomE, Digest::kFixed},
    {"d_largest_k_largest", "n-2", "n-1", kRandomE, Digest::kFixed},
    {"k_two", kRandomD, "2", kRandomE, Digest::kFixed},
    {"e_zero", kRandomD, kRandomK, "0", Digest::kFixed},
    {"e_above_n", kRandomD, kRandomK, kAllOnes, Digest::kFixed},
    {"r_zero", kRandomD, kRandomK, "0", Digest::kRZero},
    {"r_plus_k_is_n", kRandomD, kRandomK, "0", Digest::kRPlusKIsN},
    {"s_zero", kRandomD, kRandomK, "0", Digest::kSZero},
    {"s_zero_largest_d", "n-2", "n-1", "0", Digest::kSZero},
};
INSTANTIATE_TEST_SUITE_P(Curve920, SignWithKTest, ::testing::ValuesIn(kSignCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace smx::test
