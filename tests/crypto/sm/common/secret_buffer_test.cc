#include "crypto/sm/common/secret_buffer.h"

#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace smx {
namespace {

std::vector<uint8_t> Contents(const SecretBuffer& b) {
  return {b.data(), b.data() + b.size()};
}

TEST(SecretBufferTest, AppendGrowsAndKeepsBytes) {
  SecretBuffer b;
  std::vector<uint8_t> expected;
  for (int i = 0; i < 300; ++i) {
    const uint8_t byte = static_cast<uint8_t>(i);
    b.Append({&byte, 1});
    expected.push_back(byte);
  }
  EXPECT_EQ(Contents(b), expected);
}

TEST(SecretBufferTest, ResizeZeroFillsAndShrinks) {
  const uint8_t bytes[] = {1, 2, 3};
  SecretBuffer b{std::span<const uint8_t>(bytes)};
  b.Resize(5);
  EXPECT_EQ(Contents(b), (std::vector<uint8_t>{1, 2, 3, 0, 0}));
  b.Resize(1);
  EXPECT_EQ(Contents(b), (std::vector<uint8_t>{1}));
  // Growing again within the old capacity shows zeros, not the old bytes.
  b.Resize(3);
  EXPECT_EQ(Contents(b), (std::vector<uint8_t>{1, 0, 0}));
}

TEST(SecretBufferTest, CopyMoveAndCompare) {
  const uint8_t bytes[] = {9, 8, 7};
  SecretBuffer a{std::span<const uint8_t>(bytes)};
  SecretBuffer copy(a);
  EXPECT_TRUE(copy.Equals(bytes));
  SecretBuffer moved(std::move(copy));
  EXPECT_TRUE(moved.Equals(bytes));
  EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): moved-from is empty
  const uint8_t other[] = {9, 8, 6};
  EXPECT_FALSE(moved.Equals(other));
  EXPECT_FALSE(moved.Equals({bytes, 2}));
  moved.Clear();
  EXPECT_TRUE(moved.empty());
  EXPECT_TRUE(moved.Equals({}));
}

// A flat interface hands the storage out without a copy: the receiver gets
// the contents, zeros after them (the bytes a shrink cut off included), and
// the buffer keeps nothing.
TEST(SecretBufferTest, ReleaseHandsOverContentsFollowedByZeros) {
  const uint8_t bytes[] = {5, 6, 7, 8, 9, 10};
  SecretBuffer b{std::span<const uint8_t>(bytes)};
  b.Resize(2);
  const uint8_t* storage = b.data();
  std::unique_ptr<uint8_t[]> raw(b.Release());
  EXPECT_EQ(raw.get(), storage);
  EXPECT_EQ(std::vector<uint8_t>(raw.get(), raw.get() + 6), (std::vector<uint8_t>{5, 6, 0, 0, 0, 0}));
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(b.data(), nullptr);
  // The buffer is usable again and no longer shares the released storage.
  b.Append(bytes);
  EXPECT_NE(b.data(), raw.get());
  EXPECT_TRUE(b.Equals(bytes));
}

TEST(SecretBufferTest, ReleaseWithoutStorageGivesAnEmptyArray) {
  SecretBuffer b;
  std::unique_ptr<uint8_t[]> raw(b.Release());
  EXPECT_NE(raw.get(), nullptr);
}

}  // namespace
}  // namespace smx
