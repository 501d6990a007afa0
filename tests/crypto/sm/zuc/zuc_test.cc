// Word-level ZUC-128: the published keystream words, the batched generator
// against the one-word step, and the 128-EEA3 IV builder.
#include "crypto/sm/zuc/zuc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "tests/support/vector_file.h"

namespace smx {
namespace {

using test::Vector;
using test::VectorFile;

constexpr char kVectors[] = "crypto/sm/vectors/zuc.txt";

std::vector<uint32_t> Words(const std::vector<uint8_t>& bytes) {
  std::vector<uint32_t> words;
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    words.push_back(static_cast<uint32_t>(bytes[i]) << 24 | static_cast<uint32_t>(bytes[i + 1]) << 16 |
                    static_cast<uint32_t>(bytes[i + 2]) << 8 | bytes[i + 3]);
  }
  return words;
}

bool SameState(const ZucState& a, const ZucState& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

TEST(ZucWordTest, InitializeThenNextKeyGivesPublishedWords) {
  VectorFile(kVectors).ForEach(
      {"Key", "IV", "Keystream"}, {},
      [](const Vector& v) {
        const auto key = v.Bytes("Key");
        const auto iv = v.Bytes("IV");
        const auto expected = Words(v.Bytes("Keystream"));
        ASSERT_EQ(key.size(), kZucKeyLen);
        ASSERT_EQ(iv.size(), kZucIvLen);

        uint32_t s[16], r1, r2, x0, x1, x2, x3;
        _ZUC_Initialize(key.data(), iv.data(), s, &r1, &r2, &x0, &x1, &x2, &x3);
        std::vector<uint32_t> got;
        for (size_t i = 0; i < expected.size(); ++i) {
          got.push_back(_ZUC_NextKey(s, &r1, &r2, &x0, &x1, &x2, &x3));
        }
        EXPECT_EQ(got, expected);

        // The same words through the array interface.
        _ZUC_Initialize(key.data(), iv.data(), s, &r1, &r2, &x0, &x1, &x2, &x3);
        std::vector<uint32_t> array(expected.size());
        uint32_t* out = array.data();
        ASSERT_EQ(_ZUC_GenerateKeyStream(s, &r1, &r2, &x0, &x1, &x2, &x3, &out,
                                         static_cast<uint32_t>(array.size())),
                  1);
        EXPECT_EQ(array, expected);
      },
      "Keystream");
}

// Every cell of the LFSR stays in 1..2^31 - 1 however long the run: a value
// outside that range would mean a broken modular reduction.
TEST(ZucWordTest, CellsStayInRange) {
  ZucState st;
  const uint8_t key[16] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                           0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  ZucInitState(&st, key, key);
  std::vector<uint32_t> words(4096);
  for (int round = 0; round < 16; ++round) {
    ZucGenerateWords(&st, words.data(), words.size());
    for (uint32_t cell : st.s) {
      ASSERT_GE(cell, 1u);
      ASSERT_LE(cell, 0x7fffffffu);
    }
  }
}

// The fast initialisation and the batched generator (sixteen unrolled steps
// on a ring of cells, 64-bit feedback sums) must match the step-by-step
// functions word for word and leave the same 22 state words behind, since
// the byte-level context mixes both paths.
class ZucBatchTest : public ::testing::TestWithParam<size_t> {};

TEST_P(ZucBatchTest, BatchEqualsSingleSteps) {
  const size_t num_words = GetParam();
  std::mt19937 rng(static_cast<uint32_t>(num_words));
  uint8_t key[16], iv[16];
  for (auto& b : key) b = static_cast<uint8_t>(rng());
  for (auto& b : iv) b = static_cast<uint8_t>(rng());

  ZucState batched, single;
  ZucInitState(&batched, key, iv);
  _ZUC_Initialize(key, iv, single.s, &single.r1, &single.r2, &single.x0, &single.x1, &single.x2, &single.x3);
  ASSERT_TRUE(SameState(batched, single));

  std::vector<uint32_t> got(num_words), expected(num_words);
  ZucGenerateWords(&batched, got.data(), num_words);
  for (size_t i = 0; i < num_words; ++i) {
    expected[i] =
        _ZUC_NextKey(single.s, &single.r1, &single.r2, &single.x0, &single.x1, &single.x2, &single.x3);
  }
  EXPECT_EQ(got, expected);
  EXPECT_TRUE(SameState(batched, single));
}

INSTANTIATE_TEST_SUITE_P(Lengths, ZucBatchTest, ::testing::Values(1, 15, 16, 17, 32, 47, 100, 1000));

TEST(ZucWordTest, GenerateKeyStreamRefusesMissingArray) {
  const uint8_t key[16] = {};
  uint32_t s[16], r1, r2, x0, x1, x2, x3;
  _ZUC_Initialize(key, key, s, &r1, &r2, &x0, &x1, &x2, &x3);
  uint32_t before[16];
  std::memcpy(before, s, sizeof(s));

  uint32_t* null_array = nullptr;
  EXPECT_EQ(_ZUC_GenerateKeyStream(s, &r1, &r2, &x0, &x1, &x2, &x3, nullptr, 4), 0);
  EXPECT_EQ(_ZUC_GenerateKeyStream(s, &r1, &r2, &x0, &x1, &x2, &x3, &null_array, 4), 0);
  EXPECT_EQ(std::memcmp(before, s, sizeof(s)), 0);
  // No words asked for: nothing to write, nothing to check.
  EXPECT_EQ(_ZUC_GenerateKeyStream(s, &r1, &r2, &x0, &x1, &x2, &x3, &null_array, 0), 1);
  EXPECT_EQ(std::memcmp(before, s, sizeof(s)), 0);
}

// The IV is handed out through new[]; the test owns it through unique_ptr, so
// the leak checker of the sanitizer build proves it is released.
struct ExtendCase {
  const char* name;
  uint32_t count;
  uint32_t bearer;
  uint32_t direction;
  bool ok;
};

class ZucExtendToIvTest : public ::testing::TestWithParam<ExtendCase> {};

TEST_P(ZucExtendToIvTest, BuildsOrRefuses) {
  const ExtendCase& c = GetParam();
  uint8_t sentinel = 0;
  uint8_t* iv = &sentinel;
  const int rc = _ZUC_ExtendtoIV(c.count, c.bearer, c.direction, &iv);
  if (!c.ok) {
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(iv, &sentinel);
    return;
  }
  ASSERT_EQ(rc, 1);
  ASSERT_NE(iv, &sentinel);
  std::unique_ptr<uint8_t[]> owned(iv);
  const uint8_t half[8] = {static_cast<uint8_t>(c.count >> 24),
                           static_cast<uint8_t>(c.count >> 16),
                           static_cast<uint8_t>(c.count >> 8),
                           static_cast<uint8_t>(c.count),
                           static_cast<uint8_t>(c.bearer << 3 | c.direction << 2),
                           0,
                           0,
                           0};
  EXPECT_EQ(std::memcmp(owned.get(), half, 8), 0);
  EXPECT_EQ(std::memcmp(owned.get() + 8, half, 8), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ZucExtendToIvTest,
                         ::testing::Values(ExtendCase{"Zero", 0, 0, 0, true},
                                           ExtendCase{"WidestFields", 0xffffffff, 0x1f, 1, true},
                                           ExtendCase{"DownlinkBearer5", 0x01020304, 5, 1, true},
                                           ExtendCase{"BearerTooWide", 1, 0x20, 0, false},
                                           ExtendCase{"DirectionTooWide", 1, 0, 2, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ZucWordTest, ExtendToIvRefusesNullOutput) { EXPECT_EQ(_ZUC_ExtendtoIV(1, 2, 0, nullptr), 0); }

}  // namespace
}  // namespace smx
