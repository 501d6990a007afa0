// Raw SM2 signatures r || s by a caller's key pair, and their verification
// with a public key X, Y (GB/T 32918.2 §6.1 and §7.1): the layer every other
// SM2 signature operation of the kernel signs and verifies through.
#include <memory>

#include "crypto/sm/sm2/sm2.h"
#include "libs/smkernel/KernelTrace.h"
#include "libs/smkernel/SM2Q1Coder.h"
#include "libs/smkernel/SM2Signature.h"
#include "libs/smkernel/SM2SignatureInternal.h"
#include "libs/smkernel/SM3ZHashing.h"

namespace smkernel {
namespace {

constexpr int kNumberLen = 32;
constexpr int kRawLen = SM2_RAW_RS_SIZE;

const char* DigestStep(const SignedMessage& msg) {
  return msg.file != nullptr ? "CalculateSM3FileHashEx" : "CalculateSM3Hash";
}

// A key pair whose three buffers hold 32 bytes each: the primitive reads
// exactly 32 bytes of d, X and Y, so a shorter buffer must never reach it.
bool KeyPairUsable(const SM2_KEY_PAIR* key_pair) {
  return key_pair->pbyPrivateKey != nullptr && key_pair->pbyPublicKeyX != nullptr &&
         key_pair->pbyPublicKeyY != nullptr && key_pair->nPrivateKeySize == kNumberLen &&
         key_pair->nPublicKeyXSize == kNumberLen && key_pair->nPublicKeyYSize == kNumberLen;
}

QUZO_RESULT SignRaw(const KernelTrace& trace, const SignedMessage& msg, const SM2_KEY_PAIR* key_pair,
                    u8** signature, int* signature_len, bool with_z) {
  if (!KeyPairUsable(key_pair)) {
    return trace.Failed(
        "Check key pair", QUZO_E_INVALIDARG,
        "NULL buffer || nPrivateKeySize != 32 || nPublicKeyXSize != 32 || nPublicKeyYSize != 32");
  }
  return trace.Guarded([&] {
    u8 e[kNumberLen];
    const QUZO_RESULT result =
        DigestSignedMessage(msg, key_pair->pbyPublicKeyX, key_pair->pbyPublicKeyY, with_z, e);
    if (result != QUZO_OK) return trace.Failed(DigestStep(msg), result, "QUZO_OK != nResult");
    trace.Ok(DigestStep(msg));
    std::unique_ptr<u8[]> rs(new u8[kRawLen]);
    if (1 != _SM2_sign_ex(e, key_pair->pbyPrivateKey, rs.get(), rs.get() + kNumberLen)) {
      return trace.Failed("_SM2_sign_ex", QUZO_E_FAIL, "1 != nResult");
    }
    trace.Ok("_SM2_sign_ex");
    *signature = rs.release();
    *signature_len = kRawLen;
    return QUZO_OK;
  });
}

QUZO_RESULT VerifyRawSignature(const KernelTrace& trace, const SignedMessage& msg, const u8* x, const u8* y,
                               const u8* rs, bool with_z) {
  u8 e[kNumberLen];
  const QUZO_RESULT result = DigestSignedMessage(msg, x, y, with_z, e);
  if (result != QUZO_OK) return trace.Failed(DigestStep(msg), result, "QUZO_OK != nResult");
  trace.Ok(DigestStep(msg));
  // Any result other than 1, whether a mismatched signature or a failure inside the primitive, is
  // reported as QUZO_E_FAIL, so callers cannot tell the two apart.
  if (1 != _SM2_verify_ex(rs, rs + kNumberLen, x, y, e)) {
    return trace.Failed("_SM2_verify_ex", QUZO_E_FAIL, "1 != nResult");
  }
  trace.Ok("_SM2_verify_ex");
  return QUZO_OK;
}

}  // namespace

// Takes the X and Y buffers from the certificate parser into key before the length check. key
// holds them even when that check then fails, and key is left unchanged when parsing fails.
QUZO_RESULT ReadCertPublicKey(const KernelTrace& trace, const u8* cert, int cert_len, CertPublicKey* key) {
  u8* x = nullptr;
  u8* y = nullptr;
  int x_len = 0;
  int y_len = 0;
  const QUZO_RESULT result = GetPublicKeyXYFromSM2Cert(cert, cert_len, &x, &x_len, &y, &y_len);
  if (result != QUZO_OK) return trace.Failed("GetPublicKeyXYFromSM2Cert", result, "QUZO_OK != nResult");
  key->x.reset(x);
  key->y.reset(y);
  // Only 32-byte coordinates pass, the length the digest and verify paths read from x and y.
  if (x_len != 32 || y_len != 32) {
    return trace.Failed("GetPublicKeyXYFromSM2Cert", QUZO_E_FAIL,
                        "32 != nPublicKeyXSize || 32 != nPublicKeyYSize");
  }
  trace.Ok("GetPublicKeyXYFromSM2Cert");
  return QUZO_OK;
}

// Picks the stream hash when msg.file is set; that hash measures the file and hashes it from its
// start whatever its current position. Otherwise it picks the buffer hash. With with_z, Z is taken
// for the default identity of (x, y).
QUZO_RESULT DigestSignedMessage(const SignedMessage& msg, const u8* x, const u8* y, bool with_z, u8 e[32]) {
  return msg.file != nullptr ? CalculateSM3FileHashEx(msg.file, x, y, e, with_z)
                             : CalculateSM3Hash(msg.data, msg.len, x, y, e, with_z);
}

// Dispatches to the exported C functions rather than to SignRaw, so their null checks run and the
// trace carries the exported function's name.
QUZO_RESULT SignRawByKeyPair(const SignedMessage& msg, const SM2_KEY_PAIR* key_pair, u8** signature,
                             int* signature_len, bool with_z) {
  return msg.file != nullptr
             ? SignFile_Raw_ByKeyPair(msg.file, key_pair, signature, signature_len, with_z)
             : SignData_Raw_ByKeyPair(msg.data, msg.len, key_pair, signature, signature_len, with_z);
}

// rs_len is checked only inside the exported functions this dispatches to.
QUZO_RESULT VerifyRaw(const SignedMessage& msg, const u8* x, const u8* y, const u8* rs, int rs_len,
                      bool with_z) {
  return msg.file != nullptr ? VerifyFileSignature_Raw(msg.file, x, y, rs, rs_len, with_z)
                             : VerifySignature_Raw(msg.data, msg.len, x, y, rs, rs_len, with_z);
}

}  // namespace smkernel

extern "C" {

QUZO_RESULT SignData_Raw_ByKeyPair(const u8* pbyData, int nDataSize, const SM2_KEY_PAIR* pKeyPair,
                                   u8** ppbySignature, int* pnSignatureSize, bool bWithZ) {
  // Every step below, including those inside SignRaw, is traced under this name.
  const smkernel::KernelTrace trace("SignData_Raw_ByKeyPair");
  // The three key-pair buffers and their sizes are not checked here; SignRaw checks them before
  // anything is hashed.
  if (pKeyPair == nullptr || ppbySignature == nullptr || pnSignatureSize == nullptr ||
      !smkernel::DataUsable(pbyData, nDataSize)) {
    return trace.Failed(
        "Check parameters", QUZO_E_INVALIDARG,
        "NULL == pKeyPair || NULL == ppbySignature || NULL == pnSignatureSize || nDataSize < 0 || "
        "(NULL == pbyData && nDataSize > 0)");
  }
  return smkernel::SignRaw(trace, smkernel::SignedMessage::Bytes(pbyData, nDataSize), pKeyPair, ppbySignature,
                           pnSignatureSize, bWithZ);
}

// The stream is measured by seeking to its end and back, so a stream that cannot seek fails later
// in the hashing step with QUZO_E_FAIL.
QUZO_RESULT SignFile_Raw_ByKeyPair(FILE* fpSourceFile, const SM2_KEY_PAIR* pKeyPair, u8** ppbySignature,
                                   int* pnSignatureSize, bool bWithZ) {
  const smkernel::KernelTrace trace("SignFile_Raw_ByKeyPair");
  if (fpSourceFile == nullptr || pKeyPair == nullptr || ppbySignature == nullptr ||
      pnSignatureSize == nullptr) {
    return trace.Failed("Check parameters", QUZO_E_INVALIDARG,
                        "NULL == fpSourceFile || NULL == pKeyPair || NULL == ppbySignature || "
                        "NULL == pnSignatureSize");
  }
  return smkernel::SignRaw(trace, smkernel::SignedMessage::File(fpSourceFile), pKeyPair, ppbySignature,
                           pnSignatureSize, bWithZ);
}

QUZO_RESULT VerifySignature_Raw(const u8* pbyData, int nDataSize, const u8* pbyPublicKeyX,
                                const u8* pbyPublicKeyY, const u8* pbyRawSignatureRS, int nRawSignatureRSSize,
                                bool bWithZ) {
  const smkernel::KernelTrace trace("VerifySignature_Raw");
  // The coordinate buffers have no length arguments and are read as 32 bytes each, so the caller
  // must pass full coordinates.
  if (pbyPublicKeyX == nullptr || pbyPublicKeyY == nullptr || pbyRawSignatureRS == nullptr ||
      nRawSignatureRSSize != smkernel::kRawLen || !smkernel::DataUsable(pbyData, nDataSize)) {
    return trace.Failed("Check parameters", QUZO_E_INVALIDARG,
                        "NULL == pbyPublicKeyX || NULL == pbyPublicKeyY || NULL == pbyRawSignatureRS || "
                        "SM2_RAW_RS_SIZE != nRawSignatureRSSize || nDataSize < 0 || "
                        "(NULL == pbyData && nDataSize > 0)");
  }
  return smkernel::VerifyRawSignature(trace, smkernel::SignedMessage::Bytes(pbyData, nDataSize),
                                      pbyPublicKeyX, pbyPublicKeyY, pbyRawSignatureRS, bWithZ);
}

QUZO_RESULT VerifyFileSignature_Raw(FILE* fpSourceFile, const u8* pbyPublicKeyX, const u8* pbyPublicKeyY,
                                    const u8* pbyRawSignatureRS, int nRawSignatureRSSize, bool bWithZ) {
  const smkernel::KernelTrace trace("VerifyFileSignature_Raw");
  // This check is kept apart from the others so its failure text names the stream alone.
  if (fpSourceFile == nullptr) {
    return trace.Failed("Check parameters", QUZO_E_INVALIDARG, "NULL == fpSourceFile");
  }
  if (pbyPublicKeyX == nullptr || pbyPublicKeyY == nullptr || pbyRawSignatureRS == nullptr ||
      nRawSignatureRSSize != smkernel::kRawLen) {
    return trace.Failed("Check parameters", QUZO_E_INVALIDARG,
                        "NULL == pbyPublicKeyX || NULL == pbyPublicKeyY || NULL == pbyRawSignatureRS || "
                        "SM2_RAW_RS_SIZE != nRawSignatureRSSize");
  }
  // The stream is rewound and hashed from its start, and it is left wherever reading stopped.
  return smkernel::VerifyRawSignature(trace, smkernel::SignedMessage::File(fpSourceFile), pbyPublicKeyX,
                                      pbyPublicKeyY, pbyRawSignatureRS, bWithZ);
}

}  // extern "C"
