// The certificate-field readers against the openssl command line: the SM2
// point as `openssl pkey` prints it, the issuer and serial number as the
// slices of the TBSCertificate that `openssl asn1parse` finds, the key
// identifier as `openssl x509` prints it. Certificates are the shared PKI
// fixtures and a few edge cases made by make_sm2_cert_cases.sh.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "libs/smkernel/SMFileCertOperations.h"
#include "tests/libs/smkernel/sm2_container_test_util.h"
#include "tests/support/command_output.h"
#include "tests/support/openssl_fixtures.h"
#include "tests/support/pki_fixtures.h"
#include "tests/support/vector_file.h"

namespace {

using smkernel::test::Bytes;
using smkernel::test::Take;
using smx::test::PkiPath;
using smx::test::ToHex;

// The edge-case certificates, made once per build tree (drawing a key whose
// X starts with a zero octet takes seconds): each program that finds them
// missing makes them in a directory of its own and renames it into place;
// when another program got there first, its set is used.
class CertCases {
 public:
  // A function-local static, so the set is built on the first call only and later calls reuse it.
  // Every test that needs a case certificate calls this first, so the script runs at most once per
  // test program.
  static const CertCases& Get() {
    static const CertCases cases;
    return cases;
  }
  // Joins the directory and the name with a slash and does not check that the file exists. Callers
  // learn of a missing file only when they read it.
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  bool ok() const { return ok_; }

 private:
  // The directory comes from the build-time macro, so every test program of one build tree looks
  // in the same place. That is what lets one program find and reuse another's set.
  CertCases() : dir_(SMX_SM2_CERT_CASES_DIR) {
    std::error_code ignored;
    const std::string last = Path("p256.pem");  // the script's last file
    // The script writes p256.pem last, so finding it means a complete set is already in place and
    // nothing is made.
    if (std::filesystem::exists(last, ignored)) {
      ok_ = true;
      return;
    }
    // The scratch directory is made beside dir_, under the same parent. The later rename therefore
    // moves it within one directory tree rather than copying it.
    std::filesystem::create_directories(std::filesystem::path(dir_).parent_path(), ignored);
    std::string scratch = dir_ + ".XXXXXX";
    // mkdtemp fills in the six X's in place, and std::string::data() is writable since C++17. On
    // failure ok_ stays false, and each test's ASSERT on ok() fails.
    if (mkdtemp(scratch.data()) == nullptr) return;
    // The script receives the scratch directory as its output directory. Success here means only
    // that CommandOutput returned a value.
    const bool made = smx::test::CommandOutput(std::string("sh '") + SMX_TEST_SOURCE_DIR +
                                               "/libs/smkernel/make_sm2_cert_cases.sh' '" + scratch + "'")
                          .has_value();
    // When another program has already renamed its set into dir_, this rename fails and the error
    // is ignored. The winner's set is kept and this program's copy is discarded.
    if (made) std::filesystem::rename(scratch, dir_, ignored);
    // Runs whether or not the rename happened. After a successful rename the scratch path no
    // longer exists and nothing is removed.
    std::filesystem::remove_all(scratch, ignored);
    // Judged again by the last file in dir_. A program that lost the race still reports ok by
    // using the set the winner placed.
    ok_ = std::filesystem::exists(last, ignored);
  }
  std::string dir_;
  bool ok_ = false;
};

// A certificate file's bytes: a fixture name, or "cases/<name>".
std::string CertPath(const std::string& name) {
  // Six characters are stripped, the length of "cases/". For example, "cases/p256.pem" becomes
  // "p256.pem" inside the case directory.
  if (name.starts_with("cases/")) return CertCases::Get().Path(name.substr(6));
  return PkiPath(name);
}

// A missing file records a non-fatal failure and returns empty bytes. The test goes on, and the
// reader under test sees length zero.
Bytes ReadCert(const std::string& name) {
  const std::optional<Bytes> bytes = smx::test::ReadFileBytes(CertPath(name));
  EXPECT_TRUE(bytes) << name;
  return bytes.value_or(Bytes());
}

// The certificate as DER, converted by the command line.
Bytes CertDer(const smx::test::TempDir& dir, const std::string& name) {
  // Converts through openssl x509 into a fixed file name in the test's directory, so each call
  // overwrites the previous output. If the conversion fails, empty bytes come back.
  EXPECT_TRUE(
      smx::test::RunOpenssl({"x509", "-in", CertPath(name), "-outform", "DER", "-out", dir.File("c.der")}));
  return smx::test::ReadFileBytes(dir.File("c.der")).value_or(Bytes());
}

struct PointCase {
  const char* name;
  const char* cert;
  bool der;  // read the certificate's DER form
};

// Each certificate is read in PEM form, DER form or both. The x_leading_zero pair checks that an X
// whose first octet is zero is still handed out as 32 octets.
const PointCase kSm2PointCases[] = {
    {"fixture_pem", "sm2_ee_sign.pem", false},
    {"fixture_der", "sm2_ee_sign.pem", true},
    {"encryption_certificate", "sm2_ee_enc.pem", false},
    {"ca_certificate", "sm2_ca.pem", true},
    {"x_leading_zero_pem", "cases/x_leading_zero.pem", false},
    {"x_leading_zero_der", "cases/x_leading_zero.pem", true},
};

class Sm2PointTest : public ::testing::TestWithParam<PointCase> {};

TEST_P(Sm2PointTest, EqualsThePointTheCommandLinePrints) {
  ASSERT_TRUE(CertCases::Get().ok());
  smx::test::TempDir dir;
  const Bytes cert = GetParam().der ? CertDer(dir, GetParam().cert) : ReadCert(GetParam().cert);
  // The point comes in uncompressed form: one leading octet, then X in octets 1 to 32, then Y in
  // octets 33 to 64.
  const std::optional<Bytes> point = smkernel::test::OpensslPublicPoint(CertPath(GetParam().cert), true);
  ASSERT_TRUE(point);
  u8* x = nullptr;
  u8* y = nullptr;
  int x_len = 0;
  int y_len = 0;
  ASSERT_EQ(GetPublicKeyXYFromSM2Cert(cert.data(), static_cast<int>(cert.size()), &x, &x_len, &y, &y_len),
            QUZO_OK);
  // Both lengths must be 32 even for the leading-zero case. The reader pads the coordinates rather
  // than trimming them.
  EXPECT_EQ(x_len, 32);
  EXPECT_EQ(y_len, 32);
  EXPECT_EQ(ToHex(Take(x, x_len)), ToHex(Bytes(point->begin() + 1, point->begin() + 33)));
  EXPECT_EQ(ToHex(Take(y, y_len)), ToHex(Bytes(point->begin() + 33, point->end())));
}

INSTANTIATE_TEST_SUITE_P(Certificates, Sm2PointTest, ::testing::ValuesIn(kSm2PointCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Checks that the case certificate really has a zero first octet of X; otherwise the leading-zero
// cases would test nothing. Index 1 is the first octet of X, because index 0 is the form octet.
TEST(Sm2PointTest, TheLeadingZeroCaseHasOne) {
  ASSERT_TRUE(CertCases::Get().ok());
  const std::optional<Bytes> point =
      smkernel::test::OpensslPublicPoint(CertPath("cases/x_leading_zero.pem"), true);
  ASSERT_TRUE(point);
  EXPECT_EQ((*point)[1], 0x00);
}

// Keys of other algorithms or curves, and SM2 points off the curve.
TEST(Sm2PointTest, OtherKeysAndBadPointsFail) {
  ASSERT_TRUE(CertCases::Get().ok());
  smx::test::TempDir dir;
  // The first two inputs hold a well-formed key of another algorithm or curve. The third is 300
  // seeded bytes, which form no certificate at all.
  std::vector<std::pair<std::string, Bytes>> certs = {
      {"rsa", ReadCert("rsa_ee.pem")},
      {"p256", ReadCert("cases/p256.pem")},
      {"garbage", smkernel::test::Seeded(300, 3)},
  };
  // The SM2 certificate with one octet of Y changed: no point of the curve.
  Bytes off_curve = CertDer(dir, "cases/x_leading_zero.pem");
  const std::optional<Bytes> point =
      smkernel::test::OpensslPublicPoint(CertPath("cases/x_leading_zero.pem"), true);
  ASSERT_TRUE(point);
  // Finds the 65-octet point inside the DER. Adding 64 reaches the last octet of Y (prefix at 0, X
  // at 1 to 32, Y at 33 to 64). Flipping its low bit leaves the encoding valid but puts the point
  // off the curve.
  const auto at = std::search(off_curve.begin(), off_curve.end(), point->begin(), point->end());
  ASSERT_NE(at, off_curve.end());
  *(at + 64) ^= 0x01;
  certs.push_back({"off_curve", off_curve});
  // Each input must fail and leave every output as it was. x_len starts at -1, so any write to it
  // would show.
  for (const auto& [name, cert] : certs) {
    u8* x = nullptr;
    u8* y = nullptr;
    int x_len = -1;
    int y_len = -1;
    EXPECT_EQ(GetPublicKeyXYFromSM2Cert(cert.data(), static_cast<int>(cert.size()), &x, &x_len, &y, &y_len),
              QUZO_E_FAIL)
        << name;
    EXPECT_EQ(x, nullptr);
    EXPECT_EQ(y, nullptr);
    EXPECT_EQ(x_len, -1);
  }
}

// ---------------------------------------------------------------------------
// Issuer and serial number: the TBSCertificate's elements (RFC 5280 §4.1:
// [0] version, serialNumber, signature, issuer, ...) as asn1parse finds them
// in the DER.

struct TbsSlices {
  // Each slice is a whole TLV, header included, cut from the DER.
  Bytes serial, issuer;
};

// Depth 0 is the certificate and depth 1 its three parts, so depth 2 holds the TBSCertificate's
// fields first. The children of the signature algorithm follow, but only the first four entries
// are used.
std::optional<TbsSlices> SlicesOf(const smx::test::TempDir& dir, const Bytes& der) {
  const auto elements = smkernel::test::Asn1Elements(dir, der);
  if (!elements) return std::nullopt;
  std::vector<smkernel::test::Asn1Element> tbs_fields;
  for (const auto& element : *elements) {
    if (element.depth == 2) tbs_fields.push_back(element);
  }
  // Fewer than four fields means the structure is not the expected one. The caller's ASSERT then
  // fails.
  if (tbs_fields.size() < 4) return std::nullopt;
  // The slice runs from the element's offset through its header and its content. For example, a
  // serial with a 2-octet header and 20 content octets gives 22 octets starting with the INTEGER
  // tag.
  auto slice = [&](const smkernel::test::Asn1Element& e) {
    return Bytes(der.begin() + static_cast<long>(e.offset),
                 der.begin() + static_cast<long>(e.offset + e.header_len + e.len));
  };
  // Index 1 is the serial and index 3 the issuer. This holds only when index 0 is the explicit
  // version field.
  return TbsSlices{slice(tbs_fields[1]), slice(tbs_fields[3])};
}

// The list mixes SM2, RSA and P-256 certificates. The issuer and serial readers are expected not
// to depend on the key's algorithm.
const char* const kFieldCerts[] = {"sm2_ee_sign.pem", "sm2_ca.pem", "rsa_ee.pem", "cases/p256.pem"};

class IssuerSerialTest : public ::testing::TestWithParam<const char*> {};

TEST_P(IssuerSerialTest, EqualTheTbsSlices) {
  ASSERT_TRUE(CertCases::Get().ok());
  smx::test::TempDir dir;
  const Bytes der = CertDer(dir, GetParam());
  const std::optional<TbsSlices> expected = SlicesOf(dir, der);
  ASSERT_TRUE(expected);
  // The INTEGER tag 0x02 confirms that index 1 is the serial. That in turn means the version field
  // was present and the indices are not shifted.
  ASSERT_EQ(expected->serial[0], 0x02);
  // Each reader gets the DER form and the file's own form, and both must yield the same bytes.
  for (const Bytes& cert : {der, ReadCert(GetParam())}) {
    u8* out = nullptr;
    int out_len = 0;
    ASSERT_EQ(GetIssuerFromCert(cert.data(), static_cast<int>(cert.size()), &out, &out_len), QUZO_OK);
    EXPECT_EQ(ToHex(Take(out, out_len)), ToHex(expected->issuer));
    // out starts null again for the second reader, as it did for the first.
    out = nullptr;
    ASSERT_EQ(GetSerialNumberFromCert(cert.data(), static_cast<int>(cert.size()), &out, &out_len), QUZO_OK);
    EXPECT_EQ(ToHex(Take(out, out_len)), ToHex(expected->serial));
  }
}

INSTANTIATE_TEST_SUITE_P(Certificates, IssuerSerialTest, ::testing::ValuesIn(kFieldCerts));

// ---------------------------------------------------------------------------
// Subject key identifier: the octets `openssl x509 -text` prints.

Bytes PrintedKeyId(const std::string& name) {
  const std::optional<std::string> text =
      smx::test::CommandOutput("openssl x509 -noout -text -in '" + CertPath(name) + "'");
  if (!text) return {};
  const std::string label = "X509v3 Subject Key Identifier:";
  const size_t at = text->find(label);
  if (at == std::string::npos) return {};
  // Starts just past the end of the label's line. openssl prints the identifier on the following
  // line as colon-separated hex.
  const size_t start = text->find('\n', at) + 1;
  const std::string line = text->substr(start, text->find('\n', start) - start);
  std::string hex;
  // Keeps only hex digits, dropping indentation and colons. For example, "    AB:CD:01" becomes
  // "ABCD01", which is three octets.
  for (char c : line) {
    if (std::isxdigit(static_cast<unsigned char>(c))) hex += c;
  }
  return smx::test::FromHex(hex);
}

class KeyIdTest : public ::testing::TestWithParam<const char*> {};

TEST_P(KeyIdTest, EqualsThePrintedIdentifier) {
  ASSERT_TRUE(CertCases::Get().ok());
  const Bytes expected = PrintedKeyId(GetParam());
  ASSERT_FALSE(expected.empty());
  const Bytes cert = ReadCert(GetParam());
  u8* out = nullptr;
  int out_len = 0;
  ASSERT_EQ(GetSubjectKeyIDFromCert(cert.data(), static_cast<int>(cert.size()), &out, &out_len), QUZO_OK);
  EXPECT_EQ(ToHex(Take(out, out_len)), ToHex(expected));
}

// one_octet_skid checks an identifier of a single octet.
INSTANTIATE_TEST_SUITE_P(Certificates, KeyIdTest,
                         ::testing::Values("sm2_ee_sign.pem", "rsa_ee.pem", "cases/one_octet_skid.pem"));

// A certificate without the extension must fail, leaving out null and out_len at its -1 sentinel.
TEST(KeyIdTest, MissingIdentifierFails) {
  ASSERT_TRUE(CertCases::Get().ok());
  const Bytes cert = ReadCert("cases/no_skid.pem");
  u8* out = nullptr;
  int out_len = -1;
  EXPECT_EQ(GetSubjectKeyIDFromCert(cert.data(), static_cast<int>(cert.size()), &out, &out_len), QUZO_E_FAIL);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(out_len, -1);
}

// ---------------------------------------------------------------------------
// Arguments, for the four readers alike.

using Reader = QUZO_RESULT (*)(const u8*, int, u8**, int*);

// Adapts the two-output point reader to the common signature. X is handed out and Y is released
// here; delete[] on a null Y does nothing.
QUZO_RESULT PointReader(const u8* cert, int len, u8** out, int* out_len) {
  u8* y = nullptr;
  int y_len = 0;
  const QUZO_RESULT result = GetPublicKeyXYFromSM2Cert(cert, len, out, out_len, &y, &y_len);
  delete[] y;
  return result;
}

struct ReaderCase {
  const char* name;
  Reader reader;
};

// The four readers run through the same argument checks through the common signature.
const ReaderCase kReaders[] = {
    {"point", PointReader},
    {"issuer", GetIssuerFromCert},
    {"serial", GetSerialNumberFromCert},
    {"key_id", GetSubjectKeyIDFromCert},
};

class ReaderArgumentTest : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderArgumentTest, RefusedWithNothingHandedOut) {
  const Bytes cert = ReadCert("sm2_ee_sign.pem");
  const int len = static_cast<int>(cert.size());
  const Reader reader = GetParam().reader;
  u8* out = nullptr;
  int out_len = -1;
  // Null input, zero or negative length, and either output pointer null must all be refused before
  // any parsing.
  EXPECT_EQ(reader(nullptr, len, &out, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(reader(cert.data(), 0, &out, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(reader(cert.data(), -1, &out, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(reader(cert.data(), len, nullptr, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(reader(cert.data(), len, &out, nullptr), QUZO_E_INVALIDARG);
  // Unreadable bytes: cut short, or none of the two forms.
  EXPECT_EQ(reader(cert.data(), len / 2, &out, &out_len), QUZO_E_FAIL);
  // Ten ASCII bytes that are neither PEM nor DER.
  const Bytes text = {'n', 'o', 't', ' ', 'a', ' ', 'c', 'e', 'r', 't'};
  EXPECT_EQ(reader(text.data(), static_cast<int>(text.size()), &out, &out_len), QUZO_E_FAIL);
  // Checked after all seven calls, so no failed call wrote either output.
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(out_len, -1);
}

INSTANTIATE_TEST_SUITE_P(Readers, ReaderArgumentTest, ::testing::ValuesIn(kReaders),
                         [](const auto& info) { return std::string(info.param.name); });

// A null Y pointer is refused even though the X outputs are valid. X must still be untouched
// afterwards.
TEST(ReaderArgumentTest, PointReaderNeedsBothOutputs) {
  const Bytes cert = ReadCert("sm2_ee_sign.pem");
  u8* x = nullptr;
  int x_len = 0;
  int y_len = 0;
  EXPECT_EQ(
      GetPublicKeyXYFromSM2Cert(cert.data(), static_cast<int>(cert.size()), &x, &x_len, nullptr, &y_len),
      QUZO_E_INVALIDARG);
  EXPECT_EQ(x, nullptr);
}

}  // namespace
