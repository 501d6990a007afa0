// The PKCS#1 v1.5 signers of RSASignature.h. Each layer calls the one below
// it: Base64 text over the PKCS#12 form over the by-key form, which hashes
// the data or the file and signs the DigestInfo (RSASignatureInternal.h).
#include "libs/smkernel/RSASignature.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "crypto/sm/common/secret_buffer.h"
#include "crypto/sm/common/unique_ptr.h"
#include "libs/smkernel/Base64Utility.h"
#include "libs/smkernel/CertificateOperations.h"
#include "libs/smkernel/HashingInternal.h"
#include "libs/smkernel/KernelTrace.h"
#include "libs/smkernel/RSAKeyInternal.h"
#include "libs/smkernel/RSASignatureInternal.h"

namespace {

using smkernel::KernelTrace;

// The hashing step of the data rows and of the file rows: the digest in
// *digest, or the hashing code passed up.
struct DataToSign {
  // Borrowed from the flat caller's pointer and size; nothing is copied before hashing.
  std::span<const uint8_t> data;
  // HashData writes the digest straight into *digest. On failure the hashing code is traced and
  // returned unchanged, so SignContent stops before any signing is tried.
  QUZO_RESULT Hash(const KernelTrace& trace, int nid, smx::SecretBuffer* digest) const {
    if (const QUZO_RESULT result = smkernel::HashData(nid, data, digest); result != QUZO_OK) {
      return trace.Failed("CalculateDataHash", result, "QUZO_OK != nResult");
    }
    trace.Ok("CalculateDataHash");
    return QUZO_OK;
  }
};

// Has the same Hash signature as DataToSign, so SignContent takes either. It records no trace step
// itself: HashFileForSignature traces CalculateFileHash and hashes into its own secret buffer.
struct FileToSign {
  FILE* file;
  QUZO_RESULT Hash(const KernelTrace& trace, int nid, smx::SecretBuffer* digest) const {
    return smkernel::HashFileForSignature(trace, file, nid, digest);
  }
};

// The signing step: an EVP_PKEY, or the RSA object that the flat by-key
// signers take.
QUZO_RESULT SignDigest(const KernelTrace& trace, EVP_PKEY* key, int nid, std::span<const uint8_t> digest,
                       std::vector<uint8_t>* signature) {
  // Chosen when SignContent is instantiated with EVP_PKEY, as the PKCS#12 layer does.
  return smkernel::SignDigestPkcs1(trace, key, nid, digest, signature);
}
QUZO_RESULT SignDigest(const KernelTrace& trace, RSA* rsa, int nid, std::span<const uint8_t> digest,
                       std::vector<uint8_t>* signature) {
  // Chosen when SignContent is instantiated with RSA, as the ByPrivateKey entry points do.
  return smkernel::SignDigestPkcs1WithRsa(trace, rsa, nid, digest, signature);
}

// The by-key layer: hashes the content, then signs with `key`.
template <typename Content, typename Key>
QUZO_RESULT SignContent(const KernelTrace& trace, const Content& content, Key* key, int nid,
                        std::vector<uint8_t>* signature) {
  // Filled only by the content's Hash; the signing step reads it through span() and only after
  // hashing succeeded.
  smx::SecretBuffer digest;
  if (const QUZO_RESULT result = content.Hash(trace, nid, &digest); result != QUZO_OK) {
    return result;
  }
  return SignDigest(trace, key, nid, digest.span(), signature);
}

// The PKCS#12 layer: the key and certificate of the file, which must allow
// digitalSignature, then the by-key layer.
template <typename Content>
QUZO_RESULT SignContentWithPfx(const KernelTrace& trace, const Content& content, FILE* pfx,
                               const char* password, int nid, std::vector<uint8_t>* signature) {
  // ParsePFXFile hands out raw pointers that the caller owns; they are wrapped right after a
  // successful parse, so every later return frees them.
  EVP_PKEY* key_out = nullptr;
  X509* cert_out = nullptr;
  if (const QUZO_RESULT result = ParsePFXFile(pfx, password, &key_out, &cert_out, nullptr);
      result != QUZO_OK) {
    return trace.Failed("ParsePFXFile", result, "QUZO_OK != nResult");
  }
  const smx::UniquePtr<EVP_PKEY> key(key_out);
  const smx::UniquePtr<X509> cert(cert_out);
  trace.Ok("ParsePFXFile");
  // A successful parse can still leave either pointer NULL. That is reported as a failure under
  // the same ParsePFXFile step name, after its Ok entry.
  if (key == nullptr || cert == nullptr) {
    return trace.Failed("ParsePFXFile", QUZO_E_FAIL, "NULL == pEvpPrivKey || NULL == pX509Cert");
  }
  // Key usage is checked before the key type. A non-RSA key whose certificate also lacks
  // digitalSignature therefore fails with the key-usage code.
  if (const QUZO_RESULT result = CheckX509KeyUsage(cert.get(), CERT_KEY_USAGE_DIGITAL_SIGNATURE, true);
      result != QUZO_OK) {
    return trace.Failed("CheckX509KeyUsage", result, "QUZO_OK != nResult");
  }
  trace.Ok("CheckX509KeyUsage");
  // Tested before hashing, so a non-RSA key fails with QUZO_E_FAIL at once. SignDigestPkcs1 would
  // refuse it too, but only after the whole content had been hashed.
  if (!smkernel::IsRsaKey(key.get())) {
    return trace.Failed("EVP_PKEY_get1_RSA", QUZO_E_FAIL, "NULL == pRsaPrivKey");
  }
  trace.Ok("EVP_PKEY_get1_RSA");
  return SignContent(trace, content, key.get(), nid, signature);
}

// Hands a signature over to the flat caller.
template <typename Length>
void HandOut(const std::vector<uint8_t>& signature, u8** out, Length* out_len) {
  // The copy stays under unique_ptr until the length is written. If new throws, neither *out nor
  // *out_len has changed. The caller frees the buffer with delete[].
  std::unique_ptr<u8[]> copy(new u8[signature.size()]);
  std::copy(signature.begin(), signature.end(), copy.get());
  *out_len = static_cast<Length>(signature.size());
  *out = copy.release();
}

// The Base64 layer: the signature as text.
QUZO_RESULT HandOutBase64(const KernelTrace& trace, const std::vector<uint8_t>& signature,
                          unsigned long flags, char** text, int* text_len) {
  // The encoded text is written to *text. text_len may be NULL, as RSA_SignFile_PKCS1 passes it.
  if (const QUZO_RESULT result =
          Base64EncodeEx(signature.data(), static_cast<int>(signature.size()), text, text_len, flags);
      result != QUZO_OK) {
    return trace.Failed("Base64EncodeEx", result, "QUZO_OK != nResult");
  }
  trace.Ok("Base64EncodeEx");
  return QUZO_OK;
}

}  // namespace

extern "C" {

QUZO_RESULT RSA_SignData_PKCS1_ByPrivateKey(const u8* pbySrcData, int nSrcDataSize, RSA* rsa, int nHashNID,
                                            u8** ppbySignature, int* pnSignatureSize) {
  // Named after the entry point; each step below is recorded under this name.
  const KernelTrace trace("RSA_SignData_PKCS1_ByPrivateKey");
  // Checked before Guarded, so bad arguments return without hashing or touching the outputs.
  if (pbySrcData == nullptr || rsa == nullptr || ppbySignature == nullptr || pnSignatureSize == nullptr) {
    return trace.Failed(
        "Check parameter", QUZO_E_INVALIDARG,
        "NULL == pbySrcData || NULL == rsa || NULL == ppbySignature || NULL == pnSignatureSize");
  }
  // Refused here because the size_t cast below would turn a negative size into a huge span.
  if (nSrcDataSize < 0) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG, "nSrcDataSize < 0");
  }
  // All the work runs inside Guarded. The outputs are written only by HandOut, after signing
  // succeeded, so on any failure the caller's pointers stay as they were.
  return trace.Guarded([&] {
    std::vector<uint8_t> signature;
    const DataToSign content{{pbySrcData, static_cast<size_t>(nSrcDataSize)}};
    if (const QUZO_RESULT result = SignContent(trace, content, rsa, nHashNID, &signature);
        result != QUZO_OK) {
      return result;
    }
    // Writes k into the int length. It comes last, so a failure earlier hands out nothing.
    HandOut(signature, ppbySignature, pnSignatureSize);
    return QUZO_OK;
  });
}

// Same checks as the by-key form; the PFX password is required as well, even if it is empty.
QUZO_RESULT RSA_SignData_PKCS1_ByPFX(const u8* pbySrcData, int nSrcDataSize, FILE* fpPFX,
                                     const char* pszPFXPwd, int nHashNID, u8** ppbySignature,
                                     int* pnSignatureSize) {
  const KernelTrace trace("RSA_SignData_PKCS1_ByPFX");
  if (pbySrcData == nullptr || fpPFX == nullptr || pszPFXPwd == nullptr || ppbySignature == nullptr ||
      pnSignatureSize == nullptr) {
    return trace.Failed(
        "Check parameter", QUZO_E_INVALIDARG,
        "NULL == pbySrcData || NULL == fpPFX || NULL == pszPFXPwd || NULL == ppbySignature || "
        "NULL == pnSignatureSize");
  }
  if (nSrcDataSize < 0) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG, "nSrcDataSize < 0");
  }
  return trace.Guarded([&] {
    std::vector<uint8_t> signature;
    const DataToSign content{{pbySrcData, static_cast<size_t>(nSrcDataSize)}};
    // The PFX stream is read from its current position. Its key and certificate live only for this
    // call.
    if (const QUZO_RESULT result = SignContentWithPfx(trace, content, fpPFX, pszPFXPwd, nHashNID, &signature);
        result != QUZO_OK) {
      return result;
    }
    HandOut(signature, ppbySignature, pnSignatureSize);
    return QUZO_OK;
  });
}

// Same as RSA_SignData_PKCS1_ByPFX up to the signature; only the output step differs.
QUZO_RESULT RSA_SignData_PKCS1(const u8* pbySrcData, int nSrcDataSize, FILE* fpPFX, const char* pszPFXPwd,
                               int nHashNID, unsigned long dwFlags, char** ppszBase64Signature,
                               int* pnBase64SignatureSize) {
  const KernelTrace trace("RSA_SignData_PKCS1");
  // pnBase64SignatureSize is left out of this check: it may be NULL and goes to HandOutBase64 as
  // it is.
  if (pbySrcData == nullptr || fpPFX == nullptr || pszPFXPwd == nullptr || ppszBase64Signature == nullptr) {
    return trace.Failed(
        "Check parameter", QUZO_E_INVALIDARG,
        "NULL == pbySrcData || NULL == fpPFX || NULL == pszPFXPwd || NULL == ppszBase64Signature");
  }
  if (nSrcDataSize < 0) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG, "nSrcDataSize < 0");
  }
  return trace.Guarded([&] {
    std::vector<uint8_t> signature;
    const DataToSign content{{pbySrcData, static_cast<size_t>(nSrcDataSize)}};
    if (const QUZO_RESULT result = SignContentWithPfx(trace, content, fpPFX, pszPFXPwd, nHashNID, &signature);
        result != QUZO_OK) {
      return result;
    }
    // The binary signature is dropped after encoding; only the text reaches the caller.
    return HandOutBase64(trace, signature, dwFlags, ppszBase64Signature, pnBase64SignatureSize);
  });
}

// Takes no size argument, so there is no negative-size check; the file is hashed from its start.
// The length output here is unsigned int.
QUZO_RESULT RSA_SignFile_PKCS1_ByPrivateKey(FILE* fpSourceFile, RSA* rsa, int nHashNID, u8** ppbySignature,
                                            unsigned int* pnSignatureSize) {
  const KernelTrace trace("RSA_SignFile_PKCS1_ByPrivateKey");
  if (fpSourceFile == nullptr || rsa == nullptr || ppbySignature == nullptr || pnSignatureSize == nullptr) {
    return trace.Failed(
        "Check parameter", QUZO_E_INVALIDARG,
        "NULL == fpSourceFile || NULL == rsa || NULL == ppbySignature || NULL == pnSignatureSize");
  }
  // Hashing reads the whole file before the key is used, so a bad key is found only after the
  // read.
  return trace.Guarded([&] {
    std::vector<uint8_t> signature;
    // FileToSign is built in place; it borrows the FILE only for this call.
    if (const QUZO_RESULT result = SignContent(trace, FileToSign{fpSourceFile}, rsa, nHashNID, &signature);
        result != QUZO_OK) {
      return result;
    }
    HandOut(signature, ppbySignature, pnSignatureSize);
    return QUZO_OK;
  });
}

// File form of RSA_SignData_PKCS1_ByPFX. The source file and the PFX stream are two separate FILE
// arguments.
QUZO_RESULT RSA_SignFile_PKCS1_ByPFX(FILE* fpSourceFile, FILE* fpPFX, const char* pszPFXPwd, int nHashNID,
                                     u8** ppbySignature, unsigned int* pnSignatureSize) {
  const KernelTrace trace("RSA_SignFile_PKCS1_ByPFX");
  if (fpSourceFile == nullptr || fpPFX == nullptr || pszPFXPwd == nullptr || ppbySignature == nullptr ||
      pnSignatureSize == nullptr) {
    return trace.Failed(
        "Check parameter", QUZO_E_INVALIDARG,
        "NULL == fpSourceFile || NULL == fpPFX || NULL == pszPFXPwd || NULL == ppbySignature || "
        "NULL == pnSignatureSize");
  }
  return trace.Guarded([&] {
    std::vector<uint8_t> signature;
    // Hashing the source file happens after the PFX is parsed and its key usage checked.
    if (const QUZO_RESULT result =
            SignContentWithPfx(trace, FileToSign{fpSourceFile}, fpPFX, pszPFXPwd, nHashNID, &signature);
        result != QUZO_OK) {
      return result;
    }
    HandOut(signature, ppbySignature, pnSignatureSize);
    return QUZO_OK;
  });
}

// Has no length output, so HandOutBase64 gets a NULL length pointer.
QUZO_RESULT RSA_SignFile_PKCS1(FILE* fpSourceFile, FILE* fpPFX, const char* pszPFXPwd, int nHashNID,
                               unsigned long dwFlags, char** ppszBase64Signature) {
  const KernelTrace trace("RSA_SignFile_PKCS1");
  // Four pointers are checked here, one fewer than the PFX form, because there is no length
  // output.
  if (fpSourceFile == nullptr || fpPFX == nullptr || pszPFXPwd == nullptr || ppszBase64Signature == nullptr) {
    return trace.Failed(
        "Check parameter", QUZO_E_INVALIDARG,
        "NULL == fpSourceFile || NULL == fpPFX || NULL == pszPFXPwd || NULL == ppszBase64Signature");
  }
  // As in the other entry points, a failing step returns its code and *ppszBase64Signature is left
  // unchanged.
  return trace.Guarded([&] {
    std::vector<uint8_t> signature;
    if (const QUZO_RESULT result =
            SignContentWithPfx(trace, FileToSign{fpSourceFile}, fpPFX, pszPFXPwd, nHashNID, &signature);
        result != QUZO_OK) {
      return result;
    }
    // Passes NULL for the length; the text's length is not handed out.
    return HandOutBase64(trace, signature, dwFlags, ppszBase64Signature, nullptr);
  });
}

}  // extern "C"
