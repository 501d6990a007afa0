// Writing and reading the container: EncapsulateSM2PFX, ParseSM2PFX and the
// release of a key pair.
#include <openssl/asn1.h>
#include <openssl/crypto.h>

#include <cstring>
#include <memory>
#include <span>

#include "libs/smkernel/KernelTrace.h"
#include "libs/smkernel/SM2ContainerInternal.h"
#include "libs/smkernel/SM4DataEncryption.h"
#include "libs/smkernel/SMFileCertOperations.h"

namespace {

using smkernel::KernelTrace;
using smkernel::sm2pfx::Bytes;
using smkernel::sm2pfx::CopyBytes;
using smkernel::sm2pfx::PfxPtr;
using smkernel::sm2pfx::PrivateDataPtr;
using smkernel::sm2pfx::PublicDataPtr;

// The version number written into every container. ParseSM2PFX does not read the version back.
constexpr long kWrittenVersion = 1;

// A view into the ASN.1 string's own bytes, valid only while the object that owns the string is
// alive. ParseSM2PFX therefore copies from it before `pfx` is freed.
std::span<const uint8_t> Octets(const ASN1_OCTET_STRING* octets) {
  return std::span<const uint8_t>(ASN1_STRING_get0_data(octets),
                                  static_cast<size_t>(ASN1_STRING_length(octets)));
}

// Wipes and releases one buffer of a key pair.
void ReleaseKeyBuffer(u8** buffer, int32_t len) {
  // A null buffer is left alone. The contents are wiped only for a positive length, and the
  // pointer is cleared so that a second release does nothing.
  if (*buffer == nullptr) return;
  if (len > 0) OPENSSL_cleanse(*buffer, static_cast<size_t>(len));
  delete[] * buffer;
  *buffer = nullptr;
}

}  // namespace

QUZO_RESULT EncapsulateSM2PFX(const u8* pbyCert, int nCertSize, const u8* pbyPrivateKey, int nPrivateKeySize,
                              const char* pszPin, u8** ppbySM2PFX, int* pnSM2PFXSize) {
  const KernelTrace trace("EncapsulateSM2PFX");
  if (pbyCert == nullptr || nCertSize < 1 || pbyPrivateKey == nullptr || nPrivateKeySize < 1 ||
      pszPin == nullptr || ppbySM2PFX == nullptr || pnSM2PFXSize == nullptr) {
    return trace.Failed("Check Parameters", QUZO_E_INVALIDARG,
                        "NULL == pbyCert || nCertSize < 1 || NULL == pbyPrivateKey || nPrivateKeySize < 1 || "
                        "NULL == pszPin || NULL == ppbySM2PFX || NULL == pnSM2PFXSize");
  }
  return trace.Guarded([&]() -> QUZO_RESULT {
    SM2_PUBLIC_DATA* public_raw = nullptr;
    // The order of steps: the public part from the certificate, the private key encrypted with the
    // PIN, the private part, the container, then its DER. Each failure returns the callee's code,
    // and the wrappers built so far free what they hold.
    QUZO_RESULT status = CreateSM2PublicData(SMKERNEL_SM2PFX_DATA_OID, pbyCert,
                                             static_cast<unsigned int>(nCertSize), &public_raw);
    if (status != QUZO_OK) return trace.Failed("CreateSM2PublicData", status, "QUZO_OK != nResult");
    PublicDataPtr public_data(public_raw);
    trace.Ok("CreateSM2PublicData");

    u8* encrypted_raw = nullptr;
    int encrypted_len = 0;
    status = SM4EncryptByPin(pbyPrivateKey, nPrivateKeySize, pszPin, &encrypted_raw, &encrypted_len);
    if (status != QUZO_OK) return trace.Failed("SM4EncryptByPin", status, "QUZO_OK != nResult");
    const Bytes encrypted(encrypted_raw);
    trace.Ok("SM4EncryptByPin");

    SM2_PRIVATE_DATA* private_raw = nullptr;
    status = CreateSM2PrivateData(SMKERNEL_SM2PFX_DATA_OID, SMKERNEL_SM2PFX_SM4_CBC_OID, encrypted.get(),
                                  static_cast<unsigned int>(encrypted_len), &private_raw);
    if (status != QUZO_OK) return trace.Failed("CreateSM2PrivateData", status, "QUZO_OK != nResult");
    PrivateDataPtr private_data(private_raw);
    trace.Ok("CreateSM2PrivateData");

    SM2_PFX* pfx_raw = nullptr;
    // The reset below also happens on success, so both parts stay owned by these wrappers and are
    // freed when the lambda returns, separately from `pfx`.
    SM2_PRIVATE_DATA* private_part = private_data.release();
    SM2_PUBLIC_DATA* public_part = public_data.release();
    status = CreateSM2PFX(kWrittenVersion, private_part, public_part, &pfx_raw);
    // On a failure the parts are still ours.
    private_data.reset(private_part);
    public_data.reset(public_part);
    if (status != QUZO_OK) return trace.Failed("CreateSM2PFX", status, "QUZO_OK != nResult");
    const PfxPtr pfx(pfx_raw);
    trace.Ok("CreateSM2PFX");

    // Two passes: a null output asks only for the length, and the second call writes into `der`
    // through `cursor`. Its length must match the first, or nothing is handed out.
    const int der_len = i2d_SM2_PFX(pfx.get(), nullptr);
    if (der_len < 1) return trace.OpensslFailed("i2d_SM2_PFX", QUZO_E_FAIL, "nSM2PFXSize < 1");
    const size_t der_size = static_cast<size_t>(der_len);
    Bytes der(new u8[der_size]());
    u8* cursor = der.get();
    if (i2d_SM2_PFX(pfx.get(), &cursor) != der_len) {
      return trace.OpensslFailed("i2d_SM2_PFX", QUZO_E_FAIL, "nLength != nSM2PFXSize");
    }
    trace.Ok("i2d_SM2_PFX");
    *ppbySM2PFX = der.release();
    *pnSM2PFXSize = der_len;
    return QUZO_OK;
  });
}

QUZO_RESULT ParseSM2PFX(const u8* pbySM2PFX, int nSM2PFXSize, u8** ppbyEncryptedKey, int* pnEncryptedKeySize,
                        u8** ppbyCert, int* pnCertSize) {
  const KernelTrace trace("ParseSM2PFX");
  if (pbySM2PFX == nullptr || nSM2PFXSize < 1 ||
      !smkernel::sm2pfx::PairConsistent(ppbyEncryptedKey, pnEncryptedKeySize) ||
      !smkernel::sm2pfx::PairConsistent(ppbyCert, pnCertSize)) {
    return trace.Failed("Check Parameters", QUZO_E_INVALIDARG,
                        "NULL == pbySM2PFX || nSM2PFXSize < 1 || one pointer of an output pair NULL");
  }
  return trace.Guarded([&]() -> QUZO_RESULT {
    // The outer SEQUENCE only: what follows it is not looked at.
    const unsigned char* cursor = pbySM2PFX;
    // The length limit is nSM2PFXSize. A null result covers any decoding failure and is reported
    // as QUZO_E_BAD_SM2PFX.
    const PfxPtr pfx(d2i_SM2_PFX(nullptr, &cursor, nSM2PFXSize));
    if (pfx == nullptr) return trace.OpensslFailed("d2i_SM2_PFX", QUZO_E_BAD_SM2PFX, "NULL == pSM2PFX");
    trace.Ok("d2i_SM2_PFX");
    const std::span<const uint8_t> encrypted = Octets(pfx->privateData->encryptedSM2PrivateKey);
    const std::span<const uint8_t> cert = Octets(pfx->publicData->SM2Certificate);
    Bytes encrypted_copy;
    Bytes cert_copy;
    // Copies are made only for requested outputs. All outputs are written only after every copy
    // has been made, so no output is set when a copy fails.
    if (ppbyEncryptedKey != nullptr) encrypted_copy = CopyBytes(encrypted);
    if (ppbyCert != nullptr) cert_copy = CopyBytes(cert);
    trace.Ok("New memory");
    if (ppbyEncryptedKey != nullptr) {
      *ppbyEncryptedKey = encrypted_copy.release();
      *pnEncryptedKeySize = static_cast<int>(encrypted.size());
    }
    if (ppbyCert != nullptr) {
      *ppbyCert = cert_copy.release();
      *pnCertSize = static_cast<int>(cert.size());
    }
    return QUZO_OK;
  });
}

// A null pair is ignored. Each of the three buffers is wiped by its own size and freed, and its
// pointer set to null, while the size fields keep their values.
void CleanupSM2KeyPair(SM2_KEY_PAIR* pKeyPair) {
  if (pKeyPair == nullptr) return;
  ReleaseKeyBuffer(&pKeyPair->pbyPrivateKey, pKeyPair->nPrivateKeySize);
  ReleaseKeyBuffer(&pKeyPair->pbyPublicKeyX, pKeyPair->nPublicKeyXSize);
  ReleaseKeyBuffer(&pKeyPair->pbyPublicKeyY, pKeyPair->nPublicKeyYSize);
}
