// PKCS#1 v1.5 signing with the key of a PKCS#12 file, on the shared test PKI:
// modern and legacy PKCS#12 files sign data and files, as bytes and as
// Base64, exactly as `openssl dgst -sign` does with the same key; the
// certificate must allow digitalSignature, while verification checks no key
// usage and no validity.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "libs/smkernel/Base64Utility.h"
#include "libs/smkernel/RSASignature.h"
#include "libs/smkernel/SMKernel.h"
#include "tests/libs/smkernel/rsa_test_util.h"
#include "tests/libs/smkernel/trace_recorder.h"
#include "tests/support/openssl_fixtures.h"
#include "tests/support/pki_fixtures.h"
#include "tests/support/vector_file.h"

namespace smkernel::test {
namespace {

using smx::test::kPkiP12Password;
using smx::test::PkiBytes;
using smx::test::PkiPath;
using smx::test::ToHex;

constexpr int kSha1 = 64, kSha256 = 672, kSm3 = 922;

// Every signer gets a fresh read stream of the PKCS#12 file from here, so no call sees the
// position an earlier one left; a missing file fails the test with its path but still returns the
// null pointer.
FilePtr OpenRead(const std::string& path) {
  FilePtr file(std::fopen(path.c_str(), "rb"));
  EXPECT_NE(file, nullptr) << path;
  return file;
}

// Decodes a signer's Base64 text with the library's own decoder, so signature bytes can be
// compared; on a failed decode the result is empty and the buffer is still freed with delete[].
Bytes Unbase64(const std::string& text) {
  u8* out = nullptr;
  int len = 0;
  EXPECT_EQ(Base64DecodeEx(text.c_str(), static_cast<int>(text.size()), &out, &len), QUZO_OK);
  Bytes bytes(out, out + (out != nullptr ? len : 0));
  delete[] out;
  return bytes;
}

// The four signers that read a PKCS#12 file, on the same content.
struct PfxSignatures {
  QUZO_RESULT data = QUZO_E_FAIL, data_base64 = QUZO_E_FAIL, file = QUZO_E_FAIL, file_base64 = QUZO_E_FAIL;
  Bytes data_sig, data_base64_sig, file_sig, file_base64_sig;
};

// Signs `content` four ways with the key read from the PKCS#12 file at `p12`: data to bytes, data
// to Base64, file to bytes and file to Base64. Each code and its decoded signature is kept, and
// signatures stay empty where a call fails.
PfxSignatures SignAll(const Bytes& content, const std::string& p12, const char* password, int nid) {
  // An empty vector's data() may be null, and the data signers reject a null pointer even with
  // length 0, so empty content passes this byte's address with length 0.
  static const uint8_t kEmpty = 0;
  const u8* data = content.empty() ? &kEmpty : content.data();
  const int len = static_cast<int>(content.size());
  PfxSignatures s;
  {
    FilePtr pfx = OpenRead(p12);
    u8* sig = nullptr;
    // The -7 sentinel must survive any failure: a refused call must not write the length.
    int sig_len = -7;
    s.data = RSA_SignData_PKCS1_ByPFX(data, len, pfx.get(), password, nid, &sig, &sig_len);
    if (s.data == QUZO_OK) {
      s.data_sig.assign(sig, sig + sig_len);
    } else {
      EXPECT_EQ(sig_len, -7);
    }
    delete[] sig;
  }
  {
    FilePtr pfx = OpenRead(p12);
    char* text = nullptr;
    int text_len = -7;
    s.data_base64 =
        RSA_SignData_PKCS1(data, len, pfx.get(), password, nid, ATL_BASE64_FLAG_NONE, &text, &text_len);
    if (s.data_base64 == QUZO_OK) {
      // The reported length counts the characters before the terminator, so it equals strlen of
      // the text.
      EXPECT_EQ(text_len, static_cast<int>(std::string(text).size()));
      s.data_base64_sig = Unbase64(text);
    }
    delete[] text;
  }
  // The content file's stream is left at its end, and both file signers read this one stream in
  // turn; matching the package's signature means each signs the whole file whatever position it
  // finds.
  FilePtr file = TempFileWith(content, static_cast<long>(content.size()));
  {
    FilePtr pfx = OpenRead(p12);
    u8* sig = nullptr;
    // Primed with 7 here as well; ArgumentsOfThePfxSigners checks that refused file signers leave
    // it unchanged.
    unsigned int sig_len = 7;
    s.file = RSA_SignFile_PKCS1_ByPFX(file.get(), pfx.get(), password, nid, &sig, &sig_len);
    if (s.file == QUZO_OK) s.file_sig.assign(sig, sig + sig_len);
    delete[] sig;
  }
  {
    FilePtr pfx = OpenRead(p12);
    char* text = nullptr;
    s.file_base64 = RSA_SignFile_PKCS1(file.get(), pfx.get(), password, nid, ATL_BASE64_FLAG_NOCRLF, &text);
    if (s.file_base64 == QUZO_OK) s.file_base64_sig = Unbase64(text);
    delete[] text;
  }
  return s;
}

class RSASignaturePfxTest : public testing::Test {
 protected:
  // Each test runs between its own initialize and uninitialize of the kernel, and uninitialize
  // must succeed too.
  void SetUp() override { ASSERT_EQ(SMKernelInitialize(), QUZO_OK); }
  void TearDown() override { EXPECT_EQ(SMKernelUninitialize(), QUZO_OK); }

  // The package's signature of `content` with the PKI's end-entity key.
  std::optional<Bytes> PackageSignature(const Bytes& content, const char* dgst) {
    const std::string in = dir_.File("content.bin");
    const std::string out = dir_.File("content.sig");
    if (!smx::test::WriteFileBytes(in, content) ||
        !Openssl({"dgst", dgst, "-sign", PkiPath("rsa_ee.key.pem"), "-out", out, in})) {
      return std::nullopt;
    }
    return smx::test::ReadFileBytes(out);
  }

  // A PKCS#12 file of the end-entity key with another certificate of it.
  std::string MakeP12(const std::string& cert) {
    const std::string out = dir_.File(cert + ".p12");
    EXPECT_TRUE(
        Openssl({"pkcs12", "-export", "-inkey", PkiPath("rsa_ee.key.pem"), "-in", PkiPath(cert + ".pem"),
                 "-passout", std::string("pass:") + kPkiP12Password, "-out", out}));
    return out;
  }

  smx::test::TempDir dir_;
};

// One parametrized case: the PKI's PKCS#12 file, the hash selector, the matching openssl dgst
// option and the content length.
struct PfxCase {
  const char* p12;
  int nid;
  const char* dgst;
  size_t len;
};

class RSASignaturePfxFileTest : public RSASignaturePfxTest, public testing::WithParamInterface<PfxCase> {};

// Modern and legacy PKCS#12 files sign; all four forms give the package's
// signature, which the certificate verifies.
TEST_P(RSASignaturePfxFileTest, SignsAsThePackage) {
  const PfxCase& c = GetParam();
  // A fixed seed gives the same content on every run, and the openssl run signs that same content.
  const Bytes content = SeededBytes(c.len, 11);
  const PfxSignatures s = SignAll(content, PkiPath(c.p12), kPkiP12Password, c.nid);
  ASSERT_EQ(s.data, QUZO_OK);
  ASSERT_EQ(s.data_base64, QUZO_OK);
  ASSERT_EQ(s.file, QUZO_OK);
  ASSERT_EQ(s.file_base64, QUZO_OK);
  const std::optional<Bytes> package = PackageSignature(content, c.dgst);
  ASSERT_TRUE(package.has_value());
  // Hex is compared so that a mismatch prints readable bytes. All four forms, including the two
  // decoded from Base64, must equal openssl's bytes.
  for (const Bytes* sig : {&s.data_sig, &s.data_base64_sig, &s.file_sig, &s.file_base64_sig}) {
    EXPECT_EQ(ToHex(*sig), ToHex(*package));
  }
  const Bytes der = PkiBytes("rsa_ee.der");
  // For empty content the DER buffer's pointer stands in with length 0, since the verifier refuses
  // a null data pointer.
  EXPECT_EQ(RSA_VerifyDataSignature_DERPKCS1_ByDERCert(
                content.empty() ? der.data() : content.data(), static_cast<int>(content.size()), der.data(),
                static_cast<int>(der.size()), c.nid, package->data(), static_cast<int>(package->size())),
            QUZO_OK);
}

// Both PKCS#12 flavours sign with SHA-256 on 1000 bytes and with SHA-1 on empty content. The
// modern one also covers SHA-256 on empty content and SHA-1 on 40000 bytes.
constexpr PfxCase kPfxCases[] = {
    {"rsa_ee.p12", kSha256, "-sha256", 1000}, {"rsa_ee_legacy.p12", kSha256, "-sha256", 1000},
    {"rsa_ee.p12", kSha1, "-sha1", 0},        {"rsa_ee_legacy.p12", kSha1, "-sha1", 0},
    {"rsa_ee.p12", kSha256, "-sha256", 0},    {"rsa_ee.p12", kSha1, "-sha1", 40000},
};

INSTANTIATE_TEST_SUITE_P(Files, RSASignaturePfxFileTest, testing::ValuesIn(kPfxCases), [](const auto& info) {
  // The name is the file name up to its first dot, then the selector and the length:
  // "rsa_ee_legacy.p12" with 672 and 1000 gives "rsa_ee_legacy_672_1000". All six cases come out
  // distinct.
  std::string name = std::string(info.param.p12).substr(0, std::string(info.param.p12).find('.'));
  return name + "_" + std::to_string(info.param.nid) + "_" + std::to_string(info.param.len);
});

// A certificate with keyEncipherment only, or without the key-usage
// extension, can't sign (QUZO_E_KEY_USAGE in all four forms); verification
// with the same certificate succeeds, as it does with an expired one.
TEST_F(RSASignaturePfxTest, KeyUsageBindsSigningNotVerifying) {
  // The PKCS#12 files made below all hold the same end-entity key, so one openssl signature serves
  // every certificate.
  const Bytes content = SeededBytes(300, 4);
  const std::optional<Bytes> package = PackageSignature(content, "-sha256");
  ASSERT_TRUE(package.has_value());
  for (const std::string cert : {"ku_enc", "ku_none"}) {
    const PfxSignatures s = SignAll(content, MakeP12(cert), kPkiP12Password, kSha256);
    EXPECT_EQ(s.data, QUZO_E_KEY_USAGE) << cert;
    EXPECT_EQ(s.data_base64, QUZO_E_KEY_USAGE) << cert;
    EXPECT_EQ(s.file, QUZO_E_KEY_USAGE) << cert;
    EXPECT_EQ(s.file_base64, QUZO_E_KEY_USAGE) << cert;
  }
  // All five certificates verify the end-entity key's signature: the verifiers check neither key
  // usage nor validity dates.
  for (const std::string cert : {"ku_enc", "ku_none", "ku_sign", "expired", "not_yet_valid"}) {
    const Bytes der = PkiBytes(cert + ".der");
    EXPECT_EQ(RSA_VerifyDataSignature_DERPKCS1_ByDERCert(content.data(), static_cast<int>(content.size()),
                                                         der.data(), static_cast<int>(der.size()), kSha256,
                                                         package->data(), static_cast<int>(package->size())),
              QUZO_OK)
        << cert;
  }
  // A certificate limited to digitalSignature signs, here with the SM3 selector; only the two
  // outer forms are checked.
  const PfxSignatures sign_only = SignAll(content, MakeP12("ku_sign"), kPkiP12Password, kSm3);
  EXPECT_EQ(sign_only.data, QUZO_OK);
  EXPECT_EQ(sign_only.file_base64, QUZO_OK);
}

// PKCS#12 files that give no RSA signing key: the wrong password, bytes that
// are no PKCS#12 file, an EC key; and an unknown hash selector.
TEST_F(RSASignaturePfxTest, RefusedKeyMaterial) {
  const Bytes content = SeededBytes(10, 4);
  // A wrong password or a DER certificate given as a PKCS#12 file is a plain QUZO_E_FAIL, not a
  // more specific code.
  const PfxSignatures wrong = SignAll(content, PkiPath("rsa_ee.p12"), "wrong password", kSha256);
  EXPECT_EQ(wrong.data, QUZO_E_FAIL);
  EXPECT_EQ(wrong.file_base64, QUZO_E_FAIL);
  const PfxSignatures not_p12 = SignAll(content, PkiPath("rsa_ee.der"), kPkiP12Password, kSha256);
  EXPECT_EQ(not_p12.data, QUZO_E_FAIL);
  EXPECT_EQ(not_p12.file, QUZO_E_FAIL);

  const std::string ec_p12 = dir_.File("ec.p12");
  ASSERT_TRUE(Openssl({"pkcs12", "-export", "-inkey", RsaTestPath("ec256.key.pem"), "-in",
                       RsaTestPath("ec256.pem"), "-passout", "pass:pw", "-out", ec_p12}));
  // Cleared so that the trace searched below comes from the EC signing calls alone.
  ClearTraceRecords();
  const PfxSignatures ec = SignAll(content, ec_p12, "pw", kSha256);
  EXPECT_EQ(ec.data, QUZO_E_FAIL);
  EXPECT_EQ(ec.data_base64, QUZO_E_FAIL);
  EXPECT_EQ(ec.file, QUZO_E_FAIL);
  EXPECT_EQ(ec.file_base64, QUZO_E_FAIL);
  // The EC key is refused at the step that takes an RSA private key from the PKCS#12 contents.
  EXPECT_TRUE(HasTraceContaining("NULL == pRsaPrivKey"));

  // The file and password are good here, so only the selector fails: the PKCS#12 signers return
  // QUZO_E_BAD_ALGID for it.
  const PfxSignatures unknown = SignAll(content, PkiPath("rsa_ee.p12"), kPkiP12Password, 5);
  EXPECT_EQ(unknown.data, QUZO_E_BAD_ALGID);
  EXPECT_EQ(unknown.file_base64, QUZO_E_BAD_ALGID);
}

// The Base64 data signer takes a NULL length pointer; NULL streams and
// passwords are invalid.
TEST_F(RSASignaturePfxTest, ArgumentsOfThePfxSigners) {
  const Bytes content = SeededBytes(10, 4);
  FilePtr pfx = OpenRead(PkiPath("rsa_ee.p12"));
  char* text = nullptr;
  // The null length pointer is accepted and the text is still produced.
  ASSERT_EQ(RSA_SignData_PKCS1(content.data(), 10, pfx.get(), kPkiP12Password, kSha1, ATL_BASE64_FLAG_NOCRLF,
                               &text, nullptr),
            QUZO_OK);
  // A PKCS#1 v1.5 signature is as long as the key's modulus: 256 bytes here.
  EXPECT_EQ(Unbase64(text).size(), 256u);
  delete[] text;
  // Reset so the final check sees any text a refused call hands out.
  text = nullptr;
  u8* sig = nullptr;
  // Sentinels checked at the end: no refused call may write a length.
  int sig_len = -7;
  unsigned int file_sig_len = 7;
  FilePtr file = TempFileWith(content);
  EXPECT_EQ(RSA_SignData_PKCS1_ByPFX(content.data(), 10, nullptr, kPkiP12Password, kSha1, &sig, &sig_len),
            QUZO_E_INVALIDARG);
  EXPECT_EQ(RSA_SignData_PKCS1_ByPFX(content.data(), 10, pfx.get(), nullptr, kSha1, &sig, &sig_len),
            QUZO_E_INVALIDARG);
  EXPECT_EQ(RSA_SignData_PKCS1_ByPFX(content.data(), -1, pfx.get(), kPkiP12Password, kSha1, &sig, &sig_len),
            QUZO_E_INVALIDARG);
  // A null data pointer is refused even with length 0, which is why SignAll passes kEmpty for
  // empty content.
  EXPECT_EQ(RSA_SignData_PKCS1(nullptr, 0, pfx.get(), kPkiP12Password, kSha1, 0, &text, nullptr),
            QUZO_E_INVALIDARG);
  EXPECT_EQ(RSA_SignData_PKCS1(content.data(), 10, pfx.get(), kPkiP12Password, kSha1, 0, nullptr, nullptr),
            QUZO_E_INVALIDARG);
  EXPECT_EQ(RSA_SignFile_PKCS1_ByPFX(file.get(), nullptr, kPkiP12Password, kSha1, &sig, &file_sig_len),
            QUZO_E_INVALIDARG);
  EXPECT_EQ(RSA_SignFile_PKCS1_ByPFX(nullptr, pfx.get(), kPkiP12Password, kSha1, &sig, &file_sig_len),
            QUZO_E_INVALIDARG);
  EXPECT_EQ(RSA_SignFile_PKCS1(file.get(), pfx.get(), nullptr, kSha1, 0, &text), QUZO_E_INVALIDARG);
  EXPECT_EQ(RSA_SignFile_PKCS1(file.get(), pfx.get(), kPkiP12Password, kSha1, 0, nullptr), QUZO_E_INVALIDARG);
  // Every call above was refused on its arguments, and none allocated output or touched a length.
  EXPECT_EQ(sig, nullptr);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(sig_len, -7);
  EXPECT_EQ(file_sig_len, 7u);
}

}  // namespace
}  // namespace smkernel::test
