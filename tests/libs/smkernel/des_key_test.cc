// DES keys for 3DES: odd parity, the weak and semi-weak keys of FIPS 74
// (checked for what makes them weak with the package's DES), and drawing
// keys from a scripted random source.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "libs/smkernel/DesKey.h"
#include "libs/smkernel/SMKernel.h"
#include "tests/libs/smkernel/kernel_test_io.h"
#include "tests/support/vector_file.h"

namespace {

using smkernel::test::Bytes;
using smx::test::ToHex;
using DesKey = std::array<uint8_t, smkernel::kDesKeyLen>;

class DesKeyTest : public ::testing::Test {
 protected:
  // The package's single DES comes from "legacy", which the kernel loads.
  void SetUp() override { ASSERT_EQ(SMKernelInitialize(), QUZO_OK); }
  void TearDown() override { EXPECT_EQ(SMKernelUninitialize(), QUZO_OK); }
};

DesKey ToKey(const Bytes& bytes) {
  DesKey key{};
  EXPECT_EQ(bytes.size(), key.size());
  std::copy_n(bytes.begin(), std::min(bytes.size(), key.size()), key.begin());
  return key;
}

bool IsWeak(const DesKey& key) { return smkernel::IsDesWeakKey(key); }

// The first block of the package's DES-ECB encryption of `block` under `key`.
Bytes DesBlock(const DesKey& key, const Bytes& block) {
  const auto out = smkernel::test::PackageCipher("DES-ECB", "provider=legacy", true, key, {}, block);
  EXPECT_TRUE(out.has_value());
  return out ? Bytes(out->begin(), out->begin() + 8) : Bytes();
}

// Every key of the table is recognised, whatever its parity bits, and no key
// one key bit away from it is.
void ExpectRecognised(const DesKey& key) {
  EXPECT_TRUE(IsWeak(key));
  DesKey flipped_parity = key;
  for (uint8_t& b : flipped_parity) b ^= 1;
  EXPECT_TRUE(IsWeak(flipped_parity));
  for (size_t byte = 0; byte < key.size(); ++byte) {
    for (int bit = 1; bit < 8; ++bit) {
      DesKey neighbour = key;
      neighbour[byte] ^= static_cast<uint8_t>(1u << bit);
      EXPECT_FALSE(IsWeak(neighbour)) << "byte " << byte << " bit " << bit;
    }
  }
}

TEST_F(DesKeyTest, WeakKeysAreTheirOwnInverse) {
  const smx::test::VectorFile file("libs/smkernel/vectors/des_weak_keys.txt");
  file.ForEach(
      {"Key"}, {},
      [](const smx::test::Vector& v) {
        SCOPED_TRACE(v.where());
        const DesKey key = ToKey(v.Bytes("Key"));
        ExpectRecognised(key);
        const Bytes block = smkernel::test::SeededBytes(8, 1);
        EXPECT_EQ(ToHex(DesBlock(key, DesBlock(key, block))), ToHex(block));
      },
      "Weak");
}

TEST_F(DesKeyTest, SemiWeakPairsInvertEachOther) {
  const smx::test::VectorFile file("libs/smkernel/vectors/des_weak_keys.txt");
  file.ForEach(
      {"Key", "Partner"}, {},
      [](const smx::test::Vector& v) {
        SCOPED_TRACE(v.where());
        const DesKey key = ToKey(v.Bytes("Key"));
        const DesKey partner = ToKey(v.Bytes("Partner"));
        ExpectRecognised(key);
        ExpectRecognised(partner);
        const Bytes block = smkernel::test::SeededBytes(8, 2);
        EXPECT_EQ(ToHex(DesBlock(partner, DesBlock(key, block))), ToHex(block));
        EXPECT_NE(ToHex(DesBlock(key, DesBlock(key, block))), ToHex(block));
      },
      "SemiWeak");
}

TEST_F(DesKeyTest, OrdinaryKeysAreNotWeak) {
  for (uint32_t seed = 0; seed < 1000; ++seed) {
    DesKey key = ToKey(smkernel::test::SeededBytes(8, seed));
    smkernel::SetDesOddParity(key);
    EXPECT_FALSE(IsWeak(key)) << ToHex(Bytes(key.begin(), key.end()));
  }
}

TEST_F(DesKeyTest, OddParityKeepsTheKeyBits) {
  for (int value = 0; value < 256; ++value) {
    DesKey key{};
    key.fill(static_cast<uint8_t>(value));
    smkernel::SetDesOddParity(key);
    for (const uint8_t b : key) {
      EXPECT_EQ(__builtin_popcount(b) % 2, 1) << value;
      EXPECT_EQ(b & 0xFE, value & 0xFE) << value;
    }
  }
}

// A random source that hands out the given keys in turn and counts calls.
struct ScriptedSource {
  std::vector<Bytes> draws;
  size_t calls = 0;

  smkernel::RandomSource Source() {
    return [this](std::span<uint8_t> out) {
      if (calls >= draws.size() || draws[calls].size() != out.size()) {
        return false;
      }
      std::copy(draws[calls].begin(), draws[calls].end(), out.begin());
      ++calls;
      return true;
    };
  }
};

Bytes WithParity(Bytes key) {
  smkernel::SetDesOddParity(std::span<uint8_t, 8>(key.data(), 8));
  return key;
}

// All-zero bytes become the weak key 0101...01 once the parity is set, and
// FE01... is semi-weak: both are drawn again.
TEST_F(DesKeyTest, DrawRefusesWeakKeys) {
  const Bytes good = {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0};
  ScriptedSource script{{Bytes(8, 0x00), {0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01}, good}};
  DesKey key{};
  ASSERT_TRUE(smkernel::DrawDesKey(key, script.Source()));
  EXPECT_EQ(script.calls, 3u);
  EXPECT_EQ(ToHex(Bytes(key.begin(), key.end())), ToHex(WithParity(good)));
}

TEST_F(DesKeyTest, DrawGivesUpOnBrokenSources) {
  ScriptedSource always_weak{std::vector<Bytes>(1000, Bytes(8, 0xFF))};
  DesKey key{};
  EXPECT_FALSE(smkernel::DrawDesKey(key, always_weak.Source()));
  EXPECT_LT(always_weak.calls, 1000u);

  ScriptedSource failing{{}};
  EXPECT_FALSE(smkernel::DrawDesKey(key, failing.Source()));
}

// K2 equal to K1, or K3 equal to K2, would make 3DES single DES: drawn again.
// K1 equal to K3 (two-key 3DES) stays.
TEST_F(DesKeyTest, Des3KeyHasNoEqualNeighbours) {
  const Bytes a = {0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe};
  const Bytes b = {0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x01};
  const Bytes c = {0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x01, 0x23};
  struct Case {
    std::vector<Bytes> draws;
    std::vector<Bytes> key;
  };
  const Case cases[] = {
      {{a, a, b, b, c}, {a, b, c}},
      {{a, b, a}, {a, b, a}},
  };
  for (const Case& test_case : cases) {
    ScriptedSource script{test_case.draws};
    std::array<uint8_t, smkernel::kDes3KeyLen> key{};
    ASSERT_TRUE(smkernel::DrawDes3Key(key, script.Source()));
    EXPECT_EQ(script.calls, test_case.draws.size());
    Bytes expected;
    for (const Bytes& part : test_case.key) {
      const Bytes with_parity = WithParity(part);
      expected.insert(expected.end(), with_parity.begin(), with_parity.end());
    }
    EXPECT_EQ(ToHex(Bytes(key.begin(), key.end())), ToHex(expected));
  }
}

}  // namespace
