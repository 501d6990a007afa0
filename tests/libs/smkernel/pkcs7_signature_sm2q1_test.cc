// The SM2 signature coder: pairs written by the openssl command line, other
// encoders' forms, refused inputs (vectors/sm2_q1.txt), and seeded random
// signatures checked against the package: its strict d2i_ECDSA_SIG takes
// every encoding, and its i2d_ECDSA_SIG writes the same bytes for the same
// r and s.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ecdsa.h>

#include <memory>
#include <optional>
#include <random>
#include <string>

#include "crypto/sm/common/unique_ptr.h"
#include "libs/smkernel/SM2Q1Coder.h"
#include "tests/libs/smkernel/asn1_test_util.h"
#include "tests/support/vector_file.h"

namespace smkernel::test {
namespace {

constexpr char kVectors[] = "libs/smkernel/vectors/sm2_q1.txt";

struct Output {
  QUZO_RESULT result = QUZO_E_FAIL;
  Bytes bytes;
};

Output Encode(const Bytes& rs) {
  u8* der = nullptr;
  int len = 0;
  Output o;
  o.result = Encode_SM2Q1(rs.data(), 32, rs.data() + 32, 32, &der, &len);
  if (o.result == QUZO_OK) o.bytes.assign(der, der + len);
  EXPECT_EQ(der == nullptr, o.result != QUZO_OK);
  delete[] der;
  return o;
}

Output Decode(const Bytes& der) {
  u8* rs = nullptr;
  int len = 0;
  Output o;
  o.result = Decode_SM2Q1(der.data(), static_cast<int>(der.size()), &rs, &len);
  if (o.result == QUZO_OK) {
    EXPECT_EQ(len, 64);
    o.bytes.assign(rs, rs + len);
  }
  EXPECT_EQ(rs == nullptr, o.result != QUZO_OK);
  delete[] rs;
  return o;
}

// The package's DER of (r, s), and whether its strict decoder takes `der`
// whole (a redundant leading zero octet is "illegal padding" to it).
std::optional<Bytes> PackageDer(const Bytes& rs) {
  smx::UniquePtr<ECDSA_SIG> sig(ECDSA_SIG_new());
  BIGNUM* r = BN_bin2bn(rs.data(), 32, nullptr);
  BIGNUM* s = BN_bin2bn(rs.data() + 32, 32, nullptr);
  if (sig == nullptr || r == nullptr || s == nullptr || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return std::nullopt;
  }
  unsigned char* der = nullptr;
  const int len = i2d_ECDSA_SIG(sig.get(), &der);
  if (len <= 0) return std::nullopt;
  Bytes out(der, der + len);
  OPENSSL_free(der);
  return out;
}

bool PackageReads(const Bytes& der) {
  const unsigned char* p = der.data();
  smx::UniquePtr<ECDSA_SIG> sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size())));
  return sig != nullptr && p == der.data() + der.size();
}

TEST(Sm2Q1EncodeTest, MatchesTheCommandLine) {
  smx::test::VectorFile(kVectors).ForEach(
      {"Raw", "Der"}, {},
      [](const smx::test::Vector& v) {
        const Bytes raw = v.Bytes("Raw");
        const Bytes der = v.Bytes("Der");
        const Output encoded = Encode(raw);
        ASSERT_EQ(encoded.result, QUZO_OK) << v.where();
        EXPECT_EQ(encoded.bytes, der) << v.where();
        EXPECT_TRUE(PackageReads(encoded.bytes)) << v.where();
        EXPECT_EQ(Decode(der).bytes, raw) << v.where();
      },
      "Encode");
}

TEST(Sm2Q1DecodeTest, TakesOtherEncodersForms) {
  smx::test::VectorFile(kVectors).ForEach(
      {"Der", "Raw"}, {},
      [](const smx::test::Vector& v) {
        const Output decoded = Decode(v.Bytes("Der"));
        ASSERT_EQ(decoded.result, QUZO_OK) << v.where();
        EXPECT_EQ(decoded.bytes, v.Bytes("Raw")) << v.where();
      },
      "Decode");
}

TEST(Sm2Q1DecodeTest, RefusesMalformedInput) {
  smx::test::VectorFile(kVectors).ForEach(
      {"Der", "Result"}, {},
      [](const smx::test::Vector& v) {
        ASSERT_EQ(v.Text("Result"), "QUZO_E_FAIL") << v.where();
        EXPECT_EQ(Decode(v.Bytes("Der")).result, QUZO_E_FAIL) << v.where();
      },
      "Refuse");
}

// Leading octets that matter to an INTEGER's form: zeros to drop, a top bit
// that needs the sign octet, or neither.
Bytes Half(std::mt19937& rng) {
  Bytes h(32);
  for (auto& b : h) b = static_cast<uint8_t>(rng());
  switch (rng() % 4) {
    case 0:
      h[0] |= 0x80;
      break;
    case 1:
      h[0] &= 0x7f;
      break;
    case 2:
      h[0] = 0;
      h[1] |= 0x80;
      break;
    default:
      for (size_t i = 0, zeros = rng() % 4 + 1; i < zeros; ++i) h[i] = 0;
      break;
  }
  return h;
}

TEST(Sm2Q1EncodeTest, SeededSignaturesMatchThePackage) {
  std::mt19937 rng(20261212);
  for (int i = 0; i < 400; ++i) {
    Bytes rs = Half(rng);
    const Bytes s = Half(rng);
    rs.insert(rs.end(), s.begin(), s.end());
    const Output encoded = Encode(rs);
    ASSERT_EQ(encoded.result, QUZO_OK);
    const std::optional<Bytes> expected = PackageDer(rs);
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(encoded.bytes, *expected) << smx::test::ToHex(rs);
    EXPECT_TRUE(PackageReads(encoded.bytes)) << smx::test::ToHex(rs);
    if (encoded.bytes.size() >= 66) {
      EXPECT_EQ(Decode(encoded.bytes).bytes, rs) << smx::test::ToHex(rs);
    }
  }
}

TEST(Sm2Q1NodeTest, HalvesOfOtherLengthsAreNumbers) {
  // The node takes r and s of 0 to 64 bytes as unsigned numbers: no bytes
  // is 0, and leading zero octets are dropped whatever the length.
  const Bytes r = {0x00, 0x00, 0x00, 0x9f};
  NodeEx* node = nullptr;
  ASSERT_EQ(ConstructNode_SM2Q1(r.data(), static_cast<int>(r.size()), nullptr, 0, &node), QUZO_OK);
  const NodePtr tree(node);
  const Encoded encoded = EncodeMemory(tree.get());
  ASSERT_EQ(encoded.result, QUZO_OK);
  EXPECT_EQ(encoded.bytes, (Bytes{0x30, 0x07, 0x02, 0x02, 0x00, 0x9f, 0x02, 0x01, 0x00}));

  const Bytes long_half(65, 1);
  EXPECT_EQ(ConstructNode_SM2Q1(long_half.data(), 65, r.data(), 4, &node), QUZO_E_INVALIDARG);
  EXPECT_EQ(ConstructNode_SM2Q1(r.data(), -1, r.data(), 4, &node), QUZO_E_INVALIDARG);
  EXPECT_EQ(ConstructNode_SM2Q1(nullptr, 4, r.data(), 4, &node), QUZO_E_INVALIDARG);
  EXPECT_EQ(ConstructNode_SM2Q1(r.data(), 4, r.data(), 4, nullptr), QUZO_E_INVALIDARG);
  u8* der = nullptr;
  int len = 0;
  EXPECT_EQ(Encode_SM2Q1(r.data(), 4, r.data(), 4, nullptr, &len), QUZO_E_INVALIDARG);
  EXPECT_EQ(Decode_SM2Q1(nullptr, 70, &der, &len), QUZO_E_INVALIDARG);
  EXPECT_EQ(Decode_SM2Q1(r.data(), 4, nullptr, &len), QUZO_E_INVALIDARG);
  EXPECT_EQ(der, nullptr);
}

}  // namespace
}  // namespace smkernel::test
