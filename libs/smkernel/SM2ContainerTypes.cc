// The container's ASN.1 types under the kernel's names, and the builders of
// its parts.
#include <openssl/asn1.h>
#include <openssl/asn1t.h>
#include <openssl/objects.h>

#include <climits>
#include <memory>

#include "libs/smkernel/KernelTrace.h"
#include "libs/smkernel/SM2ContainerInternal.h"
#include "libs/smkernel/SMFileCertOperations.h"

extern "C" {

// The templates are the library's PFX_SM2 items; only the function names
// differ, so both names read and write the same bytes into the same records.
// clang-format off
IMPLEMENT_ASN1_FUNCTIONS_fname(SM2_PRIVATE_DATA, PFX_SM2_PRIVATE_DATA, SM2_PRIVATE_DATA)
IMPLEMENT_ASN1_FUNCTIONS_fname(SM2_PUBLIC_DATA, PFX_SM2_PUBLIC_DATA, SM2_PUBLIC_DATA)
IMPLEMENT_ASN1_FUNCTIONS_fname(SM2_PFX, PFX_SM2, SM2_PFX)
// clang-format on

}  // extern "C"

namespace {

using smkernel::KernelTrace;
using smkernel::sm2pfx::AsnObjectPtr;
using smkernel::sm2pfx::PrivateDataPtr;
using smkernel::sm2pfx::PublicDataPtr;

// The object of a dotted identifier text; names such as "SM4-CBC" are
// refused, so the bytes written are exactly the numbers given.
QUZO_RESULT NumericObject(const KernelTrace& trace, const char* text, const char* step, AsnObjectPtr* out) {
  AsnObjectPtr object(OBJ_txt2obj(text, 1));
  if (object == nullptr) return trace.OpensslFailed(step, QUZO_E_FAIL, "NULL == OBJ_txt2obj");
  trace.Ok(step);
  *out = std::move(object);
  return QUZO_OK;
}

// Replaces the OCTET STRING's contents with a copy of the bytes.
QUZO_RESULT SetOctets(const KernelTrace& trace, ASN1_OCTET_STRING* target, const u8* bytes, unsigned int len,
                      const char* step) {
  if (1 != ASN1_OCTET_STRING_set(target, bytes, static_cast<int>(len))) {
    return trace.OpensslFailed(step, QUZO_E_FAIL, "1 != ASN1_OCTET_STRING_set");
  }
  trace.Ok(step);
  return QUZO_OK;
}

// Whether (bytes, len) is a non-empty buffer the library's int lengths hold.
bool IsPart(const u8* bytes, unsigned int len) { return bytes != nullptr && len > 0 && len <= INT_MAX; }

}  // namespace

QUZO_RESULT CreateSM2PrivateData(const char* pszDataID, const char* pszEncryptedAlg,
                                 const u8* pbyEncryptedKey, unsigned int nEncryptedKeySize,
                                 SM2_PRIVATE_DATA** ppPrivateData) {
  const KernelTrace trace("CreateSM2PrivateData");
  if (pszDataID == nullptr || pszEncryptedAlg == nullptr || ppPrivateData == nullptr ||
      !IsPart(pbyEncryptedKey, nEncryptedKeySize)) {
    return trace.Failed("Check Parameters", QUZO_E_INVALIDARG,
                        "NULL == pszDataID || NULL == pszEncryptedAlg || NULL == pbyEncryptedKey || "
                        "0 == nEncryptedKeySize || NULL == ppPrivateData");
  }
  return trace.Guarded([&]() -> QUZO_RESULT {
    PrivateDataPtr data(SM2_PRIVATE_DATA_new());
    if (data == nullptr)
      return trace.OpensslFailed("SM2_PRIVATE_DATA_new", QUZO_E_FAIL, "NULL == pPrivateData");
    trace.Ok("SM2_PRIVATE_DATA_new");
    AsnObjectPtr data_id;
    QUZO_RESULT status = NumericObject(trace, pszDataID, "OBJ_txt2obj(dataID)", &data_id);
    if (status != QUZO_OK) return status;
    AsnObjectPtr algorithm;
    status = NumericObject(trace, pszEncryptedAlg, "OBJ_txt2obj(dataEncryptedAlg)", &algorithm);
    if (status != QUZO_OK) return status;
    status = SetOctets(trace, data->encryptedSM2PrivateKey, pbyEncryptedKey, nEncryptedKeySize,
                       "ASN1_OCTET_STRING_set(encryptedSM2PrivateKey)");
    if (status != QUZO_OK) return status;
    ASN1_OBJECT_free(data->dataID);
    data->dataID = data_id.release();
    ASN1_OBJECT_free(data->dataEncryptedAlg);
    data->dataEncryptedAlg = algorithm.release();
    *ppPrivateData = data.release();
    return QUZO_OK;
  });
}

QUZO_RESULT CreateSM2PublicData(const char* pszDataID, const u8* pbyCert, unsigned int nCertSize,
                                SM2_PUBLIC_DATA** ppPublicData) {
  const KernelTrace trace("CreateSM2PublicData");
  if (pszDataID == nullptr || ppPublicData == nullptr || !IsPart(pbyCert, nCertSize)) {
    return trace.Failed("Check Parameters", QUZO_E_INVALIDARG,
                        "NULL == pszDataID || NULL == pbyCert || 0 == nCertSize || NULL == ppPublicData");
  }
  return trace.Guarded([&]() -> QUZO_RESULT {
    PublicDataPtr data(SM2_PUBLIC_DATA_new());
    if (data == nullptr)
      return trace.OpensslFailed("SM2_PUBLIC_DATA_new", QUZO_E_FAIL, "NULL == pPublicData");
    trace.Ok("SM2_PUBLIC_DATA_new");
    AsnObjectPtr data_id;
    QUZO_RESULT status = NumericObject(trace, pszDataID, "OBJ_txt2obj(dataID)", &data_id);
    if (status != QUZO_OK) return status;
    status =
        SetOctets(trace, data->SM2Certificate, pbyCert, nCertSize, "ASN1_OCTET_STRING_set(SM2Certificate)");
    if (status != QUZO_OK) return status;
    ASN1_OBJECT_free(data->dataID);
    data->dataID = data_id.release();
    *ppPublicData = data.release();
    return QUZO_OK;
  });
}

QUZO_RESULT CreateSM2PFX(long nVersion, SM2_PRIVATE_DATA*& pPrivateData, SM2_PUBLIC_DATA*& pPublicData,
                         SM2_PFX** ppPFX) {
  const KernelTrace trace("CreateSM2PFX");
  if (pPrivateData == nullptr || pPublicData == nullptr || ppPFX == nullptr) {
    return trace.Failed("Check Parameters", QUZO_E_INVALIDARG,
                        "NULL == pPrivateData || NULL == pPublicData || NULL == ppPFX");
  }
  return trace.Guarded([&]() -> QUZO_RESULT {
    smkernel::sm2pfx::PfxPtr pfx(SM2_PFX_new());
    if (pfx == nullptr) return trace.OpensslFailed("SM2_PFX_new", QUZO_E_FAIL, "NULL == pPFX");
    trace.Ok("SM2_PFX_new");
    if (1 != ASN1_INTEGER_set(pfx->version, nVersion)) {
      return trace.OpensslFailed("ASN1_INTEGER_set(version)", QUZO_E_FAIL, "1 != nResult");
    }
    trace.Ok("ASN1_INTEGER_set(version)");
    // The new record came with empty parts of its own; the caller's take
    // their place, and the caller's pointers are cleared once nothing can
    // fail any more.
    SM2_PRIVATE_DATA_free(pfx->privateData);
    pfx->privateData = pPrivateData;
    pPrivateData = nullptr;
    SM2_PUBLIC_DATA_free(pfx->publicData);
    pfx->publicData = pPublicData;
    pPublicData = nullptr;
    *ppPFX = pfx.release();
    return QUZO_OK;
  });
}
