// The CMS node builders: trees written by the engine equal the DER the
// openssl command line made (vectors/asn1_builders.txt) and are read back by
// the library's strict decoders; header-only content announces what the
// caller streams; refused versions and arguments; ownership of the caller's
// nodes on success and on failure (AddressSanitizer sees leaks and double
// frees).
#include <gtest/gtest.h>
#include <openssl/cms.h>
#include <openssl/x509.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "libs/smkernel/ASN1Builders.h"
#include "tests/libs/smkernel/asn1_test_util.h"
#include "tests/support/vector_file.h"

namespace smkernel::test {
namespace {

// Path of the vector file that every ForEach below opens; the last argument of each ForEach names
// the section whose blocks the callback receives.
constexpr char kVectors[] = "libs/smkernel/vectors/asn1_builders.txt";

// Absent bytes reach the builders as a null pointer with length 0, so an empty Params field means
// "no parameters" rather than an empty buffer.
const u8* DataOrNull(const Bytes& bytes) { return bytes.empty() ? nullptr : bytes.data(); }
// The C builders take int lengths, so the vector's size is narrowed here; the inputs in this file
// are far below INT_MAX.
int Len(const Bytes& bytes) { return static_cast<int>(bytes.size()); }

// The library's strict DER reading of a SEQUENCE: every element parsed (an
// INTEGER with illegal padding fails) and written back byte for byte.
void ExpectStrictDer(const Bytes& der, const std::string& where) {
  const std::optional<Bytes> again = PackageSequenceRoundTrip(der);
  // ASSERT in a void helper returns only from this helper, so the caller's later checks still run;
  // the hex of the refused bytes is printed to locate the bad element.
  ASSERT_TRUE(again.has_value()) << where << ": refused " << smx::test::ToHex(der);
  EXPECT_EQ(*again, der) << where;
}

// Writes the tree to memory; a failed result is reported, but the bytes are returned anyway, so
// the caller's byte comparison fails alongside it.
Bytes WriteTree(NodeEx* node) {
  const Encoded encoded = EncodeMemory(node);
  EXPECT_EQ(encoded.result, QUZO_OK);
  return encoded.bytes;
}

// The field order matters: ReadKtri and the VersionTest brace-initialise it positionally as
// version, rid, params, encrypted_key, oid.
struct KtriInputs {
  int version = 0;
  Bytes rid, params, encrypted_key;
  std::string oid;
};

// The braces follow the struct's declaration order, not the builder's parameter order, so the oid
// text comes last here.
KtriInputs ReadKtri(const smx::test::Vector& v) {
  return {static_cast<int>(v.Number("Version")), v.Bytes("Rid"), v.Bytes("Params"), v.Bytes("EncryptedKey"),
          v.Text("Oid")};
}

// The out pointer is reset even on failure, so a refused build leaves it empty (VersionTest checks
// that) and a successful one hands the node to the NodePtr.
QUZO_RESULT BuildKtri(const KtriInputs& in, NodePtr* out) {
  NodeEx* node = nullptr;
  const QUZO_RESULT result = ConstructNode_KeyTransRecipientInfo(
      in.version, DataOrNull(in.rid), Len(in.rid), in.oid.c_str(), DataOrNull(in.params), Len(in.params),
      DataOrNull(in.encrypted_key), Len(in.encrypted_key), &node);
  out->reset(node);
  return result;
}

struct EciInputs {
  std::string content_type, oid;
  Bytes params, content;
};

EciInputs ReadEci(const smx::test::Vector& v) {
  return {v.Text("ContentType"), v.Text("Oid"), v.Bytes("Params"), v.Bytes("Content")};
}

// `streamed`: the content is left out of the tree, header-only.
QUZO_RESULT BuildEci(const EciInputs& in, bool streamed, NodePtr* out) {
  NodeEx* node = nullptr;
  const QUZO_RESULT result = ConstructNode_EncryptedContentInfo(
      in.content_type.c_str(), in.oid.c_str(), DataOrNull(in.params), Len(in.params),
      streamed ? nullptr : in.content.data(), Len(in.content), &node);
  out->reset(node);
  return result;
}

TEST(ObjectIdentifierNodeTest, IsTheOidLeaf) {
  NodeEx* node = nullptr;
  ASSERT_EQ(ConstructNode_ObjectIdentifier("1.2.156.10197.1.104", &node), QUZO_OK);
  const NodePtr tree(node);
  // The TLV of the [Oid] vector for this text.
  EXPECT_EQ(WriteTree(tree.get()), smx::test::FromHex("06072a811ccf550168"));
  NodeEx* untouched = nullptr;
  // A malformed dotted text is a conversion failure (FAIL), while a null text is a bad argument
  // (INVALIDARG); in both cases the out pointer stays null.
  EXPECT_EQ(ConstructNode_ObjectIdentifier("1.2.", &untouched), QUZO_E_FAIL);
  EXPECT_EQ(untouched, nullptr);
  EXPECT_EQ(ConstructNode_ObjectIdentifier(nullptr, &untouched), QUZO_E_INVALIDARG);
}

TEST(AlgorithmIdentifierNodeTest, WritesTheCommandLinesDer) {
  smx::test::VectorFile(kVectors).ForEach(
      {"Oid", "Der"}, {"Params"},
      [](const smx::test::Vector& v) {
        const std::string oid = v.Text("Oid");
        // Params is optional in this section; a block without it gives empty bytes, which
        // DataOrNull turns into (nullptr, 0).
        const Bytes params = v.Has("Params") ? v.Bytes("Params") : Bytes{};
        NodeEx* node = nullptr;
        ASSERT_EQ(ConstructNode_AlgorithmIdentifier(oid.c_str(), DataOrNull(params), Len(params), &node),
                  QUZO_OK)
            << v.where();
        const NodePtr tree(node);
        EXPECT_EQ(WriteTree(tree.get()), v.Bytes("Der")) << v.where();
      },
      "AlgorithmIdentifier");
  NodeEx* untouched = nullptr;
  const u8 cut[] = {0x04, 0x05, 0x00};
  // Params that do not form one whole element are refused as a bad argument, before any OID
  // conversion.
  EXPECT_EQ(ConstructNode_AlgorithmIdentifier("1.2.3", cut, 3, &untouched), QUZO_E_INVALIDARG);
  // A name instead of dotted digits is a conversion failure; none of these calls writes the out
  // pointer.
  EXPECT_EQ(ConstructNode_AlgorithmIdentifier("sm4-cbc", nullptr, 0, &untouched), QUZO_E_FAIL);
  EXPECT_EQ(untouched, nullptr);
}

TEST(KeyTransRecipientInfoTest, WritesTheCommandLinesDer) {
  smx::test::VectorFile(kVectors).ForEach(
      {"Version", "Rid", "Oid", "Params", "EncryptedKey", "Der"}, {},
      [](const smx::test::Vector& v) {
        NodePtr tree;
        ASSERT_EQ(BuildKtri(ReadKtri(v), &tree), QUZO_OK) << v.where();
        const Bytes der = WriteTree(tree.get());
        EXPECT_EQ(der, v.Bytes("Der")) << v.where();
        ExpectStrictDer(der, v.where());
      },
      "KeyTransRecipientInfo");
}

struct VersionCase {
  int version;
  QUZO_RESULT result;
};

// One content octet holds the non-negative INTEGERs 0 to 127 (X.690 §8.3.3):
// 128 written as one octet would read back as -128.
const VersionCase kVersionCases[] = {
    {0, QUZO_OK},
    {2, QUZO_OK},
    {127, QUZO_OK},
    {128, QUZO_E_INVALIDARG},
    {255, QUZO_E_INVALIDARG},
    {256, QUZO_E_INVALIDARG},
    {-1, QUZO_E_INVALIDARG},
    {-128, QUZO_E_INVALIDARG},
};

class VersionTest : public testing::TestWithParam<VersionCase> {};

TEST_P(VersionTest, KeyTransRecipientInfoAndEnvelopedDataAgree) {
  const VersionCase& c = GetParam();
  // Only the version varies: a 20-byte rid, a NULL as params and a 112-byte key, so the refusals
  // come from the version alone.
  KtriInputs in{c.version, Bytes(20, 0x11), {0x05, 0x00}, Bytes(112, 0x22), "1.2.156.10197.1.301.3"};
  NodePtr ktri;
  // The KeyTransRecipientInfo builder must refuse exactly the versions the EnvelopedData builder
  // refuses.
  ASSERT_EQ(BuildKtri(in, &ktri), c.result);

  // An empty SET (tag 0x31) as the recipients and a four-byte SEQUENCE leaf as the content keep
  // the EnvelopedData short.
  NodePtr recipients = Constructed(0x31, {});
  NodePtr content = Leaf(0x30, Bytes{0x05, 0x00});
  NodeEx* enveloped = nullptr;
  ASSERT_EQ(ConstructNode_EnvelopedData(c.version, recipients.get(), content.get(), &enveloped), c.result);
  // On refusal the builder must not take either node, so the NodePtrs still free them; a leak or
  // double free here shows up under AddressSanitizer.
  if (c.result != QUZO_OK) {
    // The caller still owns both nodes; the unique_ptrs release them.
    EXPECT_EQ(enveloped, nullptr);
    EXPECT_EQ(ktri, nullptr);
    return;
  }
  (void)recipients.release();
  (void)content.release();
  // On success EnvelopedData owns both parts; the releases above stop the NodePtrs from freeing
  // them a second time.
  const NodePtr tree(enveloped);
  // The expected version INTEGER as one content octet; for example, version 2 gives 02 01 02, and
  // 127 gives 02 01 7f.
  const Bytes expected_version{0x02, 0x01, static_cast<uint8_t>(c.version)};
  const Bytes ktri_der = WriteTree(ktri.get());
  // The 112-byte key pushes the KeyTransRecipientInfo content past 127 bytes, so its header is
  // three octets (30 81 LL) and the version sits at offsets 3 to 5.
  EXPECT_EQ(Bytes(ktri_der.begin() + 3, ktri_der.begin() + 6), expected_version);
  ExpectStrictDer(ktri_der, "KeyTransRecipientInfo");
  const Bytes enveloped_der = WriteTree(tree.get());
  // The EnvelopedData content is 3 + 2 + 4 = 9 bytes, so its header is two octets and the version
  // sits at offsets 2 to 4.
  EXPECT_EQ(Bytes(enveloped_der.begin() + 2, enveloped_der.begin() + 5), expected_version);
  ExpectStrictDer(enveloped_der, "EnvelopedData");
}

INSTANTIATE_TEST_SUITE_P(Versions, VersionTest, testing::ValuesIn(kVersionCases));

TEST(KeyTransRecipientInfoTest, RefusesBadArgumentsAndKeepsNodeUntouched) {
  const Bytes rid(20, 1);
  const Bytes key(16, 2);
  const u8 null_params[] = {0x05, 0x00};
  NodeEx* node = nullptr;
  // Each call changes one argument from a valid set: a null rid with length 20, a negative rid
  // length, a null OID, a null key, params cut to one byte, and a null out pointer.
  EXPECT_EQ(
      ConstructNode_KeyTransRecipientInfo(2, nullptr, 20, "1.2.3", null_params, 2, key.data(), 16, &node),
      QUZO_E_INVALIDARG);
  EXPECT_EQ(
      ConstructNode_KeyTransRecipientInfo(2, rid.data(), -1, "1.2.3", null_params, 2, key.data(), 16, &node),
      QUZO_E_INVALIDARG);
  EXPECT_EQ(
      ConstructNode_KeyTransRecipientInfo(2, rid.data(), 20, nullptr, null_params, 2, key.data(), 16, &node),
      QUZO_E_INVALIDARG);
  EXPECT_EQ(
      ConstructNode_KeyTransRecipientInfo(2, rid.data(), 20, "1.2.3", null_params, 2, nullptr, 16, &node),
      QUZO_E_INVALIDARG);
  EXPECT_EQ(
      ConstructNode_KeyTransRecipientInfo(2, rid.data(), 20, "1.2.3", null_params, 1, key.data(), 16, &node),
      QUZO_E_INVALIDARG);
  EXPECT_EQ(ConstructNode_KeyTransRecipientInfo(2, rid.data(), 20, "1.2.3", null_params, 2, key.data(), 16,
                                                nullptr),
            QUZO_E_INVALIDARG);
  // A space inside the dotted text passes the argument checks and fails in conversion, so the
  // result is FAIL, not INVALIDARG.
  EXPECT_EQ(
      ConstructNode_KeyTransRecipientInfo(2, rid.data(), 20, "1.2 3", null_params, 2, key.data(), 16, &node),
      QUZO_E_FAIL);
  // None of the refused calls wrote the out pointer.
  EXPECT_EQ(node, nullptr);
}

TEST(EncryptedContentInfoTest, WritesTheCommandLinesDer) {
  smx::test::VectorFile(kVectors).ForEach(
      {"ContentType", "Oid", "Params", "Content", "Der"}, {},
      [](const smx::test::Vector& v) {
        NodePtr tree;
        ASSERT_EQ(BuildEci(ReadEci(v), false, &tree), QUZO_OK) << v.where();
        const Bytes der = WriteTree(tree.get());
        EXPECT_EQ(der, v.Bytes("Der")) << v.where();
        ExpectStrictDer(der, v.where());
      },
      "EncryptedContentInfo");
}

// The header-only tree followed by the raw content must equal the full DER, so the header
// announces exactly the content length the caller streams.
TEST(EncryptedContentInfoTest, HeaderOnlyContentIsAnnouncedForTheCallerToStream) {
  smx::test::VectorFile(kVectors).ForEach(
      {"ContentType", "Oid", "Params", "Content", "Der"}, {},
      [](const smx::test::Vector& v) {
        const EciInputs in = ReadEci(v);
        NodePtr tree;
        ASSERT_EQ(BuildEci(in, true, &tree), QUZO_OK) << v.where();
        const Bytes header = WriteTree(tree.get());
        const Bytes der = v.Bytes("Der");
        // Sizes are checked first, so a wrong announced length is reported as such before the byte
        // comparison.
        ASSERT_EQ(header.size() + in.content.size(), der.size()) << v.where();
        Bytes streamed = header;
        streamed.insert(streamed.end(), in.content.begin(), in.content.end());
        EXPECT_EQ(streamed, der) << v.where();
        // Written to a FILE, the header is the same.
        EXPECT_EQ(EncodeFile(tree.get()).bytes, header) << v.where();
      },
      "EncryptedContentInfo");
}

TEST(EncryptedContentInfoTest, GcmFormOnlyForTheExactIdentifier) {
  // A near miss of the GCM identifier takes the plain form: the IV OCTET
  // STRING right behind the OID.
  const EciInputs in{"1.2.156.10197.6.1.4.2.1", "1.2.156.10197.1.104.80", smx::test::FromHex("040401020304"),
                     Bytes(16, 0x33)};
  NodePtr tree;
  ASSERT_EQ(BuildEci(in, false, &tree), QUZO_OK);
  const Bytes der = WriteTree(tree.get());
  // openssl asn1parse -genconf of SEQUENCE { OID, OCTET STRING 01020304 }.
  const Bytes algorithm = smx::test::FromHex("301006082a811ccf55016850040401020304");
  // The algorithm is searched for, not read at a fixed offset, because the header in front of it
  // depends on the content type and lengths.
  EXPECT_NE(std::search(der.begin(), der.end(), algorithm.begin(), algorithm.end()), der.end())
      << smx::test::ToHex(der);
  ExpectStrictDer(der, "near miss");
}

TEST(EncryptedContentInfoTest, RefusesBadArguments) {
  NodeEx* node = nullptr;
  const u8 iv[] = {0x04, 0x01, 0x00};
  const char* type = "1.2.840.113549.1.7.1";
  // A null content with a negative length is refused; a null content with length 0 passes the
  // argument checks, as the later calls show.
  EXPECT_EQ(ConstructNode_EncryptedContentInfo(type, SMKERNEL_SM4_GCM_OID, iv, 3, nullptr, -1, &node),
            QUZO_E_INVALIDARG);
  // A null params pointer with a non-zero length is refused.
  EXPECT_EQ(ConstructNode_EncryptedContentInfo(type, SMKERNEL_SM4_GCM_OID, nullptr, 3, nullptr, 0, &node),
            QUZO_E_INVALIDARG);
  // GCM needs one OCTET STRING to take the IV length from.
  EXPECT_EQ(ConstructNode_EncryptedContentInfo(type, SMKERNEL_SM4_GCM_OID, nullptr, 0, nullptr, 0, &node),
            QUZO_E_INVALIDARG);
  // A content type given as a name rather than dotted digits fails in conversion.
  EXPECT_EQ(ConstructNode_EncryptedContentInfo("pkcs7-data", SMKERNEL_SM4_GCM_OID, iv, 3, nullptr, 0, &node),
            QUZO_E_FAIL);
  EXPECT_EQ(ConstructNode_EncryptedContentInfo(type, "1..2", iv, 3, nullptr, 0, &node), QUZO_E_FAIL);
  // None of the refused calls wrote the out pointer.
  EXPECT_EQ(node, nullptr);
}

// The library's CMS decoder reads the whole ContentInfo.
bool PackageReadsCms(const Bytes& der) {
  const unsigned char* p = der.data();
  // d2i advances p past what it read, so checking p against the end makes trailing bytes count as
  // failure; CMS_ContentInfo_free accepts the null result of a failed read.
  CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size()));
  const bool ok = cms != nullptr && p == der.data() + der.size();
  CMS_ContentInfo_free(cms);
  return ok;
}

// Built parts must nest into the ContentInfo vector's DER: the recipient comes from the
// KeyTransRecipientInfo section and the encrypted content from the EncryptedContentInfo section.
TEST(ContentInfoTest, EnvelopeOfBuiltPartsIsTheCommandLinesDer) {
  const smx::test::VectorFile file(kVectors);
  NodePtr ktri;
  file.ForEach(
      {"Version", "Rid", "Oid", "Params", "EncryptedKey", "Der"}, {},
      [&](const smx::test::Vector& v) {
        // BuildKtri resets ktri on every block, so the last KeyTransRecipientInfo block is the one
        // kept.
        ASSERT_EQ(BuildKtri(ReadKtri(v), &ktri), QUZO_OK);
        EXPECT_EQ(WriteTree(ktri.get()), v.Bytes("Der"));
      },
      "KeyTransRecipientInfo");
  NodePtr eci;
  file.ForEach(
      {"ContentType", "Oid", "Params", "Content", "Der"}, {},
      [&](const smx::test::Vector& v) {
        // The first block goes into the envelope.
        NodePtr built;
        ASSERT_EQ(BuildEci(ReadEci(v), false, &built), QUZO_OK);
        EXPECT_EQ(WriteTree(built.get()), v.Bytes("Der"));
        // Later blocks are still checked against their DER, but only the first is kept.
        if (eci == nullptr) eci = std::move(built);
      },
      "EncryptedContentInfo");
  ASSERT_NE(ktri, nullptr);
  ASSERT_NE(eci, nullptr);
  std::vector<NodePtr> recipients;
  recipients.push_back(std::move(ktri));
  // The SET takes ownership of the recipient; ktri is empty after the move.
  NodePtr set = Constructed(0x31, std::move(recipients));

  file.ForEach(
      {"ContentType", "Version", "Der"}, {},
      [&](const smx::test::Vector& v) {
        NodeEx* enveloped = nullptr;
        // Both parts are released into the envelope on the first block, so the ContentInfo section
        // is read as one block: a second block would pass null parts.
        ASSERT_EQ(ConstructNode_EnvelopedData(static_cast<int>(v.Number("Version")), set.get(), eci.get(),
                                              &enveloped),
                  QUZO_OK);
        (void)set.release();
        (void)eci.release();
        NodePtr envelope(enveloped);
        NodeEx* content_info = nullptr;
        // ContentInfo wraps the envelope under the block's content type; on success it owns the
        // envelope, hence the release below.
        ASSERT_EQ(ConstructNode_ContentInfo(v.Text("ContentType").c_str(), envelope.get(), &content_info),
                  QUZO_OK);
        (void)envelope.release();
        const NodePtr tree(content_info);
        const Bytes der = WriteTree(tree.get());
        EXPECT_EQ(der, v.Bytes("Der")) << v.where();
        ExpectStrictDer(der, v.where());
        // Besides matching the vector's DER, the result must be a whole ContentInfo for the
        // library's CMS decoder.
        EXPECT_TRUE(PackageReadsCms(der)) << v.where();
      },
      "ContentInfo");
}

TEST(ContentInfoTest, OnFailureTheCallerKeepsTheContent) {
  NodePtr content = Leaf(0x04, Bytes{1, 2, 3});
  NodeEx* node = nullptr;
  // All three refusals leave the content with the caller: a bad OID text (FAIL), a null OID and a
  // null content (INVALIDARG).
  EXPECT_EQ(ConstructNode_ContentInfo("1.2.", content.get(), &node), QUZO_E_FAIL);
  EXPECT_EQ(ConstructNode_ContentInfo(nullptr, content.get(), &node), QUZO_E_INVALIDARG);
  EXPECT_EQ(ConstructNode_ContentInfo("1.2.3", nullptr, &node), QUZO_E_INVALIDARG);
  EXPECT_EQ(node, nullptr);
  // Still whole and ours: it is written and then released by its unique_ptr.
  EXPECT_EQ(WriteTree(content.get()), (Bytes{0x04, 0x03, 1, 2, 3}));
}

TEST(EnvelopedDataTest, RefusesMissingOrRepeatedParts) {
  NodePtr part = Leaf(0x30, Bytes{});
  NodeEx* node = nullptr;
  EXPECT_EQ(ConstructNode_EnvelopedData(2, nullptr, part.get(), &node), QUZO_E_INVALIDARG);
  EXPECT_EQ(ConstructNode_EnvelopedData(2, part.get(), nullptr, &node), QUZO_E_INVALIDARG);
  // The same node given as both recipients and content is refused, since the envelope would
  // otherwise own it twice.
  EXPECT_EQ(ConstructNode_EnvelopedData(2, part.get(), part.get(), &node), QUZO_E_INVALIDARG);
  // A null out pointer is refused even with otherwise valid parts.
  EXPECT_EQ(ConstructNode_EnvelopedData(2, part.get(), part.get(), nullptr), QUZO_E_INVALIDARG);
  EXPECT_EQ(node, nullptr);
}

}  // namespace
}  // namespace smkernel::test
