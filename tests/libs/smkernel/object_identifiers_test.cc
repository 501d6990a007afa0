// Object identifiers and algorithm identifiers: DER from the openssl command
// line (vectors/asn1_builders.txt), texts the crypto library would take but
// which are no dotted identifiers, the GCM parameter form, and GetOIDFromNID
// for the library's numbers and the system's SM numbers. Every encoding is
// also read back by the library's strict DER decoders.
#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <string>

#include "libs/smkernel/ObjectIdentifiers.h"
#include "tests/libs/smkernel/asn1_test_util.h"
#include "tests/libs/smkernel/trace_recorder.h"
#include "tests/support/vector_file.h"

namespace smkernel::test {
namespace {

// Path of the vector file read by both MatchesTheCommandLine tests. The OID tests use its "Oid"
// section, and the algorithm tests use its "AlgorithmIdentifier" and "AlgorithmIdentifierGcm"
// sections.
constexpr char kVectors[] = "libs/smkernel/vectors/asn1_builders.txt";

// One encoder call's result. bytes stays empty unless result is QUZO_OK.
struct Output {
  QUZO_RESULT result = QUZO_E_FAIL;
  Bytes bytes;
};

// Copies out_len octets and then frees the buffer with delete[], so the encoders' output is
// expected to come from new[]. On any failure nothing is copied or freed, and bytes stays empty.
Output TakeOutput(QUZO_RESULT result, u8* out, int out_len) {
  Output o{result, {}};
  if (result == QUZO_OK) {
    o.bytes.assign(out, out + out_len);
    delete[] out;
  }
  return o;
}

// with_tag true gives the whole OID element (tag, length, contents). With false it gives only the
// contents, which the vector test compares with ContentsOf(der).
Output EncodeOid(const char* oid, bool with_tag) {
  u8* out = nullptr;
  int len = 0;
  const QUZO_RESULT result = Encode_ObjectIdentifier(oid, &out, &len, with_tag);
  return TakeOutput(result, out, len);
}

Output EncodeAlgorithm(const char* oid, const Bytes& params, bool with_sequence, bool gcm) {
  u8* out = nullptr;
  int len = 0;
  // An empty params vector is passed as a null pointer with length 0. That is how the vectors
  // without Params and the "GCM without parameters" case reach the encoders.
  const u8* p = params.empty() ? nullptr : params.data();
  const int p_len = static_cast<int>(params.size());
  const QUZO_RESULT result = gcm ? Encode_AlgorithmIdentifier_GCM(oid, p, p_len, &out, &len, with_sequence)
                                 : Encode_AlgorithmIdentifier(oid, p, p_len, &out, &len, with_sequence);
  return TakeOutput(result, out, len);
}

// The contents of the one DER element `der`, as the library's
// ASN1_get_object finds them.
Bytes ContentsOf(const Bytes& der) {
  const unsigned char* p = der.data();
  long len = 0;
  int tag = 0;
  int xclass = 0;
  // ASN1_get_object sets bit 0x80 of its result on error. Otherwise it moves p past the tag and
  // length and sets len to the contents length, so {0x06, 0x01, 0x4f} yields {0x4f}.
  const int flags = ASN1_get_object(&p, &len, &tag, &xclass, static_cast<long>(der.size()));
  EXPECT_EQ(flags & 0x80, 0) << "ASN1_get_object refused " << smx::test::ToHex(der);
  return Bytes(p, p + len);
}

// The dotted text of `der` (an OID TLV) as the library reads it.
std::string PackageOidText(const Bytes& der) {
  const unsigned char* p = der.data();
  ASN1_OBJECT* object = d2i_ASN1_OBJECT(nullptr, &p, static_cast<long>(der.size()));
  // A decode that leaves trailing octets counts as a failure too. The answer "(refused)" can never
  // equal a vector's dotted Oid, so the comparison fails.
  if (object == nullptr || p != der.data() + der.size()) {
    ASN1_OBJECT_free(object);
    return "(refused)";
  }
  char text[256];
  // The last argument 1 forces the numeric dotted form instead of a short name such as a
  // registered algorithm name.
  OBJ_obj2txt(text, sizeof(text), object, 1);
  ASN1_OBJECT_free(object);
  return text;
}

TEST(EncodeObjectIdentifierTest, MatchesTheCommandLine) {
  // For each vector, three checks are made: the full element must equal Der, the bare contents
  // must equal Der's contents, and the library must read the dotted text back unchanged.
  smx::test::VectorFile(kVectors).ForEach(
      {"Oid", "Der"}, {},
      [](const smx::test::Vector& v) {
        const std::string oid = v.Text("Oid");
        const Bytes der = v.Bytes("Der");
        const Output with_tag = EncodeOid(oid.c_str(), true);
        ASSERT_EQ(with_tag.result, QUZO_OK) << v.where();
        EXPECT_EQ(with_tag.bytes, der) << v.where();
        const Output content = EncodeOid(oid.c_str(), false);
        ASSERT_EQ(content.result, QUZO_OK) << v.where();
        EXPECT_EQ(content.bytes, ContentsOf(der)) << v.where();
        EXPECT_EQ(PackageOidText(with_tag.bytes), oid) << v.where();
      },
      "Oid");
}

// Texts the crypto library's a2d_ASN1_OBJECT would encode in some form, or
// which are no identifier at all.
const char* const kInvalidOids[] = {
    "sm4-cbc",
    "1.2.abc",
    "1..2",
    "1.2.",
    "1.2 3",
    "",
    "3.1",
    "1.40",
    "0.40",
    "1",
    "1.",
    ".1.2",
    "1.02",
    "01.2",
    "1.2.-3",
    "+1.2",
    "1.2\n",
    " 1.2",
    "1.2.156.10197.1.104 ",
    "１.２",
};

class InvalidOidTest : public testing::TestWithParam<const char*> {};

// Each text is also tried inside both AlgorithmIdentifier encoders. The parameters there are well
// formed (NULL for the plain form, a one-octet OCTET STRING for GCM), so a refusal can only come
// from the OID text.
TEST_P(InvalidOidTest, FailsInEveryEncoder) {
  const char* oid = GetParam();
  EXPECT_EQ(EncodeOid(oid, true).result, QUZO_E_FAIL);
  EXPECT_EQ(EncodeOid(oid, false).result, QUZO_E_FAIL);
  EXPECT_EQ(EncodeAlgorithm(oid, Bytes{0x05, 0x00}, true, false).result, QUZO_E_FAIL);
  EXPECT_EQ(EncodeAlgorithm(oid, Bytes{0x04, 0x01, 0x00}, true, true).result, QUZO_E_FAIL);
}

INSTANTIATE_TEST_SUITE_P(Texts, InvalidOidTest, testing::ValuesIn(kInvalidOids));

TEST(EncodeObjectIdentifierTest, TakesTheEdgesOfTheFirstTwoArcs) {
  // X.690 §8.19.4: (0, 39), (1, 39) and (2, anything) fit the first
  // subidentifier.
  EXPECT_EQ(EncodeOid("1.39", true).bytes, (Bytes{0x06, 0x01, 0x4f}));
  // The first two arcs share one subidentifier, 40 × first + second. So 2.40 is 80 + 40 = 120 =
  // 0x78, 1.39 above is 40 + 39 = 79 = 0x4f, and 0.0 is 0.
  EXPECT_EQ(EncodeOid("2.40", true).bytes, (Bytes{0x06, 0x01, 0x78}));
  EXPECT_EQ(EncodeOid("0.0", true).bytes, (Bytes{0x06, 0x01, 0x00}));
}

TEST(EncodeObjectIdentifierTest, RefusesOverlongTextUnread) {
  // Appends ".1" until the text passes 1100 characters. It starts at 3 and grows by 2, so it stops
  // at 1101, and the encoder must refuse it.
  std::string oid = "1.2";
  while (oid.size() <= 1100) oid += ".1";
  EXPECT_EQ(EncodeOid(oid.c_str(), true).result, QUZO_E_FAIL);
}

// Each null pointer argument on its own must give QUZO_E_INVALIDARG rather than QUZO_E_FAIL.
TEST(EncodeObjectIdentifierTest, RefusesNullArguments) {
  u8* out = nullptr;
  int len = 0;
  EXPECT_EQ(Encode_ObjectIdentifier(nullptr, &out, &len, true), QUZO_E_INVALIDARG);
  EXPECT_EQ(Encode_ObjectIdentifier("1.2", nullptr, &len, true), QUZO_E_INVALIDARG);
  EXPECT_EQ(Encode_ObjectIdentifier("1.2", &out, nullptr, true), QUZO_E_INVALIDARG);
  // None of the three refusals writes to out.
  EXPECT_EQ(out, nullptr);
}

// X509_ALGOR is the library's AlgorithmIdentifier: its strict decoder must
// take the encoding whole and write it back unchanged.
void ExpectPackageAlgorithm(const Bytes& der, const std::string& where) {
  // Requires the whole input to be consumed and the re-encoding to match octet for octet. That
  // would not hold for a non-DER form such as a long-form length. i2d allocates the copy, which is
  // why it is released with OPENSSL_free.
  const unsigned char* p = der.data();
  X509_ALGOR* algor = d2i_X509_ALGOR(nullptr, &p, static_cast<long>(der.size()));
  ASSERT_NE(algor, nullptr) << where;
  EXPECT_EQ(p, der.data() + der.size()) << where;
  unsigned char* again = nullptr;
  const int len = i2d_X509_ALGOR(algor, &again);
  X509_ALGOR_free(algor);
  ASSERT_GT(len, 0) << where;
  EXPECT_EQ(Bytes(again, again + len), der) << where;
  OPENSSL_free(again);
}

// Params is optional. When absent, the encoders get a null pointer and length 0, and Der is then
// the SEQUENCE holding only the OID.
void CheckAlgorithmVectors(const char* section, bool gcm) {
  smx::test::VectorFile(kVectors).ForEach(
      {"Oid", "Der"}, {"Params"},
      [gcm](const smx::test::Vector& v) {
        const std::string oid = v.Text("Oid");
        const Bytes params = v.Has("Params") ? v.Bytes("Params") : Bytes{};
        const Bytes der = v.Bytes("Der");
        const Output wrapped = EncodeAlgorithm(oid.c_str(), params, true, gcm);
        ASSERT_EQ(wrapped.result, QUZO_OK) << v.where();
        EXPECT_EQ(wrapped.bytes, der) << v.where();
        const Output bare = EncodeAlgorithm(oid.c_str(), params, false, gcm);
        ASSERT_EQ(bare.result, QUZO_OK) << v.where();
        // Without the SEQUENCE wrapper, the output is the SEQUENCE's contents: the OID element
        // followed by any parameter octets.
        EXPECT_EQ(bare.bytes, ContentsOf(der)) << v.where();
        ExpectPackageAlgorithm(wrapped.bytes, v.where());
      },
      section);
}

TEST(EncodeAlgorithmIdentifierTest, MatchesTheCommandLine) {
  CheckAlgorithmVectors("AlgorithmIdentifier", false);
}

TEST(EncodeAlgorithmIdentifierGcmTest, MatchesTheCommandLine) {
  CheckAlgorithmVectors("AlgorithmIdentifierGcm", true);
}

struct BadParamsCase {
  const char* name;
  Bytes params;
  bool gcm;
};

// Each case is refused with and without the outer SEQUENCE. The plain cases are malformed DER. The
// GCM cases are well formed or not, but not one primitive OCTET STRING spanning the whole input.
const BadParamsCase kBadParams[] = {
    {"cut short", {0x04, 0x05, 0x00}, false},
    {"length not in its shortest form", {0x04, 0x81, 0x01, 0x00}, false},
    {"indefinite length", {0x30, 0x80, 0x05, 0x00, 0x00, 0x00}, false},
    {"a lone tag", {0x05}, false},
    {"GCM without parameters", {}, true},
    {"GCM with NULL", {0x05, 0x00}, true},
    {"GCM with two OCTET STRINGs", {0x04, 0x01, 0xaa, 0x04, 0x01, 0xbb}, true},
    {"GCM with a constructed OCTET STRING", {0x24, 0x03, 0x04, 0x01, 0xaa}, true},
    {"GCM with a truncated OCTET STRING", {0x04, 0x0c, 0x00, 0x01}, true},
};

class BadParamsTest : public testing::TestWithParam<BadParamsCase> {};

TEST_P(BadParamsTest, AreInvalidArguments) {
  const BadParamsCase& c = GetParam();
  // The OID is fixed and valid, so QUZO_E_INVALIDARG can only come from the parameters.
  EXPECT_EQ(EncodeAlgorithm("1.2.156.10197.1.104.8", c.params, true, c.gcm).result, QUZO_E_INVALIDARG);
  EXPECT_EQ(EncodeAlgorithm("1.2.156.10197.1.104.8", c.params, false, c.gcm).result, QUZO_E_INVALIDARG);
}

INSTANTIATE_TEST_SUITE_P(Params, BadParamsTest, testing::ValuesIn(kBadParams),
                         [](const testing::TestParamInfo<BadParamsCase>& info) {
                           // Test names may hold only letters, digits and underscores. So every
                           // other character becomes '_': "cut short" gives "cut_short", and "GCM
                           // with NULL" gives "GCM_with_NULL".
                           std::string name;
                           for (const char* p = info.param.name; *p != '\0'; ++p) {
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

// Covers each bad buffer argument in turn: null parameters with a nonzero length, a negative
// length, a null OID, a null out, and a null len (through the GCM form).
TEST(EncodeAlgorithmIdentifierTest, RefusesBadBufferArguments) {
  u8* out = nullptr;
  int len = 0;
  const u8 params[] = {0x05, 0x00};
  EXPECT_EQ(Encode_AlgorithmIdentifier("1.2.3", nullptr, 2, &out, &len, true), QUZO_E_INVALIDARG);
  EXPECT_EQ(Encode_AlgorithmIdentifier("1.2.3", params, -1, &out, &len, true), QUZO_E_INVALIDARG);
  EXPECT_EQ(Encode_AlgorithmIdentifier(nullptr, params, 2, &out, &len, true), QUZO_E_INVALIDARG);
  EXPECT_EQ(Encode_AlgorithmIdentifier("1.2.3", params, 2, nullptr, &len, true), QUZO_E_INVALIDARG);
  EXPECT_EQ(Encode_AlgorithmIdentifier_GCM("1.2.3", params, 2, &out, nullptr, true), QUZO_E_INVALIDARG);
  EXPECT_EQ(out, nullptr);
}

struct NidCase {
  int nid;
  // A null oid means GetOIDFromNID must fail for this number.
  const char* oid;  // nullptr: no identifier
};

// The library's numbers (obj_mac.h) with their OIDs from RFC 3370 §4; the
// system's SM numbers with the OIDs of GM/T 0006 and GM/T 0010.
const NidCase kNidCases[] = {
    {5, "1.2.840.113549.3.4"},   // rc4
    {44, "1.2.840.113549.3.7"},  // des-ede3-cbc
    {920, "1.2.156.10197.1.301"},
    {921, "1.2.156.10197.1.888"},
    {922, "1.2.156.10197.1.401"},
    {923, "1.2.156.10197.1.104"},
    {924, "1.2.156.10197.1.501"},
    {925, "1.2.156.10197.1.102"},
    {926, "1.2.156.10197.1.105"},
    {927, "1.2.156.10197.1.301.1"},
    {928, "1.2.156.10197.6.1.4.2.1"},
    {929, nullptr},  // the SM table's empty row
    {930, "1.2.156.10197.6.1.4.2.2"},
    {0, nullptr},  // NID_undef
    {-1, nullptr},
    {99999, nullptr},
};

class GetOidFromNidTest : public testing::TestWithParam<NidCase> {};

// On failure, text must stay null. On success, text is taken by a unique_ptr<char[]>, so it is
// expected to come from new[]. len is the text's length without the terminator.
TEST_P(GetOidFromNidTest, AnswersFromTheRightTable) {
  const NidCase& c = GetParam();
  char* text = nullptr;
  int len = -1;
  const QUZO_RESULT result = GetOIDFromNID(c.nid, &text, &len);
  if (c.oid == nullptr) {
    EXPECT_EQ(result, QUZO_E_FAIL);
    EXPECT_EQ(text, nullptr);
    return;
  }
  ASSERT_EQ(result, QUZO_OK);
  const std::unique_ptr<char[]> owner(text);
  EXPECT_STREQ(text, c.oid);
  EXPECT_EQ(len, static_cast<int>(std::strlen(c.oid)));
  // The text is one Encode_ObjectIdentifier takes.
  EXPECT_EQ(EncodeOid(text, true).result, QUZO_OK);
}

INSTANTIATE_TEST_SUITE_P(Numbers, GetOidFromNidTest, testing::ValuesIn(kNidCases),
                         [](const testing::TestParamInfo<NidCase>& info) {
                           // A leading '-' cannot appear in a test name, so -1 becomes "minus1"
                           // and other numbers keep their decimal form, such as "99999".
                           return info.param.nid < 0 ? std::string("minus") + std::to_string(-info.param.nid)
                                                     : std::to_string(info.param.nid);
                         });

// Number 923 is one the table answers, so only the null output causes the refusal.
TEST(GetOidFromNidTest, RefusesNullOutputs) {
  char* text = nullptr;
  int len = 0;
  EXPECT_EQ(GetOIDFromNID(923, nullptr, &len), QUZO_E_INVALIDARG);
  EXPECT_EQ(GetOIDFromNID(923, &text, nullptr), QUZO_E_INVALIDARG);
}

// Each step is traced under its name, the failing one with its reason.

QUZO_RESULT OidOf(int nid) {
  // delete[] on a null text does nothing, so the failing numbers need no separate branch.
  char* text = nullptr;
  int len = 0;
  const QUZO_RESULT result = GetOIDFromNID(nid, &text, &len);
  delete[] text;
  return result;
}

QUZO_RESULT GcmIdentifier() {
  // One OCTET STRING: tag 0x04, length 0x0C (12), then 12 octets, 14 octets in all.
  const uint8_t params[] = {0x04, 0x0C, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  u8* out = nullptr;
  int out_len = 0;
  const QUZO_RESULT result =
      Encode_AlgorithmIdentifier_GCM("1.2.156.10197.1.104.8", params, sizeof(params), &out, &out_len, true);
  delete[] out;
  return result;
}

class OidStepTest : public testing::TestWithParam<StepCase> {};

TEST_P(OidStepTest, IsTracedUnderItsName) { ExpectStepTraced(GetParam()); }

// The same action appears in several rows so that each step it traces is checked on its own.
// OidOf(923) is checked at both the lookup and the text step, and GcmIdentifier at both of its
// encode steps.
const StepCase kOidStepCases[] = {
    // SM4-CBC (923) answered by the SM table, SHA-256 by the library's.
    {"SmNidLookup", [] { return OidOf(923); }, QUZO_OK, "GetOIDFromNID", "OBJ_nid2obj", nullptr},
    {"SmNidText", [] { return OidOf(923); }, QUZO_OK, "GetOIDFromNID", "OBJ_obj2txt", nullptr},
    {"LibraryNidLookup", [] { return OidOf(NID_sha256); }, QUZO_OK, "GetOIDFromNID", "OBJ_nid2obj", nullptr},
    {"UnknownNid", [] { return OidOf(99999); }, QUZO_E_FAIL, "GetOIDFromNID", "OBJ_nid2obj",
     "NULL == pASN1Obj"},
    {"GcmIvLength", GcmIdentifier, QUZO_OK, "Encode_AlgorithmIdentifier_GCM", "ASN1Encode(iv length)",
     nullptr},
    {"GcmParameters", GcmIdentifier, QUZO_OK, "Encode_AlgorithmIdentifier_GCM", "ASN1Encode(iv)", nullptr},
    {"NotDotted",
     [] {
       u8* out = nullptr;
       int len = 0;
       const QUZO_RESULT result = Encode_ObjectIdentifier("sm4-cbc", &out, &len, true);
       delete[] out;
       return result;
     },
     QUZO_E_FAIL, "Encode_ObjectIdentifier", "a2d_ASN1_OBJECT(1)", "nValueLength <= 0"},
};

INSTANTIATE_TEST_SUITE_P(Steps, OidStepTest, testing::ValuesIn(kOidStepCases), StepCaseName);

}  // namespace
}  // namespace smkernel::test
