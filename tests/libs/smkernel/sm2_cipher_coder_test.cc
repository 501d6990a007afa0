// The SM2Cipher coder: pairs written by the openssl command line, other
// encoders' coordinate forms, refused inputs with their codes
// (vectors/sm2_cipher.txt), and seeded random raw forms checked against the
// library: its strict DER decoder takes every encoding, and its own DER
// ciphertext writer gives the same bytes for the same (x1, y1, C3, C2).
#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "crypto/sm/asn1/sm2_cipher.h"
#include "libs/smkernel/ASN1EngineEx.h"
#include "libs/smkernel/SM2CipherCoder.h"
#include "tests/crypto/sm/sm2/sm2_test_util.h"
#include "tests/libs/smkernel/asn1_test_util.h"
#include "tests/libs/smkernel/trace_recorder.h"
#include "tests/support/der_writer.h"
#include "tests/support/vector_file.h"

namespace smkernel::test {
namespace {

constexpr char kVectors[] = "libs/smkernel/vectors/sm2_cipher.txt";

struct Output {
  QUZO_RESULT result = QUZO_E_FAIL;
  Bytes bytes;
};

Output Encode(const Bytes& raw) {
  u8* der = nullptr;
  int len = 0;
  Output o;
  o.result = Encode_SM2Cipher(raw.empty() ? nullptr : raw.data(), static_cast<int>(raw.size()), &der, &len);
  if (o.result == QUZO_OK) {
    o.bytes.assign(der, der + len);
    delete[] der;
  } else {
    EXPECT_EQ(der, nullptr);
  }
  return o;
}

Output Decode(const Bytes& der) {
  u8* raw = nullptr;
  int len = 0;
  Output o;
  o.result = Decode_SM2Cipher(der.empty() ? nullptr : der.data(), static_cast<int>(der.size()), &raw, &len);
  if (o.result == QUZO_OK) {
    o.bytes.assign(raw, raw + len);
    delete[] raw;
  } else {
    EXPECT_EQ(raw, nullptr);
  }
  return o;
}

// The library's strict DER reading: every INTEGER must be minimal ("illegal
// padding" otherwise) and the whole SEQUENCE must be written back unchanged.
void ExpectStrictDer(const Bytes& der, const std::string& where) {
  const std::optional<Bytes> again = PackageSequenceRoundTrip(der);
  ASSERT_TRUE(again.has_value()) << where << ": the library refused " << smx::test::ToHex(der);
  EXPECT_EQ(*again, der) << where;
}

// The library's DER ciphertext for raw x1 || y1 || C2 || C3, through the SM2
// tests' writer, which takes 04 || x1 || y1 || C2 || C3.
Bytes PackageDer(const Bytes& raw) {
  // Sized once and filled by copy: g++ 12 at -O3 reports a false
  // -Warray-bounds for vector::insert into a one-element vector.
  Bytes prefixed(1 + raw.size());
  prefixed[0] = 0x04;
  std::copy(raw.begin(), raw.end(), prefixed.begin() + 1);
  return smx::test::CipherToDer(prefixed);
}

TEST(Sm2CipherEncodeTest, MatchesTheCommandLine) {
  smx::test::VectorFile(kVectors).ForEach(
      {"Raw", "Der"}, {},
      [](const smx::test::Vector& v) {
        const Bytes raw = v.Bytes("Raw");
        const Bytes der = v.Bytes("Der");
        const Output encoded = Encode(raw);
        ASSERT_EQ(encoded.result, QUZO_OK) << v.where();
        EXPECT_EQ(encoded.bytes, der) << v.where();
        ExpectStrictDer(encoded.bytes, v.where());
        const Output decoded = Decode(der);
        ASSERT_EQ(decoded.result, QUZO_OK) << v.where();
        EXPECT_EQ(decoded.bytes, raw) << v.where();
      },
      "Encode");
}

TEST(Sm2CipherEncodeTest, WorkedExampleIs123Bytes) {
  // 112 raw bytes with x1 starting 0x85 and y1 starting 0x12: the first block
  // of [Encode].
  const smx::test::VectorFile file(kVectors);
  const smx::test::Vector& first = file.blocks().front();
  const Bytes raw = first.Bytes("Raw");
  ASSERT_EQ(raw.size(), 112u);
  ASSERT_EQ(raw[0], 0x85);
  ASSERT_EQ(raw[32], 0x12);
  const Output encoded = Encode(raw);
  ASSERT_EQ(encoded.result, QUZO_OK);
  ASSERT_EQ(encoded.bytes.size(), 123u);
  EXPECT_EQ(Bytes(encoded.bytes.begin(), encoded.bytes.begin() + 6),
            (Bytes{0x30, 0x79, 0x02, 0x21, 0x00, 0x85}));
  (void)first.Bytes("Der");
}

TEST(Sm2CipherDecodeTest, TakesOtherEncodersForms) {
  smx::test::VectorFile(kVectors).ForEach(
      {"Der", "Raw"}, {},
      [](const smx::test::Vector& v) {
        const Output decoded = Decode(v.Bytes("Der"));
        ASSERT_EQ(decoded.result, QUZO_OK) << v.where();
        const Bytes raw = v.Bytes("Raw");
        EXPECT_EQ(decoded.bytes, raw) << v.where();
        // Written again, always in the one minimal form.
        if (raw.size() > 96) {
          const Output again = Encode(raw);
          ASSERT_EQ(again.result, QUZO_OK) << v.where();
          EXPECT_EQ(again.bytes, PackageDer(raw)) << v.where();
        }
      },
      "Decode");
}

QUZO_RESULT CodeNamed(const std::string& name) {
  if (name == "QUZO_E_BAD_ASN1") return QUZO_E_BAD_ASN1;
  if (name == "QUZO_E_FAIL") return QUZO_E_FAIL;
  ADD_FAILURE() << "unknown result " << name;
  return QUZO_OK;
}

TEST(Sm2CipherDecodeTest, RefusesMalformedInput) {
  smx::test::VectorFile(kVectors).ForEach(
      {"Der", "Result"}, {},
      [](const smx::test::Vector& v) {
        EXPECT_EQ(Decode(v.Bytes("Der")).result, CodeNamed(v.Text("Result"))) << v.where();
      },
      "Refuse");
}

TEST(Sm2CipherEncodeTest, RefusesRawFormsWithoutC2) {
  for (const size_t len : {0, 1, 64, 95, 96}) {
    EXPECT_EQ(Encode(Bytes(len, 0xab)).result, QUZO_E_INVALIDARG) << len;
  }
  // One byte of C2 is enough.
  EXPECT_EQ(Encode(Bytes(97, 0xab)).result, QUZO_OK);
  u8* der = nullptr;
  int len = 0;
  const Bytes raw(100, 1);
  EXPECT_EQ(Encode_SM2Cipher(nullptr, 100, &der, &len), QUZO_E_INVALIDARG);
  EXPECT_EQ(Encode_SM2Cipher(raw.data(), 100, nullptr, &len), QUZO_E_INVALIDARG);
  EXPECT_EQ(Encode_SM2Cipher(raw.data(), 100, &der, nullptr), QUZO_E_INVALIDARG);
  EXPECT_EQ(Decode_SM2Cipher(raw.data(), 0, &der, &len), QUZO_E_INVALIDARG);
  EXPECT_EQ(Decode_SM2Cipher(raw.data(), -5, &der, &len), QUZO_E_INVALIDARG);
  EXPECT_EQ(Decode_SM2Cipher(nullptr, 10, &der, &len), QUZO_E_INVALIDARG);
  EXPECT_EQ(Decode_SM2Cipher(raw.data(), 100, nullptr, &len), QUZO_E_INVALIDARG);
  EXPECT_EQ(der, nullptr);
}

TEST(Sm2CipherNodeTest, EmptyCipherTextBuildsAndDecodesTo96Bytes) {
  const Bytes x(32, 0x00);
  const Bytes y(32, 0xff);
  const Bytes hash(32, 0x5a);
  NodeEx* node = nullptr;
  ASSERT_EQ(ConstructNode_SM2Cipher(x.data(), y.data(), hash.data(), nullptr, 0, &node), QUZO_OK);
  const NodePtr tree(node);
  const Encoded encoded = EncodeMemory(tree.get());
  ASSERT_EQ(encoded.result, QUZO_OK);
  const Bytes raw = smx::test::Concat({x, y, hash});
  ExpectStrictDer(encoded.bytes, "empty C2");
  EXPECT_EQ(Decode(encoded.bytes).bytes, raw);
  EXPECT_EQ(ConstructNode_SM2Cipher(x.data(), y.data(), hash.data(), nullptr, 1, &node), QUZO_E_INVALIDARG);
  EXPECT_EQ(ConstructNode_SM2Cipher(x.data(), y.data(), hash.data(), x.data(), -1, &node), QUZO_E_INVALIDARG);
  EXPECT_EQ(ConstructNode_SM2Cipher(nullptr, y.data(), hash.data(), x.data(), 1, &node), QUZO_E_INVALIDARG);
}

// A coordinate with the leading octets that matter to the INTEGER's form:
// zero octets to drop, a top bit that needs the sign octet, or neither.
Bytes Coordinate(std::mt19937& rng) {
  Bytes c(32);
  for (auto& b : c) b = static_cast<uint8_t>(rng());
  switch (rng() % 6) {
    case 0:
      c[0] = 0;
      break;
    case 1:
      c[0] = 0;
      c[1] |= 0x80;
      break;
    case 2: {
      const size_t zeros = rng() % 33;
      std::memset(c.data(), 0, zeros);
      break;
    }
    case 3:
      c[0] |= 0x80;
      break;
    default:
      break;
  }
  return c;
}

TEST(Sm2CipherRoundTripTest, RandomRawFormsAgreeWithTheLibrary) {
  std::mt19937 rng(20261212);
  for (int i = 0; i < 2000; ++i) {
    Bytes raw = Coordinate(rng);
    const Bytes y = Coordinate(rng);
    raw.insert(raw.end(), y.begin(), y.end());
    // C2 of 1 to 300 bytes, sometimes long enough for long-form lengths.
    const size_t c2_len = 1 + rng() % 300;
    for (size_t k = 0; k < c2_len + 32; ++k) raw.push_back(static_cast<uint8_t>(rng()));
    const std::string where = "case " + std::to_string(i);
    const Output encoded = Encode(raw);
    ASSERT_EQ(encoded.result, QUZO_OK) << where;
    ASSERT_EQ(encoded.bytes, PackageDer(raw)) << where;
    ExpectStrictDer(encoded.bytes, where);
    // The library extension's template type SM2Cipher reads the same bytes
    // and writes them back unchanged: the system's two coders agree.
    const unsigned char* in = encoded.bytes.data();
    const std::unique_ptr<SM2Cipher, decltype(&SM2Cipher_free)> typed(
        d2i_SM2Cipher(nullptr, &in, static_cast<long>(encoded.bytes.size())), &SM2Cipher_free);
    ASSERT_NE(typed, nullptr) << where;
    unsigned char* typed_der = nullptr;
    const int typed_len = i2d_SM2Cipher(typed.get(), &typed_der);
    ASSERT_GT(typed_len, 0) << where;
    const Bytes retyped(typed_der, typed_der + typed_len);
    OPENSSL_free(typed_der);
    ASSERT_EQ(retyped, encoded.bytes) << where;
    const Output decoded = Decode(encoded.bytes);
    ASSERT_EQ(decoded.result, QUZO_OK) << where;
    ASSERT_EQ(decoded.bytes, raw) << where;
  }
}

// Each step of the coder is traced under its name: the checks in the order
// X, Y, hash, so that an SM2Cipher with several faults names the first.

// SEQUENCE { INTEGER x, INTEGER y, OCTET STRING hash, OCTET STRING c2 }
// with contents of the given lengths.
Bytes Sm2CipherDer(size_t x_len, size_t y_len, size_t hash_len) {
  return smx::test::Seq({smx::test::Tlv(0x02, Bytes(x_len, 0x11)), smx::test::Tlv(0x02, Bytes(y_len, 0x22)),
                         smx::test::Tlv(0x04, Bytes(hash_len, 0x33)), smx::test::Tlv(0x04, Bytes(16, 0x44))});
}

struct CoderStepCase {
  const char* name;
  bool encode;
  Bytes input;
  QUZO_RESULT expected;
  const char* step;
  const char* reason;  // nullptr: the step is traced, and the result says it passed
};

class SM2CipherStepTest : public testing::TestWithParam<CoderStepCase> {};

TEST_P(SM2CipherStepTest, IsTracedUnderItsName) {
  const CoderStepCase& c = GetParam();
  ClearTraceRecords();
  EXPECT_EQ(c.encode ? Encode(c.input).result : Decode(c.input).result, c.expected);
  EXPECT_TRUE(HasStepLine(c.encode ? "Encode_SM2Cipher" : "Decode_SM2Cipher", c.step, c.reason)) << c.step;
}

const CoderStepCase kCoderStepCases[] = {
    {"EmptyC2", true, Bytes(96, 0x55), QUZO_E_INVALIDARG, "Check C2 byte size.", "nC2Size <= 0"},
    {"Written", true, Bytes(112, 0x55), QUZO_OK, "EncodeASN1ToMemory", nullptr},
    {"NotDer", false, Bytes{0x30, 0x05, 0x02}, QUZO_E_FAIL, "DecodeASN1MemoryEx",
     "QUZO_OK != nResult || NULL == pNode_SM2Cipher"},
    {"ThreeElements", false,
     smx::test::Seq({smx::test::Tlv(0x02, Bytes(32, 0x11)), smx::test::Tlv(0x02, Bytes(32, 0x22)),
                     smx::test::Tlv(0x04, Bytes(32, 0x33))}),
     QUZO_E_BAD_ASN1, "Invalid SM2Cipher nodes number.", "true"},
    {"LongX", false, Sm2CipherDer(34, 32, 32), QUZO_E_BAD_ASN1, "Check XCoordinate size in SM2Cipher.",
     "nXCoordinateSize > 33"},
    {"LongXShortHash", false, Sm2CipherDer(34, 32, 31), QUZO_E_BAD_ASN1,
     "Check XCoordinate size in SM2Cipher.", "nXCoordinateSize > 33"},
    {"LongY", false, Sm2CipherDer(32, 34, 32), QUZO_E_BAD_ASN1, "Check YCoordinate size in SM2Cipher.",
     "nYCoordinateSize > 33"},
    {"ShortHash", false, Sm2CipherDer(32, 32, 31), QUZO_E_BAD_ASN1, "Check SM3 hash size in SM2Cipher.",
     "SM3_HASH_SIZE != nHASH"},
    {"Read", false, Sm2CipherDer(32, 32, 32), QUZO_OK, "New memory", nullptr},
};

INSTANTIATE_TEST_SUITE_P(Steps, SM2CipherStepTest, testing::ValuesIn(kCoderStepCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace smkernel::test
