// SignerInfo attributes: what the builders write the package reads as the
// same attribute (d2i_X509_ATTRIBUTE), and the lookup over blocks written by
// hand: the first match wins, attributes are checked up to it and not after
// it, and every fault is QUZO_E_BAD_ASN1.
#include <gtest/gtest.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "libs/smkernel/PKCS7SignatureAttributes.h"
#include "tests/libs/smkernel/asn1_test_util.h"
#include "tests/support/vector_file.h"

namespace smkernel::test {
namespace {

// The identifiers are passed as dotted text, the only form these tests expect to succeed. The word
// "messageDigest" and the broken "1.2.x" are refused with QUZO_E_FAIL, as
// RefusesValuesThatAreNotDer and the lookup table show.
constexpr char kMessageDigestOid[] = "1.2.840.113549.1.9.4";
constexpr char kContentTypeOid[] = "1.2.840.113549.1.9.3";
constexpr char kSigningTimeOid[] = "1.2.840.113549.1.9.5";

// DER by hand, short-form lengths only: the blocks here are small.
Bytes Tlv(uint8_t tag, const Bytes& value) {
  // `value` must stay under 128 bytes, the most a one-byte short-form length can state. The cast
  // keeps only the low eight bits, so a 200-byte value would get a wrong length byte.
  Bytes out = {tag, static_cast<uint8_t>(value.size())};
  out.insert(out.end(), value.begin(), value.end());
  return out;
}
// Joins the parts in the order given with nothing between them, so an empty part adds nothing and
// Cat({}) is empty.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// The content octets of 1.2.840.113549.1.9.x (RFC 2985 §5).
Bytes Pkcs9Oid(uint8_t x) { return Tlv(0x06, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, x}); }
// Builds Attribute ::= SEQUENCE { attrType, attrValues SET OF } from already-encoded values laid
// end to end. For example, Attribute(4, kDigestA) is the DER a builder should write for a
// messageDigest attribute with one 32-byte OCTET STRING.
Bytes Attribute(uint8_t x, const Bytes& values) { return Tlv(0x30, Cat({Pkcs9Oid(x), Tlv(0x31, values)})); }

// Two 34-byte OCTET STRING TLVs, 32 content bytes each, told apart only by their fill byte. A
// lookup that finds two matching attributes shows by the returned bytes which one it took.
const Bytes kDigestA = Tlv(0x04, Bytes(32, 0xA1));
const Bytes kDigestB = Tlv(0x04, Bytes(32, 0xB2));
// An OBJECT IDENTIFIER TLV used only as the contentType attribute's value, so that blocks have a
// first attribute that is not the one being looked up.
const Bytes kDataType = Tlv(0x06, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01});

// Takes ownership of `node` through NodePtr, so the tree is freed on every path. EXPECT rather
// than ASSERT is used because this function returns a value. On failure the test is marked failed
// and whatever bytes `encoded` holds are returned.
Bytes Encode(NodeEx* node) {
  const NodePtr tree(node);
  const Encoded encoded = EncodeMemory(tree.get());
  EXPECT_EQ(encoded.result, QUZO_OK);
  return encoded.bytes;
}

// Checks the builder's DER against the hand-built encoding byte for byte. It then reads it back
// with the package's d2i_X509_ATTRIBUTE to check the object and that there is exactly one value.
TEST(Pkcs7AttributeBuildTest, ThePackageReadsTheSameAttribute) {
  NodeEx* node = nullptr;
  ASSERT_EQ(
      ConstructNode_Attribute(kMessageDigestOid, kDigestA.data(), static_cast<int>(kDigestA.size()), &node),
      QUZO_OK);
  const Bytes der = Encode(node);
  EXPECT_EQ(der, Attribute(4, kDigestA));
  // d2i_X509_ATTRIBUTE advances the pointer it is given, so it gets a copy and `der` is left
  // intact.
  const unsigned char* p = der.data();
  const std::unique_ptr<X509_ATTRIBUTE, decltype(&X509_ATTRIBUTE_free)> attribute(
      d2i_X509_ATTRIBUTE(nullptr, &p, static_cast<long>(der.size())), &X509_ATTRIBUTE_free);
  ASSERT_NE(attribute, nullptr);
  EXPECT_EQ(OBJ_obj2nid(X509_ATTRIBUTE_get0_object(attribute.get())), NID_pkcs9_messageDigest);
  ASSERT_EQ(X509_ATTRIBUTE_count(attribute.get()), 1);
  const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute.get(), 0);
  ASSERT_EQ(ASN1_TYPE_get(value), V_ASN1_OCTET_STRING);
  // The compared bytes are the string's content, the 32 fill bytes, without the 0x04 tag and
  // length byte that kDigestA carries.
  EXPECT_EQ(Bytes(ASN1_STRING_get0_data(value->value.octet_string),
                  ASN1_STRING_get0_data(value->value.octet_string) + 32),
            Bytes(32, 0xA1));
}

// Runs the same checks for the signed builders, which write a [0] block (0xA0), and the unsigned
// ones, which write [1] (0xA1).
TEST(Pkcs7AttributeBuildTest, BlocksTakeTheirAttributesInOrder) {
  for (const bool is_signed : {true, false}) {
    NodeEx* first = nullptr;
    NodeEx* second = nullptr;
    ASSERT_EQ(ConstructNode_Attribute(kContentTypeOid, kDataType.data(), static_cast<int>(kDataType.size()),
                                      &first),
              QUZO_OK);
    ASSERT_EQ(ConstructNode_Attribute(kMessageDigestOid, kDigestA.data(), static_cast<int>(kDigestA.size()),
                                      &second),
              QUZO_OK);
    // The null entry in the middle is skipped. The expected block holds just the two attributes,
    // in vector order.
    std::vector<NodeEx*> attributes = {first, nullptr, second};
    NodeEx* block = nullptr;
    ASSERT_EQ(is_signed ? ConstructNode_SignedAttributes(&attributes, &block)
                        : ConstructNode_UnsignedAttributes(&attributes, &block),
              QUZO_OK);
    // After a successful call every entry is null: the block now owns the nodes and the caller
    // must not free them.
    EXPECT_EQ(attributes, (std::vector<NodeEx*>{nullptr, nullptr, nullptr}));
    EXPECT_EQ(Encode(block),
              Tlv(is_signed ? 0xA0 : 0xA1, Cat({Attribute(3, kDataType), Attribute(4, kDigestA)})));

    // Encode already freed the earlier block, so `block` only serves as the output slot for the
    // single-item block.
    ASSERT_EQ(is_signed ? ConstructNode_SignedAttributes_SingleItem(kMessageDigestOid, kDigestB.data(),
                                                                    static_cast<int>(kDigestB.size()), &block)
                        : ConstructNode_UnsignedAttributes_SingleItem(
                              kMessageDigestOid, kDigestB.data(), static_cast<int>(kDigestB.size()), &block),
              QUZO_OK);
    // A single-item block is the context tag around exactly one attribute, with no SET between
    // them.
    EXPECT_EQ(Encode(block), Tlv(is_signed ? 0xA0 : 0xA1, Attribute(4, kDigestB)));
  }
}

TEST(Pkcs7AttributeBuildTest, RefusesValuesThatAreNotDer) {
  NodeEx* node = nullptr;
  // The last content byte is dropped, so the OCTET STRING's length (32) claims one byte more than
  // the 33 bytes that follow the tag.
  const Bytes cut(kDigestA.begin(), kDigestA.end() - 1);
  EXPECT_EQ(ConstructNode_Attribute(kMessageDigestOid, cut.data(), static_cast<int>(cut.size()), &node),
            QUZO_E_INVALIDARG);
  // A null value with length 0 is refused as an argument error, like the malformed DER above. Only
  // a bad identifier text gives QUZO_E_FAIL.
  EXPECT_EQ(ConstructNode_Attribute(kMessageDigestOid, nullptr, 0, &node), QUZO_E_INVALIDARG);
  EXPECT_EQ(
      ConstructNode_Attribute("messageDigest", kDigestA.data(), static_cast<int>(kDigestA.size()), &node),
      QUZO_E_FAIL);
  EXPECT_EQ(ConstructNode_SignedAttributes_SingleItem("1.2.x", kDigestA.data(),
                                                      static_cast<int>(kDigestA.size()), &node),
            QUZO_E_FAIL);
  // A null attribute vector is refused. `node` is still null at the end, so none of these refusals
  // wrote to the output.
  EXPECT_EQ(ConstructNode_SignedAttributes(nullptr, &node), QUZO_E_INVALIDARG);
  EXPECT_EQ(node, nullptr);
}

// One lookup: a hand-written block, the dotted identifier searched for, and the expected result.
struct LookupCase {
  const char* name;
  Bytes block;
  const char* oid;
  QUZO_RESULT result;
  Bytes values;  // when result is QUZO_OK
};

class Pkcs7AttributeLookupTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(Pkcs7AttributeLookupTest, FindsTheFirstMatch) {
  const LookupCase& c = GetParam();
  u8* values = nullptr;
  // len starts at -1 so that a failing call can be seen to leave it untouched.
  int len = -1;
  const QUZO_RESULT result =
      ParseSignedUnsignedAttributes(c.block.data(), static_cast<int>(c.block.size()), c.oid, &values, &len);
  // The returned buffer is released with delete[] even when an assertion below returns early.
  const std::unique_ptr<u8[]> owner(values);
  ASSERT_EQ(result, c.result) << smx::test::ToHex(c.block);
  // On any failure neither output may have been written.
  if (result != QUZO_OK) {
    EXPECT_EQ(values, nullptr);
    EXPECT_EQ(len, -1);
    return;
  }
  ASSERT_NE(values, nullptr);
  // The values come back as the DER of the SET's members laid end to end, without the SET's own
  // tag and length. The "several values" case shows this with two time values.
  EXPECT_EQ(Bytes(values, values + len), c.values);
}

// A 15-byte TLV tagged 0x17 (UTCTime). Its content is filler that the lookup hands back whole and
// does not interpret.
const Bytes kTimeValue = Tlv(0x17, Bytes(13, '1'));
// A SEQUENCE of three elements: no attribute.
const Bytes kBadAttribute = Tlv(0x30, Cat({Pkcs9Oid(5), Tlv(0x31, kTimeValue), Tlv(0x05, {})}));

// The table covers the first-match rule (a bad attribute after the match is never read, one before
// it fails) and every structural fault, all of which give QUZO_E_BAD_ASN1. The only exception is
// an identifier text that is not dotted, which gives QUZO_E_FAIL.
INSTANTIATE_TEST_SUITE_P(
    Blocks, Pkcs7AttributeLookupTest,
    ::testing::Values(
        LookupCase{"messageDigest", Tlv(0xA0, Cat({Attribute(3, kDataType), Attribute(4, kDigestA)})),
                   kMessageDigestOid, QUZO_OK, kDigestA},
        LookupCase{"first of two", Tlv(0xA0, Cat({Attribute(4, kDigestA), Attribute(4, kDigestB)})),
                   kMessageDigestOid, QUZO_OK, kDigestA},
        LookupCase{"several values", Tlv(0xA1, Attribute(5, Cat({kTimeValue, kTimeValue}))), kSigningTimeOid,
                   QUZO_OK, Cat({kTimeValue, kTimeValue})},
        LookupCase{"bad attribute after the match", Tlv(0xA0, Cat({Attribute(4, kDigestA), kBadAttribute})),
                   kMessageDigestOid, QUZO_OK, kDigestA},
        LookupCase{"bad attribute before the match",
                   Tlv(0xA0, Cat({kBadAttribute, Attribute(4, kDigestA)})),
                   kMessageDigestOid,
                   QUZO_E_BAD_ASN1,
                   {}},
        LookupCase{
            "attrType not an identifier",
            Tlv(0xA0, Cat({Tlv(0x30, Cat({Tlv(0x04, {1}), Tlv(0x31, kDigestA)})), Attribute(4, kDigestA)})),
            kMessageDigestOid,
            QUZO_E_BAD_ASN1,
            {}},
        LookupCase{"no match", Tlv(0xA0, Attribute(3, kDataType)), kMessageDigestOid, QUZO_E_BAD_ASN1, {}},
        LookupCase{"values not a SET",
                   Tlv(0xA0, Tlv(0x30, Cat({Pkcs9Oid(4), Tlv(0x30, kDigestA)}))),
                   kMessageDigestOid,
                   QUZO_E_BAD_ASN1,
                   {}},
        LookupCase{"no value", Tlv(0xA0, Attribute(4, {})), kMessageDigestOid, QUZO_E_BAD_ASN1, {}},
        LookupCase{"empty block", Tlv(0xA0, {}), kMessageDigestOid, QUZO_E_BAD_ASN1, {}},
        LookupCase{"not DER", {0xA0, 0x05, 0x30}, kMessageDigestOid, QUZO_E_BAD_ASN1, {}},
        LookupCase{
            "invalid identifier text", Tlv(0xA0, Attribute(4, kDigestA)), "messageDigest", QUZO_E_FAIL, {}}),
    [](const ::testing::TestParamInfo<LookupCase>& info) {
      // Test names may hold only letters, digits and underscores, so every other character becomes
      // '_'. For example, "first of two" becomes first_of_two.
      std::string name = info.param.name;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

// When only one of the two output pointers is given, the lookup still succeeds but writes neither
// output. Both stay at their start values, null and -1.
TEST(Pkcs7AttributeLookupArgsTest, HandsOutOnlyWithBothPointers) {
  const Bytes block = Tlv(0xA0, Attribute(4, kDigestA));
  u8* values = nullptr;
  int len = -1;
  EXPECT_EQ(ParseSignedUnsignedAttributes(block.data(), static_cast<int>(block.size()), kMessageDigestOid,
                                          nullptr, &len),
            QUZO_OK);
  EXPECT_EQ(ParseSignedUnsignedAttributes(block.data(), static_cast<int>(block.size()), kMessageDigestOid,
                                          &values, nullptr),
            QUZO_OK);
  EXPECT_EQ(values, nullptr);
  EXPECT_EQ(len, -1);
  // Null data with a non-zero length, a zero length, and a null identifier are each refused before
  // any parsing.
  EXPECT_EQ(ParseSignedUnsignedAttributes(nullptr, 4, kMessageDigestOid, &values, &len), QUZO_E_INVALIDARG);
  EXPECT_EQ(ParseSignedUnsignedAttributes(block.data(), 0, kMessageDigestOid, &values, &len),
            QUZO_E_INVALIDARG);
  EXPECT_EQ(
      ParseSignedUnsignedAttributes(block.data(), static_cast<int>(block.size()), nullptr, &values, &len),
      QUZO_E_INVALIDARG);
}

}  // namespace
}  // namespace smkernel::test
