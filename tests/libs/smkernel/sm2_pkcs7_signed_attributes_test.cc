// Signatures over PKCS#7 signed attributes (RFC 2315 §9.3): the attribute
// blocks are written here with the package's object encoder, their digests
// and signatures made by the package (SM3 and SM2 with the identity
// "1234567812345678" set explicitly; SHA-1 and SHA-256 with RSA PKCS #1 v1.5
// by the test PKI's RSA key), always over the block re-tagged as a SET OF.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "crypto/sm/common/unique_ptr.h"
#include "libs/smkernel/SM2PKCS7Signature.h"
#include "tests/libs/smkernel/kernel_test_io.h"
#include "tests/libs/smkernel/sm2_signature_test_util.h"
#include "tests/libs/smkernel/trace_recorder.h"
#include "tests/support/der_writer.h"
#include "tests/support/pki_fixtures.h"

namespace smkernel::test {
namespace {

// Dotted OIDs handed to the verifier. The digest OID picks the hash it computes over the content,
// as the SHA-1 and SHA-256 cases below show.
constexpr char kSm3Oid[] = "1.2.156.10197.1.401";
constexpr char kSm2Sm3Oid[] = "1.2.156.10197.1.501";
constexpr char kSha1Oid[] = "1.3.14.3.2.26";
constexpr char kSha256Oid[] = "2.16.840.1.101.3.4.2.1";
constexpr char kRsaOid[] = "1.2.840.113549.1.1.1";

using smx::test::Cat;
using smx::test::Tlv;

// The OBJECT IDENTIFIER element of a dotted OID, by the package.
Bytes Oid(const char* dotted) {
  // The second argument 1 makes OBJ_txt2obj take only the numeric dotted form, so no name lookup
  // can replace the OID given.
  smx::UniquePtr<ASN1_OBJECT> obj(OBJ_txt2obj(dotted, 1));
  unsigned char* der = nullptr;
  // With der null, i2d_ASN1_OBJECT allocates the buffer itself. It is freed below with
  // OPENSSL_free. A null object gives length 0 instead.
  const int len = obj ? i2d_ASN1_OBJECT(obj.get(), &der) : 0;
  EXPECT_GT(len, 0) << dotted;
  // A failed encoding leaves an empty element and a recorded test failure, instead of a copy from
  // a null pointer.
  Bytes out(der, der + (len > 0 ? len : 0));
  OPENSSL_free(der);
  return out;
}

// Hashes `msg` with the default provider's algorithm of that name. If fetching or digesting fails,
// len stays 0, so the result is empty and the expectation reports the name.
Bytes PackageDigest(const char* name, const Bytes& msg) {
  smx::UniquePtr<EVP_MD> md(EVP_MD_fetch(nullptr, name, "provider=default"));
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EXPECT_TRUE(md && EVP_Digest(msg.data(), msg.size(), out, &len, md.get(), nullptr) == 1) << name;
  return Bytes(out, out + len);
}

// [0] { contentType: data, messageDigest: `digest_value` } with the
// messageDigest SET holding `digest_value` as given (normally 04 len digest).
Bytes SignedAttributes(const Bytes& digest_value, uint8_t tag = 0xA0) {
  // The first attribute: the contentType OID with a SET holding the data OID. It is the same for
  // every block in this file.
  const Bytes content_type =
      Tlv(0x30, Cat({Oid("1.2.840.113549.1.9.3"), Tlv(0x31, Oid("1.2.840.113549.1.7.1"))}));
  const Bytes message_digest = Tlv(0x30, Cat({Oid("1.2.840.113549.1.9.4"), Tlv(0x31, digest_value)}));
  // 0xA0 is the implicit [0] tag the signed data carries. ABlockNotTaggedA0IsRefused passes 0x31
  // to build a block that already is a SET OF.
  return Tlv(tag, Cat({content_type, message_digest}));
}

// What is signed: the block as a SET OF (RFC 2315 §9.3).
Bytes AsSetOf(Bytes block) {
  // Only the first octet changes, and every length stays the same. So the signed bytes differ from
  // the block only in the tag. The block must not be empty.
  block[0] = 0x31;
  return block;
}

smx::UniquePtr<EVP_PKEY> RsaKey() {
  const Bytes pem = smx::test::PkiBytes("rsa_ee.key.pem");
  smx::UniquePtr<BIO> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  // No pass phrase or callback is given, so the PEM must read without one. On failure the result
  // is null, and the caller's ASSERT_TRUE stops the test.
  return smx::UniquePtr<EVP_PKEY>(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

// Signs `msg` with `key` and the hash named by `md`. Nothing sets the RSA padding, so the default
// PKCS #1 v1.5 applies.
Bytes PackageRsaSign(EVP_PKEY* key, const char* md, const Bytes& msg) {
  smx::UniquePtr<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
  size_t len = 0;
  // The first EVP_DigestSign has no output buffer and only sets len to the largest signature size.
  // The second call writes the signature and sets len to its real length.
  if (!ctx || EVP_DigestSignInit_ex(ctx.get(), nullptr, md, nullptr, "provider=default", key, nullptr) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &len, msg.data(), msg.size()) != 1) {
    ADD_FAILURE() << "the package's RSA signing failed";
    // An empty signature then fails the caller's OK expectation as well.
    return {};
  }
  Bytes sig(len);
  EXPECT_EQ(EVP_DigestSign(ctx.get(), sig.data(), &len, msg.data(), msg.size()), 1);
  sig.resize(len);
  return sig;
}

// Passes each buffer with its size cast to int. The two zero arguments after the OIDs are the same
// in every call in this file.
QUZO_RESULT Verify(const Bytes& cert, const Bytes& signature, const Bytes& content, const char* digest_oid,
                   const char* encryption_oid, const Bytes& attributes) {
  return VerifySignature_PKCS7WithSignedAttributes(
      cert.data(), static_cast<int>(cert.size()), signature.data(), static_cast<int>(signature.size()),
      content.data(), static_cast<int>(content.size()), digest_oid, 0, encryption_oid, 0, attributes.data(),
      static_cast<int>(attributes.size()));
}

const Bytes& Content() {
  // Static, so every test hashes and signs the same 107 seeded octets.
  static const Bytes content = SeededBytes(777, 107);
  return content;
}

TEST(SignedAttributes, AnSm2SignatureWithZOverTheAttributesVerifies) {
  PkiSm2Key key = LoadPkiSm2Key("sm2_ee_sign");
  const Bytes attributes = SignedAttributes(Tlv(0x04, PackageDigest("SM3", Content())));
  // true signs with Z. The block is re-tagged as a SET OF first, as the verifier expects.
  const Bytes rs = PackageSignRs(key.pkey.get(), AsSetOf(attributes), true);
  // Both the raw r || s and its DER are taken, with either certificate form.
  for (const Bytes& signature : {rs, RsToDer(rs)}) {
    EXPECT_EQ(Verify(key.cert_der, signature, Content(), kSm3Oid, kSm2Sm3Oid, attributes), QUZO_OK);
    // The PEM certificate with a second encryption OID verifies too. So each of the two
    // certificate forms is tried with a different OID.
    EXPECT_EQ(Verify(key.cert_pem, signature, Content(), kSm3Oid, "1.2.156.10197.1.301.1", attributes),
              QUZO_OK);
  }
  // Always with Z: a signature of SM3 of the attributes alone fails, and so
  // does one over the attributes as they are tagged in the signed data.
  const Bytes no_z = PackageSignRs(key.pkey.get(), AsSetOf(attributes), false);
  EXPECT_EQ(Verify(key.cert_der, no_z, Content(), kSm3Oid, kSm2Sm3Oid, attributes), QUZO_E_FAIL);
  const Bytes as_tagged = PackageSignRs(key.pkey.get(), attributes, true);
  // Signed over the [0]-tagged block as stored. This fails, so the verifier must hash the
  // re-tagged form, not the bytes it was given.
  EXPECT_EQ(Verify(key.cert_der, as_tagged, Content(), kSm3Oid, kSm2Sm3Oid, attributes), QUZO_E_FAIL);
  Bytes flipped = rs;
  // In the 32 + 32 octet r || s, octet 40 lies in s. A one-bit change there must fail.
  flipped[40] ^= 0x04;
  EXPECT_EQ(Verify(key.cert_der, flipped, Content(), kSm3Oid, kSm2Sm3Oid, attributes), QUZO_E_FAIL);
}

struct RsaCase {
  const char* name;
  const char* md;
  const char* digest_oid;
  // The expected hash size, checked before signing, so the md name is known to give the hash the
  // digest OID names.
  size_t digest_len;
};

const RsaCase kRsaCases[] = {
    {"Sha1", "SHA1", kSha1Oid, 20},
    {"Sha256", "SHA256", kSha256Oid, 32},
};

class SignedAttributesRsaTest : public ::testing::TestWithParam<RsaCase> {};

TEST_P(SignedAttributesRsaTest, AnRsaSignatureVerifiesWithTheDigestOidsHash) {
  const RsaCase& c = GetParam();
  const smx::UniquePtr<EVP_PKEY> key = RsaKey();
  ASSERT_TRUE(key);
  const Bytes cert = smx::test::PkiBytes("rsa_ee.der");
  const Bytes digest = PackageDigest(c.md, Content());
  ASSERT_EQ(digest.size(), c.digest_len);
  const Bytes attributes = SignedAttributes(Tlv(0x04, digest));
  const Bytes signature = PackageRsaSign(key.get(), c.md, AsSetOf(attributes));
  EXPECT_EQ(Verify(cert, signature, Content(), c.digest_oid, kRsaOid, attributes), QUZO_OK);
  Bytes flipped = signature;
  // Any result other than OK is accepted for a corrupted RSA signature. No particular code is
  // required.
  flipped[5] ^= 0x01;
  EXPECT_NE(Verify(cert, flipped, Content(), c.digest_oid, kRsaOid, attributes), QUZO_OK);
}

// The name lambda makes the test names end in Sha1 and Sha256.
INSTANTIATE_TEST_SUITE_P(Digests, SignedAttributesRsaTest, ::testing::ValuesIn(kRsaCases),
                         [](const ::testing::TestParamInfo<RsaCase>& info) { return info.param.name; });

// A messageDigest that does not hold the content's hash is refused before
// any signature work: the signature and certificate here are junk.
TEST(SignedAttributes, AWrongDigestIsRefusedFirst) {
  // The certificate and signature are three junk octets. A refusal with QUZO_E_BAD_DIGEST
  // therefore shows the digest is compared before either is parsed.
  const Bytes junk = {1, 2, 3};
  const Bytes sm3 = PackageDigest("SM3", Content());
  Bytes other_content = Content();
  // One appended zero octet changes the content, so its SM3 hash no longer matches the stored one.
  other_content.push_back(0);
  const Bytes attributes = SignedAttributes(Tlv(0x04, sm3));
  EXPECT_EQ(Verify(junk, junk, other_content, kSm3Oid, kSm2Sm3Oid, attributes), QUZO_E_BAD_DIGEST);
  // A value of other than hash length + 2 octets.
  const Bytes short_value = SignedAttributes(Tlv(0x04, Bytes(sm3.begin(), sm3.end() - 1)));
  EXPECT_EQ(Verify(junk, junk, Content(), kSm3Oid, kSm2Sm3Oid, short_value), QUZO_E_BAD_DIGEST);
  // 34 octets plus a trailing 05 00 gives 36. So a correct OCTET STRING followed by anything is
  // refused as well.
  const Bytes long_value = SignedAttributes(Cat({Tlv(0x04, sm3), Bytes{0x05, 0x00}}));
  EXPECT_EQ(Verify(junk, junk, Content(), kSm3Oid, kSm2Sm3Oid, long_value), QUZO_E_BAD_DIGEST);
  // A SHA-1 digest where the digest OID says SM3.
  const Bytes sha1 = SignedAttributes(Tlv(0x04, PackageDigest("SHA1", Content())));
  // The value is 22 octets, not 34, and holds another hash. Both differ from what the SM3 OID
  // requires.
  EXPECT_EQ(Verify(junk, junk, Content(), kSm3Oid, kSm2Sm3Oid, sha1), QUZO_E_BAD_DIGEST);
}

// The messageDigest value must be an OCTET STRING (RFC 2985 §5.4.2): each
// block below is signed correctly by the package and holds the right hash,
// so only the value's tag decides.
struct DigestHeaderCase {
  const char* name;
  uint8_t tag;
  // The code expected for a block whose messageDigest value carries `tag`.
  QUZO_RESULT result;
};

// Every case holds the same 32 hash octets under a different tag. Only 0x04 passes.
const DigestHeaderCase kDigestHeaders[] = {
    {"OctetString", 0x04, QUZO_OK},
    {"PrintableString", 0x13, QUZO_E_BAD_DIGEST},
    {"Null", 0x05, QUZO_E_BAD_DIGEST},
};

class SignedAttributesDigestHeaderTest : public ::testing::TestWithParam<DigestHeaderCase> {};

TEST_P(SignedAttributesDigestHeaderTest, OnlyAnOctetStringOfTheHashVerifies) {
  const DigestHeaderCase& c = GetParam();
  PkiSm2Key& key = SharedPkiSm2Key("sm2_ee_sign");
  const Bytes sm3 = PackageDigest("SM3", Content());
  const Bytes attributes = SignedAttributes(Tlv(c.tag, sm3));
  const Bytes rs = PackageSignRs(key.pkey.get(), AsSetOf(attributes), true);
  // Checks the signature with the package first. A refusal below can then come only from the
  // value's tag.
  ASSERT_TRUE(PackageVerifyRs(key.pkey.get(), AsSetOf(attributes), rs, true));
  // Cleared so HasStepLine sees only the steps of the next call.
  ClearTraceRecords();
  EXPECT_EQ(Verify(key.cert_der, rs, Content(), kSm3Oid, kSm2Sm3Oid, attributes), c.result);
  if (c.result == QUZO_E_BAD_DIGEST) {
    EXPECT_TRUE(HasStepLine("VerifySignature_PKCS7WithSignedAttributes",
                            "Compare signed attributes message digest", "true"));
  }
}

INSTANTIATE_TEST_SUITE_P(Headers, SignedAttributesDigestHeaderTest, ::testing::ValuesIn(kDigestHeaders),
                         [](const ::testing::TestParamInfo<DigestHeaderCase>& info) {
                           return info.param.name;
                         });

TEST(SignedAttributes, ABlockNotTaggedA0IsRefused) {
  PkiSm2Key key = LoadPkiSm2Key("sm2_ee_sign");
  const Bytes attributes = SignedAttributes(Tlv(0x04, PackageDigest("SM3", Content())), 0x31);
  // Signed as it stands, which is already a SET OF. The signature itself would be right, so only
  // the tag check can refuse the block.
  const Bytes rs = PackageSignRs(key.pkey.get(), attributes, true);
  ClearTraceRecords();
  EXPECT_EQ(Verify(key.cert_der, rs, Content(), kSm3Oid, kSm2Sm3Oid, attributes), QUZO_E_BAD_PKCS7);
  // The recorded step names the failed condition, so this pins the tag check as the cause.
  EXPECT_TRUE(HasStepLine("VerifySignature_PKCS7WithSignedAttributes", "Check signed attributes tag",
                          "0xA0 != pbySignedAttrsDup[0]"));
}

TEST(SignedAttributes, AnUnknownDigestOidIsRefused) {
  const Bytes junk = {1, 2, 3};
  const Bytes attributes = SignedAttributes(Tlv(0x04, PackageDigest("SM3", Content())));
  ClearTraceRecords();
  // An OID unknown to OBJ_txt2nid is refused before the junk certificate is used.
  EXPECT_EQ(Verify(junk, junk, Content(), "1.2.3.4.5", kSm2Sm3Oid, attributes), QUZO_E_BAD_ALGID);
  EXPECT_TRUE(
      HasStepLine("VerifySignature_PKCS7WithSignedAttributes", "OBJ_txt2nid", "NID_undef == nHashNID"));
}

TEST(SignedAttributes, ABlockWithoutMessageDigestIsRefused) {
  const Bytes junk = {1, 2, 3};
  // A [0] block with the contentType attribute and no messageDigest attribute.
  const Bytes only_type =
      Tlv(0xA0, Tlv(0x30, Cat({Oid("1.2.840.113549.1.9.3"), Tlv(0x31, Oid("1.2.840.113549.1.7.1"))})));
  EXPECT_EQ(Verify(junk, junk, Content(), kSm3Oid, kSm2Sm3Oid, only_type), QUZO_E_BAD_ASN1);
  // Three octets that are no [0] block at all give the same code.
  EXPECT_EQ(Verify(junk, junk, Content(), kSm3Oid, kSm2Sm3Oid, junk), QUZO_E_BAD_ASN1);
}

TEST(SignedAttributes, NullArgumentsAreRefused) {
  const Bytes junk = {1, 2, 3};
  const Bytes attributes = SignedAttributes(Tlv(0x04, PackageDigest("SM3", Content())));
  // The certificate is null, with a nonzero length.
  EXPECT_EQ(VerifySignature_PKCS7WithSignedAttributes(nullptr, 3, junk.data(), 3, nullptr, 0, kSm3Oid, 0,
                                                      kSm2Sm3Oid, 0, attributes.data(),
                                                      static_cast<int>(attributes.size())),
            QUZO_E_INVALIDARG);
  // The digest OID is null, and everything else is as in the first call.
  EXPECT_EQ(VerifySignature_PKCS7WithSignedAttributes(junk.data(), 3, junk.data(), 3, nullptr, 0, nullptr, 0,
                                                      kSm2Sm3Oid, 0, attributes.data(),
                                                      static_cast<int>(attributes.size())),
            QUZO_E_INVALIDARG);
  // The attributes are null with length 0.
  EXPECT_EQ(VerifySignature_PKCS7WithSignedAttributes(junk.data(), 3, junk.data(), 3, nullptr, 0, kSm3Oid, 0,
                                                      kSm2Sm3Oid, 0, nullptr, 0),
            QUZO_E_INVALIDARG);
}

}  // namespace
}  // namespace smkernel::test
