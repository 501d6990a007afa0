// SM2 KDF: the published example, whole-byte output, refused lengths, and a
// differential test against the OpenSSL package's X9.63 KDF with SM3.
#include "crypto/sm/kdf/sm2_kdf.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <climits>
#include <cstring>
#include <vector>

#include "crypto/sm/common/unique_ptr.h"
#include "tests/crypto/sm/sm3/test_helpers.h"
#include "tests/support/vector_file.h"

namespace smx::test {
namespace {

// The prefill byte for output buffers. A byte still equal to it after a call counts as unwritten.
constexpr uint8_t kFill = 0xa5;

// The package's X9.63 KDF with SM3 and no shared information: the same
// construction, an independent implementation.
Bytes PackageKdf(const std::vector<uint8_t>& z, size_t out_len) {
  // If the fetch or the context creation fails, `ctx` is null. The test then records a failure and
  // returns an empty result, so later comparisons fail instead of crashing.
  UniquePtr<EVP_KDF> kdf(EVP_KDF_fetch(nullptr, "X963KDF", "provider=default"));
  UniquePtr<EVP_KDF_CTX> ctx(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr);
  if (!ctx) {
    ADD_FAILURE() << "the package's X963KDF is not available";
    return {};
  }
  // Non-const arrays and a copy of Z are used because the OSSL_PARAM constructors take non-const
  // pointers.
  char digest[] = "SM3";
  char props[] = "provider=default";
  std::vector<uint8_t> key = z;
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_PROPERTIES, props, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, key.data(), key.size()),
      OSSL_PARAM_construct_end(),
  };
  std::vector<uint8_t> out(out_len);
  if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) {
    ADD_FAILURE() << "the package's X963KDF failed";
    return {};
  }
  return out;
}

// Runs the KDF into a buffer of `buf_len` bytes prefilled with kFill.
struct KdfRun {
  int result;
  std::vector<uint8_t> buf;
};

// Passes null for an empty Z, so the KDF sees (nullptr, 0). Everything past the output stays at
// kFill for Untouched to check.
KdfRun RunKdf(const std::vector<uint8_t>& z, int klen, size_t buf_len) {
  KdfRun run{0, std::vector<uint8_t>(buf_len, kFill)};
  run.result =
      _SM2_KDF(z.empty() ? nullptr : z.data(), static_cast<unsigned int>(z.size()), klen, run.buf.data());
  return run;
}

// True when every byte from `from` to the end still holds kFill, and trivially true when `from`
// equals the size.
bool Untouched(const std::vector<uint8_t>& buf, size_t from) {
  for (size_t i = from; i < buf.size(); ++i) {
    if (buf[i] != kFill) return false;
  }
  return true;
}

TEST(Sm2KdfTest, PublishedExample) {
  VectorFile("crypto/sm/vectors/sm2_kdf.txt")
      .ForEach({"Z", "KLen", "Key"}, {"Msg", "C2"}, [](const Vector& v) {
        const std::vector<uint8_t> z = v.Bytes("Z");
        const int klen = static_cast<int>(v.Number("KLen"));
        const std::vector<uint8_t> key = v.Bytes("Key");
        ASSERT_EQ(key.size() * 8, static_cast<size_t>(klen));
        // Four spare bytes after the key let Untouched catch a write past klen / 8 bytes.
        const KdfRun run = RunKdf(z, klen, key.size() + 4);
        ASSERT_EQ(run.result, 1);
        EXPECT_EQ(Bytes(run.buf.data(), key.size()), Bytes(key));
        EXPECT_TRUE(Untouched(run.buf, key.size()));
        if (v.Has("Msg")) {
          // The example's ciphertext part C2 = M xor t.
          const std::vector<uint8_t> msg = v.Bytes("Msg");
          std::vector<uint8_t> c2(msg.size());
          // C2 is recomputed by XORing the message with the leading key-stream bytes.
          for (size_t i = 0; i < msg.size(); ++i) c2[i] = msg[i] ^ run.buf[i];
          EXPECT_EQ(Bytes(c2), Bytes(v.Bytes("C2")));
        }
      });
}

TEST(Sm2KdfTest, NonPositiveLengthFailsAndWritesNothing) {
  const std::vector<uint8_t> z = RandomBytes(32, 1);
  // Zero and negative lengths, down to INT_MIN, must return 0 and leave all 64 bytes at kFill.
  for (const int klen : {0, -1, -8, -256, INT_MIN}) {
    const KdfRun run = RunKdf(z, klen, 64);
    EXPECT_EQ(run.result, 0) << klen;
    EXPECT_TRUE(Untouched(run.buf, 0)) << klen;
  }
}

// A null output buffer is refused, and so is a null Z with a non-zero length, which also leaves
// the output untouched.
TEST(Sm2KdfTest, RefusesMissingBuffers) {
  const std::vector<uint8_t> z = RandomBytes(32, 2);
  EXPECT_EQ(_SM2_KDF(z.data(), 32, 256, nullptr), 0);
  std::vector<uint8_t> out(32, kFill);
  EXPECT_EQ(_SM2_KDF(nullptr, 32, 256, out.data()), 0);
  EXPECT_TRUE(Untouched(out, 0));
}

// Only whole bytes are written: floor(klen / 8) of them, taken from the
// ceil(klen / 256) hash blocks.
struct LengthCase {
  int klen;
  size_t bytes_written;
};

// Lets gtest name the klen in failure messages instead of dumping raw bytes.
void PrintTo(const LengthCase& c, std::ostream* os) { *os << "klen " << c.klen; }

class Sm2KdfLengthTest : public ::testing::TestWithParam<LengthCase> {};

TEST_P(Sm2KdfLengthTest, WritesWholeBytesOnly) {
  const LengthCase c = GetParam();
  const std::vector<uint8_t> z = RandomBytes(64, 3);
  const KdfRun run = RunKdf(z, c.klen, c.bytes_written + 40);
  ASSERT_EQ(run.result, 1);
  // The reference derives one byte more than the KDF writes, but only bytes_written bytes are
  // compared. The byte at index bytes_written must still be kFill.
  const Bytes want = PackageKdf(z, c.bytes_written + 1);
  ASSERT_EQ(want.data.size(), c.bytes_written + 1);
  EXPECT_EQ(Bytes(run.buf.data(), c.bytes_written), Bytes(want.data.data(), c.bytes_written));
  EXPECT_TRUE(Untouched(run.buf, c.bytes_written)) << "wrote past floor(klen / 8)";
}

// For example, klen 257 writes floor(257 / 8) = 32 bytes. klen 1 and 7 write nothing, yet the call
// still returns 1.
INSTANTIATE_TEST_SUITE_P(Lengths, Sm2KdfLengthTest,
                         ::testing::Values(LengthCase{1, 0}, LengthCase{7, 0}, LengthCase{8, 1},
                                           LengthCase{255, 31}, LengthCase{256, 32}, LengthCase{257, 32},
                                           LengthCase{264, 33}, LengthCase{512, 64}, LengthCase{513, 64},
                                           LengthCase{8 * 1000, 1000}),
                         [](const ::testing::TestParamInfo<LengthCase>& info) {
                           return "klen" + std::to_string(info.param.klen);
                         });

TEST(Sm2KdfTest, MatchesThePackageX963Kdf) {
  for (const size_t z_len : {1, 31, 32, 55, 56, 64, 65, 100, 300}) {
    const std::vector<uint8_t> z = RandomBytes(z_len, static_cast<uint32_t>(z_len));
    for (const size_t out_len : {1, 16, 31, 32, 33, 64, 65, 100, 1000}) {
      // klen is a whole number of bytes here, so the entire buffer is written and can be compared
      // directly with the reference.
      const KdfRun run = RunKdf(z, static_cast<int>(out_len * 8), out_len);
      ASSERT_EQ(run.result, 1);
      EXPECT_EQ(Bytes(run.buf), PackageKdf(z, out_len))
          << "Z of " << z_len << " bytes, " << out_len << " out";
    }
  }
}

// An empty Z hashes the counter alone: the first block is SM3(00 00 00 01).
TEST(Sm2KdfTest, EmptySecretHashesTheCounterAlone) {
  const uint8_t counter[] = {0, 0, 0, 1};
  const Bytes want = PackageSm3(counter, sizeof(counter));
  std::vector<uint8_t> out(32, kFill);
  ASSERT_EQ(_SM2_KDF(nullptr, 0, 256, out.data()), 1);
  EXPECT_EQ(Bytes(out), want);
  // A non-null pointer with zero length gives the same output as null, so only the length matters
  // here.
  const uint8_t unused = 0x77;
  std::vector<uint8_t> out2(32, kFill);
  ASSERT_EQ(_SM2_KDF(&unused, 0, 256, out2.data()), 1);
  EXPECT_EQ(Bytes(out2), want);
}

struct ZeroCase {
  const char* name;
  std::vector<uint8_t> buf;
  int len;
  int want;
  // When set, nullptr is passed instead of buf.data(), while len is passed unchanged.
  bool null_buf = false;
};

void PrintTo(const ZeroCase& c, std::ostream* os) { *os << c.name; }

class Sm2IsAllZeroTest : public ::testing::TestWithParam<ZeroCase> {};

TEST_P(Sm2IsAllZeroTest, Table) {
  const ZeroCase& c = GetParam();
  EXPECT_EQ(_SM2_IsAllZero(c.null_buf ? nullptr : c.buf.data(), c.len), c.want);
}

std::vector<uint8_t> ZerosThen(size_t zeros, const std::vector<uint8_t>& tail) {
  // Sized once and filled by index: g++ 12 at -O3 misreads vector::insert
  // here as an out-of-bounds copy (-Warray-bounds).
  std::vector<uint8_t> v(zeros + tail.size(), 0);
  for (size_t i = 0; i < tail.size(); ++i) v[zeros + i] = tail[i];
  return v;
}

// A length of zero or less counts as all zero whatever the buffer holds. Null with length 0 is
// zero, but null with length 4 returns 0. In OnlyTheLengthCounts, the 1 at index 31 lies outside
// the 31 bytes checked.
INSTANTIATE_TEST_SUITE_P(
    Cases, Sm2IsAllZeroTest,
    ::testing::Values(ZeroCase{"EmptyIsZero", {1}, 0, 1}, ZeroCase{"NegativeLengthIsZero", {1}, -5, 1},
                      ZeroCase{"NullEmptyIsZero", {}, 0, 1, true},
                      ZeroCase{"NullNonEmptyIsNot", {}, 4, 0, true}, ZeroCase{"OneZero", {0}, 1, 1},
                      ZeroCase{"ThirtyTwoZeros", ZerosThen(32, {}), 32, 1},
                      ZeroCase{"LastByteSet", ZerosThen(31, {1}), 32, 0},
                      ZeroCase{"FirstByteSet", {0x80, 0, 0, 0}, 4, 0},
                      ZeroCase{"OnlyTheLengthCounts", ZerosThen(31, {1}), 31, 1}),
    [](const ::testing::TestParamInfo<ZeroCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace smx::test
