// Helpers for the tests of the RSA envelope: each operation run with its
// outputs checked (nothing handed out on failure, the zero byte after the
// in-memory plaintext), the shared test PKI's recipient rsa_ee and its
// PKCS#12 file, and the package's envelopes made by the command line.
#ifndef SMX_TESTS_LIBS_SMKERNEL_RSA_ENVELOPE_TEST_UTIL_H_
#define SMX_TESTS_LIBS_SMKERNEL_RSA_ENVELOPE_TEST_UTIL_H_

#include <optional>
#include <string>

#include "libs/smkernel/ResultCodes.h"
#include "tests/libs/smkernel/kernel_test_io.h"
#include "tests/support/openssl_fixtures.h"

namespace smkernel::test {

struct Envelope {
  QUZO_RESULT result = QUZO_E_FAIL;
  Bytes der;  // the DER envelope (the Base64 form's decoded)
};

// RSA_EncryptDataToDERCMSEnvelope, RSA_EncryptDataToCMSEnvelope and
// RSA_EncryptFileToCMSEnvelope (the plain file positioned in its middle, the
// envelope written to an empty temporary file) of `plain` for `cert_der`.
Envelope EncryptData(const Bytes& plain, const Bytes& cert_der, int nid);
Envelope EncryptBase64(const Bytes& plain, const Bytes& cert_der, int nid, unsigned long flags);
Envelope EncryptFile(const Bytes& plain, const Bytes& cert_der, int nid);

struct Opened {
  QUZO_RESULT result = QUZO_E_FAIL;
  Bytes plain;
};

// The three decrypting forms with a PKCS#12 file (by default rsa_ee.p12 of
// the test PKI and its password): the DER and Base64 forms checking the zero
// byte after the plaintext, the FILE form reading an envelope file holding
// `der` into a temporary file.
Opened DecryptData(const Bytes& der, const std::string& p12 = "", const char* password = nullptr);
Opened DecryptBase64(const std::string& text, const std::string& p12 = "", const char* password = nullptr);
Opened DecryptFile(const Bytes& der, const std::string& p12 = "", const char* password = nullptr);

// Base64EncodeEx of `bytes`.
std::string Base64Text(const Bytes& bytes, unsigned long flags);

// `openssl cms -encrypt -binary -keyid` of `plain` for rsa_ee with `cipher`
// (-des3, -rc4, -aes-128-cbc, ...), DER or, with `stream`, the streamed BER.
std::optional<Bytes> PackageEnvelope(const smx::test::TempDir& dir, const Bytes& plain, const char* cipher,
                                     bool stream);

// What the envelope's bytes say, read without our codec where the standard
// fixes the bytes: the content-encryption AlgorithmIdentifier's parameters
// and the [0] encryptedContent's announced length follow the identifier of
// RC4 or DES-EDE3-CBC; rid, key and identifier from Decode_CMSEnvelopeData.
struct EnvelopeParts {
  QUZO_RESULT result = QUZO_E_FAIL;
  std::string content_oid;
  Bytes params;
  int content_len = -1;
  bool holds_content = false;  // exactly content_len bytes follow the header
  int key_len = -1;
  Bytes rid;
};
EnvelopeParts DecodeParts(const Bytes& der);

// The subject key identifier of the test PKI's certificate `name`, as the
// package reads it.
Bytes PkiSubjectKeyId(const std::string& name);

}  // namespace smkernel::test

#endif  // SMX_TESTS_LIBS_SMKERNEL_RSA_ENVELOPE_TEST_UTIL_H_
