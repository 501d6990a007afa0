// Hashing of buffers and FILE streams: the stream form equals the buffer form
// of the whole content whatever the stream's position and at every block
// boundary, both equal the package's digests, and streams that change size
// after they are measured.
#include "libs/smkernel/Hashing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "libs/smkernel/HashingInternal.h"
#include "libs/smkernel/SMKernel.h"
#include "tests/libs/smkernel/kernel_test_io.h"
#include "tests/support/vector_file.h"

namespace {

using smkernel::test::Bytes;
using smkernel::test::FilePtr;
using smx::test::ToHex;

class HashingTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(SMKernelInitialize(), QUZO_OK); }
  void TearDown() override { EXPECT_EQ(SMKernelUninitialize(), QUZO_OK); }
};

struct HashAlgorithm {
  int nid;
  const char* package_name;  // the package's digest, the independent check
  const char* properties;
};

// SM3 from the package's own implementation, selected explicitly.
constexpr HashAlgorithm kAlgorithms[] = {
    {4, "MD5", "provider=default"},      {64, "SHA1", "provider=default"},
    {672, "SHA256", "provider=default"}, {673, "SHA384", "provider=default"},
    {674, "SHA512", "provider=default"}, {922, "SM3", "provider=default"},
};

Bytes DataHash(const Bytes& data, int nid) {
  u8* hash = nullptr;
  int hash_len = 0;
  EXPECT_EQ(CalculateDataHash(data.data(), static_cast<int>(data.size()), nid, &hash, &hash_len), QUZO_OK);
  Bytes out(hash, hash + (hash != nullptr ? hash_len : 0));
  delete[] hash;
  return out;
}

// Hashes `file`; the code, and the hash on success.
QUZO_RESULT FileHash(FILE* file, int nid, Bytes* out) {
  u8* hash = nullptr;
  int hash_len = -7;
  const QUZO_RESULT result = CalculateFileHash(file, nid, &hash, &hash_len);
  if (result == QUZO_OK) {
    out->assign(hash, hash + hash_len);
    delete[] hash;
  } else {
    EXPECT_EQ(hash, nullptr);
    EXPECT_EQ(hash_len, -7);
  }
  return result;
}

struct FileCase {
  HashAlgorithm algorithm;
  size_t size;
};

class FileHashTest : public HashingTest, public ::testing::WithParamInterface<FileCase> {};

// The stream is positioned in the middle (or at the end, for sizes 0 and 1)
// before the call: the whole content is hashed all the same, across every
// block boundary, and the result is the package's digest.
TEST_P(FileHashTest, EqualsDataHashOfWholeContent) {
  const auto& [algorithm, size] = GetParam();
  const Bytes content = smkernel::test::SeededBytes(size, static_cast<uint32_t>(size) + 1);
  const Bytes expected = DataHash(content, algorithm.nid);
  const auto package = smkernel::test::PackageDigest(algorithm.package_name, algorithm.properties, content);
  ASSERT_TRUE(package.has_value());
  EXPECT_EQ(ToHex(expected), ToHex(*package));

  FilePtr file = smkernel::test::TempFileWith(content, static_cast<long>((size + 1) / 2));
  Bytes got;
  ASSERT_EQ(FileHash(file.get(), algorithm.nid, &got), QUZO_OK);
  EXPECT_EQ(ToHex(got), ToHex(expected));
  // Exactly the content was read: the stream is at its end.
  EXPECT_EQ(std::ftell(file.get()), static_cast<long>(size));
}

std::vector<FileCase> FileCases() {
  std::vector<FileCase> cases;
  for (const HashAlgorithm& algorithm : kAlgorithms) {
    for (const size_t size : {0, 1, 16383, 16384, 16385, 100000}) {
      cases.push_back({algorithm, size});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(SelectorsAndSizes, FileHashTest, ::testing::ValuesIn(FileCases()),
                         [](const auto& info) {
                           return std::to_string(info.param.algorithm.nid) + "_" +
                                  std::to_string(info.param.size);
                         });

struct ChangedStreamCase {
  size_t measured;
  size_t delivered;
  QUZO_RESULT result;
};

// A stream that grows after it was measured is hashed as measured (never
// the bytes appended, not even up to the next block boundary); one that
// shrinks is a read fault.
constexpr ChangedStreamCase kChangedStreams[] = {
    {0, 100, QUZO_OK},
    {100, 101, QUZO_OK},
    {100, 20000, QUZO_OK},
    {16384, 16385, QUZO_OK},
    {16390, 40000, QUZO_OK},
    {100, 99, QUZO_E_READ_FAULT},
    {16385, 16384, QUZO_E_READ_FAULT},
    {40000, 0, QUZO_E_READ_FAULT},
};

class ChangedStreamTest : public HashingTest, public ::testing::WithParamInterface<ChangedStreamCase> {};

TEST_P(ChangedStreamTest, HashesOnlyTheMeasuredSize) {
  const ChangedStreamCase& c = GetParam();
  const Bytes content = smkernel::test::SeededBytes(c.delivered, 7);
  FilePtr stream = smkernel::test::MeasuredStream(content, c.measured);
  Bytes got;
  ASSERT_EQ(FileHash(stream.get(), 672, &got), c.result);
  if (c.result == QUZO_OK) {
    const Bytes measured_part(content.begin(), content.begin() + static_cast<long>(c.measured));
    const auto expected = smkernel::test::PackageDigest("SHA256", "provider=default", measured_part);
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(ToHex(got), ToHex(*expected));
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, ChangedStreamTest, ::testing::ValuesIn(kChangedStreams),
                         [](const auto& info) {
                           return std::to_string(info.param.measured) + "_" +
                                  std::to_string(info.param.delivered);
                         });

// A stream the kernel can't read (opened for appending only) reports the
// stream's error, not a digest of nothing.
TEST_F(HashingTest, UnreadableStreamIsReadFault) {
  char path[] = "/tmp/smkernel_hashing_test_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "0123456789", 10), 10);
  close(fd);
  FilePtr file(std::fopen(path, "ab"));
  unlink(path);
  ASSERT_NE(file, nullptr);
  Bytes got;
  EXPECT_EQ(FileHash(file.get(), 64, &got), QUZO_E_READ_FAULT);
}

// An unseekable stream can't be measured: GetFileSize_Ex's code is passed up.
TEST_F(HashingTest, PipeIsRefusedByTheMeasurement) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "abc", 3), 3);
  close(fds[1]);
  FilePtr file(fdopen(fds[0], "rb"));
  ASSERT_NE(file, nullptr);
  Bytes got;
  EXPECT_EQ(FileHash(file.get(), 64, &got), QUZO_E_FAIL);
}

TEST_F(HashingTest, BadArgumentsAreRefusedWithoutOutput) {
  const u8 data[4] = {1, 2, 3, 4};
  u8* hash = nullptr;
  int hash_len = -7;
  EXPECT_EQ(CalculateDataHash(data, -1, 672, &hash, &hash_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(CalculateDataHash(data, INT32_MIN, 672, &hash, &hash_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(CalculateDataHash(nullptr, 4, 672, &hash, &hash_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(CalculateDataHash(data, 4, 672, nullptr, &hash_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(CalculateDataHash(data, 4, 672, &hash, nullptr), QUZO_E_INVALIDARG);
  EXPECT_EQ(hash, nullptr);
  EXPECT_EQ(hash_len, -7);

  FilePtr file = smkernel::test::TempFileWith(Bytes{1, 2, 3});
  EXPECT_EQ(CalculateFileHash(nullptr, 672, &hash, &hash_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(CalculateFileHash(file.get(), 672, nullptr, &hash_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(CalculateFileHash(file.get(), 672, &hash, nullptr), QUZO_E_INVALIDARG);
  EXPECT_EQ(hash, nullptr);
  EXPECT_EQ(hash_len, -7);
}

// The C++ layer: published digests of every selector, exactly the digest's
// size; refusals leave the output as it was.
TEST_F(HashingTest, LayerGivesThePublishedDigests) {
  const smx::test::VectorFile file("libs/smkernel/vectors/hash_selectors.txt");
  file.ForEach({"NID", "Size", "Msg", "MD"}, {}, [](const smx::test::Vector& v) {
    SCOPED_TRACE(v.where());
    smx::SecretBuffer digest;
    ASSERT_EQ(smkernel::HashData(static_cast<int>(v.Number("NID")), v.Bytes("Msg"), &digest), QUZO_OK);
    EXPECT_EQ(digest.size(), static_cast<size_t>(v.Number("Size")));
    EXPECT_EQ(ToHex(Bytes(digest.data(), digest.data() + digest.size())), ToHex(v.Bytes("MD")));
  });
}

TEST_F(HashingTest, LayerRefusalsLeaveTheOutputAlone) {
  const uint8_t kept[] = {0xAA, 0xBB};
  smx::SecretBuffer out{std::span<const uint8_t>(kept)};
  EXPECT_EQ(smkernel::HashData(5, kept, &out), QUZO_E_BAD_ALGID);
  EXPECT_EQ(smkernel::HashData(672, kept, nullptr), QUZO_E_INVALIDARG);
  EXPECT_TRUE(out.Equals(kept));
}

}  // namespace
