#include "crypto/sm/pkcs7/sm_pkcs7.h"

#include <mutex>
#include <unordered_map>
#include <vector>

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include "crypto/sm/common/unique_ptr.h"
#include "crypto/sm/objects/obj_facade.h"
#include "crypto/sm/objects/sm_nids.h"
#include "crypto/sm/objects/sm_object_bridge.h"
#include "crypto/sm/provider/provider.h"

namespace smx {
namespace {

// Which normalised objects carry an SM type on the wire. Keyed by object;
// entries go with smx::PKCS7_free.
std::mutex g_marks_mutex;
std::unordered_map<const PKCS7*, int>& Marks() {
  static auto* marks = new std::unordered_map<const PKCS7*, int>;
  return *marks;
}

void Mark(const PKCS7* p7, int sm_nid) {
  std::lock_guard<std::mutex> lock(g_marks_mutex);
  Marks()[p7] = sm_nid;
}

int MarkOf(const PKCS7* p7) {
  std::lock_guard<std::mutex> lock(g_marks_mutex);
  const auto it = Marks().find(p7);
  return it == Marks().end() ? NID_undef : it->second;
}

void Unmark(const PKCS7* p7) {
  std::lock_guard<std::mutex> lock(g_marks_mutex);
  Marks().erase(p7);
}

PKCS7* InnerOf(const PKCS7* p7) {
  return p7 != nullptr && ::OBJ_obj2nid(p7->type) == NID_pkcs7_signed && p7->d.sign != nullptr
             ? p7->d.sign->contents
             : nullptr;
}

void SetType(PKCS7* p7, int package_nid) {
  ASN1_OBJECT_free(p7->type);
  p7->type = smx::OBJ_nid2obj(package_nid);
}

// Wire form to standard form, for `p7` and its inner content. The package
// decodes an unknown content type as ANY: the body of 930 arrives as the DER
// of a SEQUENCE, the content of 928 as an OCTET STRING.
bool Normalise(PKCS7* p7, int depth) {
  if (p7 == nullptr) return true;
  if (depth > 8) return false;
  const int nid = ::OBJ_obj2nid(p7->type);
  if (nid == PackageNidFromSmNid(NID_SM_pkcs7_signed)) {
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
    SetType(p7, NID_pkcs7_signed);
    Mark(p7, NID_SM_pkcs7_signed);
  } else if (nid == PackageNidFromSmNid(NID_SM_pkcs7_data)) {
    ASN1_TYPE* other = p7->d.other;
    ASN1_OCTET_STRING* data = nullptr;
    if (other != nullptr) {
      if (other->type != V_ASN1_OCTET_STRING) return false;
      data = ASN1_OCTET_STRING_dup(other->value.octet_string);
      if (data == nullptr) return false;
      ASN1_TYPE_free(other);
    }
    p7->d.data = data;
    SetType(p7, NID_pkcs7_data);
    Mark(p7, NID_SM_pkcs7_data);
  }
  return Normalise(InnerOf(p7), depth + 1);
}

// Standard form to wire form on `copy`, following the marks of `original`
// (a decoded copy of it, so the two trees have the same shape).
bool Denormalise(const PKCS7* original, PKCS7* copy) {
  if (original == nullptr || copy == nullptr) return true;
  if (!Denormalise(InnerOf(original), InnerOf(copy))) return false;
  const int mark = MarkOf(original);
  if (mark == NID_SM_pkcs7_signed && ::OBJ_obj2nid(copy->type) == NID_pkcs7_signed) {
    ASN1_TYPE* other = nullptr;
    if (copy->d.sign != nullptr) {
      unsigned char* der = nullptr;
      const int len = i2d_PKCS7_SIGNED(copy->d.sign, &der);
      UniquePtr<ASN1_STRING> seq(ASN1_STRING_type_new(V_ASN1_SEQUENCE));
      other = ASN1_TYPE_new();
      const bool ok = len > 0 && seq != nullptr && other != nullptr && ASN1_STRING_set(seq.get(), der, len) == 1;
      OPENSSL_free(der);
      if (!ok) {
        ASN1_TYPE_free(other);
        return false;
      }
      ASN1_TYPE_set(other, V_ASN1_SEQUENCE, seq.release());
      PKCS7_SIGNED_free(copy->d.sign);
    }
    copy->d.other = other;
    SetType(copy, PackageNidFromSmNid(NID_SM_pkcs7_signed));
  } else if (mark == NID_SM_pkcs7_data && ::OBJ_obj2nid(copy->type) == NID_pkcs7_data) {
    ASN1_TYPE* other = nullptr;
    if (copy->d.data != nullptr) {
      other = ASN1_TYPE_new();
      if (other == nullptr) return false;
      ASN1_TYPE_set(other, V_ASN1_OCTET_STRING, copy->d.data);
    }
    copy->d.other = other;
    SetType(copy, PackageNidFromSmNid(NID_SM_pkcs7_data));
  }
  return true;
}

void UnmarkTree(const PKCS7* p7) {
  for (int depth = 0; p7 != nullptr && depth <= 8; ++depth) {
    Unmark(p7);
    p7 = InnerOf(p7);
  }
}

}  // namespace

PKCS7* d2i_PKCS7(PKCS7** out, const unsigned char** in, long len) {
  // The package must know the SM OIDs (the bridge creates them at its first
  // use) before it decodes, or their types would stay unrecognised.
  if (PackageNidFromSmNid(NID_SM_pkcs7_signed) == NID_undef || PackageNidFromSmNid(NID_SM_pkcs7_data) == NID_undef) {
    return nullptr;
  }
  PKCS7* p7 = ::d2i_PKCS7(nullptr, in, len);
  if (p7 == nullptr) return nullptr;
  if (!Normalise(p7, 0)) {
    smx::PKCS7_free(p7);
    return nullptr;
  }
  if (out != nullptr) {
    smx::PKCS7_free(*out);
    *out = p7;
  }
  return p7;
}

int i2d_PKCS7(const PKCS7* p7, unsigned char** out) {
  if (p7 == nullptr) return -1;
  unsigned char* der = nullptr;
  const int len = ::i2d_PKCS7(p7, &der);
  if (len <= 0) return len;
  const unsigned char* p = der;
  UniquePtr<PKCS7> copy(::d2i_PKCS7(nullptr, &p, len));
  OPENSSL_free(der);
  if (copy == nullptr || !Denormalise(p7, copy.get())) return -1;
  return ::i2d_PKCS7(copy.get(), out);
}

int PKCS7_set_type(PKCS7* p7, int type) {
  if (p7 == nullptr) return 0;
  if (type == NID_SM_pkcs7_signed || type == NID_SM_pkcs7_data) {
    if (::PKCS7_set_type(p7, type == NID_SM_pkcs7_signed ? NID_pkcs7_signed : NID_pkcs7_data) != 1) return 0;
    Mark(p7, type);
    return 1;
  }
  if (type >= kSmNidFirst && type <= kSmNidLast) return 0;
  Unmark(p7);
  return ::PKCS7_set_type(p7, type);
}

int PKCS7_content_new(PKCS7* p7, int type) {
  PKCS7* inner = ::PKCS7_new();
  if (inner == nullptr || smx::PKCS7_set_type(inner, type) != 1 || ::PKCS7_set_content(p7, inner) != 1) {
    smx::PKCS7_free(inner);
    return 0;
  }
  return 1;
}

int PKCS7_type_nid(const PKCS7* p7) {
  if (p7 == nullptr) return NID_undef;
  const int mark = MarkOf(p7);
  return mark != NID_undef ? mark : ::OBJ_obj2nid(p7->type);
}

void PKCS7_free(PKCS7* p7) {
  UnmarkTree(p7);
  ::PKCS7_free(p7);
}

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
    const bool hashed = attrs_len > 0 && EVP_Digest(attrs, static_cast<size_t>(attrs_len), digest, &digest_len,
                                                    smx::EVP_sm3(), nullptr) == 1;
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
