// Hostile and edge inputs of the SM2 primitives: tampered ciphertexts, bad
// signatures and points, private keys that cannot sign, number conversions at
// their limits, ENTL, and NULL arguments.
#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/obj_mac.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "crypto/sm/sm2/sm2.h"
#include "tests/crypto/sm/sm2/sm2_test_util.h"
#include "tests/support/vector_file.h"

namespace smx::test {
namespace {

// Filler byte written into output buffers before a call. Finding every byte still equal to it
// afterwards shows that the call wrote nothing.
constexpr uint8_t kFill = 0xa5;

// The encryption example of GB/T 32918.4 on curve 921, from the vector file.
struct EncryptionExample {
  // Big-endian byte strings of one published example. The loader assembles cipher as 0x04 || X1 ||
  // Y1 || C2 || C3, so x1 is bytes 1..32, y1 is bytes 33..64, C2 starts at byte 65, and C3 is the
  // last 32 bytes.
  std::vector<uint8_t> msg, d, px, py, cipher;
};

// Reads the "Encrypt" section and expects curve 921 in each vector. Every vector overwrites ex, so
// the last one read is the one returned. K is read and dropped, because the test only needs the
// finished ciphertext.
EncryptionExample LoadEncryptionExample() {
  EncryptionExample ex;
  VectorFile("crypto/sm/vectors/sm2.txt")
      .ForEach(
          {"Curve", "Msg", "D", "Px", "Py", "K", "X1", "Y1", "C2", "C3"}, {},
          [&](const Vector& v) {
            EXPECT_EQ(v.Number("Curve"), 921);
            (void)v.Bytes("K");
            ex = {v.Bytes("Msg"), v.Bytes("D"), v.Bytes("Px"), v.Bytes("Py"),
                  Concat({{0x04}, v.Bytes("X1"), v.Bytes("Y1"), v.Bytes("C2"), v.Bytes("C3")})};
          },
          "Encrypt");
  return ex;
}

// The signature example of GB/T 32918.2 on curve 921.
struct SignatureExample {
  // Public point, digest e and signature (r, s), each as big-endian bytes, enough to call
  // verification directly from the digest.
  std::vector<uint8_t> px, py, e, r, s;
};

// Same pattern on the "Sign" section. Id, Entl, Msg, D, Z and K are read and dropped, since the
// tests below start from E and the public point.
SignatureExample LoadSignatureExample() {
  SignatureExample ex;
  VectorFile("crypto/sm/vectors/sm2.txt")
      .ForEach(
          {"Curve", "Id", "Entl", "Msg", "D", "Px", "Py", "Z", "E", "K", "R", "S"}, {},
          [&](const Vector& v) {
            EXPECT_EQ(v.Number("Curve"), 921);
            for (const char* unused : {"Id", "Entl", "Msg", "D", "Z", "K"}) (void)v.Bytes(unused);
            ex = {v.Bytes("Px"), v.Bytes("Py"), v.Bytes("E"), v.Bytes("R"), v.Bytes("S")};
          },
          "Sign");
  return ex;
}

// a + b as 32 bytes, or 33 when the sum needs them.
std::vector<uint8_t> Add(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // The width of out follows the sum. For example, 32 bytes of 0xff plus kOne gives 2^256, which
  // is 33 bytes, and BN_bn2binpad zero-pads any shorter sum to 32.
  BnPtr sum(BN_new());
  EXPECT_EQ(BN_add(sum.get(), Bn(a).get(), Bn(b).get()), 1);
  std::vector<uint8_t> out(std::max(32, BN_num_bytes(sum.get())));
  EXPECT_EQ(BN_bn2binpad(sum.get(), out.data(), static_cast<int>(out.size())), static_cast<int>(out.size()));
  return out;
}

// Every call here subtracts from n a smaller value (r, 1 or 2), so the difference is positive and
// Pad32 gives a 32-byte big-endian result.
std::vector<uint8_t> Sub(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  BnPtr diff(BN_new());
  EXPECT_EQ(BN_sub(diff.get(), Bn(a).get(), Bn(b).get()), 1);
  return Pad32(diff.get());
}

// 32-byte big-endian 0 and 1, the fixed width used for scalars and coordinates throughout.
const std::vector<uint8_t> kZero(32, 0);
const std::vector<uint8_t> kOne = Concat({std::vector<uint8_t>(31, 0), {1}});

// ---------------------------------------------------------------------------
// Decryption of a tampered ciphertext: 0, nothing written, no error left.

struct DecryptCase {
  const char* name;
  // Changes the published ciphertext or private key; p is the field prime.
  std::function<void(std::vector<uint8_t>& cipher, std::vector<uint8_t>& d, const CurveParams& curve)> mutate;
  // Expected return of _SM2_decrypt. Only the untouched case expects 1.
  int want;
};

// Gives gtest the case name to print, instead of a dump of the struct with its std::function.
void PrintTo(const DecryptCase& c, std::ostream* os) { *os << c.name; }

class Sm2DecryptRejectTest : public ::testing::TestWithParam<DecryptCase> {};

// Flow: load the published example, apply one mutation, decrypt into a kFill buffer with 16 spare
// bytes past the message, then check the result, the buffer and the error queue.
TEST_P(Sm2DecryptRejectTest, Table) {
  const DecryptCase& c = GetParam();
  EncryptionExample ex = LoadEncryptionExample();
  c.mutate(ex.cipher, ex.d, LoadCurve(921));
  std::vector<uint8_t> out(ex.msg.size() + 16, kFill);
  // Clearing first makes the final queue check reflect only the decrypt call.
  ERR_clear_error();
  const BnPtr d = Bn(ex.d);
  // An empty vector's data() may be null. Pointing at kZero keeps Length0 a pure length test,
  // because null pointers are covered in the NULL-argument test.
  const unsigned char* cipher = ex.cipher.empty() ? kZero.data() : ex.cipher.data();
  EXPECT_EQ(_SM2_decrypt(921, cipher, static_cast<unsigned>(ex.cipher.size()), d.get(), out.data()), c.want);
  if (c.want == 1) {
    // On success only the message bytes are compared. The spare bytes are not checked here.
    EXPECT_EQ(Bytes(out.data(), ex.msg.size()), Bytes(ex.msg));
  } else {
    // On failure the whole buffer, spare bytes included, must still be kFill.
    EXPECT_EQ(Bytes(out), Bytes(std::vector<uint8_t>(out.size(), kFill))) << "wrote on failure";
  }
  // Decryption failures must leave the queue empty, unlike verification failures, which must queue
  // an error.
  EXPECT_EQ(ERR_peek_error(), 0u) << "left an error on the queue";
}

// Offsets follow the assembled layout. c.size() - 32 is the first byte of C3, c[65] the first byte
// of C2, and c[64] the last byte of y1, so flipping it moves C1 off the curve. Length97 is C1 plus
// C3 with no C2, and Length96 is shorter still. The key cases use d + 1, 0 and n against the
// published ciphertext.
INSTANTIATE_TEST_SUITE_P(
    Cases, Sm2DecryptRejectTest,
    ::testing::Values(
        DecryptCase{"Untouched", [](auto&, auto&, const auto&) {}, 1},
        DecryptCase{"C3FirstByte", [](auto& c, auto&, const auto&) { c[c.size() - 32] ^= 0x01; }, 0},
        DecryptCase{"C3LastByte", [](auto& c, auto&, const auto&) { c.back() ^= 0x80; }, 0},
        DecryptCase{"C2Byte", [](auto& c, auto&, const auto&) { c[65] ^= 0x01; }, 0},
        DecryptCase{"FirstByte00", [](auto& c, auto&, const auto&) { c[0] = 0x00; }, 0},
        DecryptCase{"FirstByte02", [](auto& c, auto&, const auto&) { c[0] = 0x02; }, 0},
        DecryptCase{"FirstByte03", [](auto& c, auto&, const auto&) { c[0] = 0x03; }, 0},
        // The hybrid forms carry the same x and y; the package's decoder
        // would take them.
        DecryptCase{"FirstByte06", [](auto& c, auto&, const auto&) { c[0] = 0x06; }, 0},
        DecryptCase{"FirstByte07", [](auto& c, auto&, const auto&) { c[0] = 0x07; }, 0},
        DecryptCase{"C1OffCurve", [](auto& c, auto&, const auto&) { c[64] ^= 0x01; }, 0},
        // x1 + p names the same x modulo p; only the canonical form counts.
        DecryptCase{"C1XPlusP",
                    [](auto& c, auto&, const CurveParams& curve) {
                      // x1 is bytes 1..32. Adding p gives a value congruent to x1, and the assert
                      // confirms it still fits 32 bytes so it can occupy the fixed-width field.
                      const auto x = Add(std::vector<uint8_t>(c.begin() + 1, c.begin() + 33), curve.p);
                      ASSERT_EQ(x.size(), 32u);
                      // Only the x field is overwritten; y1, C2 and C3 stay as published.
                      std::copy(x.begin(), x.end(), c.begin() + 1);
                    },
                    0},
        DecryptCase{"C1AllZero",
                    [](auto& c, auto&, const auto&) { std::fill(c.begin() + 1, c.begin() + 65, 0); }, 0},
        DecryptCase{"Length97", [](auto& c, auto&, const auto&) { c.resize(97); }, 0},
        DecryptCase{"Length96", [](auto& c, auto&, const auto&) { c.resize(96); }, 0},
        DecryptCase{"Length1", [](auto& c, auto&, const auto&) { c.resize(1); }, 0},
        DecryptCase{"Length0", [](auto& c, auto&, const auto&) { c.clear(); }, 0},
        DecryptCase{"LastByteMissing", [](auto& c, auto&, const auto&) { c.pop_back(); }, 0},
        DecryptCase{"ByteAppended", [](auto& c, auto&, const auto&) { c.push_back(0); }, 0},
        DecryptCase{"KeyPlusOne", [](auto&, auto& d, const auto&) { d = Add(d, kOne); }, 0},
        DecryptCase{"KeyZero", [](auto&, auto& d, const auto&) { d = kZero; }, 0},
        DecryptCase{"KeyN", [](auto&, auto& d, const CurveParams& curve) { d = curve.n; }, 0}),
    [](const ::testing::TestParamInfo<DecryptCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Verification of a bad signature or with a bad public key: 0 and an error.

struct VerifyCase {
  const char* name;
  // Mutates the loaded example in place before the signature is built from it.
  std::function<void(SignatureExample& ex, const CurveParams& curve)> mutate;
  int want;
};

void PrintTo(const VerifyCase& c, std::ostream* os) { *os << c.name; }

class Sm2VerifyRejectTest : public ::testing::TestWithParam<VerifyCase> {};

// Flow: mutate the published signature example, build an ECDSA_SIG from r and s, and verify
// against px, py and e on curve 921.
TEST_P(Sm2VerifyRejectTest, Table) {
  const VerifyCase& c = GetParam();
  SignatureExample ex = LoadSignatureExample();
  c.mutate(ex, LoadCurve(921));
  UniquePtr<ECDSA_SIG> sig(ECDSA_SIG_new());
  // ECDSA_SIG_set0 takes ownership of both BIGNUMs on success, hence release(); sig then frees
  // them.
  ASSERT_EQ(ECDSA_SIG_set0(sig.get(), Bn(ex.r).release(), Bn(ex.s).release()), 1);
  ERR_clear_error();
  EXPECT_EQ(_SM2_verify(sig.get(), Bn(ex.px).get(), Bn(ex.py).get(), Bn(ex.e).get(), 921), c.want);
  // A refused verification must leave a reason on the queue.
  if (c.want == 0) {
    EXPECT_NE(ERR_peek_error(), 0u) << "no error on the queue";
  }
}

// r or s equal to 0, equal to n, or increased by n must be refused rather than reduced mod n; Add
// gives 33 bytes when r + n carries past 256 bits. s = n - r makes t = (r + s) mod n zero. The
// public-key cases move py off the curve by one, or replace px with the non-canonical px + p.
INSTANTIATE_TEST_SUITE_P(
    Cases, Sm2VerifyRejectTest,
    ::testing::Values(
        VerifyCase{"Untouched", [](auto&, const auto&) {}, 1},
        VerifyCase{"RZero", [](auto& ex, const auto&) { ex.r = kZero; }, 0},
        VerifyCase{"RN", [](auto& ex, const CurveParams& curve) { ex.r = curve.n; }, 0},
        VerifyCase{"RPlusN", [](auto& ex, const CurveParams& curve) { ex.r = Add(ex.r, curve.n); }, 0},
        VerifyCase{"SZero", [](auto& ex, const auto&) { ex.s = kZero; }, 0},
        VerifyCase{"SN", [](auto& ex, const CurveParams& curve) { ex.s = curve.n; }, 0},
        VerifyCase{"SPlusN", [](auto& ex, const CurveParams& curve) { ex.s = Add(ex.s, curve.n); }, 0},
        // t = (r + s) mod n = 0.
        VerifyCase{"RPlusSIsN", [](auto& ex, const CurveParams& curve) { ex.s = Sub(curve.n, ex.r); }, 0},
        VerifyCase{"RAndSSwapped", [](auto& ex, const auto&) { std::swap(ex.r, ex.s); }, 0},
        VerifyCase{"EChanged", [](auto& ex, const auto&) { ex.e[0] ^= 0x01; }, 0},
        VerifyCase{"PublicKeyOffCurve", [](auto& ex, const auto&) { ex.py = Add(ex.py, kOne); }, 0},
        VerifyCase{"PublicKeyXPlusP", [](auto& ex, const CurveParams& curve) { ex.px = Add(ex.px, curve.p); },
                   0}),
    [](const ::testing::TestParamInfo<VerifyCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The public-point check.

struct PointCase {
  const char* name;
  // Mutates the published point coordinates before the check.
  std::function<void(std::vector<uint8_t>& x, std::vector<uint8_t>& y, const CurveParams& curve)> mutate;
  // Curve passed to the check, which need not be the curve the point comes from.
  int curve_nid;
  int want;
  // A sign cannot be carried by the byte strings, so it is set on the BIGNUM after conversion.
  bool negate_x = false;
};

void PrintTo(const PointCase& c, std::ostream* os) { *os << c.name; }

class Sm2PointCheckTest : public ::testing::TestWithParam<PointCase> {};

TEST_P(Sm2PointCheckTest, Table) {
  const PointCase& c = GetParam();
  SignatureExample ex = LoadSignatureExample();
  c.mutate(ex.px, ex.py, LoadCurve(921));
  BnPtr x = Bn(ex.px);
  // With 0 this leaves x non-negative, so only NegativeX differs.
  BN_set_negative(x.get(), c.negate_x ? 1 : 0);
  ERR_clear_error();
  EXPECT_EQ(_SM2_point_is_on_curve(x.get(), Bn(ex.py).get(), c.curve_nid), c.want);
  // Even a false answer must leave no error queued.
  EXPECT_EQ(ERR_peek_error(), 0u) << "left an error on the queue";
}

// All points come from curve 921. OtherSmCurve checks that same valid point against 920, NotACurve
// uses 922, and PackageCurve uses the package's P-256, which must also answer 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, Sm2PointCheckTest,
    ::testing::Values(
        PointCase{"OnCurve", [](auto&, auto&, const auto&) {}, 921, 1},
        PointCase{"YPlusOne", [](auto&, auto& y, const auto&) { y = Add(y, kOne); }, 921, 0},
        PointCase{"XPlusP", [](auto& x, auto&, const CurveParams& c) { x = Add(x, c.p); }, 921, 0},
        PointCase{"YPlusP", [](auto&, auto& y, const CurveParams& c) { y = Add(y, c.p); }, 921, 0},
        PointCase{"Origin", [](auto& x, auto& y, const auto&) { x = y = kZero; }, 921, 0},
        PointCase{"NegativeX", [](auto&, auto&, const auto&) {}, 921, 0, true},
        PointCase{"OtherSmCurve", [](auto&, auto&, const auto&) {}, 920, 0},
        PointCase{"NotACurve", [](auto&, auto&, const auto&) {}, 922, 0},
        PointCase{"PackageCurve", [](auto&, auto&, const auto&) {}, NID_X9_62_prime256v1, 0}),
    [](const ::testing::TestParamInfo<PointCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Signing keys: d must be in 1..n-2; a refused key writes nothing.

struct SignKeyCase {
  const char* name;
  // Builds the candidate private key from the curve 920 parameters, as 32 big-endian bytes.
  std::function<std::vector<uint8_t>(const CurveParams& curve)> key;
  // Whether both signing calls are expected to accept the key.
  bool signs;
};

void PrintTo(const SignKeyCase& c, std::ostream* os) { *os << c.name; }

class Sm2SignKeyTest : public ::testing::TestWithParam<SignKeyCase> {};

// Flow: sign with the byte form and the BIGNUM form. A refused key must leave r and s untouched
// and queue an error. An accepted key's signatures must verify under d*G.
TEST_P(Sm2SignKeyTest, Table) {
  const SignKeyCase& c = GetParam();
  const CurveParams curve = LoadCurve(920);
  const std::vector<uint8_t> d = c.key(curve);
  // The digest's value does not matter here; only the key decides the outcome.
  const std::vector<uint8_t> e = RandomBytes(32, 7);
  // Filled with kFill so a refused call can be shown to have written neither output.
  std::vector<uint8_t> r(32, kFill), s(32, kFill);
  ERR_clear_error();
  // _SM2_sign_ex takes fixed 32-byte buffers and no curve argument; its results are verified below
  // against curve 920.
  EXPECT_EQ(_SM2_sign_ex(e.data(), d.data(), r.data(), s.data()), c.signs ? 1 : 0);
  // The BIGNUM path on curve 920 must agree with the byte path on which keys it accepts.
  UniquePtr<ECDSA_SIG> sig(_SM2_sign(Bn(e).get(), Bn(d).get(), 920));
  EXPECT_EQ(sig != nullptr, c.signs);
  if (!c.signs) {
    EXPECT_EQ(Bytes(r), Bytes(std::vector<uint8_t>(32, kFill))) << "wrote r";
    EXPECT_EQ(Bytes(s), Bytes(std::vector<uint8_t>(32, kFill))) << "wrote s";
    EXPECT_NE(ERR_peek_error(), 0u) << "no error on the queue";
    return;
  }
  // The signature verifies with P = d*G computed on the package's own SM2
  // curve.
  UniquePtr<EC_GROUP> group(EC_GROUP_new_by_curve_name(NID_sm2));
  UniquePtr<EC_POINT> pub(EC_POINT_new(group.get()));
  BnPtr x(BN_new()), y(BN_new());
  // A scalar with no extra point and scalar gives d*G on the NID_sm2 group.
  ASSERT_EQ(EC_POINT_mul(group.get(), pub.get(), Bn(d).get(), nullptr, nullptr, nullptr), 1);
  ASSERT_EQ(EC_POINT_get_affine_coordinates(group.get(), pub.get(), x.get(), y.get(), nullptr), 1);
  // Pad32 turns the coordinates into the fixed 32-byte inputs of the byte form. Both verify calls
  // accepting shows the NID_sm2 group and curve 920 give the same public point.
  EXPECT_EQ(_SM2_verify_ex(r.data(), s.data(), Pad32(x.get()).data(), Pad32(y.get()).data(), e.data()), 1);
  EXPECT_EQ(_SM2_verify(sig.get(), x.get(), y.get(), Bn(e).get(), 920), 1);
}

// Accepted keys run from 1 to n-2. n-1 is refused because SM2 signing uses (1 + d)^-1 mod n, and 1
// + d = n has no inverse. 0, n and 32 bytes of 0xff lie outside the range.
INSTANTIATE_TEST_SUITE_P(
    Cases, Sm2SignKeyTest,
    ::testing::Values(
        SignKeyCase{"Zero", [](const auto&) { return kZero; }, false},
        SignKeyCase{"One", [](const auto&) { return kOne; }, true},
        SignKeyCase{"NMinusTwo", [](const CurveParams& c) { return Sub(c.n, Add(kOne, kOne)); }, true},
        SignKeyCase{"NMinusOne", [](const CurveParams& c) { return Sub(c.n, kOne); }, false},
        SignKeyCase{"N", [](const CurveParams& c) { return c.n; }, false},
        SignKeyCase{"AllOnes", [](const auto&) { return std::vector<uint8_t>(32, 0xff); }, false}),
    [](const ::testing::TestParamInfo<SignKeyCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Signing and verification on both SM2 curves with fresh keys; other curves
// are refused.

class Sm2CurveSignTest : public ::testing::TestWithParam<int> {};

// Flow per curve: fresh key, point check, sign, verify, then verify a changed digest and sign
// again.
TEST_P(Sm2CurveSignTest, SignsAndVerifies) {
  const int curve_nid = GetParam();
  BnPtr d(BN_new()), x(BN_new()), y(BN_new());
  ASSERT_EQ(_SM2_generate_key(d.get(), x.get(), y.get(), curve_nid), 1);
  EXPECT_EQ(_SM2_point_is_on_curve(x.get(), y.get(), curve_nid), 1);
  const BnPtr e = Bn(RandomBytes(32, static_cast<uint32_t>(curve_nid)));
  UniquePtr<ECDSA_SIG> sig(_SM2_sign(e.get(), d.get(), curve_nid));
  ASSERT_TRUE(sig);
  EXPECT_EQ(_SM2_verify(sig.get(), x.get(), y.get(), e.get(), curve_nid), 1);
  // e + 1 must fail under the same signature.
  ASSERT_EQ(BN_add_word(e.get(), 1), 1);
  EXPECT_EQ(_SM2_verify(sig.get(), x.get(), y.get(), e.get(), curve_nid), 0);
  // Two signatures of one digest differ: k is drawn afresh.
  UniquePtr<ECDSA_SIG> again(_SM2_sign(e.get(), d.get(), curve_nid));
  ASSERT_TRUE(again);
  // r is derived from the point k*G, so differing r values show different k.
  EXPECT_NE(BN_cmp(ECDSA_SIG_get0_r(sig.get()), ECDSA_SIG_get0_r(again.get())), 0);
}

// 920 and 921 are the two curves the signing and verification calls accept.
INSTANTIATE_TEST_SUITE_P(Curves, Sm2CurveSignTest, ::testing::Values(920, 921));

// A private key of more than 256 bits is refused for signing and
// decryption, even when its low 256 bits are the real key: the fixed-width
// conversion must not drop the high bits.
TEST(Sm2KeyWidthTest, OverlongPrivateKeyIsRefused) {
  BnPtr d(BN_new()), x(BN_new()), y(BN_new());
  ASSERT_EQ(_SM2_generate_key(d.get(), x.get(), y.get(), 920), 1);
  BnPtr long_d(BN_dup(d.get()));
  ASSERT_TRUE(long_d);
  // Setting bit 256 makes a 257-bit number whose low 256 bits are still d.
  ASSERT_EQ(BN_set_bit(long_d.get(), 256), 1);
  const BnPtr e = Bn(RandomBytes(32, 11));
  ERR_clear_error();
  // Refusal must name EC_R_INVALID_PRIVATE_KEY as the reason.
  EXPECT_EQ(UniquePtr<ECDSA_SIG>(_SM2_sign(e.get(), long_d.get(), 920)), nullptr);
  EXPECT_EQ(ERR_GET_REASON(ERR_peek_error()), EC_R_INVALID_PRIVATE_KEY);

  const uint8_t msg[3] = {'a', 'b', 'c'};
  // Ciphertext length is the message plus 97 bytes: 1 prefix byte, 64 bytes of point, 32 bytes of
  // C3.
  std::vector<uint8_t> cipher(sizeof(msg) + 97);
  ASSERT_EQ(_SM2_encrypt(920, msg, sizeof(msg), x.get(), y.get(), cipher.data()), 1);
  std::vector<uint8_t> plain(sizeof(msg), kFill);
  // Decryption with the long key returns 0 and must leave plain at kFill.
  EXPECT_EQ(
      _SM2_decrypt(920, cipher.data(), static_cast<unsigned>(cipher.size()), long_d.get(), plain.data()), 0);
  EXPECT_EQ(Bytes(plain), Bytes(std::vector<uint8_t>(sizeof(msg), kFill)));
  // The key itself works.
  EXPECT_EQ(_SM2_decrypt(920, cipher.data(), static_cast<unsigned>(cipher.size()), d.get(), plain.data()), 1);
  EXPECT_EQ(Bytes(plain), Bytes(std::vector<uint8_t>(msg, msg + sizeof(msg))));
  EXPECT_TRUE(UniquePtr<ECDSA_SIG>(_SM2_sign(e.get(), d.get(), 920)));
}

TEST(Sm2SignTest, RefusesCurvesOtherThanTheSm2Ones) {
  BnPtr d(BN_new()), x(BN_new()), y(BN_new());
  ASSERT_EQ(_SM2_generate_key(d.get(), x.get(), y.get(), 920), 1);
  const BnPtr e = Bn(RandomBytes(32, 1));
  UniquePtr<ECDSA_SIG> sig(_SM2_sign(e.get(), d.get(), 920));
  ASSERT_TRUE(sig);
  // Even NID_sm2, the package's own SM2 curve, is refused; these calls take only 920 and 921.
  for (const int nid : {0, 919, 922, 930, NID_X9_62_prime256v1, NID_sm2}) {
    ERR_clear_error();
    EXPECT_EQ(UniquePtr<ECDSA_SIG>(_SM2_sign(e.get(), d.get(), nid)), nullptr) << nid;
    // The reason these calls give for an unsupported curve is ERR_R_PASSED_NULL_PARAMETER.
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_error()), ERR_R_PASSED_NULL_PARAMETER) << nid;
    // A signature valid on 920 is still rejected under every other nid.
    EXPECT_EQ(_SM2_verify(sig.get(), x.get(), y.get(), e.get(), nid), 0) << nid;
  }
}

// ---------------------------------------------------------------------------
// Encryption edges.

TEST(Sm2EncryptTest, OneByteMessage) {
  BnPtr d(BN_new()), x(BN_new()), y(BN_new());
  ASSERT_EQ(_SM2_generate_key(d.get(), x.get(), y.get(), 920), 1);
  const uint8_t msg = 0x5a;
  // 98 is 97 bytes of overhead plus the 1-byte message. first has 4 spare bytes to catch writes
  // past the ciphertext.
  std::vector<uint8_t> first(98 + 4, kFill), second(98, kFill);
  ASSERT_EQ(_SM2_encrypt(920, &msg, 1, x.get(), y.get(), first.data()), 1);
  ASSERT_EQ(_SM2_encrypt(920, &msg, 1, x.get(), y.get(), second.data()), 1);
  // C1 must start with the uncompressed-point prefix.
  EXPECT_EQ(first[0], 0x04);
  EXPECT_EQ(Bytes(first.data() + 98, 4), Bytes(std::vector<uint8_t>(4, kFill))) << "wrote past 98 bytes";
  // Same message, same key: equal ciphertexts would mean a repeated k.
  EXPECT_NE(Bytes(first.data(), 98), Bytes(second)) << "k was not drawn afresh";
  uint8_t plain = 0;
  ASSERT_EQ(_SM2_decrypt(920, first.data(), 98, d.get(), &plain), 1);
  EXPECT_EQ(plain, msg);
}

// Encryption takes any named curve; the package's P-256 round-trips.
TEST(Sm2EncryptTest, PackageCurveRoundTrips) {
  BnPtr d(BN_new()), x(BN_new()), y(BN_new());
  // Key generation also accepts the package's P-256.
  ASSERT_EQ(_SM2_generate_key(d.get(), x.get(), y.get(), NID_X9_62_prime256v1), 1);
  const std::vector<uint8_t> msg = RandomBytes(50, 3);
  // Sized exactly for a 50-byte message plus 97 bytes of overhead.
  std::vector<uint8_t> cipher(msg.size() + 97);
  ASSERT_EQ(_SM2_encrypt(NID_X9_62_prime256v1, msg.data(), 50, x.get(), y.get(), cipher.data()), 1);
  std::vector<uint8_t> plain(msg.size());
  ASSERT_EQ(_SM2_decrypt(NID_X9_62_prime256v1, cipher.data(), static_cast<unsigned>(cipher.size()), d.get(),
                         plain.data()),
            1);
  EXPECT_EQ(Bytes(plain), Bytes(msg));
  // The same ciphertext and key must be refused under curve 920.
  EXPECT_EQ(_SM2_decrypt(920, cipher.data(), static_cast<unsigned>(cipher.size()), d.get(), plain.data()), 0);
}

struct EncryptRejectCase {
  const char* name;
  // Claimed message length, which may exceed the 64 bytes actually supplied.
  unsigned int msg_len;
  int curve_nid;
  // When set, y is increased by one after key generation so the point leaves the curve.
  bool key_off_curve;
};

void PrintTo(const EncryptRejectCase& c, std::ostream* os) { *os << c.name; }

class Sm2EncryptRejectTest : public ::testing::TestWithParam<EncryptRejectCase> {};

// Flow: build a key on 920, optionally break it, then require 0, an untouched output and an empty
// queue.
TEST_P(Sm2EncryptRejectTest, WritesNothing) {
  const EncryptRejectCase& c = GetParam();
  BnPtr d(BN_new()), x(BN_new()), y(BN_new());
  ASSERT_EQ(_SM2_generate_key(d.get(), x.get(), y.get(), 920), 1);
  if (c.key_off_curve) {
    ASSERT_EQ(BN_add_word(y.get(), 1), 1);
  }
  // Lengths of 2^28 and more are refused before the message is read.
  const std::vector<uint8_t> msg(64, 0x11);
  // Room for a 64-byte message plus 97 bytes; a rejected call must leave all of it at kFill.
  std::vector<uint8_t> out(64 + 97, kFill);
  ERR_clear_error();
  EXPECT_EQ(_SM2_encrypt(c.curve_nid, msg.data(), c.msg_len, x.get(), y.get(), out.data()), 0);
  EXPECT_EQ(Bytes(out), Bytes(std::vector<uint8_t>(out.size(), kFill)));
  EXPECT_EQ(ERR_peek_error(), 0u) << "left an error on the queue";
}

// EmptyMessage refuses length 0. KeyOnOtherCurve uses a 920 key with curve 921, and NotACurve uses
// 922.
INSTANTIATE_TEST_SUITE_P(Cases, Sm2EncryptRejectTest,
                         ::testing::Values(EncryptRejectCase{"EmptyMessage", 0, 920, false},
                                           EncryptRejectCase{"LengthTwoTo28", 1u << 28, 920, false},
                                           EncryptRejectCase{"LengthMax", 0xffffffffu, 920, false},
                                           EncryptRejectCase{"KeyOffCurve", 16, 920, true},
                                           EncryptRejectCase{"KeyOnOtherCurve", 16, 921, false},
                                           EncryptRejectCase{"NotACurve", 16, 922, false}),
                         [](const ::testing::TestParamInfo<EncryptRejectCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(Sm2DecryptTest, RefusesLengthsTheKdfCannotCount) {
  BnPtr d(BN_new()), x(BN_new()), y(BN_new());
  ASSERT_EQ(_SM2_generate_key(d.get(), x.get(), y.get(), 920), 1);
  // Refused on the length alone, before the bytes are read.
  const std::vector<uint8_t> cipher(128, 0x04);
  uint8_t out[1] = {kFill};
  // Length minus 97 bytes of overhead leaves a message of exactly 2^28 bytes, already refused.
  EXPECT_EQ(_SM2_decrypt(920, cipher.data(), (1u << 28) + 97, d.get(), out), 0);
  EXPECT_EQ(_SM2_decrypt(920, cipher.data(), 0xffffffffu, d.get(), out), 0);
  // Neither call may write the one output byte.
  EXPECT_EQ(out[0], kFill);
}

// ---------------------------------------------------------------------------
// Number conversions.

TEST(Sm2NumberTest, GetBNBytes) {
  std::vector<uint8_t> out(32, kFill);
  // BN_value_one() must come out as 31 zero bytes then 01.
  ASSERT_EQ(_SM2_GetBNBytes(BN_value_one(), out.data()), 1);
  EXPECT_EQ(Bytes(out), Bytes(kOne));

  BnPtr zero(BN_new());
  std::fill(out.begin(), out.end(), kFill);
  // Zero is written as 32 zero bytes, not as an empty string.
  ASSERT_EQ(_SM2_GetBNBytes(zero.get(), out.data()), 1);
  EXPECT_EQ(Bytes(out), Bytes(kZero));

  // The largest 32-byte value round-trips unchanged.
  const std::vector<uint8_t> max(32, 0xff);
  ASSERT_EQ(_SM2_GetBNBytes(Bn(max).get(), out.data()), 1);
  EXPECT_EQ(Bytes(out), Bytes(max));

  // 33 bytes do not fit: 0, and the output is all zero.
  std::fill(out.begin(), out.end(), kFill);
  // 0x01 followed by 32 zero bytes is 2^256, 33 bytes wide.
  EXPECT_EQ(_SM2_GetBNBytes(Bn(Concat({{1}, kZero})).get(), out.data()), 0);
  EXPECT_EQ(Bytes(out), Bytes(kZero));

  BnPtr minus_one = Bn(kOne);
  // A negative value is refused, and the output is zeroed as in the oversized case.
  BN_set_negative(minus_one.get(), 1);
  std::fill(out.begin(), out.end(), kFill);
  EXPECT_EQ(_SM2_GetBNBytes(minus_one.get(), out.data()), 0);
  EXPECT_EQ(Bytes(out), Bytes(kZero));
}

TEST(Sm2NumberTest, Bytes2BNReadsAtMost32Bytes) {
  const std::vector<uint8_t> forty = RandomBytes(40, 9);
  BnPtr bn(BN_new());
  // Of 40 bytes only the first 32 are read, as a big-endian number; bytes 32..39 are ignored.
  ASSERT_EQ(_SM2_Bytes2BN(forty.data(), 40, bn.get()), 1);
  EXPECT_EQ(Bytes(Pad32(bn.get())), Bytes(forty.data(), 32));

  // Three bytes become the low-order bytes of the value, shown here padded back to 32.
  ASSERT_EQ(_SM2_Bytes2BN(forty.data(), 3, bn.get()), 1);
  EXPECT_EQ(Bytes(Pad32(bn.get())),
            Bytes(Concat({std::vector<uint8_t>(29, 0), {forty[0], forty[1], forty[2]}})));

  // A null pointer with length 0 is accepted and yields zero.
  ASSERT_EQ(_SM2_Bytes2BN(nullptr, 0, bn.get()), 1);
  EXPECT_TRUE(BN_is_zero(bn.get()));
}

// ---------------------------------------------------------------------------
// Z: ENTL is 8 * idLen modulo 65536, checked against the package's SM3 over
// the expected preimage.

struct EntlCase {
  size_t id_len;
  // Expected 2-byte big-endian ENTL for id_len bytes.
  std::vector<uint8_t> entl;
};

void PrintTo(const EntlCase& c, std::ostream* os) { *os << c.id_len << " bytes"; }

class Sm2EntlTest : public ::testing::TestWithParam<EntlCase> {};

TEST_P(Sm2EntlTest, ZValue) {
  const EntlCase& c = GetParam();
  const CurveParams curve = LoadCurve(920);
  // Each case uses its own random identity of id_len bytes.
  const std::vector<uint8_t> id = RandomBytes(c.id_len, 11);
  const std::vector<uint8_t> px = RandomBytes(32, 12);
  const std::vector<uint8_t> py = RandomBytes(32, 13);
  uint8_t z[32];
  // An empty identity is passed as nullptr with length 0.
  ASSERT_EQ(_SM2_CalculateZValue(id.empty() ? nullptr : id.data(), static_cast<unsigned>(id.size()),
                                 Bn(curve.a).get(), Bn(curve.b).get(), Bn(curve.gx).get(), Bn(curve.gy).get(),
                                 Bn(px).get(), Bn(py).get(), z),
            1);
  // Expected Z is the package's SM3 over ENTL || ID || a || b || gx || gy || px || py.
  EXPECT_EQ(Bytes(z, 32), PackageSm3(Concat({c.entl, id, curve.a, curve.b, curve.gx, curve.gy, px, py})));
}

// ENTL is 8 * id_len mod 65536. 16 gives 128 = 0x0080; 18 gives 144 = 0x0090; 8191 gives 65528 =
// 0xfff8; 8192 gives 65536, which wraps to 0x0000; 8193 gives 65544, which wraps to 8 = 0x0008.
INSTANTIATE_TEST_SUITE_P(Lengths, Sm2EntlTest,
                         ::testing::Values(EntlCase{0, {0x00, 0x00}}, EntlCase{16, {0x00, 0x80}},
                                           EntlCase{18, {0x00, 0x90}}, EntlCase{8191, {0xff, 0xf8}},
                                           EntlCase{8192, {0x00, 0x00}}, EntlCase{8193, {0x00, 0x08}}),
                         [](const ::testing::TestParamInfo<EntlCase>& info) {
                           return "Id" + std::to_string(info.param.id_len);
                         });

TEST(Sm2ZValueTest, DefaultIdentityOnTheRecommendedCurve) {
  const CurveParams curve = LoadCurve(920);
  const std::vector<uint8_t> px = RandomBytes(32, 21);
  const std::vector<uint8_t> py = RandomBytes(32, 22);
  uint8_t z[32];
  // The default form takes only the point as 32-byte coordinates; identity and curve are fixed.
  ASSERT_EQ(_SM2_CalculateDefaultZValue(px.data(), py.data(), z), 1);
  // ENTL 0x0080 is 128 bits, so the expected preimage fixes the default identity at 16 bytes, on
  // curve 920.
  EXPECT_EQ(
      Bytes(z, 32),
      PackageSm3(Concat({{0x00, 0x80}, BytesOf(kDefaultId), curve.a, curve.b, curve.gx, curve.gy, px, py})));
}

TEST(Sm2ZValueTest, RefusesNumbersLongerThan32Bytes) {
  const CurveParams curve = LoadCurve(920);
  // 2^256, one byte too wide for a 32-byte field.
  const BnPtr big = Bn(Concat({{1}, kZero}));
  const BnPtr a = Bn(curve.a);
  uint8_t z[32];
  // An oversized py is refused, and so is an oversized a on the next line.
  EXPECT_EQ(_SM2_CalculateZValue(nullptr, 0, a.get(), a.get(), a.get(), a.get(), a.get(), big.get(), z), 0);
  EXPECT_EQ(_SM2_CalculateZValue(nullptr, 0, big.get(), a.get(), a.get(), a.get(), a.get(), a.get(), z), 0);
}

// ---------------------------------------------------------------------------
// NULL arguments give 0 (or a NULL signature), never a crash.

TEST(Sm2NullArgumentTest, EveryFunction) {
  BnPtr d(BN_new()), x(BN_new()), y(BN_new());
  ASSERT_EQ(_SM2_generate_key(d.get(), x.get(), y.get(), 920), 1);
  const BnPtr e = Bn(RandomBytes(32, 5));
  UniquePtr<ECDSA_SIG> sig(_SM2_sign(e.get(), d.get(), 920));
  ASSERT_TRUE(sig);
  // A signature object whose r and s were never set.
  UniquePtr<ECDSA_SIG> empty_sig(ECDSA_SIG_new());
  // b is 32 bytes and buf 256, both non-null and large enough, so each call below fails only on
  // its null argument.
  uint8_t b[32] = {1};
  uint8_t buf[256] = {4};
  // A named null BIGNUM pointer, so each null argument stands out in the calls below.
  BIGNUM* const n = nullptr;

  EXPECT_EQ(_SM2_point_is_on_curve(n, y.get(), 920), 0);
  EXPECT_EQ(_SM2_point_is_on_curve(x.get(), n, 920), 0);
  EXPECT_EQ(_SM2_generate_key(n, x.get(), y.get(), 920), 0);
  EXPECT_EQ(_SM2_generate_key(d.get(), n, y.get(), 920), 0);
  EXPECT_EQ(_SM2_generate_key(d.get(), x.get(), n, 920), 0);
  EXPECT_EQ(_SM2_generate_keypair(nullptr, b, b), 0);
  EXPECT_EQ(_SM2_generate_keypair(b, nullptr, b), 0);
  EXPECT_EQ(_SM2_generate_keypair(b, b, nullptr), 0);
  EXPECT_EQ(UniquePtr<ECDSA_SIG>(_SM2_sign(n, d.get(), 920)), nullptr);
  EXPECT_EQ(UniquePtr<ECDSA_SIG>(_SM2_sign(e.get(), n, 920)), nullptr);
  EXPECT_EQ(_SM2_verify(nullptr, x.get(), y.get(), e.get(), 920), 0);
  EXPECT_EQ(_SM2_verify(empty_sig.get(), x.get(), y.get(), e.get(), 920), 0);
  EXPECT_EQ(_SM2_verify(sig.get(), n, y.get(), e.get(), 920), 0);
  EXPECT_EQ(_SM2_verify(sig.get(), x.get(), n, e.get(), 920), 0);
  EXPECT_EQ(_SM2_verify(sig.get(), x.get(), y.get(), n, 920), 0);
  EXPECT_EQ(_SM2_GetBNBytes(n, b), 0);
  EXPECT_EQ(_SM2_GetBNBytes(x.get(), nullptr), 0);
  EXPECT_EQ(_SM2_Bytes2BN(nullptr, 4, x.get()), 0);
  EXPECT_EQ(_SM2_Bytes2BN(b, 4, n), 0);
  EXPECT_EQ(_SM2_CalculateZValue(nullptr, 4, x.get(), x.get(), x.get(), x.get(), x.get(), x.get(), b), 0);
  EXPECT_EQ(_SM2_CalculateZValue(b, 4, n, x.get(), x.get(), x.get(), x.get(), x.get(), b), 0);
  EXPECT_EQ(_SM2_CalculateZValue(b, 4, x.get(), x.get(), x.get(), x.get(), x.get(), n, b), 0);
  EXPECT_EQ(_SM2_CalculateZValue(b, 4, x.get(), x.get(), x.get(), x.get(), x.get(), x.get(), nullptr), 0);
  EXPECT_EQ(_SM2_CalculateDefaultZValue(nullptr, b, b), 0);
  EXPECT_EQ(_SM2_CalculateDefaultZValue(b, nullptr, b), 0);
  EXPECT_EQ(_SM2_CalculateDefaultZValue(b, b, nullptr), 0);
  // Each of the four pointers of _SM2_sign_ex is nulled in turn. const_cast is needed because r
  // and s are outputs.
  for (int i = 0; i < 4; ++i) {
    const uint8_t* in[4] = {b, b, b, b};
    in[i] = nullptr;
    EXPECT_EQ(_SM2_sign_ex(in[0], in[1], const_cast<uint8_t*>(in[2]), const_cast<uint8_t*>(in[3])), 0) << i;
  }
  // Each of the five pointers of _SM2_verify_ex is nulled in turn.
  for (int i = 0; i < 5; ++i) {
    const uint8_t* in[5] = {b, b, b, b, b};
    in[i] = nullptr;
    EXPECT_EQ(_SM2_verify_ex(in[0], in[1], in[2], in[3], in[4]), 0) << i;
  }
  // Each of the message, x, y and output pointers is nulled in turn.
  EXPECT_EQ(_SM2_encrypt(920, nullptr, 16, x.get(), y.get(), buf), 0);
  EXPECT_EQ(_SM2_encrypt(920, b, 16, n, y.get(), buf), 0);
  EXPECT_EQ(_SM2_encrypt(920, b, 16, x.get(), n, buf), 0);
  EXPECT_EQ(_SM2_encrypt(920, b, 16, x.get(), y.get(), nullptr), 0);
  // A claimed length of 120 stays within buf's 256 bytes, so only the null argument decides the
  // result.
  EXPECT_EQ(_SM2_decrypt(920, nullptr, 120, d.get(), buf), 0);
  EXPECT_EQ(_SM2_decrypt(920, buf, 120, n, buf), 0);
  EXPECT_EQ(_SM2_decrypt(920, buf, 120, d.get(), nullptr), 0);
}

}  // namespace
}  // namespace smx::test
