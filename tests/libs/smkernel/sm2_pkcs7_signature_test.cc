// SM2 PKCS#7 signed data: the three signers and the five verifiers round
// trip for every signed-data kind, signature form and digest; the package's
// own DER walker (ASN1_get_object) takes r, s and the content out of each
// output independently of the kernel's readers, and the package's SM2
// (default provider, identity set explicitly) verifies r and s.
#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/bn.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "crypto/sm/common/unique_ptr.h"
#include "libs/smkernel/Base64Utility.h"
#include "libs/smkernel/PKCS7Signature.h"
#include "libs/smkernel/SM2PKCS7Signature.h"
#include "tests/crypto/sm/sm2/sm2_test_util.h"
#include "tests/libs/smkernel/kernel_test_io.h"
#include "tests/libs/smkernel/sm2_signature_test_util.h"
#include "tests/libs/smkernel/trace_recorder.h"
#include "tests/support/vector_file.h"

namespace smkernel::test {
namespace {

// The PIN every container in this file is made with, since each ContainerFile call gets kPin;
// kWrongPin is the same text plus one character and is only ever handed to a signer, so the
// container can't be opened with it.
constexpr char kPin[] = "p7-pin";
constexpr char kWrongPin[] = "p7-pin!";
// SM2 with SM3 (GM/T 0006), as a caller would name the digest encryption.
constexpr char kSm2Sm3Oid[] = "1.2.156.10197.1.501";

// Copies `len` bytes out of a buffer the kernel handed out, then frees it with delete[] when the
// function returns, after the copy is made. A null pointer gives empty bytes whatever `len` says,
// so an output the call never filled costs nothing.
Bytes Take(u8* bytes, int len) {
  const std::unique_ptr<u8[]> owner(bytes);
  return bytes == nullptr ? Bytes() : Bytes(bytes, bytes + len);
}

// The same for text: the copy is exactly `len` characters and does not look for a terminating NUL,
// and the buffer is freed even when the result is thrown away.
std::string TakeText(char* text, int len) {
  const std::unique_ptr<char[]> owner(text);
  return text == nullptr ? std::string() : std::string(text, static_cast<size_t>(len));
}

// ---- An independent look into the DER, with the package's TLV reader.

struct Tlv {
  // The raw first identifier byte, so a constructed context tag [0] reads 0xA0 and a SEQUENCE
  // reads 0x30; `value` points into the buffer being walked, so a Tlv is only usable while that
  // buffer lives.
  uint8_t tag = 0;
  const uint8_t* value = nullptr;
  size_t len = 0;
};

// Splits [p, p + len) into sibling elements without descending. ASN1_get_object moves p past each
// header and reports the content length, and the loop then jumps p over the content to the next
// header. Empty input gives no elements. A header the package flags as an error (bit 0x80), or a
// negative length, fails the test and returns nothing, which every caller sees as a wrong child
// count. The offset in the message counts from the start of this span, not of the whole DER.
std::vector<Tlv> Children(const uint8_t* p, size_t len) {
  std::vector<Tlv> out;
  const uint8_t* end = p + len;
  while (p < end) {
    const uint8_t* start = p;
    long value_len = 0;
    int tag = 0;
    int cls = 0;
    const int flags = ASN1_get_object(&p, &value_len, &tag, &cls, end - p);
    if ((flags & 0x80) != 0 || value_len < 0) {
      ADD_FAILURE() << "not DER at offset " << (start - (end - len));
      return {};
    }
    // Keeps *start rather than ASN1_get_object's tag number, so the tag comparisons below see the
    // whole identifier byte, class and constructed bit included.
    out.push_back({*start, p, static_cast<size_t>(value_len)});
    p += value_len;
  }
  return out;
}

// An element's content bytes, copied out without the header.
Bytes Value(const Tlv& tlv) { return Bytes(tlv.value, tlv.value + tlv.len); }

// An INTEGER's number as 32 bytes.
Bytes Int32(const Tlv& tlv) {
  // BN_bin2bn reads the content as an unsigned big-endian number, and BN_bn2binpad left-pads it to
  // 32 bytes. So a 33-byte r (00 followed by 32 bytes with the top bit set) comes out as its 32
  // bytes, and a 31-byte r gets one zero byte in front. A number over 32 bytes makes BN_bn2binpad
  // return -1, which fails the test. A wrong tag fails the test but still yields bytes.
  EXPECT_EQ(tlv.tag, 0x02);
  smx::UniquePtr<BIGNUM> bn(BN_bin2bn(tlv.value, static_cast<int>(tlv.len), nullptr));
  Bytes out(32);
  EXPECT_EQ(BN_bn2binpad(bn.get(), out.data(), 32), 32);
  return out;
}

// What LookInside found; each field stays empty or zero when its part of the structure is not
// where the walk expects it.
struct Inside {
  // 64 bytes once both integers were read, empty otherwise; the round trip asserts the size 64.
  Bytes rs;                      // r || s of the encrypted digest
  std::optional<Bytes> content;  // the attached content, if any
  // Counted from the first byte of the DER handed to LookInside, to the first content byte of the
  // OCTET STRING.
  size_t content_offset = 0;     // where its value starts in the DER
};

// ContentInfo { OID, [0] SignedData { version, digests, contentInfo,
// [0] certificates, signerInfos { SignerInfo } } }.
Inside LookInside(const Bytes& der) {
  // Each level must have exactly the child count the kernel's signers write. The ContentInfo has
  // OID and [0]. The SignedData has five children, so one carrying CRLs is not read. There must be
  // one SignerInfo. Any mismatch returns whatever was found so far.
  Inside inside;
  const auto top = Children(der.data(), der.size());
  if (top.size() != 1) return inside;
  const auto content_info = Children(top[0].value, top[0].len);
  if (content_info.size() != 2) return inside;
  const auto wrapper = Children(content_info[1].value, content_info[1].len);
  if (wrapper.size() != 1) return inside;
  const auto signed_data = Children(wrapper[0].value, wrapper[0].len);
  if (signed_data.size() != 5) return inside;
  const auto inner = Children(signed_data[2].value, signed_data[2].len);
  // The inner contentInfo has two children (type and [0]) only when the content is attached;
  // detached signed data carries just the type OID, which leaves `content` unset.
  if (inner.size() == 2) {
    const auto octets = Children(inner[1].value, inner[1].len);
    // An empty OCTET STRING still gives a present, empty `content`, which is what the
    // empty-content test checks.
    if (octets.size() == 1 && octets[0].tag == 0x04) {
      inside.content = Value(octets[0]);
      inside.content_offset = static_cast<size_t>(octets[0].value - der.data());
    }
  }
  const auto signer_infos = Children(signed_data[4].value, signed_data[4].len);
  if (signer_infos.size() != 1) return inside;
  const auto signer = Children(signer_infos[0].value, signer_infos[0].len);
  // The SignerInfo is read with the signature starting at index 4: version, issuerAndSerialNumber,
  // digestAlgorithm, digestEncryptionAlgorithm, then the signature.
  if (signer.size() < 5) return inside;
  const Tlv& digest = signer[4];
  // The signature can take three shapes. It can be r and s as two INTEGERs directly in the
  // SignerInfo (six children), a SEQUENCE {r, s}, or an OCTET STRING wrapping that SEQUENCE. Any
  // other shape leaves `rs` empty.
  if (digest.tag == 0x02 && signer.size() == 6) {
    inside.rs = smx::test::Concat({Int32(signer[4]), Int32(signer[5])});
  } else if (digest.tag == 0x30 || digest.tag == 0x04) {
    // A bare SEQUENCE is wrapped as a one-element list, so both it and the OCTET STRING's single
    // child reach the same child-count check.
    const auto seq = digest.tag == 0x30 ? std::vector<Tlv>{digest} : Children(digest.value, digest.len);
    if (seq.size() == 1) {
      const auto rs = Children(seq[0].value, seq[0].len);
      if (rs.size() == 2) inside.rs = smx::test::Concat({Int32(rs[0]), Int32(rs[1])});
    }
  }
  return inside;
}

// ---- The kernel's signers.

enum class P7Kind { kMemoryAttached, kMemoryDetached, kFileDetached, kFileAttached };

// Both attached kinds carry the content inside the DER; the detached kinds leave it to the message
// the verifier is given.
bool IsAttached(P7Kind kind) { return kind == P7Kind::kMemoryAttached || kind == P7Kind::kFileAttached; }

// Signs `msg` as `kind` with a container of `key`; the signed data as DER.
QUZO_RESULT Sign(P7Kind kind, const Bytes& msg, const Bytes& cert, const Bytes& d, const char* pin,
                 bool with_z, unsigned long form, Bytes* der) {
  // A fresh container per call, always encrypted with kPin; `pin` is only what the signer
  // receives, so kWrongPin exercises the signer's decryption of the container.
  const FilePtr container = ContainerFile(cert, d, kPin, 5);
  // The source file, with its stream placed at offset msg.size(); only the file signers are given
  // it.
  const FilePtr source = TempFileWith(msg, static_cast<long>(msg.size()));
  char* text = nullptr;
  int text_len = 0;
  QUZO_RESULT result = QUZO_E_FAIL;
  // Cleared first, so a refused signature leaves `der` empty; PinAndFormAreRefusedInThatOrder
  // relies on this.
  der->clear();
  switch (kind) {
    case P7Kind::kMemoryAttached:
    case P7Kind::kMemoryDetached:
      // The memory signer's attached flag picks attached or detached signed data; both come back
      // as Base64 text, which the package decodes below.
      result = SignData_PKCS7_BySM2PFX(msg.data(), static_cast<int>(msg.size()), container.get(), pin,
                                       kind == P7Kind::kMemoryAttached, &text, &text_len,
                                       ATL_BASE64_FLAG_NONE, with_z, form, kSm2Sm3Oid);
      break;
    case P7Kind::kFileDetached:
      result = SignFile_PKCS7Detached_BySM2PFX(source.get(), container.get(), pin, &text, &text_len,
                                               ATL_BASE64_FLAG_NOCRLF, with_z, form, kSm2Sm3Oid);
      break;
    // The attached file signer writes DER into an output file instead of returning text, so it
    // returns here with no text to free.
    case P7Kind::kFileAttached: {
      const FilePtr out = TempFileWith({});
      result = SignFile_PKCS7Attached_BySM2PFX(source.get(), container.get(), pin, out.get(), with_z, form,
                                               kSm2Sm3Oid);
      if (result == QUZO_OK) *der = ReadAll(out.get());
      return result;
    }
  }
  // Taken before the result is checked, so the text is freed on failure too.
  const std::string base64 = TakeText(text, text_len);
  if (result == QUZO_OK) *der = PackageUnbase64(base64);
  return result;
}

// ---- The kernel's verifiers, each on the same signed data.

struct Verdicts {
  // One result per verifier, all six run on the same signed data.
  QUZO_RESULT der_attached, base64_attached, file_attached;
  QUZO_RESULT der_detached, base64_detached, file_detached;
  // `content` comes from the DER attached verifier. `file_content` is cut out of the DER at the
  // offset and length the file verifier reports, since that verifier hands out no bytes.
  Bytes content, file_content;  // from the attached verifiers
  Bytes cert;                   // from every verifier that succeeded (they must agree)
};

// Bytes in front of the signed data in the file VerifyEvery verifies.
constexpr long kBytesBefore = 7;

// Runs every verifier over one signed data and collects the verdicts. The Base64 text is made by
// the package, so the Base64 verifiers never see the kernel's own encoder.
Verdicts VerifyEvery(const Bytes& der, const Bytes& msg, bool with_z) {
  Verdicts v{};
  const std::string base64 = PackageBase64(der);
  const int base64_len = static_cast<int>(base64.size());
  const int der_len = static_cast<int>(der.size());
  std::vector<Bytes> certs;
  // Frees each returned certificate whatever the result, and keeps it only from a verifier that
  // succeeded.
  auto keep_cert = [&](QUZO_RESULT result, u8* cert, int cert_len) {
    Bytes bytes = Take(cert, cert_len);
    if (result == QUZO_OK) certs.push_back(bytes);
  };
  u8* content = nullptr;
  int content_len = 0;
  u8* cert = nullptr;
  int cert_len = 0;

  v.der_attached =
      VerifySignature_DERPKCS7Attached(der.data(), der_len, &content, &content_len, &cert, &cert_len, with_z);
  v.content = Take(content, content_len);
  keep_cert(v.der_attached, cert, cert_len);
  // Reset before every call: Take has already freed the previous buffer, and a verifier that
  // writes nothing must not hand that freed pointer to Take again.
  content = nullptr;
  cert = nullptr;
  v.base64_attached =
      VerifySignature_PKCS7Attached(base64.c_str(), base64_len, nullptr, nullptr, &cert, &cert_len, with_z);
  keep_cert(v.base64_attached, cert, cert_len);

  // The signed data in a file after other bytes, the stream at its start:
  // the content's offset handed out is the file's.
  const Bytes before = SeededBytes(kBytesBefore, 61);
  // The file holds kBytesBefore (7) filler bytes and then the DER, with the stream at the DER's
  // start. If the content starts 60 bytes into the DER, the verifier must report offset 67.
  const FilePtr signed_file = TempFileWith(smx::test::Concat({before, der}), kBytesBefore);
  // The -1 sentinels show whether the verifier wrote these outputs at all.
  long long offset = -1;
  int file_content_len = -1;
  cert = nullptr;
  v.file_attached = VerifyFileSignature_PKCS7Attached(signed_file.get(), &offset, &file_content_len, &cert,
                                                      &cert_len, with_z);
  keep_cert(v.file_attached, cert, cert_len);
  if (v.file_attached == QUZO_OK) {
    // The stream is left just after the content.
    EXPECT_EQ(std::ftell(signed_file.get()), offset + file_content_len);
    EXPECT_EQ(offset, static_cast<long long>(kBytesBefore + LookInside(der).content_offset));
    const long long in_der = offset - kBytesBefore;
    // The bounds check keeps a wrong offset or length from reading outside `der`; `file_content`
    // then stays empty, and the caller's comparison with msg fails instead.
    if (in_der >= 0 && file_content_len >= 0 &&
        static_cast<size_t>(in_der + file_content_len) <= der.size()) {
      v.file_content.assign(der.begin() + in_der, der.begin() + in_der + file_content_len);
    }
  }

  cert = nullptr;
  v.der_detached = VerifySignature_DERPKCS7Detached(der.data(), der_len, msg.data(),
                                                    static_cast<int>(msg.size()), &cert, &cert_len, with_z);
  keep_cert(v.der_detached, cert, cert_len);
  cert = nullptr;
  v.base64_detached = VerifySignature_PKCS7Detached(base64.c_str(), base64_len, msg.data(),
                                                    static_cast<int>(msg.size()), &cert, &cert_len, with_z);
  keep_cert(v.base64_detached, cert, cert_len);
  // A separate source at offset 0 for the file detached verifier, which takes the signed data as
  // Base64 and the content from this file.
  const FilePtr source = TempFileWith(msg, 0);
  cert = nullptr;
  v.file_detached = SM2_VerifyFileSignature_PKCS7Detached(base64.c_str(), base64_len, source.get(), &cert,
                                                          &cert_len, with_z);
  keep_cert(v.file_detached, cert, cert_len);

  // Every verifier that succeeded must hand out the same certificate; comparing hex prints
  // readable differences.
  for (const Bytes& c : certs) {
    EXPECT_EQ(smx::test::ToHex(c), smx::test::ToHex(certs[0]));
  }
  if (!certs.empty()) v.cert = certs[0];
  return v;
}

// Expects one result from all three attached verifiers, naming each one in its failure message.
void ExpectAttachedVerifiers(const Verdicts& v, QUZO_RESULT expected, const std::string& what) {
  EXPECT_EQ(v.der_attached, expected) << what << ": VerifySignature_DERPKCS7Attached";
  EXPECT_EQ(v.base64_attached, expected) << what << ": VerifySignature_PKCS7Attached";
  EXPECT_EQ(v.file_attached, expected) << what << ": VerifyFileSignature_PKCS7Attached";
}

// The same for the three detached verifiers.
void ExpectDetachedVerifiers(const Verdicts& v, QUZO_RESULT expected, const std::string& what) {
  EXPECT_EQ(v.der_detached, expected) << what << ": VerifySignature_DERPKCS7Detached";
  EXPECT_EQ(v.base64_detached, expected) << what << ": VerifySignature_PKCS7Detached";
  EXPECT_EQ(v.file_detached, expected) << what << ": SM2_VerifyFileSignature_PKCS7Detached";
}

struct RoundTripCase {
  const char* name;
  P7Kind kind;
  // The signature form handed to the signer, one of 0x100, 0x200 and 0x400 in the table.
  unsigned long form;
  bool with_z;
};

// Each of the four kinds with forms 0x100, 0x200 and 0x400, each form once with Z hashed in and
// once without: 24 cases, named by their `name` field.
const RoundTripCase kRoundTrips[] = {
    {"MemoryAttached0x100Z", P7Kind::kMemoryAttached, 0x100, true},
    {"MemoryAttached0x200NoZ", P7Kind::kMemoryAttached, 0x200, false},
    {"MemoryAttached0x400Z", P7Kind::kMemoryAttached, 0x400, true},
    {"MemoryAttached0x100NoZ", P7Kind::kMemoryAttached, 0x100, false},
    {"MemoryAttached0x200Z", P7Kind::kMemoryAttached, 0x200, true},
    {"MemoryAttached0x400NoZ", P7Kind::kMemoryAttached, 0x400, false},
    {"MemoryDetached0x100Z", P7Kind::kMemoryDetached, 0x100, true},
    {"MemoryDetached0x200NoZ", P7Kind::kMemoryDetached, 0x200, false},
    {"MemoryDetached0x400Z", P7Kind::kMemoryDetached, 0x400, true},
    {"MemoryDetached0x100NoZ", P7Kind::kMemoryDetached, 0x100, false},
    {"MemoryDetached0x200Z", P7Kind::kMemoryDetached, 0x200, true},
    {"MemoryDetached0x400NoZ", P7Kind::kMemoryDetached, 0x400, false},
    {"FileDetached0x100Z", P7Kind::kFileDetached, 0x100, true},
    {"FileDetached0x200NoZ", P7Kind::kFileDetached, 0x200, false},
    {"FileDetached0x400Z", P7Kind::kFileDetached, 0x400, true},
    {"FileDetached0x100NoZ", P7Kind::kFileDetached, 0x100, false},
    {"FileDetached0x200Z", P7Kind::kFileDetached, 0x200, true},
    {"FileDetached0x400NoZ", P7Kind::kFileDetached, 0x400, false},
    {"FileAttached0x100Z", P7Kind::kFileAttached, 0x100, true},
    {"FileAttached0x200NoZ", P7Kind::kFileAttached, 0x200, false},
    {"FileAttached0x400Z", P7Kind::kFileAttached, 0x400, true},
    {"FileAttached0x100NoZ", P7Kind::kFileAttached, 0x100, false},
    {"FileAttached0x200Z", P7Kind::kFileAttached, 0x200, true},
    {"FileAttached0x400NoZ", P7Kind::kFileAttached, 0x400, false},
};

class Pkcs7RoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(Pkcs7RoundTripTest, VerifiesHereAndWithThePackage) {
  // Signs, reads r, s and the content back with the package's walker, then runs every verifier on
  // the result: right data first, then the other Z setting, then a changed message.
  const RoundTripCase& c = GetParam();
  PkiSm2Key& key = SharedPkiSm2Key("sm2_ee_sign");
  // File content spans more than one read block.
  const Bytes msg = SeededBytes(c.kind == P7Kind::kFileAttached ? 20000 : 1000, 71);
  Bytes der;
  ASSERT_EQ(Sign(c.kind, msg, key.cert_der, key.d, kPin, c.with_z, c.form, &der), QUZO_OK);

  const Inside inside = LookInside(der);
  ASSERT_EQ(inside.rs.size(), 64u) << smx::test::ToHex(der);
  // The package checks r || s over msg with the same Z setting, independently of the kernel's
  // verifiers.
  EXPECT_TRUE(PackageVerifyRs(key.pkey.get(), msg, inside.rs, c.with_z));
  EXPECT_EQ(inside.content.has_value(), IsAttached(c.kind));
  if (inside.content) {
    EXPECT_EQ(smx::test::ToHex(*inside.content), smx::test::ToHex(msg));
  }

  const Verdicts v = VerifyEvery(der, msg, c.with_z);
  if (IsAttached(c.kind)) {
    ExpectAttachedVerifiers(v, QUZO_OK, "attached");
    // Signed data of one kind is refused as malformed by the other kind's verifiers, not as a bad
    // signature.
    ExpectDetachedVerifiers(v, QUZO_E_BAD_PKCS7, "attached data to a detached verifier");
    EXPECT_EQ(smx::test::ToHex(v.content), smx::test::ToHex(msg));
    // Since `file_content` is cut from `der` at the reported offset, this checks the offset and
    // length, not just the verdict.
    EXPECT_EQ(smx::test::ToHex(v.file_content), smx::test::ToHex(msg));
  } else {
    ExpectDetachedVerifiers(v, QUZO_OK, "detached");
    ExpectAttachedVerifiers(v, QUZO_E_BAD_PKCS7, "detached data to an attached verifier");
  }
  EXPECT_EQ(smx::test::ToHex(v.cert), smx::test::ToHex(key.cert_der));

  // Under the other digest, and with a flipped byte of s, nothing verifies.
  const Verdicts other = VerifyEvery(der, msg, !c.with_z);
  if (IsAttached(c.kind)) {
    ExpectAttachedVerifiers(other, QUZO_E_FAIL, "other digest");
  } else {
    ExpectDetachedVerifiers(other, QUZO_E_FAIL, "other digest");
  }
  Bytes changed = msg;
  changed[0] ^= 0x01;
  // Only the detached verifiers take msg; the attached ones read the content from the DER, so a
  // changed msg can't reach them.
  if (!IsAttached(c.kind))
    ExpectDetachedVerifiers(VerifyEvery(der, changed, c.with_z), QUZO_E_FAIL, "other data");
}

INSTANTIATE_TEST_SUITE_P(Kinds, Pkcs7RoundTripTest, ::testing::ValuesIn(kRoundTrips),
                         [](const ::testing::TestParamInfo<RoundTripCase>& info) { return info.param.name; });

// Attached signed data over empty content: the attached verifiers see length
// 0, the detached ones see content.
TEST(Pkcs7Signature, EmptyAttachedContentIsRefusedByBothKinds) {
  // The attached verifiers refuse a content of length 0 as malformed, as the trace condition "0 ==
  // nSourceDataSize" shows; the detached ones refuse it because content is present.
  PkiSm2Key& key = SharedPkiSm2Key("sm2_ee_sign");
  for (const P7Kind kind : {P7Kind::kMemoryAttached, P7Kind::kFileAttached}) {
    const Bytes empty;
    // Its address is passed with length 0, giving an empty content rather than none.
    const u8 byte = 0;
    Bytes der;
    if (kind == P7Kind::kMemoryAttached) {
      // A non-NULL pointer with length 0: an empty content, not none.
      const FilePtr container = ContainerFile(key.cert_der, key.d, kPin);
      char* text = nullptr;
      int len = 0;
      ASSERT_EQ(SignData_PKCS7_BySM2PFX(&byte, 0, container.get(), kPin, true, &text, &len, 0, true, 0x200,
                                        kSm2Sm3Oid),
                QUZO_OK);
      der = PackageUnbase64(TakeText(text, len));
    } else {
      // The file attached signer signs an empty source file through Sign.
      ASSERT_EQ(Sign(kind, empty, key.cert_der, key.d, kPin, true, 0x200, &der), QUZO_OK);
    }
    const Inside inside = LookInside(der);
    // An empty OCTET STRING is still present in the DER.
    ASSERT_TRUE(inside.content.has_value());
    EXPECT_TRUE(inside.content->empty());
    const Verdicts v = VerifyEvery(der, empty, true);
    ExpectAttachedVerifiers(v, QUZO_E_BAD_PKCS7, "empty content");
    ExpectDetachedVerifiers(v, QUZO_E_BAD_PKCS7, "empty content");
  }
}

// A container holding its certificate as PEM text: the signed data carries
// the certificate's DER and verifies.
TEST(Pkcs7Signature, AContainerWithAPemCertificateSigns) {
  // The container holds cert_pem, yet every verifier must hand out the DER certificate.
  PkiSm2Key& key = SharedPkiSm2Key("sm2_ee_sign");
  const Bytes msg = SeededBytes(300, 73);
  for (const P7Kind kind : {P7Kind::kMemoryAttached, P7Kind::kFileDetached, P7Kind::kFileAttached}) {
    Bytes der;
    ASSERT_EQ(Sign(kind, msg, key.cert_pem, key.d, kPin, true, 0x200, &der), QUZO_OK);
    const Verdicts v = VerifyEvery(der, msg, true);
    if (IsAttached(kind)) {
      ExpectAttachedVerifiers(v, QUZO_OK, "PEM container");
    } else {
      ExpectDetachedVerifiers(v, QUZO_OK, "PEM container");
    }
    EXPECT_EQ(smx::test::ToHex(v.cert), smx::test::ToHex(key.cert_der));
  }
}

// The memory and detached file signers want digitalSignature and check it
// before the PIN; the attached file signer signs with any key usage.
TEST(Pkcs7Signature, KeyUsageIsCheckedByTwoSignersOnly) {
  // A key whose certificate is not for signing. Either PIN gives QUZO_E_KEY_USAGE from the three
  // checking signers, so key usage is checked before the container is decrypted.
  PkiSm2Key& enc = SharedPkiSm2Key("sm2_ee_enc");
  const Bytes msg = SeededBytes(50, 79);
  Bytes der;
  for (const char* pin : {kPin, kWrongPin}) {
    for (const P7Kind kind : {P7Kind::kMemoryAttached, P7Kind::kMemoryDetached, P7Kind::kFileDetached}) {
      EXPECT_EQ(Sign(kind, msg, enc.cert_der, enc.d, pin, true, 0x200, &der), QUZO_E_KEY_USAGE) << pin;
    }
  }
  ASSERT_EQ(Sign(P7Kind::kFileAttached, msg, enc.cert_der, enc.d, kPin, true, 0x400, &der), QUZO_OK);
  // The attached file signer's output verifies both with the package and with the kernel's file
  // verifier.
  EXPECT_TRUE(PackageVerifyRs(enc.pkey.get(), msg, LookInside(der).rs, true));
  EXPECT_EQ(VerifyEvery(der, msg, true).file_attached, QUZO_OK);
}

// A wrong PIN fails every signer, before the signature form is looked at;
// with the right PIN an SM2 signer writes only the three SM2 forms.
TEST(Pkcs7Signature, PinAndFormAreRefusedInThatOrder) {
  // Every signer is checked with a wrong PIN and then with the right one.
  PkiSm2Key& key = SharedPkiSm2Key("sm2_ee_sign");
  const Bytes msg = SeededBytes(50, 83);
  Bytes der;
  for (const P7Kind kind :
       {P7Kind::kMemoryAttached, P7Kind::kMemoryDetached, P7Kind::kFileDetached, P7Kind::kFileAttached}) {
    // 0x000 and 0x300 are forms the signers refuse, yet with the wrong PIN the PIN failure is what
    // gets reported.
    for (const unsigned long form : {0x200ul, 0x000ul, 0x300ul}) {
      EXPECT_EQ(Sign(kind, msg, key.cert_der, key.d, kWrongPin, true, form, &der), QUZO_E_PIN_DECRYPT_FAILED);
    }
    // With the right PIN the same two forms, and 0x001, are refused as arguments.
    for (const unsigned long form : {0x000ul, 0x300ul, 0x001ul}) {
      EXPECT_EQ(Sign(kind, msg, key.cert_der, key.d, kPin, true, form, &der), QUZO_E_INVALIDARG) << form;
      // Sign cleared `der`, and nothing refilled it.
      EXPECT_TRUE(der.empty());
    }
  }
}

// Under the RSA content type an OCTET STRING signature is handed out as it
// stands: the attached FILE verifier refuses one that is not 64 bytes r || s
// as malformed signed data, the memory one as an argument of the wrong size.
TEST(Pkcs7Signature, AFileVerifierRefusesASignatureOfAnotherSize) {
  // Builds signed data directly with Encode_PKCS7Signature, under the PKCS#7 signedData and data
  // content types, carrying a 100-byte OCTET STRING signature instead of the 64 bytes of r || s.
  PkiSm2Key& key = SharedPkiSm2Key("sm2_ee_sign");
  const Bytes msg = SeededBytes(40, 89);
  const Bytes signature = SeededBytes(100, 97);
  u8* der_raw = nullptr;
  int der_len = 0;
  ASSERT_EQ(
      Encode_PKCS7Signature(key.cert_der.data(), static_cast<int>(key.cert_der.size()), msg.data(),
                            static_cast<int>(msg.size()), nullptr, true, "1.2.840.113549.1.7.2",
                            "1.2.840.113549.1.7.1", "1.2.156.10197.1.401", nullptr, kSm2Sm3Oid,
                            signature.data(), static_cast<int>(signature.size()),
                            PKCS7_SIGNATURE_OCTET_STRING, nullptr, &der_raw, &der_len, nullptr, nullptr),
      QUZO_OK);
  const Bytes der = Take(der_raw, der_len);
  // The detached verifiers in VerifyEvery run too, but only the two attached results are checked.
  const Verdicts v = VerifyEvery(der, msg, true);
  EXPECT_EQ(v.file_attached, QUZO_E_BAD_PKCS7);
  EXPECT_EQ(v.der_attached, QUZO_E_INVALIDARG);
}

// `msg` signed in memory by `key`, attached and detached (Z hashed in, form
// 0x200); false when either signer fails.
bool SignInMemory(const PkiSm2Key& key, const Bytes& msg, Bytes* attached, Bytes* detached) {
  // `&&` stops before the detached signature when the attached one fails, leaving `detached`
  // untouched.
  return Sign(P7Kind::kMemoryAttached, msg, key.cert_der, key.d, kPin, true, 0x200, attached) == QUZO_OK &&
         Sign(P7Kind::kMemoryDetached, msg, key.cert_der, key.d, kPin, true, 0x200, detached) == QUZO_OK;
}

TEST(Pkcs7Signature, OutputsAreOptional) {
  // Every output of the verifiers may be null together, but a buffer asked for without its length
  // is refused.
  PkiSm2Key& key = SharedPkiSm2Key("sm2_ee_sign");
  const Bytes msg = SeededBytes(64, 101);
  Bytes attached;
  Bytes detached;
  ASSERT_TRUE(SignInMemory(key, msg, &attached, &detached));
  const int attached_len = static_cast<int>(attached.size());
  u8* buffer = nullptr;
  int len = 0;
  EXPECT_EQ(VerifySignature_DERPKCS7Attached(attached.data(), attached_len, nullptr, nullptr, nullptr,
                                             nullptr, true),
            QUZO_OK);
  // A content buffer without its length.
  EXPECT_EQ(VerifySignature_DERPKCS7Attached(attached.data(), attached_len, &buffer, nullptr, nullptr,
                                             nullptr, true),
            QUZO_E_INVALIDARG);
  // A certificate buffer without its length.
  EXPECT_EQ(VerifySignature_DERPKCS7Attached(attached.data(), attached_len, nullptr, nullptr, &buffer,
                                             nullptr, true),
            QUZO_E_INVALIDARG);
  EXPECT_EQ(VerifySignature_DERPKCS7Detached(detached.data(), static_cast<int>(detached.size()), msg.data(),
                                             static_cast<int>(msg.size()), nullptr, nullptr, true),
            QUZO_OK);
  const FilePtr file = TempFileWith(attached);
  EXPECT_EQ(VerifyFileSignature_PKCS7Attached(file.get(), nullptr, nullptr, nullptr, nullptr, true), QUZO_OK);
  // Here the content length is given, but the certificate buffer comes without its length; the
  // call is refused and the buffer stays null, so nothing was allocated.
  EXPECT_EQ(VerifyFileSignature_PKCS7Attached(file.get(), nullptr, &len, &buffer, nullptr, true),
            QUZO_E_INVALIDARG);
  EXPECT_EQ(buffer, nullptr);
}

TEST(Pkcs7Signature, NullArgumentsAreRefused) {
  // Each signer or verifier given a null where it needs a stream, a container, an output or an OID
  // is refused with QUZO_E_INVALIDARG.
  PkiSm2Key& key = SharedPkiSm2Key("sm2_ee_sign");
  const FilePtr container = ContainerFile(key.cert_der, key.d, kPin);
  const FilePtr source = TempFileWith(SeededBytes(4, 7));
  const FilePtr out = TempFileWith({});
  const u8 byte = 0;
  char* text = nullptr;
  int len = 0;
  EXPECT_EQ(SignData_PKCS7_BySM2PFX(&byte, 1, nullptr, kPin, true, &text, &len, 0, true, 0x200, kSm2Sm3Oid),
            QUZO_E_INVALIDARG);
  EXPECT_EQ(
      SignData_PKCS7_BySM2PFX(&byte, 1, container.get(), kPin, true, &text, &len, 0, true, 0x200, nullptr),
      QUZO_E_INVALIDARG);
  EXPECT_EQ(SignFile_PKCS7Detached_BySM2PFX(nullptr, container.get(), kPin, &text, &len, 0, true, 0x200,
                                            kSm2Sm3Oid),
            QUZO_E_INVALIDARG);
  EXPECT_EQ(
      SignFile_PKCS7Detached_BySM2PFX(source.get(), nullptr, kPin, &text, &len, 0, true, 0x200, kSm2Sm3Oid),
      QUZO_E_INVALIDARG);
  EXPECT_EQ(
      SignFile_PKCS7Attached_BySM2PFX(source.get(), container.get(), kPin, nullptr, true, 0x200, kSm2Sm3Oid),
      QUZO_E_INVALIDARG);
  EXPECT_EQ(
      SignFile_PKCS7Attached_BySM2PFX(nullptr, container.get(), kPin, out.get(), true, 0x200, kSm2Sm3Oid),
      QUZO_E_INVALIDARG);
  // None of the refused signers set the text output.
  EXPECT_EQ(text, nullptr);
  // A null DER with a non-zero length.
  EXPECT_EQ(VerifySignature_DERPKCS7Attached(nullptr, 10, nullptr, nullptr, nullptr, nullptr, true),
            QUZO_E_INVALIDARG);
  EXPECT_EQ(SM2_VerifyFileSignature_PKCS7Detached("MA==", 4, nullptr, nullptr, nullptr, true),
            QUZO_E_INVALIDARG);
  EXPECT_EQ(VerifyFileSignature_PKCS7Attached(nullptr, nullptr, nullptr, nullptr, nullptr, true),
            QUZO_E_INVALIDARG);
}

// The attached file signer writes at the output's position and the file
// verifier reads from the stream's: what one signs after other bytes, the
// other verifies, handing out the content's offset counted from the file's
// start and leaving the stream just after the content.
TEST(Pkcs7Signature, AttachedFileSignedAtAPositionVerifiesThere) {
  // The output file starts with `position` filler bytes, and its stream is placed right after them
  // before signing.
  PkiSm2Key& key = SharedPkiSm2Key("sm2_ee_sign");
  const Bytes msg = SeededBytes(5000, 113);
  // Four positions, up to 16384 filler bytes before the signed data.
  for (const long position : {0L, 1L, 10L, 16384L}) {
    const FilePtr container = ContainerFile(key.cert_der, key.d, kPin);
    const FilePtr source = TempFileWith(msg, 0);
    const Bytes before = SeededBytes(static_cast<size_t>(position), 127);
    const FilePtr out = TempFileWith(before, position);
    ASSERT_EQ(SignFile_PKCS7Attached_BySM2PFX(source.get(), container.get(), kPin, out.get(), true, 0x200,
                                              kSm2Sm3Oid),
              QUZO_OK)
        << position;
    const Bytes written = ReadAll(out.get());
    ASSERT_GT(written.size(), before.size()) << position;
    // The signer left the filler bytes as they were.
    EXPECT_EQ(Bytes(written.begin(), written.begin() + position), before) << position;
    const Bytes der(written.begin() + position, written.end());
    const Inside inside = LookInside(der);
    ASSERT_TRUE(inside.content.has_value()) << position;
    EXPECT_TRUE(PackageVerifyRs(key.pkey.get(), msg, inside.rs, true)) << position;

    // The verifier reads from the stream's position, so the stream is sought back to where the
    // signed data starts.
    ASSERT_EQ(std::fseek(out.get(), position, SEEK_SET), 0);
    long long offset = -1;
    int content_len = -1;
    u8* cert = nullptr;
    int cert_len = -1;
    ASSERT_EQ(VerifyFileSignature_PKCS7Attached(out.get(), &offset, &content_len, &cert, &cert_len, true),
              QUZO_OK)
        << position;
    EXPECT_EQ(smx::test::ToHex(Take(cert, cert_len)), smx::test::ToHex(key.cert_der));
    // The offset is counted from the file's start: the filler plus the content's place in the DER.
    EXPECT_EQ(offset, static_cast<long long>(position + inside.content_offset)) << position;
    EXPECT_EQ(content_len, static_cast<int>(msg.size()));
    EXPECT_EQ(std::ftell(out.get()), offset + content_len) << position;
  }
}

// The file verifier looks at each of its four output pointers by itself: a
// length given without its buffer still receives the length.
TEST(Pkcs7Signature, EachPointerOfTheFileVerifierStandsAlone) {
  // Each output pointer asked for alone or in a pair, then all four together; the ones left null
  // must keep their sentinels.
  PkiSm2Key& key = SharedPkiSm2Key("sm2_ee_sign");
  const Bytes msg = SeededBytes(300, 131);
  Bytes der;
  ASSERT_EQ(Sign(P7Kind::kFileAttached, msg, key.cert_der, key.d, kPin, true, 0x400, &der), QUZO_OK);
  // The file below starts at offset 0, so the expected offset is just the content's place in the
  // DER.
  const long long expected_offset = static_cast<long long>(LookInside(der).content_offset);
  struct Wanted {
    bool offset, content_len, cert, cert_len;
  };
  // The certificate buffer is only asked for with its length, since OutputsAreOptional shows it is
  // refused without it.
  for (const Wanted w : {Wanted{true, false, false, false}, Wanted{false, true, false, false},
                         Wanted{false, false, false, true}, Wanted{false, false, true, true},
                         Wanted{true, true, true, true}}) {
    // A fresh file each pass, because the verifier moves the stream.
    const FilePtr file = TempFileWith(der, 0);
    long long offset = -1;
    int content_len = -1;
    u8* cert = nullptr;
    int cert_len = -1;
    ASSERT_EQ(VerifyFileSignature_PKCS7Attached(
                  file.get(), w.offset ? &offset : nullptr, w.content_len ? &content_len : nullptr,
                  w.cert ? &cert : nullptr, w.cert_len ? &cert_len : nullptr, true),
              QUZO_OK);
    // An output not asked for keeps its -1 sentinel.
    EXPECT_EQ(offset, w.offset ? expected_offset : -1);
    EXPECT_EQ(content_len, w.content_len ? static_cast<int>(msg.size()) : -1);
    EXPECT_EQ(cert_len, w.cert_len ? static_cast<int>(key.cert_der.size()) : -1);
    if (w.cert) {
      EXPECT_EQ(smx::test::ToHex(Take(cert, cert_len)), smx::test::ToHex(key.cert_der));
    } else {
      EXPECT_EQ(cert, nullptr);
    }
  }
}

// The trace lines of the family's refusals, each with its step and reason.
std::vector<StepCase> TracedSteps() {
  // Builds the cases for ExpectStepTraced. Each lambda runs after this function returns, so the
  // data it uses is captured by copy; only `key`, the shared key, is captured by reference.
  PkiSm2Key& key = SharedPkiSm2Key("sm2_ee_sign");
  const Bytes msg = SeededBytes(90, 137);
  Bytes attached;
  Bytes detached;
  EXPECT_TRUE(SignInMemory(key, msg, &attached, &detached));
  const std::string attached64 = PackageBase64(attached);
  const std::string detached64 = PackageBase64(detached);
  // The Base64 forms run the DER operation: its steps carry its name, and
  // the Base64 form's own line names the DER operation.
  const auto base64_attached = [detached64] {
    // Detached Base64 handed to the attached verifier.
    return VerifySignature_PKCS7Attached(detached64.c_str(), static_cast<int>(detached64.size()), nullptr,
                                         nullptr, nullptr, nullptr, true);
  };
  // Attached Base64 handed to the detached verifier; each of these two lambdas backs two cases,
  // one for the DER operation's line and one for the Base64 form's own line.
  const auto base64_detached = [attached64, msg] {
    return VerifySignature_PKCS7Detached(attached64.c_str(), static_cast<int>(attached64.size()), msg.data(),
                                         static_cast<int>(msg.size()), nullptr, nullptr, true);
  };
  // The container's text, read once, so the short-read case can build its own stream from it.
  const Bytes container_text = ReadAll(ContainerFile(key.cert_der, key.d, kPin).get());
  // Each case gives its name, the call, the expected result, and then the function, step and
  // condition its trace line must show.
  return {
      {"detached signer without a source",
       [] {
         char* text = nullptr;
         int len = 0;
         return SignFile_PKCS7Detached_BySM2PFX(nullptr, nullptr, kPin, &text, &len, 0, true, 0x200,
                                                kSm2Sm3Oid);
       },
       QUZO_E_INVALIDARG, "SignFile_PKCS7Detached_BySM2PFX", "check parameters.", "NULL == fpSourceFile"},
      {"detached signer without a container",
       [msg] {
         const FilePtr source = TempFileWith(msg, 0);
         char* text = nullptr;
         int len = 0;
         return SignFile_PKCS7Detached_BySM2PFX(source.get(), nullptr, kPin, &text, &len, 0, true, 0x200,
                                                kSm2Sm3Oid);
       },
       QUZO_E_INVALIDARG, "SignFile_PKCS7Detached_BySM2PFX", "check parameters.", "NULL == fpSM2PFXFile"},
      {"attached signer without an output",
       [msg, &key] {
         const FilePtr source = TempFileWith(msg, 0);
         const FilePtr container = ContainerFile(key.cert_der, key.d, kPin);
         return SignFile_PKCS7Attached_BySM2PFX(source.get(), container.get(), kPin, nullptr, true, 0x200,
                                                kSm2Sm3Oid);
       },
       QUZO_E_INVALIDARG, "SignFile_PKCS7Attached_BySM2PFX", "check parameters.",
       "NULL == fpOutASN1PKCS7SignatureFile"},
      {"memory signer without a container",
       [msg] {
         char* text = nullptr;
         int len = 0;
         return SignData_PKCS7_BySM2PFX(msg.data(), static_cast<int>(msg.size()), nullptr, kPin, true, &text,
                                        &len, 0, true, 0x200, kSm2Sm3Oid);
       },
       QUZO_E_INVALIDARG, "SignData_PKCS7_BySM2PFX", "check parameter.", "NULL == fpSM2PFXFile"},
      {"container shorter than measured",
       [msg, container_text] {
         const FilePtr source = TempFileWith(msg, 0);
         // The stream's measured size is set 16 bytes beyond the text it holds, so the signer's
         // read of the container comes up short and it reports a read fault.
         const FilePtr container = MeasuredStream(container_text, container_text.size() + 16);
         char* text = nullptr;
         int len = 0;
         return SignFile_PKCS7Detached_BySM2PFX(source.get(), container.get(), kPin, &text, &len, 0, true,
                                                0x200, kSm2Sm3Oid);
       },
       QUZO_E_READ_FAULT, "SignFile_PKCS7Detached_BySM2PFX", "fread",
       "nBase64PFXDataSize != nBase64PFXDataSizeRead || ferror(fpSM2PFXFile)"},
      {"detached data to the attached verifier",
       [detached] {
         return VerifySignature_DERPKCS7Attached(detached.data(), static_cast<int>(detached.size()), nullptr,
                                                 nullptr, nullptr, nullptr, true);
       },
       QUZO_E_BAD_PKCS7, "VerifySignature_DERPKCS7Attached", "Check P7 is source attached?",
       "NULL == pbySourceData || 0 == nSourceDataSize"},
      {"attached data to the detached verifier",
       [attached, msg] {
         return VerifySignature_DERPKCS7Detached(attached.data(), static_cast<int>(attached.size()),
                                                 msg.data(), static_cast<int>(msg.size()), nullptr, nullptr,
                                                 true);
       },
       QUZO_E_BAD_PKCS7, "VerifySignature_DERPKCS7Detached", "Check P7 is source detached?",
       "NULL != pbyP7SourceData||0 != nP7SourceDataSize"},
      {"detached Base64 to the attached verifier", base64_attached, QUZO_E_BAD_PKCS7,
       "VerifySignature_DERPKCS7Attached", "Check P7 is source attached?",
       "NULL == pbySourceData || 0 == nSourceDataSize"},
      {"detached Base64 to the attached verifier, its own line", base64_attached, QUZO_E_BAD_PKCS7,
       "VerifySignature_PKCS7Attached", "VerifySignature_DERPKCS7Attached", "QUZO_OK != nResult"},
      {"attached Base64 to the detached verifier", base64_detached, QUZO_E_BAD_PKCS7,
       "VerifySignature_DERPKCS7Detached", "Check P7 is source detached?",
       "NULL != pbyP7SourceData||0 != nP7SourceDataSize"},
      {"attached Base64 to the detached verifier, its own line", base64_detached, QUZO_E_BAD_PKCS7,
       "VerifySignature_PKCS7Detached", "VerifySignature_DERPKCS7Detached", "QUZO_OK != nResult"},
      {"file detached verifier without a source",
       [attached64] {
         return SM2_VerifyFileSignature_PKCS7Detached(attached64.c_str(), static_cast<int>(attached64.size()),
                                                      nullptr, nullptr, nullptr, true);
       },
       QUZO_E_INVALIDARG, "SM2_VerifyFileSignature_PKCS7Detached", "check parameters.",
       "NULL == fpSourceFile"},
      {"file detached verifier parses",
       [attached64, msg] {
         const FilePtr source = TempFileWith(msg, 0);
         // The same call as the next case; the two cases expect two different trace lines from it,
         // the parse step and the detached check.
         return SM2_VerifyFileSignature_PKCS7Detached(attached64.c_str(), static_cast<int>(attached64.size()),
                                                      source.get(), nullptr, nullptr, true);
       },
       QUZO_E_BAD_PKCS7, "SM2_VerifyFileSignature_PKCS7Detached", "ParseSM2PKCS7Signature", nullptr},
      {"attached data to the file detached verifier",
       [attached64, msg] {
         const FilePtr source = TempFileWith(msg, 0);
         return SM2_VerifyFileSignature_PKCS7Detached(attached64.c_str(), static_cast<int>(attached64.size()),
                                                      source.get(), nullptr, nullptr, true);
       },
       QUZO_E_BAD_PKCS7, "SM2_VerifyFileSignature_PKCS7Detached", "Check P7 is source detached?",
       "NULL != pbySourceData||0 != nSourceDataSize"},
      {"file attached verifier under the other digest",
       [attached] {
         const FilePtr file = TempFileWith(attached, 0);
         // Data signed with Z hashed in, verified with Z left out, fails at the signature check.
         return VerifyFileSignature_PKCS7Attached(file.get(), nullptr, nullptr, nullptr, nullptr, false);
       },
       QUZO_E_FAIL, "VerifyFileSignature_PKCS7Attached", "_SM2_verify_ex", "1 != nResult"},
  };
}

TEST(Pkcs7Signature, RefusalsTraceTheirSteps) {
  // Runs each case and checks its trace line.
  for (const StepCase& c : TracedSteps()) ExpectStepTraced(c);
}

}  // namespace
}  // namespace smkernel::test
