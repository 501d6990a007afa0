// The CMS envelope codec: the encoder writes the DER of vectors/cms_envelope.txt
// (made by the openssl command line and a Python DER writer), in memory and
// in the streamed form; both decoders give back the same pieces from those
// and from the other encodings of the file, refuse the same inputs with the
// same codes, hand nothing out on a failure and leave the stream where it
// was; the failing step is named in the trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "libs/smkernel/CMSEnvelopeOperations.h"
#include "tests/libs/smkernel/cms_envelope_test_util.h"
#include "tests/libs/smkernel/trace_recorder.h"
#include "tests/support/vector_file.h"

namespace smkernel::test {
namespace {

// Every vector-driven test below reads this file and picks its blocks by section name: "Envelope",
// "Decodes" or "Refused".
constexpr char kVectors[] = "libs/smkernel/vectors/cms_envelope.txt";
const std::set<std::string> kPieceKeys = {"Rid", "Key", "KeyOid", "ContentOid", "Iv", "Content"};

// An empty Bytes is passed as a null pointer, so the codec's null-argument checks see the same
// thing whatever data() returns for an empty vector.
const u8* DataOrNull(const Bytes& bytes) { return bytes.empty() ? nullptr : bytes.data(); }
int Len(const Bytes& bytes) { return static_cast<int>(bytes.size()); }

// The keys are read in EnvelopePieces order (rid, key, content, iv, key_oid, content_oid), not in
// the file's order, because brace initialisation is positional.
EnvelopePieces ReadPieces(const smx::test::Vector& v) {
  return {v.Bytes("Rid"), v.Bytes("Key"),   v.Bytes("Content"),
          v.Bytes("Iv"),  v.Text("KeyOid"), v.Text("ContentOid")};
}

// The inputs of Encode_CMSEnvelope.
struct EnvelopeInputs {
  std::string envelope_type = "1.2.156.10197.6.1.4.2.3";
  // The defaults of 20 rid bytes, 112 key bytes and 32 content bytes, with the 16-byte IV in
  // params, are the exact lengths that LengthsWithoutBuffersAndBuffersWithoutLengths expects, so
  // changing one means changing that test too.
  Bytes rid = Bytes(20, 0x11);
  std::string key_oid = "1.2.156.10197.1.301.3";
  Bytes key = Bytes(112, 0x22);
  std::string content_type = "1.2.156.10197.6.1.4.2.1";
  std::string content_oid = "1.2.156.10197.1.104";
  // params is a whole DER OCTET STRING: tag 04, length 0x10 (16), then the 16 IV bytes. The
  // decoders give back only those 16 bytes, which is why the streamed test drops the first two.
  Bytes params = Bytes{0x04, 0x10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  Bytes content = Bytes(32, 0x33);
};

struct Encoded {
  // Stays QUZO_E_FAIL and der stays empty unless the encoder reports success.
  QUZO_RESULT result = QUZO_E_FAIL;
  Bytes der;
};

// `streamed`: the content is left out, its length announced.
Encoded Encode(const EnvelopeInputs& in, bool streamed) {
  // Starts null so that an encoder failing before it allocates leaves nothing for the owner below
  // to free.
  u8* der = nullptr;
  int der_len = 0;
  Encoded out;
  // A null content pointer with the real length makes the encoder write only the header that
  // announces Len(content) bytes.
  out.result = Encode_CMSEnvelope(
      in.envelope_type.c_str(), DataOrNull(in.rid), Len(in.rid), in.key_oid.c_str(), DataOrNull(in.key),
      Len(in.key), in.content_type.c_str(), in.content_oid.c_str(), DataOrNull(in.params), Len(in.params),
      streamed ? nullptr : in.content.data(), Len(in.content), &der, &der_len);
  // The encoder's buffer is freed with delete[] on every path, including failures where der is
  // still null, since deleting null does nothing.
  const std::unique_ptr<u8[]> owner(der);
  if (out.result == QUZO_OK) out.der.assign(der, der + der_len);
  return out;
}

EnvelopeInputs ReadInputs(const smx::test::Vector& v) {
  // The fields go in EnvelopeInputs order: envelope type, rid, key OID, key, content type, content
  // OID, params, content.
  return {v.Text("EnvelopeType"), v.Bytes("Rid"),       v.Text("KeyOid"),  v.Bytes("Key"),
          v.Text("ContentType"),  v.Text("ContentOid"), v.Bytes("Params"), v.Bytes("Content")};
}

// Both decoders, with every output and with none, give `pieces`.
void ExpectBothDecode(const Bytes& der, const EnvelopePieces& pieces, const std::string& where) {
  const DecodeOutcome memory = DecodeEnvelopeMemory(der);
  ASSERT_EQ(memory.result, QUZO_OK) << where;
  EXPECT_TRUE(memory.outputs_clean) << where;
  EXPECT_EQ(memory.pieces, pieces) << where;
  // The temporary file is positioned halfway in, for example at 50 for a 100-byte DER, so the
  // position check inside DecodeEnvelopeFile sees a non-zero starting point.
  const DecodeOutcome file = DecodeEnvelopeFile(der, static_cast<long>(der.size() / 2));
  ASSERT_EQ(file.result, QUZO_OK) << where;
  EXPECT_TRUE(file.outputs_clean) << where;
  EXPECT_EQ(file.pieces, pieces) << where;
  // The runs with no outputs must reach the same verdict as the runs that ask for every piece.
  EXPECT_EQ(DecodeEnvelopeMemoryBare(der), QUZO_OK) << where;
  EXPECT_EQ(DecodeEnvelopeFileBare(der), QUZO_OK) << where;
}

TEST(CMSEnvelopeTest, EncodesTheVectorsAndBothDecodersReadThemBack) {
  smx::test::VectorFile(kVectors).ForEach(
      {"EnvelopeType", "Rid", "KeyOid", "Key", "ContentType", "ContentOid", "Params", "Iv", "Content", "Der"},
      {},
      [](const smx::test::Vector& v) {
        const EnvelopeInputs in = ReadInputs(v);
        const Bytes der = v.Bytes("Der");
        const Encoded whole = Encode(in, false);
        ASSERT_EQ(whole.result, QUZO_OK) << v.where();
        // Comparing hex strings makes a mismatch print readable bytes rather than raw vector
        // contents.
        EXPECT_EQ(smx::test::ToHex(whole.der), smx::test::ToHex(der)) << v.where();
        // The streamed form is the same bytes up to the content.
        const Encoded header = Encode(in, true);
        ASSERT_EQ(header.result, QUZO_OK) << v.where();
        Bytes joined = header.der;
        joined.insert(joined.end(), in.content.begin(), in.content.end());
        // The header and the raw content together must give the whole envelope byte for byte.
        EXPECT_EQ(smx::test::ToHex(joined), smx::test::ToHex(der)) << v.where();
        // The expected DER from the file is decoded, not the encoder's output, so the decoding
        // checks hold even when the encoding checks fail.
        ExpectBothDecode(der, ReadPieces(v), v.where());
      },
      "Envelope");
}

TEST(CMSEnvelopeTest, BothDecodersReadOtherEncodingsAlike) {
  smx::test::VectorFile(kVectors).ForEach(
      {"Der", "Rid", "Key", "KeyOid", "ContentOid", "Iv", "Content"}, {},
      [](const smx::test::Vector& v) { ExpectBothDecode(v.Bytes("Der"), ReadPieces(v), v.where()); },
      "Decodes");
}

// An unknown name fails the test and returns QUZO_OK, so the refusal comparisons that follow
// cannot pass by accident.
QUZO_RESULT NamedResult(const std::string& name) {
  if (name == "ENVELOPE_UNSUPPORTED") return QUZO_E_ENVELOPE_UNSUPPORTED;
  if (name == "FAIL") return QUZO_E_FAIL;
  ADD_FAILURE() << "unknown result " << name;
  return QUZO_OK;
}

TEST(CMSEnvelopeTest, BothDecodersRefuseTheSameWithTheSameCode) {
  smx::test::VectorFile(kVectors).ForEach(
      {"Der", "Result"}, {},
      [](const smx::test::Vector& v) {
        const Bytes der = v.Bytes("Der");
        const QUZO_RESULT expected = NamedResult(v.Text("Result"));
        const DecodeOutcome memory = DecodeEnvelopeMemory(der);
        EXPECT_EQ(memory.result, expected) << v.where();
        EXPECT_TRUE(memory.outputs_clean) << v.where();
        // The file decoder starts at offset 0 and again at the end of the file; the verdict and
        // the clean outputs must not depend on where the caller left the stream.
        for (const long position : {0L, static_cast<long>(der.size())}) {
          const DecodeOutcome file = DecodeEnvelopeFile(der, position);
          EXPECT_EQ(file.result, expected) << v.where();
          EXPECT_TRUE(file.outputs_clean) << v.where();
        }
        EXPECT_EQ(DecodeEnvelopeMemoryBare(der), expected) << v.where();
        EXPECT_EQ(DecodeEnvelopeFileBare(der), expected) << v.where();
      },
      "Refused");
}

// An n-byte file enciphered with SM4-CBC and PKCS#7 padding is
// (floor(n / 16) + 1) * 16 bytes: 100,016 for 100,000, whose DER length
// octets are 83 01 86 B0 (X.690 §8.1.3.5).
TEST(CMSEnvelopeTest, StreamedHeaderAnnouncesTheContentThatFollowsIt) {
  EnvelopeInputs in;
  in.content = SeededBytes(100016, 7);
  const Encoded header = Encode(in, true);
  ASSERT_EQ(header.result, QUZO_OK);
  // 0x80 is the context-specific primitive tag [0], and 0x0186B0 is 65,536 + 34,480 = 100,016. The
  // header must end exactly with these bytes, where the content octets begin.
  const Bytes tail = {0x80, 0x83, 0x01, 0x86, 0xB0};
  ASSERT_GE(header.der.size(), tail.size());
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), header.der.end() - static_cast<long>(tail.size())))
      << smx::test::ToHex(header.der);
  const Encoded whole = Encode(in, false);
  ASSERT_EQ(whole.result, QUZO_OK);
  Bytes joined = header.der;
  joined.insert(joined.end(), in.content.begin(), in.content.end());
  // The streamed header followed by the content must equal the in-memory encoding of the same
  // inputs.
  EXPECT_EQ(joined, whole.der);
  ExpectBothDecode(
      joined,
      {in.rid, in.key, in.content, Bytes(in.params.begin() + 2, in.params.end()), in.key_oid, in.content_oid},
      "100,000-byte file");
}

// The memory writer's limit bounds what is held in memory: a streamed header
// may announce more than the limit, a whole envelope may not hold it.
TEST(CMSEnvelopeTest, OnlyTheHeldPartCountsAgainstTheMemoryLimit) {
  EnvelopeInputs in;
  // The content alone is MAX_ASN1_DATA_MEMORY_SIZE bytes, so the whole envelope, with its header
  // added, is larger than the limit.
  in.content = Bytes(static_cast<size_t>(MAX_ASN1_DATA_MEMORY_SIZE), 0x5A);
  EXPECT_EQ(Encode(in, false).result, QUZO_E_ASN1_TOO_LARGE);
  const Encoded header = Encode(in, true);
  ASSERT_EQ(header.result, QUZO_OK);
  // The held pieces are 20 + 112 + 18 bytes plus the OIDs and tags, so 300 is a loose ceiling
  // whatever length the header announces.
  EXPECT_LT(header.der.size(), 300u);
}

// rid, key and IV are accepted up to MAX_ENVELOPE_PIECE_SIZE bytes each.
struct PieceLimitCase {
  const char* name;
  size_t rid_len, key_len, iv_len;
  QUZO_RESULT expected;
};

class CMSEnvelopePieceLimitTest : public testing::TestWithParam<PieceLimitCase> {};

// DER OCTET STRING of up to 2^24 - 1 bytes (X.690 §8.1.3, shortest form).
Bytes OctetString(const Bytes& value) {
  const size_t len = value.size();
  Bytes tlv = {0x04};
  if (len < 0x80) {
    tlv.push_back(static_cast<uint8_t>(len));
  } else if (len <= 0xFF) {
    tlv.insert(tlv.end(), {0x81, static_cast<uint8_t>(len)});
  } else if (len <= 0xFFFF) {
    tlv.insert(tlv.end(), {0x82, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)});
  } else {
    tlv.insert(tlv.end(), {0x83, static_cast<uint8_t>(len >> 16), static_cast<uint8_t>(len >> 8),
                           static_cast<uint8_t>(len)});
  }
  tlv.insert(tlv.end(), value.begin(), value.end());
  return tlv;
}

TEST_P(CMSEnvelopePieceLimitTest, BothDecoders) {
  const PieceLimitCase& c = GetParam();
  EnvelopeInputs in;
  in.rid = SeededBytes(c.rid_len, 1);
  in.key = SeededBytes(c.key_len, 2);
  const Bytes iv = SeededBytes(c.iv_len, 3);
  in.params = OctetString(iv);
  const Encoded envelope = Encode(in, false);
  // The encoder must accept even the over-limit pieces, so each refusal checked below comes from
  // the decoders alone.
  ASSERT_EQ(envelope.result, QUZO_OK);
  const DecodeOutcome memory = DecodeEnvelopeMemory(envelope.der);
  // This uses the default position 0.
  const DecodeOutcome file = DecodeEnvelopeFile(envelope.der);
  EXPECT_EQ(memory.result, c.expected);
  EXPECT_EQ(file.result, c.expected);
  if (c.expected == QUZO_OK) {
    // The content is the default 32 bytes, passed through unchanged.
    const EnvelopePieces pieces{in.rid, in.key, in.content, iv, in.key_oid, in.content_oid};
    EXPECT_EQ(memory.pieces, pieces);
    EXPECT_EQ(file.pieces, pieces);
  }
}

// AllAtTheLimit puts all three pieces at 0x10000 bytes at once. Each Over case raises a single
// piece to 0x10001 bytes and keeps the others small, so the refusal can only come from that piece.
const PieceLimitCase kPieceLimitCases[] = {
    {"AllAtTheLimit", 0x10000, 0x10000, 0x10000, QUZO_OK},
    {"RidOver", 0x10001, 16, 16, QUZO_E_ENVELOPE_UNSUPPORTED},
    {"KeyOver", 20, 0x10001, 16, QUZO_E_ENVELOPE_UNSUPPORTED},
    {"IvOver", 20, 16, 0x10001, QUZO_E_ENVELOPE_UNSUPPORTED},
};

// Each case's name becomes its test name suffix, so the names must stay valid gtest identifiers.
INSTANTIATE_TEST_SUITE_P(Pieces, CMSEnvelopePieceLimitTest, testing::ValuesIn(kPieceLimitCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(CMSEnvelopeTest, LengthsWithoutBuffersAndBuffersWithoutLengths) {
  const EnvelopeInputs in;
  const Bytes der = Encode(in, false).der;
  // Every length starts at -1, so one the decoder never writes shows up as a mismatch.
  int rid_len = -1, key_len = -1, content_len = -1, key_oid_len = -1, content_oid_len = -1, iv_len = -1;
  // Null buffers with non-null length pointers ask for the lengths only.
  ASSERT_EQ(Decode_CMSEnvelopeData(der.data(), Len(der), nullptr, &rid_len, nullptr, &key_len, nullptr,
                                   &content_len, nullptr, &key_oid_len, nullptr, &content_oid_len, nullptr,
                                   &iv_len),
            QUZO_OK);
  EXPECT_EQ(rid_len, 20);
  EXPECT_EQ(key_len, 112);
  EXPECT_EQ(content_len, 32);
  // The OID lengths count the characters without the terminator, as the terminator check in
  // DecodeEnvelopeMemory assumes.
  EXPECT_EQ(key_oid_len, static_cast<int>(in.key_oid.size()));
  EXPECT_EQ(content_oid_len, static_cast<int>(in.content_oid.size()));
  EXPECT_EQ(iv_len, 16);

  u8* rid = nullptr;
  // A buffer pointer without its length pointer is refused, and the buffer pointer is left null.
  EXPECT_EQ(Decode_CMSEnvelopeData(der.data(), Len(der), &rid, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            QUZO_E_INVALIDARG);
  EXPECT_EQ(rid, nullptr);
  const FilePtr file = TempFileWith(der);
  char* oid = nullptr;
  // The seventh argument is the key OID buffer, requested here without its length pointer.
  EXPECT_EQ(Decode_CMSEnvelopeFile(file.get(), nullptr, nullptr, nullptr, nullptr, nullptr, &oid, nullptr,
                                   nullptr, nullptr, nullptr, nullptr),
            QUZO_E_INVALIDARG);
  EXPECT_EQ(oid, nullptr);
  // Next come a null buffer with a non-zero length, then a real buffer with length 0, then a null
  // FILE; each is refused.
  EXPECT_EQ(Decode_CMSEnvelopeData(nullptr, 10, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr),
            QUZO_E_INVALIDARG);
  EXPECT_EQ(Decode_CMSEnvelopeData(der.data(), 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            QUZO_E_INVALIDARG);
  EXPECT_EQ(Decode_CMSEnvelopeFile(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr),
            QUZO_E_INVALIDARG);
}

// The handed-out content node outlives the tree it was copied from and
// follows the stream wherever the caller moved it in between.
TEST(CMSEnvelopeTest, FileContentNodeReadsAfterTheStreamMoved) {
  EnvelopeInputs in;
  in.content = SeededBytes(5000, 9);
  const Bytes der = Encode(in, false).der;
  // The stream starts at offset 17, not 0.
  const FilePtr file = TempFileWith(der, 17);
  NodeEx* raw = nullptr;
  ASSERT_EQ(Decode_CMSEnvelopeFile(file.get(), nullptr, nullptr, nullptr, nullptr, &raw, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr),
            QUZO_OK);
  const std::unique_ptr<NodeEx> node(raw);
  // The decoder must put the stream back where the caller left it.
  EXPECT_EQ(std::ftell(file.get()), 17);
  // Moving to the end before reading shows that ReadContentNode reads by the node's absolute
  // offsets and not from the current position.
  ASSERT_EQ(std::fseek(file.get(), 0, SEEK_END), 0);
  EXPECT_EQ(ReadContentNode(*node), in.content);
}

// Encoder refusals: the failing step's code, unchanged.
struct EncodeFailureCase {
  const char* name;
  // Each case changes one field of the default inputs.
  void (*mutate)(EnvelopeInputs*);
  QUZO_RESULT expected;
  const char* step;
};

class CMSEnvelopeEncodeFailureTest : public testing::TestWithParam<EncodeFailureCase> {};

TEST_P(CMSEnvelopeEncodeFailureTest, ReturnsTheStepsCodeAndNamesTheStep) {
  const EncodeFailureCase& c = GetParam();
  EnvelopeInputs in;
  c.mutate(&in);
  // The records are cleared first so that a trace left by an earlier test cannot satisfy the
  // check.
  ClearTraceRecords();
  EXPECT_EQ(Encode(in, false).result, c.expected);
  // The trace line has the form "(Encode_CMSEnvelope -- <step>)", two tabs, then "--Failed:".
  const std::string line = std::string("(Encode_CMSEnvelope -- ") + c.step + ")\t\t--Failed:";
  EXPECT_TRUE(HasTraceContaining(line)) << line;
}

const EncodeFailureCase kEncodeFailureCases[] = {
    {"KeyEncryptionName", [](EnvelopeInputs* in) { in->key_oid = "sm2encrypt"; }, QUZO_E_FAIL,
     "ConstructNode_KeyTransRecipientInfo"},
    {"ContentEncryptionArc", [](EnvelopeInputs* in) { in->content_oid = "1.2.x.3"; }, QUZO_E_FAIL,
     "ConstructNode_EncryptedContentInfo"},
    {"ContentTypeEmpty", [](EnvelopeInputs* in) { in->content_type = ""; }, QUZO_E_FAIL,
     "ConstructNode_EncryptedContentInfo"},
    {"EnvelopeTypeFirstArc", [](EnvelopeInputs* in) { in->envelope_type = "3.1"; }, QUZO_E_FAIL,
     "ConstructNode_ContentInfo"},
    {"ParamsNotDer",
     [](EnvelopeInputs* in) {
       // The header announces 16 bytes but only one follows.
       in->params = {0x04, 0x10, 0x00};
     },
     QUZO_E_INVALIDARG, "ConstructNode_EncryptedContentInfo"},
    {"TooLarge",
     [](EnvelopeInputs* in) { in->key = Bytes(static_cast<size_t>(MAX_ASN1_DATA_MEMORY_SIZE), 1); },
     QUZO_E_ASN1_TOO_LARGE, "EncodeASN1ToMemory"},
};

INSTANTIATE_TEST_SUITE_P(Steps, CMSEnvelopeEncodeFailureTest, testing::ValuesIn(kEncodeFailureCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(CMSEnvelopeTest, EncoderRefusesNullArgumentsAndNegativeLengths) {
  const EnvelopeInputs in;
  u8* der = nullptr;
  int der_len = 0;
  // Each call breaks one argument: a null envelope type, a null DER output, a null rid with length
  // 20, and a content length of -1.
  EXPECT_EQ(Encode_CMSEnvelope(nullptr, in.rid.data(), 20, in.key_oid.c_str(), in.key.data(), 112,
                               in.content_type.c_str(), in.content_oid.c_str(), nullptr, 0, nullptr, 0, &der,
                               &der_len),
            QUZO_E_INVALIDARG);
  EXPECT_EQ(Encode_CMSEnvelope(in.envelope_type.c_str(), in.rid.data(), 20, in.key_oid.c_str(), in.key.data(),
                               112, in.content_type.c_str(), in.content_oid.c_str(), nullptr, 0, nullptr, 0,
                               nullptr, &der_len),
            QUZO_E_INVALIDARG);
  EXPECT_EQ(Encode_CMSEnvelope(in.envelope_type.c_str(), nullptr, 20, in.key_oid.c_str(), in.key.data(), 112,
                               in.content_type.c_str(), in.content_oid.c_str(), nullptr, 0, nullptr, 0, &der,
                               &der_len),
            QUZO_E_INVALIDARG);
  EXPECT_EQ(Encode_CMSEnvelope(in.envelope_type.c_str(), in.rid.data(), 20, in.key_oid.c_str(), in.key.data(),
                               112, in.content_type.c_str(), in.content_oid.c_str(), nullptr, 0, nullptr, -1,
                               &der, &der_len),
            QUZO_E_INVALIDARG);
  // No refused call hands out a buffer.
  EXPECT_EQ(der, nullptr);
}

// Decoder failures name their step.
struct DecodeTraceCase {
  const char* name;
  Bytes der;
  // The step is kept per decoder, since each decoder writes its trace under its own function name.
  const char* memory_step;
  const char* file_step;
};

class CMSEnvelopeDecodeTraceTest : public testing::TestWithParam<DecodeTraceCase> {};

bool Traced(const std::string& function, const std::string& step) {
  return HasTraceContaining("(" + function + " -- " + step + ")\t\t--Failed:");
}

TEST_P(CMSEnvelopeDecodeTraceTest, BothDecoders) {
  const DecodeTraceCase& c = GetParam();
  ClearTraceRecords();
  // The records are cleared between the two runs, so each check sees only the trace of its own
  // decoder.
  EXPECT_NE(DecodeEnvelopeMemoryBare(c.der), QUZO_OK);
  EXPECT_TRUE(Traced("Decode_CMSEnvelopeData", c.memory_step)) << c.memory_step;
  ClearTraceRecords();
  EXPECT_NE(DecodeEnvelopeFileBare(c.der), QUZO_OK);
  EXPECT_TRUE(Traced("Decode_CMSEnvelopeFile", c.file_step)) << c.file_step;
}

// index counts only the blocks of `section`, from 0; the post-increment compares before counting.
// This runs while kDecodeTraceCases is initialised, before any test starts.
Bytes VectorDer(const std::string& section, size_t index) {
  const smx::test::VectorFile file(kVectors);
  size_t seen = 0;
  for (const smx::test::Vector& v : file.blocks()) {
    if (v.section() == section && seen++ == index) return v.Bytes("Der");
  }
  ADD_FAILURE() << "no block " << index << " in " << section;
  return {};
}

// Indices into [Refused]: 0 two recipients, 12 an identifier that is an
// OCTET STRING, 13 an identifier with a non-minimal arc.
const DecodeTraceCase kDecodeTraceCases[] = {
    {"NotAsn1", Bytes{0x30, 0x84, 0xFF, 0xFF, 0xFF, 0xFF}, "DecodeASN1MemoryEx", "DecodeASN1MemoryEx"},
    {"Shape", VectorDer("Refused", 0), "Check CMS envelope nodes", "Check CMS envelope nodes"},
    {"KeyIdentifier", VectorDer("Refused", 12), "d2i_ASN1_OBJECT(KeyEncryptionAlg)",
     "d2i_ASN1_OBJECT(KeyEncryptionAlg)"},
    {"ContentIdentifier", VectorDer("Refused", 13), "d2i_ASN1_OBJECT(ContentEncryptionAlg)",
     "d2i_ASN1_OBJECT(ContentEncryptionAlg)"},
};

INSTANTIATE_TEST_SUITE_P(Steps, CMSEnvelopeDecodeTraceTest, testing::ValuesIn(kDecodeTraceCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace smkernel::test
