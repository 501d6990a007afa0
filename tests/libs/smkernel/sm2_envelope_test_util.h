// Helpers for the tests of the SM2 envelopes: SM2 keys and certificates made
// by the openssl command line for the run, their key containers, and the
// package as the independent reader (ASN1_get_object walks the DER; its SM2
// decryption and SM4-CBC, provider=default, open an envelope).
#ifndef SMX_TESTS_LIBS_SMKERNEL_SM2_ENVELOPE_TEST_UTIL_H_
#define SMX_TESTS_LIBS_SMKERNEL_SM2_ENVELOPE_TEST_UTIL_H_

#include <openssl/evp.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>

#include "crypto/sm/common/unique_ptr.h"
#include "libs/smkernel/SM2EnvelopeOperations.h"
#include "tests/libs/smkernel/kernel_test_io.h"

namespace smkernel::test {

// The password of every container the tests make.
inline constexpr char kContainerPin[] = "envelope-pin-1234";

// One SM2 key and a self-signed certificate for it.
struct Sm2Party {
  Bytes cert_der;
  Bytes subject_key_id;           // as the package reads the extension
  Bytes private_key;              // 32 bytes
  std::string container_text;     // the Base64 text of its key container
  smx::UniquePtr<EVP_PKEY> pkey;  // the package's private key
};

// Which certificate: the extensions it carries (all with a subject key
// identifier unless said otherwise).
enum class Party {
  kRecipient,   // keyUsage keyEncipherment, dataEncipherment
  kOther,       // another key, the same extensions
  kSignOnly,    // keyUsage digitalSignature
  kNoKeyUsage,  // no keyUsage extension
  kNoKeyId,     // keyUsage keyEncipherment, no subject key identifier
};

// The party, made on first use and kept for the whole program; the test
// fails (and nullptr is returned) when the openssl command line can't.
const Sm2Party* GetParty(Party party);

// The party's key container as a FILE at its start.
FilePtr ContainerFile(const Sm2Party& party);

// One element as the package's ASN1_get_object reads it.
struct PackageElement {
  int tag = 0;
  int tag_class = 0;
  bool constructed = false;
  size_t header_len = 0;
  size_t content_len = 0;
  std::span<const uint8_t> content;
};

// The element at `path` (child indices from the root), read with the
// package; nothing when an element can't be read.
std::optional<PackageElement> PackageElementAt(std::span<const uint8_t> der, std::initializer_list<int> path);

// The dotted text of the OBJECT IDENTIFIER at `path`, by the package;
// empty when there is none.
std::string PackageOidAt(std::span<const uint8_t> der, std::initializer_list<int> path);

// The envelope's pieces, found by the package's walk.
struct PackageEnvelope {
  Bytes rid, encrypted_key, iv, content;
};
std::optional<PackageEnvelope> PackageReadEnvelope(std::span<const uint8_t> der);

// Opens an envelope without the kernel: the encrypted key (raw or SM2Cipher,
// as `form` says) decrypted by the package's SM2 with the party's key, the
// content by the package's SM4-CBC. Nothing when a step fails.
std::optional<Bytes> PackageOpenEnvelope(std::span<const uint8_t> der, const Sm2Party& party,
                                         unsigned long form);

// The SM2 ciphertext x1 || y1 || C2 || C3 of `msg` for the party's key, by
// the package.
Bytes PackageSm2Encrypt(const Sm2Party& party, std::span<const uint8_t> msg);

}  // namespace smkernel::test

#endif  // SMX_TESTS_LIBS_SMKERNEL_SM2_ENVELOPE_TEST_UTIL_H_
