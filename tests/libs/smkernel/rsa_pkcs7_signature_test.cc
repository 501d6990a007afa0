// RSA PKCS#7 signatures of data, with the package as the oracle: what the
// kernel signs verifies with the package's PKCS7_verify and with
// `openssl smime -verify`, what the package signs verifies with the kernel;
// and PKCS7_verify_signature against SignedData built with the package's
// PKCS#7 calls. Keys and certificates are the shared test PKI.
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "crypto/sm/common/unique_ptr.h"
#include "crypto/sm/pkcs7/sm_pkcs7.h"
#include "libs/smkernel/Base64Utility.h"
#include "libs/smkernel/RSAPKCS7Signature.h"
#include "tests/libs/smkernel/kernel_test_io.h"
#include "tests/libs/smkernel/rsa_pkcs7_test_util.h"
#include "tests/libs/smkernel/trace_recorder.h"
#include "tests/support/openssl_fixtures.h"
#include "tests/support/pki_fixtures.h"

namespace smkernel::test {
namespace {

using smx::test::PkiBytes;
using smx::test::PkiCert;
using smx::test::PkiPath;

// Reads a PEM private key of the test PKI through the default provider. Returns null when the file
// cannot be opened or read.
smx::UniquePtr<EVP_PKEY> PkiKey(const std::string& name) {
  FilePtr file(std::fopen(PkiPath(name).c_str(), "rb"));
  if (file == nullptr) return nullptr;
  return smx::UniquePtr<EVP_PKEY>(
      PEM_read_PrivateKey_ex(file.get(), nullptr, nullptr, nullptr, nullptr, "provider=default"));
}

// `p` is a copy, since d2i_PKCS7 advances the pointer it is given. Null means the bytes did not
// decode.
smx::UniquePtr<PKCS7> PackageDecode(const Bytes& der) {
  const unsigned char* p = der.data();
  return smx::UniquePtr<PKCS7>(d2i_PKCS7(nullptr, &p, static_cast<long>(der.size())));
}

// ---------------------------------------------------------------------------
// The kernel signs; the package, the command line and the kernel verify.

struct SignCase {
  int hash_nid;
  bool attached;
};

class RsaPkcs7SignTest : public testing::TestWithParam<SignCase> {};

TEST_P(RsaPkcs7SignTest, EveryVerifierAccepts) {
  const SignCase& c = GetParam();
  // The length differs for each hash, from 1000 + nid, so the cases do not sign the same bytes.
  const Bytes data = SeededBytes(1000 + static_cast<size_t>(c.hash_nid), 3);
  const FilePtr p12 = P12File();
  ASSERT_NE(p12, nullptr);
  Output der;
  ASSERT_EQ(RSA_SignData_PKCS7_ByPFX(data.data(), static_cast<int>(data.size()), p12.get(),
                                     smx::test::kPkiP12Password, c.hash_nid, c.attached, &der.data, &der.len),
            QUZO_OK);
  const Bytes signature = der.bytes();

  // The package: one signer with the chosen digest, no signed attributes,
  // the certificate included.
  const smx::UniquePtr<PKCS7> p7 = PackageDecode(signature);
  ASSERT_NE(p7, nullptr);
  // The package calls the SignedData detached exactly when the kernel was asked for the detached
  // form.
  EXPECT_EQ(PKCS7_get_detached(p7.get()) != 0, !c.attached);
  STACK_OF(PKCS7_SIGNER_INFO)* infos = PKCS7_get_signer_info(p7.get());
  ASSERT_EQ(sk_PKCS7_SIGNER_INFO_num(infos), 1);
  PKCS7_SIGNER_INFO* info = sk_PKCS7_SIGNER_INFO_value(infos, 0);
  EXPECT_EQ(OBJ_obj2nid(info->digest_alg->algorithm), c.hash_nid);
  EXPECT_EQ(PKCS7_get_signed_attributes(info), nullptr);
  ASSERT_EQ(sk_X509_num(p7->d.sign->cert), 1);
  Bytes content;
  // A detached signature needs the data handed in. An attached one gives its content back, and
  // that content is compared below.
  EXPECT_TRUE(PackageVerifies(signature, c.attached ? nullptr : &data, &content));
  if (c.attached) {
    EXPECT_EQ(content, data);
  }
  EXPECT_TRUE(CommandLineVerifies(signature, data, c.attached));

  // The kernel.
  Output cert, signed_content;
  if (c.attached) {
    // The attached form hands back the signed content and the signer's certificate. The detached
    // form takes the data and hands back only the certificate.
    EXPECT_EQ(RSA_VerifyDataSignature_DERPKCS7Attached(signature.data(), static_cast<int>(signature.size()),
                                                       &signed_content.data, &signed_content.len, &cert.data,
                                                       &cert.len),
              QUZO_OK);
    EXPECT_EQ(signed_content.bytes(), data);
  } else {
    EXPECT_EQ(RSA_VerifyDataSignature_DERPKCS7Detached(signature.data(), static_cast<int>(signature.size()),
                                                       data.data(), static_cast<int>(data.size()), &cert.data,
                                                       &cert.len),
              QUZO_OK);
  }
  // The certificate given back is the PKI's rsa_ee.der byte for byte, the one the PKCS#12 file
  // holds.
  EXPECT_EQ(cert.bytes(), PkiBytes("rsa_ee.der"));
}

TEST_P(RsaPkcs7SignTest, Base64FormsRoundTrip) {
  const SignCase& c = GetParam();
  const Bytes data = SeededBytes(77, 4);
  const FilePtr p12 = P12File();
  ASSERT_NE(p12, nullptr);
  char* text = nullptr;
  // Starting at -1 shows that the call wrote the length.
  int text_len = -1;
  ASSERT_EQ(
      RSA_SignData_PKCS7(data.data(), static_cast<int>(data.size()), p12.get(), smx::test::kPkiP12Password,
                         c.hash_nid, c.attached, ATL_BASE64_FLAG_NONE, &text, &text_len),
      QUZO_OK);
  const std::unique_ptr<char[]> owner(text);
  // The reported length leaves out the terminating zero byte.
  EXPECT_EQ(static_cast<size_t>(text_len), std::strlen(text));
  Output cert, content;
  if (c.attached) {
    EXPECT_EQ(RSA_VerifyDataSignature_PKCS7Attached(text, &content.data, &content.len, &cert.data, &cert.len),
              QUZO_OK);
    EXPECT_EQ(content.bytes(), data);
  } else {
    EXPECT_EQ(RSA_VerifyDataSignature_PKCS7Detached(text, data.data(), static_cast<int>(data.size()),
                                                    &cert.data, &cert.len),
              QUZO_OK);
  }
  EXPECT_EQ(cert.bytes(), PkiBytes("rsa_ee.der"));
}

std::vector<SignCase> SignCases() {
  std::vector<SignCase> cases;
  // MD5 is left out here because data signing refuses it. The refusal is tested below, while the
  // file test signs with MD5.
  for (const int nid : {kSha1, kSha256, kSha384, kSha512}) {
    cases.push_back({nid, true});
    cases.push_back({nid, false});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(HashesAndForms, RsaPkcs7SignTest, testing::ValuesIn(SignCases()),
                         [](const auto& param_info) {
                           return std::to_string(param_info.param.hash_nid) +
                                  (param_info.param.attached ? "_Attached" : "_Detached");
                         });

class RsaPkcs7RefusedHashTest : public testing::TestWithParam<int> {};

TEST_P(RsaPkcs7RefusedHashTest, DataSigningFails) {
  const Bytes data = SeededBytes(10, 5);
  const FilePtr p12 = P12File();
  ASSERT_NE(p12, nullptr);
  Output der;
  // Every refused selector gives QUZO_E_FAIL and hands out no DER.
  EXPECT_EQ(RSA_SignData_PKCS7_ByPFX(data.data(), static_cast<int>(data.size()), p12.get(),
                                     smx::test::kPkiP12Password, GetParam(), true, &der.data, &der.len),
            QUZO_E_FAIL);
  EXPECT_EQ(der.data, nullptr);
}

// MD5, SM3, 0 and 675 are the selectors data signing refuses.
INSTANTIATE_TEST_SUITE_P(Selectors, RsaPkcs7RefusedHashTest, testing::Values(kMd5, kSm3, 0, 675));

// ---------------------------------------------------------------------------
// The package signs; the kernel verifies.

struct PackageSignCase {
  const char* name;
  const char* signer;  // certificate of the PKI, all for rsa_ee's key
  const char* digest;
  bool attached;
};

class RsaPkcs7FromPackageTest : public testing::TestWithParam<PackageSignCase> {};

TEST_P(RsaPkcs7FromPackageTest, KernelVerifiesWithoutChain) {
  const PackageSignCase& c = GetParam();
  const Bytes data = SeededBytes(5000, 6);
  // Signed attributes too: the data verification hashes them as the
  // package does.
  for (const bool attributes : {false, true}) {
    // The command line signs with the signer's certificate. Each form is tried with and without
    // signed attributes.
    const std::optional<Bytes> der = CommandLineSigns(data, c.signer, c.digest, c.attached, attributes);
    ASSERT_TRUE(der.has_value());
    Output cert, content;
    if (c.attached) {
      EXPECT_EQ(RSA_VerifyDataSignature_DERPKCS7Attached(der->data(), static_cast<int>(der->size()),
                                                         &content.data, &content.len, &cert.data, &cert.len),
                QUZO_OK);
      EXPECT_EQ(content.bytes(), data);
    } else {
      EXPECT_EQ(
          RSA_VerifyDataSignature_DERPKCS7Detached(der->data(), static_cast<int>(der->size()), data.data(),
                                                   static_cast<int>(data.size()), &cert.data, &cert.len),
          QUZO_OK);
      // One flipped byte at offset 100 must turn the same SignedData into a bad signature. Null
      // certificate outputs are accepted.
      Bytes changed = data;
      changed[100] ^= 1;
      EXPECT_EQ(
          RSA_VerifyDataSignature_DERPKCS7Detached(der->data(), static_cast<int>(der->size()), changed.data(),
                                                   static_cast<int>(changed.size()), nullptr, nullptr),
          QUZO_E_BAD_SIGNATURE);
    }
    // The certificate given back is the signer's own, so the expired one is returned too.
    EXPECT_EQ(cert.bytes(), PkiBytes(std::string(c.signer) + ".der"));
  }
}

// rsa_ee chains to rsa_ca, which no verifier is given; `expired` ran out in
// 2021.
const PackageSignCase kPackageSignCases[] = {
    {"Sha256Attached", "rsa_ee", "sha256", true},
    {"Sha1Detached", "rsa_ee", "sha1", false},
    {"ExpiredAttached", "expired", "sha256", true},
    {"ExpiredDetached", "expired", "sha512", false},
};

INSTANTIATE_TEST_SUITE_P(Signers, RsaPkcs7FromPackageTest, testing::ValuesIn(kPackageSignCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// ---------------------------------------------------------------------------
// Refusals and outputs.

TEST(RsaPkcs7VerifyTest, DetachedSignedDataToTheAttachedVerifierIsABadSignature) {
  const Bytes data = SeededBytes(64, 7);
  const FilePtr p12 = P12File();
  ASSERT_NE(p12, nullptr);
  Output der;
  ASSERT_EQ(RSA_SignData_PKCS7_ByPFX(data.data(), static_cast<int>(data.size()), p12.get(),
                                     smx::test::kPkiP12Password, kSha256, false, &der.data, &der.len),
            QUZO_OK);
  Output content, cert;
  // A detached SignedData has no content to check. The attached verifier calls that a bad
  // signature and hands out neither content nor certificate.
  EXPECT_EQ(RSA_VerifyDataSignature_DERPKCS7Attached(der.data, der.len, &content.data, &content.len,
                                                     &cert.data, &cert.len),
            QUZO_E_BAD_SIGNATURE);
  EXPECT_EQ(content.data, nullptr);
  EXPECT_EQ(cert.data, nullptr);
  const Bytes garbage = SeededBytes(100, 8);
  // Bytes that do not decode as PKCS#7 give QUZO_E_FAIL, not a bad signature.
  EXPECT_EQ(
      RSA_VerifyDataSignature_DERPKCS7Detached(garbage.data(), static_cast<int>(garbage.size()), data.data(),
                                               static_cast<int>(data.size()), nullptr, nullptr),
      QUZO_E_FAIL);
}

TEST(RsaPkcs7VerifyTest, NullBuffersGiveLengthsZeroForDerAndRealLengthsForBase64) {
  const Bytes data = SeededBytes(300, 9);
  const FilePtr p12 = P12File();
  ASSERT_NE(p12, nullptr);
  Output attached, detached;
  ASSERT_EQ(
      RSA_SignData_PKCS7_ByPFX(data.data(), static_cast<int>(data.size()), p12.get(),
                               smx::test::kPkiP12Password, kSha256, true, &attached.data, &attached.len),
      QUZO_OK);
  // The first signing read the PKCS#12 stream. It is rewound so that the second signing can read
  // it again.
  ASSERT_EQ(std::fseek(p12.get(), 0, SEEK_SET), 0);
  ASSERT_EQ(
      RSA_SignData_PKCS7_ByPFX(data.data(), static_cast<int>(data.size()), p12.get(),
                               smx::test::kPkiP12Password, kSha256, false, &detached.data, &detached.len),
      QUZO_OK);
  int content_len = -1, cert_len = -1;
  // With null buffers the DER forms set both lengths to 0 and still succeed.
  EXPECT_EQ(RSA_VerifyDataSignature_DERPKCS7Attached(attached.data, attached.len, nullptr, &content_len,
                                                     nullptr, &cert_len),
            QUZO_OK);
  EXPECT_EQ(content_len, 0);
  EXPECT_EQ(cert_len, 0);
  cert_len = -1;
  EXPECT_EQ(RSA_VerifyDataSignature_DERPKCS7Detached(detached.data, detached.len, data.data(),
                                                     static_cast<int>(data.size()), nullptr, &cert_len),
            QUZO_OK);
  EXPECT_EQ(cert_len, 0);

  const int der_cert_len = static_cast<int>(PkiBytes("rsa_ee.der").size());
  char* text = nullptr;
  int text_len = 0;
  ASSERT_EQ(Base64EncodeEx(attached.data, attached.len, &text, &text_len, ATL_BASE64_FLAG_NOCRLF), QUZO_OK);
  const std::unique_ptr<char[]> owner(text);
  content_len = cert_len = -1;
  // The Base64 form, also given null buffers, reports the real lengths: 300 content bytes and the
  // size of rsa_ee.der.
  EXPECT_EQ(RSA_VerifyDataSignature_PKCS7Attached(text, nullptr, &content_len, nullptr, &cert_len), QUZO_OK);
  EXPECT_EQ(content_len, static_cast<int>(data.size()));
  EXPECT_EQ(cert_len, der_cert_len);
}

TEST(RsaPkcs7SignRefusalTest, KeyUsageNullsAndMismatchedKeys) {
  const Bytes data = SeededBytes(32, 10);
  const smx::UniquePtr<EVP_PKEY> key = PkiKey("rsa_ee.key.pem");
  const smx::UniquePtr<EVP_PKEY> other_key = PkiKey("rsa_ca.key.pem");
  const smx::UniquePtr<X509> cert = PkiCert("rsa_ee.der");
  const smx::UniquePtr<X509> enc_only = PkiCert("ku_enc.der");
  const smx::UniquePtr<X509> no_usage = PkiCert("ku_none.der");
  // Each key and certificate must have loaded before the table is built on them.
  ASSERT_TRUE(key && other_key && cert && enc_only && no_usage);
  struct Row {
    const char* name;
    X509* cert;
    EVP_PKEY* key;
    QUZO_RESULT code;
  };
  // rsa_ca's key does not match rsa_ee's certificate. The ku_ certificates carry rsa_ee's key but
  // a key usage that signing refuses.
  const Row rows[] = {
      {"matching", cert.get(), key.get(), QUZO_OK},
      {"keyEncipherment only", enc_only.get(), key.get(), QUZO_E_KEY_USAGE},
      {"no key usage", no_usage.get(), key.get(), QUZO_E_KEY_USAGE},
      {"another key", cert.get(), other_key.get(), QUZO_E_FAIL},
      // A NULL key would sign nothing and succeed in the library's manner.
      {"NULL key", cert.get(), nullptr, QUZO_E_INVALIDARG},
      {"NULL certificate", nullptr, key.get(), QUZO_E_INVALIDARG},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const bool attached : {true, false}) {
      Output der;
      EXPECT_EQ(RSA_SignData_PKCS7_ByKeyPair(data.data(), static_cast<int>(data.size()), row.cert, row.key,
                                             kSha256, attached, &der.data, &der.len),
                row.code);
      // DER is handed out exactly when the signing succeeds.
      EXPECT_EQ(der.data == nullptr, row.code != QUZO_OK);
    }
  }
}

TEST(RsaPkcs7VerifyTest, SmSignedDataTypeReadsLikeSignedData) {
  const Bytes data = SeededBytes(20, 11);
  const FilePtr p12 = P12File();
  ASSERT_NE(p12, nullptr);
  Output der;
  ASSERT_EQ(RSA_SignData_PKCS7_ByPFX(data.data(), static_cast<int>(data.size()), p12.get(),
                                     smx::test::kPkiP12Password, kSha256, true, &der.data, &der.len),
            QUZO_OK);
  // 30 82 LL LL 06 09 <signedData> ... becomes 30 82 LL LL+1 06 0A
  // <sm-pkcs7-signedData 1.2.156.10197.6.1.4.2.2> ...
  const Bytes original = der.bytes();
  // The 11-byte TLV of the signedData OID: tag 06, length 09, then nine content bytes.
  const Bytes signed_data_oid = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};
  // The 12-byte TLV of the identifier in the comment above. Its content is one byte longer than
  // signedData's.
  const Bytes sm_oid = {0x06, 0x0A, 0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x06, 0x01, 0x04, 0x02, 0x02};
  ASSERT_EQ(original[0], 0x30);
  // The test needs the outer SEQUENCE to use a two-byte long-form length. The OID then starts at
  // offset 4 and ends before offset 15.
  ASSERT_EQ(original[1], 0x82);
  ASSERT_EQ(Bytes(original.begin() + 4, original.begin() + 15), signed_data_oid);
  // Only the outer length grows, by the OID's one extra byte. For example, 04 10 (1040) becomes 04
  // 11 (1041). The rest of the DER is copied unchanged from offset 15.
  const size_t body_len = (size_t{original[2]} << 8 | original[3]) + 1;
  Bytes sm = {0x30, 0x82, static_cast<uint8_t>(body_len >> 8), static_cast<uint8_t>(body_len)};
  sm.insert(sm.end(), sm_oid.begin(), sm_oid.end());
  sm.insert(sm.end(), original.begin() + 15, original.end());
  Output content, cert;
  EXPECT_EQ(RSA_VerifyDataSignature_DERPKCS7Attached(sm.data(), static_cast<int>(sm.size()), &content.data,
                                                     &content.len, &cert.data, &cert.len),
            QUZO_OK);
  EXPECT_EQ(content.bytes(), data);
}

// ---------------------------------------------------------------------------
// smx::PKCS7_sign_ex and PKCS7_verify_signature.

class Pkcs7LibraryStyleTest : public testing::Test {
 protected:
  void SetUp() override {
    key_ = PkiKey("rsa_ee.key.pem");
    cert_ = PkiCert("rsa_ee.der");
    second_key_ = PkiKey("rsa_ca.key.pem");
    second_cert_ = PkiCert("rsa_ca.der");
    ASSERT_TRUE(key_ && cert_ && second_key_ && second_cert_);
    data_ = SeededBytes(10000, 12);
    // Clears errors left by loading the keys, so LastReason sees only what the test's own calls
    // queue.
    ERR_clear_error();
  }

  // smx::PKCS7_sign_ex over data_; the caller frees with smx::PKCS7_free.
  PKCS7* Sign(int flags, int nid = kSha256, EVP_PKEY* key = nullptr) {
    // The memory BIO reads data_ in place, so data_ must outlive the signing. A null `key` picks
    // rsa_ee's key; a signing without a key calls PKCS7_sign_ex directly.
    const smx::UniquePtr<BIO> in(BIO_new_mem_buf(data_.data(), static_cast<int>(data_.size())));
    return smx::PKCS7_sign_ex(cert_.get(), key == nullptr ? key_.get() : key, nullptr, in.get(), nid, flags);
  }

  // The reason code of the newest error on this thread's queue.
  static int LastReason() { return ERR_GET_REASON(ERR_peek_last_error()); }

  smx::UniquePtr<EVP_PKEY> key_, second_key_;
  smx::UniquePtr<X509> cert_, second_cert_;
  Bytes data_;
};

// Frees through smx::PKCS7_free, the freeing call named for objects from smx::PKCS7_sign_ex.
struct Pkcs7Owner {
  PKCS7* p7;
  ~Pkcs7Owner() { smx::PKCS7_free(p7); }
};

TEST_F(Pkcs7LibraryStyleTest, VerifiesAttachedAndDetachedAndLeavesTheStreamUsable) {
  const Pkcs7Owner attached{Sign(PKCS7_BINARY | PKCS7_NOATTR)};
  ASSERT_NE(attached.p7, nullptr);
  // 0 is success. An attached SignedData verifies with no content BIO.
  EXPECT_EQ(PKCS7_verify_signature(attached.p7, nullptr), 0);

  const Pkcs7Owner detached{Sign(PKCS7_BINARY | PKCS7_NOATTR | PKCS7_DETACHED)};
  ASSERT_NE(detached.p7, nullptr);
  const smx::UniquePtr<BIO> content(BIO_new_mem_buf(data_.data(), static_cast<int>(data_.size())));
  EXPECT_EQ(PKCS7_verify_signature(detached.p7, content.get()), 0);
  // The caller's BIO is its own again: rewound, it gives the data whole.
  ASSERT_EQ(BIO_reset(content.get()), 1);
  Bytes again(data_.size() + 1);
  EXPECT_EQ(BIO_read(content.get(), again.data(), static_cast<int>(again.size())),
            static_cast<int>(data_.size()));
  again.resize(data_.size());
  EXPECT_EQ(again, data_);
  ASSERT_EQ(BIO_reset(content.get()), 1);
  EXPECT_EQ(PKCS7_verify_signature(detached.p7, content.get()), 0);

  // A detached SignedData without content gives -1 and PKCS7_R_NO_CONTENT.
  EXPECT_EQ(PKCS7_verify_signature(detached.p7, nullptr), -1);
  EXPECT_EQ(LastReason(), PKCS7_R_NO_CONTENT);
  ASSERT_EQ(BIO_reset(content.get()), 1);
  // Content handed to an attached SignedData gives -1 and PKCS7_R_CONTENT_AND_DATA_PRESENT.
  EXPECT_EQ(PKCS7_verify_signature(attached.p7, content.get()), -1);
  EXPECT_EQ(LastReason(), PKCS7_R_CONTENT_AND_DATA_PRESENT);
}

TEST_F(Pkcs7LibraryStyleTest, TwoSignersNeedBothCertificates) {
  for (const bool second_cert_included : {true, false}) {
    SCOPED_TRACE(second_cert_included ? "both certificates" : "second certificate missing");
    // PKCS7_PARTIAL leaves the SignedData open for a second signer before PKCS7_final.
    const Pkcs7Owner p7{Sign(PKCS7_BINARY | PKCS7_NOATTR | PKCS7_DETACHED | PKCS7_PARTIAL)};
    ASSERT_NE(p7.p7, nullptr);
    // PKCS7_NOCERTS leaves rsa_ca's certificate out. Verification then cannot find the second
    // signer's certificate.
    const int second_flags = PKCS7_BINARY | PKCS7_NOATTR | (second_cert_included ? 0 : PKCS7_NOCERTS);
    ASSERT_NE(PKCS7_sign_add_signer(p7.p7, second_cert_.get(), second_key_.get(), EVP_sha256(), second_flags),
              nullptr);
    const smx::UniquePtr<BIO> in(BIO_new_mem_buf(data_.data(), static_cast<int>(data_.size())));
    ASSERT_EQ(PKCS7_final(p7.p7, in.get(), PKCS7_BINARY | PKCS7_DETACHED), 1);
    ASSERT_EQ(sk_PKCS7_SIGNER_INFO_num(PKCS7_get_signer_info(p7.p7)), 2);
    // PKCS7_final read the BIO to its end, so it is rewound for the verification.
    ASSERT_EQ(BIO_reset(in.get()), 1);
    ERR_clear_error();
    EXPECT_EQ(PKCS7_verify_signature(p7.p7, in.get()), second_cert_included ? 0 : -1);
    if (!second_cert_included) {
      EXPECT_EQ(LastReason(), PKCS7_R_UNABLE_TO_FIND_CERTIFICATE);
    }
  }
}

TEST_F(Pkcs7LibraryStyleTest, SignerWhoseDigestIsNotInTheChainFails) {
  const Pkcs7Owner p7{Sign(PKCS7_BINARY | PKCS7_NOATTR, kSha1)};
  ASSERT_NE(p7.p7, nullptr);
  // The SignedData lists SHA-1 only; the signer now claims SHA-256.
  PKCS7_SIGNER_INFO* info = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7.p7), 0);
  // The signer's digest becomes SHA-256 while the SignedData's digest list still names only SHA-1.
  // The verification must report a signature failure.
  ASSERT_EQ(X509_ALGOR_set0(info->digest_alg, OBJ_nid2obj(NID_sha256), V_ASN1_NULL, nullptr), 1);
  EXPECT_EQ(PKCS7_verify_signature(p7.p7, nullptr), -1);
  EXPECT_EQ(LastReason(), PKCS7_R_SIGNATURE_FAILURE);
}

TEST_F(Pkcs7LibraryStyleTest, SignExInTheLibrarysManner) {
  // An unknown digest: NULL and the reason on the queue.
  EXPECT_EQ(Sign(PKCS7_BINARY, kMd5), nullptr);
  EXPECT_EQ(LastReason(), PKCS7_R_UNKNOWN_DIGEST_TYPE);
  // No key: no signer, no failure (the library's own convention).
  const smx::UniquePtr<BIO> in(BIO_new_mem_buf(data_.data(), static_cast<int>(data_.size())));
  // With a null key and PKCS7_PARTIAL, a SignedData still comes back, with no signer.
  const Pkcs7Owner unsigned_data{
      smx::PKCS7_sign_ex(cert_.get(), nullptr, nullptr, in.get(), kSha256, PKCS7_BINARY | PKCS7_PARTIAL)};
  ASSERT_NE(unsigned_data.p7, nullptr);
  EXPECT_EQ(sk_PKCS7_SIGNER_INFO_num(PKCS7_get_signer_info(unsigned_data.p7)), 0);
  // A key that does not match the certificate.
  EXPECT_EQ(Sign(PKCS7_BINARY, kSha256, second_key_.get()), nullptr);
  EXPECT_EQ(LastReason(), PKCS7_R_PKCS7_ADD_SIGNER_ERROR);
}

// The free lines of data signing: the kind, and the DER's size as a plain
// number.
TEST(RsaPkcs7TraceTest, DataSigningTracesItsKindAndSize) {
  const Bytes data = SeededBytes(200, 17);
  for (const bool attached : {true, false}) {
    // A fresh PKCS#12 stream each round, since a signing reads the stream it is given.
    const FilePtr p12 = P12File();
    ASSERT_NE(p12, nullptr);
    ClearTraceRecords();
    Output der;
    ASSERT_EQ(RSA_SignData_PKCS7_ByPFX(data.data(), static_cast<int>(data.size()), p12.get(),
                                       smx::test::kPkiP12Password, kSha256, attached, &der.data, &der.len),
              QUZO_OK);
    ASSERT_NE(PackageDecode(der.bytes()), nullptr);
    EXPECT_TRUE(HasTraceLine(attached ? "It's PKCS7 attached signature." : "It's PKCS7 detached signature."));
    // The size line must print the same number the call returned as the DER's length.
    EXPECT_TRUE(HasTraceLine("DER encoded PKCS7 signature data size : " + std::to_string(der.len)))
        << der.len;
  }
}

// The trace lines of the refusals, each with its step and reason.
TEST(RsaPkcs7TraceTest, RefusalsTraceTheirSteps) {
  const Bytes data = SeededBytes(64, 19);
  const int len = static_cast<int>(data.size());
  Output attached;
  {
    const FilePtr p12 = P12File();
    ASSERT_NE(p12, nullptr);
    ASSERT_EQ(RSA_SignData_PKCS7_ByPFX(data.data(), len, p12.get(), smx::test::kPkiP12Password, kSha256, true,
                                       &attached.data, &attached.len),
              QUZO_OK);
  }
  // The attached SignedData of `data` is handed to the file verifier. It also serves as the source
  // of the changed content below.
  const Bytes signed_data = attached.bytes();
  Bytes other = data;
  other[0] ^= 0x01;
  const Bytes garbage = SeededBytes(100, 8);
  const StepCase cases[] = {
      {"file signing without a source",
       [] {
         const FilePtr p12 = P12File();
         u8* der = nullptr;
         int der_len = 0;
         return RSA_SignFile_PKCS7Detached_ByPFX(nullptr, p12.get(), smx::test::kPkiP12Password, kSha256,
                                                 true, &der, &der_len);
       },
       QUZO_E_INVALIDARG, "RSA_SignFile_PKCS7Detached_ByPFX", "check parameters(SourceFile).",
       "NULL == fpSourceFile"},
      {"file signing without a PKCS#12 file",
       [&data] {
         const FilePtr source = TempFileWith(data);
         u8* der = nullptr;
         int der_len = 0;
         return RSA_SignFile_PKCS7Detached_ByPFX(source.get(), nullptr, smx::test::kPkiP12Password, kSha256,
                                                 true, &der, &der_len);
       },
       QUZO_E_INVALIDARG, "RSA_SignFile_PKCS7Detached_ByPFX", "check parameters(PFXFile).",
       "NULL == fpPFXFile"},
      {"attached signed data to the file verifier",
       [&] {
         const FilePtr source = TempFileWith(data);
         return RSA_VerifyFileSignature_DERPKCS7Detached(
             signed_data.data(), static_cast<int>(signed_data.size()), source.get(), nullptr, nullptr);
       },
       QUZO_E_BAD_PKCS7, "RSA_VerifyFileSignature_DERPKCS7Detached", "Check PKCS7 attached signature",
       "NULL != pbySource || 0 != nSourceSize"},
      {"an empty text to the file verifier",
       [&data] {
         const FilePtr source = TempFileWith(data);
         return RSA_VerifyFileSignature_PKCS7Detached("", source.get(), nullptr, nullptr);
       },
       QUZO_E_BASE64_DECODE_FAILED, "RSA_VerifyFileSignature_PKCS7Detached",
       "Base64DecodeEx(pszBase64PKCS7DetachedSignature)", "QUZO_OK != nResult"},
      {"bytes that are no PKCS#7",
       [&] {
         return RSA_VerifyDataSignature_DERPKCS7Detached(garbage.data(), static_cast<int>(garbage.size()),
                                                         data.data(), len, nullptr, nullptr);
       },
       QUZO_E_FAIL, "RSA_VerifyDataSignature_DERPKCS7Detached", "d2i_PKCS7", "NULL == p7"},
      {"other content",
       [&] {
         const Bytes changed = [&] {
           Bytes der = signed_data;
           // Finds the content inside the DER and flips its first byte. The signature no longer
           // covers the content it carries.
           const auto at = std::search(der.begin(), der.end(), data.begin(), data.end());
           if (at != der.end()) *at ^= 0x01;
           return der;
         }();
         return RSA_VerifyDataSignature_DERPKCS7Attached(changed.data(), static_cast<int>(changed.size()),
                                                         nullptr, nullptr, nullptr, nullptr);
       },
       QUZO_E_BAD_SIGNATURE, "RSA_VerifyDataSignature_DERPKCS7Attached", "PKCS7_verify", "1 != nResult"},
  };
  // Each row's call must return its code and trace its step with its reason.
  for (const StepCase& c : cases) ExpectStepTraced(c);
}

}  // namespace
}  // namespace smkernel::test
