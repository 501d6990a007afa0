// The signed-data codec against the package: RSA signed data we write (the
// signature made with the package, "provider=default") verifies with its
// PKCS7_verify and with `openssl cms -verify`; what `openssl cms -sign` and
// `openssl smime -sign` write, our readers take apart into pieces that the
// package's own verification accepts; DecodeRSAPKCS7Signature reads types 22
// and 930.
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "crypto/sm/common/unique_ptr.h"
#include "crypto/sm/objects/sm_nids.h"
#include "libs/smkernel/PKCS7Signature.h"
#include "libs/smkernel/PKCS7SignatureAttributes.h"
#include "libs/smkernel/PKCS7SignatureReaders.h"
#include "tests/libs/smkernel/pkcs7_signature_test_util.h"
#include "tests/support/openssl_fixtures.h"
#include "tests/support/pki_fixtures.h"
#include "tests/support/vector_file.h"

namespace smkernel::test {
namespace {

// The same 3000 content bytes are signed, embedded or supplied, and compared in every case in this
// file. The SM case uses only the first 100 of them.
const Bytes kContent = SeededBytes(3000, 77);
constexpr char kContentTypeAttrOid[] = "1.2.840.113549.1.9.3";
constexpr char kMessageDigestOid[] = "1.2.840.113549.1.9.4";

// Loads rsa_ee's private key with the default provider. It returns null if the PEM does not read,
// which the callers assert against.
smx::UniquePtr<EVP_PKEY> RsaKey() {
  const Bytes pem = smx::test::PkiBytes("rsa_ee.key.pem");
  smx::UniquePtr<BIO> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return smx::UniquePtr<EVP_PKEY>(
      PEM_read_bio_PrivateKey_ex(bio.get(), nullptr, nullptr, nullptr, nullptr, "provider=default"));
}

// Parses one DER certificate and returns null if the bytes do not decode as one.
smx::UniquePtr<X509> CertOf(const Bytes& der) {
  const unsigned char* p = der.data();
  return smx::UniquePtr<X509>(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

// On a digest failure the test is marked failed and an empty vector is returned, so the
// comparisons that follow fail instead of crashing.
Bytes Sha256(const Bytes& data) {
  const std::optional<Bytes> digest = PackageDigest("SHA256", "provider=default", data);
  EXPECT_TRUE(digest.has_value());
  return digest.value_or(Bytes{});
}

// RSA PKCS #1 v1.5 with SHA-256 by the package.
Bytes RsaSign(EVP_PKEY* key, const Bytes& message) {
  // Uses the two-call form of EVP_DigestSign. The first call, with no output buffer, gives the
  // maximum length; the second signs; the resize keeps the length actually written.
  smx::UniquePtr<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
  size_t len = 0;
  if (EVP_DigestSignInit_ex(ctx.get(), nullptr, "SHA256", nullptr, "provider=default", key, nullptr) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &len, message.data(), message.size()) != 1) {
    ADD_FAILURE() << "EVP_DigestSign";
    return {};
  }
  Bytes sig(len);
  EXPECT_EQ(EVP_DigestSign(ctx.get(), sig.data(), &len, message.data(), message.size()), 1);
  sig.resize(len);
  return sig;
}

// Returns true only when both the init and the verify return 1. Errors, which can come back as 0
// or negative values, count as not verifying.
bool RsaVerifies(EVP_PKEY* key, const Bytes& message, const Bytes& sig) {
  smx::UniquePtr<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
  return EVP_DigestVerifyInit_ex(ctx.get(), nullptr, "SHA256", nullptr, "provider=default", key, nullptr) ==
             1 &&
         EVP_DigestVerify(ctx.get(), sig.data(), sig.size(), message.data(), message.size()) == 1;
}

// RFC 5652 §5.4: signed attributes are signed as the DER of a SET OF.
Bytes AsSet(Bytes block) {
  // Only the first byte is rewritten, from [0] (0xA0) to SET (0x31), so this relies on a one-byte
  // identifier. The length and content are unchanged, and an empty block stays empty.
  if (!block.empty()) block[0] = 0x31;
  return block;
}

// with_attributes selects whether a signed-attributes block is present and the signature covers
// it. attached selects whether the content is carried inside the signed data.
struct VerifyCase {
  const char* name;
  bool with_attributes;
  bool attached;
};

class Pkcs7RsaVerifyTest : public ::testing::TestWithParam<VerifyCase> {};

// Signs with the package, encodes with Encode_PKCS7Signature, then checks that PKCS7_verify,
// `openssl cms -verify` and DecodeRSAPKCS7Signature all accept the result and return the content,
// signer and signature.
TEST_P(Pkcs7RsaVerifyTest, ThePackageVerifiesWhatWeWrite) {
  const VerifyCase& c = GetParam();
  const smx::UniquePtr<EVP_PKEY> key = RsaKey();
  ASSERT_NE(key, nullptr);
  // contentType before messageDigest: the order DER gives the SET OF.
  const Bytes type_value = OidTlv(kDataOid);
  // The messageDigest value is the OCTET STRING of the content's SHA-256: 32 content bytes, 34
  // with tag and length.
  const Bytes digest_value = Tlv(0x04, Sha256(kContent));
  NodeEx* type_attr = nullptr;
  NodeEx* digest_attr = nullptr;
  ASSERT_EQ(ConstructNode_Attribute(kContentTypeAttrOid, type_value.data(),
                                    static_cast<int>(type_value.size()), &type_attr),
            QUZO_OK);
  ASSERT_EQ(ConstructNode_Attribute(kMessageDigestOid, digest_value.data(),
                                    static_cast<int>(digest_value.size()), &digest_attr),
            QUZO_OK);
  // ConstructNode_SignedAttributes takes both nodes from this vector.
  std::vector<NodeEx*> attributes = {type_attr, digest_attr};
  NodeEx* block = nullptr;
  ASSERT_EQ(ConstructNode_SignedAttributes(&attributes, &block), QUZO_OK);
  // Hand-written copy of the block the builder should produce. The signature is made over this
  // copy, so verification only passes if the encoder writes exactly these bytes.
  const Bytes block_der =
      Tlv(0xA0, Cat({Tlv(0x30, Cat({OidTlv(kContentTypeAttrOid), Tlv(0x31, type_value)})),
                     Tlv(0x30, Cat({OidTlv(kMessageDigestOid), Tlv(0x31, digest_value)}))}));
  // The block is owned here until the encoder has it. Without attributes it is freed at once, and
  // a null block is passed.
  std::unique_ptr<NodeEx> block_owner(block);
  if (!c.with_attributes) block_owner.reset();
  // Without signed attributes, the signature covers the content itself rather than the attribute
  // SET.
  const Bytes signature = RsaSign(key.get(), c.with_attributes ? AsSet(block_der) : kContent);

  const Bytes cert = smx::test::PkiBytes("rsa_ee.pem");
  u8* der = nullptr;
  int der_len = 0;
  // The flags and the block come from the case. The raw RSA signature is written in an OCTET
  // STRING. Detached content is left out of the output but still passed in.
  ASSERT_EQ(Encode_PKCS7Signature(cert.data(), static_cast<int>(cert.size()), kContent.data(),
                                  static_cast<int>(kContent.size()), nullptr, c.attached, kSignedDataOid,
                                  kDataOid, kSha256Oid, block_owner.get(), kRsaEncryptionOid,
                                  signature.data(), static_cast<int>(signature.size()),
                                  PKCS7_SIGNATURE_OCTET_STRING, nullptr, &der, &der_len, nullptr, nullptr),
            QUZO_OK);
  (void)block_owner.release();
  // The encoder's buffer is copied and then freed with delete[]. `written` keeps the bytes for the
  // three readers.
  const Bytes written(der, der + der_len);
  delete[] der;

  const unsigned char* p = written.data();
  const smx::UniquePtr<PKCS7> p7(d2i_PKCS7(nullptr, &p, der_len));
  ASSERT_NE(p7, nullptr);
  // For detached data, PKCS7_verify gets the content through this BIO. For attached data `in` is
  // null and the embedded content is used.
  smx::UniquePtr<BIO> in(c.attached ? nullptr
                                    : BIO_new_mem_buf(kContent.data(), static_cast<int>(kContent.size())));
  smx::UniquePtr<BIO> out(BIO_new(BIO_s_mem()));
  // PKCS7_NOVERIFY skips building the signer's chain, since no store is passed. PKCS7_BINARY stops
  // line-ending translation, so the output can be compared byte for byte.
  EXPECT_EQ(PKCS7_verify(p7.get(), nullptr, nullptr, in.get(), out.get(), PKCS7_NOVERIFY | PKCS7_BINARY), 1);
  char* out_data = nullptr;
  // BIO_get_mem_data returns a pointer into the BIO's own memory, which stays valid while `out`
  // lives.
  const long out_len = BIO_get_mem_data(out.get(), &out_data);
  EXPECT_EQ(Bytes(out_data, out_data + out_len), kContent);

  // The command line, too.
  const smx::test::TempDir dir;
  ASSERT_TRUE(smx::test::WriteFileBytes(dir.File("p7.der"), written));
  ASSERT_TRUE(smx::test::WriteFileBytes(dir.File("content"), kContent));
  // -noverify and -binary play the same roles as the two flags given to PKCS7_verify above.
  std::vector<std::string> args = {"cms",  "-verify",          "-inform",   "DER",
                                   "-in",  dir.File("p7.der"), "-noverify", "-binary",
                                   "-out", dir.File("out")};
  if (!c.attached) args.insert(args.end(), {"-content", dir.File("content")});
  std::string log;
  // The command's log is printed only when it fails.
  ASSERT_TRUE(smx::test::RunOpenssl(args, &log)) << log;
  EXPECT_EQ(smx::test::ReadFileBytes(dir.File("out")), kContent);

  // And the package-based reader.
  X509* signer = nullptr;
  int digest_nid = 0;
  u8* encrypted = nullptr;
  int encrypted_len = 0;
  u8* content = nullptr;
  // content_len starts at -1, so a reader that leaves it untouched still gives an empty comparison
  // below, because then `content` is null.
  int content_len = -1;
  ASSERT_EQ(DecodeRSAPKCS7Signature(written.data(), der_len, &signer, &digest_nid, &encrypted, &encrypted_len,
                                    &content, &content_len),
            QUZO_OK);
  // The reader hands out a certificate that this test must free, so it is owned here.
  const smx::UniquePtr<X509> signer_owner(signer);
  EXPECT_EQ(X509_cmp(signer, smx::test::PkiCert("rsa_ee.der").get()), 0);
  EXPECT_EQ(digest_nid, NID_sha256);
  EXPECT_EQ(Bytes(encrypted, encrypted + encrypted_len), signature);
  // For detached data the reader returns no content, either null or empty, which is compared as
  // empty bytes.
  EXPECT_EQ(content == nullptr ? Bytes{} : Bytes(content, content + content_len),
            c.attached ? kContent : Bytes{});
  delete[] encrypted;
  delete[] content;
}

// The four combinations of with or without signed attributes and attached or detached content.
INSTANTIATE_TEST_SUITE_P(Cases, Pkcs7RsaVerifyTest,
                         ::testing::Values(VerifyCase{"attributes_attached", true, true},
                                           VerifyCase{"attributes_detached", true, false},
                                           VerifyCase{"content_attached", false, true},
                                           VerifyCase{"content_detached", false, false}),
                         [](const ::testing::TestParamInfo<VerifyCase>& info) { return info.param.name; });

struct PackageCase {
  const char* name;
  std::vector<std::string> command;  // before the common arguments
  bool attached;
};

class Pkcs7PackageWrittenTest : public ::testing::TestWithParam<PackageCase> {};

// The package's command line writes the signed data. ParseMemory splits it into pieces, and the
// pieces are checked by hash and by an RSA verify. The FILE reader and DecodeRSAPKCS7Signature are
// then compared with them.
TEST_P(Pkcs7PackageWrittenTest, ReadersTakeItApart) {
  const PackageCase& c = GetParam();
  const smx::test::TempDir dir;
  ASSERT_TRUE(smx::test::WriteFileBytes(dir.File("content"), kContent));
  std::vector<std::string> args = c.command;
  // These arguments are common to every case: binary content, rsa_ee as signer, SHA-256 and DER
  // output.
  args.insert(args.end(), {"-binary", "-in", dir.File("content"), "-signer", smx::test::PkiPath("rsa_ee.pem"),
                           "-inkey", smx::test::PkiPath("rsa_ee.key.pem"), "-md", "sha256", "-outform", "DER",
                           "-out", dir.File("p7.der")});
  std::string log;
  ASSERT_TRUE(smx::test::RunOpenssl(args, &log)) << log;
  const std::optional<Bytes> der = smx::test::ReadFileBytes(dir.File("p7.der"));
  ASSERT_TRUE(der.has_value());

  const ParseOutcome read = ParseMemory(*der);
  ASSERT_EQ(read.result, QUZO_OK);
  EXPECT_EQ(read.pieces.cert, smx::test::PkiBytes("rsa_ee.der"));
  EXPECT_EQ(read.pieces.content, c.attached ? kContent : Bytes{});
  EXPECT_EQ(read.pieces.digest_oid, kSha256Oid);
  // Neither command writes unsigned attributes.
  EXPECT_TRUE(read.pieces.unsigned_attributes.empty());
  // The pieces are what was signed: the messageDigest attribute holds the
  // content's digest, and the signature verifies over the attributes.
  u8* values = nullptr;
  int values_len = 0;
  ASSERT_EQ(ParseSignedUnsignedAttributes(read.pieces.signed_attributes.data(),
                                          static_cast<int>(read.pieces.signed_attributes.size()),
                                          kMessageDigestOid, &values, &values_len),
            QUZO_OK);
  // The found value keeps its OCTET STRING tag and length, so it is compared with the full TLV.
  EXPECT_EQ(Bytes(values, values + values_len), Tlv(0x04, Sha256(kContent)));
  delete[] values;
  const smx::UniquePtr<X509> cert = CertOf(read.pieces.cert);
  ASSERT_NE(cert, nullptr);
  // Verifying over the block turned back into a SET shows that the reader returns exactly the
  // signed attribute bytes and the raw signature.
  EXPECT_TRUE(
      RsaVerifies(X509_get0_pubkey(cert.get()), AsSet(read.pieces.signed_attributes), read.pieces.signature));

  // The same DER is read through a FILE, with 11 as the position argument, as in
  // TheFileReaderStartsWhereTheStreamIs. The FILE reader accepts attached content, including the
  // streamed BER case, and gives the same pieces. It refuses detached content.
  const ParseOutcome from_file = ParseFile(*der, 11);
  if (c.attached) {
    ASSERT_EQ(from_file.result, QUZO_OK);
    EXPECT_EQ(from_file.pieces, read.pieces);
  } else {
    EXPECT_EQ(from_file.result, QUZO_E_BAD_PKCS7);
  }

  int digest_nid = 0;
  u8* encrypted = nullptr;
  int encrypted_len = 0;
  // Signer and content are not requested here: their output pointers are null, and the call still
  // succeeds.
  ASSERT_EQ(DecodeRSAPKCS7Signature(der->data(), static_cast<int>(der->size()), nullptr, &digest_nid,
                                    &encrypted, &encrypted_len, nullptr, nullptr),
            QUZO_OK);
  EXPECT_EQ(digest_nid, NID_sha256);
  EXPECT_EQ(Bytes(encrypted, encrypted + encrypted_len), read.pieces.signature);
  delete[] encrypted;
}

// The -stream case makes the command write BER with indefinite lengths, so the readers meet
// non-DER input from a real producer.
INSTANTIATE_TEST_SUITE_P(
    Commands, Pkcs7PackageWrittenTest,
    ::testing::Values(PackageCase{"cms_attached", {"cms", "-sign", "-nodetach"}, true},
                      PackageCase{"cms_detached", {"cms", "-sign"}, false},
                      PackageCase{"cms_streamed_ber", {"cms", "-sign", "-nodetach", "-stream"}, true},
                      PackageCase{"smime_attached", {"smime", "-sign", "-nodetach"}, true},
                      PackageCase{"smime_detached", {"smime", "-sign"}, false}),
    [](const ::testing::TestParamInfo<PackageCase>& info) { return info.param.name; });

TEST(Pkcs7LibraryReaderTest, ReadsTheSmSignedDataType) {
  // r || s with r from 0x80 up; the package's own DER of it is the expected
  // encrypted digest of the OCTET STRING form.
  const Bytes rs = Cat({Bytes{0xA1}, SeededBytes(31, 5), Bytes{0x00, 0x44}, SeededBytes(30, 6)});
  // Builds r and s from the two 32-byte halves. In i2d's DER, r, which starts with 0xA1, gets a
  // leading 0x00 (33 content bytes). s, which starts with 0x00 0x44, loses its leading zero (31
  // content bytes).
  smx::UniquePtr<ECDSA_SIG> sig(ECDSA_SIG_new());
  ASSERT_EQ(
      ECDSA_SIG_set0(sig.get(), BN_bin2bn(rs.data(), 32, nullptr), BN_bin2bn(rs.data() + 32, 32, nullptr)),
      1);
  unsigned char* sig_der = nullptr;
  // With a null output pointer, i2d_ECDSA_SIG allocates the buffer itself, and it is then freed
  // with OPENSSL_free.
  const int sig_len = i2d_ECDSA_SIG(sig.get(), &sig_der);
  ASSERT_GT(sig_len, 0);
  const Bytes expected(sig_der, sig_der + sig_len);
  OPENSSL_free(sig_der);

  const Bytes cert = smx::test::PkiBytes("sm2_ee_sign.der");
  // Encodes the same r and s twice: once wrapped in an OCTET STRING, and once as a bare SEQUENCE
  // where PKCS #7 expects an OCTET STRING.
  for (const unsigned long form : {PKCS7_SIGNATURE_SM2_Q1_OCTET_STRING, PKCS7_SIGNATURE_SM2_Q1}) {
    u8* der = nullptr;
    int der_len = 0;
    // Attached, with the first 100 content bytes, no attribute block, and the 64-byte r || s as
    // the signature input.
    ASSERT_EQ(Encode_PKCS7Signature(cert.data(), static_cast<int>(cert.size()), kContent.data(), 100, nullptr,
                                    true, kSmSignedDataOid, kSmDataOid, kSm3Oid, nullptr, kSm2Sm3Oid,
                                    rs.data(), 64, form, nullptr, &der, &der_len, nullptr, nullptr),
              QUZO_OK);
    const Bytes written(der, der + der_len);
    delete[] der;
    X509* signer = nullptr;
    int digest_nid = 0;
    u8* encrypted = nullptr;
    int encrypted_len = 0;
    u8* content = nullptr;
    int content_len = 0;
    const QUZO_RESULT result = DecodeRSAPKCS7Signature(written.data(), der_len, &signer, &digest_nid,
                                                       &encrypted, &encrypted_len, &content, &content_len);
    if (form == PKCS7_SIGNATURE_SM2_Q1) {
      // A SEQUENCE where PKCS #7 has an OCTET STRING: the package refuses it.
      EXPECT_EQ(result, QUZO_E_BAD_PKCS7);
      EXPECT_EQ(signer, nullptr);
      continue;
    }
    ASSERT_EQ(result, QUZO_OK);
    const smx::UniquePtr<X509> signer_owner(signer);
    EXPECT_EQ(X509_cmp(signer, smx::test::PkiCert("sm2_ee_sign.der").get()), 0);
    // The SM type's digest algorithm comes back as the package's NID for SM3.
    EXPECT_EQ(digest_nid, smx::NID_ChinaSM3);
    // The encrypted digest handed out is the OCTET STRING's content, which equals the package's
    // own DER of (r, s).
    EXPECT_EQ(Bytes(encrypted, encrypted + encrypted_len), expected);
    EXPECT_EQ(Bytes(content, content + content_len), Bytes(kContent.begin(), kContent.begin() + 100));
    delete[] encrypted;
    delete[] content;
  }
}

TEST(Pkcs7LibraryReaderTest, RefusesWhatIsNoSignedData) {
  // ContentInfo of type data (RFC 2315 §8).
  const Bytes data = Tlv(0x30, Cat({OidTlv(kDataOid), Tlv(0xA0, Tlv(0x04, {'h', 'i'}))}));
  // Three inputs are refused: a ContentInfo of type data, an empty SEQUENCE, and a lone OCTET
  // STRING. Each is well-formed DER but not signed data.
  const std::vector<Bytes> refused = {data, Bytes{0x30, 0x00}, Bytes{0x04, 0x01, 0x00}};
  for (const Bytes& der : refused) {
    X509* signer = nullptr;
    u8* encrypted = nullptr;
    int encrypted_len = 0;
    EXPECT_EQ(DecodeRSAPKCS7Signature(der.data(), static_cast<int>(der.size()), &signer, nullptr, &encrypted,
                                      &encrypted_len, nullptr, nullptr),
              QUZO_E_BAD_PKCS7)
        << smx::test::ToHex(der);
    EXPECT_EQ(signer, nullptr);
    EXPECT_EQ(encrypted, nullptr);
  }
  // A buffer pointer without its length pointer is an argument error, as is null data with a
  // length of 4.
  u8* encrypted = nullptr;
  EXPECT_EQ(DecodeRSAPKCS7Signature(data.data(), static_cast<int>(data.size()), nullptr, nullptr, &encrypted,
                                    nullptr, nullptr, nullptr),
            QUZO_E_INVALIDARG);
  EXPECT_EQ(DecodeRSAPKCS7Signature(nullptr, 4, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            QUZO_E_INVALIDARG);
}

}  // namespace
}  // namespace smkernel::test
