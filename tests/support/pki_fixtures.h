// The shared test PKI made by tests/support/pki/make_pki.sh (its README.md
// lists every file). CTest makes it once per run, as the fixture test
// `pki_fixtures`, before every test registered with smx_add_test(... PKI);
// a test program run by hand makes it itself when it is missing.
#ifndef SMX_TESTS_SUPPORT_PKI_FIXTURES_H_
#define SMX_TESTS_SUPPORT_PKI_FIXTURES_H_

#include <openssl/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/sm/common/unique_ptr.h"

namespace smx::test {

// The directory of the test PKI, made first when it is not complete.
const std::string& PkiDir();

// The path of the file `name` of the test PKI (for example "rsa_ee.pem").
// A missing file fails the calling test, naming the file; the path is
// returned all the same.
std::string PkiPath(std::string_view name);

// The bytes of the file `name`; empty, and the calling test failed, when the
// file is missing or unreadable.
std::vector<uint8_t> PkiBytes(std::string_view name);

// The certificate in the DER file `der_name` (for example "rsa_ee.der");
// nullptr, and the calling test failed, when it is missing or does not parse.
UniquePtr<X509> PkiCert(std::string_view der_name);

// The password of every PKCS#12 file of the test PKI.
inline constexpr char kPkiP12Password[] = "pki-test-password";

}  // namespace smx::test

#endif  // SMX_TESTS_SUPPORT_PKI_FIXTURES_H_
