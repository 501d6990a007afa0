// PKCS#1-style SM2 signatures (Base64 of r || s or of its DER SEQUENCE) by
// key pair and by container file, and their verification with a
// certificate. The package's SM2 (default provider, identity set explicitly)
// verifies what we sign and signs what we verify; the package's Base64 and
// DER code read and write the texts independently of ours.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "libs/smkernel/Base64Utility.h"
#include "libs/smkernel/SM2Signature.h"
#include "tests/libs/smkernel/kernel_test_io.h"
#include "tests/libs/smkernel/sm2_signature_test_util.h"
#include "tests/libs/smkernel/trace_recorder.h"
#include "tests/support/pki_fixtures.h"
#include "tests/support/vector_file.h"

namespace smkernel::test {
namespace {

constexpr char kPin[] = "123456";
constexpr char kWrongPin[] = "654321";

std::string TakeText(char* text, int len) {
  const std::unique_ptr<char[]> owner(text);
  return text == nullptr ? std::string() : std::string(text, static_cast<size_t>(len));
}

// How a PKCS#1-style signer gets its key.
enum class KeySource { kKeyPair, kContainer };
// Which message kind it signs.
enum class Kind { kData, kFile };

// One call of the signer for `source` and `kind`; the container is built
// from the key's certificate (`cert`, DER unless given) under kPin.
QUZO_RESULT SignPkcs1(KeySource source, Kind kind, const Bytes& msg, bool with_z, unsigned long type,
                      std::string* text, const char* pin = kPin, unsigned long flags = ATL_BASE64_FLAG_NONE,
                      const Bytes* cert = nullptr) {
  PkiSm2Key& key = SharedPkiSm2Key("sm2_ee_sign");
  const SM2_KEY_PAIR key_pair = key.KeyPair();
  char* out = nullptr;
  int out_len = 0;
  QUZO_RESULT result;
  const FilePtr source_file = TempFileWith(msg, static_cast<long>(msg.size()));
  const FilePtr container = ContainerFile(cert != nullptr ? *cert : key.cert_der, key.d, kPin, 3);
  const int len = static_cast<int>(msg.size());
  if (source == KeySource::kKeyPair) {
    result =
        kind == Kind::kData
            ? SignData_PKCS1_ByKeyPair(msg.data(), len, &key_pair, &out, &out_len, flags, with_z, type)
            : SignFile_PKCS1_ByKeyPair(source_file.get(), &key_pair, &out, &out_len, flags, with_z, type);
  } else {
    result = kind == Kind::kData ? SignData_PKCS1_BySM2PFX(msg.data(), len, container.get(), pin, &out,
                                                           &out_len, flags, with_z, type)
                                 : SignFile_PKCS1_BySM2PFX(source_file.get(), container.get(), pin, &out,
                                                           &out_len, flags, with_z, type);
  }
  *text = TakeText(out, out_len);
  if (result != QUZO_OK) {
    EXPECT_EQ(out, nullptr);
  }
  return result;
}

// The three certificate verifiers on one signature (bytes), each with the
// certificate in the form it takes.
struct VerifierResults {
  QUZO_RESULT der_pem;  // VerifySignature_DERPKCS1_ByCert, PEM certificate
  QUZO_RESULT der_der;  // VerifySignature_DERPKCS1_ByCert, DER certificate
  QUZO_RESULT base64;   // VerifySignature_PKCS1_ByCert
  QUZO_RESULT file;     // VerifyFileSignature_PKCS1_ByCert
};

VerifierResults VerifyAll(const Bytes& msg, const Bytes& cert_der, const Bytes& cert_pem,
                          const Bytes& signature, bool with_z) {
  const std::string cert_text = PackageBase64(cert_der);
  const std::string signature_text = PackageBase64(signature);
  const FilePtr file = TempFileWith(msg, 1);
  const int len = static_cast<int>(msg.size());
  VerifierResults r{};
  r.der_pem =
      VerifySignature_DERPKCS1_ByCert(msg.data(), len, cert_pem.data(), static_cast<int>(cert_pem.size()),
                                      signature.data(), static_cast<int>(signature.size()), with_z);
  r.der_der =
      VerifySignature_DERPKCS1_ByCert(msg.data(), len, cert_der.data(), static_cast<int>(cert_der.size()),
                                      signature.data(), static_cast<int>(signature.size()), with_z);
  r.base64 =
      VerifySignature_PKCS1_ByCert(msg.data(), len, cert_text.c_str(), static_cast<int>(cert_text.size()),
                                   signature_text.c_str(), static_cast<int>(signature_text.size()), with_z);
  r.file = VerifyFileSignature_PKCS1_ByCert(file.get(), cert_text.c_str(), static_cast<int>(cert_text.size()),
                                            signature_text.c_str(), static_cast<int>(signature_text.size()),
                                            with_z);
  return r;
}

void ExpectAll(const VerifierResults& r, QUZO_RESULT expected, const std::string& what) {
  EXPECT_EQ(r.der_pem, expected) << what << ", DER verifier, PEM certificate";
  EXPECT_EQ(r.der_der, expected) << what << ", DER verifier, DER certificate";
  EXPECT_EQ(r.base64, expected) << what << ", Base64 verifier";
  EXPECT_EQ(r.file, expected) << what << ", file verifier";
}

struct Pkcs1Case {
  const char* name;
  KeySource source;
  Kind kind;
  bool with_z;
  unsigned long type;
  size_t msg_len;
};

const Pkcs1Case kPkcs1Cases[] = {
    {"KeyPairDataRawZ", KeySource::kKeyPair, Kind::kData, true, 1, 1024},
    {"KeyPairDataRawNoZ", KeySource::kKeyPair, Kind::kData, false, 1, 1024},
    {"KeyPairDataQ1Z", KeySource::kKeyPair, Kind::kData, true, 2, 1024},
    {"KeyPairDataQ1NoZ", KeySource::kKeyPair, Kind::kData, false, 2, 0},
    {"KeyPairFileRawZ", KeySource::kKeyPair, Kind::kFile, true, 1, 16385},
    {"KeyPairFileQ1NoZ", KeySource::kKeyPair, Kind::kFile, false, 2, 0},
    {"KeyPairFileQ1Z", KeySource::kKeyPair, Kind::kFile, true, 2, 3},
    {"ContainerDataRawZ", KeySource::kContainer, Kind::kData, true, 1, 100},
    {"ContainerDataQ1NoZ", KeySource::kContainer, Kind::kData, false, 2, 100},
    {"ContainerFileRawNoZ", KeySource::kContainer, Kind::kFile, false, 1, 0},
    {"ContainerFileQ1Z", KeySource::kContainer, Kind::kFile, true, 2, 16384},
};

class Pkcs1SignatureTest : public ::testing::TestWithParam<Pkcs1Case> {};

// Type 1 is Base64 of 64 bytes, type 2 of the DER of r and s; the package
// verifies either, and so does every certificate verifier.
TEST_P(Pkcs1SignatureTest, VerifiesWithThePackageAndEveryCertificateVerifier) {
  const Pkcs1Case& c = GetParam();
  PkiSm2Key& key = SharedPkiSm2Key("sm2_ee_sign");
  const Bytes msg = SeededBytes(c.msg_len, 31);
  std::string text;
  ASSERT_EQ(SignPkcs1(c.source, c.kind, msg, c.with_z, c.type, &text), QUZO_OK);
  const Bytes signature = PackageUnbase64(text);
  Bytes rs;
  if (c.type == 1) {
    ASSERT_EQ(signature.size(), 64u);
    rs = signature;
  } else {
    // 70 to 72 bytes, fewer when a half starts with a zero octet: the coder
    // writes minimal INTEGERs, byte for byte what the package writes.
    rs = RsFromDer(signature);
    ASSERT_EQ(rs.size(), 64u);
    EXPECT_EQ(smx::test::ToHex(signature), smx::test::ToHex(RsToDer(rs)));
    const size_t expected_max = rs[0] != 0 && rs[32] != 0 ? 72u : 71u;
    const size_t expected_min = rs[0] != 0 && rs[32] != 0 ? 70u : 66u;
    EXPECT_GE(signature.size(), expected_min);
    EXPECT_LE(signature.size(), expected_max);
  }
  EXPECT_TRUE(PackageVerifyRs(key.pkey.get(), msg, rs, c.with_z));
  ExpectAll(VerifyAll(msg, key.cert_der, key.cert_pem, signature, c.with_z), QUZO_OK, "our signature");
  ExpectAll(VerifyAll(msg, key.cert_der, key.cert_pem, signature, !c.with_z), QUZO_E_FAIL,
            "the other digest");

  // A flipped byte of s (the last byte in both forms) or of the message.
  Bytes bad = signature;
  bad.back() ^= 0x01;
  ExpectAll(VerifyAll(msg, key.cert_der, key.cert_pem, bad, c.with_z), QUZO_E_FAIL, "a flipped byte");
  Bytes other = msg;
  other.push_back(0);
  ExpectAll(VerifyAll(other, key.cert_der, key.cert_pem, signature, c.with_z), QUZO_E_FAIL,
            "another message");
}

TEST_P(Pkcs1SignatureTest, ThePackagesSignatureVerifies) {
  const Pkcs1Case& c = GetParam();
  PkiSm2Key& key = SharedPkiSm2Key("sm2_ee_sign");
  const Bytes msg = SeededBytes(c.msg_len, 37);
  const Bytes rs = PackageSignRs(key.pkey.get(), msg, c.with_z);
  const Bytes signature = c.type == 1 ? rs : RsToDer(rs);
  ExpectAll(VerifyAll(msg, key.cert_der, key.cert_pem, signature, c.with_z), QUZO_OK,
            "the package's signature");
}

INSTANTIATE_TEST_SUITE_P(Forms, Pkcs1SignatureTest, ::testing::ValuesIn(kPkcs1Cases),
                         [](const ::testing::TestParamInfo<Pkcs1Case>& info) { return info.param.name; });

// Sizes outside 64 and 66..72 are refused before the certificate is read:
// the certificate here is no certificate at all.
TEST(Pkcs1Signature, AnOddSizeIsRefusedBeforeTheCertificate) {
  const Bytes msg = SeededBytes(10, 41);
  const Bytes junk = {'n', 'o', 't', ' ', 'a', ' ', 'c', 'e', 'r', 't'};
  for (const size_t len : {size_t{1}, size_t{63}, size_t{65}, size_t{73}, size_t{200}}) {
    const Bytes signature(len, 0x30);
    ExpectAll(VerifyAll(msg, junk, junk, signature, true), QUZO_E_BAD_SIGNATURE,
              std::to_string(len) + " bytes");
  }
  // 64 bytes are taken as r || s, so the certificate is read and refused.
  const VerifierResults r = VerifyAll(msg, junk, junk, Bytes(64, 1), true);
  EXPECT_NE(r.der_der, QUZO_OK);
  EXPECT_NE(r.der_der, QUZO_E_BAD_SIGNATURE);
}

TEST(Pkcs1Signature, AnRsaCertificateIsRefused) {
  const Bytes msg = SeededBytes(10, 43);
  const Bytes rsa_der = smx::test::PkiBytes("rsa_ee.der");
  const Bytes rsa_pem = smx::test::PkiBytes("rsa_ee.pem");
  ExpectAll(VerifyAll(msg, rsa_der, rsa_pem, Bytes(64, 1), true), QUZO_E_FAIL, "RSA certificate");
}

// The type is looked at after signing: with a PIN that opens the container
// an unknown type is an argument error, with one that does not the PIN error
// comes first.
TEST(Pkcs1Signature, TheTypeIsCheckedAfterSigning) {
  const Bytes msg = SeededBytes(10, 47);
  std::string text;
  for (const unsigned long type : {0ul, 3ul}) {
    for (const Kind kind : {Kind::kData, Kind::kFile}) {
      EXPECT_EQ(SignPkcs1(KeySource::kKeyPair, kind, msg, true, type, &text), QUZO_E_INVALIDARG);
      EXPECT_EQ(SignPkcs1(KeySource::kContainer, kind, msg, true, type, &text), QUZO_E_INVALIDARG);
      EXPECT_EQ(SignPkcs1(KeySource::kContainer, kind, msg, true, type, &text, kWrongPin),
                QUZO_E_PIN_DECRYPT_FAILED);
    }
  }
}

TEST(Pkcs1Signature, TheTypeIsTraced) {
  std::string text;
  ClearTraceRecords();
  EXPECT_EQ(SignPkcs1(KeySource::kKeyPair, Kind::kData, SeededBytes(5, 1), true, 2, &text), QUZO_OK);
  EXPECT_TRUE(HasTraceLine("fSignatureEncodedType = 0x0002"));
}

// The quoted lines of the PKCS#1-style signers and verifiers, each as
// written: the format given to TRACE for a free line (level 3), the reason
// of a failure line (level 1). Signatures come from the package's SM2.
TEST(Pkcs1Signature, QuotedTraceLinesReadExactly) {
  struct Line {
    int level;
    const char* format;  // nullptr: a failure line, whose format is "%s"
    const char* text;    // the whole free line, or the failure line's reason
  };
  struct Case {
    const char* name;
    std::function<QUZO_RESULT()> call;
    std::vector<Line> lines;
  };
  PkiSm2Key& key = SharedPkiSm2Key("sm2_ee_sign");
  const Bytes msg = SeededBytes(40, 59);
  const Bytes rs = PackageSignRs(key.pkey.get(), msg, true);
  const Bytes q1 = RsToDer(rs);
  ASSERT_EQ(rs.size(), 64u);
  const Bytes odd(65, 0x11);
  const auto verify = [&](const Bytes& signature) {
    return VerifySignature_DERPKCS1_ByCert(msg.data(), static_cast<int>(msg.size()), key.cert_der.data(),
                                           static_cast<int>(key.cert_der.size()), signature.data(),
                                           static_cast<int>(signature.size()), true);
  };
  std::string text;
  const std::string q1_size = "SM2 PKCS#1 signature size:" + std::to_string(q1.size());
  const Case cases[] = {
      {"type 2",
       [&] { return SignPkcs1(KeySource::kKeyPair, Kind::kData, msg, true, 2, &text); },
       {{3, "fSignatureEncodedType = 0x%04x", "fSignatureEncodedType = 0x0002"}}},
      {"type 3",
       [&] { return SignPkcs1(KeySource::kKeyPair, Kind::kData, msg, true, 3, &text); },
       {{3, "fSignatureEncodedType = 0x%04x", "fSignatureEncodedType = 0x0003"},
        {1, nullptr, "Reason:Invalid SM2 signature encoded type"}}},
      {"raw",
       [&] { return verify(rs); },
       {{3, "SM2 PKCS#1 signature size:%d", "SM2 PKCS#1 signature size:64"},
        {3, "It's SM2 raw RS signature.", "It's SM2 raw RS signature."}}},
      {"SM2Q1",
       [&] { return verify(q1); },
       {{3, "SM2 PKCS#1 signature size:%d", q1_size.c_str()},
        {3, "It's SM2 ASN.1 encoded Q1 signature.", "It's SM2 ASN.1 encoded Q1 signature."}}},
      {"65 bytes",
       [&] { return verify(odd); },
       {{3, "SM2 PKCS#1 signature size:%d", "SM2 PKCS#1 signature size:65"},
        {1, nullptr, "Reason:Invalid SM2 PKCS#1 signature size."}}},
  };
  for (const Case& c : cases) {
    ClearTraceRecords();
    (void)c.call();
    std::string all;
    for (const TraceRecord& r : TraceRecords()) all += r.text + "\n";
    for (const Line& line : c.lines) {
      bool found = false;
      for (const TraceRecord& r : TraceRecords()) {
        if (r.level != line.level) continue;
        found = found || (line.format != nullptr ? r.format == line.format && r.text == line.text
                                                 : r.text.find(line.text) != std::string::npos);
      }
      EXPECT_TRUE(found) << c.name << ": " << line.text << "\n" << all;
    }
  }
}

// The flags show in the padding of a 64-byte signature (64 = 3 * 21 + 1:
// two '=' unless ATL_BASE64_FLAG_NOPAD); others are refused.
TEST(Pkcs1Signature, Base64FlagsShapeTheText) {
  const Bytes msg = SeededBytes(700, 53);
  std::string text;
  ASSERT_EQ(SignPkcs1(KeySource::kKeyPair, Kind::kData, msg, true, 1, &text, kPin, ATL_BASE64_FLAG_NONE),
            QUZO_OK);
  EXPECT_EQ(text.substr(text.size() - 2), "==");
  ASSERT_EQ(SignPkcs1(KeySource::kKeyPair, Kind::kData, msg, true, 1, &text, kPin, ATL_BASE64_FLAG_NOPAD),
            QUZO_OK);
  EXPECT_EQ(text.find('='), std::string::npos);
  EXPECT_EQ(PackageUnbase64(text).size(), 64u);
  EXPECT_EQ(SignPkcs1(KeySource::kKeyPair, Kind::kData, msg, true, 1, &text, kPin, 3), QUZO_E_INVALIDARG);
  EXPECT_EQ(SignPkcs1(KeySource::kContainer, Kind::kFile, msg, true, 2, &text, kPin, 7), QUZO_E_INVALIDARG);
}

// A container holding the certificate as PEM text signs like one holding DER.
TEST(Pkcs1Signature, AContainerWithAPemCertificateSigns) {
  PkiSm2Key& key = SharedPkiSm2Key("sm2_ee_sign");
  const Bytes msg = SeededBytes(64, 59);
  std::string text;
  ASSERT_EQ(SignPkcs1(KeySource::kContainer, Kind::kData, msg, true, 2, &text, kPin, ATL_BASE64_FLAG_NOCRLF,
                      &key.cert_pem),
            QUZO_OK);
  EXPECT_TRUE(PackageVerifyRs(key.pkey.get(), msg, RsFromDer(PackageUnbase64(text)), true));
}

TEST(Pkcs1Signature, NullArgumentsAreRefused) {
  PkiSm2Key& key = SharedPkiSm2Key("sm2_ee_sign");
  const SM2_KEY_PAIR key_pair = key.KeyPair();
  const std::string cert = PackageBase64(key.cert_der);
  const std::string sig = PackageBase64(Bytes(64, 1));
  const u8 byte = 0;
  char* text = nullptr;
  int len = 0;
  EXPECT_EQ(SignData_PKCS1_ByKeyPair(&byte, 1, nullptr, &text, &len, 0, true, 1), QUZO_E_INVALIDARG);
  EXPECT_EQ(SignData_PKCS1_ByKeyPair(&byte, 1, &key_pair, nullptr, &len, 0, true, 1), QUZO_E_INVALIDARG);
  EXPECT_EQ(SignFile_PKCS1_ByKeyPair(nullptr, &key_pair, &text, &len, 0, true, 1), QUZO_E_INVALIDARG);
  EXPECT_EQ(SignData_PKCS1_BySM2PFX(&byte, 1, nullptr, kPin, &text, &len, 0, true, 1), QUZO_E_INVALIDARG);
  EXPECT_EQ(SignFile_PKCS1_BySM2PFX(nullptr, nullptr, kPin, &text, &len, 0, true, 1), QUZO_E_INVALIDARG);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(VerifyFileSignature_PKCS1_ByCert(nullptr, cert.c_str(), static_cast<int>(cert.size()),
                                             sig.c_str(), static_cast<int>(sig.size()), true),
            QUZO_E_INVALIDARG);
  EXPECT_EQ(VerifySignature_DERPKCS1_ByCert(&byte, 1, nullptr, 10, &byte, 64, true), QUZO_E_INVALIDARG);
  EXPECT_EQ(
      VerifySignature_PKCS1_ByCert(&byte, 1, nullptr, 10, sig.c_str(), static_cast<int>(sig.size()), true),
      QUZO_E_BASE64_DECODE_FAILED);
}

}  // namespace
}  // namespace smkernel::test
