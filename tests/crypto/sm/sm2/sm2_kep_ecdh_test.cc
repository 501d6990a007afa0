// sm2kep_compute_key: the exchange of vectors/sm2_kep.txt on curve 920 with
// EC_KEY objects on the package's own SM2 curve, and the error reasons it
// raises, compared with the package's ECDH_compute_key where that checks the
// same thing. EC_KEY is deprecated in OpenSSL 3.0, so this file is built
// with deprecation warnings allowed.
#include "crypto/sm/sm2/sm2_kep_ecdh.h"

#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/obj_mac.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "crypto/sm/objects/sm2_curves.h"
#include "tests/crypto/sm/sm2/sm2_test_util.h"
#include "tests/support/vector_file.h"

namespace smx::test {
namespace {

struct EcKeyFree {
  void operator()(EC_KEY* key) const { EC_KEY_free(key); }
};
using EcKeyPtr = std::unique_ptr<EC_KEY, EcKeyFree>;

// The exchange on the recommended curve from the vector file.
const Vector& Exchange920() {
  static const VectorFile file("crypto/sm/vectors/sm2_kep.txt");
  for (const Vector& v : file.blocks()) {
    if (v.section() == "Exchange" && v.Text("Curve") == "920") return v;
  }
  ADD_FAILURE() << "no exchange on curve 920";
  return file.blocks().front();
}

// The package's SM2 group (its own curve, NID_sm2): the system's curve 920.
UniquePtr<EC_GROUP> PackageGroup() { return UniquePtr<EC_GROUP>(::EC_GROUP_new_by_curve_name(NID_sm2)); }

UniquePtr<EC_POINT> Point(const EC_GROUP* group, const std::vector<uint8_t>& x,
                          const std::vector<uint8_t>& y) {
  UniquePtr<EC_POINT> point(EC_POINT_new(group));
  EXPECT_EQ(EC_POINT_set_affine_coordinates(group, point.get(), Bn(x).get(), Bn(y).get(), nullptr), 1);
  return point;
}

// A key with private value d and public point d*G computed by the package,
// which must be (x, y).
EcKeyPtr Key(const std::vector<uint8_t>& d, const std::vector<uint8_t>& x, const std::vector<uint8_t>& y) {
  const UniquePtr<EC_GROUP> group = PackageGroup();
  EcKeyPtr key(EC_KEY_new());
  UniquePtr<EC_POINT> pub(EC_POINT_new(group.get()));
  EXPECT_EQ(EC_KEY_set_group(key.get(), group.get()), 1);
  EXPECT_EQ(EC_KEY_set_private_key(key.get(), Bn(d).get()), 1);
  EXPECT_EQ(EC_POINT_mul(group.get(), pub.get(), Bn(d).get(), nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(EC_POINT_cmp(group.get(), pub.get(), Point(group.get(), x, y).get(), nullptr), 0);
  EXPECT_EQ(EC_KEY_set_public_key(key.get(), pub.get()), 1);
  return key;
}

// The same key without its private value.
EcKeyPtr PublicOnly(const EC_KEY* key) {
  EcKeyPtr out(EC_KEY_new());
  EXPECT_EQ(EC_KEY_set_group(out.get(), EC_KEY_get0_group(key)), 1);
  EXPECT_EQ(EC_KEY_set_public_key(out.get(), EC_KEY_get0_public_key(key)), 1);
  return out;
}

// One side of the exchange: its own keys and the peer's points.
struct Side {
  EcKeyPtr own_temp, own_long;
  UniquePtr<EC_POINT> peer_temp, peer_long;
  size_t klen = 16;
  bool null_key = false;
};

Side InitiatorSide(const Vector& v) {
  const UniquePtr<EC_GROUP> group = PackageGroup();
  return {Key(v.Bytes("RA"), v.Bytes("X1"), v.Bytes("Y1")), Key(v.Bytes("DA"), v.Bytes("XA"), v.Bytes("YA")),
          Point(group.get(), v.Bytes("X2"), v.Bytes("Y2")), Point(group.get(), v.Bytes("XB"), v.Bytes("YB"))};
}

Side ResponderSide(const Vector& v) {
  const UniquePtr<EC_GROUP> group = PackageGroup();
  return {Key(v.Bytes("RB"), v.Bytes("X2"), v.Bytes("Y2")), Key(v.Bytes("DB"), v.Bytes("XB"), v.Bytes("YB")),
          Point(group.get(), v.Bytes("X1"), v.Bytes("Y1")), Point(group.get(), v.Bytes("XA"), v.Bytes("YA"))};
}

std::vector<uint8_t> Compute(const Side& s, size_t klen, int initiator) {
  std::vector<uint8_t> key(klen);
  if (sm2kep_compute_key(key.data(), klen, s.peer_temp.get(), s.peer_long.get(), s.own_temp.get(),
                         s.own_long.get(), initiator) != 1) {
    ADD_FAILURE() << "sm2kep_compute_key failed";
    return {};
  }
  return key;
}

// Both sides of the independent exchange obtain K; a shorter key is its
// prefix; a side that takes the wrong role gets another key.
TEST(Sm2KepEcdhTest, BothSidesAgreeOnK) {
  const Vector& v = Exchange920();
  const std::vector<uint8_t> k = v.Bytes("K");
  ASSERT_EQ(k.size() * 8, static_cast<size_t>(v.Number("Klen")));
  const Side a = InitiatorSide(v);
  const Side b = ResponderSide(v);
  EXPECT_EQ(Bytes(Compute(a, k.size(), 1)), Bytes(k));
  EXPECT_EQ(Bytes(Compute(b, k.size(), 0)), Bytes(k));
  EXPECT_EQ(Bytes(Compute(a, 16, 1)), Bytes(std::vector<uint8_t>(k.begin(), k.begin() + 16)));
  EXPECT_NE(Bytes(Compute(b, k.size(), 1)), Bytes(k));
}

// The error cases, each a change to the initiator's side.
struct ErrorCase {
  const char* name;
  std::function<void(Side&)> change;
  int reason;
  // The package's ECDH_compute_key meets the same condition with
  // (point, key) and must give the same reason; null where it has no such
  // check.
  std::function<int(const Side&)> package;
};

// Failure messages name the case.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

int PackageReason(const EC_POINT* point, const EC_KEY* key) {
  ERR_clear_error();
  uint8_t out[32];
  EXPECT_LE(ECDH_compute_key(out, sizeof(out), point, key, nullptr), 0);
  const int reason = ERR_GET_REASON(ERR_peek_last_error());
  ERR_clear_error();
  return reason;
}

UniquePtr<EC_POINT> Infinity() {
  const UniquePtr<EC_GROUP> group = PackageGroup();
  UniquePtr<EC_POINT> point(EC_POINT_new(group.get()));
  EXPECT_EQ(EC_POINT_set_to_infinity(group.get(), point.get()), 1);
  return point;
}

// A generated key on the package's P-256 curve.
EcKeyPtr P256Key() {
  EcKeyPtr key(EC_KEY_new_by_curve_name(NID_X9_62_prime256v1));
  EXPECT_EQ(EC_KEY_generate_key(key.get()), 1);
  return key;
}

// The peer's long-term point set to -(x_dash2 * R2): then PB + x_dash2 * RB
// and V are the point at infinity.
void PeerCancelsOut(Side& s) {
  const UniquePtr<EC_GROUP> group = PackageGroup();
  BnPtr x(BN_new()), y(BN_new());
  ASSERT_EQ(EC_POINT_get_affine_coordinates(group.get(), s.peer_temp.get(), x.get(), y.get(), nullptr), 1);
  UniquePtr<EC_POINT> p(EC_POINT_new(group.get()));
  ASSERT_EQ(EC_POINT_mul(group.get(), p.get(), nullptr, s.peer_temp.get(),
                         KeyExchangeXDash(Pad32(x.get())).get(), nullptr),
            1);
  ASSERT_EQ(EC_POINT_invert(group.get(), p.get(), nullptr), 1);
  s.peer_long = std::move(p);
}

const ErrorCase kErrorCases[] = {
    {"NullKeyBuffer", [](Side& s) { s.null_key = true; }, ERR_R_PASSED_NULL_PARAMETER, nullptr},
    {"TemporaryKeyWithoutPrivate", [](Side& s) { s.own_temp = PublicOnly(s.own_temp.get()); },
     EC_R_MISSING_PRIVATE_KEY,
     [](const Side& s) { return PackageReason(s.peer_temp.get(), s.own_temp.get()); }},
    {"LongTermKeyWithoutPrivate", [](Side& s) { s.own_long = PublicOnly(s.own_long.get()); },
     EC_R_MISSING_PRIVATE_KEY,
     [](const Side& s) { return PackageReason(s.peer_long.get(), s.own_long.get()); }},
    {"PeerTemporaryAtInfinity", [](Side& s) { s.peer_temp = Infinity(); }, EC_R_POINT_ARITHMETIC_FAILURE,
     [](const Side& s) { return PackageReason(s.peer_temp.get(), s.own_long.get()); }},
    {"PeerLongTermAtInfinity", [](Side& s) { s.peer_long = Infinity(); }, EC_R_POINT_ARITHMETIC_FAILURE,
     [](const Side& s) { return PackageReason(s.peer_long.get(), s.own_long.get()); }},
    {"PeerPointOfP256",
     [](Side& s) {
       const EcKeyPtr other = P256Key();
       s.peer_temp.reset(EC_POINT_dup(EC_KEY_get0_public_key(other.get()), EC_KEY_get0_group(other.get())));
     },
     EC_R_POINT_ARITHMETIC_FAILURE,
     [](const Side& s) { return PackageReason(s.peer_temp.get(), s.own_long.get()); }},
    {"LongTermKeyWithoutPublic",
     [](Side& s) {
       EcKeyPtr key(EC_KEY_new());
       ASSERT_EQ(EC_KEY_set_group(key.get(), EC_KEY_get0_group(s.own_long.get())), 1);
       ASSERT_EQ(EC_KEY_set_private_key(key.get(), EC_KEY_get0_private_key(s.own_long.get())), 1);
       s.own_long = std::move(key);
     },
     EC_R_POINT_ARITHMETIC_FAILURE, nullptr},
    {"VAtInfinity", PeerCancelsOut, EC_R_POINT_ARITHMETIC_FAILURE, nullptr},
    // The example curve's generator: a group without a package curve name,
    // so its coordinates are read, and they are no point of curve 920.
    {"PeerPointOfCurve921",
     [](Side& s) {
       const EC_GROUP* other = smx::Sm2CurveGet0(921);
       ASSERT_NE(other, nullptr);
       s.peer_temp.reset(EC_POINT_dup(EC_GROUP_get0_generator(other), other));
     },
     EC_R_INVALID_PEER_KEY, nullptr},
    {"OwnKeyOnP256", [](Side& s) { s.own_long = P256Key(); }, EC_R_INCOMPATIBLE_OBJECTS, nullptr},
    {"PrivateValueN",
     [](Side& s) {
       ASSERT_EQ(
           EC_KEY_set_private_key(s.own_long.get(), EC_GROUP_get0_order(EC_KEY_get0_group(s.own_long.get()))),
           1);
     },
     EC_R_INVALID_PRIVATE_KEY, nullptr},
    {"KeyLengthZero", [](Side& s) { s.klen = 0; }, EC_R_INVALID_OUTPUT_LENGTH, nullptr},
    {"KeyLengthBitsOverflowInt", [](Side& s) { s.klen = size_t{1} << 28; }, EC_R_INVALID_OUTPUT_LENGTH,
     nullptr},
};

class Sm2KepEcdhErrorTest : public ::testing::TestWithParam<ErrorCase> {};

// 0, the key buffer untouched, and exactly one error on the queue: the EC
// library with the case's reason.
TEST_P(Sm2KepEcdhErrorTest, RaisesReason) {
  const ErrorCase& c = GetParam();
  Side s = InitiatorSide(Exchange920());
  c.change(s);
  if (HasFatalFailure()) return;

  ERR_clear_error();
  std::vector<uint8_t> key(64, 0xa5);
  EXPECT_EQ(sm2kep_compute_key(s.null_key ? nullptr : key.data(), s.klen, s.peer_temp.get(),
                               s.peer_long.get(), s.own_temp.get(), s.own_long.get(), 1),
            0);
  EXPECT_EQ(Bytes(key), Bytes(std::vector<uint8_t>(64, 0xa5)));
  const unsigned long first = ERR_peek_error();
  const unsigned long last = ERR_peek_last_error();
  EXPECT_EQ(first, last) << "more than one error";
  EXPECT_EQ(ERR_GET_LIB(last), ERR_LIB_EC);
  EXPECT_EQ(ERR_GET_REASON(last), c.reason) << ERR_reason_error_string(last);
  ERR_clear_error();
  if (c.package) {
    EXPECT_EQ(c.package(s), c.reason) << "the package's ECDH differs";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Sm2KepEcdhErrorTest, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace smx::test
