// SM2 key exchange (GB/T 32918.3): the standard's example and an exchange on
// the recommended curve from vectors/sm2_kep.txt, random parties on both
// curves, and the inputs an exchange must refuse.
#include "crypto/sm/sm2/sm2_kep.h"

#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/obj_mac.h>

#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "crypto/sm/objects/sm2_curves.h"
#include "crypto/sm/sm2/sm2.h"
#include "tests/crypto/sm/sm2/sm2_test_util.h"
#include "tests/support/vector_file.h"

namespace smx::test {
namespace {

const std::set<std::string> kExchangeKeys = {"Curve", "IdA", "IdB", "Klen", "DA", "XA", "YA", "DB", "XB",
                                             "YB",    "RA",  "X1",  "Y1",   "RB", "X2", "Y2", "ZA", "ZB",
                                             "TA",    "TB",  "XV",  "YV",   "SB", "SA", "K"};

const VectorFile& Vectors() {
  static const VectorFile file("crypto/sm/vectors/sm2_kep.txt");
  return file;
}

// Runs `fn` on every exchange of the vector file.
void ForEachExchange(const std::function<void(const Vector&)>& fn) {
  Vectors().ForEach(kExchangeKeys, {}, fn, "Exchange");
}

constexpr int kW = 127;  // GB/T 32918.3 §6.1 for a 256-bit order

// The confirmation hash of GB/T 32918.3 §6.1 (B8, A9, A10, B10) from one
// side's V, with the package's SM3:
// SM3(tag || yV || SM3(xV || ZA || ZB || x1 || y1 || x2 || y2)).
Bytes Confirmation(uint8_t tag, const std::vector<uint8_t>& xv, const std::vector<uint8_t>& yv,
                   const Vector& v) {
  const Bytes inner = PackageSm3(
      Concat({xv, v.Bytes("ZA"), v.Bytes("ZB"), v.Bytes("X1"), v.Bytes("Y1"), v.Bytes("X2"), v.Bytes("Y2")}));
  return PackageSm3(Concat({{tag}, yv, inner.data}));
}

// One side's key by _SM2_KEP_ex; empty when it fails. ZA and ZB keep their
// order on both sides.
struct Side {
  std::vector<uint8_t> x1, y1, r, xa, ya, d, x2, y2, xb, yb;
};
Side Initiator(const Vector& v) {
  return {v.Bytes("X1"), v.Bytes("Y1"), v.Bytes("RA"), v.Bytes("XA"), v.Bytes("YA"),
          v.Bytes("DA"), v.Bytes("X2"), v.Bytes("Y2"), v.Bytes("XB"), v.Bytes("YB")};
}
Side Responder(const Vector& v) {
  return {v.Bytes("X2"), v.Bytes("Y2"), v.Bytes("RB"), v.Bytes("XB"), v.Bytes("YB"),
          v.Bytes("DB"), v.Bytes("X1"), v.Bytes("Y1"), v.Bytes("XA"), v.Bytes("YA")};
}

std::vector<uint8_t> KeyEx(int curve, const Side& s, const std::vector<uint8_t>& za,
                           const std::vector<uint8_t>& zb, int klen) {
  std::vector<uint8_t> key(static_cast<size_t>(klen) / 8);
  if (_SM2_KEP_ex(curve, s.x1.data(), s.y1.data(), s.r.data(), s.xa.data(), s.ya.data(), s.d.data(),
                  za.data(), s.x2.data(), s.y2.data(), s.xb.data(), s.yb.data(), zb.data(), klen,
                  key.data()) != 1) {
    return {};
  }
  return key;
}

// The same by _SM2_KEP over numbers, with the ignored positions NULL.
std::vector<uint8_t> KeyBn(int curve, const Side& s, const std::vector<uint8_t>& za,
                           const std::vector<uint8_t>& zb, int klen) {
  std::vector<uint8_t> key(static_cast<size_t>(klen) / 8);
  if (_SM2_KEP(curve, Bn(s.x1).get(), nullptr, Bn(s.r).get(), nullptr, nullptr, Bn(s.d).get(), za.data(),
               Bn(s.x2).get(), Bn(s.y2).get(), Bn(s.xb).get(), Bn(s.yb).get(), zb.data(), klen,
               key.data()) != 1) {
    return {};
  }
  return key;
}

// Z of each party from its identity and long-term point, in both forms.
void CheckZValues(const Vector& v) {
  const int curve = static_cast<int>(v.Number("Curve"));
  for (const char* party : {"A", "B"}) {
    const std::string p(party);
    const std::vector<uint8_t> id = v.Bytes("Id" + p);
    const std::vector<uint8_t> x = v.Bytes("X" + p);
    const std::vector<uint8_t> y = v.Bytes("Y" + p);
    uint8_t z[32];
    ASSERT_EQ(_SM2_CalculateZValue_byCurve(curve, id.data(), static_cast<unsigned>(id.size()), Bn(x).get(),
                                           Bn(y).get(), z),
              1);
    EXPECT_EQ(Bytes(z, 32), Bytes(v.Bytes("Z" + p))) << v.where() << " party " << p;
    uint8_t z_ex[32];
    ASSERT_EQ(_SM2_CalculateZValue_byCurve_ex(curve, id.data(), static_cast<unsigned>(id.size()), x.data(),
                                              y.data(), z_ex),
              1);
    EXPECT_EQ(Bytes(z_ex, 32), Bytes(v.Bytes("Z" + p))) << v.where() << " party " << p;
  }
}

// Each side's t and V by the step functions; the confirmation hashes made
// from the two V agree (S1 = SB, S2 = SA) and equal the independent values.
void CheckStepsAndConfirmation(const Vector& v) {
  const int curve = static_cast<int>(v.Number("Curve"));
  const CurveParams params = LoadCurve(curve);
  struct Role {
    const char *name, *d, *r, *x_own, *t, *x_peer_long, *y_peer_long, *x_peer_temp, *y_peer_temp;
  };
  const Role roles[] = {{"initiator", "DA", "RA", "X1", "TA", "XB", "YB", "X2", "Y2"},
                        {"responder", "DB", "RB", "X2", "TB", "XA", "YA", "X1", "Y1"}};
  std::vector<std::vector<uint8_t>> xv, yv;
  for (const Role& role : roles) {
    SCOPED_TRACE(std::string(v.where()) + " " + role.name);
    BnPtr x_dash(BN_new());
    ASSERT_EQ(_SM2_KEP_calculate_xDash(x_dash.get(), Bn(v.Bytes(role.x_own)).get(), kW), 1);
    EXPECT_EQ(BN_cmp(x_dash.get(), KeyExchangeXDash(v.Bytes(role.x_own)).get()), 0);
    BnPtr t(BN_new());
    ASSERT_EQ(_SM2_KEP_calculate_t(t.get(), Bn(v.Bytes(role.d)).get(), x_dash.get(),
                                   Bn(v.Bytes(role.r)).get(), Bn(params.n).get()),
              1);
    EXPECT_EQ(Bytes(Pad32(t.get())), Bytes(v.Bytes(role.t)));

    BnPtr x(BN_new()), y(BN_new());
    ASSERT_EQ(_SM2_KEP_calculate_point_V(
                  x.get(), y.get(), Bn(v.Bytes(role.x_peer_long)).get(), Bn(v.Bytes(role.y_peer_long)).get(),
                  Bn(v.Bytes(role.x_peer_temp)).get(), Bn(v.Bytes(role.y_peer_temp)).get(), BN_value_one(),
                  t.get(), KeyExchangeXDash(v.Bytes(role.x_peer_temp)).get(), curve),
              1);
    EXPECT_EQ(Bytes(Pad32(x.get())), Bytes(v.Bytes("XV")));
    EXPECT_EQ(Bytes(Pad32(y.get())), Bytes(v.Bytes("YV")));
    xv.push_back(Pad32(x.get()));
    yv.push_back(Pad32(y.get()));
  }
  ASSERT_EQ(xv.size(), 2u);
  const Bytes s_b = Confirmation(0x02, xv[1], yv[1], v);
  const Bytes s_1 = Confirmation(0x02, xv[0], yv[0], v);
  const Bytes s_a = Confirmation(0x03, xv[0], yv[0], v);
  const Bytes s_2 = Confirmation(0x03, xv[1], yv[1], v);
  EXPECT_EQ(s_1, s_b) << v.where();
  EXPECT_EQ(s_2, s_a) << v.where();
  EXPECT_EQ(s_b, Bytes(v.Bytes("SB"))) << v.where();
  EXPECT_EQ(s_a, Bytes(v.Bytes("SA"))) << v.where();
}

// Both sides obtain K, in both forms; a shorter key is a prefix of K (the
// KDF's stream); ZA and ZB swapped on one side give another key.
void CheckSharedKey(const Vector& v) {
  const int curve = static_cast<int>(v.Number("Curve"));
  const int klen = static_cast<int>(v.Number("Klen"));
  const std::vector<uint8_t> za = v.Bytes("ZA"), zb = v.Bytes("ZB"), k = v.Bytes("K");
  ASSERT_EQ(k.size() * 8, static_cast<size_t>(klen)) << v.where();
  for (const Side& side : {Initiator(v), Responder(v)}) {
    EXPECT_EQ(Bytes(KeyEx(curve, side, za, zb, klen)), Bytes(k)) << v.where();
    EXPECT_EQ(Bytes(KeyBn(curve, side, za, zb, klen)), Bytes(k)) << v.where();
    // The bits beyond the last whole byte are not produced.
    for (int shorter : {8, 15, 136, 256}) {
      if (shorter > klen) continue;
      const std::vector<uint8_t> prefix(k.begin(), k.begin() + shorter / 8);
      EXPECT_EQ(Bytes(KeyEx(curve, side, za, zb, shorter)), Bytes(prefix))
          << v.where() << " klen " << shorter;
    }
    const std::vector<uint8_t> swapped = KeyEx(curve, side, zb, za, klen);
    ASSERT_FALSE(swapped.empty());
    EXPECT_NE(Bytes(swapped), Bytes(k)) << v.where();
  }
  // The ignored positions of the array form may be NULL.
  const Side a = Initiator(v);
  std::vector<uint8_t> key(k.size());
  ASSERT_EQ(_SM2_KEP_ex(curve, a.x1.data(), nullptr, a.r.data(), nullptr, nullptr, a.d.data(), za.data(),
                        a.x2.data(), a.y2.data(), a.xb.data(), a.yb.data(), zb.data(), klen, key.data()),
            1);
  EXPECT_EQ(Bytes(key), Bytes(k));
}

TEST(Sm2KepTest, KnownAnswers) {
  ForEachExchange([](const Vector& v) {
    CheckZValues(v);
    CheckStepsAndConfirmation(v);
    CheckSharedKey(v);
  });
}

// A party with fresh keys: long-term (d, P) and temporary (r, R), Z for the
// default identity.
struct Party {
  BnPtr d{BN_new()}, x{BN_new()}, y{BN_new()};
  BnPtr r{BN_new()}, rx{BN_new()}, ry{BN_new()};
  uint8_t z[32] = {};
};

void MakeParty(int curve, Party& p) {
  ASSERT_EQ(_SM2_generate_key(p.d.get(), p.x.get(), p.y.get(), curve), 1);
  ASSERT_EQ(_SM2_generate_temp_keypair(p.r.get(), p.rx.get(), p.ry.get(), curve), 1);
  const std::vector<uint8_t> id = BytesOf(kDefaultId);
  ASSERT_EQ(_SM2_CalculateZValue_byCurve(curve, id.data(), static_cast<unsigned>(id.size()), p.x.get(),
                                         p.y.get(), p.z),
            1);
}

class Sm2KepRandomTest : public ::testing::TestWithParam<int> {};

// Two parties with random keys agree, for several key lengths; the temporary
// point is r*G by the package's own multiplication.
TEST_P(Sm2KepRandomTest, PartiesAgree) {
  const int curve = GetParam();
  const EC_GROUP* group = smx::Sm2CurveGet0(curve);
  ASSERT_NE(group, nullptr);
  UniquePtr<BN_CTX> ctx(BN_CTX_new());
  for (int round = 0; round < 4; ++round) {
    Party a, b;
    MakeParty(curve, a);
    MakeParty(curve, b);
    if (HasFatalFailure()) return;
    UniquePtr<EC_POINT> rg(EC_POINT_new(group));
    BnPtr x(BN_new()), y(BN_new());
    ASSERT_TRUE(EC_POINT_mul(group, rg.get(), a.r.get(), nullptr, nullptr, ctx.get()));
    ASSERT_TRUE(EC_POINT_get_affine_coordinates(group, rg.get(), x.get(), y.get(), ctx.get()));
    EXPECT_EQ(BN_cmp(x.get(), a.rx.get()), 0);
    EXPECT_EQ(BN_cmp(y.get(), a.ry.get()), 0);

    for (int klen : {128, 256, 520}) {
      std::vector<uint8_t> ka(klen / 8), kb(klen / 8, 0x5a);
      ASSERT_EQ(_SM2_KEP(curve, a.rx.get(), nullptr, a.r.get(), nullptr, nullptr, a.d.get(), a.z, b.rx.get(),
                         b.ry.get(), b.x.get(), b.y.get(), b.z, klen, ka.data()),
                1);
      ASSERT_EQ(_SM2_KEP(curve, b.rx.get(), nullptr, b.r.get(), nullptr, nullptr, b.d.get(), a.z, a.rx.get(),
                         a.ry.get(), a.x.get(), a.y.get(), b.z, klen, kb.data()),
                1);
      EXPECT_EQ(Bytes(ka), Bytes(kb)) << "curve " << curve << " klen " << klen;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Curves, Sm2KepRandomTest, ::testing::Values(920, 921));

// The initiator's inputs of the example exchange, changed by one case.
struct Inputs {
  int curve = 921;
  Side side;
  std::vector<uint8_t> za, zb;
  int klen = 128;
};

// (x, y) of a point of `curve` as 32-byte arrays, from the package's
// arithmetic on the system's group.
void Coordinates(int curve, const EC_POINT* point, std::vector<uint8_t>* x, std::vector<uint8_t>* y) {
  const EC_GROUP* group = smx::Sm2CurveGet0(curve);
  BnPtr bx(BN_new()), by(BN_new());
  ASSERT_TRUE(EC_POINT_get_affine_coordinates(group, point, bx.get(), by.get(), nullptr));
  *x = Pad32(bx.get());
  *y = Pad32(by.get());
}

// The peer's long-term point set to -(x_dash2 * R2), so that
// PB + x_dash2 * RB is the point at infinity and so is V.
void PeerCancelsOut(Inputs& in) {
  const EC_GROUP* group = smx::Sm2CurveGet0(in.curve);
  UniquePtr<BN_CTX> ctx(BN_CTX_new());
  UniquePtr<EC_POINT> r2(EC_POINT_new(group));
  UniquePtr<EC_POINT> p(EC_POINT_new(group));
  ASSERT_TRUE(EC_POINT_set_affine_coordinates(group, r2.get(), Bn(in.side.x2).get(), Bn(in.side.y2).get(),
                                              ctx.get()));
  ASSERT_TRUE(EC_POINT_mul(group, p.get(), nullptr, r2.get(), KeyExchangeXDash(in.side.x2).get(), ctx.get()));
  ASSERT_TRUE(EC_POINT_invert(group, p.get(), ctx.get()));
  Coordinates(in.curve, p.get(), &in.side.xb, &in.side.yb);
}

// 32 bytes of `a` + `b` (both 32-byte numbers); the sum must fit.
std::vector<uint8_t> Plus(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  BnPtr sum(BN_new());
  EXPECT_TRUE(BN_add(sum.get(), Bn(a).get(), Bn(b).get()));
  return Pad32(sum.get());
}

struct RejectCase {
  const char* name;
  std::function<void(Inputs&)> change;
};

// Failure messages name the case.
void PrintTo(const RejectCase& c, std::ostream* os) { *os << c.name; }

const RejectCase kRejectCases[] = {
    {"PeerTemporaryOffCurve", [](Inputs& in) { in.side.y2.back() ^= 0x01; }},
    {"PeerLongTermOffCurve", [](Inputs& in) { in.side.yb.back() ^= 0x01; }},
    // (x2 + p, y2) is the same point modulo p but not its canonical form.
    {"PeerTemporaryNotReduced",
     [](Inputs& in) {
       const std::vector<uint8_t> p = LoadCurve(in.curve).p;
       // The reduced x2 + p must still fit 32 bytes; otherwise x2 - p is
       // below 2^256 and stands for the same residue as well.
       BnPtr sum(BN_new());
       ASSERT_TRUE(BN_add(sum.get(), Bn(in.side.x2).get(), Bn(p).get()));
       if (BN_num_bytes(sum.get()) > 32) GTEST_SKIP() << "x2 + p does not fit 32 bytes";
       in.side.x2 = Plus(in.side.x2, p);
     }},
    {"PeerTemporaryAllZero", [](Inputs& in) { in.side.x2.assign(32, 0), in.side.y2.assign(32, 0); }},
    {"PeerLongTermOfTheOtherCurve",
     [](Inputs& in) {
       const CurveParams c = LoadCurve(in.curve == 920 ? 921 : 920);
       in.side.xb = c.gx, in.side.yb = c.gy;
     }},
    {"VAtInfinity", PeerCancelsOut},
    {"TemporaryKeyZero", [](Inputs& in) { in.side.r.assign(32, 0); }},
    {"TemporaryKeyN", [](Inputs& in) { in.side.r = LoadCurve(in.curve).n; }},
    {"LongTermKeyZero", [](Inputs& in) { in.side.d.assign(32, 0); }},
    {"LongTermKeyN", [](Inputs& in) { in.side.d = LoadCurve(in.curve).n; }},
    {"LongTermKeyAllOnes", [](Inputs& in) { in.side.d.assign(32, 0xff); }},
    {"KlenZero", [](Inputs& in) { in.klen = 0; }},
    {"KlenBelowOneByte", [](Inputs& in) { in.klen = 7; }},
    {"KlenNegative", [](Inputs& in) { in.klen = -128; }},
    {"CurveOfNoSm2", [](Inputs& in) { in.curve = 922; }},
    {"CurveOfThePackage", [](Inputs& in) { in.curve = NID_X9_62_prime256v1; }},
};

class Sm2KepRejectTest : public ::testing::TestWithParam<std::tuple<RejectCase, int>> {};

// Each refused input gives 0, leaves the key buffer as it was and the error
// queue empty, on both curves (920 runs on our own arithmetic, 921 on the
// package's).
TEST_P(Sm2KepRejectTest, RefusedWithoutKey) {
  const int curve = std::get<1>(GetParam());
  const Vector* example = nullptr;
  for (const Vector& v : Vectors().blocks()) {
    if (v.section() == "Exchange" && v.Text("Curve") == std::to_string(curve)) example = &v;
  }
  ASSERT_NE(example, nullptr);
  Inputs in;
  in.curve = curve;
  in.side = Initiator(*example);
  in.za = example->Bytes("ZA");
  in.zb = example->Bytes("ZB");
  std::get<0>(GetParam()).change(in);
  if (IsSkipped()) return;
  if (HasFatalFailure()) return;

  ERR_clear_error();
  const std::vector<uint8_t> untouched(16, 0xa5);
  std::vector<uint8_t> key = untouched;
  const Side& s = in.side;
  EXPECT_EQ(_SM2_KEP_ex(in.curve, s.x1.data(), s.y1.data(), s.r.data(), s.xa.data(), s.ya.data(), s.d.data(),
                        in.za.data(), s.x2.data(), s.y2.data(), s.xb.data(), s.yb.data(), in.zb.data(),
                        in.klen, key.data()),
            0);
  EXPECT_EQ(Bytes(key), Bytes(untouched));
  EXPECT_EQ(_SM2_KEP(in.curve, Bn(s.x1).get(), nullptr, Bn(s.r).get(), nullptr, nullptr, Bn(s.d).get(),
                     in.za.data(), Bn(s.x2).get(), Bn(s.y2).get(), Bn(s.xb).get(), Bn(s.yb).get(),
                     in.zb.data(), in.klen, key.data()),
            0);
  EXPECT_EQ(Bytes(key), Bytes(untouched));
  EXPECT_EQ(ERR_peek_error(), 0ul);
}

INSTANTIATE_TEST_SUITE_P(Cases, Sm2KepRejectTest,
                         ::testing::Combine(::testing::ValuesIn(kRejectCases), ::testing::Values(920, 921)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::to_string(std::get<1>(info.param));
                         });

// A private key of more than 256 bits is refused by the form taking numbers,
// even when its low 256 bits are a valid key: the fixed-width conversion
// must not drop the high bits.
TEST(Sm2KepTest, OverlongPrivateKeysAreRefused) {
  for (const Vector& v : Vectors().blocks()) {
    if (v.section() != "Exchange") continue;
    const int curve = std::stoi(v.Text("Curve"));
    const Side s = Initiator(v);
    const std::vector<uint8_t> za = v.Bytes("ZA"), zb = v.Bytes("ZB");
    const BnPtr r = Bn(s.r), d = Bn(s.d);
    const BnPtr long_r = Bn(Concat({{0x01}, s.r})), long_d = Bn(Concat({{0x01}, s.d}));
    std::vector<uint8_t> key(16, 0xa5);
    for (const auto& [rr, dd] : {std::pair{long_r.get(), d.get()}, std::pair{r.get(), long_d.get()}}) {
      EXPECT_EQ(_SM2_KEP(curve, Bn(s.x1).get(), nullptr, rr, nullptr, nullptr, dd, za.data(), Bn(s.x2).get(),
                         Bn(s.y2).get(), Bn(s.xb).get(), Bn(s.yb).get(), zb.data(), 128, key.data()),
                0)
          << v.where();
    }
    EXPECT_EQ(Bytes(key), Bytes(std::vector<uint8_t>(16, 0xa5))) << v.where();
    // The same numbers at their own length are accepted.
    ASSERT_EQ(
        _SM2_KEP(curve, Bn(s.x1).get(), nullptr, r.get(), nullptr, nullptr, d.get(), za.data(),
                 Bn(s.x2).get(), Bn(s.y2).get(), Bn(s.xb).get(), Bn(s.yb).get(), zb.data(), 128, key.data()),
        1)
        << v.where();
  }
}

// V itself: refused for a peer point off the curve and when (h * t) is a
// multiple of n, so that V is the point at infinity.
TEST(Sm2KepTest, PointVRefusals) {
  for (const Vector& v : Vectors().blocks()) {
    const int curve = static_cast<int>(v.Number("Curve"));
    const CurveParams params = LoadCurve(curve);
    const BnPtr x_dash = KeyExchangeXDash(v.Bytes("X2"));
    std::vector<uint8_t> y2_off = v.Bytes("Y2");
    y2_off.back() ^= 0x01;
    struct Case {
      const char* name;
      std::vector<uint8_t> y_temp, y_long, t;
    };
    const Case cases[] = {
        {"published", v.Bytes("Y2"), v.Bytes("YB"), v.Bytes("TA")},
        {"temporary off curve", y2_off, v.Bytes("YB"), v.Bytes("TA")},
        {"long-term off curve", v.Bytes("Y2"), v.Bytes("Y1"), v.Bytes("TA")},
        {"t = n", v.Bytes("Y2"), v.Bytes("YB"), params.n},
        {"t = 0", v.Bytes("Y2"), v.Bytes("YB"), std::vector<uint8_t>(32, 0)},
    };
    for (const Case& c : cases) {
      BnPtr x(BN_new()), y(BN_new());
      const int want = &c == &cases[0] ? 1 : 0;
      EXPECT_EQ(_SM2_KEP_calculate_point_V(x.get(), y.get(), Bn(v.Bytes("XB")).get(), Bn(c.y_long).get(),
                                           Bn(v.Bytes("X2")).get(), Bn(c.y_temp).get(), BN_value_one(),
                                           Bn(c.t).get(), x_dash.get(), curve),
                want)
          << v.where() << " " << c.name;
    }
  }
}

// _SM2_log2n: the smallest k >= 1 with 2^k >= n.
TEST(Sm2KepTest, Log2n) {
  struct Case {
    const char* n_hex;
    int result, w;
  };
  const Case cases[] = {
      {"100", 1, 8},
      {"101", 1, 9},
      {"2", 1, 1},
      {"3", 1, 2},
      {"1", 0, 1},
      {"0", 0, 1},
      {"-100", 0, 1},
      // The order of curve 920: just below 2^256.
      {"FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54123", 1, 256},
      {"10000000000000000000000000000000000000000000000000000000000000000", 1, 256},
      {"10000000000000000000000000000000000000000000000000000000000000001", 1, 257},
  };
  for (const Case& c : cases) {
    BIGNUM* raw = nullptr;
    ASSERT_NE(BN_hex2bn(&raw, c.n_hex), 0);
    const BnPtr n(raw);
    int w = -7;
    EXPECT_EQ(_SM2_log2n(n.get(), &w), c.result) << c.n_hex;
    EXPECT_EQ(w, c.w) << c.n_hex;
  }
  int w = -7;
  EXPECT_EQ(_SM2_log2n(nullptr, &w), 0);
  EXPECT_EQ(w, 1);
}

// _SM2_BNBitAND and _SM2_KEP_calculate_xDash on small numbers worked by hand,
// and their refusals.
TEST(Sm2KepTest, BitAndAndXDash) {
  auto hex = [](const char* text) {
    BIGNUM* raw = nullptr;
    EXPECT_NE(BN_hex2bn(&raw, text), 0);
    return BnPtr(raw);
  };
  struct AndCase {
    const char *a, *b, *want;
  };
  const AndCase and_cases[] = {
      {"F0F0", "0FF0", "F0"},
      {"FFFFFFFFFFFFFFFFFF", "1", "1"},
      {"1", "FFFFFFFFFFFFFFFFFF", "1"},
      {"123456789ABCDEF0123456789", "0", "0"},
      {"8000000000000000000000000000000000", "8000000000000000000000000000000001",
       "8000000000000000000000000000000000"},
  };
  for (const AndCase& c : and_cases) {
    BnPtr out(BN_new());
    ASSERT_EQ(_SM2_BNBitAND(out.get(), hex(c.a).get(), hex(c.b).get()), 1);
    EXPECT_EQ(BN_cmp(out.get(), hex(c.want).get()), 0) << c.a << " AND " << c.b;
    // The output may be an input.
    BnPtr a = hex(c.a);
    ASSERT_EQ(_SM2_BNBitAND(a.get(), a.get(), hex(c.b).get()), 1);
    EXPECT_EQ(BN_cmp(a.get(), hex(c.want).get()), 0) << c.a << " AND " << c.b << " in place";
  }
  EXPECT_EQ(_SM2_BNBitAND(nullptr, hex("1").get(), hex("1").get()), 0);

  struct XDashCase {
    const char* x;
    int w;
    const char* want;  // nullptr: refused
  };
  const XDashCase x_cases[] = {
      {"0", 127, "80000000000000000000000000000000"},
      {"5", 127, "80000000000000000000000000000005"},
      // Bit 127 and above are dropped before 2^127 is added.
      {"180000000000000000000000000000005", 127, "80000000000000000000000000000005"},
      {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", 127,
       "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
      {"FF", 4, "1F"},
      {"FF", 0, "1"},
      {"FF", -1, nullptr},
      {"-5", 127, nullptr},
  };
  for (const XDashCase& c : x_cases) {
    BnPtr out(BN_new());
    EXPECT_EQ(_SM2_KEP_calculate_xDash(out.get(), hex(c.x).get(), c.w), c.want != nullptr ? 1 : 0)
        << c.x << " w " << c.w;
    if (c.want != nullptr) {
      EXPECT_EQ(BN_cmp(out.get(), hex(c.want).get()), 0) << c.x << " w " << c.w;
    }
  }

  // t = (5 + 3 * 4) mod 7 = 3; a zero modulus is refused.
  BnPtr t(BN_new());
  ASSERT_EQ(_SM2_KEP_calculate_t(t.get(), hex("5").get(), hex("3").get(), hex("4").get(), hex("7").get()), 1);
  EXPECT_EQ(BN_cmp(t.get(), hex("3").get()), 0);
  EXPECT_EQ(_SM2_KEP_calculate_t(t.get(), hex("5").get(), hex("3").get(), hex("4").get(), hex("0").get()), 0);
}

// Z for a curve that is not an SM2 curve, and for coordinates that do not fit
// 32 bytes.
TEST(Sm2KepTest, ZValueByCurveRefusals) {
  const std::vector<uint8_t> id = BytesOf(kDefaultId);
  const CurveParams c = LoadCurve(920);
  uint8_t z[32];
  for (int curve : {922, NID_X9_62_prime256v1, 0}) {
    EXPECT_EQ(_SM2_CalculateZValue_byCurve_ex(curve, id.data(), static_cast<unsigned>(id.size()), c.gx.data(),
                                              c.gy.data(), z),
              0)
        << curve;
  }
  BnPtr big(BN_new());
  ASSERT_TRUE(BN_set_bit(big.get(), 256));
  EXPECT_EQ(_SM2_CalculateZValue_byCurve(920, id.data(), static_cast<unsigned>(id.size()), big.get(),
                                         Bn(c.gy).get(), z),
            0);
  EXPECT_EQ(_SM2_CalculateZValue_byCurve(920, nullptr, 4, Bn(c.gx).get(), Bn(c.gy).get(), z), 0);
}

}  // namespace
}  // namespace smx::test
