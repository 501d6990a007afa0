// SM2 envelopes of data (DER and Base64), with keys and certificates the
// openssl command line makes for the run:
// - round trips in both stored key forms, the envelope read back by the
//   package's DER reader and opened by the package's SM2 and SM4-CBC;
// - the refusals: key forms, certificates, passwords, containers;
// - hostile envelopes built with the envelope encoder around a key the
//   package encrypted, through the data and the FILE decryption alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "libs/smkernel/Base64Utility.h"
#include "libs/smkernel/CMSEnvelopeOperations.h"
#include "libs/smkernel/SM2EnvelopeOperations.h"
#include "libs/smkernel/SM4DataEncryption.h"
#include "libs/smkernel/SMFileCertOperations.h"
#include "tests/libs/smkernel/kernel_test_io.h"
#include "tests/libs/smkernel/sm2_envelope_test_util.h"
#include "tests/libs/smkernel/trace_recorder.h"
#include "tests/support/openssl_fixtures.h"

namespace smkernel::test {
namespace {

// Exercises the kernel's SM2 envelope entry points for memory buffers, Base64 text and FILE
// streams, using the parties GetParty supplies with their certificates and password-protected
// containers. Encrypt, Decrypt, TakeOpened and DecryptAsFile wrap each call so a test sees the
// result code, the bytes, and whether the output pointers kept their starting values (nullptr and
// -1). Round trips check the envelope's layout with the package's reader and open it with both the
// package and the kernel. The remaining suites fix which error code each refusal returns,
// separately for the data and FILE forms, which report some failures differently, and use the
// trace to check which step failed.
constexpr char kDefault[] = "provider=default";
constexpr char kSm2Enveloped[] = "1.2.156.10197.6.1.4.2.3";
constexpr char kSm2Encryption[] = "1.2.156.10197.1.301.3";
constexpr char kSmData[] = "1.2.156.10197.6.1.4.2.1";
constexpr char kSm4Cbc[] = "1.2.156.10197.1.104";
// A form value that is neither of the two stored key forms, used only to check that every entry
// point refuses it.
constexpr unsigned long kNoSuchForm = 0x30000;

// The outcome of one data encryption; result starts as QUZO_E_FAIL so an uninitialised result
// never reads as success.
struct Sealed {
  QUZO_RESULT result = QUZO_E_FAIL;
  Bytes der;
  bool untouched = true;  // nothing written through the outputs
};

// der_len starts at -1, so `untouched` can tell whether the call wrote either output; bytes are
// copied only for a positive length.
Sealed Encrypt(const Bytes& data, const Bytes& cert, unsigned long form) {
  u8* der = nullptr;
  int der_len = -1;
  Sealed out;
  out.result = EncryptDataToDerCMSEnvelope(data.data(), static_cast<int>(data.size()), cert.data(),
                                           static_cast<int>(cert.size()), form, &der, &der_len);
  // The buffer is freed with delete[] on every path, including failure.
  const std::unique_ptr<u8[]> owner(der);
  out.untouched = der == nullptr && der_len == -1;
  if (der != nullptr && der_len > 0) out.der.assign(der, der + der_len);
  return out;
}

// The outcome of one decryption, filled by TakeOpened.
struct Opened {
  QUZO_RESULT result = QUZO_E_FAIL;
  Bytes data;
  bool untouched = true;
  bool zero_after = false;  // a zero byte follows the data
};

// Takes ownership of the decryption's buffer and records the result, the bytes, and whether both
// outputs kept their starting values.
Opened TakeOpened(QUZO_RESULT result, u8* data, int len) {
  const std::unique_ptr<u8[]> owner(data);
  Opened out;
  out.result = result;
  out.untouched = data == nullptr && len == -1;
  // A length of 0 still counts as output, so an empty result records its trailing byte too.
  if (data != nullptr && len >= 0) {
    out.data.assign(data, data + len);
    // Reads the byte just past the reported length; round trips expect it to be a terminating
    // zero.
    out.zero_after = data[len] == 0;
  }
  return out;
}

// Opens an envelope through an already open container stream; the overload below builds that
// stream from a party.
Opened Decrypt(const Bytes& der, FILE* container, unsigned long form, const char* pin = kContainerPin) {
  u8* data = nullptr;
  int len = -1;
  const QUZO_RESULT result =
      DecryptDerCMSEnvelopeData(der.data(), static_cast<int>(der.size()), container, pin, form, &data, &len);
  return TakeOpened(result, data, len);
}

Opened Decrypt(const Bytes& der, const Sm2Party& container, unsigned long form,
               const char* pin = kContainerPin) {
  const FilePtr file = ContainerFile(container);
  return Decrypt(der, file.get(), form, pin);
}

// DecryptDerCMSEnvelopeFile over a file holding `der`; the plaintext file's
// content comes back in `plain`.
QUZO_RESULT DecryptAsFile(const Bytes& der, const Sm2Party& container, unsigned long form, Bytes* plain) {
  // Fresh temporary files are used for the envelope, the container and the output on every call.
  const FilePtr envelope = TempFileWith(der);
  const FilePtr pfx = ContainerFile(container);
  const FilePtr out = TempFileWith({});
  const QUZO_RESULT result =
      DecryptDerCMSEnvelopeFile(envelope.get(), pfx.get(), kContainerPin, form, out.get());
  *plain = ReadAll(out.get());
  return result;
}

// Only used to name the two real forms; any other value would also print as SM2Cipher.
const char* FormName(unsigned long form) { return form == SM2_ENVELOPE_KEY_RAW ? "Raw" : "SM2Cipher"; }

// ---------------------------------------------------------------------------
// Round trips.

struct RoundTripCase {
  // Plaintext length; the seed is derived from it.
  size_t len;
  // The stored key form used for both encryption and decryption.
  unsigned long form;
};

class SM2EnvelopeRoundTripTest : public testing::TestWithParam<RoundTripCase> {};

TEST_P(SM2EnvelopeRoundTripTest, DerOpensWithTheKernelAndThePackage) {
  const Sm2Party* recipient = GetParty(Party::kRecipient);
  ASSERT_NE(recipient, nullptr);
  const RoundTripCase& c = GetParam();
  // The seed equals the length, so each case encrypts different bytes.
  const Bytes data = SeededBytes(c.len, static_cast<uint32_t>(c.len));
  const Sealed sealed = Encrypt(data, recipient->cert_der, c.form);
  ASSERT_EQ(sealed.result, QUZO_OK);

  // The package's reading: the identifiers, the recipient, 16 IV bytes, the
  // padded content length and the stored key's form.
  EXPECT_EQ(PackageOidAt(sealed.der, {0}), kSm2Enveloped);
  // The paths index children from the root: {1, 0} is the EnvelopedData inside [0], child 1 is the
  // recipient SET, and child 2 of the first recipient is its key algorithm; {1, 0, 2} is the
  // encrypted content info, with its content type at 0 and its algorithm at 1.
  EXPECT_EQ(PackageOidAt(sealed.der, {1, 0, 1, 0, 2, 0}), kSm2Encryption);
  EXPECT_EQ(PackageOidAt(sealed.der, {1, 0, 2, 0}), kSmData);
  EXPECT_EQ(PackageOidAt(sealed.der, {1, 0, 2, 1, 0}), kSm4Cbc);
  const std::optional<PackageEnvelope> pieces = PackageReadEnvelope(sealed.der);
  ASSERT_TRUE(pieces.has_value());
  EXPECT_EQ(pieces->rid, recipient->subject_key_id);
  EXPECT_EQ(pieces->iv.size(), 16u);
  // One to sixteen bytes of padding: lengths 1 and 15 give 16, 16 and 17 give 32, and 1000 gives
  // 1008.
  EXPECT_EQ(pieces->content.size(), (c.len / 16 + 1) * 16);
  if (c.form == SM2_ENVELOPE_KEY_RAW) {
    // Only the RAW form's stored key length is fixed; the SM2Cipher form's length is not checked.
    EXPECT_EQ(pieces->encrypted_key.size(), 112u);
  }
  const std::optional<PackageElement> whole = PackageElementAt(sealed.der, {});
  ASSERT_TRUE(whole.has_value());
  // The envelope is exactly one element, so nothing trails it in the encryptor's output.
  EXPECT_EQ(whole->header_len + whole->content_len, sealed.der.size());

  const std::optional<Bytes> by_package = PackageOpenEnvelope(sealed.der, *recipient, c.form);
  ASSERT_TRUE(by_package.has_value());
  EXPECT_EQ(*by_package, data);

  const Opened opened = Decrypt(sealed.der, *recipient, c.form);
  ASSERT_EQ(opened.result, QUZO_OK);
  EXPECT_EQ(opened.data, data);
  // The data decryption leaves a zero byte after the plaintext.
  EXPECT_TRUE(opened.zero_after);

  // The FILE decryption opens the same bytes.
  Bytes plain;
  EXPECT_EQ(DecryptAsFile(sealed.der, *recipient, c.form, &plain), QUZO_OK);
  EXPECT_EQ(plain, data);

  // Bytes after the envelope (a file's trailing newline, a buffer passed at
  // its full capacity) are not looked at, by the data, FILE and Base64 forms
  // alike.
  for (const Bytes& tail : {Bytes{0x0A}, Bytes{0x00}, Bytes(100, 0xA5)}) {
    // Each tail is appended in turn, and all three decryptions must stop at the element's
    // announced end and return only the original data.
    Bytes with_tail = sealed.der;
    with_tail.insert(with_tail.end(), tail.begin(), tail.end());
    const Opened tail_opened = Decrypt(with_tail, *recipient, c.form);
    ASSERT_EQ(tail_opened.result, QUZO_OK);
    EXPECT_EQ(tail_opened.data, data);
    Bytes tail_plain;
    EXPECT_EQ(DecryptAsFile(with_tail, *recipient, c.form, &tail_plain), QUZO_OK);
    EXPECT_EQ(tail_plain, data);
    char* text = nullptr;
    int text_len = 0;
    // The tail is encoded along with the envelope, so the Base64 decryption also has to ignore
    // bytes after the decoded element.
    ASSERT_EQ(Base64EncodeEx(with_tail.data(), static_cast<int>(with_tail.size()), &text, &text_len,
                             ATL_BASE64_FLAG_NOCRLF),
              QUZO_OK);
    const std::unique_ptr<char[]> text_owner(text);
    const FilePtr container = ContainerFile(*recipient);
    u8* base64_plain = nullptr;
    int base64_plain_len = -1;
    const QUZO_RESULT base64_result = DecryptBase64CMSEnvelopeData(
        text, text_len, container.get(), kContainerPin, c.form, &base64_plain, &base64_plain_len);
    const Opened base64_opened = TakeOpened(base64_result, base64_plain, base64_plain_len);
    ASSERT_EQ(base64_opened.result, QUZO_OK);
    EXPECT_EQ(base64_opened.data, data);
  }
}

// Encrypts straight to Base64 with ATL_BASE64_FLAG_NOCRLF and opens the text with the Base64
// decryption.
TEST_P(SM2EnvelopeRoundTripTest, Base64WithoutLineBreaksOpens) {
  const Sm2Party* recipient = GetParty(Party::kRecipient);
  ASSERT_NE(recipient, nullptr);
  const RoundTripCase& c = GetParam();
  // The seed is the length plus 1, so this test's data differs from the DER test's.
  const Bytes data = SeededBytes(c.len, static_cast<uint32_t>(c.len) + 1);
  char* text = nullptr;
  int text_len = -1;
  ASSERT_EQ(
      EncryptDataToBase64CMSEnvelope(data.data(), static_cast<int>(data.size()), recipient->cert_der.data(),
                                     static_cast<int>(recipient->cert_der.size()), c.form, &text, &text_len,
                                     ATL_BASE64_FLAG_NOCRLF),
      QUZO_OK);
  const std::unique_ptr<char[]> owner(text);
  ASSERT_NE(text, nullptr);
  const std::string base64(text, static_cast<size_t>(text_len));
  // strlen matching text_len shows the text is zero-terminated just after the reported length.
  EXPECT_EQ(std::strlen(text), base64.size());
  // The no-CRLF flag must leave no line breaks anywhere in the text.
  EXPECT_EQ(base64.find_first_of("\r\n"), std::string::npos);

  const FilePtr container = ContainerFile(*recipient);
  u8* plain = nullptr;
  int plain_len = -1;
  const QUZO_RESULT result = DecryptBase64CMSEnvelopeData(text, text_len, container.get(), kContainerPin,
                                                          c.form, &plain, &plain_len);
  const Opened opened = TakeOpened(result, plain, plain_len);
  ASSERT_EQ(opened.result, QUZO_OK);
  EXPECT_EQ(opened.data, data);
}

// Two forms times five lengths gives ten cases around the 16-byte block size.
std::vector<RoundTripCase> RoundTripCases() {
  std::vector<RoundTripCase> cases;
  for (const unsigned long form : {SM2_ENVELOPE_KEY_RAW, SM2_ENVELOPE_KEY_SM2CIPHER}) {
    for (const size_t len : std::initializer_list<size_t>{1, 15, 16, 17, 1000}) cases.push_back({len, form});
  }
  return cases;
}

// Names each case by form and length, for example Raw_17.
INSTANTIATE_TEST_SUITE_P(SizesAndForms, SM2EnvelopeRoundTripTest, testing::ValuesIn(RoundTripCases()),
                         [](const auto& param_info) {
                           return std::string(FormName(param_info.param.form)) + "_" +
                                  std::to_string(param_info.param.len);
                         });

// ---------------------------------------------------------------------------
// Key forms, passwords and containers.

TEST(SM2EnvelopeFormTest, RawKeyOpenedAsSM2CipherFailsInTheDecoder) {
  const Sm2Party* recipient = GetParty(Party::kRecipient);
  ASSERT_NE(recipient, nullptr);
  const Sealed sealed = Encrypt(SeededBytes(20, 1), recipient->cert_der, SM2_ENVELOPE_KEY_RAW);
  ASSERT_EQ(sealed.result, QUZO_OK);
  // The trace is cleared so the search below sees only this decryption's records.
  ClearTraceRecords();
  const Opened opened = Decrypt(sealed.der, *recipient, SM2_ENVELOPE_KEY_SM2CIPHER);
  EXPECT_NE(opened.result, QUZO_OK);
  EXPECT_TRUE(opened.untouched);
  // The failure must be recorded at the SM2Cipher decoding step inside DecryptDerCMSEnvelopeData
  // and marked as failed, rather than at some later step.
  const bool decoder_failed =
      std::any_of(TraceRecords().begin(), TraceRecords().end(), [](const TraceRecord& r) {
        return r.text.find("(DecryptDerCMSEnvelopeData -- Decode_SM2Cipher)") != std::string::npos &&
               r.text.find("--Failed") != std::string::npos;
      });
  EXPECT_TRUE(decoder_failed);
  Bytes plain;
  // The FILE form also refuses the mismatched form and writes no plaintext.
  EXPECT_NE(DecryptAsFile(sealed.der, *recipient, SM2_ENVELOPE_KEY_SM2CIPHER, &plain), QUZO_OK);
  EXPECT_TRUE(plain.empty());
}

TEST(SM2EnvelopeFormTest, SM2CipherKeyOpenedAsRawFails) {
  const Sm2Party* recipient = GetParty(Party::kRecipient);
  ASSERT_NE(recipient, nullptr);
  const Sealed sealed = Encrypt(SeededBytes(20, 2), recipient->cert_der, SM2_ENVELOPE_KEY_SM2CIPHER);
  ASSERT_EQ(sealed.result, QUZO_OK);
  const Opened opened = Decrypt(sealed.der, *recipient, SM2_ENVELOPE_KEY_RAW);
  // The reverse mismatch is reported as a plain QUZO_E_FAIL, with the outputs left untouched.
  EXPECT_EQ(opened.result, QUZO_E_FAIL);
  EXPECT_TRUE(opened.untouched);
}

TEST(SM2EnvelopeFormTest, AnotherFormIsRefusedByEverySide) {
  const Sm2Party* recipient = GetParty(Party::kRecipient);
  ASSERT_NE(recipient, nullptr);
  const Bytes data = SeededBytes(20, 3);
  // Encryption refuses the unknown form before producing any output.
  const Sealed refused = Encrypt(data, recipient->cert_der, kNoSuchForm);
  EXPECT_EQ(refused.result, QUZO_E_INVALIDARG);
  EXPECT_TRUE(refused.untouched);

  const Sealed sealed = Encrypt(data, recipient->cert_der, SM2_ENVELOPE_KEY_RAW);
  ASSERT_EQ(sealed.result, QUZO_OK);
  // Both decryptions refuse the form with QUZO_E_INVALIDARG even though the envelope is valid.
  EXPECT_EQ(Decrypt(sealed.der, *recipient, kNoSuchForm).result, QUZO_E_INVALIDARG);
  Bytes plain;
  EXPECT_EQ(DecryptAsFile(sealed.der, *recipient, kNoSuchForm, &plain), QUZO_E_INVALIDARG);

  const FilePtr in = TempFileWith(data);
  const FilePtr out = TempFileWith({});
  // The FILE encryption refuses it too and leaves its output file empty.
  EXPECT_EQ(EncryptFileToDerCMSEnvelope(in.get(), recipient->cert_der.data(),
                                        static_cast<int>(recipient->cert_der.size()), kNoSuchForm, out.get()),
            QUZO_E_INVALIDARG);
  EXPECT_TRUE(ReadAll(out.get()).empty());
}

TEST(SM2EnvelopeContainerTest, WrongPasswordAndAnotherContainer) {
  const Sm2Party* recipient = GetParty(Party::kRecipient);
  const Sm2Party* other = GetParty(Party::kOther);
  ASSERT_NE(recipient, nullptr);
  ASSERT_NE(other, nullptr);
  const Sealed sealed = Encrypt(SeededBytes(40, 4), recipient->cert_der, SM2_ENVELOPE_KEY_SM2CIPHER);
  ASSERT_EQ(sealed.result, QUZO_OK);

  const Opened wrong_pin = Decrypt(sealed.der, *recipient, SM2_ENVELOPE_KEY_SM2CIPHER, "not-the-pin");
  // The data form reports the wrong password and the foreign container with different codes:
  // QUZO_E_PIN_DECRYPT_FAILED and QUZO_E_DECRYPT_FAILED.
  EXPECT_EQ(wrong_pin.result, QUZO_E_PIN_DECRYPT_FAILED);
  EXPECT_TRUE(wrong_pin.untouched);
  const Opened other_container = Decrypt(sealed.der, *other, SM2_ENVELOPE_KEY_SM2CIPHER);
  EXPECT_EQ(other_container.result, QUZO_E_DECRYPT_FAILED);
  EXPECT_TRUE(other_container.untouched);

  const FilePtr envelope = TempFileWith(sealed.der);
  const FilePtr out = TempFileWith({});
  // The container stream is opened again for each call, since a decryption consumes the one it is
  // given.
  FilePtr pfx = ContainerFile(*recipient);
  EXPECT_EQ(DecryptDerCMSEnvelopeFile(envelope.get(), pfx.get(), "not-the-pin", SM2_ENVELOPE_KEY_SM2CIPHER,
                                      out.get()),
            QUZO_E_PIN_DECRYPT_FAILED);
  pfx = ContainerFile(*other);
  // For a container belonging to another party, the FILE form reports QUZO_E_RECIPIENT_MISMATCH
  // where the data form reported QUZO_E_DECRYPT_FAILED.
  EXPECT_EQ(DecryptDerCMSEnvelopeFile(envelope.get(), pfx.get(), kContainerPin, SM2_ENVELOPE_KEY_SM2CIPHER,
                                      out.get()),
            QUZO_E_RECIPIENT_MISMATCH);
  // Neither refused FILE decryption wrote anything into the shared output.
  EXPECT_TRUE(ReadAll(out.get()).empty());
}

// About one wrong password in 256 decrypts the container's key with valid
// padding; the container must still be refused as a password failure, not
// tried as a key.
TEST(SM2EnvelopeContainerTest, WrongPasswordWithValidPaddingIsAPasswordFailure) {
  const Sm2Party* recipient = GetParty(Party::kRecipient);
  ASSERT_NE(recipient, nullptr);
  u8* der = nullptr;
  int der_len = 0;
  // Decodes the container text and extracts its password-encrypted key, so candidate passwords can
  // be tried directly.
  ASSERT_EQ(Base64DecodeEx(recipient->container_text.c_str(),
                           static_cast<int>(recipient->container_text.size()), &der, &der_len),
            QUZO_OK);
  const std::unique_ptr<u8[]> der_owner(der);
  u8* encrypted = nullptr;
  int encrypted_len = 0;
  ASSERT_EQ(ParseSM2PFX(der, der_len, &encrypted, &encrypted_len, nullptr, nullptr), QUZO_OK);
  const std::unique_ptr<u8[]> encrypted_owner(encrypted);
  std::string wrong;
  // Tries "wrong-0", "wrong-1" and so on until one decrypts with valid padding; at about one in
  // 256, a few hundred tries are usually enough, and 100000 bounds the search.
  for (int i = 0; i < 100000 && wrong.empty(); ++i) {
    const std::string candidate = "wrong-" + std::to_string(i);
    u8* key = nullptr;
    int key_len = 0;
    if (SM4DecryptByPin(encrypted, encrypted_len, candidate.c_str(), &key, &key_len) == QUZO_OK)
      wrong = candidate;
    // Frees any key the attempt produced, whether or not it succeeded.
    delete[] key;
  }
  ASSERT_FALSE(wrong.empty());

  const Sealed sealed = Encrypt(SeededBytes(40, 12), recipient->cert_der, SM2_ENVELOPE_KEY_RAW);
  ASSERT_EQ(sealed.result, QUZO_OK);
  // Both decryptions must still report the password failure instead of going on with the key that
  // happened to decrypt.
  EXPECT_EQ(Decrypt(sealed.der, *recipient, SM2_ENVELOPE_KEY_RAW, wrong.c_str()).result,
            QUZO_E_PIN_DECRYPT_FAILED);
  const FilePtr envelope = TempFileWith(sealed.der);
  const FilePtr pfx = ContainerFile(*recipient);
  const FilePtr out = TempFileWith({});
  EXPECT_EQ(
      DecryptDerCMSEnvelopeFile(envelope.get(), pfx.get(), wrong.c_str(), SM2_ENVELOPE_KEY_RAW, out.get()),
      QUZO_E_PIN_DECRYPT_FAILED);
  EXPECT_TRUE(ReadAll(out.get()).empty());
}

// Container files that can't be used, through both decryptions.
struct ContainerCase {
  const char* name;
  // Which unusable container file the case builds.
  enum Kind { kShortRead, kTooLarge, kNotAContainer } kind;
  // Expected code from the data decryption.
  QUZO_RESULT data_code;
  // Expected code from the FILE decryption.
  QUZO_RESULT file_code;
};

class SM2EnvelopeContainerFileTest : public testing::TestWithParam<ContainerCase> {};

TEST_P(SM2EnvelopeContainerFileTest, IsRefused) {
  const Sm2Party* recipient = GetParty(Party::kRecipient);
  ASSERT_NE(recipient, nullptr);
  const Sealed sealed = Encrypt(SeededBytes(40, 5), recipient->cert_der, SM2_ENVELOPE_KEY_RAW);
  ASSERT_EQ(sealed.result, QUZO_OK);
  const Bytes text(recipient->container_text.begin(), recipient->container_text.end());
  // Builds a fresh stream each time, since the first decryption consumes its container stream.
  auto make = [&]() -> FilePtr {
    switch (GetParam().kind) {
      case ContainerCase::kShortRead:
        // The file measures longer than it reads.
        return MeasuredStream(text, text.size() + 10);
      case ContainerCase::kTooLarge: {
        Bytes large = text;
        // Pads the real container text with newlines up to one byte past
        // SM2_ENVELOPE_MAX_CONTAINER_SIZE.
        large.resize(SM2_ENVELOPE_MAX_CONTAINER_SIZE + 1, '\n');
        return TempFileWith(large);
      }
      case ContainerCase::kNotAContainer:
        // A short text that is not a container.
        return TempFileWith(Bytes{'A', 'A', 'E', 'C', 'A', 'w', 'Q', 'F'});
    }
    // None of the three kinds reaches this line.
    return nullptr;
  };
  FilePtr container = make();
  EXPECT_EQ(Decrypt(sealed.der, container.get(), SM2_ENVELOPE_KEY_RAW).result, GetParam().data_code);
  // A new container stream for the FILE form, because the data decryption consumed the first.
  container = make();
  const FilePtr envelope = TempFileWith(sealed.der);
  const FilePtr out = TempFileWith({});
  EXPECT_EQ(DecryptDerCMSEnvelopeFile(envelope.get(), container.get(), kContainerPin, SM2_ENVELOPE_KEY_RAW,
                                      out.get()),
            GetParam().file_code);
}

// The data form reports every failure to open the container as a password
// failure; the FILE form passes up the container reader's code.
const ContainerCase kContainerCases[] = {
    {"ShortRead", ContainerCase::kShortRead, QUZO_E_READ_FAULT, QUZO_E_READ_FAULT},
    {"TooLarge", ContainerCase::kTooLarge, QUZO_E_BAD_SM2PFX, QUZO_E_BAD_SM2PFX},
    {"NotAContainer", ContainerCase::kNotAContainer, QUZO_E_PIN_DECRYPT_FAILED, QUZO_E_BAD_SM2PFX},
};

// Names each case by its `name` field.
INSTANTIATE_TEST_SUITE_P(Files, SM2EnvelopeContainerFileTest, testing::ValuesIn(kContainerCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// ---------------------------------------------------------------------------
// Certificates.

struct CertificateCase {
  const char* name;
  // The party whose certificate is used for encryption.
  Party party;
  // The code both encryptions must return.
  QUZO_RESULT code;
};

class SM2EnvelopeCertificateTest : public testing::TestWithParam<CertificateCase> {};

// Both the data and the FILE encryption must refuse the certificate, with outputs untouched and
// the output file empty.
TEST_P(SM2EnvelopeCertificateTest, IsRefusedBeforeAnythingIsEncrypted) {
  const Sm2Party* party = GetParty(GetParam().party);
  ASSERT_NE(party, nullptr);
  const Bytes data = SeededBytes(33, 6);
  const Sealed sealed = Encrypt(data, party->cert_der, SM2_ENVELOPE_KEY_RAW);
  EXPECT_EQ(sealed.result, GetParam().code);
  EXPECT_TRUE(sealed.untouched);

  const FilePtr in = TempFileWith(data);
  const FilePtr out = TempFileWith({});
  EXPECT_EQ(
      EncryptFileToDerCMSEnvelope(in.get(), party->cert_der.data(), static_cast<int>(party->cert_der.size()),
                                  SM2_ENVELOPE_KEY_RAW, out.get()),
      GetParam().code);
  EXPECT_TRUE(ReadAll(out.get()).empty());
}

// A certificate limited to digital signature, or one without key usage, gives QUZO_E_KEY_USAGE;
// one without a subject key identifier gives QUZO_E_FAIL.
const CertificateCase kCertificateCases[] = {
    {"DigitalSignatureOnly", Party::kSignOnly, QUZO_E_KEY_USAGE},
    {"NoKeyUsage", Party::kNoKeyUsage, QUZO_E_KEY_USAGE},
    {"NoSubjectKeyIdentifier", Party::kNoKeyId, QUZO_E_FAIL},
};

INSTANTIATE_TEST_SUITE_P(Certificates, SM2EnvelopeCertificateTest, testing::ValuesIn(kCertificateCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Each call passes exactly one null pointer or zero length while every other argument is valid, so
// each refusal is caused by that single argument.
TEST(SM2EnvelopeArgumentTest, NullsAndEmptyInputsAreRefused) {
  const Sm2Party* recipient = GetParty(Party::kRecipient);
  ASSERT_NE(recipient, nullptr);
  const Bytes& cert = recipient->cert_der;
  const int cert_len = static_cast<int>(cert.size());
  const u8 data[1] = {1};
  u8* out = nullptr;
  int out_len = 0;
  EXPECT_EQ(
      EncryptDataToDerCMSEnvelope(nullptr, 1, cert.data(), cert_len, SM2_ENVELOPE_KEY_RAW, &out, &out_len),
      QUZO_E_INVALIDARG);
  EXPECT_EQ(EncryptDataToDerCMSEnvelope(data, 0, cert.data(), cert_len, SM2_ENVELOPE_KEY_RAW, &out, &out_len),
            QUZO_E_INVALIDARG);
  EXPECT_EQ(EncryptDataToDerCMSEnvelope(data, 1, cert.data(), 0, SM2_ENVELOPE_KEY_RAW, &out, &out_len),
            QUZO_E_INVALIDARG);
  EXPECT_EQ(
      EncryptDataToDerCMSEnvelope(data, 1, cert.data(), cert_len, SM2_ENVELOPE_KEY_RAW, nullptr, &out_len),
      QUZO_E_INVALIDARG);
  const FilePtr container = ContainerFile(*recipient);
  EXPECT_EQ(DecryptDerCMSEnvelopeData(data, 1, nullptr, kContainerPin, SM2_ENVELOPE_KEY_RAW, &out, &out_len),
            QUZO_E_INVALIDARG);
  EXPECT_EQ(
      DecryptDerCMSEnvelopeData(data, 1, container.get(), nullptr, SM2_ENVELOPE_KEY_RAW, &out, &out_len),
      QUZO_E_INVALIDARG);
  EXPECT_EQ(DecryptDerCMSEnvelopeData(data, 0, container.get(), kContainerPin, SM2_ENVELOPE_KEY_RAW, &out,
                                      &out_len),
            QUZO_E_INVALIDARG);
  // None of the refused data decryptions assigned the output pointer.
  EXPECT_EQ(out, nullptr);
  const FilePtr file = TempFileWith(data);
  // The FILE forms refuse a null output stream.
  EXPECT_EQ(EncryptFileToDerCMSEnvelope(file.get(), cert.data(), cert_len, SM2_ENVELOPE_KEY_RAW, nullptr),
            QUZO_E_INVALIDARG);
  EXPECT_EQ(
      DecryptDerCMSEnvelopeFile(file.get(), container.get(), kContainerPin, SM2_ENVELOPE_KEY_RAW, nullptr),
      QUZO_E_INVALIDARG);
}

// ---------------------------------------------------------------------------
// Hostile envelopes: the encoder around a content key that the package
// encrypted to the recipient and content from the package's SM4-CBC.

struct HostileCase {
  const char* name;
  // The IV length written into the envelope.
  size_t iv_len = 16;
  // The content key length that is encrypted and stored in the envelope.
  size_t key_len = 16;
  int rid_change = 0;  // bytes removed (< 0) or added (> 0); kEmptyRid empties it
  // The key encryption algorithm written into the recipient info.
  const char* key_oid = kSm2Encryption;
  // The content encryption algorithm written into the encrypted content info.
  const char* content_oid = kSm4Cbc;
  // Flips the low bit of the last ciphertext byte.
  bool bad_padding = false;
  // Expected code from the data decryption.
  QUZO_RESULT data_code = QUZO_OK;
  // Expected code from the FILE decryption.
  QUZO_RESULT file_code = QUZO_OK;
};

// Lies far outside any size change the cases make, so it cannot be mistaken for a byte count.
constexpr int kEmptyRid = -1000;

// Builds an envelope with Encode_CMSEnvelope from a package-encrypted key and package SM4-CBC
// content, changing the IV, the key, the recipient identifier, the identifiers or the padding as
// the case says.
Bytes BuildEnvelope(const HostileCase& c, const Sm2Party& recipient, const Bytes& plain) {
  const Bytes key = SeededBytes(c.key_len, 100);
  const Bytes iv = SeededBytes(c.iv_len, 101);
  // The cipher takes 16 bytes of each; a shorter IV or key is padded for
  // it, the envelope carries what the case says.
  Bytes cipher_key = key, cipher_iv = iv;
  // An 8-byte IV is padded with zeros to 16 for the cipher, and a 32-byte key is cut to its first
  // 16; the envelope and the stored key keep the original lengths.
  cipher_key.resize(16);
  cipher_iv.resize(16);
  std::optional<Bytes> content = PackageCipher("SM4-CBC", kDefault, true, cipher_key, cipher_iv, plain);
  if (!content.has_value()) {
    ADD_FAILURE() << "the package's SM4-CBC failed";
    return {};
  }
  // Changing the last ciphertext byte scrambles the final decrypted block, so its padding check
  // fails.
  if (c.bad_padding) content->back() ^= 0x01;
  // The whole case-sized key is encrypted to the recipient, not the 16 bytes the cipher used.
  const Bytes stored_key = PackageSm2Encrypt(recipient, key);
  Bytes rid = recipient.subject_key_id;
  // For example, a change of -1 drops the identifier's last byte, and +1 appends one 0x5A byte.
  if (c.rid_change == kEmptyRid) {
    rid.clear();
  } else if (c.rid_change < 0) {
    rid.resize(rid.size() - static_cast<size_t>(-c.rid_change));
  } else {
    rid.resize(rid.size() + static_cast<size_t>(c.rid_change), 0x5A);
  }
  // The parameters are an OCTET STRING with a one-byte length, which holds because the cases use
  // at most 16 IV bytes.
  Bytes params = {0x04, static_cast<uint8_t>(iv.size())};
  params.insert(params.end(), iv.begin(), iv.end());
  u8* der = nullptr;
  int der_len = 0;
  if (QUZO_OK != Encode_CMSEnvelope(kSm2Enveloped, rid.data(), static_cast<int>(rid.size()), c.key_oid,
                                    stored_key.data(), static_cast<int>(stored_key.size()), kSmData,
                                    c.content_oid, params.data(), static_cast<int>(params.size()),
                                    content->data(), static_cast<int>(content->size()), &der, &der_len)) {
    ADD_FAILURE() << "Encode_CMSEnvelope failed";
    return {};
  }
  // Encode_CMSEnvelope's buffer is freed with delete[] after the copy.
  const std::unique_ptr<u8[]> owner(der);
  return Bytes(der, der + der_len);
}

class SM2EnvelopeHostileTest : public testing::TestWithParam<HostileCase> {};

// The data form must return the expected code with untouched outputs on failure; the FILE form
// must return its expected code.
TEST_P(SM2EnvelopeHostileTest, FailsCleanlyInBothForms) {
  const Sm2Party* recipient = GetParty(Party::kRecipient);
  ASSERT_NE(recipient, nullptr);
  const HostileCase& c = GetParam();
  const Bytes plain = SeededBytes(50, 7);
  const Bytes der = BuildEnvelope(c, *recipient, plain);
  ASSERT_FALSE(der.empty());

  const Opened opened = Decrypt(der, *recipient, SM2_ENVELOPE_KEY_RAW);
  EXPECT_EQ(opened.result, c.data_code);
  if (c.data_code == QUZO_OK) {
    EXPECT_EQ(opened.data, plain);
  } else {
    EXPECT_TRUE(opened.untouched);
  }
  Bytes from_file;
  EXPECT_EQ(DecryptAsFile(der, *recipient, SM2_ENVELOPE_KEY_RAW, &from_file), c.file_code);
  // A QUZO_E_FAIL from bad padding comes after content decryption has started, so its output is
  // not required to be empty.
  if (c.file_code == QUZO_OK) {
    EXPECT_EQ(from_file, plain);
  } else if (c.file_code != QUZO_E_FAIL) {
    // Refused before any content was decrypted.
    EXPECT_TRUE(from_file.empty());
  }
}

// The data form takes any algorithm identifiers (it knows only SM2 and
// SM4-CBC) and opens an envelope that names no recipient; the FILE form
// demands both identifiers and the whole recipient identifier.
const HostileCase kHostileCases[] = {
    {.name = "WellFormed"},
    {.name = "EmptyIv",
     .iv_len = 0,
     .data_code = QUZO_E_ENVELOPE_UNSUPPORTED,
     .file_code = QUZO_E_ENVELOPE_UNSUPPORTED},
    {.name = "EightByteIv",
     .iv_len = 8,
     .data_code = QUZO_E_ENVELOPE_UNSUPPORTED,
     .file_code = QUZO_E_ENVELOPE_UNSUPPORTED},
    {.name = "OneByteKey",
     .key_len = 1,
     .data_code = QUZO_E_ENVELOPE_UNSUPPORTED,
     .file_code = QUZO_E_ENVELOPE_UNSUPPORTED},
    {.name = "ThirtyTwoByteKey",
     .key_len = 32,
     .data_code = QUZO_E_ENVELOPE_UNSUPPORTED,
     .file_code = QUZO_E_ENVELOPE_UNSUPPORTED},
    {.name = "ShorterRid",
     .rid_change = -1,
     .data_code = QUZO_E_DECRYPT_FAILED,
     .file_code = QUZO_E_RECIPIENT_MISMATCH},
    {.name = "LongerRid",
     .rid_change = 1,
     .data_code = QUZO_E_DECRYPT_FAILED,
     .file_code = QUZO_E_RECIPIENT_MISMATCH},
    {.name = "EmptyRid",
     .rid_change = kEmptyRid,
     .data_code = QUZO_OK,
     .file_code = QUZO_E_RECIPIENT_MISMATCH},
    {.name = "OtherKeyAlgorithm",
     .key_oid = "1.2.840.113549.1.1.1",
     .data_code = QUZO_OK,
     .file_code = QUZO_E_ENVELOPE_UNSUPPORTED},
    {.name = "OtherContentAlgorithm",
     .content_oid = "2.16.840.1.101.3.4.1.2",
     .data_code = QUZO_OK,
     .file_code = QUZO_E_ENVELOPE_UNSUPPORTED},
    {.name = "BadPadding", .bad_padding = true, .data_code = QUZO_E_FAIL, .file_code = QUZO_E_FAIL},
};

// Names each case by its `name` field.
INSTANTIATE_TEST_SUITE_P(Envelopes, SM2EnvelopeHostileTest, testing::ValuesIn(kHostileCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// ---------------------------------------------------------------------------
// Each failing step of the envelope operations is named in the trace with
// its reason.

// EncryptFileToDerCMSEnvelope over a stream that delivers `content` but
// measures `measured` bytes.
QUZO_RESULT EncryptShrunkFile(const Bytes& content, uint64_t measured) {
  // Returns QUZO_E_FAIL if the recipient party is unavailable.
  const Sm2Party* recipient = GetParty(Party::kRecipient);
  if (recipient == nullptr) return QUZO_E_FAIL;
  const FilePtr in = MeasuredStream(content, measured);
  const FilePtr out = TempFileWith({});
  return EncryptFileToDerCMSEnvelope(in.get(), recipient->cert_der.data(),
                                     static_cast<int>(recipient->cert_der.size()), SM2_ENVELOPE_KEY_RAW,
                                     out.get());
}

// Seals for one party and decrypts as another through the FILE form, so the recipient and password
// checks can be exercised separately.
QUZO_RESULT DecryptFileWith(const Sm2Party& sealed_for, const Sm2Party& container, const char* pin) {
  const Sealed sealed = Encrypt(SeededBytes(40, 5), sealed_for.cert_der, SM2_ENVELOPE_KEY_RAW);
  if (sealed.result != QUZO_OK) return sealed.result;
  const FilePtr envelope = TempFileWith(sealed.der);
  const FilePtr pfx = ContainerFile(container);
  const FilePtr out = TempFileWith({});
  return DecryptDerCMSEnvelopeFile(envelope.get(), pfx.get(), pin, SM2_ENVELOPE_KEY_RAW, out.get());
}

// DecryptDerCMSEnvelopeData with the recipient's container in a stream
// opened for appending only: it measures, but every read fails with the
// stream's error indicator set.
QUZO_RESULT DecryptWithUnreadableContainer() {
  const Sm2Party* recipient = GetParty(Party::kRecipient);
  const Sealed sealed = Encrypt(SeededBytes(40, 8), recipient->cert_der, SM2_ENVELOPE_KEY_RAW);
  const smx::test::TempDir dir;
  const std::string path = dir.File("container.txt");
  if (!smx::test::WriteFileBytes(path,
                                 Bytes(recipient->container_text.begin(), recipient->container_text.end())))
    return QUZO_E_FAIL;
  // Opening in append mode gives a write-only stream on the container's real bytes.
  const FilePtr append_only(std::fopen(path.c_str(), "a"));
  if (append_only == nullptr) return QUZO_E_FAIL;
  // A failure in the sealing step is not checked here; only the decryption's code is returned.
  return Decrypt(sealed.der, append_only.get(), SM2_ENVELOPE_KEY_RAW).result;
}

class SM2EnvelopeStepTest : public testing::TestWithParam<StepCase> {};

// ExpectStepTraced runs the case's action and checks its code and the traced function, step and
// condition.
TEST_P(SM2EnvelopeStepTest, FailureNamesItsStep) {
  const StepCase& c = GetParam();
  // Several actions dereference GetParty results without checking, so both parties must exist
  // first.
  ASSERT_NE(GetParty(Party::kRecipient), nullptr);
  ASSERT_NE(GetParty(Party::kOther), nullptr);
  ExpectStepTraced(c);
}

// Each case gives a name, an action, the expected code, and the function, step and condition text
// the trace must show. Delivering 100 of 20000 measured bytes fails in the first full block, while
// BLOCK_SIZE + 5 of BLOCK_SIZE + 100 reads one full block and then fails in the tail.
const StepCase kStepCases[] = {
    {"FullBlockShortRead", [] { return EncryptShrunkFile(SeededBytes(100, 1), 20000); }, QUZO_E_READ_FAULT,
     "EncryptFileToDerCMSEnvelope", "fread", "BLOCK_SIZE != nBytesOfRead || ferror(fpPlainFile)"},
    {"TailShortRead", [] { return EncryptShrunkFile(SeededBytes(BLOCK_SIZE + 5, 2), BLOCK_SIZE + 100); },
     QUZO_E_READ_FAULT, "EncryptFileToDerCMSEnvelope", "fread",
     "nBytesToRead != nBytesOfRead || ferror(fpPlainFile)"},
    {"EmptyPlainFile", [] { return EncryptShrunkFile({}, 0); }, QUZO_E_INVALIDARG,
     "EncryptFileToDerCMSEnvelope", "Check file size", "nPlainFileSize <= 0"},
    {"AnotherForm",
     [] {
       const Sm2Party* recipient = GetParty(Party::kRecipient);
       return Encrypt(SeededBytes(16, 3), recipient->cert_der, kNoSuchForm).result;
     },
     QUZO_E_INVALIDARG, "EncryptDataToDerCMSEnvelope", "Check fSM2EncEncodedType", "true"},
    {"FileWrongPassword",
     [] { return DecryptFileWith(*GetParty(Party::kRecipient), *GetParty(Party::kRecipient), "wrong"); },
     QUZO_E_PIN_DECRYPT_FAILED, "DecryptDerCMSEnvelopeFile", "SM4DecryptByPin", "QUZO_OK != nResult"},
    {"FileOtherRecipient",
     [] { return DecryptFileWith(*GetParty(Party::kOther), *GetParty(Party::kRecipient), kContainerPin); },
     QUZO_E_RECIPIENT_MISMATCH, "DecryptDerCMSEnvelopeFile", "Check CMS envelope recipient subject key id",
     "true"},
    {"DataOtherRecipient",
     [] {
       const Sealed sealed =
           Encrypt(SeededBytes(40, 6), GetParty(Party::kOther)->cert_der, SM2_ENVELOPE_KEY_RAW);
       return Decrypt(sealed.der, *GetParty(Party::kRecipient), SM2_ENVELOPE_KEY_RAW).result;
     },
     QUZO_E_DECRYPT_FAILED, "DecryptDerCMSEnvelopeData", "Check SubjectKeyID",
     "0 != strcmp(pszSubjectKeyID, pszRecipientSubjectKeyID)"},
    {"DataContainerReadError", DecryptWithUnreadableContainer, QUZO_E_READ_FAULT, "DecryptDerCMSEnvelopeData",
     "fread", "ferror(fpSM2PFXFile)"},
    {"DataWrongPassword",
     [] {
       const Sealed sealed =
           Encrypt(SeededBytes(40, 7), GetParty(Party::kRecipient)->cert_der, SM2_ENVELOPE_KEY_RAW);
       return Decrypt(sealed.der, *GetParty(Party::kRecipient), SM2_ENVELOPE_KEY_RAW, "wrong").result;
     },
     QUZO_E_PIN_DECRYPT_FAILED, "DecryptDerCMSEnvelopeData", "DecryptSM2PFX", "QUZO_OK != nResult"},
};

// StepCaseName derives each test's name from its case.
INSTANTIATE_TEST_SUITE_P(Steps, SM2EnvelopeStepTest, testing::ValuesIn(kStepCases), StepCaseName);

}  // namespace
}  // namespace smkernel::test
