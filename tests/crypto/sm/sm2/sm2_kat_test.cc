// The worked examples of GB/T 32918.2 (signature) and GB/T 32918.4
// (encryption) on the example curve 921, with the published k injected into
// the signing and encryption cores.
#include <gtest/gtest.h>
#include <openssl/ec.h>

#include <cstring>
#include <vector>

#include "crypto/sm/objects/sm2_curves.h"
#include "crypto/sm/sm2/sm2.h"
#include "crypto/sm/sm2/sm2_core.h"
#include "crypto/sm/sm3/sm3.h"
#include "tests/crypto/sm/sm2/sm2_test_util.h"
#include "tests/support/vector_file.h"

namespace smx::test {
namespace {

const std::set<std::string> kSignKeys = {"Curve", "Id", "Entl", "Msg", "D", "Px",
                                         "Py",    "Z",  "E",    "K",   "R", "S"};
const std::set<std::string> kEncryptKeys = {"Curve", "Msg", "D", "Px", "Py", "K", "X1", "Y1", "C2", "C3"};

const VectorFile& Vectors() {
  static const VectorFile file("crypto/sm/vectors/sm2.txt");
  return file;
}

// The cached group of `curve_nid`, after checking that it is the curve of
// the vector file.
const EC_GROUP* CheckedGroup(int curve_nid) {
  const EC_GROUP* group = smx::Sm2CurveGet0(curve_nid);
  if (group == nullptr) {
    ADD_FAILURE() << "no group for curve " << curve_nid;
    return nullptr;
  }
  const CurveParams want = LoadCurve(curve_nid);
  BnPtr p(BN_new()), a(BN_new()), b(BN_new()), gx(BN_new()), gy(BN_new());
  UniquePtr<BN_CTX> ctx(BN_CTX_new());
  EXPECT_EQ(EC_GROUP_get_curve(group, p.get(), a.get(), b.get(), ctx.get()), 1);
  EXPECT_EQ(
      EC_POINT_get_affine_coordinates(group, EC_GROUP_get0_generator(group), gx.get(), gy.get(), ctx.get()),
      1);
  EXPECT_EQ(Bytes(Pad32(p.get())), Bytes(want.p));
  EXPECT_EQ(Bytes(Pad32(a.get())), Bytes(want.a));
  EXPECT_EQ(Bytes(Pad32(b.get())), Bytes(want.b));
  EXPECT_EQ(Bytes(Pad32(gx.get())), Bytes(want.gx));
  EXPECT_EQ(Bytes(Pad32(gy.get())), Bytes(want.gy));
  EXPECT_EQ(Bytes(Pad32(EC_GROUP_get0_order(group))), Bytes(want.n));
  EXPECT_TRUE(BN_is_one(EC_GROUP_get0_cofactor(group)));
  return group;
}

TEST(Sm2KnownAnswerTest, CurvesAreThePublishedOnes) {
  CheckedGroup(920);
  CheckedGroup(921);
}

// GB/T 32918.2 Appendix A.2: ZA, e = SM3(ZA || M), (r, s) for the published
// k, and the verification of (r, s).
TEST(Sm2KnownAnswerTest, SignatureExample) {
  Vectors().ForEach(
      kSignKeys, {},
      [](const Vector& v) {
        const int curve_nid = static_cast<int>(v.Number("Curve"));
        const CurveParams curve = LoadCurve(curve_nid);
        const EC_GROUP* group = CheckedGroup(curve_nid);
        ASSERT_NE(group, nullptr);
        const std::vector<uint8_t> id = v.Bytes("Id");
        ASSERT_EQ(v.Bytes("Entl"), (std::vector<uint8_t>{0x00, static_cast<uint8_t>(id.size() * 8)}));
        const BnPtr px = Bn(v.Bytes("Px"));
        const BnPtr py = Bn(v.Bytes("Py"));

        uint8_t z[32];
        ASSERT_EQ(_SM2_CalculateZValue(id.data(), static_cast<unsigned>(id.size()), Bn(curve.a).get(),
                                       Bn(curve.b).get(), Bn(curve.gx).get(), Bn(curve.gy).get(), px.get(),
                                       py.get(), z),
                  1);
        EXPECT_EQ(Bytes(z, 32), Bytes(v.Bytes("Z"))) << v.where();
        // e = SM3(Z || M), computed by the caller of the signing functions.
        const std::vector<uint8_t> za_m = Concat({v.Bytes("Z"), v.Bytes("Msg")});
        uint8_t e[32];
        SM3(za_m.data(), za_m.size(), e);
        EXPECT_EQ(Bytes(e, 32), Bytes(v.Bytes("E"))) << v.where();

        UniquePtr<BN_CTX> ctx(BN_CTX_new());
        BnPtr r(BN_new()), s(BN_new());
        ASSERT_EQ(sm2::SignWithK(group, Bn(v.Bytes("E")).get(), Bn(v.Bytes("D")).get(),
                                 Bn(v.Bytes("K")).get(), r.get(), s.get(), ctx.get()),
                  sm2::Attempt::kDone);
        EXPECT_EQ(Bytes(Pad32(r.get())), Bytes(v.Bytes("R"))) << v.where();
        EXPECT_EQ(Bytes(Pad32(s.get())), Bytes(v.Bytes("S"))) << v.where();

        // The published signature verifies, and fails for e with one bit
        // changed.
        UniquePtr<ECDSA_SIG> sig(ECDSA_SIG_new());
        ASSERT_EQ(ECDSA_SIG_set0(sig.get(), Bn(v.Bytes("R")).release(), Bn(v.Bytes("S")).release()), 1);
        EXPECT_EQ(_SM2_point_is_on_curve(px.get(), py.get(), curve_nid), 1);
        EXPECT_EQ(_SM2_verify(sig.get(), px.get(), py.get(), Bn(v.Bytes("E")).get(), curve_nid), 1);
        std::vector<uint8_t> e_changed = v.Bytes("E");
        e_changed[31] ^= 0x01;
        EXPECT_EQ(_SM2_verify(sig.get(), px.get(), py.get(), Bn(e_changed).get(), curve_nid), 0);
      },
      "Sign");
}

// Runs EncryptWithK into a new buffer, with the message either in a buffer of
// its own or at the start of the output buffer (output overlapping input).
std::vector<uint8_t> EncryptWithK(const EC_GROUP* group, const Vector& v, bool in_place) {
  const std::vector<uint8_t> msg = v.Bytes("Msg");
  UniquePtr<BN_CTX> ctx(BN_CTX_new());
  UniquePtr<EC_POINT> pub(EC_POINT_new(group));
  EXPECT_TRUE(
      sm2::SetPublicPoint(group, Bn(v.Bytes("Px")).get(), Bn(v.Bytes("Py")).get(), pub.get(), ctx.get()));
  std::vector<uint8_t> buf(msg.size() + sm2::kCipherOverhead, 0xa5);
  std::span<const uint8_t> in(msg);
  if (in_place) {
    std::memcpy(buf.data(), msg.data(), msg.size());
    in = std::span<const uint8_t>(buf.data(), msg.size());
  }
  EXPECT_EQ(sm2::EncryptWithK(group, in, pub.get(), Bn(v.Bytes("K")).get(), buf, ctx.get()),
            sm2::Attempt::kDone);
  return buf;
}

// GB/T 32918.4 Appendix A.2: C1 || C2 || C3 for the published k, and its
// decryption with dB, each also with output over input.
TEST(Sm2KnownAnswerTest, EncryptionExample) {
  Vectors().ForEach(
      kEncryptKeys, {},
      [](const Vector& v) {
        const int curve_nid = static_cast<int>(v.Number("Curve"));
        const EC_GROUP* group = CheckedGroup(curve_nid);
        ASSERT_NE(group, nullptr);
        const std::vector<uint8_t> msg = v.Bytes("Msg");
        const std::vector<uint8_t> cipher =
            Concat({{0x04}, v.Bytes("X1"), v.Bytes("Y1"), v.Bytes("C2"), v.Bytes("C3")});
        EXPECT_EQ(Bytes(EncryptWithK(group, v, false)), Bytes(cipher)) << v.where();
        EXPECT_EQ(Bytes(EncryptWithK(group, v, true)), Bytes(cipher)) << v.where() << " (in place)";

        const BnPtr d = Bn(v.Bytes("D"));
        std::vector<uint8_t> out(msg.size() + 8, 0xa5);
        ASSERT_EQ(
            _SM2_decrypt(curve_nid, cipher.data(), static_cast<unsigned>(cipher.size()), d.get(), out.data()),
            1);
        EXPECT_EQ(Bytes(out.data(), msg.size()), Bytes(msg)) << v.where();
        EXPECT_EQ(Bytes(out.data() + msg.size(), 8), Bytes(std::vector<uint8_t>(8, 0xa5))) << "wrote past M";

        std::vector<uint8_t> buf = cipher;
        ASSERT_EQ(_SM2_decrypt(curve_nid, buf.data(), static_cast<unsigned>(buf.size()), d.get(), buf.data()),
                  1);
        EXPECT_EQ(Bytes(buf.data(), msg.size()), Bytes(msg)) << v.where() << " (in place)";
      },
      "Encrypt");
}

}  // namespace
}  // namespace smx::test
