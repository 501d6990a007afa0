// PKCS#12 files for the tests of the kernel's PKCS#12 reading, made with the
// package's own PKCS#12 and ASN.1 functions (provider=default) from the key
// and certificates of the test PKI (tests/support/pki), or rewritten from
// its command-line files.
#ifndef SMX_TESTS_LIBS_SMKERNEL_PFX_TEST_FILES_H_
#define SMX_TESTS_LIBS_SMKERNEL_PFX_TEST_FILES_H_

#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "crypto/sm/common/unique_ptr.h"

namespace smkernel::test {

using PfxBytes = std::vector<uint8_t>;

struct SafesDeleter {
  void operator()(STACK_OF(PKCS7) * s) const { sk_PKCS7_pop_free(s, PKCS7_free); }
};
struct BagsDeleter {
  void operator()(STACK_OF(PKCS12_SAFEBAG) * b) const { sk_PKCS12_SAFEBAG_pop_free(b, PKCS12_SAFEBAG_free); }
};
using Safes = std::unique_ptr<STACK_OF(PKCS7), SafesDeleter>;
using Bags = std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), BagsDeleter>;

// The package's DER decoding and encoding of a PFX.
smx::UniquePtr<PKCS12> DecodePfx(const PfxBytes& der);
PfxBytes EncodePfx(PKCS12* p12);

// Sets the iteration count of a password-based encryption algorithm: PBES2
// with PBKDF2 (RFC 8018 §A.2, §A.4) or a PBES1 / PKCS#12 scheme
// (PBEParameter).
bool SetPbeCount(X509_ALGOR* alg, int64_t count);

// The certificates a safe holds.
enum class PfxCerts {
  kNone,
  kChain,        // rsa_ee, rsa_ca, rsa_root: as the openssl command line writes them
  kChainEeLast,  // rsa_ca, rsa_root, rsa_ee
};

// One safe of a file: encrypted with PBES2 (PBKDF2-HMAC-SHA256,
// AES-256-CBC) at `iterations`, or plain data when 0; holding `certs` and,
// when `key_iterations` is not 0, rsa_ee's key in a shrouded key bag
// encrypted the same way at that count.
struct PfxSafe {
  int iterations;
  PfxCerts certs;
  int key_iterations;
};

// A file of `safes` under kPkiP12Password with a SHA-256 MAC at
// `mac_iterations`; empty when a step fails.
PfxBytes BuildPfx(const std::vector<PfxSafe>& safes, int mac_iterations);

// A file as the package's PKCS12_create writes it by default (key in a
// plain safe, the chain in a safe encrypted at 2,048, MAC at 2,048), except
// that the key bag is encrypted with PBES2 with scrypt at `n`, `r`, `p`
// (RFC 8018 §6.2, RFC 7914 §7). With `real` the key is encrypted by the
// package; without, the bag carries those parameters over bytes that
// decrypt to nothing, for parameters too costly to derive in a test.
PfxBytes BuildScryptPfx(uint64_t n, uint64_t r, uint64_t p, bool real);

// The test PKI's rsa_ee key.
smx::UniquePtr<EVP_PKEY> PkiRsaKey();

// The authenticated safe's content type made sm-pkcs7-data
// (1.2.156.10197.6.1.4.2.1), as SM-typed files carry it, through the
// package's SEQUENCE OF ANY; empty when `pfx` does not decode.
PfxBytes RetypeAuthSafe(const PfxBytes& pfx);

// The plain (data) safes inside made sm-pkcs7-data the same way, the
// authenticated safes packed again and given a new SHA-256 MAC at 2,048
// under kPkiP12Password by the package; empty when a step fails.
PfxBytes RetypePlainSafes(const PfxBytes& pfx);

// Every trace line since the last clearing, one after the other.
std::string TraceText();

}  // namespace smkernel::test

#endif  // SMX_TESTS_LIBS_SMKERNEL_PFX_TEST_FILES_H_
