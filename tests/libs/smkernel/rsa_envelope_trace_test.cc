// The trace lines of RSA encryption and of the RSA envelope, byte for byte
// as the operations document them: each case runs one call and names the
// function, step and reason of a line it must leave, or a free line.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "libs/smkernel/Base64Utility.h"
#include "libs/smkernel/RSAEncryption.h"
#include "libs/smkernel/RSAEnvelope.h"
#include "libs/smkernel/SMKernel.h"
#include "tests/libs/smkernel/rsa_envelope_test_util.h"
#include "tests/libs/smkernel/rsa_test_util.h"
#include "tests/libs/smkernel/trace_recorder.h"
#include "tests/support/openssl_fixtures.h"
#include "tests/support/pki_fixtures.h"

namespace smkernel::test {
namespace {

using smx::test::PkiBytes;
using smx::test::PkiPath;

struct TraceCase {
  const char* name;
  std::function<void()> call;
  const char* function;   // with step and reason: a step line; else `line`
  const char* step;       // nullptr: any step of the function
  const char* reason;     // nullptr: a success line
  std::string line = {};  // a free line, or the start of one ending in "]"
};

// Looks through every record left since the last clear. With `function` set, the head is
// "(function -- step"; a null step leaves the head ending at " -- ", so any step of the function
// matches. With no reason the record must hold ")\t\t--OK" after the head. With a reason, a named
// step must end right at the head, so a longer step with the same start does not count, and
// "[Reason:<reason>]" must follow.
bool Traced(const TraceCase& c) {
  return std::any_of(TraceRecords().begin(), TraceRecords().end(), [&](const TraceRecord& r) {
    if (c.function == nullptr) {
      // A free line must not be empty here, since back() is read. A line ending in '[' matches any
      // record that starts with it and ends in ']'. For example "…data size:[" matches "…data
      // size:[412]". Any other line must equal the record whole.
      return c.line.back() == '[' ? r.text.rfind(c.line, 0) == 0 && r.text.back() == ']' : r.text == c.line;
    }
    // An empty step makes the head end at " -- ", the start of every step line of the function.
    const std::string head = std::string("(") + c.function + " -- " + (c.step != nullptr ? c.step : "");
    const size_t at = r.text.find(head);
    if (at == std::string::npos) return false;
    if (c.reason == nullptr) return r.text.find(")\t\t--OK", at) != std::string::npos;
    // The four characters after the head are ")\t\t-". They are checked only for a named step, so
    // that its name ends exactly there.
    return (c.step == nullptr || r.text.compare(at + head.size(), 4, ")\t\t-") == 0) &&
           r.text.find(std::string("[Reason:") + c.reason + "]", at) != std::string::npos;
  });
}

// `out` by reference: it is read only once the call that fills it has run
// (the order in which a call's arguments are evaluated is unspecified).
void Discard(QUZO_RESULT result, u8*& out) {
  (void)result;
  // `out` stays null when a call hands nothing out, and delete[] of a null pointer does nothing.
  delete[] out;
}

// Each case runs between its own SMKernelInitialize and SMKernelUninitialize. A failed
// initialization stops the case before any call.
class RSATraceTest : public testing::TestWithParam<TraceCase> {
 protected:
  void SetUp() override { ASSERT_EQ(SMKernelInitialize(), QUZO_OK); }
  void TearDown() override { EXPECT_EQ(SMKernelUninitialize(), QUZO_OK); }
};

TEST_P(RSATraceTest, LeavesTheLine) {
  const TraceCase& c = GetParam();
  // Only the lines of this case's own call may satisfy it. Lines from earlier cases must not
  // count.
  ClearTraceRecords();
  c.call();
  std::string all;
  // Every recorded line is joined into `all`, so that a failing case prints what was traced
  // instead.
  for (const TraceRecord& r : TraceRecords()) all += r.text + "\n";
  EXPECT_TRUE(Traced(c)) << all;
}

// RSA encryption with a key of `name` (private or public) and `len` bytes.
void Encrypt(const char* name, size_t len) {
  const smx::UniquePtr<EVP_PKEY> key = LoadPublicKey(name);
  // The `len` bytes of 7 are checked against the key size. For rsa1024, 128 key bytes, 16 bytes
  // encrypt but 118 bytes make the kernel trace "nEncryptedDataSize != nKeyBytes".
  const Bytes data(len, 7);
  u8* out = nullptr;
  int out_len = 0;
  Discard(RSAEncrypt(key.get(), data.data(), static_cast<int>(len), &out, &out_len), out);
}
void Decrypt(const char* name) {
  const smx::UniquePtr<EVP_PKEY> key = LoadPrivateKey(name);
  // 128 bytes of 7 are no ciphertext of rsa1024. The one call traces "RSA Key Bytes: 128" and then
  // fails at RSA_private_decrypt.
  const Bytes data(128, 7);
  u8* out = nullptr;
  int out_len = 0;
  Discard(RSADecrypt(key.get(), data.data(), static_cast<int>(data.size()), &out, &out_len), out);
}
void EncryptByX509(const char* pki_der) {
  // With no PKI file the ec256 certificate is used. Its key is not RSA, so the step "RSAEncyrpt"
  // (as the trace spells it) fails.
  const smx::UniquePtr<X509> cert =
      pki_der != nullptr ? smx::test::PkiCert(pki_der) : LoadCertificate("ec256");
  const Bytes data(16, 7);
  u8* out = nullptr;
  int out_len = 0;
  Discard(RSAEncryptByX509(cert.get(), data.data(), 16, &out, &out_len), out);
}

// The reason texts are the kernel's own conditions, copied byte for byte. rsa1016 gives 1016 / 8 =
// 127 key bytes, under the 128 floor. rsa2048 traces 256. ku_sign.der is refused at some step
// before any encryption. For rsa_ee.der the "RSAEncyrpt" step must end in "--OK".
const TraceCase kEncryptionCases[] = {
    {"EncryptNullKey",
     [] {
       u8* out = nullptr;
       int len = 0;
       const u8 data = 0;
       // A one-byte plaintext and a null key, so that only the key check can fail.
       Discard(RSAEncrypt(nullptr, &data, 1, &out, &len), out);
     },
     "RSAEncrypt", "Check parameter(EvpPubKey)", "NULL == pEvpPubKey"},
    {"EncryptNullData",
     [] {
       const smx::UniquePtr<EVP_PKEY> key = LoadPublicKey("rsa2048");
       u8* out = nullptr;
       int len = 0;
       Discard(RSAEncrypt(key.get(), nullptr, 1, &out, &len), out);
     },
     "RSAEncrypt", "Check parameter(pbyPlainData)", "NULL == pbyPlainData"},
    {"EncryptEcKey", [] { Encrypt("ec256", 16); }, "RSAEncrypt", nullptr, "NULL == pRsaPubKey"},
    {"EncryptSmallKey", [] { Encrypt("rsa1016", 16); }, "RSAEncrypt", "RSA_size", "nKeyBytes < 128"},
    {"EncryptKeyBytes", [] { Encrypt("rsa2048", 16); }, nullptr, nullptr, nullptr, "RSA Key Bytes: 256"},
    {"EncryptTooLong", [] { Encrypt("rsa1024", 118); }, "RSAEncrypt", nullptr,
     "nEncryptedDataSize != nKeyBytes"},
    {"DecryptEcKey", [] { Decrypt("ec256"); }, "RSADecrypt", "EVP_PKEY_get1_RSA", "NULL == pRSAKey"},
    {"DecryptSmallKey", [] { Decrypt("rsa1016"); }, "RSADecrypt", "RSA_size", "nKeyBytes < 128"},
    {"DecryptKeyBytes", [] { Decrypt("rsa1024"); }, nullptr, nullptr, nullptr, "RSA Key Bytes: 128"},
    {"DecryptGarbage", [] { Decrypt("rsa1024"); }, "RSADecrypt", "RSA_private_decrypt",
     "nPlainDataSize <= 0"},
    {"ByX509NullCert",
     [] {
       u8* out = nullptr;
       int len = 0;
       const u8 data = 0;
       Discard(RSAEncryptByX509(nullptr, &data, 1, &out, &len), out);
     },
     "RSAEncryptByX509", "Check parameter(pX509Cert).", "NULL == pX509Cert"},
    {"ByX509KeyUsage", [] { EncryptByX509("ku_sign.der"); }, "RSAEncryptByX509", nullptr,
     "QUZO_OK != nResult"},
    {"ByX509EncryptFails", [] { EncryptByX509(nullptr); }, "RSAEncryptByX509", "RSAEncyrpt",
     "QUZO_OK != nResult"},
    {"ByX509Encrypts", [] { EncryptByX509("rsa_ee.der"); }, "RSAEncryptByX509", "RSAEncyrpt", nullptr},
};

// Each case is named by its `name`, which gtest needs to be a valid identifier.
INSTANTIATE_TEST_SUITE_P(Encryption, RSATraceTest, testing::ValuesIn(kEncryptionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Ten bytes of 1 go to the DER form. The certificate bytes and the cipher `nid` choose which check
// fails.
void EncryptDer(const Bytes& cert, int nid) {
  const Bytes plain(10, 1);
  u8* out = nullptr;
  int len = 0;
  Discard(RSA_EncryptDataToDERCMSEnvelope(plain.data(), 10, cert.data(), static_cast<int>(cert.size()), nid,
                                          &out, &len),
          out);
}
// The plain file holds `len` bytes of 3. With `full_disk` the envelope goes to a stream whose
// writes fail, so writing the head of the envelope fails.
void EncryptFileOf(size_t len, int nid, bool full_disk = false) {
  const Bytes cert = PkiBytes("rsa_ee.der");
  FilePtr in = TempFileWith(Bytes(len, 3));
  // The file form writes the envelope into this stream, which must start empty.
  FilePtr out = full_disk ? DevFull(true) : TempFileWith({});
  (void)RSA_EncryptFileToCMSEnvelope(in.get(), cert.data(), static_cast<int>(cert.size()), nid, out.get());
}
void OpenBase64(const char* text, bool with_pfx, const char* password) {
  // The PKCS#12 file is opened even when `with_pfx` is false. Passing it or null picks which
  // parameter check is reached.
  FilePtr pfx(std::fopen(PkiPath("rsa_ee.p12").c_str(), "rb"));
  u8* out = nullptr;
  int len = 0;
  Discard(RSA_DecryptDataFromCMSEnvelope(text, with_pfx ? pfx.get() : nullptr, password, &out, &len), out);
}
// Opens, in the FILE form, an envelope of `len` bytes with cipher `nid`,
// writing to a full disk.
void OpenToFullDisk(size_t len, int nid) {
  // The envelope comes from the DER encryption and is written to a file. Decrypting it into a
  // failing stream must end in QUZO_E_WRITE_FAULT.
  const Envelope env = EncryptData(Bytes(len, 5), PkiBytes("rsa_ee.der"), nid);
  FilePtr envelope = TempFileWith(env.der);
  FilePtr pfx(std::fopen(PkiPath("rsa_ee.p12").c_str(), "rb"));
  FilePtr out = DevFull(true);
  EXPECT_EQ(RSA_DecryptFileFromCMSEnvelope(envelope.get(), pfx.get(), smx::test::kPkiP12Password, out.get()),
            QUZO_E_WRITE_FAULT);
}

// The reason "true" marks an unconditional refusal of cipher 33. The PEM certificate fails
// d2i_X509. One empty-file call traces its size of 0 and then its refusal. The expected lines show
// cipher 44 growing 100 bytes to 104 and 104 to 112, while cipher 5 keeps 100. The head size is
// matched only by its start. An envelope for rsa2048b, opened with rsa_ee.p12, fails the key
// identifier check. "AAAA" only gets past the null checks. 40000 bytes under cipher 5 fail at a
// content write; 1 byte under 44 fails at the final block's write.
const TraceCase kEnvelopeCases[] = {
    {"UnsupportedCipher", [] { EncryptDer(PkiBytes("rsa_ee.der"), 33); }, "RSA_EncryptDataToDERCMSEnvelope",
     "Unsupported Algorithm.", "true"},
    {"PemCertificate", [] { EncryptDer(PkiBytes("rsa_ee.pem"), 44); }, "RSA_EncryptDataToDERCMSEnvelope",
     "d2i_X509", "NULL == pX509Cert"},
    {"Base64NullData",
     [] {
       // The null plaintext with a size of 10 is refused by the parameter check.
       const Bytes cert = PkiBytes("rsa_ee.der");
       char* text = nullptr;
       int len = 0;
       (void)RSA_EncryptDataToCMSEnvelope(nullptr, 10, cert.data(), static_cast<int>(cert.size()), 44, 0,
                                          &text, &len);
     },
     "RSA_EncryptDataToCMSEnvelope", "Check parameter(pbyPlainData)",
     "NULL == pbyPlainData || nPlainDataSize <= 0"},
    {"FileSize", [] { EncryptFileOf(100, 44); }, nullptr, nullptr, nullptr, "Source plain file size:[100]"},
    {"EmptyFileSize", [] { EncryptFileOf(0, 44); }, nullptr, nullptr, nullptr, "Source plain file size:[0]"},
    {"EmptyFile", [] { EncryptFileOf(0, 44); }, "RSA_EncryptFileToCMSEnvelope", "Check file size",
     "nPlainFileSize <= 0"},
    {"EncryptedSizeDes3", [] { EncryptFileOf(104, 44); }, nullptr, nullptr, nullptr,
     "Symmetric encrypted file size:[112]"},
    {"EncryptedSizeRc4", [] { EncryptFileOf(100, 5); }, nullptr, nullptr, nullptr,
     "Symmetric encrypted file size:[100]"},
    {"HeadSize", [] { EncryptFileOf(100, 44); }, nullptr, nullptr, nullptr,
     "CMS envelope(without EncryptedContent node) data size:["},
    {"HeadWriteFails", [] { EncryptFileOf(100, 44, true); }, "RSA_EncryptFileToCMSEnvelope", "fwrite",
     "sizeWrite != (size_t)nDERCMSEnvelopeSize"},
    {"AnotherRecipient",
     [] {
       // The envelope names rsa2048b. DecryptData then opens it with rsa_ee.p12 by default.
       const Envelope env = EncryptData(Bytes(10, 1), CertificateDer("rsa2048b"), 44);
       (void)DecryptData(env.der);
     },
     "RSA_DecryptDataFromDERCMSEnvelope", "Check SubjectKeyID",
     "0 != strcmp(pszSubjectKeyID, pszRecipientSubjectKeyID)"},
    {"Base64NullText", [] { OpenBase64(nullptr, true, "pw"); }, "RSA_DecryptDataFromCMSEnvelope", nullptr,
     "NULL == pszBase64CMSEnvelope"},
    {"Base64NullPfx", [] { OpenBase64("AAAA", false, "pw"); }, "RSA_DecryptDataFromCMSEnvelope", nullptr,
     "NULL == fpPFX"},
    {"Base64EmptyPassword", [] { OpenBase64("AAAA", true, ""); }, "RSA_DecryptDataFromCMSEnvelope",
     "Check parameter(pszPFXwd)", "NULL == pszPFXPwd || 0 == strlen(pszPFXPwd)"},
    {"FileNoEnvelope", [] { (void)DecryptFile(SeededBytes(300, 9)); }, "RSA_DecryptFileFromCMSEnvelope",
     nullptr, "nResult != QUZO_OK"},
    {"ContentWriteFails", [] { OpenToFullDisk(40000, 5); }, "DecryptFileEnvelopeContent", "Check write bytes",
     "nWriteBytes != nDecryptedDataSize"},
    {"FinalWriteFails", [] { OpenToFullDisk(1, 44); }, "DecryptFileEnvelopeContent", "Check write bytes",
     "nWriteBytes != nFinalBlockSize"},
};

INSTANTIATE_TEST_SUITE_P(Envelope, RSATraceTest, testing::ValuesIn(kEnvelopeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The Base64 forms run the DER operation: its steps are traced under the
// DER operation's name, and the Base64 form names only the DER operation as
// its step.
struct Base64FormCase {
  const char* name;
  std::function<void()> call;
  const char* base64_function;
  const char* der_function;
  const char* step;  // a step of the DER operation, with its reason
  const char* reason;
};

// gtest prints a parameter through PrintTo. Without it, a struct holding a std::function would be
// shown as raw bytes.
void PrintTo(const Base64FormCase& c, std::ostream* os) { *os << c.name; }

// Matches only failure lines: the step must end right before ")\t\t--Failed:". A null reason
// accepts any reason. A given reason may stand anywhere in the record.
bool HasStepLine(const char* function, const char* step, const char* reason) {
  const std::string head = std::string("(") + function + " -- " + step + ")\t\t--Failed:";
  return std::any_of(TraceRecords().begin(), TraceRecords().end(), [&](const TraceRecord& r) {
    return r.text.find(head) != std::string::npos &&
           (reason == nullptr || r.text.find(std::string("[Reason:") + reason + "]") != std::string::npos);
  });
}

// Flags 0 ask for the default Base64 form. The text is freed, or left null by a failing call.
void EncryptBase64(const Bytes& cert, int nid) {
  const Bytes plain(10, 1);
  char* text = nullptr;
  int len = 0;
  (void)RSA_EncryptDataToCMSEnvelope(plain.data(), 10, cert.data(), static_cast<int>(cert.size()), nid, 0,
                                     &text, &len);
  delete[] text;
}

// A failing ASSERT here returns from this helper only. The test body then goes on, and its own
// checks fail.
void OpenBase64Of(const Bytes& der) {
  char* text = nullptr;
  int text_len = 0;
  ASSERT_EQ(Base64EncodeEx(der.data(), static_cast<int>(der.size()), &text, &text_len, 0), QUZO_OK);
  const std::unique_ptr<char[]> owned(text);
  OpenBase64(text, true, smx::test::kPkiP12Password);
}

// Each row names the failing step of the DER operation. An empty certificate fails at the exact
// step "Check parameter", with any reason.
const Base64FormCase kBase64FormCases[] = {
    {"EncryptUnsupportedCipher", [] { EncryptBase64(PkiBytes("rsa_ee.der"), 33); },
     "RSA_EncryptDataToCMSEnvelope", "RSA_EncryptDataToDERCMSEnvelope", "Unsupported Algorithm.", "true"},
    {"EncryptPemCertificate", [] { EncryptBase64(PkiBytes("rsa_ee.pem"), 44); },
     "RSA_EncryptDataToCMSEnvelope", "RSA_EncryptDataToDERCMSEnvelope", "d2i_X509", "NULL == pX509Cert"},
    {"EncryptEmptyCertificate", [] { EncryptBase64(Bytes(), 44); }, "RSA_EncryptDataToCMSEnvelope",
     "RSA_EncryptDataToDERCMSEnvelope", "Check parameter", nullptr},
    {"DecryptAnotherRecipient",
     [] { OpenBase64Of(EncryptData(Bytes(10, 1), CertificateDer("rsa2048b"), 44).der); },
     "RSA_DecryptDataFromCMSEnvelope", "RSA_DecryptDataFromDERCMSEnvelope", "Check SubjectKeyID",
     "0 != strcmp(pszSubjectKeyID, pszRecipientSubjectKeyID)"},
};

class RSAEnvelopeBase64FormTest : public testing::TestWithParam<Base64FormCase> {
 protected:
  void SetUp() override { ASSERT_EQ(SMKernelInitialize(), QUZO_OK); }
  void TearDown() override { EXPECT_EQ(SMKernelUninitialize(), QUZO_OK); }
};

// Three checks are made. The DER operation traces the step's failure under its own name. The
// Base64 form never traces that step under its name. The Base64 form does trace the DER operation
// as its failed step, with "QUZO_OK != nResult".
TEST_P(RSAEnvelopeBase64FormTest, TracesTheDerStepsUnderTheDerName) {
  const Base64FormCase& c = GetParam();
  ClearTraceRecords();
  c.call();
  std::string all;
  for (const TraceRecord& r : TraceRecords()) all += r.text + "\n";
  EXPECT_TRUE(HasStepLine(c.der_function, c.step, c.reason)) << all;
  EXPECT_FALSE(HasStepLine(c.base64_function, c.step, nullptr)) << all;
  EXPECT_TRUE(HasStepLine(c.base64_function, c.der_function, "QUZO_OK != nResult")) << all;
}

INSTANTIATE_TEST_SUITE_P(Pairs, RSAEnvelopeBase64FormTest, testing::ValuesIn(kBase64FormCases),
                         [](const auto& info) { return std::string(info.param.name); });

class RSAEnvelopeTraceOrderTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(SMKernelInitialize(), QUZO_OK); }
  void TearDown() override { EXPECT_EQ(SMKernelUninitialize(), QUZO_OK); }
};

// The recipient check reads the subject key identifier of the certificate
// the PKCS#12 file gave (GetX509SubjectKeyID) and the envelope's identifier
// as text (ConvertBinaryDataToString), in both forms; the certificate is not
// encoded and decoded again for it.
TEST_F(RSAEnvelopeTraceOrderTest, RecipientIsCheckedOnTheFileCertificate) {
  // The envelope is for rsa_ee with cipher 44. The default PKCS#12 file can therefore open it, and
  // every step named below must succeed.
  const Envelope env = EncryptData(Bytes(10, 1), PkiBytes("rsa_ee.der"), 44);
  ASSERT_EQ(env.result, QUZO_OK);
  for (const char* function : {"RSA_DecryptDataFromDERCMSEnvelope", "RSA_DecryptFileFromCMSEnvelope"}) {
    SCOPED_TRACE(function);
    ClearTraceRecords();
    // The FILE form reads the envelope from a file. The data form takes the DER bytes.
    const Opened opened = std::string(function) == "RSA_DecryptFileFromCMSEnvelope" ? DecryptFile(env.der)
                                                                                    : DecryptData(env.der);
    EXPECT_EQ(opened.result, QUZO_OK);
    const auto& records = TraceRecords();
    // Finds the first success line of step `name` in this form's records, or end() when there is
    // none.
    const auto step = [&](const char* name) {
      const std::string head = std::string("(") + function + " -- " + name + ")\t\t--OK";
      return std::find_if(records.begin(), records.end(),
                          [&](const TraceRecord& r) { return r.text.find(head) != std::string::npos; });
    };
    const auto key_id = step("GetX509SubjectKeyID");
    const auto rid_text = step("ConvertBinaryDataToString");
    const auto checked = step("Check SubjectKeyID");
    ASSERT_NE(key_id, records.end());
    ASSERT_NE(rid_text, records.end());
    ASSERT_NE(checked, records.end());
    // Records are in trace order. Both identifiers must be read before the comparison is traced.
    EXPECT_LT(key_id - records.begin(), checked - records.begin());
    EXPECT_LT(rid_text - records.begin(), checked - records.begin());
    // Neither a re-derivation of the key identifier from encoded certificate bytes nor a new
    // decoding of the certificate may appear.
    EXPECT_FALSE(HasTraceContaining("(GetSubjectKeyIDFromCert -- "));
    EXPECT_FALSE(HasTraceContaining("(ConvertCertDataToX509 -- "));
  }
}

// The predicted content length is traced once the cipher is chosen, before
// the key is made; a cipher that is refused predicts nothing. Both sizes are
// traced with %d.
TEST_F(RSAEnvelopeTraceOrderTest, EncryptedSizeFollowsTheCipher) {
  ClearTraceRecords();
  // 100 bytes under cipher 44 are predicted as 104.
  EncryptFileOf(100, 44);
  const auto& records = TraceRecords();
  const auto size = std::find_if(records.begin(), records.end(), [](const TraceRecord& r) {
    return r.text == "Symmetric encrypted file size:[104]";
  });
  const auto key = std::find_if(records.begin(), records.end(), [](const TraceRecord& r) {
    // Any function's key generation step counts, whether it succeeded or failed.
    return r.text.find("-- GenerateSymKey)") != std::string::npos;
  });
  ASSERT_NE(size, records.end());
  ASSERT_NE(key, records.end());
  EXPECT_LT(size - records.begin(), key - records.begin());
  // Both sizes are traced as int.
  EXPECT_EQ(size->format, "Symmetric encrypted file size:[%d]");
  const auto plain_size = std::find_if(records.begin(), records.end(), [](const TraceRecord& r) {
    return r.text == "Source plain file size:[100]";
  });
  ASSERT_NE(plain_size, records.end());
  EXPECT_EQ(plain_size->format, "Source plain file size:[%d]");

  ClearTraceRecords();
  // Cipher 33 is refused. The plain size is still traced, but no encrypted size is predicted.
  EncryptFileOf(100, 33);
  EXPECT_TRUE(HasTraceLine("Source plain file size:[100]"));
  EXPECT_FALSE(std::any_of(TraceRecords().begin(), TraceRecords().end(), [](const TraceRecord& r) {
    return r.text.rfind("Symmetric encrypted file size", 0) == 0;
  }));
}

}  // namespace
}  // namespace smkernel::test
