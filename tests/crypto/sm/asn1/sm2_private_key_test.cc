// SM2_PRIVATEKEY and the functions on the package's EC key. Expected
// encodings come from the package: its RFC 5915 ECPrivateKey of the same key
// with the privateKey OCTET STRING rewritten as an INTEGER by its generic
// DER coder, and public points computed by its own SM2 curve. Keys read back
// are used for SM2 signatures by the package (provider=default).
//
// The EC_KEY functions are deprecated in OpenSSL 3.0; this file is built
// with deprecation warnings allowed (CMakeLists.txt).
#include "crypto/sm/asn1/sm2_private_key.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/pem.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "crypto/sm/asn1/private_key_reader.h"
#include "crypto/sm/sm2/sm2.h"
#include "crypto/sm/sm3/sm3.h"
#include "tests/crypto/sm/asn1/der_test_util.h"
#include "tests/crypto/sm/sm2/sm2_test_util.h"

namespace smx::test {
namespace {

// Deleter for EcKeyPtr, so that every EC_KEY a helper or fixture makes is freed when it leaves
// scope, including on the nullptr path of MakeEcKey and on early ASSERT returns.
struct EcKeyFree {
  void operator()(EC_KEY* p) const { EC_KEY_free(p); }
};
using EcKeyPtr = std::unique_ptr<EC_KEY, EcKeyFree>;
// Frees the stack and each ASN1_TYPE in it via sk_ASN1_TYPE_pop_free. ExpectedSm2Form needs it
// because it edits one element of the parsed ECPrivateKey in place before re-encoding the whole
// sequence.
struct SequenceFree {
  void operator()(STACK_OF(ASN1_TYPE) * s) const { sk_ASN1_TYPE_pop_free(s, ASN1_TYPE_free); }
};

// The package's own SM2 curve (its NID_sm2), independent of our curve table.
UniquePtr<EC_GROUP> PackageGroup() { return UniquePtr<EC_GROUP>(EC_GROUP_new_by_curve_name(NID_sm2)); }

// DER ECPKParameters of the package's SM2 group, used as the [0] content in
// Sm2PrivateKeyDecodeTest::Build. With explicit_curve the full curve description is written
// instead of the curve OID, so the decoder must still recognise the named curve.
std::vector<uint8_t> PackageParameters(bool explicit_curve) {
  UniquePtr<EC_GROUP> group = PackageGroup();
  if (explicit_curve) EC_GROUP_set_asn1_flag(group.get(), OPENSSL_EC_EXPLICIT_CURVE);
  unsigned char* der = nullptr;
  // i2d with a pointer to nullptr makes the library allocate the output, which is why it is
  // released with OPENSSL_free after copying.
  const int len = i2d_ECPKParameters(group.get(), &der);
  EXPECT_GT(len, 0);
  // std::max keeps a failed encode (len <= 0) from building a vector with a negative length; the
  // EXPECT above records the failure and the caller gets an empty vector.
  std::vector<uint8_t> out(der, der + std::max(len, 0));
  OPENSSL_free(der);
  return out;
}

// (x, y) = d*G by the package's arithmetic on its SM2 curve.
void PackagePublicKey(const std::vector<uint8_t>& d, std::vector<uint8_t>* x, std::vector<uint8_t>* y) {
  // Computes the expected public point by the package's arithmetic rather than ours, so round-trip
  // and derivation checks compare against an independent result.
  UniquePtr<EC_GROUP> group = PackageGroup();
  UniquePtr<EC_POINT> point(EC_POINT_new(group.get()));
  BnPtr k = Bn(d);
  BnPtr bx(BN_new()), by(BN_new());
  // Only the generator scalar is given (the point and its scalar are null), so the result is d*G.
  // A failing ASSERT here returns from this helper only, which is why callers wrap it in
  // ASSERT_NO_FATAL_FAILURE.
  ASSERT_TRUE(EC_POINT_mul(group.get(), point.get(), k.get(), nullptr, nullptr, nullptr));
  ASSERT_TRUE(EC_POINT_get_affine_coordinates(group.get(), point.get(), bx.get(), by.get(), nullptr));
  *x = Pad32(bx.get());
  *y = Pad32(by.get());
}

// An EC key on the package's SM2 curve with private key d and, when given,
// the public point (x, y).
EcKeyPtr MakeEcKey(const std::vector<uint8_t>& d, const std::vector<uint8_t>* x,
                   const std::vector<uint8_t>* y) {
  // Builds the EC key in the order the library needs: group first, then private key, then the
  // optional public point.
  EcKeyPtr key(EC_KEY_new());
  UniquePtr<EC_GROUP> group = PackageGroup();
  BnPtr priv = Bn(d);
  if (!key || !EC_KEY_set_group(key.get(), group.get()) || !EC_KEY_set_private_key(key.get(), priv.get())) {
    ADD_FAILURE() << "making the EC key failed";
    return nullptr;
  }
  // Callers pass x and y together; y is dereferenced without its own check. A refused point is
  // only an EXPECT failure, so the key comes back without a public point.
  if (x != nullptr) {
    BnPtr bx = Bn(*x), by = Bn(*y);
    EXPECT_TRUE(EC_KEY_set_public_key_affine_coordinates(key.get(), bx.get(), by.get()));
  }
  return key;
}

// The package's RFC 5915 ECPrivateKey of the key, with its privateKey OCTET
// STRING replaced by the INTEGER of d: the SM2 form, by the package's coder.
std::vector<uint8_t> ExpectedSm2Form(const EC_KEY* key) {
  // Expected SM2 form derived independently: the package writes RFC 5915 SEQUENCE { version, OCTET
  // STRING privateKey, [0] params, [1] publicKey }. Only element 1 is swapped for the INTEGER of
  // d; the other elements go through the generic SEQUENCE OF ANY coder.
  unsigned char* rfc = nullptr;
  const int rfc_len = i2d_ECPrivateKey(key, &rfc);
  if (rfc_len <= 0) {
    ADD_FAILURE() << "i2d_ECPrivateKey failed";
    return {};
  }
  const unsigned char* p = rfc;
  // Parses the ECPrivateKey as a sequence of generic elements so that the privateKey element can
  // be replaced without knowing the layout of the others.
  std::unique_ptr<STACK_OF(ASN1_TYPE), SequenceFree> seq(d2i_ASN1_SEQUENCE_ANY(nullptr, &p, rfc_len));
  OPENSSL_free(rfc);
  // BN_to_ASN1_INTEGER with nullptr allocates a new INTEGER. It stays owned here until
  // ASN1_TYPE_set hands it to the sequence, so the error path below must free it.
  ASN1_INTEGER* integer = BN_to_ASN1_INTEGER(EC_KEY_get0_private_key(key), nullptr);
  // Fewer than two elements would leave no index 1 to replace.
  if (!seq || sk_ASN1_TYPE_num(seq.get()) < 2 || integer == nullptr) {
    ADD_FAILURE() << "rewriting the ECPrivateKey failed";
    ASN1_INTEGER_free(integer);
    return {};
  }
  // Retags element 1 as an INTEGER; afterwards the sequence owns the integer and frees it together
  // with the stack.
  ASN1_TYPE_set(sk_ASN1_TYPE_value(seq.get(), 1), V_ASN1_INTEGER, integer);
  unsigned char* der = nullptr;
  const int len = i2d_ASN1_SEQUENCE_ANY(seq.get(), &der);
  std::vector<uint8_t> out(der, der + std::max(len, 0));
  OPENSSL_free(der);
  return out;
}

// Wraps i2d_SM2PrivateKey so that every refusal shows up as an empty vector, which the refusal
// tests check for.
std::vector<uint8_t> WriteSm2Form(const EC_KEY* key) {
  unsigned char* der = nullptr;
  const int len = i2d_SM2PrivateKey(key, &der);
  if (len <= 0) return {};
  std::vector<uint8_t> out(der, der + len);
  OPENSSL_free(der);
  return out;
}

// Wraps d2i_SM2PrivateKey. On success it also checks that the cursor moved over the whole input,
// so a decoder that stops short of the end is caught.
EcKeyPtr ReadSm2Form(const std::vector<uint8_t>& der) {
  const unsigned char* p = der.data();
  EcKeyPtr key(d2i_SM2PrivateKey(nullptr, &p, static_cast<long>(der.size())));
  if (key) {
    EXPECT_EQ(p, der.data() + der.size());
  }
  return key;
}

// Pads to 32 octets so keys with leading zeros compare equal to their d vectors; for example,
// "one" reads back as 31 zero octets and then 01.
std::vector<uint8_t> PrivateOf(const EC_KEY* key) { return Pad32(EC_KEY_get0_private_key(key)); }

// x || y as 64 octets. Fails the test through the EXPECT if the key carries no public point.
std::vector<uint8_t> PublicOf(const EC_KEY* key) {
  BnPtr x(BN_new()), y(BN_new());
  EXPECT_TRUE(EC_POINT_get_affine_coordinates(EC_KEY_get0_group(key), EC_KEY_get0_public_key(key), x.get(),
                                              y.get(), nullptr));
  return Concat({Pad32(x.get()), Pad32(y.get())});
}

// Order n of the SM2 group, taken from the curve table. The range checks use it: n-1 is written,
// while n and n+1 are refused.
std::vector<uint8_t> OrderN() { return LoadCurve(920).n; }

// Adds or subtracts a small word and pads back to 32 octets. For example, AddSmall(OrderN(), -1)
// gives n-1, the largest private key.
std::vector<uint8_t> AddSmall(std::vector<uint8_t> v, int delta) {
  BnPtr bn = Bn(v);
  EXPECT_TRUE(delta >= 0 ? BN_add_word(bn.get(), delta) : BN_sub_word(bn.get(), -delta));
  return Pad32(bn.get());
}

// Private keys of the shapes that change the INTEGER's form.
struct KeyCase {
  // Used as the gtest parameter name through PrintTo and the name generator.
  const char* name;
  // Private key as 32 big-endian octets.
  std::vector<uint8_t> d;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

// Overwrites the first octets of v to force a shape; first must not be longer than v.
std::vector<uint8_t> WithFirst(std::vector<uint8_t> v, std::vector<uint8_t> first) {
  std::copy(first.begin(), first.end(), v.begin());
  return v;
}

// Each shape gives a different INTEGER content: top bit 0xc3 needs a 00 in front (33 octets); 00
// 35 drops to 31 octets; 00 9a keeps 32 octets with no extra 00; one is the single octet 01; n-1
// is the upper bound.
std::vector<KeyCase> KeyCases() {
  return {
      {"random", RandomBytes(32, 1)},
      {"top_bit_set", WithFirst(RandomBytes(32, 2), {0xc3})},
      {"leading_zero_octet", WithFirst(RandomBytes(32, 3), {0x00, 0x35})},
      {"leading_zero_then_top_bit", WithFirst(RandomBytes(32, 4), {0x00, 0x9a})},
      {"one", Pad32(Bn({0x01}).get())},
      {"n_minus_one", AddSmall(OrderN(), -1)},
  };
}

// Fixture giving each KeyCase a full key pair: public point by the package's arithmetic, then an
// EC key holding both halves.
class Sm2PrivateKeyFormTest : public ::testing::TestWithParam<KeyCase> {
 protected:
  void SetUp() override {
    d_ = GetParam().d;
    // PackagePublicKey's ASSERTs return only from the helper, so this stops SetUp before MakeEcKey
    // runs on empty coordinates.
    ASSERT_NO_FATAL_FAILURE(PackagePublicKey(d_, &x_, &y_));
    key_ = MakeEcKey(d_, &x_, &y_);
    ASSERT_TRUE(key_);
  }
  std::vector<uint8_t> d_, x_, y_;
  EcKeyPtr key_;
};

// Byte-for-byte comparison against the package-derived form checks field order, the optional parts
// and the minimal INTEGER of d together.
TEST_P(Sm2PrivateKeyFormTest, WritesThePackagesKeyWithAnIntegerPrivateKey) {
  const std::vector<uint8_t> der = WriteSm2Form(key_.get());
  ASSERT_FALSE(der.empty());
  EXPECT_EQ(Bytes(der), Bytes(ExpectedSm2Form(key_.get())));
}

// Round trip through our writer and reader. The curve name must come back as NID_sm2, not as an
// unnamed group.
TEST_P(Sm2PrivateKeyFormTest, ReadsBackTheSameKey) {
  EcKeyPtr read = ReadSm2Form(WriteSm2Form(key_.get()));
  ASSERT_TRUE(read);
  EXPECT_EQ(Bytes(PrivateOf(read.get())), Bytes(d_));
  EXPECT_EQ(Bytes(PublicOf(read.get())), Bytes(Concat({x_, y_})));
  EXPECT_EQ(EC_GROUP_get_curve_name(EC_KEY_get0_group(read.get())), NID_sm2);
}

// Names each instance after KeyCase::name.
INSTANTIATE_TEST_SUITE_P(Keys, Sm2PrivateKeyFormTest, ::testing::ValuesIn(KeyCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The package's traditional form of a key it made (RFC 5915 ECPrivateKey).
std::vector<uint8_t> PackageTraditionalForm(EVP_PKEY* pkey) {
  unsigned char* der = nullptr;
  const int len = i2d_PrivateKey(pkey, &der);
  std::vector<uint8_t> out(der, der + std::max(len, 0));
  OPENSSL_free(der);
  EXPECT_GT(len, 0);
  return out;
}

// Which encoding PrivateKeyReaderTest hands to smx::d2i_PrivateKey.
enum class Form { kRfc5915, kSm2 };

void PrintTo(Form form, std::ostream* os) { *os << (form == Form::kRfc5915 ? "rfc5915" : "sm2"); }

// Fixture holding one package-generated key pair and its DER in the chosen form. Both forms encode
// the same key, so the tests can verify against key_.pkey.
class PrivateKeyReaderTest : public ::testing::TestWithParam<Form> {
 protected:
  void SetUp() override {
    key_ = PackageGeneratedKey();
    ASSERT_TRUE(key_.pkey);
    if (GetParam() == Form::kRfc5915) {
      der_ = PackageTraditionalForm(key_.pkey.get());
    } else {
      // The EC key is only needed to produce the SM2 form and is freed at the end of this block.
      EcKeyPtr ec = MakeEcKey(key_.d, &key_.x, &key_.y);
      der_ = WriteSm2Form(ec.get());
    }
    ASSERT_FALSE(der_.empty());
  }
  KeyPair key_;
  std::vector<uint8_t> der_;
};

// A key read either way is a usable SM2 key: the package signs with it and
// both the package and our own verification accept the signature.
TEST_P(PrivateKeyReaderTest, GivesAnSm2KeyThatSigns) {
  const unsigned char* p = der_.data();
  // Same signature as the library's d2i_PrivateKey; it has to accept either form from one call.
  UniquePtr<EVP_PKEY> read(smx::d2i_PrivateKey(EVP_PKEY_EC, nullptr, &p, static_cast<long>(der_.size())));
  ASSERT_TRUE(read);
  EXPECT_EQ(p, der_.data() + der_.size());
  // The key must be typed SM2, not plain EC, for the package to sign with SM2 below.
  EXPECT_STREQ(EVP_PKEY_get0_type_name(read.get()), "SM2");

  const std::vector<uint8_t> msg = BytesOf("message to sign with the key read back");
  // Signing with the key read back and verifying with the original key shows both hold the same
  // private key.
  const std::vector<uint8_t> sig = PackageSign(read.get(), msg);
  ASSERT_FALSE(sig.empty());
  EXPECT_TRUE(PackageVerify(key_.pkey.get(), msg, sig));

  // Second, independent check: e = SM3(Z || M), with Z from the public point by
  // _SM2_CalculateDefaultZValue, then the DER signature split into r and s and checked by our own
  // _SM2_verify_ex.
  uint8_t z[32];
  ASSERT_EQ(_SM2_CalculateDefaultZValue(key_.x.data(), key_.y.data(), z), 1);
  SM3_CTX ctx;
  SM3_Init(&ctx);
  SM3_Update(&ctx, z, sizeof(z));
  SM3_Update(&ctx, msg.data(), msg.size());
  uint8_t e[32];
  SM3_Final(e, &ctx);
  std::vector<uint8_t> r, s;
  ASSERT_TRUE(SignatureFromDer(sig, &r, &s));
  EXPECT_EQ(_SM2_verify_ex(r.data(), s.data(), key_.x.data(), key_.y.data(), e), 1);
}

// An error the caller had before stays, alone: the refused attempt's errors
// are dropped.
TEST_P(PrivateKeyReaderTest, KeepsTheCallersErrorsAndAddsNone) {
  // A marker error is pushed first. After a successful read both the oldest and the newest queue
  // entries must still be the marker, so nothing from an attempt the reader gave up on is left
  // behind.
  ERR_clear_error();
  ERR_raise(ERR_LIB_USER, 42);
  const unsigned long before = ERR_peek_error();
  const unsigned char* p = der_.data();
  EVP_PKEY* out = nullptr;
  // Passing &out checks the d2i convention: the new key is both returned and stored in *out.
  EVP_PKEY* read = smx::d2i_PrivateKey(EVP_PKEY_EC, &out, &p, static_cast<long>(der_.size()));
  // Takes ownership at once, so the key is freed even if an assertion below fails.
  UniquePtr<EVP_PKEY> owner(read);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(out, read);
  EXPECT_EQ(ERR_peek_error(), before);
  EXPECT_EQ(ERR_peek_last_error(), before);
  ERR_clear_error();
}

// Gives the two instances readable names.
INSTANTIATE_TEST_SUITE_P(Forms, PrivateKeyReaderTest, ::testing::Values(Form::kRfc5915, Form::kSm2),
                         [](const auto& info) { return info.param == Form::kRfc5915 ? "rfc5915" : "sm2"; });

// SEQUENCE { INTEGER 1, NULL } is neither form. The queue must read: caller's marker, then exactly
// one EC decode error, then nothing. ERR_get_error pops the oldest entry first.
TEST(PrivateKeyReaderRefusalTest, ReportsOneDecodeErrorAfterTheCallersAndKeepsTheCursor) {
  const std::vector<uint8_t> garbage = Seq({Tlv(0x02, {0x01}), Tlv(0x05, {})});
  ERR_clear_error();
  ERR_raise(ERR_LIB_USER, 42);
  const unsigned long before = ERR_peek_error();
  const unsigned char* p = garbage.data();
  EXPECT_EQ(smx::d2i_PrivateKey(EVP_PKEY_EC, nullptr, &p, static_cast<long>(garbage.size())), nullptr);
  // A refused read must leave the caller's cursor where it was.
  EXPECT_EQ(p, garbage.data());
  EXPECT_EQ(ERR_get_error(), before);
  const unsigned long last = ERR_get_error();
  EXPECT_EQ(ERR_GET_LIB(last), ERR_LIB_EC);
  EXPECT_EQ(ERR_GET_REASON(last), EC_R_DECODE_ERROR);
  EXPECT_EQ(ERR_get_error(), 0u);
}

// Hand-written SM2_PRIVATEKEY encodings around a package-made key pair.
struct DecodeCase {
  const char* name;
  // Which private key, parameters and public key to write.
  enum Priv { kD, kZero, kN, kNPlusOne, kNegative, kNotMinimal } priv;
  // kNamed writes the curve OID in [0], kExplicit the full curve, and kNone leaves out [0].
  enum Params { kNamed, kExplicit, kNone } params;
  // kAbsent leaves out [1] so the reader must derive the point. kOtherKey is a real point of a
  // different private key. kOffCurve keeps x and adds 1 to y.
  enum Pub { kUncompressed, kCompressed, kAbsent, kOtherKey, kOffCurve } pub;
  // Expected outcome of ReadSm2Form for this encoding.
  bool accepted;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

// Only the first four encodings carry a usable key pair; each refused case changes one field of an
// accepted one.
const DecodeCase kDecodeCases[] = {
    {"named_curve_with_public_key", DecodeCase::kD, DecodeCase::kNamed, DecodeCase::kUncompressed, true},
    {"without_public_key_derives_it", DecodeCase::kD, DecodeCase::kNamed, DecodeCase::kAbsent, true},
    {"compressed_public_key", DecodeCase::kD, DecodeCase::kNamed, DecodeCase::kCompressed, true},
    {"explicit_curve", DecodeCase::kD, DecodeCase::kExplicit, DecodeCase::kUncompressed, true},
    {"private_key_zero", DecodeCase::kZero, DecodeCase::kNamed, DecodeCase::kAbsent, false},
    {"private_key_n", DecodeCase::kN, DecodeCase::kNamed, DecodeCase::kAbsent, false},
    {"private_key_n_plus_one", DecodeCase::kNPlusOne, DecodeCase::kNamed, DecodeCase::kAbsent, false},
    {"private_key_negative", DecodeCase::kNegative, DecodeCase::kNamed, DecodeCase::kAbsent, false},
    {"private_key_not_minimal", DecodeCase::kNotMinimal, DecodeCase::kNamed, DecodeCase::kAbsent, false},
    {"no_curve_anywhere", DecodeCase::kD, DecodeCase::kNone, DecodeCase::kUncompressed, false},
    {"public_key_of_another_key", DecodeCase::kD, DecodeCase::kNamed, DecodeCase::kOtherKey, false},
    {"public_key_off_the_curve", DecodeCase::kD, DecodeCase::kNamed, DecodeCase::kOffCurve, false},
};

// One fixed key pair for all decode cases. The first octet 0x5a is nonzero with its top bit clear,
// so d_ itself is already a minimal INTEGER content.
class Sm2PrivateKeyDecodeTest : public ::testing::TestWithParam<DecodeCase> {
 protected:
  void SetUp() override {
    d_ = WithFirst(RandomBytes(32, 77), {0x5a});
    ASSERT_NO_FATAL_FAILURE(PackagePublicKey(d_, &x_, &y_));
  }

  // Hand-writes SEQUENCE { INTEGER 1, INTEGER priv, [0] params, [1] publicKey }. params and pub
  // stay empty vectors when a case leaves them out.
  std::vector<uint8_t> Build(const DecodeCase& c) {
    std::vector<uint8_t> priv;
    switch (c.priv) {
      case DecodeCase::kD:
        priv = UnsignedIntegerContent(d_);
        break;
      // A single 00 octet is the minimal encoding of zero, so only the range check can refuse it.
      case DecodeCase::kZero:
        priv = {0x00};
        break;
      case DecodeCase::kN:
        priv = UnsignedIntegerContent(OrderN());
        break;
      case DecodeCase::kNPlusOne:
        priv = UnsignedIntegerContent(AddSmall(OrderN(), 1));
        break;
      // A leading 0x80 sets the sign bit: a negative INTEGER that is otherwise well formed.
      case DecodeCase::kNegative:
        priv = Cat({{0x80}, d_});
        break;
      // Because d_ starts with 0x5a, even one leading 00 would be non-minimal; two make the
      // violation plain.
      case DecodeCase::kNotMinimal:
        priv = Cat({{0x00, 0x00}, d_});
        break;
    }
    std::vector<uint8_t> params;
    if (c.params != DecodeCase::kNone)
      params = Tlv(0xa0, PackageParameters(c.params == DecodeCase::kExplicit));
    std::vector<uint8_t> point;
    std::vector<uint8_t> other_x, other_y;
    switch (c.pub) {
      case DecodeCase::kUncompressed:
        point = Concat({{0x04}, x_, y_});
        break;
      case DecodeCase::kCompressed:
        // SEC 1 compressed point: 02 when y is even, 03 when y is odd, decided by the low bit of
        // y's last octet.
        point = Concat({{static_cast<uint8_t>(0x02 | (y_[31] & 1))}, x_});
        break;
      case DecodeCase::kAbsent:
        break;
      case DecodeCase::kOtherKey:
        // A different seed gives a valid point that belongs to another private key, so the reader
        // must check that the point matches d, not only that it lies on the curve.
        PackagePublicKey(RandomBytes(32, 78), &other_x, &other_y);
        point = Concat({{0x04}, other_x, other_y});
        break;
      case DecodeCase::kOffCurve:
        point = Concat({{0x04}, x_, AddSmall(y_, 1)});
        break;
    }
    std::vector<uint8_t> pub;
    // [1] wraps a BIT STRING whose first content octet 00 says no bits are unused.
    if (!point.empty()) pub = Tlv(0xa1, Tlv(0x03, Cat({{0x00}, point})));
    return Seq({Tlv(0x02, {0x01}), Tlv(0x02, priv), params, pub});
  }

  std::vector<uint8_t> d_, x_, y_;
};

// Each refusal must queue an error. Each acceptance must give back exactly d_ and d_*G, with the
// point's conversion form following the input: compressed only when the input point was
// compressed, and uncompressed when it was derived.
TEST_P(Sm2PrivateKeyDecodeTest, AcceptsOnlyAUsableKeyPair) {
  const DecodeCase& c = GetParam();
  const std::vector<uint8_t> der = Build(c);
  ERR_clear_error();
  EcKeyPtr key = ReadSm2Form(der);
  ASSERT_EQ(static_cast<bool>(key), c.accepted);
  if (!key) {
    EXPECT_NE(ERR_peek_error(), 0u) << "a refusal raises an error";
    ERR_clear_error();
    return;
  }
  EXPECT_EQ(Bytes(PrivateOf(key.get())), Bytes(d_));
  EXPECT_EQ(Bytes(PublicOf(key.get())), Bytes(Concat({x_, y_})));
  // The recommended curve is the package's named SM2 curve however it was
  // written, so that keys on it are of type SM2.
  EXPECT_EQ(EC_GROUP_get_curve_name(EC_KEY_get0_group(key.get())), NID_sm2);
  EXPECT_EQ(EC_KEY_get_conv_form(key.get()),
            c.pub == DecodeCase::kCompressed ? POINT_CONVERSION_COMPRESSED : POINT_CONVERSION_UNCOMPRESSED);
}

INSTANTIATE_TEST_SUITE_P(Cases, Sm2PrivateKeyDecodeTest, ::testing::ValuesIn(kDecodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With a caller-supplied key the curve comes from that key. A refused read must leave it
// untouched, and a good read must fill that same object instead of making a new one.
TEST(Sm2PrivateKeyCallerKeyTest, FillsTheCallersKeyAndLeavesItAloneOnFailure) {
  std::vector<uint8_t> d = RandomBytes(32, 90), x, y;
  d[0] = 0x21;
  ASSERT_NO_FATAL_FAILURE(PackagePublicKey(d, &x, &y));
  // Without parameters the curve comes from the key passed in.
  const std::vector<uint8_t> der = Seq({Tlv(0x02, {0x01}), Tlv(0x02, UnsignedIntegerContent(d))});
  EcKeyPtr key(EC_KEY_new());
  UniquePtr<EC_GROUP> group = PackageGroup();
  ASSERT_TRUE(EC_KEY_set_group(key.get(), group.get()));
  // held aliases the key that EcKeyPtr owns. The checks below show d2i_SM2PrivateKey neither
  // replaced nor freed it, since either would leave key holding a stale pointer.
  EC_KEY* held = key.get();

  const std::vector<uint8_t> bad = Seq({Tlv(0x02, {0x01}), Tlv(0x02, {0x00})});
  const unsigned char* p = bad.data();
  EXPECT_EQ(d2i_SM2PrivateKey(&held, &p, static_cast<long>(bad.size())), nullptr);
  EXPECT_EQ(held, key.get());
  // The private key 0 is refused before anything is stored in the caller's key.
  EXPECT_EQ(EC_KEY_get0_private_key(key.get()), nullptr);
  ERR_clear_error();

  p = der.data();
  EXPECT_EQ(d2i_SM2PrivateKey(&held, &p, static_cast<long>(der.size())), key.get());
  EXPECT_EQ(held, key.get());
  EXPECT_EQ(Bytes(PrivateOf(key.get())), Bytes(d));
  EXPECT_EQ(Bytes(PublicOf(key.get())), Bytes(Concat({x, y})));

  // Without parameters and without a key to take the curve from: refused.
  p = der.data();
  // Neither the encoding nor a caller's key gives a curve, so the reader has no group to work in.
  EXPECT_EQ(d2i_SM2PrivateKey(nullptr, &p, static_cast<long>(der.size())), nullptr);
  ERR_clear_error();
}

// Write fixture. The first octet 0x80 forces the INTEGER of d to carry a leading 00.
class Sm2PrivateKeyWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    d_ = WithFirst(RandomBytes(32, 91), {0x80});
    ASSERT_NO_FATAL_FAILURE(PackagePublicKey(d_, &x_, &y_));
  }
  std::vector<uint8_t> d_, x_, y_;
};

TEST_F(Sm2PrivateKeyWriteTest, FlagsLeaveOutParametersAndPublicKey) {
  EcKeyPtr key = MakeEcKey(d_, &x_, &y_);
  // With both flags set, only version and privateKey are written.
  EC_KEY_set_enc_flags(key.get(), EC_PKEY_NO_PARAMETERS | EC_PKEY_NO_PUBKEY);
  EXPECT_EQ(Bytes(WriteSm2Form(key.get())),
            Bytes(Seq({Tlv(0x02, {0x01}), Tlv(0x02, UnsignedIntegerContent(d_))})));
}

// A key holding only d must still be written with its public point, computed for the output and
// matching the package's form of the full key.
TEST_F(Sm2PrivateKeyWriteTest, KeyWithoutPointGetsTheDerivedOne) {
  EcKeyPtr without = MakeEcKey(d_, nullptr, nullptr);
  EcKeyPtr with = MakeEcKey(d_, &x_, &y_);
  EXPECT_EQ(Bytes(WriteSm2Form(without.get())), Bytes(ExpectedSm2Form(with.get())));
  EXPECT_EQ(EC_KEY_get0_public_key(without.get()), nullptr) << "the caller's key is not changed";
}

// Refused inputs: a key with a group but no d, a null key, and d = n, which lies outside [1, n-1].
TEST_F(Sm2PrivateKeyWriteTest, RefusesKeysWithoutAUsablePrivateKey) {
  EcKeyPtr no_private(EC_KEY_new());
  UniquePtr<EC_GROUP> group = PackageGroup();
  ASSERT_TRUE(EC_KEY_set_group(no_private.get(), group.get()));
  EXPECT_TRUE(WriteSm2Form(no_private.get()).empty());
  EXPECT_TRUE(WriteSm2Form(nullptr).empty());
  EcKeyPtr at_n = MakeEcKey(OrderN(), nullptr, nullptr);
  EXPECT_TRUE(WriteSm2Form(at_n.get()).empty());
  ERR_clear_error();
}

// The PEM writer: label "EC PRIVATE KEY" around i2d_SM2PrivateKey's DER,
// read back by the package's PEM reader, plain and encrypted.
TEST_F(Sm2PrivateKeyWriteTest, PemCarriesTheDer) {
  EcKeyPtr key = MakeEcKey(d_, &x_, &y_);
  const std::vector<uint8_t> der = WriteSm2Form(key.get());
  // The password is passed as the void* callback argument, which is not const, hence a static char
  // array. With a null callback OpenSSL uses it as the passphrase.
  static char kPassword[] = "correct horse";
  struct Variant {
    const EVP_CIPHER* cipher;
  };
  // nullptr writes plain PEM; AES-128-CBC writes an encrypted block that PEM_bytes_read_bio
  // decrypts with the same password.
  for (const Variant& v : {Variant{nullptr}, Variant{EVP_aes_128_cbc()}}) {
    UniquePtr<BIO> bio(BIO_new(BIO_s_mem()));
    ASSERT_EQ(PEM_write_bio_SM2PrivateKey(bio.get(), key.get(), v.cipher, nullptr, 0, nullptr, kPassword), 1);
    unsigned char* data = nullptr;
    long len = 0;
    char* name = nullptr;
    ASSERT_EQ(PEM_bytes_read_bio(&data, &len, &name, PEM_STRING_ECPRIVATEKEY, bio.get(), nullptr, kPassword),
              1);
    EXPECT_STREQ(name, "EC PRIVATE KEY");
    // After decryption the PEM body must be exactly the DER that i2d_SM2PrivateKey writes.
    EXPECT_EQ(Bytes(data, static_cast<size_t>(len)), Bytes(der));
    OPENSSL_free(data);
    OPENSSL_free(name);
  }
  // The FILE writer gives the same text as the BIO writer.
  UniquePtr<BIO> bio(BIO_new(BIO_s_mem()));
  ASSERT_EQ(PEM_write_bio_SM2PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr), 1);
  char* text = nullptr;
  const long text_len = BIO_get_mem_data(bio.get(), &text);
  // The temporary file is closed, and so deleted, by the fclose deleter.
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::tmpfile(), std::fclose);
  ASSERT_TRUE(file);
  ASSERT_EQ(PEM_write_SM2PrivateKey(file.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr), 1);
  std::rewind(file.get());
  // One octet more than the BIO text, so a longer file shows up as a mismatch instead of being cut
  // to equal length.
  std::string from_file(static_cast<size_t>(text_len) + 1, '\0');
  from_file.resize(std::fread(from_file.data(), 1, from_file.size(), file.get()));
  EXPECT_EQ(from_file, std::string(text, static_cast<size_t>(text_len)));
}

// The private key d of `pkey`, as 32 octets.
std::vector<uint8_t> PrivateOfPkey(const EVP_PKEY* pkey) {
  // EVP_PKEY_get_bn_param allocates the BIGNUM, which BnPtr then owns. A null key or a failed
  // lookup gives an empty vector.
  BIGNUM* raw = nullptr;
  if (pkey == nullptr || EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_PRIV_KEY, &raw) != 1) return {};
  const BnPtr d(raw);
  return Pad32(d.get());
}

// smx::PEM_read_bio_PrivateKey reads what PEM_write_bio_SM2PrivateKey writes,
// plain and encrypted, and what the package writes (its traditional RFC 5915
// form and PKCS#8), after an "EC PARAMETERS" block as `openssl ecparam
// -genkey` writes one.
TEST_F(Sm2PrivateKeyWriteTest, PemReaderReadsBothTraditionalForms) {
  EcKeyPtr key = MakeEcKey(d_, &x_, &y_);
  UniquePtr<EVP_PKEY> package_key = PackageKey(d_, x_, y_);
  ASSERT_TRUE(package_key);
  static char kPassword[] = "correct horse";
  static char kWrongPassword[] = "battery staple";
  // Each writer gives a different PEM that smx::PEM_read_bio_PrivateKey must read; package_reads
  // records whether the package's own reader can read it too.
  enum class Writer { kSm2, kSm2Encrypted, kRfc5915, kRfc5915Encrypted, kPkcs8, kParametersThenSm2 };
  const struct {
    const char* label;
    Writer writer;
    bool package_reads;  // the package's own PEM_read_bio_PrivateKey
  } cases[] = {
      {"sm2_form", Writer::kSm2, false},
      {"sm2_form_encrypted", Writer::kSm2Encrypted, false},
      {"rfc5915_form", Writer::kRfc5915, true},
      {"rfc5915_form_encrypted", Writer::kRfc5915Encrypted, true},
      {"pkcs8", Writer::kPkcs8, true},
      {"parameters_then_sm2_form", Writer::kParametersThenSm2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    UniquePtr<BIO> pem(BIO_new(BIO_s_mem()));
    bool encrypted = false;
    switch (c.writer) {
      // An EC PARAMETERS block comes first, so the reader has to pass over it to reach the key
      // block.
      case Writer::kParametersThenSm2: {
        UniquePtr<EC_GROUP> group = PackageGroup();
        ASSERT_EQ(PEM_write_bio_ECPKParameters(pem.get(), group.get()), 1);
        ASSERT_EQ(PEM_write_bio_SM2PrivateKey(pem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr),
                  1);
        break;
      }
      case Writer::kSm2:
        ASSERT_EQ(PEM_write_bio_SM2PrivateKey(pem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr),
                  1);
        break;
      case Writer::kSm2Encrypted:
        encrypted = true;
        ASSERT_EQ(PEM_write_bio_SM2PrivateKey(pem.get(), key.get(), EVP_aes_128_cbc(), nullptr, 0, nullptr,
                                              kPassword),
                  1);
        break;
      // The package's traditional DER (i2d_PrivateKey) through its generic
      // PEM writer: its own traditional PEM writer has no SM2 form.
      case Writer::kRfc5915:
        // The package's traditional DER through its generic PEM writer; i2d_PrivateKey is cast to
        // the i2d_of_void signature that writer takes.
        ASSERT_EQ(PEM_ASN1_write_bio(reinterpret_cast<i2d_of_void*>(i2d_PrivateKey), PEM_STRING_ECPRIVATEKEY,
                                     pem.get(), package_key.get(), nullptr, nullptr, 0, nullptr, nullptr),
                  1);
        break;
      case Writer::kRfc5915Encrypted:
        encrypted = true;
        ASSERT_EQ(PEM_ASN1_write_bio(reinterpret_cast<i2d_of_void*>(i2d_PrivateKey), PEM_STRING_ECPRIVATEKEY,
                                     pem.get(), package_key.get(), EVP_aes_128_cbc(), nullptr, 0, nullptr,
                                     kPassword),
                  1);
        break;
      case Writer::kPkcs8:
        ASSERT_EQ(
            PEM_write_bio_PrivateKey(pem.get(), package_key.get(), nullptr, nullptr, 0, nullptr, nullptr), 1);
        break;
    }
    char* text = nullptr;
    const long text_len = BIO_get_mem_data(pem.get(), &text);
    const std::string written(text, static_cast<size_t>(text_len));

    UniquePtr<BIO> in(BIO_new_mem_buf(written.data(), static_cast<int>(written.size())));
    // The same password argument is passed for plain blocks, where it goes unused.
    UniquePtr<EVP_PKEY> read(smx::PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, kPassword));
    ASSERT_TRUE(read) << written;
    EXPECT_STREQ(EVP_PKEY_get0_type_name(read.get()), "SM2");
    EXPECT_EQ(Bytes(PrivateOfPkey(read.get())), Bytes(d_));
    // Besides d, the whole key must equal the package's key for the same d, x and y.
    EXPECT_EQ(EVP_PKEY_eq(read.get(), package_key.get()), 1);
    ERR_clear_error();

    UniquePtr<BIO> again(BIO_new_mem_buf(written.data(), static_cast<int>(written.size())));
    // The package's own reader, for comparison: it reads the RFC 5915 and PKCS#8 forms but not the
    // SM2 forms.
    UniquePtr<EVP_PKEY> stock(::PEM_read_bio_PrivateKey(again.get(), nullptr, nullptr, kPassword));
    EXPECT_EQ(stock != nullptr, c.package_reads);
    ERR_clear_error();

    // A wrong password must be refused with an error queued, not turned into some other key.
    if (encrypted) {
      UniquePtr<BIO> wrong(BIO_new_mem_buf(written.data(), static_cast<int>(written.size())));
      EXPECT_FALSE(smx::PEM_read_bio_PrivateKey(wrong.get(), nullptr, nullptr, kWrongPassword));
      EXPECT_NE(ERR_peek_error(), 0u);
      ERR_clear_error();
    }
  }
}

TEST(PemPrivateKeyReaderTest, RefusesWhatHoldsNoKey) {
  // Holds only an EC PARAMETERS block, with no key after it.
  const std::string no_key = "-----BEGIN EC PARAMETERS-----\nBggqgRzPVQGCLQ==\n-----END EC PARAMETERS-----\n";
  // An "EC PRIVATE KEY" block holding SEQUENCE { 1, 0 }: no key in it.
  std::string not_a_key;
  {
    static const unsigned char kNoKey[] = {0x30, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x00};
    UniquePtr<BIO> block(BIO_new(BIO_s_mem()));
    // Writes the bytes as an "EC PRIVATE KEY" block with an empty header, so the reader reaches
    // the decode step and must refuse there.
    ASSERT_GT(PEM_write_bio(block.get(), PEM_STRING_ECPRIVATEKEY, "", kNoKey, sizeof(kNoKey)), 0);
    char* text = nullptr;
    const long text_len = BIO_get_mem_data(block.get(), &text);
    not_a_key.assign(text, static_cast<size_t>(text_len));
  }
  // Parameters only, a key block without a key, and empty text must each be refused with an error
  // queued.
  for (const std::string& text : {no_key, not_a_key, std::string()}) {
    UniquePtr<BIO> in(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    EXPECT_FALSE(smx::PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr)) << text;
    EXPECT_NE(ERR_peek_error(), 0u);
    ERR_clear_error();
  }
  // A null BIO is refused.
  EXPECT_FALSE(smx::PEM_read_bio_PrivateKey(nullptr, nullptr, nullptr, nullptr));
  ERR_clear_error();
}

}  // namespace
}  // namespace smx::test
