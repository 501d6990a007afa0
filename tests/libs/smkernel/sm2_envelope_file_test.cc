// SM2 envelopes of files: the envelope file is one DER element whose
// announced length is its size (read by the kernel's parser and the
// package's), opened by the kernel's FILE and data decryptions and by the
// package; and the stream faults: short reads, failing writes (/dev/full),
// empty and oversized files.
#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/objects.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "libs/smkernel/ASN1EngineEx.h"
#include "libs/smkernel/SM2EnvelopeOperations.h"
#include "tests/libs/smkernel/kernel_test_io.h"
#include "tests/libs/smkernel/sm2_envelope_test_util.h"
#include "tests/support/der_writer.h"

namespace smkernel::test {
namespace {

// Checks that encrypting a file into an SM2 envelope yields a single DER element whose header plus
// content length equals the file's size, and that the package's reader, the kernel's ASN.1 parser,
// the FILE decryption and the data decryption all open it back to the plaintext. EncryptFile and
// DecryptFile wrap the kernel's FILE entry points around temporary files and a container file made
// from a party. Parameterised suites cover lengths just below, at and above 16384 in both stored
// key forms, writes into /dev/full, empty, oversized and shrinking plain files, a truncated
// envelope file, and content split over several OCTET STRINGs. kDefault is the property query
// handed to the package's cipher.
constexpr char kDefault[] = "provider=default";

// EncryptFileToDerCMSEnvelope from a file holding `plain` into a fresh file;
// the envelope file's bytes come back in `envelope`.
QUZO_RESULT EncryptFile(const Bytes& plain, const Sm2Party& to, unsigned long form, Bytes* envelope) {
  // The input stream is left at half its size, yet the round trip expects all of `plain` back, so
  // the encryption must read the file from its start rather than from the stream's position.
  const FilePtr in = TempFileWith(plain, static_cast<long>(plain.size() / 2));
  const FilePtr out = TempFileWith({});
  // The output file is read back even when the call fails, so callers can check that a refused
  // encryption wrote nothing.
  const QUZO_RESULT result = EncryptFileToDerCMSEnvelope(
      in.get(), to.cert_der.data(), static_cast<int>(to.cert_der.size()), form, out.get());
  *envelope = ReadAll(out.get());
  return result;
}

// Builds a fresh container file from the party on every call and always uses kContainerPin.
QUZO_RESULT DecryptFile(FILE* envelope, const Sm2Party& container, unsigned long form, FILE* out) {
  const FilePtr pfx = ContainerFile(container);
  return DecryptDerCMSEnvelopeFile(envelope, pfx.get(), kContainerPin, form, out);
}

// One round-trip case: the plaintext length and the stored key form, SM2_ENVELOPE_KEY_RAW or
// SM2_ENVELOPE_KEY_SM2CIPHER.
struct FileCase {
  size_t len;
  unsigned long form;
};

class SM2EnvelopeFileRoundTripTest : public testing::TestWithParam<FileCase> {};

TEST_P(SM2EnvelopeFileRoundTripTest, OneDerElementThatEveryReaderOpens) {
  const Sm2Party* recipient = GetParty(Party::kRecipient);
  ASSERT_NE(recipient, nullptr);
  const FileCase& c = GetParam();
  // The seed is derived from the length, so every case gets different plaintext.
  const Bytes plain = SeededBytes(c.len, static_cast<uint32_t>(c.len) + 7);
  Bytes envelope;
  ASSERT_EQ(EncryptFile(plain, *recipient, c.form, &envelope), QUZO_OK);

  // The package: one element, exactly the file, holding the padded content.
  const std::optional<PackageElement> whole = PackageElementAt(envelope, {});
  // The empty path selects the outermost element; its header plus content must cover the file
  // exactly, with no trailing bytes.
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(whole->header_len + whole->content_len, envelope.size());
  const std::optional<PackageEnvelope> pieces = PackageReadEnvelope(envelope);
  ASSERT_TRUE(pieces.has_value());
  // The padding always adds 1 to 16 bytes: length 16383 gives 16384, 16384 gives 16400, and 1
  // gives 16.
  EXPECT_EQ(pieces->content.size(), (c.len / 16 + 1) * 16);
  // The recipient identifier stored in the envelope is the certificate's subject key identifier.
  EXPECT_EQ(pieces->rid, recipient->subject_key_id);
  // The kernel's parser agrees.
  NodeEx* root = nullptr;
  // The kernel's own parser must report the same total length as the package, so both readers
  // agree on where the element ends.
  ASSERT_EQ(DecodeASN1MemoryEx(envelope.data(), envelope.size(), &root), QUZO_OK);
  // The test takes ownership of the parsed tree so it is freed on every exit path.
  const std::unique_ptr<NodeEx> tree(root);
  EXPECT_EQ(static_cast<size_t>(tree->TotalLength), envelope.size());

  const std::optional<Bytes> by_package = PackageOpenEnvelope(envelope, *recipient, c.form);
  ASSERT_TRUE(by_package.has_value());
  EXPECT_EQ(*by_package, plain);

  // The FILE decryption writes at the output's position.
  const FilePtr in = TempFileWith(envelope, static_cast<long>(envelope.size() / 3));
  const Bytes prefix = {'h', 'e', 'a', 'd'};
  // The output already holds "head" and is positioned after it; the expected output is the prefix
  // followed by the plaintext, so decryption writes at the stream's position instead of
  // truncating.
  const FilePtr out = TempFileWith(prefix, static_cast<long>(prefix.size()));
  ASSERT_EQ(DecryptFile(in.get(), *recipient, c.form, out.get()), QUZO_OK);
  Bytes expected = prefix;
  expected.insert(expected.end(), plain.begin(), plain.end());
  EXPECT_EQ(ReadAll(out.get()), expected);

  // The data decryption opens the file's bytes too.
  const FilePtr pfx = ContainerFile(*recipient);
  u8* data = nullptr;
  int data_len = 0;
  ASSERT_EQ(DecryptDerCMSEnvelopeData(envelope.data(), static_cast<int>(envelope.size()), pfx.get(),
                                      kContainerPin, c.form, &data, &data_len),
            QUZO_OK);
  // The data decryption's buffer is released with delete[].
  const std::unique_ptr<u8[]> owner(data);
  EXPECT_EQ(Bytes(data, data + data_len), plain);
}

// Two forms times five lengths gives ten cases.
std::vector<FileCase> FileCases() {
  std::vector<FileCase> cases;
  for (const unsigned long form : {SM2_ENVELOPE_KEY_RAW, SM2_ENVELOPE_KEY_SM2CIPHER}) {
    for (const size_t len : std::initializer_list<size_t>{1, 16383, 16384, 16385, 100000})
      cases.push_back({len, form});
  }
  return cases;
}

// Names each case by form and length, for example Raw_16384 or SM2Cipher_1.
INSTANTIATE_TEST_SUITE_P(SizesAndForms, SM2EnvelopeFileRoundTripTest, testing::ValuesIn(FileCases()),
                         [](const auto& param_info) {
                           return std::string(param_info.param.form == SM2_ENVELOPE_KEY_RAW ? "Raw"
                                                                                            : "SM2Cipher") +
                                  "_" + std::to_string(param_info.param.len);
                         });

// ---------------------------------------------------------------------------
// Stream faults.

struct WriteFaultCase {
  // Used as the test name suffix.
  const char* name;
  size_t len;
  // Handed to DevFull; covering both settings catches the fault whether it appears at the write
  // itself or only when buffered bytes are flushed.
  bool unbuffered;
};

class SM2EnvelopeWriteFaultTest : public testing::TestWithParam<WriteFaultCase> {};

TEST_P(SM2EnvelopeWriteFaultTest, DevFullGivesWriteFault) {
  const Sm2Party* recipient = GetParty(Party::kRecipient);
  ASSERT_NE(recipient, nullptr);
  const Bytes plain = SeededBytes(GetParam().len, 9);
  const FilePtr in = TempFileWith(plain);
  // The first /dev/full stream is spent by the encryption, so a new one is opened before the
  // decryption.
  FilePtr full = DevFull(GetParam().unbuffered);
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(EncryptFileToDerCMSEnvelope(in.get(), recipient->cert_der.data(),
                                        static_cast<int>(recipient->cert_der.size()), SM2_ENVELOPE_KEY_RAW,
                                        full.get()),
            QUZO_E_WRITE_FAULT);

  Bytes envelope;
  // A real envelope is produced first, so the decryption reaches its writing stage before it meets
  // /dev/full.
  ASSERT_EQ(EncryptFile(plain, *recipient, SM2_ENVELOPE_KEY_RAW, &envelope), QUZO_OK);
  const FilePtr envelope_file = TempFileWith(envelope);
  full = DevFull(GetParam().unbuffered);
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(DecryptFile(envelope_file.get(), *recipient, SM2_ENVELOPE_KEY_RAW, full.get()),
            QUZO_E_WRITE_FAULT);
}

const WriteFaultCase kWriteFaultCases[] = {
    {"OneByteBuffered", 1, false},
    {"OneByteUnbuffered", 1, true},
    {"ManyBlocksBuffered", 100000, false},
    {"ManyBlocksUnbuffered", 100000, true},
};

INSTANTIATE_TEST_SUITE_P(Outputs, SM2EnvelopeWriteFaultTest, testing::ValuesIn(kWriteFaultCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

struct PlainFileCase {
  const char* name;
  size_t content_len;
  // The size MeasuredStream reports, while it delivers only content_len bytes.
  uint64_t measured_len;
  // The code the encryption is expected to return.
  QUZO_RESULT code;
};

class SM2EnvelopePlainFileTest : public testing::TestWithParam<PlainFileCase> {};

TEST_P(SM2EnvelopePlainFileTest, IsRefused) {
  const Sm2Party* recipient = GetParty(Party::kRecipient);
  ASSERT_NE(recipient, nullptr);
  const PlainFileCase& c = GetParam();
  // The stream announces measured_len bytes but yields only content_len of them.
  const FilePtr in = MeasuredStream(SeededBytes(c.content_len, 10), c.measured_len);
  const FilePtr out = TempFileWith({});
  EXPECT_EQ(EncryptFileToDerCMSEnvelope(in.get(), recipient->cert_der.data(),
                                        static_cast<int>(recipient->cert_der.size()),
                                        SM2_ENVELOPE_KEY_SM2CIPHER, out.get()),
            c.code);
  // Only an argument refusal is checked for an empty output; after a read fault, part of the
  // envelope may already have been written.
  if (c.code == QUZO_E_INVALIDARG) {
    EXPECT_TRUE(ReadAll(out.get()).empty());
  }
}

// 3ull << 30 is 3221225472, above the int maximum of 2147483647. Delivering 100 of 120 bytes fails
// in the last partial block; delivering 20000 of 40000 fails in a whole block.
const PlainFileCase kPlainFileCases[] = {
    {"Empty", 0, 0, QUZO_E_INVALIDARG},
    // Announcing more than 2 GiB of content in an int-sized envelope.
    {"ThreeGiB", 16, 3ull << 30, QUZO_E_INVALIDARG},
    // The file shrank after it was measured: in the last partial block, and
    // in a whole block.
    {"ShrankInTheLastBlock", 100, 120, QUZO_E_READ_FAULT},
    {"ShrankInAWholeBlock", 20000, 40000, QUZO_E_READ_FAULT},
};

INSTANTIATE_TEST_SUITE_P(Inputs, SM2EnvelopePlainFileTest, testing::ValuesIn(kPlainFileCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Dropping the last 100 bytes leaves a header that announces more than the file holds; decryption
// must fail with QUZO_E_FAIL and write nothing.
TEST(SM2EnvelopeFileTest, TruncatedEnvelopeFileIsRefused) {
  const Sm2Party* recipient = GetParty(Party::kRecipient);
  ASSERT_NE(recipient, nullptr);
  Bytes envelope;
  ASSERT_EQ(EncryptFile(SeededBytes(40000, 11), *recipient, SM2_ENVELOPE_KEY_RAW, &envelope), QUZO_OK);
  envelope.resize(envelope.size() - 100);
  const FilePtr in = TempFileWith(envelope);
  const FilePtr out = TempFileWith({});
  EXPECT_EQ(DecryptFile(in.get(), *recipient, SM2_ENVELOPE_KEY_RAW, out.get()), QUZO_E_FAIL);
  EXPECT_TRUE(ReadAll(out.get()).empty());
}

// ---------------------------------------------------------------------------
// An encryptedContent written as A0 { 04 .. 04 .. 04 .. } (RFC 5652 allows
// any BER of the OCTET STRING): the pieces are decrypted in order.

using smx::test::Cat;
using smx::test::Tlv;

// Encodes a dotted OID as DER through OpenSSL, with the second argument 1 so only numeric text is
// accepted. On failure it records a test failure and returns empty bytes.
Bytes PackageOid(const char* text) {
  const smx::UniquePtr<ASN1_OBJECT> oid(OBJ_txt2obj(text, 1));
  unsigned char* der = nullptr;
  // A null object from a failed parse gives length 0, which takes the failure path below.
  const int len = oid == nullptr ? 0 : i2d_ASN1_OBJECT(oid.get(), &der);
  if (len <= 0) {
    ADD_FAILURE() << "cannot encode " << text;
    return {};
  }
  Bytes out(der, der + len);
  // The buffer that i2d allocated is freed with OPENSSL_free after being copied.
  OPENSSL_free(der);
  return out;
}

TEST(SM2EnvelopeFileTest, ContentInSeveralOctetStringsDecryptsInOrder) {
  const Sm2Party* recipient = GetParty(Party::kRecipient);
  ASSERT_NE(recipient, nullptr);
  const Bytes plain = SeededBytes(1000, 12);
  const Bytes key = SeededBytes(16, 13), iv = SeededBytes(16, 14);
  // Encrypts with padding, so the 1000 plaintext bytes give 1008 ciphertext bytes.
  const std::optional<Bytes> content = PackageCipher("SM4-CBC", kDefault, true, key, iv, plain);
  ASSERT_TRUE(content.has_value());
  // Pieces of 1, 500 and the rest: not on block boundaries.
  const Bytes piece1(content->begin(), content->begin() + 1);
  const Bytes piece2(content->begin() + 1, content->begin() + 501);
  const Bytes piece3(content->begin() + 501, content->end());
  // Recipient info: version 2, a [0] primitive subject key identifier, the key algorithm with NULL
  // parameters, and the content key encrypted by the package.
  const Bytes recipient_info =
      Tlv(0x30, Cat({{0x02, 0x01, 0x02},
                     Tlv(0x80, recipient->subject_key_id),
                     Tlv(0x30, Cat({PackageOid("1.2.156.10197.1.301.3"), {0x05, 0x00}})),
                     Tlv(0x04, PackageSm2Encrypt(*recipient, key))}));
  // The encrypted content info has the content type, the algorithm with the IV as an OCTET STRING
  // parameter, and a constructed [0] holding the three pieces in order.
  const Bytes content_info =
      Tlv(0x30, Cat({PackageOid("1.2.156.10197.6.1.4.2.1"),
                     Tlv(0x30, Cat({PackageOid("1.2.156.10197.1.104"), Tlv(0x04, iv)})),
                     Tlv(0xA0, Cat({Tlv(0x04, piece1), Tlv(0x04, piece2), Tlv(0x04, piece3)}))}));
  // The outer element is the type OID plus an explicit [0] around a SEQUENCE holding version 2, a
  // SET with the one recipient info, and the content info.
  const Bytes envelope = Tlv(
      0x30, Cat({PackageOid("1.2.156.10197.6.1.4.2.3"),
                 Tlv(0xA0, Tlv(0x30, Cat({{0x02, 0x01, 0x02}, Tlv(0x31, recipient_info), content_info})))}));

  const FilePtr in = TempFileWith(envelope);
  const FilePtr out = TempFileWith({});
  // A key encrypted by PackageSm2Encrypt is read in the RAW form, and the output must be the
  // pieces decrypted in sequence.
  ASSERT_EQ(DecryptFile(in.get(), *recipient, SM2_ENVELOPE_KEY_RAW, out.get()), QUZO_OK);
  EXPECT_EQ(ReadAll(out.get()), plain);
}

}  // namespace
}  // namespace smkernel::test
