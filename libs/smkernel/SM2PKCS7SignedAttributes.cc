// A PKCS#7 signature made over signed attributes (RFC 2315 §9.3): the
// messageDigest attribute must hold the content's hash, and the signature is
// checked over the attributes' DER with the SET OF tag in place of the [0]
// IMPLICIT tag they are carried under (RFC 2315 §9.3, RFC 5652 §5.4).
#include <openssl/crypto.h>
#include <openssl/obj_mac.h>

#include <cstring>
#include <memory>

#include "crypto/sm/objects/obj_facade.h"
#include "libs/smkernel/Hashing.h"
#include "libs/smkernel/KernelTrace.h"
#include "libs/smkernel/PKCS7SignatureAttributes.h"
#include "libs/smkernel/RSASignature.h"
#include "libs/smkernel/SM2PKCS7Signature.h"
#include "libs/smkernel/SM2Signature.h"

namespace smkernel {
namespace {

constexpr char kMessageDigestOid[] = "1.2.840.113549.1.9.4";
// The arc of the Chinese commercial algorithms (GM/T 0006): a
// digest-encryption OID under it names SM2.
constexpr char kSmArc[] = "1.2.156.10197";
constexpr size_t kSmArcLen = sizeof(kSmArc) - 1;
constexpr u8 kSignedAttributesTag = 0xA0;
constexpr u8 kSetOfTag = 0x31;
constexpr u8 kOctetStringTag = 0x04;
// The OCTET STRING's tag and one-octet length in front of the digest.
constexpr int kDigestHeaderLen = 2;

using Buffer = std::unique_ptr<u8[]>;

QUZO_RESULT VerifyWithSignedAttributes(const KernelTrace& trace, const u8* cert, int cert_len,
                                       const u8* signature, int signature_len, const u8* content,
                                       int content_len, const char* digest_oid,
                                       const char* digest_encryption_oid, const u8* attributes,
                                       int attributes_len) {
  const int hash_nid = smx::OBJ_txt2nid(digest_oid);
  if (hash_nid == NID_undef) return trace.Failed("OBJ_txt2nid", QUZO_E_BAD_ALGID, "NID_undef == nHashNID");
  trace.Ok("OBJ_txt2nid");

  return trace.Guarded([&] {
    u8* hash_raw = nullptr;
    int hash_len = 0;
    QUZO_RESULT result = CalculateDataHash(content, content_len, hash_nid, &hash_raw, &hash_len);
    if (result != QUZO_OK) return trace.Failed("CalculateDataHash", result, "QUZO_OK != nResult");
    const Buffer hash(hash_raw);
    trace.Ok("CalculateDataHash");

    u8* digest_raw = nullptr;
    int digest_len = 0;
    result = ParseSignedUnsignedAttributes(attributes, attributes_len, kMessageDigestOid, &digest_raw,
                                           &digest_len);
    if (result != QUZO_OK) return trace.Failed("ParseSignedUnsignedAttributes", result, "QUZO_OK != nResult");
    const Buffer digest(digest_raw);
    trace.Ok("ParseSignedUnsignedAttributes");

    // The SET's value is one MessageDigest, an OCTET STRING (RFC 2985
    // §5.4.2) holding exactly the hash: its tag and its one-octet length
    // (every digest is shorter than 128 octets) are checked with the value.
    if (digest_len != hash_len + kDigestHeaderLen || digest[0] != kOctetStringTag ||
        digest[1] != static_cast<u8>(hash_len) ||
        CRYPTO_memcmp(digest.get() + kDigestHeaderLen, hash.get(), static_cast<size_t>(hash_len)) != 0) {
      return trace.Failed("Compare signed attributes message digest", QUZO_E_BAD_DIGEST, "true");
    }
    trace.Ok("Compare signed attributes message digest");

    const size_t block_len = static_cast<size_t>(attributes_len);
    const Buffer block(new u8[block_len]);
    std::memcpy(block.get(), attributes, block_len);
    if (block[0] != kSignedAttributesTag) {
      return trace.Failed("Check signed attributes tag", QUZO_E_BAD_PKCS7, "0xA0 != pbySignedAttrsDup[0]");
    }
    block[0] = kSetOfTag;
    trace.Ok("Check signed attributes tag");

    if (std::strncmp(digest_encryption_oid, kSmArc, kSmArcLen) == 0) {
      result = VerifySignature_DERPKCS1_ByCert(block.get(), attributes_len, cert, cert_len, signature,
                                               signature_len, true);
      if (result != QUZO_OK)
        return trace.Failed("VerifySignature_DERPKCS1_ByCert", result, "QUZO_OK != nResult");
      trace.Ok("VerifySignature_DERPKCS1_ByCert");
      return QUZO_OK;
    }
    result = RSA_VerifyDataSignature_DERPKCS1_ByDERCert(block.get(), attributes_len, cert, cert_len, hash_nid,
                                                        signature, signature_len);
    if (result != QUZO_OK) {
      return trace.Failed("RSA_VerifyDataSignature_DERPKCS1_ByDERCert", result, "QUZO_OK != nResult");
    }
    trace.Ok("RSA_VerifyDataSignature_DERPKCS1_ByDERCert");
    return QUZO_OK;
  });
}

}  // namespace
}  // namespace smkernel

extern "C" {

QUZO_RESULT VerifySignature_PKCS7WithSignedAttributes(
    const u8* pbyCert, int nCertSize, const u8* pbySignature, int nSignatureSize, const u8* pbyContent,
    int nContentSize, const char* pszDigestOID, int /*nDigestOIDLen*/, const char* pszDigestEncryptionOID,
    int /*nDigestEncryptionOIDLen*/, const u8* pbySignedAttributes, int nSignedAttributesSize) {
  const smkernel::KernelTrace trace("VerifySignature_PKCS7WithSignedAttributes");
  if (pbyCert == nullptr || pbySignature == nullptr || pszDigestOID == nullptr ||
      pszDigestEncryptionOID == nullptr || pbySignedAttributes == nullptr || nCertSize < 0 ||
      nSignatureSize < 0 || nSignedAttributesSize <= 0 || nContentSize < 0 ||
      (pbyContent == nullptr && nContentSize > 0)) {
    return trace.Failed("check parameters.", QUZO_E_INVALIDARG,
                        "NULL pointer || negative size || nSignedAttributesSize <= 0");
  }
  return smkernel::VerifyWithSignedAttributes(trace, pbyCert, nCertSize, pbySignature, nSignatureSize,
                                              pbyContent, nContentSize, pszDigestOID, pszDigestEncryptionOID,
                                              pbySignedAttributes, nSignedAttributesSize);
}

}  // extern "C"
