// PKCS#1 v1.5 signatures by key and their verification by certificate
// object, DER and Base64, over data and files:
// - for the stock hashes our signature equals, byte for byte, what
//   `openssl dgst -<hash> -sign` makes with the same key, and
//   `openssl dgst -verify` accepts it;
// - for SM3, which the package does not sign with RSA, the package's raw
//   public-key operation (`openssl pkeyutl -verifyrecover`) recovers the
//   DigestInfo of the package's SM3 digest;
// - every mismatch (other hash, data, key, length) is a bad signature, and
//   the codes of the hashing step differ between the data and the file rows.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "libs/smkernel/Base64Utility.h"
#include "libs/smkernel/RSASignature.h"
#include "libs/smkernel/SMKernel.h"
#include "tests/libs/smkernel/rsa_test_util.h"
#include "tests/libs/smkernel/trace_recorder.h"
#include "tests/support/openssl_fixtures.h"
#include "tests/support/vector_file.h"

namespace smkernel::test {
namespace {

using smx::test::ToHex;

// Hash selectors as the signers and verifiers take them in their nid argument; UnknownSelector
// tries values outside this set.
constexpr int kMd5 = 4, kSha1 = 64, kSha256 = 672, kSha384 = 673, kSha512 = 674, kSm3 = 922;

// Lets std::unique_ptr release an RSA object through RSA_free.
struct RsaDeleter {
  void operator()(RSA* rsa) const { RSA_free(rsa); }
};
using RsaPtr = std::unique_ptr<RSA, RsaDeleter>;

// The RSA object the by-key signers take.
RsaPtr LoadRsa(const std::string& name, bool private_key = true) {
  // EVP_PKEY_get1_RSA returns its own reference, so the RsaPtr frees it independently of `key`. A
  // key that fails to load, or isn't RSA, gives a null RsaPtr.
  const smx::UniquePtr<EVP_PKEY> key = private_key ? LoadPrivateKey(name) : LoadPublicKey(name);
  return RsaPtr(key == nullptr ? nullptr : EVP_PKEY_get1_RSA(key.get()));
}

// Encodes with the library's own encoder in the layout `flags` chooses; a null result text becomes
// an empty string after the failed EXPECT.
std::string Base64(const Bytes& bytes, unsigned long flags = ATL_BASE64_FLAG_NONE) {
  char* text = nullptr;
  int len = 0;
  EXPECT_EQ(Base64EncodeEx(bytes.data(), static_cast<int>(bytes.size()), &text, &len, flags), QUZO_OK);
  std::string out(text != nullptr ? text : "");
  delete[] text;
  return out;
}

// One signer's return code with its signature; the signature is empty unless the call succeeded.
struct Signed {
  QUZO_RESULT result = QUZO_E_FAIL;
  Bytes signature;
};

// Signs `data` through the by-key data signer. Empty data passes kEmpty because null data is
// refused, and the -7 the length starts with is handed to TakeOutput with the result.
Signed SignData(const Bytes& data, RSA* rsa, int nid) {
  static const uint8_t kEmpty = 0;
  u8* out = nullptr;
  int out_len = -7;
  Signed s;
  s.result = RSA_SignData_PKCS1_ByPrivateKey(data.empty() ? &kEmpty : data.data(),
                                             static_cast<int>(data.size()), rsa, nid, &out, &out_len);
  s.signature = TakeOutput(s.result, out, out_len, -7);
  return s;
}

// Same for the file signer, whose length is unsigned and starts at 7.
Signed SignFile(FILE* file, RSA* rsa, int nid) {
  u8* out = nullptr;
  unsigned int out_len = 7;
  Signed s;
  s.result = RSA_SignFile_PKCS1_ByPrivateKey(file, rsa, nid, &out, &out_len);
  s.signature = TakeOutput(s.result, out, out_len, 7u);
  return s;
}

// The six verifiers on the same data, certificate, selector and signature.
struct Verdicts {
  QUZO_RESULT by_x509, by_der, by_base64;
  QUZO_RESULT file_by_x509, file_by_der, file_by_base64;
};

// Derives every certificate form from `cert_name` (X509 object, DER bytes, Base64 of the DER) and
// the signature's Base64 without line breaks, then runs all six verifiers. One temp file serves
// all three file verifiers in turn, so they must agree no matter where an earlier one left the
// stream.
Verdicts VerifyAll(const Bytes& data, const std::string& cert_name, int nid, const Bytes& signature) {
  static const uint8_t kEmpty = 0;
  const u8* bytes = data.empty() ? &kEmpty : data.data();
  const int len = static_cast<int>(data.size());
  const smx::UniquePtr<X509> cert = LoadCertificate(cert_name);
  const Bytes der = CertificateDer(cert_name);
  const std::string cert_text = Base64(der);
  const std::string signature_text = Base64(signature, ATL_BASE64_FLAG_NOCRLF);
  // Likewise an empty signature is passed as kEmpty with length 0 rather than a null pointer.
  const u8* sig = signature.empty() ? &kEmpty : signature.data();
  const int sig_len = static_cast<int>(signature.size());
  FilePtr file = TempFileWith(data);
  Verdicts v;
  v.by_x509 = RSA_VerifyDataSignature_PKCS1_ByX509(bytes, len, cert.get(), nid, sig, sig_len);
  v.by_der = RSA_VerifyDataSignature_DERPKCS1_ByDERCert(bytes, len, der.data(), static_cast<int>(der.size()),
                                                        nid, sig, sig_len);
  v.by_base64 = RSA_VerifyDataSignature_PKCS1(bytes, len, cert_text.c_str(), nid, signature_text.c_str());
  v.file_by_x509 = RSA_VerifyFileSignature_PKCS1_ByX509(file.get(), cert.get(), nid, sig, sig_len);
  v.file_by_der = RSA_VerifyFileSignature_PKCS1_ByDERCertContent(
      file.get(), der.data(), static_cast<int>(der.size()), nid, sig, sig_len);
  v.file_by_base64 =
      RSA_VerifyFileSignature_PKCS1(file.get(), cert_text.c_str(), nid, signature_text.c_str());
  return v;
}

// Data and file rows get separate expectations because they can differ: an unknown selector is
// QUZO_E_FAIL for the data verifiers but QUZO_E_BAD_ALGID for the file verifiers.
void ExpectAll(const Verdicts& v, QUZO_RESULT data_result, QUZO_RESULT file_result) {
  EXPECT_EQ(v.by_x509, data_result);
  EXPECT_EQ(v.by_der, data_result);
  EXPECT_EQ(v.by_base64, data_result);
  EXPECT_EQ(v.file_by_x509, file_result);
  EXPECT_EQ(v.file_by_der, file_result);
  EXPECT_EQ(v.file_by_base64, file_result);
}

class RSASignatureTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(SMKernelInitialize(), QUZO_OK); }
  void TearDown() override { EXPECT_EQ(SMKernelUninitialize(), QUZO_OK); }

  // `data` in a file of the test directory, for the command line.
  std::string DataFile(const Bytes& data) {
    const std::string path = dir_.File("data.bin");
    EXPECT_TRUE(smx::test::WriteFileBytes(path, data));
    return path;
  }

  smx::test::TempDir dir_;
};

struct HashCase {
  int nid;
  const char* dgst;  // the openssl dgst option
  size_t data_len;
};

class RSASignatureHashTest : public RSASignatureTest, public testing::WithParamInterface<HashCase> {};

// The data and the file form (the stream left in the middle) give the
// package's signature, and all six verifiers accept it.
TEST_P(RSASignatureHashTest, EqualsPackageSignature) {
  const HashCase& c = GetParam();
  const RsaPtr rsa = LoadRsa("rsa2048");
  ASSERT_NE(rsa, nullptr);
  // The seed mixes selector and length, so every case signs different content: SHA-256 on 16384
  // bytes gets seed 672 + 16384 = 17056.
  const Bytes data = SeededBytes(c.data_len, static_cast<uint32_t>(c.nid + c.data_len));
  const Signed by_data = SignData(data, rsa.get(), c.nid);
  ASSERT_EQ(by_data.result, QUZO_OK);
  // A 2048-bit key gives 256 signature bytes.
  ASSERT_EQ(by_data.signature.size(), 256u);
  // The stream is left halfway through the data; matching the data signature shows the file signer
  // hashes the whole file, not just from that position.
  FilePtr file = TempFileWith(data, static_cast<long>(data.size() / 2));
  const Signed by_file = SignFile(file.get(), rsa.get(), c.nid);
  ASSERT_EQ(by_file.result, QUZO_OK);
  EXPECT_EQ(ToHex(by_file.signature), ToHex(by_data.signature));

  const std::string in = DataFile(data);
  const std::string out = dir_.File("package.sig");
  ASSERT_TRUE(
      Openssl({"dgst", std::string("-") + c.dgst, "-sign", RsaTestPath("rsa2048.key.pem"), "-out", out, in}));
  const std::optional<Bytes> package = smx::test::ReadFileBytes(out);
  ASSERT_TRUE(package.has_value());
  // PKCS#1 v1.5 signing is deterministic, so the same key, hash and data must give identical
  // bytes.
  EXPECT_EQ(ToHex(by_data.signature), ToHex(*package));
  // The command line verifies ours with the public key.
  const std::string ours = dir_.File("ours.sig");
  ASSERT_TRUE(smx::test::WriteFileBytes(ours, by_data.signature));
  EXPECT_TRUE(Openssl({"dgst", std::string("-") + c.dgst, "-verify", RsaTestPath("rsa2048.pub.pem"),
                       "-signature", ours, in}));

  ExpectAll(VerifyAll(data, "rsa2048", c.nid, by_data.signature), QUZO_OK, QUZO_OK);
}

// Five stock hashes times four lengths, from empty to beyond 64 KiB, make 20 cases.
std::vector<HashCase> HashCases() {
  std::vector<HashCase> cases;
  const std::pair<int, const char*> hashes[] = {
      {kMd5, "md5"}, {kSha1, "sha1"}, {kSha256, "sha256"}, {kSha384, "sha384"}, {kSha512, "sha512"}};
  for (const auto& [nid, dgst] : hashes) {
    for (const size_t len : {0, 1, 16384, 70001}) cases.push_back({nid, dgst, len});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(StockHashes, RSASignatureHashTest, testing::ValuesIn(HashCases()),
                         [](const auto& info) {
                           // Names such as "sha256_16384", unique because every pair of hash and
                           // length occurs once.
                           return std::string(info.param.dgst) + "_" + std::to_string(info.param.data_len);
                         });

// SM3: the package's raw RSA public operation recovers exactly the DigestInfo
// of the package's SM3 digest (the SM3 identifier 1.2.156.10197.1.401 with
// NULL parameters), for data and file forms alike, and the verifiers accept
// the signature.
TEST_F(RSASignatureTest, Sm3SignsTheHandBuiltDigestInfo) {
  const RsaPtr rsa = LoadRsa("rsa2048");
  ASSERT_NE(rsa, nullptr);
  for (const size_t len : {0, 3, 20000}) {
    const Bytes data = SeededBytes(len, 77);
    const Signed by_data = SignData(data, rsa.get(), kSm3);
    ASSERT_EQ(by_data.result, QUZO_OK);
    FilePtr file = TempFileWith(data);
    // The file form must equal the data form for SM3 too.
    EXPECT_EQ(ToHex(SignFile(file.get(), rsa.get(), kSm3).signature), ToHex(by_data.signature));

    const std::string in = DataFile(data);
    const std::string digest_path = dir_.File("sm3.bin");
    const std::string sig_path = dir_.File("sm3.sig");
    const std::string recovered_path = dir_.File("recovered.bin");
    ASSERT_TRUE(smx::test::WriteFileBytes(sig_path, by_data.signature));
    // openssl writes the raw SM3 digest of the same data file.
    ASSERT_TRUE(Openssl({"dgst", "-sm3", "-provider", "default", "-binary", "-out", digest_path, in}));
    // verifyrecover with PKCS#1 padding removes the padding under the public key and writes out
    // the block that was signed.
    ASSERT_TRUE(Openssl({"pkeyutl", "-verifyrecover", "-pubin", "-inkey", RsaTestPath("rsa2048.pub.pem"),
                         "-pkeyopt", "rsa_padding_mode:pkcs1", "-in", sig_path, "-out", recovered_path}));
    const std::optional<Bytes> digest = smx::test::ReadFileBytes(digest_path);
    const std::optional<Bytes> recovered = smx::test::ReadFileBytes(recovered_path);
    ASSERT_TRUE(digest.has_value() && recovered.has_value());
    // The recovered block must be exactly this fixed prefix followed by openssl's digest.
    Bytes expected = {0x30, 0x30, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x81, 0x1c,
                      0xcf, 0x55, 0x01, 0x83, 0x11, 0x05, 0x00, 0x04, 0x20};
    expected.insert(expected.end(), digest->begin(), digest->end());
    EXPECT_EQ(ToHex(*recovered), ToHex(expected)) << len;

    ExpectAll(VerifyAll(data, "rsa2048", kSm3, by_data.signature), QUZO_OK, QUZO_OK);
  }
}

// One mismatch: the selector used to sign, the selector and certificate used to verify, and how
// signature or data is altered in between.
struct MismatchCase {
  const char* name;
  int sign_nid;
  int verify_nid;
  const char* verify_cert;
  int alter;  // 0 none; -1 drop the last byte; +1 append a byte; 2 flip a bit of the data
};

class RSASignatureMismatchTest : public RSASignatureTest, public testing::WithParamInterface<MismatchCase> {};

// Whatever differs (the DigestInfo's hash, the key, the length, the data),
// every verifier says QUZO_E_BAD_SIGNATURE.
TEST_P(RSASignatureMismatchTest, IsBadSignature) {
  const MismatchCase& c = GetParam();
  const RsaPtr rsa = LoadRsa("rsa2048");
  ASSERT_NE(rsa, nullptr);
  Bytes data = SeededBytes(1000, 5);
  Signed s = SignData(data, rsa.get(), c.sign_nid);
  ASSERT_EQ(s.result, QUZO_OK);
  // Removing the last byte leaves 255 bytes for a 256-byte modulus.
  if (c.alter == -1) s.signature.pop_back();
  // The zero byte goes at the front, not the end, so the big-endian value is unchanged; rejection
  // must come from the 257-byte length.
  if (c.alter == 1) s.signature.insert(s.signature.begin(), 0x00);
  // Flips the lowest bit of data byte 500 after signing, so the digest no longer matches.
  if (c.alter == 2) data[500] ^= 0x01;
  ExpectAll(VerifyAll(data, c.verify_cert, c.verify_nid, s.signature), QUZO_E_BAD_SIGNATURE,
            QUZO_E_BAD_SIGNATURE);
}

// Hash mismatches in both directions between SHA-256 and SM3, SHA-256 against SHA-1 and MD5
// against SHA-1; a certificate of another key; both length changes; altered data.
constexpr MismatchCase kMismatchCases[] = {
    {"Sha256VerifiedAsSha1", kSha256, kSha1, "rsa2048", 0},
    {"Sha256VerifiedAsSm3", kSha256, kSm3, "rsa2048", 0},
    {"Sm3VerifiedAsSha256", kSm3, kSha256, "rsa2048", 0},
    {"Md5VerifiedAsSha1", kMd5, kSha1, "rsa2048", 0},
    {"OtherKey", kSha256, kSha256, "rsa2048b", 0},
    {"OneByteShort", kSha256, kSha256, "rsa2048", -1},
    {"LeadingZeroByteAdded", kSha256, kSha256, "rsa2048", 1},
    {"DataAltered", kSha1, kSha1, "rsa2048", 2},
};

INSTANTIATE_TEST_SUITE_P(Cases, RSASignatureMismatchTest, testing::ValuesIn(kMismatchCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A selector outside the hash table: the signers and the file verifiers
// pass the hashing code up, the data verifiers report a failure.
TEST_F(RSASignatureTest, UnknownSelector) {
  const RsaPtr rsa = LoadRsa("rsa2048");
  ASSERT_NE(rsa, nullptr);
  const Bytes data = SeededBytes(100, 1);
  const Signed good = SignData(data, rsa.get(), kSha256);
  ASSERT_EQ(good.result, QUZO_OK);
  // 675 is one past kSha512. Signing with a good selector first means only the selector differs
  // when the SHA-256 signature is verified.
  for (const int nid : {5, 0, -1, 675}) {
    EXPECT_EQ(SignData(data, rsa.get(), nid).result, QUZO_E_BAD_ALGID) << nid;
    FilePtr file = TempFileWith(data);
    EXPECT_EQ(SignFile(file.get(), rsa.get(), nid).result, QUZO_E_BAD_ALGID) << nid;
    ExpectAll(VerifyAll(data, "rsa2048", nid, good.signature), QUZO_E_FAIL, QUZO_E_BAD_ALGID);
  }
}

// Keys that cannot sign: a public key, and a 512-bit key too small for the
// SHA-512 DigestInfo (83 bytes and 11 of padding in 64) though not for SHA-1.
TEST_F(RSASignatureTest, KeysThatCannotSign) {
  const Bytes data = SeededBytes(10, 1);
  const RsaPtr pub = LoadRsa("rsa2048", false);
  const RsaPtr small = LoadRsa("rsa512");
  ASSERT_NE(pub, nullptr);
  ASSERT_NE(small, nullptr);
  // The public-only key fails at RSA_sign, as RefusalsTraceTheirSteps confirms by trace.
  EXPECT_EQ(SignData(data, pub.get(), kSha256).result, QUZO_E_FAIL);
  EXPECT_EQ(SignData(data, small.get(), kSha512).result, QUZO_E_FAIL);
  const Signed sha1 = SignData(data, small.get(), kSha1);
  ASSERT_EQ(sha1.result, QUZO_OK);
  // A 512-bit key gives 64-byte signatures.
  EXPECT_EQ(sha1.signature.size(), 64u);
  ExpectAll(VerifyAll(data, "rsa512", kSha1, sha1.signature), QUZO_OK, QUZO_OK);
}

// Certificates the verifiers can't use: an EC key, PEM or cut DER bytes,
// empty Base64 texts. DER followed by more bytes is read as d2i_X509 reads
// it, the bytes after the certificate ignored.
TEST_F(RSASignatureTest, UnusableCertificates) {
  const RsaPtr rsa = LoadRsa("rsa2048");
  ASSERT_NE(rsa, nullptr);
  const Bytes data = SeededBytes(10, 1);
  const Signed s = SignData(data, rsa.get(), kSha256);
  ASSERT_EQ(s.result, QUZO_OK);
  const int sig_len = static_cast<int>(s.signature.size());

  // Cleared so the trace searched next comes from the EC verifications alone.
  ClearTraceRecords();
  ExpectAll(VerifyAll(data, "ec256", kSha256, s.signature), QUZO_E_FAIL, QUZO_E_FAIL);
  EXPECT_TRUE(HasTraceContaining("NULL == pRsaPubKey"));

  const Bytes der = CertificateDer("rsa2048");
  const std::optional<Bytes> pem = smx::test::ReadFileBytes(RsaTestPath("rsa2048.pem"));
  ASSERT_TRUE(pem.has_value());
  // Three DER variants: PEM text (not DER), the DER plus one zero byte, and the DER minus its last
  // byte.
  Bytes trailing = der;
  trailing.push_back(0x00);
  const Bytes cut(der.begin(), der.end() - 1);
  for (const Bytes* cert : std::initializer_list<const Bytes*>{&*pem, &trailing, &cut}) {
    // Only the DER with a trailing byte verifies, since the certificate parses and the extra byte
    // is ignored.
    const QUZO_RESULT expected = cert == &trailing ? QUZO_OK : QUZO_E_FAIL;
    EXPECT_EQ(RSA_VerifyDataSignature_DERPKCS1_ByDERCert(data.data(), 10, cert->data(),
                                                         static_cast<int>(cert->size()), kSha256,
                                                         s.signature.data(), sig_len),
              expected);
    // Each certificate variant gets a new stream of the data.
    FilePtr file = TempFileWith(data);
    EXPECT_EQ(
        RSA_VerifyFileSignature_PKCS1_ByDERCertContent(
            file.get(), cert->data(), static_cast<int>(cert->size()), kSha256, s.signature.data(), sig_len),
        expected);
  }
  // Five more bytes after the certificate: through the Base64 path the extra bytes are still
  // ignored.
  trailing.insert(trailing.end(), {0x30, 0x03, 0x02, 0x01, 0x00});
  EXPECT_EQ(RSA_VerifyDataSignature_PKCS1(data.data(), 10, Base64(trailing).c_str(), kSha256,
                                          Base64(s.signature).c_str()),
            QUZO_OK);

  const std::string cert_text = Base64(der);
  const std::string sig_text = Base64(s.signature);
  FilePtr file = TempFileWith(data);
  // An empty text for either the certificate or the signature fails at decoding, for data and file
  // alike.
  EXPECT_EQ(RSA_VerifyDataSignature_PKCS1(data.data(), 10, "", kSha256, sig_text.c_str()),
            QUZO_E_BASE64_DECODE_FAILED);
  EXPECT_EQ(RSA_VerifyDataSignature_PKCS1(data.data(), 10, cert_text.c_str(), kSha256, ""),
            QUZO_E_BASE64_DECODE_FAILED);
  EXPECT_EQ(RSA_VerifyFileSignature_PKCS1(file.get(), "", kSha256, sig_text.c_str()),
            QUZO_E_BASE64_DECODE_FAILED);
  EXPECT_EQ(RSA_VerifyFileSignature_PKCS1(file.get(), cert_text.c_str(), kSha256, ""),
            QUZO_E_BASE64_DECODE_FAILED);
  // Every Base64 layout the encoder offers reads back.
  for (const unsigned long flags : {ATL_BASE64_FLAG_NONE, ATL_BASE64_FLAG_NOPAD, ATL_BASE64_FLAG_NOCRLF}) {
    EXPECT_EQ(RSA_VerifyDataSignature_PKCS1(data.data(), 10, Base64(der, flags).c_str(), kSha256,
                                            Base64(s.signature, flags).c_str()),
              QUZO_OK)
        << flags;
  }
}

// NULL pointers and negative lengths are QUZO_E_INVALIDARG in every
// operation, nothing handed out.
TEST_F(RSASignatureTest, BadArgumentsAreInvalid) {
  const RsaPtr rsa = LoadRsa("rsa2048");
  const smx::UniquePtr<X509> cert = LoadCertificate("rsa2048");
  ASSERT_NE(rsa, nullptr);
  ASSERT_NE(cert, nullptr);
  // 300 bytes, so the 256-byte signature length passed with `d` stays inside the buffer.
  const Bytes data(300, 0x01);
  const u8* d = data.data();
  FilePtr file = TempFileWith(data);
  FILE* f = file.get();
  u8* out = nullptr;
  int out_len = -7;
  unsigned int file_out_len = 7;
  // Each row makes exactly one argument null or negative; null data with length 0 is refused as
  // well.
  const QUZO_RESULT results[] = {
      RSA_SignData_PKCS1_ByPrivateKey(nullptr, 0, rsa.get(), kSha1, &out, &out_len),
      RSA_SignData_PKCS1_ByPrivateKey(d, -1, rsa.get(), kSha1, &out, &out_len),
      RSA_SignData_PKCS1_ByPrivateKey(d, 1, nullptr, kSha1, &out, &out_len),
      RSA_SignData_PKCS1_ByPrivateKey(d, 1, rsa.get(), kSha1, nullptr, &out_len),
      RSA_SignData_PKCS1_ByPrivateKey(d, 1, rsa.get(), kSha1, &out, nullptr),
      RSA_SignFile_PKCS1_ByPrivateKey(nullptr, rsa.get(), kSha1, &out, &file_out_len),
      RSA_SignFile_PKCS1_ByPrivateKey(f, nullptr, kSha1, &out, &file_out_len),
      RSA_SignFile_PKCS1_ByPrivateKey(f, rsa.get(), kSha1, nullptr, &file_out_len),
      RSA_SignFile_PKCS1_ByPrivateKey(f, rsa.get(), kSha1, &out, nullptr),
      RSA_VerifyDataSignature_PKCS1_ByX509(nullptr, 0, cert.get(), kSha1, d, 256),
      RSA_VerifyDataSignature_PKCS1_ByX509(d, -1, cert.get(), kSha1, d, 256),
      RSA_VerifyDataSignature_PKCS1_ByX509(d, 1, nullptr, kSha1, d, 256),
      RSA_VerifyDataSignature_PKCS1_ByX509(d, 1, cert.get(), kSha1, nullptr, 256),
      RSA_VerifyDataSignature_PKCS1_ByX509(d, 1, cert.get(), kSha1, d, -1),
      RSA_VerifyDataSignature_DERPKCS1_ByDERCert(nullptr, 0, d, 1, kSha1, d, 256),
      RSA_VerifyDataSignature_DERPKCS1_ByDERCert(d, -1, d, 1, kSha1, d, 256),
      RSA_VerifyDataSignature_DERPKCS1_ByDERCert(d, 1, nullptr, 1, kSha1, d, 256),
      RSA_VerifyDataSignature_DERPKCS1_ByDERCert(d, 1, d, -1, kSha1, d, 256),
      RSA_VerifyDataSignature_DERPKCS1_ByDERCert(d, 1, d, 1, kSha1, nullptr, 256),
      RSA_VerifyDataSignature_DERPKCS1_ByDERCert(d, 1, d, 1, kSha1, d, -1),
      RSA_VerifyDataSignature_PKCS1(nullptr, 0, "AA==", kSha1, "AA=="),
      RSA_VerifyDataSignature_PKCS1(d, -1, "AA==", kSha1, "AA=="),
      RSA_VerifyDataSignature_PKCS1(d, 1, nullptr, kSha1, "AA=="),
      RSA_VerifyDataSignature_PKCS1(d, 1, "AA==", kSha1, nullptr),
      RSA_VerifyFileSignature_PKCS1_ByX509(nullptr, cert.get(), kSha1, d, 256),
      RSA_VerifyFileSignature_PKCS1_ByX509(f, nullptr, kSha1, d, 256),
      RSA_VerifyFileSignature_PKCS1_ByX509(f, cert.get(), kSha1, nullptr, 256),
      RSA_VerifyFileSignature_PKCS1_ByX509(f, cert.get(), kSha1, d, -1),
      RSA_VerifyFileSignature_PKCS1_ByDERCertContent(nullptr, d, 1, kSha1, d, 256),
      RSA_VerifyFileSignature_PKCS1_ByDERCertContent(f, nullptr, 1, kSha1, d, 256),
      RSA_VerifyFileSignature_PKCS1_ByDERCertContent(f, d, -1, kSha1, d, 256),
      RSA_VerifyFileSignature_PKCS1_ByDERCertContent(f, d, 1, kSha1, nullptr, 256),
      RSA_VerifyFileSignature_PKCS1_ByDERCertContent(f, d, 1, kSha1, d, -1),
      RSA_VerifyFileSignature_PKCS1(nullptr, "AA==", kSha1, "AA=="),
      RSA_VerifyFileSignature_PKCS1(f, nullptr, kSha1, "AA=="),
      RSA_VerifyFileSignature_PKCS1(f, "AA==", kSha1, nullptr),
  };
  // The index in the message points to the row that failed.
  for (size_t i = 0; i < std::size(results); ++i) {
    EXPECT_EQ(results[i], QUZO_E_INVALIDARG) << "call " << i;
  }
  // None of the refused signers allocated output or wrote a length.
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(out_len, -7);
  EXPECT_EQ(file_out_len, 7u);
}

// A file that can't be read whole: the hashing step's read fault passes up
// from the file signer and verifiers.
TEST_F(RSASignatureTest, ShrunkFileIsReadFault) {
  const RsaPtr rsa = LoadRsa("rsa2048");
  const smx::UniquePtr<X509> cert = LoadCertificate("rsa2048");
  ASSERT_NE(rsa, nullptr);
  ASSERT_NE(cert, nullptr);
  const Bytes data = SeededBytes(100, 2);
  // A stream measured at 200 bytes that holds only 100; both the signer and the verifier must
  // report the hashing step's read fault.
  FilePtr stream = MeasuredStream(data, 200);
  EXPECT_EQ(SignFile(stream.get(), rsa.get(), kSha256).result, QUZO_E_READ_FAULT);
  // The read fault comes before any signature check, so the content of these 256 bytes doesn't
  // matter.
  const Bytes sig(256, 1);
  // A new stream for the verifier, not the one the signer already read.
  stream = MeasuredStream(data, 200);
  EXPECT_EQ(RSA_VerifyFileSignature_PKCS1_ByX509(stream.get(), cert.get(), kSha256, sig.data(), 256),
            QUZO_E_READ_FAULT);
}

// The trace lines of the family's refusals, each with its step and reason.
TEST_F(RSASignatureTest, RefusalsTraceTheirSteps) {
  const RsaPtr rsa = LoadRsa("rsa2048");
  const RsaPtr public_only = LoadRsa("rsa2048", false);
  const smx::UniquePtr<X509> cert = LoadCertificate("rsa2048");
  const smx::UniquePtr<X509> ec_cert = LoadCertificate("ec256");
  ASSERT_NE(rsa, nullptr);
  ASSERT_NE(public_only, nullptr);
  ASSERT_NE(cert, nullptr);
  ASSERT_NE(ec_cert, nullptr);
  const Bytes data = SeededBytes(64, 5);
  const Signed s = SignData(data, rsa.get(), kSha256);
  ASSERT_EQ(s.result, QUZO_OK);
  const Bytes der = CertificateDer("rsa2048");
  const std::string cert_text = Base64(der);
  const std::string signature_text = Base64(s.signature);
  // Same length as `data` but with its first bit flipped, so verification fails only on the
  // digest.
  Bytes other = data;
  other[0] ^= 0x01;
  const Bytes not_der = {0x30, 0x03, 0x02};
  const int sig_len = static_cast<int>(s.signature.size());
  const int len = static_cast<int>(data.size());
  const FilePtr file = TempFileWith(data);

  // Each case gives a description, the refused call, its expected code, and the function, step and
  // condition expected in its trace line.
  const StepCase cases[] = {
      {"a key without its private part",
       [&] {
         u8* out = nullptr;
         int out_len = 0;
         // RSA_sign fails on a key with no private part, and this surfaces as QUZO_E_FAIL.
         return RSA_SignData_PKCS1_ByPrivateKey(data.data(), len, public_only.get(), kSha256, &out, &out_len);
       },
       QUZO_E_FAIL, "RSA_SignData_PKCS1_ByPrivateKey", "RSA_sign", "1 != nResult"},
      {"other data",
       [&] {
         return RSA_VerifyDataSignature_PKCS1_ByX509(other.data(), len, cert.get(), kSha256,
                                                     s.signature.data(), sig_len);
       },
       QUZO_E_BAD_SIGNATURE, "RSA_VerifyDataSignature_PKCS1_ByX509", "RSA_verify", "1 != nResult"},
      {"an unknown selector",
       [&] {
         // Through a data verifier the unknown selector fails at CalculateDataHash as QUZO_E_FAIL,
         // the same code UnknownSelector expects from the data rows.
         return RSA_VerifyDataSignature_PKCS1_ByX509(data.data(), len, cert.get(), 5, s.signature.data(),
                                                     sig_len);
       },
       QUZO_E_FAIL, "RSA_VerifyDataSignature_PKCS1_ByX509", "CalculateDataHash", "QUZO_OK != nResult"},
      {"an EC certificate",
       [&] {
         return RSA_VerifyDataSignature_PKCS1_ByX509(data.data(), len, ec_cert.get(), kSha256,
                                                     s.signature.data(), sig_len);
       },
       QUZO_E_FAIL, "RSA_VerifyDataSignature_PKCS1_ByX509", "EVP_PKEY_get1_RSA", "NULL == pRsaPubKey"},
      {"certificate bytes that are no DER",
       [&] {
         return RSA_VerifyDataSignature_DERPKCS1_ByDERCert(data.data(), len, not_der.data(),
                                                           static_cast<int>(not_der.size()), kSha256,
                                                           s.signature.data(), sig_len);
       },
       QUZO_E_FAIL, "RSA_VerifyDataSignature_DERPKCS1_ByDERCert", "d2i_X509", "NULL == pPubCert"},
      {"an empty certificate text",
       [&] { return RSA_VerifyDataSignature_PKCS1(data.data(), len, "", kSha256, signature_text.c_str()); },
       QUZO_E_BASE64_DECODE_FAILED, "RSA_VerifyDataSignature_PKCS1", "Base64DecodeEx(pszBase64CertContent)",
       "QUZO_OK != nResult"},
      {"an empty signature text",
       [&] { return RSA_VerifyDataSignature_PKCS1(data.data(), len, cert_text.c_str(), kSha256, ""); },
       QUZO_E_BASE64_DECODE_FAILED, "RSA_VerifyDataSignature_PKCS1", "Base64DecodeEx(pszBase64Signature)",
       "QUZO_OK != nResult"},
      {"an empty certificate text for a file",
       [&] { return RSA_VerifyFileSignature_PKCS1(file.get(), "", kSha256, signature_text.c_str()); },
       QUZO_E_BASE64_DECODE_FAILED, "RSA_VerifyFileSignature_PKCS1", "Base64DecodeEx(CertContent)",
       "QUZO_OK != nResult"},
      {"an empty signature text for a file",
       [&] { return RSA_VerifyFileSignature_PKCS1(file.get(), cert_text.c_str(), kSha256, ""); },
       QUZO_E_BASE64_DECODE_FAILED, "RSA_VerifyFileSignature_PKCS1", "Base64DecodeEx(Signature)",
       "QUZO_OK != nResult"},
  };
  // Each case is passed to ExpectStepTraced, which is handed its expected code, function, step and
  // condition.
  for (const StepCase& c : cases) ExpectStepTraced(c);
}

}  // namespace
}  // namespace smkernel::test
