// Our arithmetic of the recommended curve against the package's BN and
// EC_POINT (default provider, curve SM2): field and order operations over edge
// and seeded random values, the fixed-base table entry by entry, the scalar
// multiplications at their edges, the special cases of the addition, and the
// decoding of points.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crypto/sm/common/unique_ptr.h"
#include "crypto/sm/sm2/sm2_field.h"
#include "crypto/sm/sm2/sm2_point.h"
#include "tests/crypto/sm/sm2/sm2_test_util.h"

namespace smx::test {
namespace {

using sm2::AffinePoint;
using sm2::JacobianPoint;
using sm2::Limbs;
using sm2::Modulus;

// Converts our limbs to a BIGNUM through sm2::ToBytes' 32-byte encoding, so the comparisons below
// also exercise that encoding.
BnPtr BnOf(const Limbs& a) {
  uint8_t bytes[32];
  sm2::ToBytes(a, bytes);
  return Bn({bytes, bytes + 32});
}

// Goes the other way, through a 32-byte padded form, so values with leading zero bytes still fill
// all four limbs.
Limbs LimbsOf(const BIGNUM* bn) {
  const std::vector<uint8_t> bytes = Pad32(bn);
  return sm2::FromBytes(bytes.data());
}

// `bn` in hex, for messages.
std::string Hex(const BIGNUM* bn) {
  char* text = BN_bn2hex(bn);
  std::string out = text != nullptr ? text : "?";
  OPENSSL_free(text);
  return out;
}

BnPtr BnHex(const char* hex) {
  BIGNUM* bn = nullptr;
  // BN_hex2bn returns the number of hex digits it parsed. A zero marks a parse failure, which
  // fails the test but still returns the (possibly null) number.
  EXPECT_NE(BN_hex2bn(&bn, hex), 0);
  return BnPtr(bn);
}

// The package's SM2 group and numbers.
struct Package {
  // Only the prime p is read from the curve; a and b are fetched only where the decoding test
  // needs them.
  UniquePtr<EC_GROUP> group{EC_GROUP_new_by_curve_name_ex(nullptr, "provider=default", NID_sm2)};
  UniquePtr<BN_CTX> ctx{BN_CTX_new()};
  BnPtr p{BN_new()}, n{BN_new()};
  Package() {
    EXPECT_TRUE(group && ctx);
    EXPECT_TRUE(EC_GROUP_get_curve(group.get(), p.get(), nullptr, nullptr, ctx.get()));
    EXPECT_TRUE(BN_copy(n.get(), EC_GROUP_get0_order(group.get())));
  }
  // k*G + l*P by the package, as affine coordinates (nullopt for infinity).
  std::optional<std::pair<BnPtr, BnPtr>> Mul(const BIGNUM* k, const EC_POINT* point, const BIGNUM* l) {
    UniquePtr<EC_POINT> out(EC_POINT_new(group.get()));
    EXPECT_TRUE(EC_POINT_mul(group.get(), out.get(), k, point, l, ctx.get()));
    if (EC_POINT_is_at_infinity(group.get(), out.get())) return std::nullopt;
    BnPtr x(BN_new()), y(BN_new());
    EXPECT_TRUE(EC_POINT_get_affine_coordinates(group.get(), out.get(), x.get(), y.get(), ctx.get()));
    return std::make_pair(std::move(x), std::move(y));
  }
  // k*G, kept as the package's point so it can serve as the P of later multiplications.
  UniquePtr<EC_POINT> Point(const BIGNUM* k) {
    UniquePtr<EC_POINT> out(EC_POINT_new(group.get()));
    EXPECT_TRUE(EC_POINT_mul(group.get(), out.get(), k, nullptr, nullptr, ctx.get()));
    return out;
  }
};

// Built on first use and shared by every test; it is never deleted, so its group and context stay
// valid until the process exits.
Package& Pkg() {
  static Package* pkg = new Package;
  return *pkg;
}

// Our affine point of the package's point.
AffinePoint Ours(const EC_POINT* point) {
  BnPtr x(BN_new()), y(BN_new());
  EXPECT_TRUE(EC_POINT_get_affine_coordinates(Pkg().group.get(), point, x.get(), y.get(), Pkg().ctx.get()));
  const std::vector<uint8_t> xb = Pad32(x.get()), yb = Pad32(y.get());
  AffinePoint a;
  // AffineFromBytes also rejects off-curve or out-of-range input, so a false here means the two
  // implementations disagree on the point.
  EXPECT_TRUE(sm2::AffineFromBytes(&a, xb.data(), yb.data()));
  return a;
}

// Compares our Jacobian result with the package's affine one.
void ExpectSamePoint(const JacobianPoint& ours, const std::optional<std::pair<BnPtr, BnPtr>>& expected,
                     const std::string& what) {
  AffinePoint a;
  const bool finite = sm2::ToAffine(&a, ours) != 0;
  // ASSERT returns from the function on mismatch, so expected is never dereferenced when it is
  // nullopt.
  ASSERT_EQ(finite, expected.has_value()) << what;
  if (!finite) return;
  uint8_t x[32], y[32];
  sm2::AffineToBytes(a, x, y);
  EXPECT_EQ(Bytes(x, 32), Bytes(Pad32(expected->first.get()))) << what << " x";
  EXPECT_EQ(Bytes(y, 32), Bytes(Pad32(expected->second.get()))) << what << " y";
}

// Edge values of a modulus m: 0, 1, 2, m-1, m-2, 2^255, 2^256 - m and its
// neighbours (the values just above 2^256 - m wrap around in a carry), and
// all-ones limbs below m; then seeded random values below m.
std::vector<BnPtr> Values(const BIGNUM* m) {
  std::vector<BnPtr> out;
  for (const char* hex : {"0", "1", "2", "8000000000000000000000000000000000000000000000000000000000000000",
                          "FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"}) {
    out.push_back(BnHex(hex));
  }
  const BnPtr two256 = BnHex("10000000000000000000000000000000000000000000000000000000000000000");
  for (int delta : {-2, -1}) {
    BnPtr v(BN_dup(m));
    // Adding zero leaves v unchanged; subtracting -delta gives m - 2 and then m - 1.
    EXPECT_TRUE(BN_add_word(v.get(), 0) && BN_sub_word(v.get(), static_cast<BN_ULONG>(-delta)));
    out.push_back(std::move(v));
  }
  for (int delta : {0, 1, 2}) {
    BnPtr v(BN_new());
    // 2^256 - m, +1, +2: adding these to large values is where a 256-bit sum carries out of the
    // top limb.
    EXPECT_TRUE(BN_sub(v.get(), two256.get(), m) && BN_add_word(v.get(), static_cast<BN_ULONG>(delta)));
    out.push_back(std::move(v));
  }
  // A fixed seed makes the random values, and so any failure, the same on every run.
  std::mt19937_64 rng(20261212);
  for (int i = 0; i < 24; ++i) {
    std::vector<uint8_t> bytes(32);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    BnPtr v = Bn(bytes);
    // Random 32-byte strings can be m or more, so they are reduced to keep every value a valid
    // input below m.
    EXPECT_TRUE(BN_nnmod(v.get(), v.get(), m, Pkg().ctx.get()));
    out.push_back(std::move(v));
  }
  return out;
}

struct ModulusCase {
  const char* name;
  const Modulus* mod;
  bool field;  // p, else n
};

class ModulusTest : public ::testing::TestWithParam<ModulusCase> {
 protected:
  // The reference modulus for BN: p for the field case, n for the order case.
  const BIGNUM* M() const { return GetParam().field ? Pkg().p.get() : Pkg().n.get(); }
};

// Our constant for the modulus must equal the package's p or n.
TEST_P(ModulusTest, ModulusMatchesPackage) { EXPECT_EQ(BN_cmp(BnOf(GetParam().mod->m).get(), M()), 0); }

TEST_P(ModulusTest, AddSubMulMatchBn) {
  const Modulus& mod = *GetParam().mod;
  BN_CTX* ctx = Pkg().ctx.get();
  // 35 values (6 fixed, 2 below m, 3 near 2^256 - m, 24 random), so 1225 ordered pairs.
  const std::vector<BnPtr> values = Values(M());
  BnPtr want(BN_new());
  for (const BnPtr& a : values) {
    for (const BnPtr& b : values) {
      const Limbs la = LimbsOf(a.get()), lb = LimbsOf(b.get());
      Limbs got, ma, mb;
      const std::string what = Hex(a.get()) + " " + Hex(b.get());
      sm2::ModAdd(mod, &got, la, lb);
      ASSERT_TRUE(BN_mod_add(want.get(), a.get(), b.get(), M(), ctx));
      EXPECT_EQ(BN_cmp(BnOf(got).get(), want.get()), 0) << "add " << what;
      sm2::ModSub(mod, &got, la, lb);
      ASSERT_TRUE(BN_mod_sub(want.get(), a.get(), b.get(), M(), ctx));
      EXPECT_EQ(BN_cmp(BnOf(got).get(), want.get()), 0) << "sub " << what;
      // MontMul works on Montgomery forms: (aR)(bR)R^-1 = abR, and FromMont removes the last R to
      // give ab mod m.
      sm2::ToMont(mod, &ma, la);
      sm2::ToMont(mod, &mb, lb);
      sm2::MontMul(mod, &got, ma, mb);
      sm2::FromMont(mod, &got, got);
      ASSERT_TRUE(BN_mod_mul(want.get(), a.get(), b.get(), M(), ctx));
      EXPECT_EQ(BN_cmp(BnOf(got).get(), want.get()), 0) << "mul " << what;
      sm2::MontSqr(mod, &got, ma);
      sm2::FromMont(mod, &got, got);
      ASSERT_TRUE(BN_mod_sqr(want.get(), a.get(), M(), ctx));
      EXPECT_EQ(BN_cmp(BnOf(got).get(), want.get()), 0) << "sqr " << Hex(a.get());
    }
  }
}

TEST_P(ModulusTest, InverseMatchesBn) {
  const Modulus& mod = *GetParam().mod;
  BnPtr want(BN_new());
  for (const BnPtr& a : Values(M())) {
    Limbs m, got;
    // Both inverse functions take and return Montgomery form, hence ToMont before and FromMont
    // after.
    sm2::ToMont(mod, &m, LimbsOf(a.get()));
    if (GetParam().field) {
      sm2::FieldInv(&got, m);
    } else {
      sm2::OrderInv(&got, m);
    }
    sm2::FromMont(mod, &got, got);
    // Zero has no inverse and BN_mod_inverse would fail on it; ours must return zero, which is
    // what an all-ones IsZeroMask means.
    if (BN_is_zero(a.get())) {
      EXPECT_EQ(sm2::IsZeroMask(got), ~uint64_t{0});
      continue;
    }
    ASSERT_NE(BN_mod_inverse(want.get(), a.get(), M(), Pkg().ctx.get()), nullptr);
    EXPECT_EQ(BN_cmp(BnOf(got).get(), want.get()), 0) << Hex(a.get());
  }
}

TEST_P(ModulusTest, ReduceOnceTakesAnyWord) {
  // Every 256-bit value: m, m + 1, 2^256 - 1 and the values below m.
  const Modulus& mod = *GetParam().mod;
  std::vector<BnPtr> inputs = Values(M());
  inputs.push_back(BnPtr(BN_dup(M())));
  // A second copy of m, raised to m + 1 on the next line.
  inputs.push_back(BnPtr(BN_dup(M())));
  ASSERT_TRUE(BN_add_word(inputs.back().get(), 1));
  inputs.push_back(BnHex("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"));
  BnPtr want(BN_new());
  for (const BnPtr& a : inputs) {
    Limbs got;
    sm2::ReduceOnce(mod, &got, LimbsOf(a.get()));
    // The reference is the full reduction, so for every input from m up to 2^256 - 1 a single
    // ReduceOnce must already land below m.
    ASSERT_TRUE(BN_nnmod(want.get(), a.get(), M(), Pkg().ctx.get()));
    EXPECT_EQ(BN_cmp(BnOf(got).get(), want.get()), 0) << Hex(a.get());
  }
}

const ModulusCase kModuli[] = {{"p", &sm2::kFieldP, true}, {"n", &sm2::kOrderN, false}};
// The generator names the instances after the case, giving test names ending in p and n.
INSTANTIATE_TEST_SUITE_P(Moduli, ModulusTest, ::testing::ValuesIn(kModuli),
                         [](const auto& info) { return std::string(info.param.name); });

// Scalars at the edges of the window recoding and of the group, then random.
std::vector<BnPtr> Scalars() {
  std::vector<BnPtr> out;
  for (const char* hex : {"1", "2", "3", "F", "10", "11", "FF", "100",
                          "8000000000000000000000000000000000000000000000000000000000000000",
                          "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"}) {
    BnPtr k = BnHex(hex);
    // Reduced mod n: the all-ones value becomes 2^256 - 1 - n, while the small ones stay as they
    // are.
    EXPECT_TRUE(BN_nnmod(k.get(), k.get(), Pkg().n.get(), Pkg().ctx.get()));
    out.push_back(std::move(k));
  }
  // n - 1 gives -G; n - 15 and n - 16 put low digits near a 4-bit window boundary at the top of
  // the range.
  for (int delta : {1, 2, 15, 16}) {
    BnPtr k(BN_dup(Pkg().n.get()));
    EXPECT_TRUE(BN_sub_word(k.get(), static_cast<BN_ULONG>(delta)));
    out.push_back(std::move(k));
  }
  std::mt19937_64 rng(7);
  for (int i = 0; i < 12; ++i) {
    std::vector<uint8_t> bytes(32);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    BnPtr k = Bn(bytes);
    EXPECT_TRUE(BN_nnmod(k.get(), k.get(), Pkg().n.get(), Pkg().ctx.get()));
    // A random draw that reduces to zero is replaced by one, so these draws are never zero.
    if (BN_is_zero(k.get())) {
      EXPECT_TRUE(BN_one(k.get()));
    }
    out.push_back(std::move(k));
  }
  return out;
}

TEST(Sm2Arith, BaseTableMatchesPackage) {
  BnPtr k(BN_new());
  // Entry (w, d) must equal (d + 1) * 16^w * G; for example, w = 2 and d = 4 is 5 * 256 = 1280
  // times G.
  for (int w = 0; w < sm2::kBaseWindows; ++w) {
    for (int d = 0; d < sm2::kBaseDigits; ++d) {
      // (d + 1) * 16^w
      ASSERT_TRUE(BN_set_word(k.get(), static_cast<BN_ULONG>(d + 1)) && BN_lshift(k.get(), k.get(), 4 * w));
      const sm2::AffinePoint& e = sm2::BaseTableEntry(w, d);
      // The stored affine entry is lifted to Jacobian with Z = kFieldP.one so ExpectSamePoint can
      // convert it back.
      ExpectSamePoint({e.x, e.y, sm2::kFieldP.one}, Pkg().Mul(k.get(), nullptr, nullptr),
                      "window " + std::to_string(w) + " digit " + std::to_string(d));
    }
  }
}

TEST(Sm2Arith, ScalarMulBaseMatchesPackage) {
  for (const BnPtr& k : Scalars()) {
    JacobianPoint got;
    sm2::ScalarMulBase(&got, LimbsOf(k.get()));
    ExpectSamePoint(got, Pkg().Mul(k.get(), nullptr, nullptr), Hex(k.get()));
  }
}

TEST(Sm2Arith, ScalarMulMatchesPackage) {
  // G itself and a point of no special form.
  const BnPtr one = BnHex("1");
  const BnPtr seed = BnHex("123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF");
  // Base 1 gives G, so ScalarMul on G can be compared with the same multiple made by the package's
  // other path.
  for (const BIGNUM* base : {one.get(), seed.get()}) {
    UniquePtr<EC_POINT> p = Pkg().Point(base);
    const AffinePoint ours = Ours(p.get());
    for (const BnPtr& k : Scalars()) {
      JacobianPoint got;
      sm2::ScalarMul(&got, LimbsOf(k.get()), ours);
      // With k null, the package computes only k*P on its side.
      ExpectSamePoint(got, Pkg().Mul(nullptr, p.get(), k.get()), Hex(k.get()));
    }
  }
}

TEST(Sm2Arith, DoubleScalarMulMatchesPackage) {
  // s*G + t*P with P = G covers the sums that double (t = s) and cancel
  // (t = n - s) as well as ordinary ones.
  const BnPtr one = BnHex("1");
  UniquePtr<EC_POINT> g = Pkg().Point(one.get());
  const BnPtr seven = BnHex("7");
  UniquePtr<EC_POINT> p7 = Pkg().Point(seven.get());
  const std::vector<BnPtr> scalars = Scalars();
  for (size_t i = 0; i < scalars.size(); ++i) {
    const BIGNUM* s = scalars[i].get();
    BnPtr neg(BN_new());
    // Since every scalar is in [1, n - 1], n - s is too, and s*G + (n - s)*G is the point at
    // infinity.
    ASSERT_TRUE(BN_sub(neg.get(), Pkg().n.get(), s));
    // A partner taken five positions later, wrapping around, gives an ordinary pair.
    const BIGNUM* other = scalars[(i + 5) % scalars.size()].get();
    for (const BIGNUM* t : {s, static_cast<const BIGNUM*>(neg.get()), other}) {
      // With P = 7G, t = s gives 8s*G and t = n - s gives -6s*G, so neither case cancels.
      for (const EC_POINT* p : {g.get(), p7.get()}) {
        JacobianPoint got;
        sm2::DoubleScalarMulVartime(&got, LimbsOf(s), LimbsOf(t), Ours(p));
        ExpectSamePoint(got, Pkg().Mul(s, p, t), Hex(s) + " " + Hex(t));
      }
    }
  }
}

TEST(Sm2Arith, AdditionSpecialCases) {
  const BnPtr k = BnHex("ABCDEF");
  UniquePtr<EC_POINT> p = Pkg().Point(k.get());
  const AffinePoint a = Ours(p.get());
  // P in Jacobian form with Z = kFieldP.one, the same lifting used for the table entries.
  const JacobianPoint jp = {a.x, a.y, sm2::kFieldP.one};
  JacobianPoint neg = jp;
  // 0 - y mod p gives -P, the same x with the negated y.
  sm2::ModSub(sm2::kFieldP, &neg.y, {{0, 0, 0, 0}}, a.y);
  // Z = 0 marks infinity here; X and Y are set to one, and only Z is expected to matter.
  const JacobianPoint infinity = {sm2::kFieldP.one, sm2::kFieldP.one, {{0, 0, 0, 0}}};
  BnPtr two_k(BN_new());
  ASSERT_TRUE(BN_lshift1(two_k.get(), k.get()));

  JacobianPoint got;
  // Adding a point to itself must take the doubling path; the result must be (2k)*G.
  sm2::PointAddVartime(&got, jp, jp);
  ExpectSamePoint(got, Pkg().Mul(two_k.get(), nullptr, nullptr), "P + P");
  sm2::PointAddVartime(&got, jp, neg);
  ExpectSamePoint(got, std::nullopt, "P + (-P)");
  // Both the constant-time and the variable-time addition must handle infinity on either side.
  for (auto add : {&sm2::PointAdd, &sm2::PointAddVartime}) {
    add(&got, infinity, jp);
    ExpectSamePoint(got, Pkg().Mul(k.get(), nullptr, nullptr), "O + P");
    add(&got, jp, infinity);
    ExpectSamePoint(got, Pkg().Mul(k.get(), nullptr, nullptr), "P + O");
    add(&got, infinity, infinity);
    ExpectSamePoint(got, std::nullopt, "O + O");
  }
  sm2::PointDouble(&got, infinity);
  ExpectSamePoint(got, std::nullopt, "2 * O");
}

TEST(Sm2Arith, PointsWithLeadingZeroBytes) {
  // Multiples of G whose x, then whose y, starts with a zero byte, found by
  // the package; ours must decode, multiply and encode them alike.
  BnPtr k = BnHex("1");
  for (int coordinate = 0; coordinate < 2; ++coordinate) {
    std::vector<uint8_t> x, y;
    for (;;) {
      ASSERT_TRUE(BN_add_word(k.get(), 1));
      const auto point = Pkg().Mul(k.get(), nullptr, nullptr);
      x = Pad32(point->first.get());
      y = Pad32(point->second.get());
      // A zero leading byte turns up about once in 256 multiples, so each loop runs a few hundred
      // times on average.
      if ((coordinate == 0 ? x[0] : y[0]) == 0) break;
    }
    AffinePoint a;
    ASSERT_TRUE(sm2::AffineFromBytes(&a, x.data(), y.data()));
    uint8_t ox[32], oy[32];
    sm2::AffineToBytes(a, ox, oy);
    // Re-encoding must restore the leading zero, not shorten or shift the coordinate.
    EXPECT_EQ(Bytes(ox, 32), Bytes(x));
    EXPECT_EQ(Bytes(oy, 32), Bytes(y));
    JacobianPoint got;
    sm2::ScalarMulBase(&got, LimbsOf(k.get()));
    ExpectSamePoint(got, Pkg().Mul(k.get(), nullptr, nullptr), "k*G with a leading zero");
    const BnPtr three = BnHex("3");
    sm2::ScalarMul(&got, LimbsOf(three.get()), a);
    BnPtr three_k(BN_new());
    // 3 * (k*G) = (3k mod n)*G, which gives the package's reference for 3*P.
    ASSERT_TRUE(BN_mod_mul(three_k.get(), k.get(), three.get(), Pkg().n.get(), Pkg().ctx.get()));
    ExpectSamePoint(got, Pkg().Mul(three_k.get(), nullptr, nullptr), "3*P with a leading zero");
  }
}

TEST(Sm2Arith, DecodeAcceptsOnlyCanonicalPointsOfTheCurve) {
  BN_CTX* ctx = Pkg().ctx.get();
  BnPtr a(BN_new()), b(BN_new());
  ASSERT_TRUE(EC_GROUP_get_curve(Pkg().group.get(), nullptr, a.get(), b.get(), ctx));
  // The point of the curve with the smallest x: x + p still fits in 32 bytes
  // and is the same residue, so only the range check can refuse it.
  BnPtr x(BN_new()), y(BN_new()), rhs(BN_new()), t(BN_new());
  for (BN_ULONG v = 0;; ++v) {
    // The bound makes a search that never succeeds fail the test instead of looping forever.
    ASSERT_LT(v, 1000u);
    ASSERT_TRUE(BN_set_word(x.get(), v));
    // rhs = (x^2 + a) * x + b = x^3 + a*x + b mod p, the curve's right-hand side.
    ASSERT_TRUE(BN_mod_sqr(rhs.get(), x.get(), Pkg().p.get(), ctx) &&
                BN_mod_add(rhs.get(), rhs.get(), a.get(), Pkg().p.get(), ctx) &&
                BN_mod_mul(rhs.get(), rhs.get(), x.get(), Pkg().p.get(), ctx) &&
                BN_mod_add(rhs.get(), rhs.get(), b.get(), Pkg().p.get(), ctx));
    // A Kronecker symbol of 1 means rhs is a nonzero square, so a y with y^2 = rhs exists.
    if (BN_kronecker(rhs.get(), Pkg().p.get(), ctx) == 1) break;
  }
  ASSERT_NE(BN_mod_sqrt(y.get(), rhs.get(), Pkg().p.get(), ctx), nullptr);
  AffinePoint out;
  std::vector<uint8_t> xb = Pad32(x.get()), yb = Pad32(y.get());
  EXPECT_TRUE(sm2::AffineFromBytes(&out, xb.data(), yb.data())) << "small x";
  ASSERT_TRUE(BN_add(t.get(), x.get(), Pkg().p.get()));
  std::vector<uint8_t> xp = Pad32(t.get());
  EXPECT_FALSE(sm2::AffineFromBytes(&out, xp.data(), yb.data())) << "x + p";
  // The same y with x + 1 is expected to miss the curve, so only the curve-equation check can
  // refuse it.
  ASSERT_TRUE(BN_add_word(x.get(), 1));
  xb = Pad32(x.get());
  EXPECT_FALSE(sm2::AffineFromBytes(&out, xb.data(), yb.data())) << "off the curve";
  const std::vector<uint8_t> pb = Pad32(Pkg().p.get());
  // The first argument, y's bytes, is a coordinate below p; the second is exactly p, out of range.
  EXPECT_FALSE(sm2::AffineFromBytes(&out, yb.data(), pb.data())) << "y = p";
  const std::vector<uint8_t> ones(32, 0xff);
  // Both coordinates are 2^256 - 1, above p, so the range check must refuse them.
  EXPECT_FALSE(sm2::AffineFromBytes(&out, ones.data(), ones.data())) << "all ones";
}

}  // namespace
}  // namespace smx::test
