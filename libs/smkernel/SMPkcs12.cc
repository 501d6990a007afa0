#include "libs/smkernel/SMPkcs12.h"

#include <openssl/err.h>
#include <openssl/pkcs7.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "crypto/sm/common/unique_ptr.h"
#include "crypto/sm/objects/sm_nids.h"
#include "crypto/sm/objects/sm_object_bridge.h"
#include "crypto/sm/pkcs7/sm_pkcs7.h"
#include "libs/smkernel/ASN1EngineEx.h"
#include "libs/smkernel/CertificatePfx.h"
#include "libs/smkernel/DerTags.h"

namespace smx {
namespace {

// OID contents (X.690 §8.19): 1.2.840.113549.1.7.1 and 1.2.156.10197.6.1.4.2.1.
constexpr u8 kDataOid[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x01};
constexpr u8 kSmDataOid[] = {0x2a, 0x81, 0x1c, 0xcf, 0x55, 0x06, 0x01, 0x04, 0x02, 0x01};

using smkernel::der::kTagObjectIdentifier;
using smkernel::der::kTagSequence;

bool IsSmDataOid(const NodeEx& node) {
  return node.Tag == kTagObjectIdentifier && node.vetNodes.empty() && node.Data != nullptr &&
         node.ValueLength == static_cast<int64_t>(sizeof(kSmDataOid)) &&
         std::memcmp(node.Data + node.ValueStart, kSmDataOid, sizeof(kSmDataOid)) == 0;
}

// PFX ::= SEQUENCE { version, authSafe ContentInfo, macData OPTIONAL }
// (RFC 7292 §4): when authSafe's contentType is 928, writes the PFX with it
// as data to *out and returns true; false when there is nothing to change or
// the input is no PFX the tree engine reads.
bool RetypeOuterContent(const unsigned char* der, long len, std::vector<uint8_t>* out) {
  NodeEx* parsed = nullptr;
  const QUZO_RESULT rc = DecodeASN1MemoryEx(der, static_cast<unsigned long>(len), &parsed);
  std::unique_ptr<NodeEx> root(parsed);
  if (rc != QUZO_OK || root == nullptr || root->Tag != kTagSequence || root->vetNodes.size() < 2)
    return false;
  NodeEx* auth_safe = root->vetNodes[1];
  if (auth_safe == nullptr || auth_safe->Tag != kTagSequence || auth_safe->vetNodes.empty() ||
      auth_safe->vetNodes[0] == nullptr || !IsSmDataOid(*auth_safe->vetNodes[0])) {
    return false;
  }
  // The type becomes an owned value one octet shorter; the lengths of the
  // two enclosing SEQUENCEs follow. The [0] content and the MAC data are
  // written from the input as they are.
  NodeEx* oid = auth_safe->vetNodes[0];
  oid->Value = new (std::nothrow) u8[sizeof(kDataOid)];
  if (oid->Value == nullptr) return false;
  std::memcpy(oid->Value, kDataOid, sizeof(kDataOid));
  oid->HeldLength = oid->ValueLength = sizeof(kDataOid);
  constexpr int64_t kShorter = sizeof(kSmDataOid) - sizeof(kDataOid);
  auth_safe->ValueLength -= kShorter;
  root->ValueLength -= kShorter;
  u8* encoded = nullptr;
  int encoded_len = 0;
  if (EncodeASN1ToMemory(root.get(), &encoded, &encoded_len, nullptr) != QUZO_OK) return false;
  out->assign(encoded, encoded + encoded_len);
  delete[] encoded;
  return true;
}

// True when an inner content of `safes` is typed 928 on the wire.
bool HasSmData(const STACK_OF(PKCS7) * safes) {
  const int sm_data = PackageNidFromSmNid(NID_SM_pkcs7_data);
  for (int i = 0; i < sk_PKCS7_num(safes); ++i) {
    if (::OBJ_obj2nid(sk_PKCS7_value(safes, i)->type) == sm_data) return true;
  }
  return false;
}

// Re-types each inner content 928 as data: through our PKCS#7 decoder, which
// reads SM content types, then with the SM types dropped.
bool NormaliseSafes(STACK_OF(PKCS7) * safes) {
  for (int i = 0; i < sk_PKCS7_num(safes); ++i) {
    PKCS7* wire = sk_PKCS7_value(safes, i);
    unsigned char* der = nullptr;
    const int len = ::i2d_PKCS7(wire, &der);
    if (len <= 0) return false;
    const unsigned char* p = der;
    PKCS7* normal = smx::d2i_PKCS7(nullptr, &p, len);
    OPENSSL_free(der);
    if (normal == nullptr) return false;
    smx::PKCS7_drop_sm_types(normal);
    ::PKCS7_free(wire);
    sk_PKCS7_set(safes, i, normal);
  }
  return true;
}

}  // namespace

PKCS12* d2i_PKCS12(PKCS12** out, const unsigned char** in, long len) {
  if (in == nullptr || *in == nullptr || len <= 0) return nullptr;
  std::vector<uint8_t> retyped;
  if (RetypeOuterContent(*in, len, &retyped)) {
    const unsigned char* p = retyped.data();
    PKCS12* p12 = ::d2i_PKCS12(nullptr, &p, static_cast<long>(retyped.size()));
    if (p12 == nullptr) return nullptr;
    // The caller's cursor moves past the element as it was in the input
    // (BER lengths included), as the package's decoder moves it.
    const unsigned char* skip = *in;
    PKCS12* as_read = ::d2i_PKCS12(nullptr, &skip, len);
    if (as_read == nullptr) {
      ::PKCS12_free(p12);
      return nullptr;
    }
    ::PKCS12_free(as_read);
    *in = skip;
    if (out != nullptr) {
      ::PKCS12_free(*out);
      *out = p12;
    }
    return p12;
  }
  ERR_clear_error();
  return ::d2i_PKCS12(out, in, len);
}

STACK_OF(PKCS7) * PKCS12_unpack_authsafes(const PKCS12* p12) {
  STACK_OF(PKCS7)* safes = ::PKCS12_unpack_authsafes(p12);
  if (safes != nullptr && HasSmData(safes) && !NormaliseSafes(safes)) {
    sk_PKCS7_pop_free(safes, ::PKCS7_free);
    return nullptr;
  }
  return safes;
}

int PKCS12_parse(PKCS12* p12, const char* pass, EVP_PKEY** pkey, X509** cert, STACK_OF(X509) * *ca) {
  if (pkey != nullptr) *pkey = nullptr;
  if (cert != nullptr) *cert = nullptr;
  // The package's own parse raises its error for a NULL structure.
  if (p12 == nullptr) return ::PKCS12_parse(p12, pass, pkey, cert, ca);
  smkernel::PfxContents contents;
  if (smkernel::ReadPfx(p12, pass, smkernel::PfxMac::kAsPackage, pkey != nullptr,
                        cert != nullptr || ca != nullptr, nullptr, &contents) != smkernel::PfxRead::kOk) {
    return 0;
  }
  if (!smkernel::SplitPfxCertificates(contents.key.get(), std::move(contents.certs), cert, ca)) {
    if (cert != nullptr) {
      ::X509_free(*cert);
      *cert = nullptr;
    }
    return 0;
  }
  if (pkey != nullptr) *pkey = contents.key.release();
  return 1;
}

}  // namespace smx
