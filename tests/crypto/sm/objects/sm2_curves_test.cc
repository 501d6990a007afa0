// The SM2 curve groups and the smx:: curve lookups. Parameters are checked
// against the published values (vectors/sm2_curves.txt), curve 920 against the
// package's own SM2 curve, and both groups with the package's group checks.
#include "crypto/sm/objects/sm2_curves.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/obj_mac.h>
#include <openssl/objects.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypto/sm/common/unique_ptr.h"
#include "crypto/sm/objects/sm_nids.h"
#include "tests/support/vector_file.h"

namespace smx {
namespace {

using test::ToHex;
using test::Vector;
using test::VectorFile;

// Pads the number to 32 big-endian bytes so that leading zeros compare equal to the vector file's
// fixed-width hex. If the number is wider than 32 bytes, BN_bn2binpad fails and the empty result
// mismatches any expected value.
std::vector<uint8_t> BnBytes(const BIGNUM* bn) {
  std::vector<uint8_t> out(32);
  if (BN_bn2binpad(bn, out.data(), static_cast<int>(out.size())) < 0) return {};
  return out;
}

// i2d_ECPKParameters allocates the DER buffer itself. Its bytes are copied out and the buffer is
// released with OPENSSL_free, and a length of zero or less yields an empty vector.
std::vector<uint8_t> Encode(const EC_GROUP* group) {
  unsigned char* der = nullptr;
  const int len = i2d_ECPKParameters(group, &der);
  if (len <= 0) return {};
  std::vector<uint8_t> out(der, der + len);
  OPENSSL_free(der);
  return out;
}

// d2i_ECPKParameters advances p past what it reads and returns null on bad input, which leaves the
// UniquePtr empty.
UniquePtr<EC_GROUP> Decode(const std::vector<uint8_t>& der) {
  const unsigned char* p = der.data();
  return UniquePtr<EC_GROUP>(d2i_ECPKParameters(nullptr, &p, static_cast<long>(der.size())));
}

// Each record gives a curve number and its published p, a, b, generator, order and cofactor. The
// group the facade builds for that number must match all of them, and SCOPED_TRACE adds the
// record's location to any failure.
TEST(Sm2CurvesTest, ParametersMatchPublishedValues) {
  VectorFile file("crypto/sm/vectors/sm2_curves.txt");
  file.ForEach({"Curve", "p", "a", "b", "Gx", "Gy", "n", "h"}, {}, [](const Vector& v) {
    SCOPED_TRACE(v.where());
    UniquePtr<EC_GROUP> group(smx::EC_GROUP_new_by_curve_name(static_cast<int>(v.Number("Curve"))));
    ASSERT_TRUE(group);
    UniquePtr<BN_CTX> ctx(BN_CTX_new());
    UniquePtr<BIGNUM> p(BN_new()), a(BN_new()), b(BN_new()), x(BN_new()), y(BN_new());
    ASSERT_TRUE(ctx && p && a && b && x && y);
    ASSERT_TRUE(EC_GROUP_get_curve(group.get(), p.get(), a.get(), b.get(), ctx.get()));
    const EC_POINT* generator = EC_GROUP_get0_generator(group.get());
    ASSERT_NE(generator, nullptr);
    ASSERT_TRUE(EC_POINT_get_affine_coordinates(group.get(), generator, x.get(), y.get(), ctx.get()));
    EXPECT_EQ(ToHex(BnBytes(p.get())), ToHex(v.Bytes("p")));
    EXPECT_EQ(ToHex(BnBytes(a.get())), ToHex(v.Bytes("a")));
    EXPECT_EQ(ToHex(BnBytes(b.get())), ToHex(v.Bytes("b")));
    EXPECT_EQ(ToHex(BnBytes(x.get())), ToHex(v.Bytes("Gx")));
    EXPECT_EQ(ToHex(BnBytes(y.get())), ToHex(v.Bytes("Gy")));
    EXPECT_EQ(ToHex(BnBytes(EC_GROUP_get0_order(group.get()))), ToHex(v.Bytes("n")));
    // The cofactor is small, so it is compared as a single word.
    EXPECT_TRUE(BN_is_word(EC_GROUP_get0_cofactor(group.get()), static_cast<BN_ULONG>(v.Number("h"))));
  });
}

class Sm2CurveTest : public testing::TestWithParam<int> {};

// Both system curves must be 256-bit prime-field groups with a 256-bit order and a cofactor of
// one. Their generator must lie on the curve, the package's group check must pass, and the order
// must be prime.
TEST_P(Sm2CurveTest, IsAValidPrimeOrderGroup) {
  UniquePtr<EC_GROUP> group(smx::EC_GROUP_new_by_curve_name(GetParam()));
  ASSERT_TRUE(group);
  UniquePtr<BN_CTX> ctx(BN_CTX_new());
  ASSERT_TRUE(ctx);
  EXPECT_EQ(EC_GROUP_get_field_type(group.get()), NID_X9_62_prime_field);
  EXPECT_EQ(EC_GROUP_get_degree(group.get()), 256);
  EXPECT_EQ(EC_GROUP_order_bits(group.get()), 256);
  EXPECT_TRUE(BN_is_one(EC_GROUP_get0_cofactor(group.get())));
  EXPECT_EQ(EC_POINT_is_on_curve(group.get(), EC_GROUP_get0_generator(group.get()), ctx.get()), 1);
  // The package's own check: discriminant, generator on the curve, n*G = O.
  EXPECT_EQ(EC_GROUP_check(group.get(), ctx.get()), 1);
  // BN_check_prime returns 1 when the order passes its primality test, and nullptr means no
  // callback is used.
  EXPECT_EQ(BN_check_prime(EC_GROUP_get0_order(group.get()), ctx.get(), nullptr), 1);
}

// Sm2CurveGet0 returns the same cached pointer on every call. The facade constructor returns a new
// group on each call that compares equal to the cached one.
TEST_P(Sm2CurveTest, HandsOutIndependentCopies) {
  const int nid = GetParam();
  const EC_GROUP* cached = Sm2CurveGet0(nid);
  ASSERT_NE(cached, nullptr);
  EXPECT_EQ(Sm2CurveGet0(nid), cached);
  UniquePtr<EC_GROUP> first(smx::EC_GROUP_new_by_curve_name(nid));
  UniquePtr<EC_GROUP> second(smx::EC_GROUP_new_by_curve_name(nid));
  ASSERT_TRUE(first && second);
  EXPECT_NE(first.get(), cached);
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(EC_GROUP_cmp(first.get(), cached, nullptr), 0);
  // Changing a copy leaves the cached group alone.
  const int flag = EC_GROUP_get_asn1_flag(cached);
  // The first copy is switched to the other ASN.1 form. The cached group and the second copy must
  // keep the original flag, which shows the copies share no state. Sm2CurveNid still recognises
  // the changed copy.
  EC_GROUP_set_asn1_flag(first.get(),
                         flag == OPENSSL_EC_NAMED_CURVE ? OPENSSL_EC_EXPLICIT_CURVE : OPENSSL_EC_NAMED_CURVE);
  EXPECT_EQ(EC_GROUP_get_asn1_flag(cached), flag);
  EXPECT_EQ(EC_GROUP_get_asn1_flag(second.get()), flag);
  EXPECT_EQ(Sm2CurveNid(first.get()), nid);
}

// Runs the tests above for both system curve numbers.
INSTANTIATE_TEST_SUITE_P(Curves, Sm2CurveTest, testing::Values(NID_prime256v1SM2, NID_prime256v1SM2TEST));

// Curve 920 from the facade carries the package's NID_sm2 name and equals the package's SM2 group.
// Going the other way, the package's group maps to 920.
TEST(Sm2CurvesTest, RecommendedCurveEqualsPackageSm2Curve) {
  UniquePtr<EC_GROUP> ours(smx::EC_GROUP_new_by_curve_name(NID_prime256v1SM2));
  UniquePtr<EC_GROUP> package(::EC_GROUP_new_by_curve_name(NID_sm2));
  ASSERT_TRUE(ours && package);
  EXPECT_EQ(EC_GROUP_get_curve_name(ours.get()), NID_sm2);
  EXPECT_EQ(EC_GROUP_cmp(ours.get(), package.get(), nullptr), 0);
  EXPECT_EQ(Sm2CurveNid(package.get()), NID_prime256v1SM2);
}

TEST(Sm2CurvesTest, RecommendedCurveEncodesAsNamedCurve) {
  UniquePtr<EC_GROUP> group(smx::EC_GROUP_new_by_curve_name(NID_prime256v1SM2));
  ASSERT_TRUE(group);
  // ECParameters ::= CHOICE { namedCurve OBJECT IDENTIFIER, ... } (RFC 5480).
  UniquePtr<ASN1_OBJECT> oid(::OBJ_txt2obj("1.2.156.10197.1.301", 1));
  ASSERT_TRUE(oid);
  const unsigned char* content = OBJ_get0_data(oid.get());
  // The expected DER is tag 0x06, then a one-byte short-form length (the OID is far under 128
  // bytes), then the package's own content octets for the OID.
  std::vector<uint8_t> expected = {0x06, static_cast<uint8_t>(OBJ_length(oid.get()))};
  expected.insert(expected.end(), content, content + OBJ_length(oid.get()));
  const std::vector<uint8_t> der = Encode(group.get());
  EXPECT_EQ(ToHex(der), ToHex(expected));
  UniquePtr<EC_GROUP> decoded = Decode(der);
  ASSERT_TRUE(decoded);
  // The decoded group has the package's name, and Sm2CurveNid maps that name to 920.
  EXPECT_EQ(EC_GROUP_get_curve_name(decoded.get()), NID_sm2);
  EXPECT_EQ(Sm2CurveNid(decoded.get()), NID_prime256v1SM2);
}

// The example curve has no package name, so it encodes as an explicit SEQUENCE. Decoding gives an
// equal group that Sm2CurveNid still maps to 921, although it carries only parameters.
TEST(Sm2CurvesTest, ExampleCurveEncodesExplicitParameters) {
  UniquePtr<EC_GROUP> group(smx::EC_GROUP_new_by_curve_name(NID_prime256v1SM2TEST));
  ASSERT_TRUE(group);
  EXPECT_EQ(EC_GROUP_get_curve_name(group.get()), NID_undef);
  const std::vector<uint8_t> der = Encode(group.get());
  ASSERT_FALSE(der.empty());
  EXPECT_EQ(der[0], 0x30);  // SpecifiedECDomain, a SEQUENCE
  UniquePtr<EC_GROUP> decoded = Decode(der);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(EC_GROUP_cmp(decoded.get(), group.get(), nullptr), 0);
  EXPECT_EQ(Sm2CurveNid(decoded.get()), NID_prime256v1SM2TEST);
  // Not the package's curve 921, a 160-bit brainpool curve.
  UniquePtr<EC_GROUP> package_921(::EC_GROUP_new_by_curve_name(921));
  ASSERT_TRUE(package_921);
  EXPECT_NE(EC_GROUP_cmp(package_921.get(), group.get(), nullptr), 0);
}

// The package answers each of 922..930 with a group. The facade must instead return null, queue
// EC_R_UNKNOWN_GROUP and have no cached group.
TEST(Sm2CurvesTest, OtherSmNumbersAreNoCurves) {
  for (int nid = 922; nid <= 930; ++nid) {
    SCOPED_TRACE(nid);
    // The package would answer with a brainpool curve.
    UniquePtr<EC_GROUP> package(::EC_GROUP_new_by_curve_name(nid));
    EXPECT_TRUE(package);
    // Clearing first makes ERR_get_error report the facade's error rather than one left by the
    // package call.
    ERR_clear_error();
    EXPECT_EQ(smx::EC_GROUP_new_by_curve_name(nid), nullptr);
    EXPECT_EQ(ERR_GET_REASON(ERR_get_error()), EC_R_UNKNOWN_GROUP);
    EXPECT_EQ(Sm2CurveGet0(nid), nullptr);
  }
}

// Numbers outside the SM range, and the package's own NID_sm2, pass through: the name matches and
// the parameters are equal to the package's group.
TEST(Sm2CurvesTest, OtherCurvesDelegate) {
  for (int nid : {NID_X9_62_prime256v1, NID_secp384r1, 931, NID_sm2}) {
    SCOPED_TRACE(nid);
    UniquePtr<EC_GROUP> ours(smx::EC_GROUP_new_by_curve_name(nid));
    UniquePtr<EC_GROUP> package(::EC_GROUP_new_by_curve_name(nid));
    ASSERT_TRUE(ours && package);
    EXPECT_EQ(EC_GROUP_get_curve_name(ours.get()), nid);
    EXPECT_EQ(EC_GROUP_cmp(ours.get(), package.get(), nullptr), 0);
  }
  // NID_undef and a digest number are not curves, so both give null.
  EXPECT_EQ(smx::EC_GROUP_new_by_curve_name(NID_undef), nullptr);
  EXPECT_EQ(smx::EC_GROUP_new_by_curve_name(NID_sha256), nullptr);
  UniquePtr<EC_GROUP> p256(smx::EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
  // Sm2CurveNid gives NID_undef both for a non-SM curve and for null.
  EXPECT_EQ(Sm2CurveNid(p256.get()), NID_undef);
  EXPECT_EQ(Sm2CurveNid(nullptr), NID_undef);
  ERR_clear_error();
}

// The package's list, for comparison.
std::vector<EC_builtin_curve> PackageCurves() {
  // A first call with a null array returns the count that sizes the vector, and a second call
  // fills it.
  std::vector<EC_builtin_curve> list(::EC_get_builtin_curves(nullptr, 0));
  ::EC_get_builtin_curves(list.data(), list.size());
  return list;
}

std::vector<EC_builtin_curve> FacadeCurves() {
  std::vector<EC_builtin_curve> list(smx::EC_get_builtin_curves(nullptr, 0));
  // The facade's fill call must return the same count as its sizing call.
  EXPECT_EQ(smx::EC_get_builtin_curves(list.data(), list.size()), list.size());
  return list;
}

// An absent number gives list.size(), so callers compare the result against the size.
size_t IndexOf(const std::vector<EC_builtin_curve>& list, int nid) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].nid == nid) return i;
  }
  return list.size();
}

TEST(Sm2CurveListTest, SmCurvesFollowPrime256v1) {
  const std::vector<EC_builtin_curve> list = FacadeCurves();
  const size_t i = IndexOf(list, NID_X9_62_prime256v1);
  // Makes sure both slots after prime256v1 exist before they are indexed.
  ASSERT_LT(i + 2, list.size());
  EXPECT_EQ(list[i + 1].nid, 920);
  EXPECT_STREQ(list[i + 1].comment, "China SM2 curve over a 256 bit prime field");
  EXPECT_EQ(list[i + 2].nid, 921);
  EXPECT_STREQ(list[i + 2].comment, "China SM2 Test curve over a 256 bit prime field");
}

// From the package's list, drop 920..930 (921 must be present there, or the filter proves
// nothing). From the facade's list, drop the entries whose comment starts with the 9 characters
// "China SM2". The two lists must then match in order, number and comment.
TEST(Sm2CurveListTest, OtherwiseThePackageListWithoutItsNumbers920To930) {
  std::vector<EC_builtin_curve> expected = PackageCurves();
  ASSERT_NE(IndexOf(expected, 921), expected.size());  // brainpoolP160r1
  std::erase_if(expected, [](const EC_builtin_curve& c) { return c.nid >= 920 && c.nid <= 930; });
  std::vector<EC_builtin_curve> list = FacadeCurves();
  std::erase_if(list, [](const EC_builtin_curve& c) { return std::strncmp(c.comment, "China SM2", 9) == 0; });
  ASSERT_EQ(list.size(), expected.size());
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].nid, expected[i].nid);
    EXPECT_STREQ(list[i].comment, expected[i].comment);
  }
}

// Every listed number must build through the facade. The two SM entries must also be 256-bit,
// unlike the package's 160-bit 921.
TEST(Sm2CurveListTest, EveryListedCurveCanBeBuilt) {
  for (const EC_builtin_curve& curve : FacadeCurves()) {
    SCOPED_TRACE(curve.nid);
    UniquePtr<EC_GROUP> group(smx::EC_GROUP_new_by_curve_name(curve.nid));
    ASSERT_TRUE(group);
    if (curve.nid == 920 || curve.nid == 921) {
      EXPECT_EQ(EC_GROUP_get_degree(group.get()), 256);
    }
  }
}

// Every call returns the full count, whatever array and length it is given, and a null array is
// never written.
TEST(Sm2CurveListTest, KeepsThePackageCallingConvention) {
  const std::vector<EC_builtin_curve> full = FacadeCurves();
  const size_t total = full.size();
  EXPECT_EQ(smx::EC_get_builtin_curves(nullptr, 5), total);

  // Slots still holding nid -7 afterwards were not written by the call.
  const EC_builtin_curve sentinel = {-7, "untouched"};
  std::vector<EC_builtin_curve> buffer(total + 3, sentinel);
  // A zero length writes nothing.
  EXPECT_EQ(smx::EC_get_builtin_curves(buffer.data(), 0), total);
  EXPECT_EQ(buffer[0].nid, sentinel.nid);

  // A short array is filled as far as it goes, up to and including 920 here.
  const size_t short_len = IndexOf(full, 920) + 1;
  EXPECT_EQ(smx::EC_get_builtin_curves(buffer.data(), short_len), total);
  EXPECT_EQ(buffer[short_len - 1].nid, 920);
  EXPECT_EQ(buffer[short_len].nid, sentinel.nid);

  // A long array gets every row and nothing past them.
  EXPECT_EQ(smx::EC_get_builtin_curves(buffer.data(), buffer.size()), total);
  for (size_t i = 0; i < total; ++i) EXPECT_EQ(buffer[i].nid, full[i].nid);
  EXPECT_EQ(buffer[total].nid, sentinel.nid);
}

}  // namespace
}  // namespace smx
