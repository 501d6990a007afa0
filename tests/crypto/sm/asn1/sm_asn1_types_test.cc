// X509_PUBKEY_DOUBLE, PFX_SM2 and X509_ATTRIBUTE_DOUBLE: encodings written
// by hand from the layouts (object identifiers encoded by the package), keys
// made by the package (provider=default).
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "crypto/sm/asn1/pfx_sm2.h"
#include "crypto/sm/asn1/x509_attribute_double.h"
#include "crypto/sm/asn1/x509_pubkey_double.h"
#include "tests/crypto/sm/asn1/der_test_util.h"
#include "tests/crypto/sm/sm2/sm2_test_util.h"
#include "tests/support/free_with.h"

namespace smx::test {
namespace {

using PubkeyDoublePtr = OwnedPtr<X509_PUBKEY_DOUBLE, X509_PUBKEY_DOUBLE_free>;
using PfxPtr = OwnedPtr<PFX_SM2, PFX_SM2_free>;
using AttributePtr = OwnedPtr<X509_ATTRIBUTE_DOUBLE, X509_ATTRIBUTE_DOUBLE_free>;

void FreeAttributeList(STACK_OF(X509_ATTRIBUTE_DOUBLE) * list) {
  sk_X509_ATTRIBUTE_DOUBLE_pop_free(list, X509_ATTRIBUTE_DOUBLE_free);
}
using AttributeListPtr = OwnedPtr<STACK_OF(X509_ATTRIBUTE_DOUBLE), FreeAttributeList>;

// Copies the string's contents into a vector; an empty string gives an empty vector because the
// end pointer equals the start.
std::vector<uint8_t> Octets(const ASN1_STRING* s) {
  const unsigned char* data = ASN1_STRING_get0_data(s);
  return {data, data + ASN1_STRING_length(s)};
}

// The OBJECT IDENTIFIER element of `text`, encoded by the package.
std::vector<uint8_t> OidElement(const char* text) {
  // The second argument 1 makes OBJ_txt2obj accept only dotted numeric text, so each identifier is
  // built from its digits and not from a name lookup.
  UniquePtr<ASN1_OBJECT> obj(OBJ_txt2obj(text, 1));
  EXPECT_TRUE(obj) << text;
  // On a failed parse the EXPECT records the text, and the null object is still handed to Encode.
  return Encode(i2d_ASN1_OBJECT, obj.get());
}

// The 1 asks OBJ_obj2txt for the dotted numeric form, so results compare directly with the
// constants below; 80 bytes holds each identifier used in this file.
std::string OidText(const ASN1_OBJECT* obj) {
  char buf[80];
  OBJ_obj2txt(buf, sizeof(buf), obj, 1);
  return buf;
}

// ---- X509_PUBKEY_DOUBLE ----

// The key d = 1 of the recommended curve: its point is G (GB/T 32918.5).
TEST(X509PubkeyDoubleTest, LaysOutTheBlobOfAKnownPoint) {
  // Key d = 1 has public point G, so the curve's own generator coordinates are the expected x and
  // y.
  const CurveParams curve = LoadCurve(920);
  // Pad32 gives the private scalar its 32-byte width before the package builds the key from it and
  // the point.
  UniquePtr<EVP_PKEY> pkey = PackageKey(Pad32(Bn({0x01}).get()), curve.gx, curve.gy);
  ASSERT_TRUE(pkey);
  X509_PUBKEY_DOUBLE* out = nullptr;
  ASSERT_EQ(X509_PUBKEY_DOUBLE_set(&out, pkey.get()), 1);
  // Ownership passes to the smart pointer only after set succeeded, because out stays null on
  // failure.
  PubkeyDoublePtr owner(out);

  // The blob is an eight-byte header, then x, 32 zero bytes, y and another 32 zero bytes: 8 + 32 +
  // 32 + 32 + 32 = 136.
  const std::vector<uint8_t> zeros(32, 0);
  const std::vector<uint8_t> blob =
      Cat({{0x00, 0xB4, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00}, curve.gx, zeros, curve.gy, zeros});
  ASSERT_EQ(blob.size(), 136u);
  EXPECT_EQ(Bytes(Octets(out->tmppubkey)), Bytes(blob));
  EXPECT_EQ(ASN1_INTEGER_get(out->version), 1);
  // Expected DER is SEQUENCE { INTEGER 1, OCTET STRING blob }, built by hand and not by the
  // package's encoder.
  const std::vector<uint8_t> der = Seq({Tlv(0x02, {0x01}), Tlv(0x04, blob)});
  EXPECT_EQ(Bytes(Encode(i2d_X509_PUBKEY_DOUBLE, out)), Bytes(der));
  // Decoding the hand-built DER must give back the same blob, which checks the reader separately
  // from the writer.
  PubkeyDoublePtr back(DecodeAll(d2i_X509_PUBKEY_DOUBLE, X509_PUBKEY_DOUBLE_free, der));
  ASSERT_TRUE(back);
  EXPECT_EQ(Bytes(Octets(back->tmppubkey)), Bytes(blob));
}

TEST(X509PubkeyDoubleTest, ReplacesTheObjectAlreadyStored) {
  // Two fresh keys, so the second call's coordinates almost surely differ from the first's.
  KeyPair first = PackageGeneratedKey();
  KeyPair second = PackageGeneratedKey();
  X509_PUBKEY_DOUBLE* out = nullptr;
  ASSERT_EQ(X509_PUBKEY_DOUBLE_set(&out, first.pkey.get()), 1);
  // The second set on a non-null out must replace the stored structure's contents and not fail.
  ASSERT_EQ(X509_PUBKEY_DOUBLE_set(&out, second.pkey.get()), 1);
  PubkeyDoublePtr owner(out);
  const std::vector<uint8_t> blob = Octets(out->tmppubkey);
  // From the 136-byte layout, x sits at bytes 8 to 40 and y at bytes 72 to 104, after the header,
  // x and 32 zero bytes.
  EXPECT_EQ(Bytes(std::vector<uint8_t>(blob.begin() + 8, blob.begin() + 40)), Bytes(second.x));
  EXPECT_EQ(Bytes(std::vector<uint8_t>(blob.begin() + 72, blob.begin() + 104)), Bytes(second.y));
}

TEST(X509PubkeyDoubleTest, RefusesKeysWithoutAn65OctetPoint) {
  KeyPair key = PackageGeneratedKey();
  // Compressed form shortens the encoded point to 33 octets, so even an otherwise valid key of the
  // right curve must be refused.
  ASSERT_EQ(EVP_PKEY_set_utf8_string_param(key.pkey.get(), OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT,
                                           "compressed"),
            1);
  // A P-384 point is 97 octets uncompressed and an RSA key has no EC point, so neither yields the
  // 65 octets required.
  UniquePtr<EVP_PKEY> p384(EVP_PKEY_Q_keygen(nullptr, "provider=default", "EC", "secp384r1"));
  UniquePtr<EVP_PKEY> rsa(EVP_PKEY_Q_keygen(nullptr, "provider=default", "RSA", static_cast<size_t>(1024)));
  ASSERT_TRUE(p384 && rsa);
  // The null key is cast so the braced list has one element type.
  for (EVP_PKEY* pkey : {key.pkey.get(), p384.get(), rsa.get(), static_cast<EVP_PKEY*>(nullptr)}) {
    X509_PUBKEY_DOUBLE* out = nullptr;
    EXPECT_EQ(X509_PUBKEY_DOUBLE_set(&out, pkey), 0);
    // On refusal nothing may be allocated into out.
    EXPECT_EQ(out, nullptr);
  }
  // A null destination pointer is refused as well.
  EXPECT_EQ(X509_PUBKEY_DOUBLE_set(nullptr, key.pkey.get()), 0);
}

TEST(X509PubkeyDoubleTest, ReadsIndefiniteLength) {
  // 0x5c is only filler; the blob's content is not checked beyond length here.
  const std::vector<uint8_t> blob(136, 0x5c);
  // 30 80 opens a SEQUENCE of indefinite length and the trailing 00 00 is its end-of-contents, so
  // the decoder must accept BER and not only DER.
  const std::vector<uint8_t> ber = Cat({{0x30, 0x80}, Tlv(0x02, {0x01}), Tlv(0x04, blob), {0x00, 0x00}});
  PubkeyDoublePtr read(DecodeAll(d2i_X509_PUBKEY_DOUBLE, X509_PUBKEY_DOUBLE_free, ber));
  ASSERT_TRUE(read);
  EXPECT_EQ(Bytes(Octets(read->tmppubkey)), Bytes(blob));
}

// ---- PFX_SM2 ----

constexpr char kSmData[] = "1.2.156.10197.6.1.4.2.1";
constexpr char kSm4Cbc[] = "1.2.156.10197.1.104";

// One PFX layout: version, the identifier used for both data parts, the encryption algorithm
// identifier, and the byte lengths of the key and certificate strings.
struct PfxCase {
  const char* name;
  long version;
  const char* data_id;
  const char* algorithm;
  size_t key_len, cert_len;
};

// Lets gtest print a case by its name instead of dumping raw bytes.
void PrintTo(const PfxCase& c, std::ostream* os) { *os << c.name; }

// Each version fits one content byte below 0x80, which the hand-built INTEGER at the
// expected-value step relies on; the last case checks that zero-length strings still encode and
// decode.
const PfxCase kPfxCases[] = {
    {"as_the_system_writes_it", 1, kSmData, kSm4Cbc, 48, 420},
    {"version_2_other_identifiers", 2, "1.2.840.113549.1.7.1", "2.16.840.1.101.3.4.1.2", 16, 3},
    {"empty_strings", 0, kSmData, kSm4Cbc, 0, 0},
};

class PfxSm2Test : public ::testing::TestWithParam<PfxCase> {};

TEST_P(PfxSm2Test, BuiltByHandRoundTrips) {
  const PfxCase& c = GetParam();
  // Key and certificate bytes are random-looking content of the case's lengths; only their round
  // trip matters.
  const std::vector<uint8_t> key = RandomBytes(c.key_len, 5);
  const std::vector<uint8_t> cert = RandomBytes(c.cert_len, 6);

  PfxPtr pfx(PFX_SM2_new());
  ASSERT_TRUE(pfx);
  ASSERT_TRUE(ASN1_INTEGER_set(pfx->version, c.version));
  PFX_SM2_PRIVATE_DATA* priv = pfx->privateData;
  PFX_SM2_PUBLIC_DATA* pub = pfx->publicData;
  // The fields are freed before the new objects are stored, so nothing they held is leaked;
  // PFX_SM2_free later releases the replacements along with the rest.
  ASN1_OBJECT_free(priv->dataID);
  ASN1_OBJECT_free(priv->dataEncryptedAlg);
  ASN1_OBJECT_free(pub->dataID);
  priv->dataID = OBJ_txt2obj(c.data_id, 1);
  priv->dataEncryptedAlg = OBJ_txt2obj(c.algorithm, 1);
  pub->dataID = OBJ_txt2obj(c.data_id, 1);
  ASSERT_TRUE(priv->dataID && priv->dataEncryptedAlg && pub->dataID);
  ASSERT_TRUE(ASN1_OCTET_STRING_set(priv->encryptedSM2PrivateKey, key.data(), static_cast<int>(key.size())));
  ASSERT_TRUE(ASN1_OCTET_STRING_set(pub->SM2Certificate, cert.data(), static_cast<int>(cert.size())));

  // The expected encoding is SEQUENCE { INTEGER version, SEQUENCE { id, algorithm, OCTET STRING
  // key }, SEQUENCE { id, OCTET STRING cert } }.
  const std::vector<uint8_t> expected =
      Seq({Tlv(0x02, {static_cast<uint8_t>(c.version)}),
           Seq({OidElement(c.data_id), OidElement(c.algorithm), Tlv(0x04, key)}),
           Seq({OidElement(c.data_id), Tlv(0x04, cert)})});
  const std::vector<uint8_t> der = Encode(i2d_PFX_SM2, pfx.get());
  EXPECT_EQ(Bytes(der), Bytes(expected));

  // Read back from bytes and from a BIO.
  PfxPtr back(DecodeAll(d2i_PFX_SM2, PFX_SM2_free, der));
  // The memory BIO reads der in place, so der must outlive bio, which it does within this scope.
  UniquePtr<BIO> bio(BIO_new_mem_buf(der.data(), static_cast<int>(der.size())));
  PfxPtr from_bio(d2i_SM2_PFX_bio(bio.get(), nullptr));
  for (const PFX_SM2* read : {back.get(), from_bio.get()}) {
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(ASN1_INTEGER_get(read->version), c.version);
    EXPECT_EQ(OidText(read->privateData->dataID), c.data_id);
    EXPECT_EQ(OidText(read->privateData->dataEncryptedAlg), c.algorithm);
    EXPECT_EQ(OidText(read->publicData->dataID), c.data_id);
    EXPECT_EQ(Bytes(Octets(read->privateData->encryptedSM2PrivateKey)), Bytes(key));
    EXPECT_EQ(Bytes(Octets(read->publicData->SM2Certificate)), Bytes(cert));
    // Re-encoding what was read must reproduce der byte for byte, from both read paths.
    EXPECT_EQ(Bytes(Encode(i2d_PFX_SM2, read)), Bytes(der));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PfxSm2Test, ::testing::ValuesIn(kPfxCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PfxSm2RefusalTest, RefusesMalformedContainers) {
  // A well-formed private part and public part, reused below to build each malformed container.
  const std::vector<uint8_t> priv = Seq({OidElement(kSmData), OidElement(kSm4Cbc), Tlv(0x04, {1, 2})});
  const std::vector<uint8_t> pub = Seq({OidElement(kSmData), Tlv(0x04, {3})});
  std::vector<uint8_t> truncated = Seq({Tlv(0x02, {0x01}), priv, pub});
  // Dropping the last byte leaves the outer length one byte past the end of the input.
  truncated.pop_back();
  const std::vector<std::vector<uint8_t>> cases = {
      truncated,
      Seq({Tlv(0x02, {0x01}), pub, priv}),                                        // parts swapped
      Seq({Tlv(0x02, {0x01}), priv}),                                             // no public part
      Seq({Tlv(0x02, {0x01}), Seq({OidElement(kSmData), Tlv(0x04, {1})}), pub}),  // no algorithm
      Seq({Tlv(0x04, {0x01}), priv, pub}),                                        // version not INTEGER
      RandomBytes(64, 9),
  };
  for (const auto& der : cases) {
    // Each malformed input must be refused both by the byte decoder and by the BIO reader; the hex
    // is printed on failure to show which case broke.
    EXPECT_EQ(PfxPtr(DecodeAll(d2i_PFX_SM2, PFX_SM2_free, der)), nullptr) << ToHex(der);
    UniquePtr<BIO> bio(BIO_new_mem_buf(der.data(), static_cast<int>(der.size())));
    EXPECT_EQ(PfxPtr(d2i_SM2_PFX_bio(bio.get(), nullptr)), nullptr) << ToHex(der);
  }
}

// ---- X509_ATTRIBUTE_DOUBLE ----

constexpr char kAttributeOid[] = "1.2.840.113549.1.9.7";  // challengePassword, PKCS #9

// One call to the attribute setter: the type bit passed, the raw bytes, the expected selector or
// -1 for refusal, and the universal tag the bare value should carry when encoded.
struct AttributeCase {
  const char* name;
  int type;
  std::string bytes;
  int arm;      // the selector, or -1: refused
  uint8_t tag;  // the bare value's tag
};

void PrintTo(const AttributeCase& c, std::ostream* os) { *os << c.name; }

// Accepted inputs are exactly one of the OCTET STRING or PRINTABLESTRING bits; other bits, zero,
// and both bits together are refused, as are printable strings holding characters outside the
// PrintableString alphabet such as '@', NUL or 8-bit bytes.
const AttributeCase kAttributeCases[] = {
    {"octet_string", B_ASN1_OCTET_STRING, std::string("\x00\xb4\x00\x00\xff", 5),
     X509_ATTRIBUTE_DOUBLE_TMPPUBKEY, 0x04},
    {"empty_octet_string", B_ASN1_OCTET_STRING, "", X509_ATTRIBUTE_DOUBLE_TMPPUBKEY, 0x04},
    {"printable_string", B_ASN1_PRINTABLESTRING, "Secret (1) = A+b, c-d./:?'",
     X509_ATTRIBUTE_DOUBLE_CHALLEGE_PASSWORD, 0x13},
    {"printable_with_at_sign", B_ASN1_PRINTABLESTRING, "me@bank", -1, 0},
    {"printable_with_nul", B_ASN1_PRINTABLESTRING, std::string("a\0b", 3), -1, 0},
    {"printable_with_8bit", B_ASN1_PRINTABLESTRING, "caf\xc3\xa9", -1, 0},
    {"utf8_type", B_ASN1_UTF8STRING, "abc", -1, 0},
    {"ia5_type", B_ASN1_IA5STRING, "abc", -1, 0},
    {"type_zero", 0, "abc", -1, 0},
    {"both_bits", B_ASN1_OCTET_STRING | B_ASN1_PRINTABLESTRING, "abc", -1, 0},
};

class AttributeDoubleTest : public ::testing::TestWithParam<AttributeCase> {};

TEST_P(AttributeDoubleTest, AppendsTheBareValueOrNothing) {
  const AttributeCase& c = GetParam();
  UniquePtr<ASN1_OBJECT> obj(OBJ_txt2obj(kAttributeOid, 1));
  const auto* bytes = reinterpret_cast<const unsigned char*>(c.bytes.data());
  const int len = static_cast<int>(c.bytes.size());

  // Into no list yet, and onto a list holding one attribute.
  STACK_OF(X509_ATTRIBUTE_DOUBLE)* made = nullptr;
  // made starts null, so this call must create the list itself when it accepts the data.
  const int made_result = X509_ATTRIBUTE_set1_data_double(&made, obj.get(), c.type, bytes, len);
  AttributeListPtr made_owner(made);
  STACK_OF(X509_ATTRIBUTE_DOUBLE)* list = nullptr;
  // The list is seeded with one octet-string attribute of the same bytes; the ASSERT holds for
  // every case, so octet strings accept any bytes, including empty, NUL and 8-bit ones.
  ASSERT_EQ(X509_ATTRIBUTE_set1_data_double(&list, obj.get(), B_ASN1_OCTET_STRING, bytes, len), 1);
  AttributeListPtr list_owner(list);
  const int result = X509_ATTRIBUTE_set1_data_double(&list, obj.get(), c.type, bytes, len);
  // Appending to an existing list keeps the same stack pointer.
  EXPECT_EQ(list, list_owner.get());

  if (c.arm < 0) {
    EXPECT_EQ(made_result, 0);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(result, 0);
    // A refused append leaves the seeded list with its single attribute, and nothing is created
    // into made.
    EXPECT_EQ(sk_X509_ATTRIBUTE_DOUBLE_num(list), 1);
    return;
  }
  ASSERT_EQ(made_result, 1);
  ASSERT_EQ(result, 1);
  ASSERT_EQ(sk_X509_ATTRIBUTE_DOUBLE_num(made), 1);
  ASSERT_EQ(sk_X509_ATTRIBUTE_DOUBLE_num(list), 2);
  // Index 1 is the attribute just appended, after the seeded one at index 0.
  const X509_ATTRIBUTE_DOUBLE* attribute = sk_X509_ATTRIBUTE_DOUBLE_value(list, 1);
  // The selector recorded on building is the case's arm, which differs between the octet-string
  // and printable-string cases.
  EXPECT_EQ(attribute->value->single, c.arm);
  EXPECT_EQ(OidText(attribute->object), kAttributeOid);

  const std::vector<uint8_t> value(c.bytes.begin(), c.bytes.end());
  const std::vector<uint8_t> der = Encode(i2d_X509_ATTRIBUTE_DOUBLE, attribute);
  // The attribute encodes as SEQUENCE { OID, bare value }, with no SET around the value.
  EXPECT_EQ(Bytes(der), Bytes(Seq({OidElement(kAttributeOid), Tlv(c.tag, value)})));

  // Decoding takes the bare value as the ANY arm.
  AttributePtr back(DecodeAll(d2i_X509_ATTRIBUTE_DOUBLE, X509_ATTRIBUTE_DOUBLE_free, der));
  ASSERT_TRUE(back);
  // Whatever arm it was built with, the bare value decodes into the single ANY arm, carrying the
  // tag of the value it holds.
  EXPECT_EQ(back->value->single, X509_ATTRIBUTE_DOUBLE_SINGLE);
  EXPECT_EQ(ASN1_TYPE_get(back->value->value.single), c.tag);
  // Re-encoding the decoded form must still match the original bytes.
  EXPECT_EQ(Bytes(Encode(i2d_X509_ATTRIBUTE_DOUBLE, back.get())), Bytes(der));
}

INSTANTIATE_TEST_SUITE_P(Cases, AttributeDoubleTest, ::testing::ValuesIn(kAttributeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AttributeDoubleArgumentsTest, NullArgumentsChangeNothing) {
  UniquePtr<ASN1_OBJECT> obj(OBJ_txt2obj(kAttributeOid, 1));
  const unsigned char bytes[] = {1, 2, 3};
  STACK_OF(X509_ATTRIBUTE_DOUBLE)* list = nullptr;
  // Each null or negative argument is refused, and none of them may create the list.
  EXPECT_EQ(X509_ATTRIBUTE_set1_data_double(nullptr, obj.get(), B_ASN1_OCTET_STRING, bytes, 3), 0);
  EXPECT_EQ(X509_ATTRIBUTE_set1_data_double(&list, nullptr, B_ASN1_OCTET_STRING, bytes, 3), 0);
  EXPECT_EQ(X509_ATTRIBUTE_set1_data_double(&list, obj.get(), B_ASN1_OCTET_STRING, nullptr, 3), 0);
  // A negative length is refused even though the data pointer is valid.
  EXPECT_EQ(X509_ATTRIBUTE_set1_data_double(&list, obj.get(), B_ASN1_OCTET_STRING, bytes, -1), 0);
  EXPECT_EQ(list, nullptr);
}

// A value wrapped in SET (0x31) decodes into the set arm with one ASN1_TYPE per member, here two
// PrintableStrings.
TEST(AttributeDoubleArgumentsTest, SetFormDecodesAsArmZero) {
  const std::vector<uint8_t> der =
      Seq({OidElement(kAttributeOid), Tlv(0x31, Cat({Tlv(0x13, {'a'}), Tlv(0x13, {'b'})}))});
  AttributePtr read(DecodeAll(d2i_X509_ATTRIBUTE_DOUBLE, X509_ATTRIBUTE_DOUBLE_free, der));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->value->single, X509_ATTRIBUTE_DOUBLE_SET);
  EXPECT_EQ(sk_ASN1_TYPE_num(read->value->value.set), 2);
  EXPECT_EQ(Bytes(Encode(i2d_X509_ATTRIBUTE_DOUBLE, read.get())), Bytes(der));
}

// Values whose identifier the package's ANY decoder reads but does not write
// back (X.690 §8.1.2.4: tags below 31 take the one-octet form; X.680 §8.6:
// universal 0 is reserved) are refused, bare or inside the SET; their
// neighbours with the one-octet form decode and re-encode to themselves.
TEST(AttributeDoubleArgumentsTest, RefusesIdentifiersThatDoNotReadBack) {
  const struct {
    const char* label;
    std::vector<uint8_t> value;
    bool decodes;
  } cases[] = {
      {"universal_0_high_form", {0x1f, 0x00, 0x00}, false},
      {"universal_0", {0x00, 0x00}, false},
      {"integer_high_form", {0x1f, 0x02, 0x01, 0x05}, false},
      {"set_of_universal_0_high_form", Tlv(0x31, {0x1f, 0x00, 0x00}), false},
      {"integer", {0x02, 0x01, 0x05}, true},
      {"set_of_integer", Tlv(0x31, {0x02, 0x01, 0x05}), true},
      {"universal_31_high_form", {0x1f, 0x1f, 0x01, 0x05}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each value is appended bare after the OID inside the outer SEQUENCE.
    const std::vector<uint8_t> der = Seq({OidElement(kAttributeOid), c.value});
    const unsigned char* p = der.data();
    // The decoder is called directly, not through DecodeAll, so the cursor p can be checked after
    // a failure.
    AttributePtr read(d2i_X509_ATTRIBUTE_DOUBLE(nullptr, &p, static_cast<long>(der.size())));
    EXPECT_EQ(read != nullptr, c.decodes);
    if (read) {
      EXPECT_EQ(Bytes(Encode(i2d_X509_ATTRIBUTE_DOUBLE, read.get())), Bytes(der));
    } else {
      // A refused decode must leave the caller's cursor at the start of the input.
      EXPECT_EQ(p, der.data()) << "the cursor moved on failure";
    }
  }
  // The refused decodes queue OpenSSL errors; clearing them keeps them from showing up in later
  // tests.
  ERR_clear_error();
}

}  // namespace
}  // namespace smx::test
