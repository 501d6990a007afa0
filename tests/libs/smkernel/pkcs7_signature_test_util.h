// Helpers for the tests of the PKCS#7 signed-data codec: DER written by hand
// (the independent side of the reader tests), both readers run with every
// output requested, and the Python writer of the byte-equality tests.
#ifndef SMX_TESTS_LIBS_SMKERNEL_PKCS7_SIGNATURE_TEST_UTIL_H_
#define SMX_TESTS_LIBS_SMKERNEL_PKCS7_SIGNATURE_TEST_UTIL_H_

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "libs/smkernel/ResultCodes.h"
#include "tests/libs/smkernel/kernel_test_io.h"
#include "tests/support/der_writer.h"

namespace smkernel::test {

// One DER element (definite length, long form where needed), and pieces
// joined.
using smx::test::Cat;
using smx::test::Tlv;
// OBJECT IDENTIFIER elements of the identifiers the codec meets.
Bytes OidTlv(const std::string& dotted);
// SEQUENCE { OID, NULL }.
Bytes AlgorithmTlv(const std::string& dotted);
// A minimal INTEGER of the unsigned big-endian number `number`.
Bytes IntegerTlv(const Bytes& number);

// Identifiers of RFC 2315 §14, RFC 8017 and GM/T 0010.
inline constexpr char kSignedDataOid[] = "1.2.840.113549.1.7.2";
inline constexpr char kDataOid[] = "1.2.840.113549.1.7.1";
inline constexpr char kSmSignedDataOid[] = "1.2.156.10197.6.1.4.2.2";
inline constexpr char kSmDataOid[] = "1.2.156.10197.6.1.4.2.1";
inline constexpr char kSm3Oid[] = "1.2.156.10197.1.401";
inline constexpr char kSm2Sm3Oid[] = "1.2.156.10197.1.501";
inline constexpr char kSha256Oid[] = "2.16.840.1.101.3.4.2.1";
inline constexpr char kRsaEncryptionOid[] = "1.2.840.113549.1.1.1";

// What the readers hand out.
struct SignedPieces {
  Bytes cert, signature, content, signed_attributes, unsigned_attributes;
  std::string digest_oid, encryption_oid;
  bool has_content = false;  // the content pointer was non-NULL
  friend bool operator==(const SignedPieces&, const SignedPieces&) = default;
};
std::ostream& operator<<(std::ostream& os, const SignedPieces& pieces);

struct ParseOutcome {
  QUZO_RESULT result = QUZO_E_FAIL;
  SignedPieces pieces;
  // Every output unchanged after a failure, and the memory reader's extra
  // content byte zero after a success.
  bool outputs_clean = true;
};

// ParsePKCS7Signature with every output requested.
ParseOutcome ParseMemory(const Bytes& der);
// ParsePKCS7AttachedSignatureFile over a temporary file holding `position`
// other bytes and then `der`, the stream at der's first byte, every output
// requested; the content is read from the file at the place handed out.
// Checks that the stream position is kept.
ParseOutcome ParseFile(const Bytes& der, long position = 0);

// The output of tests/libs/smkernel/pkcs7_signed_data_ref.py with `args`
// (as shell words); nothing when it fails.
std::optional<Bytes> ReferenceSignedData(const std::vector<std::string>& args);

}  // namespace smkernel::test

#endif  // SMX_TESTS_LIBS_SMKERNEL_PKCS7_SIGNATURE_TEST_UTIL_H_
