// Reading certificates from bytes and PKCS#12 files, checked against the
// files the openssl command line made (tests/support/pki).
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <cstdio>
#include <string>
#include <vector>

#include "crypto/sm/common/unique_ptr.h"
#include "libs/smkernel/CertificateOperations.h"
#include "libs/smkernel/SMKernel.h"
#include "tests/libs/smkernel/kernel_test_io.h"
#include "tests/support/package_der.h"
#include "tests/support/pki_fixtures.h"

namespace {

using smkernel::test::TempFileWith;
using smx::UniquePtr;
using smx::test::kPkiP12Password;
using smx::test::PkiBytes;
using smx::test::PkiPath;
using File = smkernel::test::FilePtr;
using Bytes = std::vector<uint8_t>;

// A certificate's DER as the package writes it.
Bytes Der(const X509* cert) { return smx::test::PackageDer(i2d_X509, cert); }

// Takes `a` by value and appends `b`, so the caller's vector is left as it was and the result is
// `a`'s bytes followed by `b`'s; the two-PEM test and the CA order check rely on that order.
Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Every test here starts by initialising the kernel; if that fails, the ASSERT ends the test
// before any certificate or PKCS#12 file is read.
class CertificateReadTest : public ::testing::Test {
 protected:
  // The "legacy" provider, for old PKCS#12 files, comes with the kernel.
  void SetUp() override { ASSERT_EQ(SMKernelInitialize(), QUZO_OK); }
};

// The PEM and the DER file of one certificate name the same expected DER, so both input forms must
// come out byte-equal once re-encoded.
struct CertBytesCase {
  const char* file;      // the bytes given
  const char* expected;  // the DER file of the certificate expected
};

class ConvertCertDataTest : public CertificateReadTest,
                            public ::testing::WithParamInterface<CertBytesCase> {};

// Converts the given bytes, hands the X509 to a UniquePtr so it is freed, and compares its
// re-encoding with the expected DER file.
TEST_P(ConvertCertDataTest, GivesTheCertificateOfPemOrDer) {
  const Bytes data = PkiBytes(GetParam().file);
  X509* raw = nullptr;
  // The function takes an int length, so the vector's size is cast.
  ASSERT_EQ(ConvertCertDataToX509(data.data(), static_cast<int>(data.size()), &raw), QUZO_OK);
  UniquePtr<X509> cert(raw);
  EXPECT_EQ(Der(cert.get()), PkiBytes(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Files, ConvertCertDataTest,
                         ::testing::Values(CertBytesCase{"rsa_ee.pem", "rsa_ee.der"},
                                           CertBytesCase{"rsa_ee.der", "rsa_ee.der"},
                                           CertBytesCase{"sm2_ee_sign.pem", "sm2_ee_sign.der"},
                                           CertBytesCase{"sm2_ee_sign.der", "sm2_ee_sign.der"},
                                           CertBytesCase{"dn_utf8.der", "dn_utf8.der"}));

TEST_F(CertificateReadTest, PemWithTwoCertificatesGivesTheFirst) {
  // Two PEM certificates back to back, first sm2_ca then rsa_ee; only the first one, sm2_ca, may
  // come back.
  const Bytes both = Concat(PkiBytes("sm2_ca.pem"), PkiBytes("rsa_ee.pem"));
  X509* raw = nullptr;
  ASSERT_EQ(ConvertCertDataToX509(both.data(), static_cast<int>(both.size()), &raw), QUZO_OK);
  UniquePtr<X509> cert(raw);
  EXPECT_EQ(Der(cert.get()), PkiBytes("sm2_ca.der"));
}

TEST_F(CertificateReadTest, RefusesWhatIsNoCertificate) {
  const Bytes der = PkiBytes("rsa_ee.der");
  // Keeps the first half of a valid DER, for example 500 of 1,000 bytes, so the encoding ends
  // mid-structure.
  const Bytes cut(der.begin(), der.begin() + static_cast<std::ptrdiff_t>(der.size() / 2));
  const Bytes crl = PkiBytes("crl_revoked.pem");
  const Bytes text = {'n', 'o', ' ', 'c', 'e', 'r', 't'};
  // The three inputs are a cut DER, a CRL in PEM (a valid PEM that is not a certificate) and plain
  // text; each must fail.
  for (const Bytes* data : {&cut, &crl, &text}) {
    X509* raw = nullptr;
    EXPECT_EQ(ConvertCertDataToX509(data->data(), static_cast<int>(data->size()), &raw), QUZO_E_FAIL);
    // On failure the output stays null, so the caller has nothing to free.
    EXPECT_EQ(raw, nullptr);
  }
}

TEST_F(CertificateReadTest, RefusesNullAndNonPositiveLengthsBeforeReading) {
  // NUL-terminated PEM: a negative length would make the memory stream read
  // up to the NUL and succeed.
  Bytes pem = PkiBytes("rsa_ee.pem");
  // With the NUL in place, a read that stopped at the NUL would succeed, so a refusal here shows
  // the length is checked before any read.
  pem.push_back(0);
  X509* raw = nullptr;
  // Lengths of -1 and 0, null data and a null output pointer are all refused; `raw` is never
  // written.
  EXPECT_EQ(ConvertCertDataToX509(pem.data(), -1, &raw), QUZO_E_INVALIDARG);
  EXPECT_EQ(ConvertCertDataToX509(pem.data(), 0, &raw), QUZO_E_INVALIDARG);
  EXPECT_EQ(ConvertCertDataToX509(nullptr, 10, &raw), QUZO_E_INVALIDARG);
  EXPECT_EQ(ConvertCertDataToX509(pem.data(), static_cast<int>(pem.size()), nullptr), QUZO_E_INVALIDARG);
  EXPECT_EQ(raw, nullptr);
}

// ---- PKCS#12 ----------------------------------------------------------------

// A PKCS#12 file whose MAC verifies with `mac_password` while its content
// was encrypted with another password, made with the package's own PKCS#12
// functions: the content cannot be read with the MAC's password.
Bytes MacOverOtherPassword(const char* mac_password) {
  // Declared outside the block so the key and the certificate outlive the file handles.
  UniquePtr<EVP_PKEY> key;
  UniquePtr<X509> cert;
  {
    // The inner block closes both files as soon as the key and the certificate are read.
    File key_file(std::fopen(PkiPath("rsa_ee.key.pem").c_str(), "rb"));
    File cert_file(std::fopen(PkiPath("rsa_ee.pem").c_str(), "rb"));
    // Any failure gives an empty vector, which the ASSERT_FALSE(pfx.empty()) in the test catches.
    if (key_file == nullptr || cert_file == nullptr) return {};
    key.reset(PEM_read_PrivateKey(key_file.get(), nullptr, nullptr, nullptr));
    cert.reset(PEM_read_X509(cert_file.get(), nullptr, nullptr, nullptr));
  }
  UniquePtr<PKCS12> p12(
      ::PKCS12_create("content-password", nullptr, key.get(), cert.get(), nullptr, 0, 0, 0, 0, 0));
  // Replaces the MAC with one keyed by `mac_password` (-1 means NUL-terminated), using 2,048
  // iterations and SHA-256. The MAC then verifies with that password, but decrypting with it
  // fails.
  if (p12 == nullptr || 1 != PKCS12_set_mac(p12.get(), mac_password, -1, nullptr, 0, 2048, EVP_sha256())) {
    return {};
  }
  return smx::test::PackageDer(i2d_PKCS12, p12.get());
}

struct PfxCase {
  const char* name;
  const char* file;  // a file of the test PKI, or nullptr for MacOverOtherPassword
  const char* password;
  QUZO_RESULT expected;
};

class ParsePfxTest : public CertificateReadTest, public ::testing::WithParamInterface<PfxCase> {};

TEST_P(ParsePfxTest, ReadsOrRefuses) {
  const PfxCase& c = GetParam();
  // In the generated case, `c.password` serves both to build the MAC and to parse, so only the
  // content's password differs.
  const Bytes pfx = c.file != nullptr ? PkiBytes(c.file) : MacOverOtherPassword(c.password);
  ASSERT_FALSE(pfx.empty());
  File f = TempFileWith(pfx);
  ASSERT_NE(f, nullptr);
  EVP_PKEY* raw_key = nullptr;
  X509* raw_cert = nullptr;
  STACK_OF(X509)* raw_cas = nullptr;
  // Outputs are passed as raw pointers and then taken into UniquePtrs, so they are freed on every
  // path after this line.
  ASSERT_EQ(ParsePFXFile(f.get(), c.password, &raw_key, &raw_cert, &raw_cas), c.expected);
  UniquePtr<EVP_PKEY> key(raw_key);
  UniquePtr<X509> cert(raw_cert);
  if (c.expected != QUZO_OK) {
    EXPECT_EQ(raw_key, nullptr);
    EXPECT_EQ(raw_cert, nullptr);
    EXPECT_EQ(raw_cas, nullptr);
    return;
  }
  EXPECT_EQ(Der(cert.get()), PkiBytes("rsa_ee.der"));
  // The private key must match the certificate's public key, which shows the key and the
  // certificate come from the same bag pair.
  EXPECT_EQ(EVP_PKEY_eq(key.get(), X509_get0_pubkey(cert.get())), 1);
  ASSERT_NE(raw_cas, nullptr);
  ASSERT_EQ(sk_X509_num(raw_cas), 2);
  Bytes ca_ders = Concat(Der(sk_X509_value(raw_cas, 0)), Der(sk_X509_value(raw_cas, 1)));
  // Frees the stack and its certificates after their DERs have been copied out.
  sk_X509_pop_free(raw_cas, X509_free);
  // The order of the CA certificates is the package's; both must be there.
  const Bytes ca_then_root = Concat(PkiBytes("rsa_ca.der"), PkiBytes("rsa_root.der"));
  const Bytes root_then_ca = Concat(PkiBytes("rsa_root.der"), PkiBytes("rsa_ca.der"));
  EXPECT_TRUE(ca_ders == ca_then_root || ca_ders == root_then_ca);
}

// A missing MAC fails even with the right password. A MAC that passes over content that cannot be
// read gives QUZO_E_BAD_ASN1, not the QUZO_E_FAIL of a wrong password.
const PfxCase kPfxCases[] = {
    {"Modern", "rsa_ee.p12", kPkiP12Password, QUZO_OK},
    {"Legacy", "rsa_ee_legacy.p12", kPkiP12Password, QUZO_OK},
    {"WithoutMac", "rsa_ee_nomac.p12", kPkiP12Password, QUZO_E_FAIL},
    {"WrongPassword", "rsa_ee.p12", "wrong-password", QUZO_E_FAIL},
    {"LegacyWrongPassword", "rsa_ee_legacy.p12", "", QUZO_E_FAIL},
    {"NotPkcs12", "rsa_ee.der", kPkiP12Password, QUZO_E_FAIL},
    {"ContentUnreadableAfterMac", nullptr, "mac-password", QUZO_E_BAD_ASN1},
};

// Each case's name becomes its test name, so names must be unique and valid identifiers.
INSTANTIATE_TEST_SUITE_P(Files, ParsePfxTest, ::testing::ValuesIn(kPfxCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CertificateReadTest, PfxOutputsMayBeNull) {
  File f(std::fopen(PkiPath("rsa_ee.p12").c_str(), "rb"));
  ASSERT_NE(f, nullptr);
  // All three outputs may be null; the call then only checks that the file parses.
  EXPECT_EQ(ParsePFXFile(f.get(), kPkiP12Password, nullptr, nullptr, nullptr), QUZO_OK);
  // Puts the stream back at its start so the second call reads the file from the beginning.
  std::rewind(f.get());
  X509* raw_cert = nullptr;
  ASSERT_EQ(ParsePFXFile(f.get(), kPkiP12Password, nullptr, &raw_cert, nullptr), QUZO_OK);
  UniquePtr<X509> cert(raw_cert);
  EXPECT_EQ(Der(cert.get()), PkiBytes("rsa_ee.der"));
}

TEST_F(CertificateReadTest, PfxRefusesNullStreamAndPassword) {
  File f(std::fopen(PkiPath("rsa_ee.p12").c_str(), "rb"));
  ASSERT_NE(f, nullptr);
  // A null stream or a null password is an argument error, while an empty stream is a read
  // failure.
  EXPECT_EQ(ParsePFXFile(nullptr, kPkiP12Password, nullptr, nullptr, nullptr), QUZO_E_INVALIDARG);
  EXPECT_EQ(ParsePFXFile(f.get(), nullptr, nullptr, nullptr, nullptr), QUZO_E_INVALIDARG);
  // A new temporary file with nothing written to it.
  File empty(std::tmpfile());
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(ParsePFXFile(empty.get(), kPkiP12Password, nullptr, nullptr, nullptr), QUZO_E_FAIL);
}

}  // namespace
