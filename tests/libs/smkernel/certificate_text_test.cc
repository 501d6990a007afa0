// Text forms of certificate fields, against what the test PKI was made with
// (tests/support/pki/README.md) and what the openssl command line prints.
#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "crypto/sm/common/unique_ptr.h"
#include "libs/smkernel/CertificateOperations.h"
#include "tests/support/command_output.h"
#include "tests/support/pki_fixtures.h"

namespace {

using smx::UniquePtr;
using smx::test::PkiCert;
using smx::test::PkiPath;

using Text = std::unique_ptr<char[]>;

// A text operation's result: its code, the text and the length it gave.
struct TextResult {
  QUZO_RESULT code;
  std::string text;
  int len;
};

template <typename Op>
TextResult RunText(Op op, X509* cert) {
  char* raw = nullptr;
  int len = -1;
  const QUZO_RESULT code = op(cert, &raw, &len);
  const Text text(raw);
  if (code != QUZO_OK) {
    EXPECT_EQ(raw, nullptr);
  }
  return {code, raw != nullptr ? std::string(raw) : std::string(), len};
}

// ---- Names and serial numbers ----------------------------------------------------

using TextOp = QUZO_RESULT (*)(X509*, char**, int*);

// A text read from a certificate of the test PKI: the subject DN (last entry
// first), the subject CN, or the serial number (upper-case hex of the
// magnitude).
struct FieldTextCase {
  const char* name;
  TextOp op;
  const char* file;
  QUZO_RESULT expected;
  const char* text;
};

// Failure messages name the case.
void PrintTo(const FieldTextCase& c, std::ostream* os) { *os << c.name; }

const FieldTextCase kFieldTextCases[] = {
    {"DnOuOCn", GetX509SubjectDN, "dn_ou_o_cn.der", QUZO_OK, "CN=Test User, O=Test Org, OU=Test Unit"},
    {"DnRsaEe", GetX509SubjectDN, "rsa_ee.der", QUZO_OK,
     "CN=Test RSA End Entity, OU=Test Unit, O=Test Org, C=CN"},
    {"DnUtf8", GetX509SubjectDN, "dn_utf8.der", QUZO_OK, "CN=张三, O=测试机构, C=CN"},
    {"DnLong", GetX509SubjectDN, "dn_long.der", QUZO_E_FAIL, nullptr},
    {"DnEmptyValue", GetX509SubjectDN, "dn_empty_value.der", QUZO_E_FAIL, nullptr},
    {"DnUnknownAttribute", GetX509SubjectDN, "dn_unknown_attr.der", QUZO_E_FAIL, nullptr},
    {"CnOuOCn", GetX509SubjectCN, "dn_ou_o_cn.der", QUZO_OK, "Test User"},
    {"CnUtf8", GetX509SubjectCN, "dn_utf8.der", QUZO_OK, "张三"},
    {"CnSm2Enc", GetX509SubjectCN, "sm2_ee_enc.der", QUZO_OK, "Test SM2 Enc"},
    // Its name is only O=, CN=Test User after the empty O.
    {"CnAfterEmptyValue", GetX509SubjectCN, "dn_empty_value.der", QUZO_OK, "Test User"},
    {"Serial0", GetX509SerialNumber, "serial_0.der", QUZO_E_FAIL, nullptr},
    {"Serial80AB", GetX509SerialNumber, "serial_80ab.der", QUZO_OK, "0080AB"},
    {"SerialNegative", GetX509SerialNumber, "serial_negative.der", QUZO_OK, "0080AB"},
    {"SerialRsaEe", GetX509SerialNumber, "rsa_ee.der", QUZO_OK, "1001"},
    {"SerialSm2Root", GetX509SerialNumber, "sm2_root.der", QUZO_OK, "01"},
};

class FieldTextTest : public ::testing::TestWithParam<FieldTextCase> {};

TEST_P(FieldTextTest, TextAndLength) {
  const FieldTextCase& c = GetParam();
  UniquePtr<X509> cert = PkiCert(c.file);
  ASSERT_NE(cert, nullptr);
  const TextResult result = RunText(c.op, cert.get());
  ASSERT_EQ(result.code, c.expected);
  if (result.code != QUZO_OK) return;
  EXPECT_EQ(result.text, c.text);
  EXPECT_EQ(result.len, static_cast<int>(result.text.size()));
}

INSTANTIATE_TEST_SUITE_P(Files, FieldTextTest, ::testing::ValuesIn(kFieldTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NameTextTest, ExactLengthOfTheDocumentedExample) {
  UniquePtr<X509> cert = PkiCert("dn_ou_o_cn.der");
  const TextResult result = RunText(GetX509SubjectDN, cert.get());
  EXPECT_EQ(result.len, 38);
}

TEST(NameTextTest, IssuerDnAndNullLength) {
  UniquePtr<X509> cert = PkiCert("sm2_ee_sign.der");
  ASSERT_NE(cert, nullptr);
  EXPECT_EQ(RunText(GetX509IssuerDN, cert.get()).text, "CN=Test SM2 CA, OU=ca, O=Test, C=CN");
  char* raw = nullptr;
  ASSERT_EQ(GetX509IssuerDN(cert.get(), &raw, nullptr), QUZO_OK);
  const Text text(raw);
  EXPECT_STREQ(raw, "CN=Test SM2 CA, OU=ca, O=Test, C=CN");
  EXPECT_EQ(GetX509SubjectDN(nullptr, &raw, nullptr), QUZO_E_INVALIDARG);
  EXPECT_EQ(GetX509SubjectDN(cert.get(), nullptr, nullptr), QUZO_E_INVALIDARG);
}

// The text area holds 1,024 bytes and the closing zero: a text of 1,023
// bytes is the longest handed out, one of 1,024 fails. The expected text is
// the package's print of the name, last entry first with ", " between.
TEST(NameTextTest, LongestTextIs1023Bytes) {
  const UniquePtr<X509> fits = PkiCert("dn_1023.der");
  const UniquePtr<X509> over = PkiCert("dn_1024.der");
  ASSERT_TRUE(fits != nullptr && over != nullptr);
  const UniquePtr<BIO> bio(BIO_new(BIO_s_mem()));
  ASSERT_GT(X509_NAME_print_ex(bio.get(), X509_get_subject_name(fits.get()), 0,
                               XN_FLAG_SEP_CPLUS_SPC | XN_FLAG_DN_REV | XN_FLAG_FN_SN),
            0);
  char* printed = nullptr;
  const long printed_len = BIO_get_mem_data(bio.get(), &printed);
  const std::string expected(printed, static_cast<size_t>(printed_len));
  ASSERT_EQ(expected.size(), 1023u);
  const TextResult result = RunText(GetX509SubjectDN, fits.get());
  ASSERT_EQ(result.code, QUZO_OK);
  EXPECT_EQ(result.text, expected);
  EXPECT_EQ(result.len, 1023);
  EXPECT_EQ(RunText(GetX509SubjectDN, over.get()).code, QUZO_E_FAIL);
}

// The long DN's text would be over 1,024 bytes; its issuer's is short.
TEST(NameTextTest, OnlyTheNameAskedForCounts) {
  UniquePtr<X509> cert = PkiCert("dn_long.der");
  ASSERT_NE(cert, nullptr);
  EXPECT_EQ(RunText(GetX509IssuerDN, cert.get()).text, "CN=Test RSA CA, OU=ca, O=Test, C=CN");
}

// A value with a zero byte would end the text early and show another name
// ("bank.example" for "bank.example\0.evil.example").
TEST(NameTextTest, ZeroByteInAValueFails) {
  UniquePtr<X509> cert = PkiCert("rsa_ee.der");
  ASSERT_NE(cert, nullptr);
  const unsigned char cn[] = {'b', 'a', 'n', 'k', '.', 'e', 'x', 'a', 'm',
                              'p', 'l', 'e', 0,   '.', 'e', 'v', 'i', 'l'};
  UniquePtr<X509_NAME> name(X509_NAME_new());
  ASSERT_EQ(X509_NAME_add_entry_by_txt(name.get(), "CN", V_ASN1_UTF8STRING, cn, sizeof(cn), -1, 0), 1);
  ASSERT_EQ(X509_set_subject_name(cert.get(), name.get()), 1);
  EXPECT_EQ(RunText(GetX509SubjectCN, cert.get()).code, QUZO_E_FAIL);
  EXPECT_EQ(RunText(GetX509SubjectDN, cert.get()).code, QUZO_E_FAIL);
}

TEST(NameTextTest, CommonNameMissingOrEmpty) {
  UniquePtr<X509> cert = PkiCert("rsa_ee.der");
  ASSERT_NE(cert, nullptr);
  UniquePtr<X509_NAME> no_cn(X509_NAME_new());
  ASSERT_EQ(X509_NAME_add_entry_by_txt(no_cn.get(), "O", MBSTRING_UTF8,
                                       reinterpret_cast<const unsigned char*>("Test"), -1, -1, 0),
            1);
  ASSERT_EQ(X509_set_subject_name(cert.get(), no_cn.get()), 1);
  EXPECT_EQ(RunText(GetX509SubjectCN, cert.get()).code, QUZO_E_FAIL);
  char* raw = nullptr;
  int len = 0;
  EXPECT_EQ(GetX509SubjectCN(cert.get(), &raw, nullptr), QUZO_E_INVALIDARG);
  EXPECT_EQ(GetX509SubjectCN(nullptr, &raw, &len), QUZO_E_INVALIDARG);
}

// ---- Subject key identifiers ---------------------------------------------------

// What `openssl x509 -ext subjectKeyIdentifier` prints, colons removed.
std::optional<std::string> OpensslKeyId(const std::string& file) {
  const std::optional<std::string> out =
      smx::test::CommandOutput("openssl x509 -noout -ext subjectKeyIdentifier -in '" + PkiPath(file) + "'");
  if (!out) return std::nullopt;
  const size_t header = out->find('\n');
  if (header == std::string::npos) return std::nullopt;
  std::string hex;
  for (char c : out->substr(header + 1)) {
    if (std::isxdigit(static_cast<unsigned char>(c)) != 0) hex += c;
  }
  return hex;
}

TEST(KeyIdTest, AsTheOpensslCommandLinePrintsIt) {
  for (const char* file :
       {"rsa_ee.pem", "rsa_ca.pem", "sm2_ee_sign.pem", "sm2_ee_enc.pem", "ski_long_form.pem"}) {
    std::string der_file(file);
    der_file.replace(der_file.size() - 3, 3, "der");
    UniquePtr<X509> cert = PkiCert(der_file);
    ASSERT_NE(cert, nullptr) << file;
    const std::optional<std::string> expected = OpensslKeyId(file);
    ASSERT_TRUE(expected.has_value()) << file;
    ASSERT_FALSE(expected->empty()) << file;
    const TextResult result = RunText(GetX509SubjectKeyID, cert.get());
    ASSERT_EQ(result.code, QUZO_OK) << file;
    EXPECT_EQ(result.text, *expected) << file;
    EXPECT_EQ(result.len, static_cast<int>(expected->size()));
  }
}

TEST(KeyIdTest, OddShapesFail) {
  // ku_none still has an SKI; alg_sha256 too. These have none or a bad one.
  for (const char* file : {"ski_empty.der", "ski_one_octet.der", "rsa_root.der"}) {
    UniquePtr<X509> cert = PkiCert(file);
    ASSERT_NE(cert, nullptr) << file;
    if (std::string(file) == "rsa_root.der") {
      // The root has an SKI: take it off to see the missing case.
      const int index = X509_get_ext_by_NID(cert.get(), NID_subject_key_identifier, -1);
      ASSERT_GE(index, 0);
      X509_EXTENSION_free(X509_delete_ext(cert.get(), index));
    }
    EXPECT_EQ(RunText(GetX509SubjectKeyID, cert.get()).code, QUZO_E_FAIL) << file;
  }
}

// ---- Signature algorithm --------------------------------------------------------

TEST(CertAlgTest, DottedOidAsTheCommandLinePrintsIt) {
  struct Case {
    const char* file;
    const char* oid;  // RFC 8017 appendix C, GM/T 0006
  };
  for (const Case& c :
       {Case{"alg_sha256.der", "1.2.840.113549.1.1.11"}, Case{"alg_sha1.der", "1.2.840.113549.1.1.5"},
        Case{"alg_md5.der", "1.2.840.113549.1.1.4"}, Case{"sm2_ee_sign.der", "1.2.156.10197.1.501"},
        Case{"other_ca.der", "1.2.840.10045.4.3.2"}}) {
    UniquePtr<X509> cert = PkiCert(c.file);
    ASSERT_NE(cert, nullptr) << c.file;
    char* raw = nullptr;
    ASSERT_EQ(GetX509CertAlg(cert.get(), &raw), QUZO_OK) << c.file;
    const Text text(raw);
    EXPECT_STREQ(raw, c.oid);
    EXPECT_EQ(GetX509CertAlg(cert.get(), nullptr), QUZO_OK);
  }
  EXPECT_EQ(GetX509CertAlg(nullptr, nullptr), QUZO_E_INVALIDARG);
}

}  // namespace
