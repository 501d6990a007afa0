// The in-memory forms of the RSA envelope (RSAEnvelope.h): DER and Base64,
// made and opened whole.
#include "libs/smkernel/RSAEnvelope.h"

#include <climits>
#include <cstring>
#include <memory>

#include "crypto/sm/common/unique_ptr.h"
#include "libs/smkernel/Base64Utility.h"
#include "libs/smkernel/CMSEnvelopeOperations.h"
#include "libs/smkernel/KernelTrace.h"
#include "libs/smkernel/RSAEnvelopeInternal.h"
#include "libs/smkernel/SymmetricEncryption.h"

namespace {

using smkernel::KernelTrace;

// The envelope around `plain`, in *der.
QUZO_RESULT EncryptToDer(const KernelTrace& trace, std::span<const uint8_t> plain,
                         std::span<const uint8_t> cert, int nid, smkernel::EncodedEnvelope* der) {
  // The recipe carries the content key and IV that SymEncrypt uses below, and EncodeEnvelope later
  // encodes it; its failures are passed on with their own code.
  smkernel::EnvelopeRecipe recipe;
  if (const QUZO_RESULT result = smkernel::PrepareEnvelope(trace, nid, cert, &recipe); result != QUZO_OK) {
    return result;
  }
  u8* content = nullptr;
  int content_len = 0;
  // An empty IV is passed as nullptr, never as a pointer to zero bytes; the key and plaintext
  // sizes are narrowed to int, which the callers' int lengths keep in range.
  if (const QUZO_RESULT result =
          SymEncrypt(nid, recipe.iv.empty() ? nullptr : recipe.iv.data(), recipe.key.data(),
                     static_cast<int>(recipe.key.size()), plain.data(), static_cast<int>(plain.size()),
                     &content, &content_len);
      result != QUZO_OK) {
    return trace.Failed("SymEncrypt", result, "QUZO_OK != nResult");
  }
  trace.Ok("SymEncrypt");
  // Ciphertext: no secret.
  const std::unique_ptr<u8[]> owned_content(content);
  // Whatever the encoder reports, this form reports a failure.
  if (QUZO_OK != smkernel::EncodeEnvelope(trace, recipe, content, content_len, der)) {
    return trace.Failed("Encode_CMSEnvelope", QUZO_E_FAIL, "QUZO_OK != nResult");
  }
  return QUZO_OK;
}

// Opens the DER envelope with the key material of a PKCS#12 stream.
QUZO_RESULT DecryptFromDer(const KernelTrace& trace, const u8* der, int der_len, FILE* pfx,
                           const char* password, u8** plain, int* plain_len) {
  // Both come from the PKCS#12 stream and are released by their UniquePtrs when this returns.
  smx::UniquePtr<EVP_PKEY> key;
  smx::UniquePtr<X509> cert;
  if (const QUZO_RESULT result = smkernel::ReadPfx(trace, pfx, password, &key, &cert); result != QUZO_OK) {
    return result;
  }
  u8* rid = nullptr;
  int rid_len = 0;
  u8* encrypted_key = nullptr;
  int encrypted_key_len = 0;
  u8* content = nullptr;
  int content_len = 0;
  char* content_oid = nullptr;
  int content_oid_len = 0;
  u8* iv = nullptr;
  int iv_len = 0;
  // The pieces of a public envelope: nothing to wipe.
  const QUZO_RESULT decoded =
      Decode_CMSEnvelopeData(der, der_len, &rid, &rid_len, &encrypted_key, &encrypted_key_len, &content,
                             &content_len, nullptr, nullptr, &content_oid, &content_oid_len, &iv, &iv_len);
  // Every out pointer starts as nullptr, so owning them all before the result is tested frees
  // whatever the decoder handed out, even on a failure, and does nothing for the rest.
  const std::unique_ptr<u8[]> owned_rid(rid), owned_key(encrypted_key), owned_content(content), owned_iv(iv);
  const std::unique_ptr<char[]> owned_oid(content_oid);
  if (decoded != QUZO_OK) {
    return trace.Failed("Decode_CMSEnvelopeData", decoded, "QUZO_OK != nResult");
  }
  trace.Ok("Decode_CMSEnvelopeData");

  // OpenContentKey yields the symmetric algorithm's NID and the content key from the recipient id,
  // wrapped key, content OID and IV; its failure code is returned as it stands.
  int nid = 0;
  smx::SecretBuffer content_key;
  if (const QUZO_RESULT result =
          smkernel::OpenContentKey(trace, key.get(), cert.get(), {rid, static_cast<size_t>(rid_len)},
                                   {encrypted_key, static_cast<size_t>(encrypted_key_len)}, content_oid,
                                   {iv, static_cast<size_t>(iv_len)}, &nid, &content_key);
      result != QUZO_OK) {
    return result;
  }
  // SymDecrypt hands out the plaintext followed by one uncounted zero byte.
  if (const QUZO_RESULT result = SymDecrypt(nid, iv, content_key.data(), static_cast<int>(content_key.size()),
                                            content, content_len, plain, plain_len);
      result != QUZO_OK) {
    return trace.Failed("SymDecrypt", result, "QUZO_OK != nResult");
  }
  trace.Ok("SymDecrypt");
  return QUZO_OK;
}

}  // namespace

// Unlike RSAEncrypt, an empty plaintext is refused, so an envelope always carries at least one
// byte of content.
QUZO_RESULT RSA_EncryptDataToDERCMSEnvelope(const u8* pbyPlainData, int nPlainDataSize, const u8* pbyDERCert,
                                            int nDERCertSize, int nSymAlgNID, u8** ppbyDERCMSEnvelope,
                                            int* pnDERCMSEnvelopeSize) {
  const KernelTrace trace("RSA_EncryptDataToDERCMSEnvelope");
  if (pbyPlainData == nullptr || nPlainDataSize <= 0) {
    return trace.Failed("Check parameter(pbyPlainData)", QUZO_E_INVALIDARG,
                        "NULL == pbyPlainData || nPlainDataSize <= 0");
  }
  if (pbyDERCert == nullptr || nDERCertSize <= 0 || ppbyDERCMSEnvelope == nullptr ||
      pnDERCMSEnvelopeSize == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "NULL == pbyDERCert || nDERCertSize <= 0 || NULL == ppbyDERCMSEnvelope || "
                        "NULL == pnDERCMSEnvelopeSize");
  }
  return trace.Guarded([&] {
    smkernel::EncodedEnvelope der;
    if (const QUZO_RESULT result =
            EncryptToDer(trace, {pbyPlainData, static_cast<size_t>(nPlainDataSize)},
                         {pbyDERCert, static_cast<size_t>(nDERCertSize)}, nSymAlgNID, &der);
        result != QUZO_OK) {
      return result;
    }
    *pnDERCMSEnvelopeSize = der.len;
    *ppbyDERCMSEnvelope = der.der.release();
    return QUZO_OK;
  });
}

// Made in two passes, the DER envelope first and then its Base64 text; dwFlags only reach
// Base64EncodeEx.
QUZO_RESULT RSA_EncryptDataToCMSEnvelope(const u8* pbyPlainData, int nPlainDataSize, const u8* pbyDERCert,
                                         int nDERCertSize, int nSymAlgNID, unsigned long dwFlags,
                                         char** ppszBase64CMSEnvelope, int* pnBase64Size) {
  const KernelTrace trace("RSA_EncryptDataToCMSEnvelope");
  if (pbyPlainData == nullptr || nPlainDataSize <= 0) {
    return trace.Failed("Check parameter(pbyPlainData)", QUZO_E_INVALIDARG,
                        "NULL == pbyPlainData || nPlainDataSize <= 0");
  }
  // The length may stay unasked, as Base64EncodeEx allows. The certificate
  // is checked by the DER operation.
  if (ppszBase64CMSEnvelope == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG, "NULL == ppszBase64CMSEnvelope");
  }
  return trace.Guarded([&] {
    // The DER operation traces its own steps under its own name.
    u8* der = nullptr;
    int der_len = 0;
    // The inner call checks the certificate and the DER outputs it gets here, and fails with
    // INVALIDARG for a bad certificate argument; that code comes back unchanged.
    const QUZO_RESULT encrypted = RSA_EncryptDataToDERCMSEnvelope(pbyPlainData, nPlainDataSize, pbyDERCert,
                                                                  nDERCertSize, nSymAlgNID, &der, &der_len);
    // A public envelope: nothing to wipe.
    const std::unique_ptr<u8[]> owned(der);
    if (encrypted != QUZO_OK) {
      return trace.Failed("RSA_EncryptDataToDERCMSEnvelope", encrypted, "QUZO_OK != nResult");
    }
    trace.Ok("RSA_EncryptDataToDERCMSEnvelope");
    // The DER buffer is freed by `owned` after encoding, on success and on failure alike.
    if (const QUZO_RESULT result = Base64EncodeEx(der, der_len, ppszBase64CMSEnvelope, pnBase64Size, dwFlags);
        result != QUZO_OK) {
      return trace.Failed("Base64EncodeEx", result, "QUZO_OK != nResult");
    }
    trace.Ok("Base64EncodeEx");
    return QUZO_OK;
  });
}

// Unlike the Base64 form, an empty password is accepted here and reaches ReadPfx; only a NULL one
// is refused.
QUZO_RESULT RSA_DecryptDataFromDERCMSEnvelope(const u8* pbyDERCMSEnvelope, int nDERCMSEnvelopeSize,
                                              FILE* fpPFX, const char* pszPFXPwd, u8** ppbyPlainData,
                                              int* pnPlainDataSize) {
  const KernelTrace trace("RSA_DecryptDataFromDERCMSEnvelope");
  if (pbyDERCMSEnvelope == nullptr || nDERCMSEnvelopeSize <= 0 || fpPFX == nullptr || pszPFXPwd == nullptr ||
      ppbyPlainData == nullptr || pnPlainDataSize == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "NULL == pbyDERCMSEnvelope || nDERCMSEnvelopeSize <= 0 || NULL == fpPFX || "
                        "NULL == pszPFXPwd || NULL == ppbyPlainData || NULL == pnPlainDataSize");
  }
  return trace.Guarded([&] {
    return DecryptFromDer(trace, pbyDERCMSEnvelope, nDERCMSEnvelopeSize, fpPFX, pszPFXPwd, ppbyPlainData,
                          pnPlainDataSize);
  });
}

// Decodes the Base64 text to DER, then opens it through the DER operation, which checks its
// arguments again.
QUZO_RESULT RSA_DecryptDataFromCMSEnvelope(const char* pszBase64CMSEnvelope, FILE* fpPFX,
                                           const char* pszPFXPwd, u8** ppbyPlainData, int* pnPlainDataSize) {
  const KernelTrace trace("RSA_DecryptDataFromCMSEnvelope");
  if (pszBase64CMSEnvelope == nullptr) {
    return trace.Failed("Check parameter(pszBase64CMSEnvelope)", QUZO_E_INVALIDARG,
                        "NULL == pszBase64CMSEnvelope");
  }
  if (fpPFX == nullptr) {
    return trace.Failed("Check parameter(fpPFX)", QUZO_E_INVALIDARG, "NULL == fpPFX");
  }
  // Refused before the PKCS#12 file is read.
  if (pszPFXPwd == nullptr || pszPFXPwd[0] == '\0') {
    return trace.Failed("Check parameter(pszPFXwd)", QUZO_E_INVALIDARG,
                        "NULL == pszPFXPwd || 0 == strlen(pszPFXPwd)");
  }
  if (ppbyPlainData == nullptr || pnPlainDataSize == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "NULL == ppbyPlainData || NULL == pnPlainDataSize");
  }
  // Base64DecodeEx takes an int length, so a longer string is refused here instead of being
  // narrowed to a wrong or negative size.
  const size_t text_len = std::strlen(pszBase64CMSEnvelope);
  if (text_len > static_cast<size_t>(INT_MAX)) {
    return trace.Failed("Check parameter(pszBase64CMSEnvelope)", QUZO_E_INVALIDARG,
                        "strlen(pszBase64CMSEnvelope) > INT_MAX");
  }
  return trace.Guarded([&] {
    u8* der = nullptr;
    int der_len = 0;
    if (const QUZO_RESULT result =
            Base64DecodeEx(pszBase64CMSEnvelope, static_cast<int>(text_len), &der, &der_len);
        result != QUZO_OK) {
      return trace.Failed("Base64DecodeEx", result, "QUZO_OK != nResult");
    }
    trace.Ok("Base64DecodeEx");
    const std::unique_ptr<u8[]> owned(der);
    // Text that decodes to zero bytes fails here with the Base64 code, not with the DER
    // operation's INVALIDARG for a size of 0.
    if (der_len <= 0) {
      return trace.Failed("Base64DecodeEx", QUZO_E_BASE64_DECODE_FAILED, "nDERCMSEnvelopeSize <= 0");
    }
    // The PKCS#12 file is read only here, after the text has decoded; the DER operation's code is
    // returned unchanged.
    const QUZO_RESULT result =
        RSA_DecryptDataFromDERCMSEnvelope(der, der_len, fpPFX, pszPFXPwd, ppbyPlainData, pnPlainDataSize);
    if (result != QUZO_OK) {
      return trace.Failed("RSA_DecryptDataFromDERCMSEnvelope", result, "QUZO_OK != nResult");
    }
    trace.Ok("RSA_DecryptDataFromDERCMSEnvelope");
    return QUZO_OK;
  });
}
