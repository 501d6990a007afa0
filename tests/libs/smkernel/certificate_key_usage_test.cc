// Key-usage checks and the certificate type, on certificates the openssl
// command line made with known extensions and signature algorithms
// (tests/support/pki/README.md).
#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <functional>
#include <string>
#include <vector>

#include "crypto/sm/common/unique_ptr.h"
#include "libs/smkernel/CertificateOperations.h"
#include "tests/libs/smkernel/trace_recorder.h"
#include "tests/support/pki_fixtures.h"

namespace {

using smx::UniquePtr;
using smx::test::PkiBytes;
using smx::test::PkiCert;
using Bytes = std::vector<uint8_t>;

// Short names for the two key-usage bits the test certificates carry.
constexpr unsigned kSign = CERT_KEY_USAGE_DIGITAL_SIGNATURE;
constexpr unsigned kEnc = CERT_KEY_USAGE_KEY_ENCIPHERMENT;

// The key-usage certificates of the test PKI and the bits their one
// extension holds; ku_none has none, ku_dup two extensions.
struct KeyUsageCertificate {
  const char* name;
  bool has_extension;
  bool valid;
  unsigned bits;
};
// The first three certificates carry one key-usage extension each, and ku_none carries none.
// ku_dup carries two such extensions and is marked invalid, so its bits are never consulted.
constexpr KeyUsageCertificate kCertificates[] = {
    {"ku_sign", true, true, kSign}, {"ku_enc", true, true, kEnc}, {"ku_both", true, true, kSign | kEnc},
    {"ku_none", false, true, 0},    {"ku_dup", true, false, 0},
};
// Each certificate is checked for signing alone, encipherment alone, and both together.
constexpr unsigned kCheckBits[] = {kSign, kEnc, kSign | kEnc};

// One certificate, the bits asked for, and whether all of them or any one of them must be present.
struct KeyUsageCase {
  KeyUsageCertificate cert;
  unsigned check_bits;
  bool check_all;
};

// What RFC 5280 and the documented rule say: an invalid certificate fails,
// no extension is a key-usage failure, else all or any of the bits.
QUZO_RESULT Expected(const KeyUsageCase& c) {
  // The order matters: ku_dup has an extension, but its invalidity yields QUZO_E_FAIL before the
  // key-usage rules apply.
  if (!c.cert.valid) return QUZO_E_FAIL;
  if (!c.cert.has_extension) return QUZO_E_KEY_USAGE;
  const unsigned present = c.cert.bits & c.check_bits;
  // For ku_sign checked against kSign|kEnc, present is kSign alone. Requiring all gives
  // QUZO_E_KEY_USAGE, while requiring any gives QUZO_OK because present is non-zero.
  const bool ok = c.check_all ? present == c.check_bits : present != 0;
  return ok ? QUZO_OK : QUZO_E_KEY_USAGE;
}

// 5 certificates × 3 bit sets × 2 modes gives 30 cases.
std::vector<KeyUsageCase> AllCases() {
  std::vector<KeyUsageCase> cases;
  for (const KeyUsageCertificate& cert : kCertificates) {
    for (unsigned bits : kCheckBits) {
      for (bool all : {true, false}) cases.push_back({cert, bits, all});
    }
  }
  return cases;
}

class KeyUsageTest : public ::testing::TestWithParam<KeyUsageCase> {};

// The parsed certificate and its raw bytes, in both PEM and DER, must all give the same code.
TEST_P(KeyUsageTest, OfCertificateAndOfItsBytes) {
  const KeyUsageCase& c = GetParam();
  UniquePtr<X509> cert = PkiCert(std::string(c.cert.name) + ".der");
  ASSERT_NE(cert, nullptr);
  EXPECT_EQ(CheckX509KeyUsage(cert.get(), c.check_bits, c.check_all), Expected(c));
  for (const char* form : {".pem", ".der"}) {
    const Bytes bytes = PkiBytes(std::string(c.cert.name) + form);
    EXPECT_EQ(CheckCertKeyUsage(bytes.data(), static_cast<int>(bytes.size()), c.check_bits, c.check_all),
              Expected(c))
        << form;
  }
}

// Names each case from its parts, such as ku_both_SignEnc_All.
INSTANTIATE_TEST_SUITE_P(Table, KeyUsageTest, ::testing::ValuesIn(AllCases()), [](const auto& info) {
  const KeyUsageCase& c = info.param;
  const char* bits = c.check_bits == kSign ? "Sign" : c.check_bits == kEnc ? "Enc" : "SignEnc";
  return std::string(c.cert.name) + "_" + bits + (c.check_all ? "_All" : "_Any");
});

// A zero length is an invalid argument, but DER cut one byte short parses as a failure with
// QUZO_E_FAIL.
TEST(KeyUsageArgumentsTest, RefusesNullAndUnreadableBytes) {
  EXPECT_EQ(CheckX509KeyUsage(nullptr, kSign, true), QUZO_E_INVALIDARG);
  EXPECT_EQ(CheckCertKeyUsage(nullptr, 10, kSign, true), QUZO_E_INVALIDARG);
  const Bytes der = PkiBytes("ku_sign.der");
  EXPECT_EQ(CheckCertKeyUsage(der.data(), 0, kSign, true), QUZO_E_INVALIDARG);
  EXPECT_EQ(CheckCertKeyUsage(der.data(), static_cast<int>(der.size()) - 1, kSign, true), QUZO_E_FAIL);
}

// Each refusal names its reason in one failure line (level 1).
TEST(KeyUsageTraceTest, FailureLinesNameTheReason) {
  struct Case {
    const char* file;
    unsigned bits;
    bool all;
    const char* reason;
  };
  // Clearing before each call leaves exactly one level-1 record per refusal. For the duplicated
  // extension, that record names X509_check_purpose instead of a key-usage reason.
  for (const Case& c : {Case{"ku_sign.der", kSign | kEnc, true, "Reason:All the check bits must be present."},
                        Case{"ku_sign.der", kEnc, false, "Reason:One of the check bit present is OK."},
                        Case{"ku_none.der", kSign, true, "Reason:No key usage extension."},
                        Case{"ku_dup.der", kSign, true, "(CheckX509KeyUsage -- X509_check_purpose)"}}) {
    UniquePtr<X509> cert = PkiCert(c.file);
    ASSERT_NE(cert, nullptr);
    smkernel::test::ClearTraceRecords();
    EXPECT_NE(CheckX509KeyUsage(cert.get(), c.bits, c.all), QUZO_OK);
    const std::vector<smkernel::test::TraceRecord>& records = smkernel::test::TraceRecords();
    ASSERT_EQ(records.size(), 1u) << c.file;
    EXPECT_EQ(records[0].level, 1);
    EXPECT_NE(records[0].text.find(c.reason), std::string::npos) << records[0].text;
  }
}

// ---- Certificate type --------------------------------------------------------

struct TypeCase {
  const char* file;
  QUZO_RESULT expected;
  int type;
};

class CertTypeTest : public ::testing::TestWithParam<TypeCase> {};

// The type is always written: an SM2 or RSA constant on success, and 0 when the signature
// algorithm is unsupported, which replaces the initial -1.
TEST_P(CertTypeTest, ByTheSignatureAlgorithm) {
  UniquePtr<X509> cert = PkiCert(GetParam().file);
  ASSERT_NE(cert, nullptr);
  int type = -1;
  EXPECT_EQ(GetX509CertType(cert.get(), &type), GetParam().expected);
  EXPECT_EQ(type, GetParam().type);
}

INSTANTIATE_TEST_SUITE_P(Algorithms, CertTypeTest,
                         ::testing::Values(TypeCase{"alg_sha1.der", QUZO_OK, CERT_TYPE_RSA},
                                           TypeCase{"alg_sha256.der", QUZO_OK, CERT_TYPE_RSA},
                                           TypeCase{"alg_sha384.der", QUZO_OK, CERT_TYPE_RSA},
                                           TypeCase{"alg_sha512.der", QUZO_OK, CERT_TYPE_RSA},
                                           TypeCase{"sm2_ee_sign.der", QUZO_OK, CERT_TYPE_SM2},
                                           TypeCase{"sm2_root.der", QUZO_OK, CERT_TYPE_SM2},
                                           TypeCase{"alg_md5.der", QUZO_E_FAIL, 0},
                                           TypeCase{"alg_sha224.der", QUZO_E_FAIL, 0},
                                           // ECDSA with SHA-256: neither RSA nor SM2.
                                           TypeCase{"other_ca.der", QUZO_E_FAIL, 0}));

// Either null argument is refused.
TEST(CertTypeArgumentsTest, RefusesNull) {
  UniquePtr<X509> cert = PkiCert("rsa_ee.der");
  int type = -1;
  EXPECT_EQ(GetX509CertType(nullptr, &type), QUZO_E_INVALIDARG);
  EXPECT_EQ(GetX509CertType(cert.get(), nullptr), QUZO_E_INVALIDARG);
}

// ---- The quoted trace lines of the certificate operations ---------------------

// Each line as the operations write it: the format given to TRACE where the
// line is a free one, the reason in the failure line otherwise.
TEST(CertificateTraceLinesTest, ReadExactly) {
  struct Case {
    const char* name;
    std::function<QUZO_RESULT()> call;
    int level;
    const char* format;  // nullptr: a step line, whose format is "%s"
    const char* text;    // the whole free line, or a part of the step line
  };
  const UniquePtr<X509> sign_only = PkiCert("ku_sign.der");
  const UniquePtr<X509> md5 = PkiCert("alg_md5.der");
  const UniquePtr<X509> ee = PkiCert("rsa_ee.der");
  // An empty trust store cannot supply the issuer of rsa_ee, so chain verification fails with
  // OpenSSL's error 20.
  const UniquePtr<X509_STORE> empty(X509_STORE_new());
  ASSERT_TRUE(sign_only != nullptr && md5 != nullptr && ee != nullptr && empty != nullptr);
  int type = 0;
  const Case cases[] = {
      {"all bits", [&] { return CheckX509KeyUsage(sign_only.get(), kSign | kEnc, true); }, 1, nullptr,
       "Reason:All the check bits must be present."},
      {"one bit", [&] { return CheckX509KeyUsage(sign_only.get(), kEnc, false); }, 1, nullptr,
       "Reason:One of the check bit present is OK."},
      {"type", [&] { return GetX509CertType(md5.get(), &type); }, 1, nullptr,
       "Reason:Unsupported certificate signature algorithm"},
      // Error 20, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, with the
      // package's text for it.
      {"chain", [&] { return VerifyCertChainByTrustedStore(empty.get(), ee.get()); }, 3,
       "X509_verify_cert(ErrorCode:%d ErrorInfo:%s)",
       "X509_verify_cert(ErrorCode:20 ErrorInfo:unable to get local issuer certificate)"},
  };
  for (const Case& c : cases) {
    smkernel::test::ClearTraceRecords();
    EXPECT_NE(c.call(), QUZO_OK) << c.name;
    bool found = false;
    std::string all;
    for (const smkernel::test::TraceRecord& r : smkernel::test::TraceRecords()) {
      // Every record's text is collected, whatever its level, so a failure message shows
      // everything that was traced.
      all += r.text;
      if (r.level != c.level) continue;
      found = found || (c.format != nullptr ? r.format == c.format && r.text == c.text
                                            : r.text.find(c.text) != std::string::npos);
    }
    EXPECT_TRUE(found) << c.name << ":\n" << all;
  }
}

}  // namespace
