// SM2 signatures with the key of a container file opened by PIN: the file
// holds the Base64 text of an SM2_PFX. Its certificate's key usage is checked
// before the PIN is tried, and the decrypted key pair lives only for the
// call, wiped on every path.
#include <cstdio>
#include <memory>
#include <vector>

#include "libs/smkernel/Base64Utility.h"
#include "libs/smkernel/CertificateOperations.h"
#include "libs/smkernel/KernelTrace.h"
#include "libs/smkernel/SM2Signature.h"
#include "libs/smkernel/SM2SignatureInternal.h"

namespace smkernel {
namespace {

// A container holds one certificate and a 48-byte encrypted key: no genuine
// one comes near this size, so a larger file is refused before it is read
// into memory.
constexpr unsigned int kMaxContainerFileSize = 16u << 20;

}  // namespace

// CleanupSM2KeyPair wipes the buffers before it releases them.
ScopedKeyPair::~ScopedKeyPair() { CleanupSM2KeyPair(&key_pair_); }

QUZO_RESULT OpenSM2ContainerFile(const KernelTrace& trace, FILE* file, const char* pin,
                                 const ContainerRules& rules, ScopedKeyPair* key_pair,
                                 std::vector<u8>* cert) {
  unsigned int file_size = 0;
  QUZO_RESULT result = GetFileSize_Ex(file, &file_size);
  if (result != QUZO_OK) return trace.Failed("GetFileSize_Ex", result, "QUZO_OK != nResult");
  trace.Ok("GetFileSize_Ex");
  if (file_size > kMaxContainerFileSize) {
    return trace.Failed("Check SM2 PFX file size", QUZO_E_BAD_SM2PFX, "nBase64PFXDataSize > 16 MiB");
  }

  std::vector<char> text(file_size);
  const size_t got = std::fread(text.data(), 1, text.size(), file);
  if (std::ferror(file) != 0 || (rules.short_read_is_fault && got != text.size())) {
    return trace.Failed("fread", QUZO_E_READ_FAULT,
                        rules.short_read_is_fault
                            ? "nBase64PFXDataSize != nBase64PFXDataSizeRead || ferror(fpSM2PFXFile)"
                            : "ferror(fpSM2PFXFile)");
  }
  trace.Ok("fread");

  u8* der_raw = nullptr;
  int der_len = 0;
  result = Base64DecodeEx(text.data(), static_cast<int>(got), &der_raw, &der_len);
  if (result != QUZO_OK) return trace.Failed("Base64DecodeEx", result, "QUZO_OK != nResult");
  std::unique_ptr<u8[]> der(der_raw);
  trace.Ok("Base64DecodeEx");

  u8* cert_raw = nullptr;
  int cert_len = 0;
  result = ParseSM2PFX(der.get(), der_len, nullptr, nullptr, &cert_raw, &cert_len);
  if (result != QUZO_OK) return trace.Failed("ParseSM2PFX", result, "QUZO_OK != nResult");
  std::unique_ptr<u8[]> stored_cert(cert_raw);
  trace.Ok("ParseSM2PFX");

  if (rules.require_digital_signature) {
    result = CheckCertKeyUsage(stored_cert.get(), cert_len, CERT_KEY_USAGE_DIGITAL_SIGNATURE, true);
    if (result != QUZO_OK) return trace.Failed("CheckCertKeyUsage", result, "QUZO_OK != nResult");
    trace.Ok("CheckCertKeyUsage");
  }

  // Whatever the opener reports (a wrong PIN shows as a padding failure, a
  // certificate without a readable key as a failure of its own) means the
  // PIN did not open this container for signing.
  result = DecryptKeyPairFromSM2PFX(der.get(), der_len, pin, key_pair->get());
  if (result != QUZO_OK) {
    return trace.Failed("DecryptKeyPairFromSM2PFX", QUZO_E_PIN_DECRYPT_FAILED, "QUZO_OK != nResult");
  }
  trace.Ok("DecryptKeyPairFromSM2PFX");
  if (cert != nullptr) cert->assign(stored_cert.get(), stored_cert.get() + cert_len);
  return QUZO_OK;
}

namespace {

QUZO_RESULT SignRawByContainer(const KernelTrace& trace, const SignedMessage& msg, FILE* pfx_file,
                               const char* pin, u8** signature, int* signature_len, bool with_z) {
  return trace.Guarded([&] {
    ScopedKeyPair key_pair;
    ContainerRules rules;
    // The data form goes on with what a short read delivered; the decoder
    // then refuses a cut container.
    rules.short_read_is_fault = msg.file != nullptr;
    QUZO_RESULT result = OpenSM2ContainerFile(trace, pfx_file, pin, rules, &key_pair, nullptr);
    if (result != QUZO_OK) return result;
    const char* step = msg.file != nullptr ? "SignFile_Raw_ByKeyPair" : "SignData_Raw_ByKeyPair";
    result = SignRawByKeyPair(msg, key_pair.get(), signature, signature_len, with_z);
    if (result != QUZO_OK) return trace.Failed(step, result, "QUZO_OK != nResult");
    trace.Ok(step);
    return QUZO_OK;
  });
}

}  // namespace
}  // namespace smkernel

extern "C" {

QUZO_RESULT SignData_Raw_BySM2PFX(const u8* pbyData, int nDataSize, FILE* fpSM2PFXFile, const char* pszPIN,
                                  u8** ppbySignature, int* pnSignatureSize, bool bWithZ) {
  const smkernel::KernelTrace trace("SignData_Raw_BySM2PFX");
  if (fpSM2PFXFile == nullptr || pszPIN == nullptr || ppbySignature == nullptr ||
      pnSignatureSize == nullptr || nDataSize < 0 || (pbyData == nullptr && nDataSize > 0)) {
    return trace.Failed("Check parameters", QUZO_E_INVALIDARG,
                        "NULL == fpSM2PFXFile || NULL == pszPIN || NULL == ppbySignature || "
                        "NULL == pnSignatureSize || nDataSize < 0 || (NULL == pbyData && nDataSize > 0)");
  }
  return smkernel::SignRawByContainer(trace, smkernel::SignedMessage::Bytes(pbyData, nDataSize), fpSM2PFXFile,
                                      pszPIN, ppbySignature, pnSignatureSize, bWithZ);
}

QUZO_RESULT SignFile_Raw_BySM2PFX(FILE* fpSourceFile, FILE* fpSM2PFXFile, const char* pszPIN,
                                  u8** ppbySignature, int* pnSignatureSize, bool bWithZ) {
  const smkernel::KernelTrace trace("SignFile_Raw_BySM2PFX");
  if (fpSourceFile == nullptr || fpSM2PFXFile == nullptr || pszPIN == nullptr || ppbySignature == nullptr ||
      pnSignatureSize == nullptr) {
    return trace.Failed("Check parameters", QUZO_E_INVALIDARG,
                        "NULL == fpSourceFile || NULL == fpSM2PFXFile || NULL == pszPIN || "
                        "NULL == ppbySignature || NULL == pnSignatureSize");
  }
  return smkernel::SignRawByContainer(trace, smkernel::SignedMessage::File(fpSourceFile), fpSM2PFXFile,
                                      pszPIN, ppbySignature, pnSignatureSize, bWithZ);
}

}  // extern "C"
