// Helpers for the tests of RSA PKCS#7 signatures of data and of files: the
// hash selectors, rsa_ee's PKCS#12 file of the shared test PKI, and the
// package and the openssl command line as the oracle both ways.
#ifndef SMX_TESTS_LIBS_SMKERNEL_RSA_PKCS7_TEST_UTIL_H_
#define SMX_TESTS_LIBS_SMKERNEL_RSA_PKCS7_TEST_UTIL_H_

#include <optional>
#include <string>

#include "libs/smkernel/Misc.h"
#include "tests/libs/smkernel/kernel_test_io.h"

namespace smkernel::test {

// Hash selectors of AlgorithmSelectors.h.
inline constexpr int kMd5 = 4;
inline constexpr int kSha1 = 64;
inline constexpr int kSha256 = 672;
inline constexpr int kSha384 = 673;
inline constexpr int kSha512 = 674;
inline constexpr int kSm3 = 922;

// rsa_ee.p12 of the test PKI, opened for reading.
FilePtr P12File();

// A new[] output pair of a kernel call, released at the end of the scope.
struct Output {
  u8* data = nullptr;
  int len = -1;
  Output() = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output() { delete[] data; }
  Bytes bytes() const { return data == nullptr ? Bytes() : Bytes(data, data + len); }
};

// The package's PKCS7_verify without a chain check, over `detached_data`
// when not NULL; the content of an attached SignedData comes back in
// `content` when not NULL.
bool PackageVerifies(const Bytes& der, const Bytes* detached_data, Bytes* content);

// `openssl smime -verify` without a chain check, of `der` over `data`
// (given as a file when not `attached`); the content it writes must be
// `data`.
bool CommandLineVerifies(const Bytes& der, const Bytes& data, bool attached);

// `openssl smime -sign` of `data` with the certificate `signer` of the test
// PKI and rsa_ee's key, hash `digest`, DER output.
std::optional<Bytes> CommandLineSigns(const Bytes& data, const std::string& signer, const char* digest,
                                      bool attached, bool attributes);

}  // namespace smkernel::test

#endif  // SMX_TESTS_LIBS_SMKERNEL_RSA_PKCS7_TEST_UTIL_H_
