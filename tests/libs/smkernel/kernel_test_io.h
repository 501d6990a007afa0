// Helpers for the tests of the kernel's hashing and symmetric operations:
// temporary and special FILE streams, seeded data, and the package's own
// digests and ciphers as the independent check.
#ifndef SMX_TESTS_LIBS_SMKERNEL_KERNEL_TEST_IO_H_
#define SMX_TESTS_LIBS_SMKERNEL_KERNEL_TEST_IO_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace smkernel::test {

using Bytes = std::vector<uint8_t>;

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// `len` pseudo-random bytes, the same for the same seed.
Bytes SeededBytes(size_t len, uint32_t seed);

// An anonymous temporary file (read and write) holding `content`, with the
// stream positioned at `position`.
FilePtr TempFileWith(std::span<const uint8_t> content, long position = 0);

// The whole content of `file`, read from its start.
Bytes ReadAll(FILE* file);

// A read-only stream whose reads deliver `content` but whose end, as a seek
// to SEEK_END finds it, is at `measured_size`: a file that grows (content
// longer) or shrinks (content shorter) after it has been measured.
FilePtr MeasuredStream(Bytes content, uint64_t measured_size);

// /dev/full opened for writing: every write fails with ENOSPC, at fwrite
// when unbuffered, else when the buffer is flushed.
FilePtr DevFull(bool unbuffered);

// The package's digest `name` from the provider named by `properties`.
std::optional<Bytes> PackageDigest(const char* name, const char* properties, std::span<const uint8_t> msg);

// The package's cipher `name` (PKCS#7 padding on, as the kernel uses it),
// encrypting or decrypting `in`; nothing when a step fails. An empty `iv` is
// passed as NULL.
std::optional<Bytes> PackageCipher(const char* name, const char* properties, bool encrypt,
                                   std::span<const uint8_t> key, std::span<const uint8_t> iv,
                                   std::span<const uint8_t> in);

}  // namespace smkernel::test

#endif  // SMX_TESTS_LIBS_SMKERNEL_KERNEL_TEST_IO_H_
