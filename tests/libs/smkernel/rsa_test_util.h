// Keys and certificates for the tests of the kernel's RSA operations, made
// by the openssl command line once per test program in a temporary
// directory, and the package's own RSA (provider=default) as the
// independent check.
#ifndef SMX_TESTS_LIBS_SMKERNEL_RSA_TEST_UTIL_H_
#define SMX_TESTS_LIBS_SMKERNEL_RSA_TEST_UTIL_H_

#include <openssl/types.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "crypto/sm/common/unique_ptr.h"
#include "tests/libs/smkernel/kernel_test_io.h"

namespace smkernel::test {

// The keys made for the program, by name:
//   rsa512, rsa1016, rsa1024, rsa2048, rsa2048b  RSA keys of that many bits
//   ec256                                        a P-256 key
// Each has NAME.key.pem (PKCS#8) and NAME.pub.pem, and a self-signed
// certificate NAME.pem / NAME.der (subject CN=NAME, SKI, keyUsage
// digitalSignature and keyEncipherment). noski.pem / noski.der is a
// certificate of rsa2048's key as those, but without a subject key
// identifier. Fails the test when the openssl command line could not make
// them.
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

}  // namespace smkernel::test

#endif  // SMX_TESTS_LIBS_SMKERNEL_RSA_TEST_UTIL_H_
