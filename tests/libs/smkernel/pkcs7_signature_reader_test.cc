// The signed-data readers over DER and BER written by hand: one table of
// shapes, each read from memory and from a FILE (which must give the same
// pieces, the content found at the offset it hands out, or refuse detached
// and split content), with every output requested and with none; nothing is
// handed out on a failure and the stream is left where it was.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>

#include "libs/smkernel/PKCS7SignatureReaders.h"
#include "tests/libs/smkernel/pkcs7_signature_test_util.h"
#include "tests/libs/smkernel/trace_recorder.h"
#include "tests/support/vector_file.h"

namespace smkernel::test {
namespace {

// r and s are 32 bytes each. kRs, their 64-byte concatenation, is the form in which the readers
// hand out an SM2 signature. kQ1 is the SEQUENCE of two INTEGERs it is read from.
const Bytes kR = Bytes(32, 0x11);
const Bytes kS = Bytes(32, 0x92);
const Bytes kRs = Cat({kR, kS});
const Bytes kQ1 = Tlv(0x30, Cat({IntegerTlv(kR), IntegerTlv(kS)}));
const Bytes kContent = {'h', 'e', 'l', 'l', 'o'};
// 256 filler bytes standing in for an RSA signature. The readers only copy them.
const Bytes kRsaSignature = Bytes(256, 0xC3);

// A certificate as far as the readers look: tbsCertificate { [0] version,
// serialNumber, ... } (RFC 5280 §4.1).
Bytes Certificate(uint8_t serial) {
  // Only the serial number is matched by the readers. The rest is the least structure that keeps
  // the certificate a well-formed SEQUENCE.
  const Bytes tbs =
      Tlv(0x30, Cat({Tlv(0xA0, IntegerTlv({2})), IntegerTlv({serial}), AlgorithmTlv(kSm2Sm3Oid),
                     Tlv(0x30, Tlv(0x31, Tlv(0x30, Cat({OidTlv("2.5.4.3"), Tlv(0x0C, {'c'})}))))}));
  return Tlv(0x30, Cat({tbs, AlgorithmTlv(kSm2Sm3Oid), Tlv(0x03, {0x00, 0x01})}));
}

// kSigned is a [0] block with one messageDigest attribute. kUnsigned is a [1] block with one
// signingTime attribute. Both are handed out whole, tag included.
const Bytes kSigned =
    Tlv(0xA0, Tlv(0x30, Cat({OidTlv("1.2.840.113549.1.9.4"), Tlv(0x31, Tlv(0x04, Bytes(32, 7)))})));
const Bytes kUnsigned =
    Tlv(0xA1, Tlv(0x30, Cat({OidTlv("1.2.840.113549.1.9.5"), Tlv(0x31, Tlv(0x17, {'1'}))})));

// The pieces of one signed data, assembled as RFC 2315 §9.1 orders them;
// each test case changes what it is about.
struct Parts {
  // Defaults: SM signed data with attached content "hello", one certificate whose serial matches
  // the signer's, and both attribute blocks.
  Bytes content_type = OidTlv(kSmSignedDataOid);
  Bytes version = IntegerTlv({1});
  Bytes digest_algorithms = Tlv(0x31, AlgorithmTlv(kSm3Oid));
  Bytes content_info = Tlv(0x30, Cat({OidTlv(kSmDataOid), Tlv(0xA0, Tlv(0x04, kContent))}));
  Bytes certificates = Tlv(0xA0, Certificate(5));
  // false removes the [0] certificates field entirely, leaving SignedData with four children.
  bool with_certificates = true;
  Bytes signer_version = IntegerTlv({1});
  uint8_t signer_serial = 5;
  Bytes signed_attributes = kSigned;
  Bytes encryption_algorithm = AlgorithmTlv(kSm2Sm3Oid);
  Bytes encrypted_digest = kQ1;
  Bytes unsigned_attributes = kUnsigned;
  Bytes signed_data_tail;  // elements after signerInfos
  Bytes after;             // bytes after the ContentInfo

  // issuerAndSerialNumber carries an empty issuer Name, since only the serial is compared with the
  // certificates. Any field set to empty bytes is simply left out of the SEQUENCE.
  Bytes SignerInfo() const {
    return Tlv(0x30, Cat({signer_version, Tlv(0x30, Cat({Tlv(0x30, {}), IntegerTlv({signer_serial})})),
                          AlgorithmTlv(kSm3Oid), signed_attributes, encryption_algorithm, encrypted_digest,
                          unsigned_attributes}));
  }
  // `after` follows the ContentInfo, so a trailing byte can be placed outside the signed data.
  Bytes Der() const {
    const Bytes signed_data =
        Tlv(0x30, Cat({version, digest_algorithms, content_info, with_certificates ? certificates : Bytes{},
                       Tlv(0x31, SignerInfo()), signed_data_tail}));
    return Cat({Tlv(0x30, Cat({content_type, Tlv(0xA0, signed_data)})), after});
  }
};

// What reading `Parts{}` gives.
SignedPieces Expected() {
  // The signature is expected as the raw 64-byte r || s, not as kQ1, and the last field marks the
  // content as present.
  return {Certificate(5), kRs, kContent, kSigned, kUnsigned, kSm3Oid, kSm2Sm3Oid, true};
}

// The results can differ by reader. For example, detached or split content is accepted from
// memory, refused from a FILE, and accepted by the bare call.
struct ShapeCase {
  const char* name;
  std::function<Bytes()> der;
  QUZO_RESULT result;
  std::function<SignedPieces()> pieces;  // when result is QUZO_OK
  QUZO_RESULT file_result;
  // With every output NULL: the identifiers are read only when asked for.
  QUZO_RESULT bare_result;
};

class Pkcs7ReaderShapeTest : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(Pkcs7ReaderShapeTest, BothReadersAgree) {
  const ShapeCase& c = GetParam();
  const Bytes der = c.der();
  const ParseOutcome memory = ParseMemory(der);
  ASSERT_EQ(memory.result, c.result) << smx::test::ToHex(der);
  // outputs_clean is checked on failure as well as on success.
  EXPECT_TRUE(memory.outputs_clean);
  if (c.result == QUZO_OK) {
    EXPECT_EQ(memory.pieces, c.pieces());
  }
  // The bare call requests no outputs. It still checks structure, but identifiers such as a
  // malformed algorithm OID are only decoded when an output asks for them.
  EXPECT_EQ(ParsePKCS7Signature(der.data(), static_cast<int>(der.size()), nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr),
            c.bare_result);

  // The FILE reader starts a third of the way into the stream, to show that it reads from the
  // stream's position.
  const ParseOutcome file = ParseFile(der, static_cast<long>(der.size() / 3));
  ASSERT_EQ(file.result, c.file_result);
  EXPECT_TRUE(file.outputs_clean);
  if (c.file_result == QUZO_OK) {
    EXPECT_EQ(file.pieces, memory.pieces);
  }
}

// Builds the default Parts, applies one change, and encodes.
Bytes With(const std::function<void(Parts&)>& change) {
  Parts parts;
  change(parts);
  return parts.Der();
}
// Starts from Expected() and applies the change the case calls for.
SignedPieces ExpectedWith(const std::function<void(SignedPieces&)>& change) {
  SignedPieces pieces = Expected();
  change(pieces);
  return pieces;
}
// A case the two readers treat alike.
ShapeCase Same(
    const char* name, std::function<void(Parts&)> change, QUZO_RESULT result,
    std::function<void(SignedPieces&)> expect = [](SignedPieces&) {}) {
  // The lambdas capture `change` and `expect` by value, so they outlive this call. The same result
  // is used for memory, FILE and bare reads.
  return {name,  [change] { return With(change); }, result, [expect] { return ExpectedWith(expect); }, result,
          result};
}
// A definite-length TLV with the indefinite form instead (X.690 §8.1.3.6).
Bytes Indefinite(const Bytes& tlv) {
  // Skips the identifier and length. The number of length bytes is 1, or 1 plus the low seven bits
  // when the top bit is set: 0x81 means two length bytes, so the value starts at offset 3. The
  // result is the tag, 0x80, the value and the end-of-contents octets 00 00. Only one-byte tags
  // are handled.
  Bytes value(tlv.begin() + ((tlv[1] & 0x80) != 0 ? 2 + (tlv[1] & 0x7f) : 2), tlv.end());
  return Cat({Bytes{tlv[0], 0x80}, value, Bytes{0x00, 0x00}});
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, Pkcs7ReaderShapeTest,
    ::testing::Values(
        Same(
            "SM2Q1 attached", [](Parts&) {}, QUZO_OK),
        Same(
            "two INTEGERs",
            [](Parts& p) {
              // Two bare INTEGERs with no SEQUENCE around them are read as r and s only when
              // nothing follows them. The next case adds the unsigned block and is refused.
              p.encrypted_digest = Cat({IntegerTlv(kR), IntegerTlv(kS)});
              p.unsigned_attributes = {};
            },
            QUZO_OK, [](SignedPieces& e) { e.unsigned_attributes = {}; }),
        Same(
            "two INTEGERs and an unsigned block",
            [](Parts& p) {
              p.encrypted_digest = Cat({IntegerTlv(kR), IntegerTlv(kS)});
            },
            QUZO_E_BAD_PKCS7),
        Same(
            "two INTEGERs without signed attributes",
            [](Parts& p) {
              p.encrypted_digest = Cat({IntegerTlv(kR), IntegerTlv(kS)});
              // With no blocks around them, the bare INTEGERs are taken, and both attribute
              // outputs come back empty.
              p.signed_attributes = {};
              p.unsigned_attributes = {};
            },
            QUZO_OK,
            [](SignedPieces& e) {
              e.signed_attributes = {};
              e.unsigned_attributes = {};
            }),
        Same(
            "SM2Q1 in an OCTET STRING", [](Parts& p) { p.encrypted_digest = Tlv(0x04, kQ1); }, QUZO_OK),
        Same(
            "SM2Q1 in an OCTET STRING under signedData",
            [](Parts& p) {
              p.content_type = OidTlv(kSignedDataOid);
              // Under signedData the OCTET STRING's content is handed out as it stands, here the
              // whole kQ1, with no SM2 decoding.
              p.encrypted_digest = Tlv(0x04, kQ1);
            },
            QUZO_OK, [](SignedPieces& e) { e.signature = kQ1; }),
        Same(
            "RSA signature under signedData",
            [](Parts& p) {
              p.content_type = OidTlv(kSignedDataOid);
              p.encrypted_digest = Tlv(0x04, kRsaSignature);
            },
            QUZO_OK, [](SignedPieces& e) { e.signature = kRsaSignature; }),
        Same(
            "64-byte OCTET STRING under the SM type", [](Parts& p) { p.encrypted_digest = Tlv(0x04, kRs); },
            QUZO_E_FAIL),
        Same(
            "OCTET STRING under a foreign type",
            [](Parts& p) {
              // An OCTET STRING signature under the data type is refused at the content type.
              p.content_type = OidTlv(kDataOid);
              p.encrypted_digest = Tlv(0x04, kQ1);
            },
            QUZO_E_BAD_PKCS7),
        Same(
            "OCTET STRING under a type extending signedData",
            [](Parts& p) {
              // The content-type match is exact: an identifier that extends signedData by one arc
              // is refused.
              p.content_type = OidTlv("1.2.840.113549.1.7.2.1");
              p.encrypted_digest = Tlv(0x04, kRsaSignature);
            },
            QUZO_E_BAD_PKCS7),
        Same(
            "four-child SignedData", [](Parts& p) { p.with_certificates = false; }, QUZO_E_BAD_PKCS7),
        Same(
            "empty content [0]",
            [](Parts& p) {
              // A present but empty [0] is refused, unlike the one-child contentInfo below, which
              // reads as detached content.
              p.content_info = Tlv(0x30, Cat({OidTlv(kSmDataOid), Tlv(0xA0, {})}));
            },
            QUZO_E_BAD_PKCS7),
        ShapeCase{"one-child contentInfo is detached",
                  [] { return With([](Parts& p) { p.content_info = Tlv(0x30, OidTlv(kSmDataOid)); }); },
                  QUZO_OK,
                  [] {
                    return ExpectedWith([](SignedPieces& e) {
                      // From memory a one-child contentInfo gives empty content and has_content
                      // false. The FILE reader, which only takes attached content, refuses it.
                      e.content = {};
                      e.has_content = false;
                    });
                  },
                  QUZO_E_BAD_PKCS7, QUZO_OK},
        Same(
            "two certificates pick the signer's serial",
            [](Parts& p) {
              // The signer's certificate is picked by serial (5) even though it is the second of
              // the two.
              p.certificates = Tlv(0xA0, Cat({Certificate(7), Certificate(5)}));
            },
            QUZO_OK),
        Same(
            "two certificates without the signer's",
            [](Parts& p) {
              // When no certificate's serial matches, the read still succeeds, with an empty
              // certificate.
              p.certificates = Tlv(0xA0, Cat({Certificate(7), Certificate(8)}));
            },
            QUZO_OK, [](SignedPieces& e) { e.cert = {}; }),
        Same(
            "two certificates and signer version 3",
            [](Parts& p) {
              p.certificates = Tlv(0xA0, Cat({Certificate(7), Certificate(5)}));
              // Signer version 3 is refused when there are several certificates to choose from.
              // With the single default certificate, as in the next case, it is accepted.
              p.signer_version = IntegerTlv({3});
            },
            QUZO_E_BAD_PKCS7),
        Same(
            "one certificate and signer version 3", [](Parts& p) { p.signer_version = IntegerTlv({3}); },
            QUZO_OK),
        Same(
            "no certificates [0]", [](Parts& p) { p.certificates = Tlv(0xA1, {}); }, QUZO_OK,
            [](SignedPieces& e) { e.cert = {}; }),
        Same(
            "r of 27 octets",
            [](Parts& p) {
              // 27 octets is below the 28-octet minimum that the readers trace as "Check R/S size
              // >= 28".
              p.encrypted_digest = Tlv(0x30, Cat({IntegerTlv(Bytes(27, 0x11)), IntegerTlv(kS)}));
            },
            QUZO_E_BAD_PKCS7),
        Same(
            "r of 28 octets",
            [](Parts& p) {
              p.encrypted_digest = Tlv(0x30, Cat({IntegerTlv(Bytes(28, 0x11)), IntegerTlv(kS)}));
            },
            QUZO_OK,
            [](SignedPieces& e) {
              // A 28-octet r is left-padded with four zero bytes to 32, so the signature is still
              // 64 bytes (4 + 28 + 32).
              e.signature = Cat({Bytes(4, 0), Bytes(28, 0x11), kS});
            }),
        Same(
            "negative r",
            [](Parts& p) {
              // A raw INTEGER of 32 bytes of 0x91, with no leading 0x00 before a top bit that is
              // set, so the value is negative.
              p.encrypted_digest = Tlv(0x30, Cat({Tlv(0x02, Bytes(32, 0x91)), IntegerTlv(kS)}));
            },
            QUZO_E_BAD_PKCS7),
        Same(
            "SM2Q1 of three INTEGERs",
            [](Parts& p) {
              p.encrypted_digest = Tlv(0x30, Cat({IntegerTlv(kR), IntegerTlv(kS), IntegerTlv(kS)}));
            },
            QUZO_E_BAD_PKCS7),
        Same(
            "encrypted digest as a BIT STRING",
            [](Parts& p) {
              // Only an OCTET STRING, a SEQUENCE or two bare INTEGERs are accepted as the
              // encrypted digest, so a BIT STRING is refused.
              p.encrypted_digest = Tlv(0x03, Cat({{0}, kRs}));
            },
            QUZO_E_BAD_PKCS7),
        Same(
            "content in a constructed element of one",
            [](Parts& p) {
              // Content inside a constructed SEQUENCE holding one OCTET STRING reads the same as
              // the plain form.
              p.content_info =
                  Tlv(0x30, Cat({OidTlv(kSmDataOid), Tlv(0xA0, Tlv(0x30, Tlv(0x04, kContent)))}));
            },
            QUZO_OK),
        ShapeCase{"content in two OCTET STRINGs",
                  [] {
                    return With([](Parts& p) {
                      // Indefinite-length BER with the content split across a constructed OCTET
                      // STRING (0x24). From memory the pieces "hel" and "lo" are joined into
                      // "hello". The FILE reader, which hands out one offset, refuses split
                      // content.
                      p.content_info = Indefinite(
                          Tlv(0x30, Cat({OidTlv(kSmDataOid),
                                         Tlv(0xA0, Indefinite(Tlv(0x24, Cat({Tlv(0x04, {'h', 'e', 'l'}),
                                                                             Tlv(0x04, {'l', 'o'})}))))})));
                    });
                  },
                  QUZO_OK, [] { return Expected(); }, QUZO_E_BAD_PKCS7, QUZO_OK},
        Same(
            "content in pieces of other types",
            [](Parts& p) {
              // Every piece of a constructed OCTET STRING must itself be an OCTET STRING. The
              // UTF8String piece (0x0C) makes it fail.
              p.content_info = Tlv(
                  0x30,
                  Cat({OidTlv(kSmDataOid), Tlv(0xA0, Tlv(0x24, Cat({Tlv(0x04, {'h'}), Tlv(0x0C, {'i'})})))}));
            },
            QUZO_E_BAD_PKCS7),
        Same(
            "BER with indefinite lengths",
            [](Parts& p) {
              // Indefinite lengths are accepted on the contentInfo, its [0], the certificates and
              // the signed block. The signed block is handed back in the indefinite form it was
              // written in.
              p.content_info = Indefinite(
                  Tlv(0x30, Cat({OidTlv(kSmDataOid), Indefinite(Tlv(0xA0, Tlv(0x04, kContent)))})));
              p.certificates = Indefinite(p.certificates);
              p.signed_attributes = Indefinite(p.signed_attributes);
            },
            QUZO_OK, [](SignedPieces& e) { e.signed_attributes = Indefinite(kSigned); }),
        Same(
            "signerInfos not a SET", [](Parts& p) { p.signed_data_tail = Tlv(0x30, {}); }, QUZO_E_BAD_PKCS7),
        Same(
            "a byte after the signed data", [](Parts& p) { p.after = {0x00}; }, QUZO_E_BAD_PKCS7),
        Same(
            "signer of four elements",
            [](Parts& p) {
              // Dropping both blocks and the algorithm leaves a SignerInfo of four elements, which
              // is refused.
              p.signed_attributes = {};
              p.unsigned_attributes = {};
              p.encryption_algorithm = {};
            },
            QUZO_E_BAD_PKCS7),
        ShapeCase{"digest-encryption identifier that is no identifier",
                  [] {
                    return With([](Parts& p) {
                      // The first subidentifier byte 0x80 is invalid in an OBJECT IDENTIFIER
                      // (X.690 §8.19.2). Both readers fail with QUZO_E_FAIL when the identifier is
                      // requested, while the bare call never decodes it and succeeds.
                      p.encryption_algorithm = Tlv(0x30, Cat({Tlv(0x06, {0x80}), Bytes{0x05, 0x00}}));
                    });
                  },
                  QUZO_E_FAIL, [] { return Expected(); }, QUZO_E_FAIL, QUZO_OK}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) {
      // Test names may hold only letters, digits and underscores, so every other character becomes
      // '_'.
      std::string name = info.param.name;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

TEST(Pkcs7ReaderTest, NotDerFails) {
  // Truncated DER fails with QUZO_E_FAIL. A whole OCTET STRING, which decodes but is not signed
  // data, fails with QUZO_E_BAD_PKCS7.
  for (const Bytes& der : {Bytes{0x30}, Bytes{0x30, 0x05, 0x02}, Bytes{0x04, 0x00}}) {
    EXPECT_EQ(ParseMemory(der).result, der[0] == 0x04 ? QUZO_E_BAD_PKCS7 : QUZO_E_FAIL);
  }
  u8* cert = nullptr;
  const Bytes der = Parts{}.Der();
  // A certificate buffer pointer without its length pointer is an argument error, and `cert` stays
  // null.
  EXPECT_EQ(
      ParsePKCS7Signature(der.data(), static_cast<int>(der.size()), &cert, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
      QUZO_E_INVALIDARG);
  EXPECT_EQ(ParsePKCS7Signature(nullptr, 10, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            QUZO_E_INVALIDARG);
  // A null FILE is refused before anything is read.
  EXPECT_EQ(
      ParsePKCS7AttachedSignatureFile(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
      QUZO_E_INVALIDARG);
  EXPECT_EQ(cert, nullptr);
}

TEST(Pkcs7ReaderTest, TracesWhetherContentIsAttached) {
  ClearTraceRecords();
  ASSERT_EQ(ParseMemory(Parts{}.Der()).result, QUZO_OK);
  // The trace says whether the content is attached, judged by whether contentInfo carries a [0].
  EXPECT_TRUE(HasTraceLine("It's a PKCS#7 attached signature"));
  ClearTraceRecords();
  ASSERT_EQ(ParseMemory(With([](Parts& p) { p.content_info = Tlv(0x30, OidTlv(kSmDataOid)); })).result,
            QUZO_OK);
  EXPECT_TRUE(HasTraceLine("It's a PKCS#7 detached signature"));
}

// The FILE reader starts at the stream's position: signed data after other
// bytes reads as it does alone, with offsets counted from the file's start.
TEST(Pkcs7ReaderTest, TheFileReaderStartsWhereTheStreamIs) {
  // At each starting position the FILE reader gives the same pieces as the memory reader and
  // leaves no outputs behind.
  const Bytes der = Parts{}.Der();
  for (const long position : {0L, 1L, 10L, 16384L}) {
    const ParseOutcome file = ParseFile(der, position);
    ASSERT_EQ(file.result, QUZO_OK) << position;
    EXPECT_TRUE(file.outputs_clean) << position;
    EXPECT_EQ(file.pieces, ParseMemory(der).pieces) << position;
  }
  // From offset 0 the file holds other bytes first: no signed data there.
  const FilePtr file = TempFileWith(Cat({Bytes(10, 0x00), der}), 0);
  long long offset = -1;
  EXPECT_NE(
      ParsePKCS7AttachedSignatureFile(file.get(), nullptr, nullptr, nullptr, nullptr, &offset, nullptr,
                                      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
      QUZO_OK);
  EXPECT_EQ(offset, -1);
}

// A length pointer given without its buffer receives the piece's true length
// (0 for an absent piece), from both readers.
TEST(Pkcs7ReaderTest, ALengthAloneReceivesTheTrueLength) {
  // Every length starts at -7, so a length the reader never writes stands out from 0.
  struct Lengths {
    int cert = -7, signature = -7, content = -7, digest_oid = -7, encryption_oid = -7, signed_len = -7,
        unsigned_len = -7;
  };
  // Without either block, both block lengths must come back as 0.
  const Bytes no_blocks = With([](Parts& p) {
    p.signed_attributes.clear();
    p.unsigned_attributes.clear();
  });
  for (const bool with_blocks : {true, false}) {
    const Bytes der = with_blocks ? Parts{}.Der() : no_blocks;
    const SignedPieces expected = ExpectedWith([&](SignedPieces& e) {
      if (!with_blocks) e.signed_attributes = e.unsigned_attributes = {};
    });
    Lengths memory;
    ASSERT_EQ(ParsePKCS7Signature(der.data(), static_cast<int>(der.size()), nullptr, &memory.cert, nullptr,
                                  &memory.signature, nullptr, &memory.content, nullptr, &memory.digest_oid,
                                  nullptr, &memory.encryption_oid, nullptr, &memory.signed_len, nullptr,
                                  &memory.unsigned_len),
              QUZO_OK);
    const FilePtr file = TempFileWith(der, 0);
    Lengths from_file;
    // In the FILE reader, the slot after the signature length is the content offset, left null
    // here. The slot after that receives the content length.
    ASSERT_EQ(ParsePKCS7AttachedSignatureFile(
                  file.get(), nullptr, &from_file.cert, nullptr, &from_file.signature, nullptr,
                  &from_file.content, nullptr, &from_file.digest_oid, nullptr, &from_file.encryption_oid,
                  nullptr, &from_file.signed_len, nullptr, &from_file.unsigned_len),
              QUZO_OK);
    // Both readers must report the same lengths as the expected pieces.
    for (const Lengths& got : {memory, from_file}) {
      EXPECT_EQ(got.cert, static_cast<int>(expected.cert.size())) << with_blocks;
      EXPECT_EQ(got.signature, static_cast<int>(expected.signature.size())) << with_blocks;
      EXPECT_EQ(got.content, static_cast<int>(expected.content.size())) << with_blocks;
      EXPECT_EQ(got.digest_oid, static_cast<int>(expected.digest_oid.size())) << with_blocks;
      EXPECT_EQ(got.encryption_oid, static_cast<int>(expected.encryption_oid.size())) << with_blocks;
      EXPECT_EQ(got.signed_len, static_cast<int>(expected.signed_attributes.size())) << with_blocks;
      EXPECT_EQ(got.unsigned_len, static_cast<int>(expected.unsigned_attributes.size())) << with_blocks;
    }
  }
}

// The steps and reasons each refusal traces, under the reader's own name.
struct TracedRefusal {
  // The readers' trace lines name a step and a reason. The reason strings are matched as each
  // reader writes them.
  const char* name;
  std::function<void(Parts&)> change;
  const char* step;
  const char* memory_reason;
  const char* file_reason;  // NULL: the FILE reader fails elsewhere
};

const TracedRefusal kTracedRefusals[] = {
    {"four-child SignedData", [](Parts& p) { p.with_certificates = false; },
     "Check PKCS#7 'signedData' nodes", "true", "true"},
    {"empty content [0]",
     [](Parts& p) {
       p.content_info = Tlv(0x30, Cat({OidTlv(kSmDataOid), Tlv(0xA0, {})}));
     },
     "Check PKCS#7 nodes", "true", "true"},
    {"detached in a FILE", [](Parts& p) { p.content_info = Tlv(0x30, OidTlv(kSmDataOid)); },
     "Check PKCS#7 signature attached source data", nullptr, "true"},
    {"signerInfos not a SET", [](Parts& p) { p.signed_data_tail = Tlv(0x30, {}); },
     "Check PKCS#7 'signerInfos' nodes", "true", "true"},
    {"two certificates and signer version 3",
     [](Parts& p) {
       // Certificates 4 and 5 mean there are several to choose from, which makes signer version 3
       // a refusal.
       p.certificates = Tlv(0xA0, Cat({Certificate(4), Certificate(5)}));
       p.signer_version = IntegerTlv({3});
     },
     "Check PKCS#7 'signerInfo/version' node", "true", "true"},
    {"r of 27 octets",
     [](Parts& p) {
       // A raw 27-octet INTEGER. The two readers trace different reason texts for the same check.
       p.encrypted_digest = Tlv(0x30, Cat({Tlv(0x02, Bytes(27, 0x11)), IntegerTlv(kS)}));
     },
     "Check R/S size >= 28", "(nRawSingatureRSize < 28 || nRawSingatureSSize < 28)",
     "(ValueLen_RawSingatureR < 28 || ValueLen_RawSingatureS < 28)"},
    {"SM2Q1 of three INTEGERs",
     [](Parts& p) {
       p.encrypted_digest = Tlv(0x30, Cat({IntegerTlv(kR), IntegerTlv(kS), IntegerTlv(kS)}));
     },
     "Check PKCS#7 'signature' nodes", "true", "true"},
    {"OCTET STRING under a foreign type",
     [](Parts& p) {
       p.content_type = OidTlv("1.2.3.4");
       p.encrypted_digest = Tlv(0x04, kQ1);
     },
     "Check PKCS#7 'contentType' nodes", "true", "true"},
    {"digest-encryption identifier that is no identifier",
     [](Parts& p) {
       p.encryption_algorithm = Tlv(0x30, Cat({Tlv(0x06, {0x80}), Bytes{0x05, 0x00}}));
     },
     "d2i_ASN1_OBJECT(DigestEncryptionAlgOid)", "NULL == pstDigestEncryptionAlgOid",
     "NULL == pstDigestEncryptionAlgOid"},
};

TEST(Pkcs7ReaderTest, RefusalsTraceTheirSteps) {
  for (const TracedRefusal& c : kTracedRefusals) {
    const Bytes der = With(c.change);
    // A case with no memory reason is one the memory reader accepts, such as detached content, so
    // only the FILE reader is checked.
    if (c.memory_reason != nullptr) {
      ClearTraceRecords();
      EXPECT_NE(ParseMemory(der).result, QUZO_OK) << c.name;
      EXPECT_TRUE(HasStepLine("ParsePKCS7Signature", c.step, c.memory_reason)) << c.name;
    }
    ClearTraceRecords();
    EXPECT_NE(ParseFile(der).result, QUZO_OK) << c.name;
    EXPECT_TRUE(HasStepLine("ParsePKCS7AttachedSignatureFile", c.step, c.file_reason)) << c.name;
  }
  // An SM2Q1 of a size Decode_SM2Q1 refuses is traced as Decode_SM2Q1 does.
  const Bytes short_q1 = With([](Parts& p) { p.encrypted_digest = Tlv(0x04, Bytes(65, 0x30)); });
  // A 65-byte OCTET STRING under the SM type is passed to Decode_SM2Q1, which refuses the size.
  // Both readers then fail with QUZO_E_FAIL and leave Decode_SM2Q1's trace line.
  ClearTraceRecords();
  EXPECT_EQ(ParseMemory(short_q1).result, QUZO_E_FAIL);
  EXPECT_TRUE(HasStepLine("Decode_SM2Q1", "Invalid SM2 Q1 signature size.", "true"));
  ClearTraceRecords();
  EXPECT_EQ(ParseFile(short_q1).result, QUZO_E_FAIL);
  EXPECT_TRUE(HasStepLine("Decode_SM2Q1", "Invalid SM2 Q1 signature size.", "true"));

  ClearTraceRecords();
  // For truncated DER, the memory reader traces the failed decode under its own name. For the FILE
  // reader only the step DecodeASN1FileEx is checked, with no reason.
  EXPECT_NE(ParseMemory({0x30, 0x05, 0x02}).result, QUZO_OK);
  EXPECT_TRUE(
      HasStepLine("ParsePKCS7Signature", "DecodeASN1MemoryEx", "QUZO_OK != nResult || NULL == pPKCS7"));
  ClearTraceRecords();
  EXPECT_NE(ParseFile({0x30, 0x05, 0x02}).result, QUZO_OK);
  EXPECT_TRUE(HasStepLine("ParsePKCS7AttachedSignatureFile", "DecodeASN1FileEx"));
}

}  // namespace
}  // namespace smkernel::test
