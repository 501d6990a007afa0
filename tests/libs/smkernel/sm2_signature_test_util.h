// Helpers of the SM2 signature tests: the signing keys of the shared test
// PKI as the kernel's key pair and as the package's key, and the package's
// SM2 (default provider, identity "1234567812345678" set explicitly) signing
// and verifying r || s with and without Z, the independent check.
#ifndef SMX_TESTS_LIBS_SMKERNEL_SM2_SIGNATURE_TEST_UTIL_H_
#define SMX_TESTS_LIBS_SMKERNEL_SM2_SIGNATURE_TEST_UTIL_H_

#include <openssl/evp.h>

#include <cstdint>
#include <string>
#include <vector>

#include "crypto/sm/common/unique_ptr.h"
#include "libs/smkernel/SMFileCertOperations.h"
#include "tests/libs/smkernel/kernel_test_io.h"

namespace smkernel::test {

// An SM2 key of the test PKI (tests/support/pki/README.md) with its
// certificate, e.g. "sm2_ee_sign".
struct PkiSm2Key {
  Bytes d, x, y;                  // 32 bytes each
  Bytes cert_der;                 // NAME.der
  Bytes cert_pem;                 // NAME.pem
  smx::UniquePtr<EVP_PKEY> pkey;  // the same key for the package's SM2

  // The kernel's view of the key: buffers borrowed from this object.
  SM2_KEY_PAIR KeyPair();
};
PkiSm2Key LoadPkiSm2Key(const std::string& name);
// The same, loaded once per test program and shared by its tests.
PkiSm2Key& SharedPkiSm2Key(const std::string& name);

// The package's SM2 signature r || s (64 bytes) over `msg`: with Z, SM3(Z ||
// msg) through EVP_DigestSign; without, SM3(msg) by the package signed as
// the digest through EVP_PKEY_sign.
Bytes PackageSignRs(EVP_PKEY* pkey, const Bytes& msg, bool with_z);
// The package's verification of r || s over `msg`, as above.
bool PackageVerifyRs(EVP_PKEY* pkey, const Bytes& msg, const Bytes& rs, bool with_z);

// r || s to and from the package's DER SEQUENCE { INTEGER r, INTEGER s }.
Bytes RsToDer(const Bytes& rs);
Bytes RsFromDer(const Bytes& der);

// A container file: the Base64 text (one line, by the package) of the
// SM2_PFX that EncapsulateSM2PFX builds from `cert` and the private key `d`
// under `pin`, in a temporary stream positioned at `position`.
FilePtr ContainerFile(const Bytes& cert, const Bytes& d, const char* pin, long position = 0);

// Base64 of `bytes` by the package (EVP_EncodeBlock: one line, padded), and
// its decoding (EVP_DecodeBlock, tolerant of line breaks).
std::string PackageBase64(const Bytes& bytes);
Bytes PackageUnbase64(const std::string& text);

}  // namespace smkernel::test

#endif  // SMX_TESTS_LIBS_SMKERNEL_SM2_SIGNATURE_TEST_UTIL_H_
