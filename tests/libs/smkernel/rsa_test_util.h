// Keys and certificates for the tests of the kernel's RSA operations, made
// by the openssl command line once per test program in a temporary
// directory, and the package's own RSA (provider=default) as the
// independent check.
#ifndef SMX_TESTS_LIBS_SMKERNEL_RSA_TEST_UTIL_H_
#define SMX_TESTS_LIBS_SMKERNEL_RSA_TEST_UTIL_H_

#include <gtest/gtest.h>
#include <openssl/types.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "crypto/sm/common/unique_ptr.h"
#include "libs/smkernel/Misc.h"
#include "libs/smkernel/ResultCodes.h"
#include "tests/libs/smkernel/kernel_test_io.h"

namespace smkernel::test {

// The keys of the RSA tests, by name, each made on first use by the openssl
// command line in a temporary directory of the program:
//   rsa512, rsa1016, rsa1024, rsa2048b  RSA keys of that many bits
//   ec256                               a P-256 key
//   rsa2048                             the shared test PKI's end entity
//                                       rsa_ee (2048 bits)
// Each has NAME.key.pem (PKCS#8) and NAME.pub.pem, and a certificate
// NAME.pem / NAME.der with a subject key identifier and key usage
// digitalSignature and keyEncipherment (self-signed, subject CN=NAME, but
// for rsa2048). noski.pem / noski.der is a certificate of rsa2048's key as
// those, but without a subject key identifier. RsaTestPath("NAME.suffix")
// makes NAME's files first; it fails the test when they can't be made.
std::string RsaTestPath(const std::string& file);

// The private key, public key and certificate of `name`, loaded with the
// package's decoders; nullptr (with a test failure) when that fails.
smx::UniquePtr<EVP_PKEY> LoadPrivateKey(const std::string& name);
smx::UniquePtr<EVP_PKEY> LoadPublicKey(const std::string& name);
smx::UniquePtr<X509> LoadCertificate(const std::string& name);
// NAME.der as bytes.
Bytes CertificateDer(const std::string& name);

// Runs the openssl command line with `args` in the key directory's
// environment; true when it exits with 0 (a failure is reported).
bool Openssl(const std::vector<std::string>& args);

// The package's RSAES-PKCS1-v1_5 decryption (provider=default); nothing
// when it fails.
std::optional<Bytes> PackageRsaDecrypt(EVP_PKEY* key, std::span<const uint8_t> cipher);

// The new[] output that a flat call returning `result` handed out in `out`
// and `out_len`: its bytes on success (the buffer released); on failure,
// checks that the call left both as they were (NULL and `untouched_len`)
// and gives nothing.
template <typename Length>
Bytes TakeOutput(QUZO_RESULT result, u8* out, Length out_len, Length untouched_len) {
  if (result != QUZO_OK) {
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(out_len, untouched_len);
    return {};
  }
  Bytes bytes(out, out + out_len);
  delete[] out;
  return bytes;
}

}  // namespace smkernel::test

#endif  // SMX_TESTS_LIBS_SMKERNEL_RSA_TEST_UTIL_H_
