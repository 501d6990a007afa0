// SM2Cipher against independent encodings: the package's generic DER coder
// (sm2_test_util's CipherToDer/CipherFromDer) for seeded random ciphertexts
// and for coordinates written with leading 00 octets, and the package's own
// SM2 encryption (provider=default), whose output is the same SEQUENCE.
// Hostile encodings are refused.
#include "crypto/sm/asn1/sm2_cipher.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/crypto/sm/asn1/der_test_util.h"
#include "tests/crypto/sm/sm2/sm2_test_util.h"

namespace smx::test {
namespace {

struct CipherFree {
  void operator()(SM2Cipher* p) const { SM2Cipher_free(p); }
};
using CipherPtr = std::unique_ptr<SM2Cipher, CipherFree>;

CipherPtr Decode(const std::vector<uint8_t>& der) {
  return CipherPtr(DecodeAll(d2i_SM2Cipher, SM2Cipher_free, der));
}

std::vector<uint8_t> Octets(const ASN1_OCTET_STRING* s) {
  const unsigned char* data = ASN1_STRING_get0_data(s);
  return {data, data + ASN1_STRING_length(s)};
}

// 04 || x1 || y1 || C2 || C3 from the decoded fields, coordinates left-padded.
std::vector<uint8_t> RawForm(const SM2Cipher& cipher) {
  return Concat({{0x04},
                 Pad32(cipher.XCoordinate),
                 Pad32(cipher.YCoordinate),
                 Octets(cipher.cipherText),
                 Octets(cipher.HASH)});
}

// Fills a new SM2Cipher from the raw form.
CipherPtr FromRawForm(const std::vector<uint8_t>& raw) {
  CipherPtr cipher(SM2Cipher_new());
  const size_t msg_len = raw.size() - 97;
  if (!cipher || BN_bin2bn(raw.data() + 1, 32, cipher->XCoordinate) == nullptr ||
      BN_bin2bn(raw.data() + 33, 32, cipher->YCoordinate) == nullptr ||
      !ASN1_OCTET_STRING_set(cipher->cipherText, raw.data() + 65, static_cast<int>(msg_len)) ||
      !ASN1_OCTET_STRING_set(cipher->HASH, raw.data() + 65 + msg_len, 32)) {
    ADD_FAILURE() << "building an SM2Cipher failed";
    return nullptr;
  }
  return cipher;
}

// A random ciphertext whose x1 and y1 start with the given octets (to reach
// the INTEGER forms with a 00 in front and with fewer than 32 octets).
struct RandomCase {
  const char* name;
  size_t msg_len;
  std::vector<uint8_t> x_prefix, y_prefix;
  size_t x_integer_len;  // content octets of XCoordinate's INTEGER; 0: don't check
};

void PrintTo(const RandomCase& c, std::ostream* os) { *os << c.name; }

const RandomCase kRandomCases[] = {
    {"one_byte_message", 1, {0x12}, {0x34}, 32},
    {"x_top_bit_set", 16, {0x80}, {0x7f}, 33},
    {"x_all_ones_prefix", 32, {0xff, 0xff}, {0x00, 0x80}, 33},
    {"x_leading_zero", 33, {0x00, 0x7f}, {0x00, 0x00, 0x01}, 31},
    {"x_two_leading_zeros", 100, {0x00, 0x00, 0x80}, {0x81}, 31},
    {"x_leading_zero_then_top_bit", 7, {0x00, 0x80}, {0x00}, 32},
    {"long_message", 4099, {}, {}, 0},
};

class Sm2CipherRandomTest : public ::testing::TestWithParam<RandomCase> {};

TEST_P(Sm2CipherRandomTest, MatchesThePackagesDerAndRoundTrips) {
  const RandomCase& c = GetParam();
  for (uint32_t seed = 1; seed <= 50; ++seed) {
    std::vector<uint8_t> raw = RandomBytes(c.msg_len + 97, seed * 7919 + static_cast<uint32_t>(c.msg_len));
    raw[0] = 0x04;
    std::copy(c.x_prefix.begin(), c.x_prefix.end(), raw.begin() + 1);
    std::copy(c.y_prefix.begin(), c.y_prefix.end(), raw.begin() + 33);

    CipherPtr built = FromRawForm(raw);
    ASSERT_TRUE(built);
    const std::vector<uint8_t> der = Encode(i2d_SM2Cipher, built.get());
    ASSERT_EQ(Bytes(der), Bytes(CipherToDer(raw))) << "seed " << seed;
    if (c.x_integer_len != 0) {
      // SEQUENCE header, then 02 len: the length octet of XCoordinate.
      const size_t x_len_at = der[1] < 0x80 ? 3 : 3 + (der[1] & 0x7f);
      EXPECT_EQ(der[x_len_at], c.x_integer_len) << "seed " << seed;
    }

    CipherPtr decoded = Decode(der);
    ASSERT_TRUE(decoded) << "seed " << seed;
    EXPECT_EQ(Bytes(RawForm(*decoded)), Bytes(raw)) << "seed " << seed;
    EXPECT_EQ(Bytes(Encode(i2d_SM2Cipher, decoded.get())), Bytes(der)) << "seed " << seed;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Sm2CipherRandomTest, ::testing::ValuesIn(kRandomCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The package's SM2 encryption writes the same SEQUENCE: decoding it and
// encoding it again gives its bytes back, and the fields are those the
// package's generic decoder sees.
TEST(Sm2CipherPackageTest, ReEncodesThePackagesCiphertexts) {
  KeyPair key = PackageGeneratedKey();
  ASSERT_TRUE(key.pkey);
  for (const size_t len : {1, 2, 31, 32, 33, 100, 1000}) {
    for (uint32_t i = 0; i < 20; ++i) {
      const std::vector<uint8_t> msg = RandomBytes(len, static_cast<uint32_t>(len) * 1000 + i);
      const std::vector<uint8_t> der = PackageEncrypt(key.pkey.get(), msg);
      ASSERT_FALSE(der.empty());
      CipherPtr decoded = Decode(der);
      ASSERT_TRUE(decoded) << ToHex(der);
      EXPECT_EQ(Bytes(Encode(i2d_SM2Cipher, decoded.get())), Bytes(der));
      const std::optional<std::vector<uint8_t>> raw = CipherFromDer(der);
      ASSERT_TRUE(raw.has_value());
      EXPECT_EQ(Bytes(RawForm(*decoded)), Bytes(*raw));
      EXPECT_EQ(ASN1_STRING_length(decoded->cipherText), static_cast<int>(len));
    }
  }
}

const std::vector<uint8_t> kHash32(32, 0x33);
const std::vector<uint8_t> kOne = {0x01};

struct HostileCase {
  const char* name;
  std::vector<uint8_t> der;
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

const HostileCase kHostile[] = {
    {"x_negative", Seq({Tlv(0x02, {0x80}), Tlv(0x02, kOne), Tlv(0x04, kHash32), Tlv(0x04, kOne)})},
    {"x_minus_one", Seq({Tlv(0x02, {0xff}), Tlv(0x02, kOne), Tlv(0x04, kHash32), Tlv(0x04, kOne)})},
    {"x_negative_32_octets",
     Seq({Tlv(0x02, Cat({{0x80}, std::vector<uint8_t>(31, 0)})), Tlv(0x02, kOne), Tlv(0x04, kHash32),
          Tlv(0x04, kOne)})},
    {"y_zero_then_2_to_256",
     Seq({Tlv(0x02, kOne), Tlv(0x02, Cat({{0x00, 0x01}, std::vector<uint8_t>(32, 0)})), Tlv(0x04, kHash32),
          Tlv(0x04, kOne)})},
    {"x_empty", Seq({Tlv(0x02, {}), Tlv(0x02, kOne), Tlv(0x04, kHash32), Tlv(0x04, kOne)})},
    {"x_33_significant_octets",
     Seq({Tlv(0x02, Cat({{0x01}, std::vector<uint8_t>(32, 0)})), Tlv(0x02, kOne), Tlv(0x04, kHash32),
          Tlv(0x04, kOne)})},
    {"hash_31_octets", Seq({Tlv(0x02, kOne), Tlv(0x02, kOne), Tlv(0x04, std::vector<uint8_t>(31, 1)), Tlv(0x04, kOne)})},
    {"hash_33_octets", Seq({Tlv(0x02, kOne), Tlv(0x02, kOne), Tlv(0x04, std::vector<uint8_t>(33, 1)), Tlv(0x04, kOne)})},
    {"three_elements", Seq({Tlv(0x02, kOne), Tlv(0x02, kOne), Tlv(0x04, kHash32)})},
    {"five_elements", Seq({Tlv(0x02, kOne), Tlv(0x02, kOne), Tlv(0x04, kHash32), Tlv(0x04, kOne), Tlv(0x04, kOne)})},
    {"hash_and_text_swapped_tags",
     Seq({Tlv(0x02, kOne), Tlv(0x02, kOne), Tlv(0x02, kOne), Tlv(0x04, kHash32), Tlv(0x04, kOne)})},
    {"x_as_octet_string", Seq({Tlv(0x04, kOne), Tlv(0x02, kOne), Tlv(0x04, kHash32), Tlv(0x04, kOne)})},
    {"set_not_sequence", Tlv(0x31, Cat({Tlv(0x02, kOne), Tlv(0x02, kOne), Tlv(0x04, kHash32), Tlv(0x04, kOne)}))},
    {"truncated", [] {
       std::vector<uint8_t> der = Seq({Tlv(0x02, kOne), Tlv(0x02, kOne), Tlv(0x04, kHash32), Tlv(0x04, kOne)});
       der.pop_back();
       return der;
     }()},
    {"empty", {}},
};

class Sm2CipherHostileTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(Sm2CipherHostileTest, IsRefused) {
  const std::vector<uint8_t>& der = GetParam().der;
  const unsigned char* p = der.data();
  CipherPtr decoded(d2i_SM2Cipher(nullptr, &p, static_cast<long>(der.size())));
  EXPECT_FALSE(decoded);
  EXPECT_EQ(p, der.data()) << "the cursor moved on failure";
}

INSTANTIATE_TEST_SUITE_P(Cases, Sm2CipherHostileTest, ::testing::ValuesIn(kHostile),
                         [](const auto& info) { return std::string(info.param.name); });

// Coordinates kept with leading 00 octets, as coders write them that put
// the 32 octets of a coordinate down as they stand, or a 00 octet and then
// the 32 whatever the top bit: read as the numbers they are, and written
// back minimal, as the package's generic coder writes them.
struct PaddedCase {
  const char* name;
  std::vector<uint8_t> x_prefix, y_prefix;  // first octets of x1 and y1
  bool x_zero_first, y_zero_first;          // a 00 octet before the 32
};

void PrintTo(const PaddedCase& c, std::ostream* os) { *os << c.name; }

const PaddedCase kPaddedCases[] = {
    {"x_32_octets_leading_zero", {0x00, 0x7f}, {0x12}, false, false},
    {"x_32_octets_two_leading_zeros", {0x00, 0x00, 0x01}, {0x12}, false, false},
    {"x_33_octets_zero_then_clear_top_bit", {0x12}, {0x12}, true, false},
    {"both_33_octets_zero_then_zero", {0x00, 0x80}, {0x00, 0x05}, true, true},
    {"y_33_octets_top_bit_set", {0x00, 0x7f}, {0x80}, false, true},
};

class Sm2CipherPaddedTest : public ::testing::TestWithParam<PaddedCase> {};

TEST_P(Sm2CipherPaddedTest, ReadsTheNumbersAndWritesThemMinimal) {
  const PaddedCase& c = GetParam();
  std::vector<uint8_t> raw = RandomBytes(5 + 97, 1234);
  raw[0] = 0x04;
  std::copy(c.x_prefix.begin(), c.x_prefix.end(), raw.begin() + 1);
  std::copy(c.y_prefix.begin(), c.y_prefix.end(), raw.begin() + 33);
  const std::vector<uint8_t> x(raw.begin() + 1, raw.begin() + 33);
  const std::vector<uint8_t> y(raw.begin() + 33, raw.begin() + 65);
  const std::vector<uint8_t> c2(raw.begin() + 65, raw.begin() + 70);
  const std::vector<uint8_t> c3(raw.begin() + 70, raw.end());
  const std::vector<uint8_t> der =
      Seq({Tlv(0x02, c.x_zero_first ? Cat({{0x00}, x}) : x), Tlv(0x02, c.y_zero_first ? Cat({{0x00}, y}) : y),
           Tlv(0x04, c3), Tlv(0x04, c2)});
  CipherPtr decoded = Decode(der);
  ASSERT_TRUE(decoded) << ToHex(der);
  EXPECT_EQ(Bytes(RawForm(*decoded)), Bytes(raw));
  EXPECT_EQ(Bytes(Encode(i2d_SM2Cipher, decoded.get())), Bytes(CipherToDer(raw)));
}

INSTANTIATE_TEST_SUITE_P(Cases, Sm2CipherPaddedTest, ::testing::ValuesIn(kPaddedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The well-formed neighbour of the hostile cases decodes, so they fail for
// the reason they name.
TEST(Sm2CipherHostileTest, WellFormedNeighbourDecodes) {
  EXPECT_TRUE(Decode(Seq({Tlv(0x02, kOne), Tlv(0x02, {0x00, 0x80}), Tlv(0x04, kHash32), Tlv(0x04, kOne)})));
  EXPECT_TRUE(Decode(Seq({Tlv(0x02, {0x00}), Tlv(0x02, kOne), Tlv(0x04, kHash32), Tlv(0x04, {})})));
  EXPECT_TRUE(Decode(Seq({Tlv(0x02, Cat({{0x7f}, std::vector<uint8_t>(31, 0)})), Tlv(0x02, kOne),
                          Tlv(0x04, kHash32), Tlv(0x04, kOne)})));
  EXPECT_TRUE(Decode(Seq({Tlv(0x02, kOne), Tlv(0x02, Cat({{0x00, 0x00}, std::vector<uint8_t>(32, 0xff)})),
                          Tlv(0x04, kHash32), Tlv(0x04, kOne)})));
}

TEST(Sm2CipherEncodeTest, RefusesWhatCannotBeACiphertext) {
  std::vector<uint8_t> raw = RandomBytes(97 + 5, 42);
  raw[0] = 0x04;
  {
    CipherPtr cipher = FromRawForm(raw);
    BN_set_negative(cipher->YCoordinate, 1);
    EXPECT_TRUE(Encode(i2d_SM2Cipher, cipher.get()).empty());
  }
  {
    CipherPtr cipher = FromRawForm(raw);
    ASSERT_TRUE(ASN1_OCTET_STRING_set(cipher->HASH, raw.data(), 31));
    EXPECT_TRUE(Encode(i2d_SM2Cipher, cipher.get()).empty());
  }
  {
    CipherPtr cipher = FromRawForm(raw);
    ASSERT_TRUE(BN_lshift(cipher->XCoordinate, cipher->XCoordinate, 8));
    ASSERT_TRUE(BN_set_bit(cipher->XCoordinate, 256));
    EXPECT_TRUE(Encode(i2d_SM2Cipher, cipher.get()).empty());
  }
}

}  // namespace
}  // namespace smx::test
