// RSA PKCS#7 detached signatures of files, with the package as the oracle:
// the kernel's SignedData verifies with the package's PKCS7_verify and
// `openssl smime -verify` over the file, the package's detached SignedData
// verifies with the kernel; changed files, attached content, signed
// attributes and unknown hashes are refused. The shared test PKI.
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/pkcs7.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "crypto/sm/common/unique_ptr.h"
#include "libs/smkernel/Base64Utility.h"
#include "libs/smkernel/RSAPKCS7Signature.h"
#include "tests/libs/smkernel/kernel_test_io.h"
#include "tests/libs/smkernel/rsa_pkcs7_test_util.h"
#include "tests/support/openssl_fixtures.h"
#include "tests/support/pki_fixtures.h"

namespace smkernel::test {
namespace {

using smx::test::PkiBytes;
using smx::test::PkiPath;

// Larger than the kernel's 16,384-byte read block, not a multiple of it.
constexpr size_t kFileLen = 40000;

QUZO_RESULT SignFile(const Bytes& content, int nid, bool accurate, Output* der) {
  const FilePtr source = TempFileWith(content, static_cast<long>(content.size() / 2));
  const FilePtr p12 = P12File();
  if (p12 == nullptr) return QUZO_E_FAIL;
  return RSA_SignFile_PKCS7Detached_ByPFX(source.get(), p12.get(), smx::test::kPkiP12Password, nid, accurate,
                                          &der->data, &der->len);
}

QUZO_RESULT VerifyFile(const Bytes& der, const Bytes& content, Output* cert) {
  const FilePtr source = TempFileWith(content);
  return RSA_VerifyFileSignature_DERPKCS7Detached(der.data(), static_cast<int>(der.size()), source.get(),
                                                  cert == nullptr ? nullptr : &cert->data,
                                                  cert == nullptr ? nullptr : &cert->len);
}

struct FileSignCase {
  int hash_nid;
  bool accurate;
};

class RsaPkcs7FileSignTest : public testing::TestWithParam<FileSignCase> {};

TEST_P(RsaPkcs7FileSignTest, PackageAndKernelVerify) {
  const FileSignCase& c = GetParam();
  const Bytes content = SeededBytes(kFileLen, static_cast<uint32_t>(c.hash_nid));
  Output der;
  ASSERT_EQ(SignFile(content, c.hash_nid, c.accurate, &der), QUZO_OK);
  const Bytes signature = der.bytes();
  EXPECT_TRUE(PackageVerifies(signature, &content, nullptr));
  EXPECT_TRUE(CommandLineVerifies(signature, content, false));

  Output cert;
  EXPECT_EQ(VerifyFile(signature, content, &cert), QUZO_OK);
  EXPECT_EQ(cert.bytes(), PkiBytes("rsa_ee.der"));
  // One changed byte anywhere in the file.
  for (const size_t at : {size_t{0}, kFileLen / 2, kFileLen - 1}) {
    Bytes changed = content;
    changed[at] ^= 0x80;
    EXPECT_EQ(VerifyFile(signature, changed, nullptr), QUZO_E_BAD_SIGNATURE) << at;
  }
}

std::vector<FileSignCase> FileSignCases() {
  std::vector<FileSignCase> cases;
  for (const int nid : {kMd5, kSha1, kSha256, kSha384, kSha512}) {
    cases.push_back({nid, false});
    cases.push_back({nid, true});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(HashesAndIdentifiers, RsaPkcs7FileSignTest, testing::ValuesIn(FileSignCases()),
                         [](const auto& param_info) {
                           return std::to_string(param_info.param.hash_nid) +
                                  (param_info.param.accurate ? "_Accurate" : "_RsaEncryption");
                         });

TEST(RsaPkcs7FileTest, Base64FormsRoundTrip) {
  const Bytes content = SeededBytes(1000, 1);
  const FilePtr source = TempFileWith(content);
  const FilePtr p12 = P12File();
  ASSERT_NE(p12, nullptr);
  char* text = nullptr;
  ASSERT_EQ(RSA_SignFile_PKCS7Detached(source.get(), p12.get(), smx::test::kPkiP12Password, kSha256, false,
                                       ATL_BASE64_FLAG_NONE, &text),
            QUZO_OK);
  const std::unique_ptr<char[]> owner(text);
  Output cert;
  EXPECT_EQ(RSA_VerifyFileSignature_PKCS7Detached(text, source.get(), &cert.data, &cert.len), QUZO_OK);
  EXPECT_EQ(cert.bytes(), PkiBytes("rsa_ee.der"));
  // Without the buffer the length still comes back.
  int cert_len = -1;
  EXPECT_EQ(RSA_VerifyFileSignature_PKCS7Detached(text, source.get(), nullptr, &cert_len), QUZO_OK);
  EXPECT_EQ(cert_len, static_cast<int>(PkiBytes("rsa_ee.der").size()));
}

TEST(RsaPkcs7FileTest, Sm3HasNoIdentifiersAndNullStreamsAreRefused) {
  Output der;
  EXPECT_EQ(SignFile(SeededBytes(100, 2), kSm3, false, &der), QUZO_E_BAD_ALGID);
  EXPECT_EQ(der.data, nullptr);
  const FilePtr p12 = P12File();
  const FilePtr source = TempFileWith(SeededBytes(100, 3));
  EXPECT_EQ(RSA_SignFile_PKCS7Detached_ByPFX(nullptr, p12.get(), smx::test::kPkiP12Password, kSha256, false,
                                             &der.data, &der.len),
            QUZO_E_INVALIDARG);
  EXPECT_EQ(RSA_SignFile_PKCS7Detached_ByPFX(source.get(), nullptr, smx::test::kPkiP12Password, kSha256,
                                             false, &der.data, &der.len),
            QUZO_E_INVALIDARG);
  char* text = nullptr;
  EXPECT_EQ(
      RSA_SignFile_PKCS7Detached(nullptr, p12.get(), smx::test::kPkiP12Password, kSha256, false, 0, &text),
      QUZO_E_INVALIDARG);
  EXPECT_EQ(text, nullptr);
}

// SignedData from the package, given to the file verification.
struct PackageFileCase {
  const char* name;
  const char* digest;
  bool attached;
  bool attributes;
  QUZO_RESULT code;
};

class RsaPkcs7FileFromPackageTest : public testing::TestWithParam<PackageFileCase> {};

TEST_P(RsaPkcs7FileFromPackageTest, Verifies) {
  const PackageFileCase& c = GetParam();
  const Bytes content = SeededBytes(kFileLen, 4);
  const std::optional<Bytes> der = CommandLineSigns(content, "rsa_ee", c.digest, c.attached, c.attributes);
  ASSERT_TRUE(der.has_value());
  EXPECT_EQ(VerifyFile(*der, content, nullptr), c.code);
}

// The file verification checks a PKCS#1 signature of the file's hash alone:
// with signed attributes the signature covers the attributes instead, and a
// SignedData that carries its content is refused before any hashing.
const PackageFileCase kPackageFileCases[] = {
    {"Sha256", "sha256", false, false, QUZO_OK},
    {"Sha1", "sha1", false, false, QUZO_OK},
    {"SignedAttributes", "sha256", false, true, QUZO_E_BAD_SIGNATURE},
    {"AttachedContent", "sha256", true, false, QUZO_E_BAD_PKCS7},
};

INSTANTIATE_TEST_SUITE_P(Forms, RsaPkcs7FileFromPackageTest, testing::ValuesIn(kPackageFileCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace smkernel::test
