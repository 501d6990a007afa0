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
#include "libs/smkernel/HashingInternal.h"
#include "libs/smkernel/KernelTrace.h"
#include "libs/smkernel/RSAKeyInternal.h"
#include "libs/smkernel/RSASignatureInternal.h"

namespace {

using smkernel::KernelTrace;

// Signs `digest` with the RSA object of a by-key signer.
QUZO_RESULT SignWithRsaObject(const KernelTrace& trace, RSA* rsa, int nid, std::span<const uint8_t> digest,
                              std::vector<uint8_t>* signature) {
  const smx::UniquePtr<EVP_PKEY> key = smkernel::EvpKeyFromRsa(rsa);
  if (key == nullptr) {
    return trace.OpensslFailed("EVP_PKEY_set1_RSA", QUZO_E_FAIL, "NULL == pEvpPrivKey");
  }
  return smkernel::SignDigestPkcs1(trace, key.get(), nid, digest, signature);
}

// Hands a signature over to the flat caller.
template <typename Length>
void HandOut(const std::vector<uint8_t>& signature, u8** out, Length* out_len) {
  std::unique_ptr<u8[]> copy(new u8[signature.size()]);
  std::copy(signature.begin(), signature.end(), copy.get());
  *out_len = static_cast<Length>(signature.size());
  *out = copy.release();
}

}  // namespace

extern "C" {

QUZO_RESULT RSA_SignData_PKCS1_ByPrivateKey(const u8* pbySrcData, int nSrcDataSize, RSA* rsa, int nHashNID,
                                            u8** ppbySignature, int* pnSignatureSize) {
  const KernelTrace trace("RSA_SignData_PKCS1_ByPrivateKey");
  if (pbySrcData == nullptr || rsa == nullptr || ppbySignature == nullptr || pnSignatureSize == nullptr) {
    return trace.Failed(
        "Check parameter", QUZO_E_INVALIDARG,
        "NULL == pbySrcData || NULL == rsa || NULL == ppbySignature || NULL == pnSignatureSize");
  }
  if (nSrcDataSize < 0) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG, "nSrcDataSize < 0");
  }
  return trace.Guarded([&] {
    smx::SecretBuffer digest;
    if (const QUZO_RESULT result =
            smkernel::HashData(nHashNID, {pbySrcData, static_cast<size_t>(nSrcDataSize)}, &digest);
        result != QUZO_OK) {
      return trace.Failed("CalculateDataHash", result, "QUZO_OK != nResult");
    }
    trace.Ok("CalculateDataHash");
    std::vector<uint8_t> signature;
    if (const QUZO_RESULT result = SignWithRsaObject(trace, rsa, nHashNID, digest.span(), &signature);
        result != QUZO_OK) {
      return result;
    }
    HandOut(signature, ppbySignature, pnSignatureSize);
    return QUZO_OK;
  });
}

QUZO_RESULT RSA_SignFile_PKCS1_ByPrivateKey(FILE* fpSourceFile, RSA* rsa, int nHashNID, u8** ppbySignature,
                                            unsigned int* pnSignatureSize) {
  const KernelTrace trace("RSA_SignFile_PKCS1_ByPrivateKey");
  if (fpSourceFile == nullptr || rsa == nullptr || ppbySignature == nullptr || pnSignatureSize == nullptr) {
    return trace.Failed(
        "Check parameter", QUZO_E_INVALIDARG,
        "NULL == fpSourceFile || NULL == rsa || NULL == ppbySignature || NULL == pnSignatureSize");
  }
  return trace.Guarded([&] {
    std::vector<uint8_t> digest;
    if (const QUZO_RESULT result = smkernel::HashFileForSignature(trace, fpSourceFile, nHashNID, &digest);
        result != QUZO_OK) {
      return result;
    }
    std::vector<uint8_t> signature;
    if (const QUZO_RESULT result = SignWithRsaObject(trace, rsa, nHashNID, digest, &signature);
        result != QUZO_OK) {
      return result;
    }
    HandOut(signature, ppbySignature, pnSignatureSize);
    return QUZO_OK;
  });
}

}  // extern "C"
