// The signed-data writer: byte for byte what an independent Python DER
// writer (pkcs7_signed_data_ref.py) assembles from the same certificate,
// content and signature, in every signature form, attached and detached, to
// memory and streamed to a FILE; what it writes reads back; refused forms,
// sizes and sources; failing streams; and the caller's attribute blocks are
// taken only on success (a double release would show under ASan).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "libs/smkernel/PKCS7Signature.h"
#include "libs/smkernel/PKCS7SignatureAttributes.h"
#include "tests/libs/smkernel/asn1_test_util.h"
#include "tests/libs/smkernel/pkcs7_signature_test_util.h"
#include "tests/libs/smkernel/trace_recorder.h"
#include "tests/support/openssl_fixtures.h"
#include "tests/support/pki_fixtures.h"
#include "tests/support/vector_file.h"

namespace smkernel::test {
namespace {

// One thousand seeded bytes used as the content of every write. Reference copies the same bytes
// into a file for the Python writer, and Write also puts them in a temporary FILE, so every source
// signs identical content.
const Bytes kContent = SeededBytes(1000, 21);
// r from 0x80 up (a 33-octet INTEGER), s below.
const Bytes kSm2Signature = Cat({Bytes{0x9a}, SeededBytes(31, 1), Bytes{0x3c}, SeededBytes(31, 2)});
// Two hundred fifty-six seeded bytes for the RSA cases. The OCTET STRING form carries them as
// given, so the read-back at the end of the form test expects exactly these bytes.
const Bytes kRsaSignature = SeededBytes(256, 3);
// The messageDigest attribute's value: an OCTET STRING (tag 0x04) around 32 seeded bytes, 34 bytes
// in all.
const Bytes kSignedValue = Tlv(0x04, SeededBytes(32, 4));
// The signingTime attribute's value: tag 0x17 around thirteen '2' characters, 15 bytes in all.
// Both writers must copy it unchanged.
const Bytes kUnsignedValue = Tlv(0x17, Bytes(13, '2'));
// PKCS#9 messageDigest, the one attribute of the signed block.
constexpr char kMessageDigestOid[] = "1.2.840.113549.1.9.4";
// PKCS#9 signingTime, the one attribute of the unsigned block.
constexpr char kSigningTimeOid[] = "1.2.840.113549.1.9.5";
// The blocks the two attributes above make, written by hand.
const Bytes kSignedBlock = Tlv(0xA0, Tlv(0x30, Cat({OidTlv(kMessageDigestOid), Tlv(0x31, kSignedValue)})));
// [1] around SEQUENCE { OID, SET { value } }. The Python writer is given these hand-made bytes
// while the codec is given the node from Block, so the byte comparison passes only if both encode
// identically.
const Bytes kUnsignedBlock = Tlv(0xA1, Tlv(0x30, Cat({OidTlv(kSigningTimeOid), Tlv(0x31, kUnsignedValue)})));

// Picks the output Write requests. kMemory passes only the u8** output, kFile only the FILE*, and
// kNone neither.
enum class Sink { kMemory, kFile, kNone };

// The defaults describe an attached SM2 signature in the Q1 form, under the SM signed-data
// identifiers, with both attribute blocks. Sm2, Rsa and With change only what a case needs.
struct WriteArgs {
  // A PKI fixture name. Reference and the read-back check cut it at the first '.' and add ".der",
  // so a PEM case is compared against its DER twin.
  std::string cert_file = "sm2_ee_sign.der";
  bool attached = true;
  // When true, Write passes the content as a FILE* and a null data pointer.
  bool content_from_file = false;
  std::string content_type = kSmSignedDataOid;
  std::string data_oid = kSmDataOid;
  std::string digest = kSm3Oid;
  std::string encryption = kSm2Sm3Oid;
  Bytes signature = kSm2Signature;
  // A PKCS7_SIGNATURE_* value, or a raw number in the refused cases.
  unsigned long form = PKCS7_SIGNATURE_SM2_Q1;
  // Each flag decides both whether Block builds a node for the codec and whether Reference passes
  // the hand-written block to the Python writer.
  bool with_signed = true;
  bool with_unsigned = true;
};

// The call's result and the DER it produced, taken from memory or read back from Write's own
// temporary FILE. der stays empty on failure.
struct Written {
  QUZO_RESULT result = QUZO_E_FAIL;
  Bytes der;
};

// Builds a one-attribute node from the matching value and OID. The caller owns the node. If
// construction fails, the expectation fails and the null start value is returned.
NodeEx* Block(bool is_signed) {
  NodeEx* block = nullptr;
  const Bytes& value = is_signed ? kSignedValue : kUnsignedValue;
  // The values are 34 and 15 bytes long, so the int casts cannot truncate.
  const QUZO_RESULT result =
      is_signed ? ConstructNode_SignedAttributes_SingleItem(kMessageDigestOid, value.data(),
                                                            static_cast<int>(value.size()), &block)
                : ConstructNode_UnsignedAttributes_SingleItem(kSigningTimeOid, value.data(),
                                                              static_cast<int>(value.size()), &block);
  EXPECT_EQ(result, QUZO_OK);
  return block;
}

// Encode_PKCS7Signature with `args`; the blocks it was given are released
// here when the call failed (they are still the caller's then).
Written Write(const WriteArgs& args, Sink sink = Sink::kMemory, FILE* out_file = nullptr) {
  // The fixture's bytes as stored, PEM or DER. The codec must accept both.
  const Bytes cert = smx::test::PkiBytes(args.cert_file);
  // Built on every call, but passed to the codec only when content_from_file is set.
  const FilePtr source = TempFileWith(kContent);
  // The unique_ptrs own the nodes while the call may fail. A failed call leaves the nodes with the
  // caller, so they are deleted here.
  std::unique_ptr<NodeEx> signed_block(args.with_signed ? Block(true) : nullptr);
  std::unique_ptr<NodeEx> unsigned_block(args.with_unsigned ? Block(false) : nullptr);
  // Write reads back only a stream it made itself. A stream passed in by the caller, as in the
  // refused test, is read by the caller.
  FilePtr own_out;
  if (sink == Sink::kFile && out_file == nullptr) {
    own_out.reset(std::tmpfile());
    out_file = own_out.get();
  }
  // The start values let the checks below detect writes: der null, file_len -1.
  u8* der = nullptr;
  int der_len = 0;
  int file_len = -1;
  Written w;
  // Memory output is requested only for kMemory and FILE output only for kFile. der_len is always
  // passed, and the content length is kContent's in both source cases.
  w.result = Encode_PKCS7Signature(
      cert.data(), static_cast<int>(cert.size()), args.content_from_file ? nullptr : kContent.data(),
      static_cast<int>(kContent.size()), args.content_from_file ? source.get() : nullptr, args.attached,
      args.content_type.c_str(), args.data_oid.c_str(), args.digest.c_str(), signed_block.get(),
      args.encryption.c_str(), args.signature.data(), static_cast<int>(args.signature.size()), args.form,
      unsigned_block.get(), sink == Sink::kMemory ? &der : nullptr, &der_len,
      sink == Sink::kFile ? out_file : nullptr, &file_len);
  // On success the codec's tree has taken the nodes and releases them with itself. Dropping
  // ownership without deleting avoids a double release, which ASan would report.
  if (w.result == QUZO_OK) {
    // The tree took them and released them with itself.
    (void)signed_block.release();
    (void)unsigned_block.release();
  }
  // der is copied only when memory output was requested and produced. The unconditional delete[]
  // then also covers a null pointer.
  if (sink == Sink::kMemory && der != nullptr) w.der.assign(der, der + der_len);
  delete[] der;
  // The stream's bytes are read back only on success. The length the codec reported must equal the
  // number of bytes the file holds.
  if (sink == Sink::kFile && w.result == QUZO_OK && own_out != nullptr) {
    w.der = ReadAll(out_file);
    EXPECT_EQ(static_cast<size_t>(file_len), w.der.size());
  }
  // No FILE was passed, so the codec must leave its length output untouched.
  if (sink != Sink::kFile) {
    EXPECT_EQ(file_len, -1);
  }
  return w;
}

// The same signed data from the Python writer.
Bytes Reference(const WriteArgs& args) {
  // Holds the content file only for the duration of this call.
  const smx::test::TempDir dir;
  // "sm2_ee_sign.pem" becomes "sm2_ee_sign.der". The Python writer always gets DER, so the codec's
  // PEM decoding must yield the same certificate bytes.
  const std::string cert = smx::test::PkiPath(args.cert_file.substr(0, args.cert_file.find('.')) + ".der");
  std::vector<std::string> words = {"--cert",
                                    cert,
                                    "--content-type",
                                    args.content_type,
                                    "--data-oid",
                                    args.data_oid,
                                    "--digest",
                                    args.digest,
                                    "--digest-encryption",
                                    args.encryption,
                                    "--signature",
                                    smx::test::ToHex(args.signature),
                                    "--form",
                                    std::to_string(args.form)};
  // A detached reference gets no content file, so its contentInfo carries no content.
  if (args.attached) {
    EXPECT_TRUE(smx::test::WriteFileBytes(dir.File("content"), kContent));
    words.insert(words.end(), {"--content-file", dir.File("content")});
  }
  // The hand-made blocks are passed as hex, independent of the nodes Block builds.
  if (args.with_signed) words.insert(words.end(), {"--signed", smx::test::ToHex(kSignedBlock)});
  if (args.with_unsigned) words.insert(words.end(), {"--unsigned", smx::test::ToHex(kUnsignedBlock)});
  // A failed script run gives empty bytes, so the hex comparison fails with a visible diff instead
  // of crashing.
  const std::optional<Bytes> der = ReferenceSignedData(words);
  EXPECT_TRUE(der.has_value());
  return der.value_or(Bytes{});
}

struct FormCase {
  const char* name;
  WriteArgs args;
};

class Pkcs7WriterFormTest : public ::testing::TestWithParam<FormCase> {};

// The memory output must equal the reference byte for byte, compared as hex so a difference is
// readable. The FILE output must equal the memory output.
TEST_P(Pkcs7WriterFormTest, MatchesTheIndependentWriter) {
  const WriteArgs& args = GetParam().args;
  const Written memory = Write(args);
  ASSERT_EQ(memory.result, QUZO_OK);
  EXPECT_EQ(smx::test::ToHex(memory.der), smx::test::ToHex(Reference(args)));
  const Written file = Write(args, Sink::kFile);
  ASSERT_EQ(file.result, QUZO_OK);
  EXPECT_EQ(file.der, memory.der);
  // Only cases under the PKCS#7 signedData identifier are printed with openssl. The log is shown
  // if it fails.
  if (args.content_type == kSignedDataOid) {
    // The package's command line prints it as PKCS #7 signed data.
    const smx::test::TempDir dir;
    ASSERT_TRUE(smx::test::WriteFileBytes(dir.File("p7.der"), memory.der));
    std::string log;
    EXPECT_TRUE(smx::test::RunOpenssl(
        {"pkcs7", "-inform", "DER", "-in", dir.File("p7.der"), "-print", "-noout"}, &log))
        << log;
  }

  // Read back; two INTEGERs in the SignerInfo read only without an unsigned
  // block after them.
  if (args.form == PKCS7_SIGNATURE_SM2_INTEGERS && args.with_unsigned) return;
  // ParseMemory requests every output.
  const ParseOutcome read = ParseMemory(memory.der);
  ASSERT_EQ(read.result, QUZO_OK);
  // The reader hands out the certificate as DER even when the writer was given PEM.
  EXPECT_EQ(read.pieces.cert,
            smx::test::PkiBytes(args.cert_file.substr(0, args.cert_file.find('.')) + ".der"));
  if (args.form == PKCS7_SIGNATURE_SM2_Q1_OCTET_STRING && args.content_type == kSignedDataOid) {
    // Under signedData the OCTET STRING is handed out as it stands: the DER
    // the Python writer made, holding the signature.
    u8* rs = nullptr;
    int rs_len = 0;
    // Decode_SM2Q1 turns SEQUENCE { r, s } back into r and s joined, which must equal the
    // signature the writer was given.
    ASSERT_EQ(Decode_SM2Q1(read.pieces.signature.data(), static_cast<int>(read.pieces.signature.size()), &rs,
                           &rs_len),
              QUZO_OK);
    EXPECT_EQ(Bytes(rs, rs + rs_len), args.signature);
    // Released with delete[], like every other codec output in these tests.
    delete[] rs;
  } else {
    // In every other case the reader hands out exactly the bytes given to the writer.
    EXPECT_EQ(read.pieces.signature, args.signature);
  }
  // A detached write reads back with empty content.
  EXPECT_EQ(read.pieces.content, args.attached ? kContent : Bytes{});
  EXPECT_EQ(read.pieces.digest_oid, args.digest);
  EXPECT_EQ(read.pieces.encryption_oid, args.encryption);
  // The attribute blocks come back with their [0] and [1] tags, equal to the hand-made ones.
  EXPECT_EQ(read.pieces.signed_attributes, args.with_signed ? kSignedBlock : Bytes{});
  EXPECT_EQ(read.pieces.unsigned_attributes, args.with_unsigned ? kUnsignedBlock : Bytes{});
  // The file reader, with 7 other bytes before the DER, must hand out the same pieces as the
  // memory reader, including content read from the file.
  if (args.attached) {
    const ParseOutcome from_file = ParseFile(memory.der, 7);
    ASSERT_EQ(from_file.result, QUZO_OK);
    EXPECT_EQ(from_file.pieces, read.pieces);
  }
}

// The defaults with only the form and attachment changed.
WriteArgs Sm2(unsigned long form, bool attached) {
  WriteArgs a;
  a.form = form;
  a.attached = attached;
  return a;
}
// rsa_ee with PKCS#7 signedData, data, SHA-256 and rsaEncryption in the OCTET STRING form. Both
// attribute blocks are kept from the defaults.
WriteArgs Rsa(bool attached) {
  WriteArgs a;
  a.cert_file = "rsa_ee.der";
  a.attached = attached;
  a.content_type = kSignedDataOid;
  a.data_oid = kDataOid;
  a.digest = kSha256Oid;
  a.encryption = kRsaEncryptionOid;
  a.signature = kRsaSignature;
  a.form = PKCS7_SIGNATURE_OCTET_STRING;
  return a;
}
// Takes a copy, applies the change and returns it, so a case list can derive a variant inline.
template <typename Change>
WriteArgs With(WriteArgs a, Change change) {
  change(a);
  return a;
}

// Each case is named from its description.
INSTANTIATE_TEST_SUITE_P(
    Forms, Pkcs7WriterFormTest,
    ::testing::Values(
        FormCase{"two INTEGERs attached", Sm2(PKCS7_SIGNATURE_SM2_INTEGERS, true)},
        FormCase{"two INTEGERs detached", Sm2(PKCS7_SIGNATURE_SM2_INTEGERS, false)},
        FormCase{
            "two INTEGERs without unsigned attributes",
            With(Sm2(PKCS7_SIGNATURE_SM2_INTEGERS, true), [](WriteArgs& a) { a.with_unsigned = false; })},
        FormCase{"SM2Q1 attached", Sm2(PKCS7_SIGNATURE_SM2_Q1, true)},
        FormCase{"SM2Q1 detached", Sm2(PKCS7_SIGNATURE_SM2_Q1, false)},
        FormCase{"SM2Q1 in an OCTET STRING attached", Sm2(PKCS7_SIGNATURE_SM2_Q1_OCTET_STRING, true)},
        FormCase{"SM2Q1 in an OCTET STRING detached", Sm2(PKCS7_SIGNATURE_SM2_Q1_OCTET_STRING, false)},
        FormCase{"SM2Q1 with both halves below 0x80", With(Sm2(PKCS7_SIGNATURE_SM2_Q1, true),
                                                           [](WriteArgs& a) {
                                                             // r now starts 0x00 0x12. A minimal INTEGER drops
                                                             // the leading zero and, since 0x12 is below 0x80,
                                                             // needs no pad, so r takes 31 octets.
                                                             a.signature[0] = 0x00;
                                                             // s already starts with 0x3c, so neither half needs
                                                             // a 0x00 pad octet.
                                                             a.signature[1] = 0x12;
                                                           })},
        FormCase{"content from a FILE",
                 With(Sm2(PKCS7_SIGNATURE_SM2_Q1, true), [](WriteArgs& a) { a.content_from_file = true; })},
        FormCase{"PEM certificate", With(Sm2(PKCS7_SIGNATURE_SM2_Q1, true),
                                         [](WriteArgs& a) { a.cert_file = "sm2_ee_sign.pem"; })},
        FormCase{"no attribute blocks", With(Sm2(PKCS7_SIGNATURE_SM2_Q1_OCTET_STRING, true),
                                             [](WriteArgs& a) {
                                               // A SignerInfo with neither [0] nor [1].
                                               a.with_signed = false;
                                               a.with_unsigned = false;
                                             })},
        FormCase{"RSA attached", Rsa(true)}, FormCase{"RSA detached", Rsa(false)},
        FormCase{"RSA PEM certificate", With(Rsa(true), [](WriteArgs& a) { a.cert_file = "rsa_ee.pem"; })},
        FormCase{"SM2Q1 in an OCTET STRING under signedData",
                 With(Sm2(PKCS7_SIGNATURE_SM2_Q1_OCTET_STRING, true),
                      [](WriteArgs& a) {
                        // With the PKCS#7 identifiers this case reaches the Decode_SM2Q1 branch of
                        // the read-back.
                        a.content_type = kSignedDataOid;
                        a.data_oid = kDataOid;
                      })}),
    [](const ::testing::TestParamInfo<FormCase>& info) {
      // gtest accepts only letters, digits and '_' in names, so "two INTEGERs attached" becomes
      // "two_INTEGERs_attached".
      std::string name = info.param.name;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

// A case that must be refused, with the result it must return.
struct RefusedCase {
  const char* name;
  WriteArgs args;
  QUZO_RESULT result;
  const char* trace;  // a line the failure traces, or NULL
};

class Pkcs7WriterRefusedTest : public ::testing::TestWithParam<RefusedCase> {};

// Each refusal must leave both the memory output and the FILE empty.
TEST_P(Pkcs7WriterRefusedTest, WritesNothing) {
  const RefusedCase& c = GetParam();
  // Clears earlier traces, so HasTraceLine sees only what this call traced.
  ClearTraceRecords();
  const Written memory = Write(c.args);
  EXPECT_EQ(memory.result, c.result);
  EXPECT_TRUE(memory.der.empty());
  if (c.trace != nullptr) {
    EXPECT_TRUE(HasTraceLine(c.trace)) << c.trace;
  }
  // The test passes its own stream, so Write doesn't read it and the emptiness check here sees the
  // file exactly as the refused call left it.
  const FilePtr out(std::tmpfile());
  EXPECT_EQ(Write(c.args, Sink::kFile, out.get()).result, c.result);
  EXPECT_TRUE(ReadAll(out.get()).empty());
}

// Unknown forms are refused as invalid and traced in four-digit hex. A signature of 63 or 65 bytes
// is refused as well. Names such as "sm3" or "pkcs7" in place of dotted identifiers fail with
// QUZO_E_FAIL.
INSTANTIATE_TEST_SUITE_P(
    Refused, Pkcs7WriterRefusedTest,
    ::testing::Values(
        RefusedCase{"form 0x300", Sm2(0x300, true), QUZO_E_INVALIDARG, "fSignatureEncodedType = 0x0300"},
        RefusedCase{"form 0x001", Sm2(0x001, true), QUZO_E_INVALIDARG, "fSignatureEncodedType = 0x0001"},
        RefusedCase{"form 0x800", Sm2(0x800, false), QUZO_E_INVALIDARG, "fSignatureEncodedType = 0x0800"},
        RefusedCase{
            "63-byte SM2 signature",
            With(Sm2(PKCS7_SIGNATURE_SM2_INTEGERS, true), [](WriteArgs& a) { a.signature.pop_back(); }),
            QUZO_E_INVALIDARG, nullptr},
        RefusedCase{"65-byte SM2 signature",
                    With(Sm2(PKCS7_SIGNATURE_SM2_Q1_OCTET_STRING, true),
                         [](WriteArgs& a) { a.signature.push_back(1); }),
                    QUZO_E_INVALIDARG, nullptr},
        RefusedCase{"digest name instead of its identifier",
                    With(Sm2(PKCS7_SIGNATURE_SM2_Q1, true), [](WriteArgs& a) { a.digest = "sm3"; }),
                    QUZO_E_FAIL, nullptr},
        RefusedCase{"content type name",
                    With(Sm2(PKCS7_SIGNATURE_SM2_Q1, true), [](WriteArgs& a) { a.content_type = "pkcs7"; }),
                    QUZO_E_FAIL, nullptr}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) {
      // Same sanitising as the form cases.
      std::string name = info.param.name;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

// Encode_PKCS7Signature of the SM2 form with the given sources and sinks.
QUZO_RESULT WriteWith(const u8* data, int data_len, FILE* source, bool attached, u8** der, int* der_len,
                      FILE* out, int* out_len) {
  // The SM2 Q1 form with fixed identifiers and no attribute blocks. The caller picks the source
  // and sinks.
  const Bytes cert = smx::test::PkiBytes("sm2_ee_sign.der");
  return Encode_PKCS7Signature(cert.data(), static_cast<int>(cert.size()), data, data_len, source, attached,
                               kSmSignedDataOid, kSmDataOid, kSm3Oid, nullptr, kSm2Sm3Oid,
                               kSm2Signature.data(), static_cast<int>(kSm2Signature.size()),
                               PKCS7_SIGNATURE_SM2_Q1, nullptr, der, der_len, out, out_len);
}

// The certificate is read as DER or as PEM with its armour; the Base64 body
// of the PEM file alone is neither, and nothing is written.
TEST(Pkcs7WriterArgsTest, BareBase64CertificateIsRefused) {
  // The PEM fixture, from which the Base64 body is cut out below.
  const Bytes pem = smx::test::PkiBytes("sm2_ee_sign.pem");
  Bytes bare;
  // Lines starting with '-' (the BEGIN and END armour) are dropped. The other lines are joined
  // without their newlines.
  for (size_t at = 0; at < pem.size();) {
    size_t end = at;
    while (end < pem.size() && pem[end] != '\n') ++end;
    if (pem[at] != '-') bare.insert(bare.end(), pem.begin() + at, pem.begin() + end);
    at = end + 1;
  }
  // Guards against the refusal coming merely from empty input.
  ASSERT_FALSE(bare.empty());
  u8* der = nullptr;
  int der_len = 0;
  // The armoured PEM must be accepted and the bare body refused.
  const Bytes* const certs[] = {&pem, &bare};
  for (const Bytes* cert : certs) {
    const QUZO_RESULT result = Encode_PKCS7Signature(
        cert->data(), static_cast<int>(cert->size()), kContent.data(), static_cast<int>(kContent.size()),
        nullptr, true, kSmSignedDataOid, kSmDataOid, kSm3Oid, nullptr, kSm2Sm3Oid, kSm2Signature.data(),
        static_cast<int>(kSm2Signature.size()), PKCS7_SIGNATURE_SM2_Q1, nullptr, &der, &der_len, nullptr,
        nullptr);
    EXPECT_EQ(result, cert == &pem ? QUZO_OK : QUZO_E_FAIL);
    // Resetting der keeps the next iteration from seeing a stale pointer.
    delete[] der;
    der = nullptr;
  }
}

// Attached content needs a source: null data with length 0 or 5 and no FILE fails. Detached
// content needs none.
TEST(Pkcs7WriterSourceTest, AttachedNeedsASourceDetachedNone) {
  u8* der = nullptr;
  int der_len = 0;
  EXPECT_EQ(WriteWith(nullptr, 0, nullptr, true, &der, &der_len, nullptr, nullptr), QUZO_E_FAIL);
  EXPECT_EQ(WriteWith(nullptr, 5, nullptr, true, &der, &der_len, nullptr, nullptr), QUZO_E_FAIL);
  // Neither refusal touched the output.
  EXPECT_EQ(der, nullptr);
  ASSERT_EQ(WriteWith(nullptr, 0, nullptr, false, &der, &der_len, nullptr, nullptr), QUZO_OK);
  const Bytes written(der, der + der_len);
  delete[] der;
  const ParseOutcome read = ParseMemory(written);
  ASSERT_EQ(read.result, QUZO_OK);
  // A detached write hands out a null content pointer.
  EXPECT_FALSE(read.pieces.has_content);
  // The contentInfo holds only the data identifier.
  const Bytes content_info = Tlv(0x30, OidTlv(kSmDataOid));
  // The SEQUENCE holding only the data OID must appear somewhere in the output.
  EXPECT_NE(std::search(written.begin(), written.end(), content_info.begin(), content_info.end()),
            written.end());
  // Without an output nothing is written, and the call succeeds.
  EXPECT_EQ(WriteWith(kContent.data(), 5, nullptr, true, nullptr, nullptr, nullptr, nullptr), QUZO_OK);
}

TEST(Pkcs7WriterSourceTest, FileSourcesAreMeasuredAndReadWhole) {
  // A source that shrank after it was measured can't be read whole.
  const FilePtr shrunk = MeasuredStream(kContent, kContent.size() + 10);
  // The stream reports 10 more bytes than it holds, so reading it whole fails with a read fault.
  u8* der = nullptr;
  int der_len = 0;
  EXPECT_EQ(WriteWith(nullptr, 0, shrunk.get(), true, &der, &der_len, nullptr, nullptr), QUZO_E_READ_FAULT);
  const FilePtr out(std::tmpfile());
  // Must stay -1, since a failed write reports no length.
  int out_len = -1;
  const FilePtr shrunk_again = MeasuredStream(kContent, kContent.size() + 10);
  EXPECT_EQ(WriteWith(nullptr, 0, shrunk_again.get(), true, nullptr, nullptr, out.get(), &out_len),
            QUZO_E_READ_FAULT);
  EXPECT_EQ(out_len, -1);
  // Beyond INT32_MAX bytes the length would be cut: refused.
  const FilePtr huge = MeasuredStream(kContent, uint64_t{1} << 31);
  EXPECT_EQ(WriteWith(nullptr, 0, huge.get(), true, nullptr, nullptr, out.get(), &out_len),
            QUZO_E_INVALIDARG);
  // This length fits an int, but the whole encoding around it doesn't, so the call is refused with
  // QUZO_E_ASN1_TOO_LARGE and der stays null.
  const FilePtr largest = MeasuredStream(kContent, INT32_MAX - 1000);
  EXPECT_EQ(WriteWith(nullptr, 0, largest.get(), true, &der, &der_len, nullptr, nullptr),
            QUZO_E_ASN1_TOO_LARGE);
  EXPECT_EQ(der, nullptr);
  // A source given in memory wins over the FILE.
  ASSERT_EQ(WriteWith(kContent.data(), 10, huge.get(), true, &der, &der_len, nullptr, nullptr), QUZO_OK);
  const ParseOutcome read = ParseMemory(Bytes(der, der + der_len));
  delete[] der;
  EXPECT_EQ(read.pieces.content, Bytes(kContent.begin(), kContent.begin() + 10));
}

TEST(Pkcs7WriterSinkTest, AFullDiskIsAWriteFault) {
  // Unbuffered, fwrite itself fails. Buffered, the error may surface only at the flush. Both must
  // report QUZO_E_WRITE_FAULT with no length.
  for (const bool unbuffered : {true, false}) {
    const FilePtr full = DevFull(unbuffered);
    ASSERT_NE(full, nullptr);
    int out_len = -1;
    EXPECT_EQ(WriteWith(kContent.data(), static_cast<int>(kContent.size()), nullptr, true, nullptr, nullptr,
                        full.get(), &out_len),
              QUZO_E_WRITE_FAULT)
        << unbuffered;
    EXPECT_EQ(out_len, -1);
  }
}

TEST(Pkcs7WriterSinkTest, WritesAtTheFilesPosition) {
  // 100 bytes of 0xEE with the stream at offset 40. The writer must start there, leaving the first
  // 40 bytes untouched.
  const FilePtr out = TempFileWith(Bytes(100, 0xEE), 40);
  int out_len = -1;
  ASSERT_EQ(WriteWith(kContent.data(), 16, nullptr, true, nullptr, nullptr, out.get(), &out_len), QUZO_OK);
  u8* der = nullptr;
  int der_len = 0;
  ASSERT_EQ(WriteWith(kContent.data(), 16, nullptr, true, &der, &der_len, nullptr, nullptr), QUZO_OK);
  const Bytes memory(der, der + der_len);
  delete[] der;
  // Both writes used the same 16 content bytes and signature, so the FILE length equals the memory
  // length.
  ASSERT_EQ(out_len, der_len);
  const Bytes all = ReadAll(out.get());
  EXPECT_EQ(Bytes(all.begin(), all.begin() + 40), Bytes(40, 0xEE));
  EXPECT_EQ(Bytes(all.begin() + 40, all.begin() + 40 + der_len), memory);
}

TEST(Pkcs7WriterArgsTest, RefusesMissingArguments) {
  const Bytes cert = smx::test::PkiBytes("sm2_ee_sign.der");
  u8* der = nullptr;
  int der_len = 0;
  // Varies only the certificate, its length, the content type, the signature pointer and the
  // length output. Each null or zero must give QUZO_E_INVALIDARG.
  const auto write = [&](const u8* c, int c_len, const char* oid, const u8* sig, int* len) {
    return Encode_PKCS7Signature(c, c_len, kContent.data(), 8, nullptr, true, oid, kSmDataOid, kSm3Oid,
                                 nullptr, kSm2Sm3Oid, sig, 64, PKCS7_SIGNATURE_SM2_Q1, nullptr, &der, len,
                                 nullptr, nullptr);
  };
  const int cert_len = static_cast<int>(cert.size());
  EXPECT_EQ(write(nullptr, cert_len, kSmSignedDataOid, kSm2Signature.data(), &der_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(write(cert.data(), 0, kSmSignedDataOid, kSm2Signature.data(), &der_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(write(cert.data(), cert_len, nullptr, kSm2Signature.data(), &der_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(write(cert.data(), cert_len, kSmSignedDataOid, nullptr, &der_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(write(cert.data(), cert_len, kSmSignedDataOid, kSm2Signature.data(), nullptr), QUZO_E_INVALIDARG);
  // Bytes that are no certificate.
  EXPECT_EQ(write(kContent.data(), 100, kSmSignedDataOid, kSm2Signature.data(), &der_len), QUZO_E_FAIL);
  // No refusal in this test allocated output.
  EXPECT_EQ(der, nullptr);
}

TEST(Pkcs7BuilderTest, NodesAreTakenOnlyOnSuccess) {
  const Bytes issuer = Tlv(0x30, Tlv(0x31, Tlv(0x30, Cat({OidTlv("2.5.4.3"), Tlv(0x0C, {'c', 'a'})}))));
  // A two-octet INTEGER, 0x2001.
  const Bytes serial = IntegerTlv({0x20, 0x01});
  NodeEx* built = nullptr;
  ASSERT_EQ(ConstructNode_IssuerAndSerialNumber(issuer.data(), static_cast<int>(issuer.size()), serial.data(),
                                                static_cast<int>(serial.size()), &built),
            QUZO_OK);
  std::unique_ptr<NodeEx> issuer_and_serial(built);
  std::unique_ptr<NodeEx> signed_block(Block(true));
  std::unique_ptr<NodeEx> unsigned_block(Block(false));
  // A refused form: every node given stays the caller's, released here.
  for (const unsigned long form : {0x300ul, 0x001ul}) {
    EXPECT_EQ(ConstructNode_SignerInfo(1, issuer_and_serial.get(), kSm3Oid, signed_block.get(), kSm2Sm3Oid,
                                       kSm2Signature.data(), 64, form, unsigned_block.get(), &built),
              QUZO_E_INVALIDARG);
  }
  // A digest name in place of its identifier fails after the form check.
  EXPECT_EQ(ConstructNode_SignerInfo(1, issuer_and_serial.get(), "sm3", signed_block.get(), kSm2Sm3Oid,
                                     kSm2Signature.data(), 64, PKCS7_SIGNATURE_SM2_Q1, unsigned_block.get(),
                                     &built),
            QUZO_E_FAIL);
  // After the failures the node has not been attached to any tree.
  EXPECT_EQ(issuer_and_serial->Parent, nullptr);
  // The two-INTEGER form splits the signature into separate r and s children, which is why eight
  // children are expected.
  ASSERT_EQ(ConstructNode_SignerInfo(1, issuer_and_serial.get(), kSm3Oid, signed_block.get(), kSm2Sm3Oid,
                                     kSm2Signature.data(), 64, PKCS7_SIGNATURE_SM2_INTEGERS,
                                     unsigned_block.get(), &built),
            QUZO_OK);
  // The SignerInfo now owns the three nodes, so their unique_ptrs give them up without deleting.
  const std::unique_ptr<NodeEx> signer(built);
  (void)issuer_and_serial.release();
  (void)signed_block.release();
  (void)unsigned_block.release();
  // version, issuerAndSerialNumber, digestAlgorithm, [0], digestEncryptionAlgorithm, r, s, [1].
  ASSERT_EQ(signer->vetNodes.size(), 8u);
  // The second child must encode to exactly the issuer and serial given, inside one SEQUENCE.
  const Encoded encoded = EncodeMemory(signer->vetNodes[1]);
  EXPECT_EQ(encoded.bytes, Tlv(0x30, Cat({issuer, serial})));
}

// Each refused pair breaks one rule: a SET instead of a SEQUENCE, an OCTET STRING instead of an
// INTEGER, a trailing byte, two INTEGERs, or the long-form length 0x81 0x00 that DER forbids for
// length 0.
TEST(Pkcs7BuilderTest, IssuerAndSerialNumberAreOneElementEach) {
  const Bytes issuer = Tlv(0x30, {});
  const Bytes serial = IntegerTlv({7});
  const std::vector<std::pair<Bytes, Bytes>> refused = {{Tlv(0x31, {}), serial},
                                                        {issuer, Tlv(0x04, {7})},
                                                        {Cat({issuer, Bytes{0}}), serial},
                                                        {issuer, Cat({serial, serial})},
                                                        {Bytes{0x30, 0x81, 0x00}, serial}};
  for (const auto& [i, s] : refused) {
    NodeEx* built = nullptr;
    EXPECT_EQ(ConstructNode_IssuerAndSerialNumber(i.data(), static_cast<int>(i.size()), s.data(),
                                                  static_cast<int>(s.size()), &built),
              QUZO_E_INVALIDARG)
        << smx::test::ToHex(i) << " " << smx::test::ToHex(s);
    // A refusal leaves the output pointer null.
    EXPECT_EQ(built, nullptr);
  }
}

}  // namespace
}  // namespace smkernel::test
