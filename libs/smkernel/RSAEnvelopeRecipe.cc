// The shared steps of the RSA envelope's operations (RSAEnvelopeInternal.h).
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <utility>

#include "crypto/sm/objects/obj_facade.h"
#include "libs/smkernel/ASN1EngineEx.h"
#include "libs/smkernel/CMSEnvelopeOperations.h"
#include "libs/smkernel/CertificateOperations.h"
#include "libs/smkernel/KernelOutputs.h"
#include "libs/smkernel/Misc.h"
#include "libs/smkernel/ObjectIdentifiers.h"
#include "libs/smkernel/RSAEncryption.h"
#include "libs/smkernel/RSAEnvelopeInternal.h"
#include "libs/smkernel/RSASignatureInternal.h"
#include "libs/smkernel/SMFileCertOperations.h"
#include "libs/smkernel/SymmetricEncryption.h"

namespace {

using smkernel::KernelTrace;

// RFC 5652 §3 and §6, RFC 8017 Appendix C.
constexpr char kEnvelopedDataOid[] = "1.2.840.113549.1.7.3";
constexpr char kDataOid[] = "1.2.840.113549.1.7.1";
constexpr char kRsaEncryptionOid[] = "1.2.840.113549.1.1.1";

constexpr uint8_t kTagOctetString = 0x04;
// RC4 takes no parameters: NULL (RFC 3370 has none for it; the package
// writes NULL, as the system does).
constexpr uint8_t kNullParameters[] = {0x05, 0x00};

// The two content ciphers of the envelope, by selector.
struct ContentCipher {
  int nid;
  size_t key_len;
  size_t iv_len;
};
constexpr ContentCipher kContentCiphers[] = {
    {5, 16, 0},   // RC4
    {44, 24, 8},  // DES-EDE3-CBC, RFC 3370 §5.1 (IV as OCTET STRING)
};

const ContentCipher* FindContentCipher(int nid) {
  for (const ContentCipher& cipher : kContentCiphers) {
    if (cipher.nid == nid) return &cipher;
  }
  return nullptr;
}

// Takes a new[] buffer handed out by a flat kernel function that held no
// secret.
std::vector<uint8_t> TakeBytes(u8* bytes, int len) {
  const std::unique_ptr<u8[]> owned(bytes);
  return std::vector<uint8_t>(bytes, bytes + len);
}

// Whether the envelope's recipient identifier `rid` names the certificate:
// both as upper-case hexadecimal text, the certificate's subject key
// identifier read from the certificate already decoded (GetX509SubjectKeyID)
// and the identifier's bytes (ConvertBinaryDataToString), compared exactly.
// Both are public. Codes of the two calls are passed up.
QUZO_RESULT MatchRecipient(const KernelTrace& trace, X509* cert, std::span<const uint8_t> rid, bool* match) {
  char* key_id = nullptr;
  if (const QUZO_RESULT result = GetX509SubjectKeyID(cert, &key_id, nullptr); result != QUZO_OK) {
    return trace.Failed("GetX509SubjectKeyID", result, "QUZO_OK != nResult");
  }
  trace.Ok("GetX509SubjectKeyID");
  const std::unique_ptr<char[]> owned_key_id(key_id);
  char* rid_text = nullptr;
  if (const QUZO_RESULT result =
          ConvertBinaryDataToString(rid.data(), static_cast<int>(rid.size()), &rid_text, false);
      result != QUZO_OK) {
    return trace.Failed("ConvertBinaryDataToString", result, "QUZO_OK != nResult");
  }
  trace.Ok("ConvertBinaryDataToString");
  const std::unique_ptr<char[]> owned_rid_text(rid_text);
  *match = std::strcmp(key_id, rid_text) == 0;
  return QUZO_OK;
}

}  // namespace

namespace smkernel {

uint64_t PredictedContentLength(int nid, uint64_t plain_len) {
  return nid == 44 ? plain_len + 8 - plain_len % 8 : plain_len;
}

QUZO_RESULT SelectContentCipher(const KernelTrace& trace, int nid, EnvelopeRecipe* recipe) {
  const ContentCipher* cipher = FindContentCipher(nid);
  if (cipher == nullptr) {
    return trace.Failed("Unsupported Algorithm.", QUZO_E_INVALIDARG, "true");
  }
  EnvelopeRecipe made;
  made.nid = nid;
  if (cipher->iv_len == 0) {
    made.params.assign(std::begin(kNullParameters), std::end(kNullParameters));
  } else {
    made.iv.resize(cipher->iv_len);
    if (1 != RAND_bytes(made.iv.data(), static_cast<int>(made.iv.size()))) {
      return trace.OpensslFailed("RAND_bytes", QUZO_E_FAIL, "1 != nResult");
    }
    trace.Ok("RAND_bytes");
    u8* params = nullptr;
    int params_len = 0;
    if (const QUZO_RESULT result = ASN1Encode(kTagOctetString, made.iv.data(),
                                              static_cast<int>(made.iv.size()), &params, &params_len);
        result != QUZO_OK) {
      return trace.Failed("ASN1Encode", result, "QUZO_OK != nResult");
    }
    trace.Ok("ASN1Encode");
    made.params = TakeBytes(params, params_len);
  }
  *recipe = std::move(made);
  return QUZO_OK;
}

QUZO_RESULT CompleteEnvelope(const KernelTrace& trace, std::span<const uint8_t> cert_der,
                             EnvelopeRecipe* recipe) {
  EnvelopeRecipe& made = *recipe;
  const int nid = made.nid;
  {
    KernelBytes key(/*secret=*/true);
    if (const QUZO_RESULT result = GenerateSymKey(nid, key.out(), key.out_len()); result != QUZO_OK) {
      return trace.Failed("GenerateSymKey", result, "QUZO_OK != nResult");
    }
    trace.Ok("GenerateSymKey");
    made.key = smx::SecretBuffer(key.span());
  }

  smx::UniquePtr<X509> cert;
  size_t cert_len = 0;
  if (const QUZO_RESULT result = DecodeDerCertificate(trace, cert_der, "NULL == pX509Cert", &cert, &cert_len);
      result != QUZO_OK) {
    return result;
  }
  u8* encrypted_key = nullptr;
  int encrypted_key_len = 0;
  if (const QUZO_RESULT result = RSAEncryptByX509(
          cert.get(), made.key.data(), static_cast<int>(made.key.size()), &encrypted_key, &encrypted_key_len);
      result != QUZO_OK) {
    return trace.Failed("RSAEncryptByX509", result, "QUZO_OK != nResult");
  }
  trace.Ok("RSAEncryptByX509");
  made.encrypted_key = TakeBytes(encrypted_key, encrypted_key_len);

  char* oid = nullptr;
  int oid_len = 0;
  if (const QUZO_RESULT result = GetOIDFromNID(nid, &oid, &oid_len); result != QUZO_OK) {
    return trace.Failed("GetOIDFromNID", result, "QUZO_OK != nResult");
  }
  trace.Ok("GetOIDFromNID");
  {
    const std::unique_ptr<char[]> owned(oid);
    made.content_oid.assign(oid, static_cast<size_t>(oid_len));
  }

  u8* rid = nullptr;
  int rid_len = 0;
  // Of the certificate alone, without what followed it.
  if (const QUZO_RESULT result =
          GetSubjectKeyIDFromCert(cert_der.data(), static_cast<int>(cert_len), &rid, &rid_len);
      result != QUZO_OK) {
    return trace.Failed("GetSubjectKeyIDFromCert", result, "QUZO_OK != nResult");
  }
  trace.Ok("GetSubjectKeyIDFromCert");
  made.rid = TakeBytes(rid, rid_len);
  return QUZO_OK;
}

QUZO_RESULT PrepareEnvelope(const KernelTrace& trace, int nid, std::span<const uint8_t> cert_der,
                            EnvelopeRecipe* recipe) {
  EnvelopeRecipe made;
  if (const QUZO_RESULT result = SelectContentCipher(trace, nid, &made); result != QUZO_OK) {
    return result;
  }
  if (const QUZO_RESULT result = CompleteEnvelope(trace, cert_der, &made); result != QUZO_OK) {
    return result;
  }
  *recipe = std::move(made);
  return QUZO_OK;
}

QUZO_RESULT EncodeEnvelope(const KernelTrace& trace, const EnvelopeRecipe& recipe, const uint8_t* content,
                           int content_len, EncodedEnvelope* out_envelope) {
  u8* out = nullptr;
  int out_len = 0;
  const QUZO_RESULT result = Encode_CMSEnvelope(
      kEnvelopedDataOid, recipe.rid.data(), static_cast<int>(recipe.rid.size()), kRsaEncryptionOid,
      recipe.encrypted_key.data(), static_cast<int>(recipe.encrypted_key.size()), kDataOid,
      recipe.content_oid.c_str(), recipe.params.data(), static_cast<int>(recipe.params.size()), content,
      content_len, &out, &out_len);
  if (result != QUZO_OK) {
    return trace.Failed("Encode_CMSEnvelope", result, "QUZO_OK != nResult");
  }
  trace.Ok("Encode_CMSEnvelope");
  out_envelope->der.reset(out);
  out_envelope->len = out_len;
  return QUZO_OK;
}

QUZO_RESULT ReadPfx(const KernelTrace& trace, FILE* pfx, const char* password, smx::UniquePtr<EVP_PKEY>* key,
                    smx::UniquePtr<X509>* cert) {
  EVP_PKEY* key_out = nullptr;
  X509* cert_out = nullptr;
  if (const QUZO_RESULT result = ParsePFXFile(pfx, password, &key_out, &cert_out, nullptr);
      result != QUZO_OK) {
    return trace.Failed("ParsePFXFile", result, "QUZO_OK != nResult");
  }
  key->reset(key_out);
  cert->reset(cert_out);
  if (*key == nullptr) {
    return trace.Failed("ParsePFXFile", QUZO_E_FAIL, "NULL == pEvpPrivKey");
  }
  trace.Ok("ParsePFXFile");
  return QUZO_OK;
}

QUZO_RESULT OpenContentKey(const KernelTrace& trace, EVP_PKEY* key, X509* cert, std::span<const uint8_t> rid,
                           std::span<const uint8_t> encrypted_key, const char* content_oid,
                           std::span<const uint8_t> iv, int* nid, smx::SecretBuffer* content_key) {
  // An envelope without a recipient identifier is opened by any private key
  // (the PKCS#12 file then needs no certificate).
  if (!rid.empty()) {
    if (cert == nullptr) {
      return trace.Failed("GetX509SubjectKeyID", QUZO_E_FAIL, "NULL == pX509Cert");
    }
    bool match = false;
    if (const QUZO_RESULT result = MatchRecipient(trace, cert, rid, &match); result != QUZO_OK) {
      return result;
    }
    if (!match) {
      return trace.Failed("Check SubjectKeyID", QUZO_E_DECRYPT_FAILED,
                          "0 != strcmp(pszSubjectKeyID, pszRecipientSubjectKeyID)");
    }
    trace.Ok("Check SubjectKeyID");
  }
  smx::SecretBuffer em;
  if (const QUZO_RESULT result = DecryptEncryptedKey(trace, key, encrypted_key, &em); result != QUZO_OK) {
    return result;
  }

  // The identifier and the IV are public: refusing them tells nothing of
  // the key. The identifier names the cipher; the key-encryption identifier
  // is not looked at (the key is unwrapped with PKCS#1 v1.5 alone).
  const int content_nid = smx::OBJ_txt2nid(content_oid);
  const ContentCipher* cipher = FindContentCipher(content_nid);
  if (cipher == nullptr) {
    return trace.Failed("nContentEncryptionAlgNID", QUZO_E_DECRYPT_FAILED,
                        "NID_rc4 != nNID && NID_des_ede3_cbc != nNID");
  }
  trace.Ok("nContentEncryptionAlgNID");
  // The cipher reads exactly its own IV length: anything else is not an
  // envelope of ours and is never read past.
  if (cipher->iv_len > 0 && iv.size() != cipher->iv_len) {
    return trace.Failed("Check IV", QUZO_E_DECRYPT_FAILED, "nIVSize != 8");
  }
  trace.Ok("Check IV");
  smx::SecretBuffer chosen;
  if (const QUZO_RESULT result =
          UnpadContentKey(trace, key, encrypted_key, {em.data(), em.size()}, cipher->key_len, &chosen);
      result != QUZO_OK) {
    return result;
  }
  *nid = content_nid;
  *content_key = std::move(chosen);
  return QUZO_OK;
}

}  // namespace smkernel
