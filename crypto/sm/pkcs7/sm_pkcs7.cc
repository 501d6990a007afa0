#include "crypto/sm/pkcs7/sm_pkcs7.h"

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstring>
#include <vector>

#include "crypto/sm/common/unique_ptr.h"
#include "crypto/sm/objects/obj_facade.h"
#include "crypto/sm/objects/sm_nids.h"
#include "crypto/sm/objects/sm_object_bridge.h"
#include "crypto/sm/provider/provider.h"

namespace smx {
namespace {

// Content octets of the OIDs 1.2.156.10197.6.1.4.2.1 and .2 (GM/T 0010,
// X.690 §8.19).
constexpr unsigned char kSmDataOid[] = {0x2a, 0x81, 0x1c, 0xcf, 0x55, 0x06, 0x01, 0x04, 0x02, 0x01};
constexpr unsigned char kSmSignedOid[] = {0x2a, 0x81, 0x1c, 0xcf, 0x55, 0x06, 0x01, 0x04, 0x02, 0x02};

// An object carries its SM type in its own type object: a copy owned by the
// object, with the SM OID's octets (so every encoder of the package writes
// the SM type) and the standard type's NID (so every function of the package
// that selects by NID, the ASN.1 template's content selection included,
// treats it as data or signedData). It is freed with the object, so nothing
// outlives it: an object made later at the same address has its own type.
UniquePtr<ASN1_OBJECT> NewSmType(int sm_nid) {
  const bool is_signed = sm_nid == NID_SM_pkcs7_signed;
  unsigned char oid[sizeof(kSmSignedOid)];
  std::memcpy(oid, is_signed ? kSmSignedOid : kSmDataOid, sizeof(oid));
  return UniquePtr<ASN1_OBJECT>(ASN1_OBJECT_create(
      is_signed ? NID_pkcs7_signed : NID_pkcs7_data, oid, static_cast<int>(sizeof(oid)),
      is_signed ? "sm-pkcs7-signedData" : "sm-pkcs7-data", is_signed ? "SM-pkcs7-signed" : "SM-pkcs7-data"));
}

bool HasOid(const ASN1_OBJECT* obj, const unsigned char* oid, size_t oid_len) {
  return obj != nullptr && OBJ_length(obj) == oid_len && OBJ_get0_data(obj) != nullptr &&
         std::memcmp(OBJ_get0_data(obj), oid, oid_len) == 0;
}

// 928 or 930 when `p7`'s type object is one of NewSmType's, else NID_undef.
int SmTypeOf(const PKCS7* p7) {
  if (p7 == nullptr || p7->type == nullptr) return NID_undef;
  const int nid = ::OBJ_obj2nid(p7->type);
  if (nid == NID_pkcs7_signed && HasOid(p7->type, kSmSignedOid, sizeof(kSmSignedOid))) {
    return NID_SM_pkcs7_signed;
  }
  if (nid == NID_pkcs7_data && HasOid(p7->type, kSmDataOid, sizeof(kSmDataOid))) return NID_SM_pkcs7_data;
  return NID_undef;
}

// Replaces the type object of `p7` (freeing the old one; the package's table
// objects are not freed).
void SetTypeObject(PKCS7* p7, ASN1_OBJECT* type) {
  ASN1_OBJECT_free(p7->type);
  p7->type = type;
}

// The package's PKCS7_set_type, which puts its table object in place of the
// type object without freeing the one it replaces (ours, for an SM type).
int SetStockType(PKCS7* p7, int package_nid) {
  ASN1_OBJECT* old = p7->type;
  const int ok = ::PKCS7_set_type(p7, package_nid);
  if (p7->type != old) ASN1_OBJECT_free(old);
  return ok;
}

PKCS7* InnerOf(const PKCS7* p7) {
  return p7 != nullptr && ::OBJ_obj2nid(p7->type) == NID_pkcs7_signed && p7->d.sign != nullptr
             ? p7->d.sign->contents
             : nullptr;
}

// Wire form to in-memory form, for `p7` and its inner content. The package
// decodes an unknown content type as ANY: the body of 930 arrives as the DER
// of a SEQUENCE, the content of 928 as an OCTET STRING.
bool Normalise(PKCS7* p7, int depth) {
  if (p7 == nullptr) return true;
  if (depth > 8) return false;
  const int nid = ::OBJ_obj2nid(p7->type);
  if (nid == PackageNidFromSmNid(NID_SM_pkcs7_signed)) {
    UniquePtr<ASN1_OBJECT> type = NewSmType(NID_SM_pkcs7_signed);
    if (type == nullptr) return false;
    ASN1_TYPE* other = p7->d.other;
    PKCS7_SIGNED* body = nullptr;
    if (other != nullptr) {
      if (other->type != V_ASN1_SEQUENCE) return false;
      const ASN1_STRING* seq = other->value.sequence;
      const unsigned char* p = ASN1_STRING_get0_data(seq);
      body = d2i_PKCS7_SIGNED(nullptr, &p, ASN1_STRING_length(seq));
      if (body == nullptr || p != ASN1_STRING_get0_data(seq) + ASN1_STRING_length(seq)) {
        PKCS7_SIGNED_free(body);
        return false;
      }
      ASN1_TYPE_free(other);
    }
    p7->d.sign = body;
    SetTypeObject(p7, type.release());
  } else if (nid == PackageNidFromSmNid(NID_SM_pkcs7_data)) {
    UniquePtr<ASN1_OBJECT> type = NewSmType(NID_SM_pkcs7_data);
    if (type == nullptr) return false;
    ASN1_TYPE* other = p7->d.other;
    ASN1_OCTET_STRING* data = nullptr;
    if (other != nullptr) {
      if (other->type != V_ASN1_OCTET_STRING) return false;
      data = ASN1_OCTET_STRING_dup(other->value.octet_string);
      if (data == nullptr) return false;
      ASN1_TYPE_free(other);
    }
    p7->d.data = data;
    SetTypeObject(p7, type.release());
  }
  return Normalise(InnerOf(p7), depth + 1);
}

}  // namespace

PKCS7* d2i_PKCS7(PKCS7** out, const unsigned char** in, long len) {
  // The package must know the SM OIDs (the bridge creates them at its first
  // use) before it decodes, or their types would stay unrecognised.
  if (PackageNidFromSmNid(NID_SM_pkcs7_signed) == NID_undef ||
      PackageNidFromSmNid(NID_SM_pkcs7_data) == NID_undef) {
    return nullptr;
  }
  PKCS7* p7 = ::d2i_PKCS7(nullptr, in, len);
  if (p7 == nullptr) return nullptr;
  if (!Normalise(p7, 0)) {
    ::PKCS7_free(p7);
    return nullptr;
  }
  if (out != nullptr) {
    ::PKCS7_free(*out);
    *out = p7;
  }
  return p7;
}

int i2d_PKCS7(const PKCS7* p7, unsigned char** out) {
  if (p7 == nullptr) return -1;
  return ::i2d_PKCS7(p7, out);
}

int i2d_PKCS7_bio(BIO* out, const PKCS7* p7) {
  if (out == nullptr || p7 == nullptr) return 0;
  return ::i2d_PKCS7_bio(out, p7);
}

int PEM_write_bio_PKCS7(BIO* out, const PKCS7* p7) {
  if (out == nullptr || p7 == nullptr) return 0;
  return ::PEM_write_bio_PKCS7(out, p7);
}

int i2d_PKCS7_bio_stream(BIO* out, PKCS7* p7, BIO* in, int flags) {
  if (out == nullptr || p7 == nullptr) return 0;
  return ::i2d_PKCS7_bio_stream(out, p7, in, flags);
}

int PKCS7_set_type(PKCS7* p7, int type) {
  if (p7 == nullptr) return 0;
  if (type == NID_SM_pkcs7_signed || type == NID_SM_pkcs7_data) {
    UniquePtr<ASN1_OBJECT> sm_type = NewSmType(type);
    if (sm_type == nullptr) return 0;
    if (SetStockType(p7, type == NID_SM_pkcs7_signed ? NID_pkcs7_signed : NID_pkcs7_data) != 1) return 0;
    SetTypeObject(p7, sm_type.release());
    return 1;
  }
  if (type >= kSmNidFirst && type <= kSmNidLast) return 0;
  return SetStockType(p7, type);
}

int PKCS7_content_new(PKCS7* p7, int type) {
  PKCS7* inner = ::PKCS7_new();
  if (inner == nullptr || smx::PKCS7_set_type(inner, type) != 1 || ::PKCS7_set_content(p7, inner) != 1) {
    ::PKCS7_free(inner);
    return 0;
  }
  return 1;
}

int PKCS7_type_nid(const PKCS7* p7) {
  if (p7 == nullptr) return NID_undef;
  const int sm = SmTypeOf(p7);
  return sm != NID_undef ? sm : ::OBJ_obj2nid(p7->type);
}

void PKCS7_drop_sm_types(PKCS7* p7) {
  for (int depth = 0; p7 != nullptr && depth <= 8; ++depth) {
    const int sm = SmTypeOf(p7);
    if (sm != NID_undef) {
      SetTypeObject(p7, smx::OBJ_nid2obj(sm == NID_SM_pkcs7_signed ? NID_pkcs7_signed : NID_pkcs7_data));
    }
    p7 = InnerOf(p7);
  }
}

void PKCS7_free(PKCS7* p7) { ::PKCS7_free(p7); }

int PKCS7_dataFinal(PKCS7* p7, BIO* bio) {
  if (::PKCS7_dataFinal(p7, bio) != 1) return 0;
  if (p7 == nullptr || ::OBJ_obj2nid(p7->type) != NID_pkcs7_signed || p7->d.sign == nullptr) return 1;
  const int sm2_sm3 = PackageNidFromSmNid(NID_ChinaSM2withSM3PKCS7);
  STACK_OF(PKCS7_SIGNER_INFO)* infos = p7->d.sign->signer_info;
  for (int i = 0; i < sk_PKCS7_SIGNER_INFO_num(infos); ++i) {
    PKCS7_SIGNER_INFO* si = sk_PKCS7_SIGNER_INFO_value(infos, i);
    if (si->pkey == nullptr || sk_X509_ATTRIBUTE_num(si->auth_attr) <= 0 ||
        ::OBJ_obj2nid(si->digest_enc_alg->algorithm) != sm2_sm3) {
      continue;
    }
    // RFC 2315 §9.3: the digest of the DER of the attributes as a SET OF.
    unsigned char* attrs = nullptr;
    const int attrs_len =
        ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(si->auth_attr), &attrs, ASN1_ITEM_rptr(PKCS7_ATTR_SIGN));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_len = 0;
    // Our signer infos digest with SM3 (PKCS7_add_sm2_signer).
    const bool hashed = attrs_len > 0 && EVP_Digest(attrs, static_cast<size_t>(attrs_len), digest,
                                                    &digest_len, smx::EVP_sm3(), nullptr) == 1;
    OPENSSL_free(attrs);
    UniquePtr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, si->pkey, nullptr));
    size_t sig_len = 0;
    if (!hashed || ctx == nullptr || EVP_PKEY_sign_init(ctx.get()) != 1 ||
        EVP_PKEY_sign(ctx.get(), nullptr, &sig_len, digest, digest_len) != 1) {
      return 0;
    }
    std::vector<unsigned char> sig(sig_len);
    if (EVP_PKEY_sign(ctx.get(), sig.data(), &sig_len, digest, digest_len) != 1 ||
        ASN1_STRING_set(si->enc_digest, sig.data(), static_cast<int>(sig_len)) != 1) {
      return 0;
    }
  }
  return 1;
}

PKCS7_SIGNER_INFO* PKCS7_add_sm2_signer(PKCS7* p7, X509* cert, EVP_PKEY* key, const EVP_MD* md) {
  if (p7 == nullptr || cert == nullptr || key == nullptr || md == nullptr || !EVP_PKEY_is_a(key, "SM2") ||
      !EVP_MD_is_a(md, "SM3")) {
    return nullptr;
  }
  const int sig_nid = PackageNidFromSmNid(NID_ChinaSM2withSM3PKCS7);
  PKCS7_SIGNER_INFO* si = PKCS7_SIGNER_INFO_new();
  if (si == nullptr || sig_nid == NID_undef) {
    PKCS7_SIGNER_INFO_free(si);
    return nullptr;
  }
  ASN1_INTEGER* serial = ASN1_INTEGER_dup(X509_get0_serialNumber(cert));
  const bool ok = ASN1_INTEGER_set(si->version, 1) == 1 &&
                  X509_NAME_set(&si->issuer_and_serial->issuer, X509_get_issuer_name(cert)) == 1 &&
                  serial != nullptr && EVP_PKEY_up_ref(key) == 1;
  if (!ok) {
    ASN1_INTEGER_free(serial);
    PKCS7_SIGNER_INFO_free(si);
    return nullptr;
  }
  ASN1_INTEGER_free(si->issuer_and_serial->serial);
  si->issuer_and_serial->serial = serial;
  si->pkey = key;
  // RFC 5652 §10.1.1 / GM/T 0010: SM3 with NULL parameters; the signature
  // algorithm sm2-sm3-pkcs7 with absent parameters.
  X509_ALGOR_set0(si->digest_alg, smx::OBJ_nid2obj(NID_sm3), V_ASN1_NULL, nullptr);
  X509_ALGOR_set0(si->digest_enc_alg, smx::OBJ_nid2obj(NID_ChinaSM2withSM3PKCS7), V_ASN1_UNDEF, nullptr);
  if (::PKCS7_add_signer(p7, si) != 1) {
    PKCS7_SIGNER_INFO_free(si);
    return nullptr;
  }
  return si;
}

}  // namespace smx
