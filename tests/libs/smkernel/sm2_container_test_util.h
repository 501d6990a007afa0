// Helpers of the SM2 key container tests: buffers the kernel hands out,
// containers written by the independent Python DER writer, and key values
// as the openssl command line prints them.
#ifndef SMX_TESTS_LIBS_SMKERNEL_SM2_CONTAINER_TEST_UTIL_H_
#define SMX_TESTS_LIBS_SMKERNEL_SM2_CONTAINER_TEST_UTIL_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "libs/smkernel/SMFileCertOperations.h"
#include "tests/support/openssl_fixtures.h"

namespace smkernel::test {

using Bytes = std::vector<uint8_t>;

// Takes a new[] buffer handed out by the kernel (NULL gives no bytes).
Bytes Take(u8* bytes, int len);

// `len` pseudo-random bytes, the same for the same seed.
Bytes Seeded(size_t len, uint32_t seed);

// A container written by make_sm2_container.py over the certificate bytes
// in the file `cert_path`; `args` are its other options (shell words).
// Fails the test and gives no bytes when the script fails.
Bytes PythonContainer(const std::string& cert_path, const std::string& args);

// The hex block after the line `label` ("priv:", "pub:") in the text form
// the openssl command line prints of a key, as bytes.
Bytes OpensslHexBlock(const std::string& text, const std::string& label);

// The private key d (32 bytes) of a PEM key file, and the public point
// 04 || X || Y of a key or certificate file, as `openssl pkey` prints them.
std::optional<Bytes> OpensslPrivateKey(const std::string& key_path);
std::optional<Bytes> OpensslPublicPoint(const std::string& path, bool certificate);

// The elements `openssl asn1parse` finds in the DER, one per line, each as
// "depth TYPE length" with " :value" for the types it prints a value of
// (OCTET STRING hex dumps left out), and each element's offset and header
// length for slicing.
struct Asn1Element {
  std::string line;
  size_t offset = 0;
  size_t header_len = 0;
  size_t len = 0;
  int depth = 0;
};
std::optional<std::vector<Asn1Element>> Asn1Elements(const smx::test::TempDir& dir, const Bytes& der);

}  // namespace smkernel::test

#endif  // SMX_TESTS_LIBS_SMKERNEL_SM2_CONTAINER_TEST_UTIL_H_
