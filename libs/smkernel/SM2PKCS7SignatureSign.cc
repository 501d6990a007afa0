// SM2 PKCS#7 signers: the key of a container file signs the content (no
// signed attributes), and the SignedData writer lays out the result with the
// SM content types of GM/T 0010.
#include <cstdio>
#include <memory>
#include <vector>

#include "libs/smkernel/Base64Utility.h"
#include "libs/smkernel/KernelTrace.h"
#include "libs/smkernel/PKCS7Signature.h"
#include "libs/smkernel/SM2PKCS7Signature.h"
#include "libs/smkernel/SM2Signature.h"
#include "libs/smkernel/SM2SignatureInternal.h"

namespace smkernel {
namespace {

// GM/T 0006: sm-pkcs7-signedData, sm-pkcs7-data and SM3.
constexpr char kSignedDataOid[] = "1.2.156.10197.6.1.4.2.2";
constexpr char kDataOid[] = "1.2.156.10197.6.1.4.2.1";
constexpr char kSm3Oid[] = "1.2.156.10197.1.401";

// The encrypted-digest forms of an SM2 signature. The writer's OCTET STRING
// of the bare signature (0x000) belongs to the RSA family: under the SM
// content type no reader takes it back, so an SM2 signer never writes it.
bool IsSm2SignatureForm(unsigned long form) {
  // Only these three forms pass. SignPkcs7 checks the form after the container is opened and the
  // signature is made, so any other value, 0x000 included, still costs a key read and a signature
  // before it fails with QUZO_E_INVALIDARG.
  return form == PKCS7_SIGNATURE_SM2_INTEGERS || form == PKCS7_SIGNATURE_SM2_Q1 ||
         form == PKCS7_SIGNATURE_SM2_Q1_OCTET_STRING;
}

// Where the signed data goes: Base64 text, or DER to a stream.
struct Pkcs7Output {
  // This field and the next receive the allocated Base64 text and its length. They are written
  // only when der_file is null.
  char** base64 = nullptr;
  int* base64_len = nullptr;
  unsigned long base64_flags = 0;
  // When this is non-null, the DER is streamed here and the three Base64 fields are never read.
  FILE* der_file = nullptr;
};

// Work runs in a fixed order: open the container for the key pair and certificate, sign the
// message into raw r||s, check the form, encode the SignedData, then Base64 it only for memory
// output. The container rules and the attached flag are the only things the three public signers
// vary, apart from the output.
QUZO_RESULT SignPkcs7(const KernelTrace& trace, const SignedMessage& msg, FILE* pfx_file, const char* pin,
                      bool attached, const ContainerRules& rules, const Pkcs7Output& out, bool with_z,
                      unsigned long form, const char* digest_encryption_oid) {
  return trace.Guarded([&] {
    ScopedKeyPair key_pair;
    std::vector<u8> cert;
    // On failure the callee's result is returned as it stands, with no further trace line here.
    QUZO_RESULT result = OpenSM2ContainerFile(trace, pfx_file, pin, rules, &key_pair, &cert);
    if (result != QUZO_OK) return result;

    // The trace step name follows the message kind, so a file signature and a memory signature
    // show different step names in the trace.
    const char* sign_step = msg.file != nullptr ? "SignFile_Raw_ByKeyPair" : "SignData_Raw_ByKeyPair";
    u8* rs_raw = nullptr;
    int rs_len = 0;
    result = SignRawByKeyPair(msg, key_pair.get(), &rs_raw, &rs_len, with_z);
    if (result != QUZO_OK) return trace.Failed(sign_step, result, "QUZO_OK != nResult");
    // From here rs owns the raw signature, and it is freed on every later return.
    const std::unique_ptr<u8[]> rs(rs_raw);
    trace.Ok(sign_step);

    if (!IsSm2SignatureForm(form)) {
      return trace.Failed("Check signature encoded type", QUZO_E_INVALIDARG,
                          "0x100 != fSignatureEncodedType && 0x200 != fSignatureEncodedType && "
                          "0x400 != fSignatureEncodedType");
    }

    // Attached memory content comes from the data, attached file content is
    // streamed from the source by the writer; detached signed data has none.
    const u8* content = attached && msg.file == nullptr ? msg.data : nullptr;
    // An attached memory message gives content=data and content_len=len with no file. An attached
    // file gives null, 0 and the file, which the writer reads itself. Detached signing gives null,
    // 0 and null, so the writer gets no content.
    const int content_len = attached && msg.file == nullptr ? msg.len : 0;
    FILE* content_file = attached ? msg.file : nullptr;
    u8* der_raw = nullptr;
    int der_len = 0;
    int written = 0;
    // With no DER stream, the writer allocates der_raw and der_len. Otherwise it writes to
    // der_file and reports its count in written, which goes no further.
    const bool to_memory = out.der_file == nullptr;
    result =
        Encode_PKCS7Signature(cert.data(), static_cast<int>(cert.size()), content, content_len, content_file,
                              attached, kSignedDataOid, kDataOid, kSm3Oid, nullptr, digest_encryption_oid,
                              rs.get(), rs_len, form, nullptr, to_memory ? &der_raw : nullptr,
                              to_memory ? &der_len : nullptr, out.der_file, to_memory ? nullptr : &written);
    // der takes the writer's buffer before the result is checked, so a buffer returned with a
    // failure is still freed.
    const std::unique_ptr<u8[]> der(der_raw);
    if (result != QUZO_OK) return trace.Failed("Encode_PKCS7Signature", result, "QUZO_OK != nResult");
    trace.Ok("Encode_PKCS7Signature");
    // Stream output ends here: nothing is Base64-encoded and nothing is handed out.
    if (!to_memory) return QUZO_OK;

    char* text = nullptr;
    int text_len = 0;
    // The flags are passed through from the caller unchanged.
    result = Base64EncodeEx(der.get(), der_len, &text, &text_len, out.base64_flags);
    if (result != QUZO_OK) return trace.Failed("Base64EncodeEx", result, "QUZO_OK != nResult");
    trace.Ok("Base64EncodeEx");
    *out.base64 = text;
    *out.base64_len = text_len;
    return QUZO_OK;
  });
}

}  // namespace
}  // namespace smkernel

extern "C" {

// Signs a memory buffer. nDataSize 0 with null data is accepted, and the empty message is signed.
// Only this signer relaxes short_read_is_fault; bAttached chooses whether the data is embedded.
QUZO_RESULT SignData_PKCS7_BySM2PFX(const u8* pbyData, int nDataSize, FILE* fpSM2PFXFile, const char* pszPIN,
                                    bool bAttached, char** ppszBase64P7, int* pnBase64P7Len,
                                    unsigned long dwBase64Flags, bool bWithZ,
                                    unsigned long fSignatureEncodedType, const char* pszDigestEncryptionOID) {
  const smkernel::KernelTrace trace("SignData_PKCS7_BySM2PFX");
  if (fpSM2PFXFile == nullptr) {
    return trace.Failed("check parameter.", QUZO_E_INVALIDARG, "NULL == fpSM2PFXFile");
  }
  if (pszPIN == nullptr || ppszBase64P7 == nullptr || pnBase64P7Len == nullptr ||
      pszDigestEncryptionOID == nullptr || nDataSize < 0 || (pbyData == nullptr && nDataSize > 0)) {
    return trace.Failed(
        "check parameter.", QUZO_E_INVALIDARG,
        "NULL == pszPIN || NULL == ppszBase64P7 || NULL == pnBase64P7Len || "
        "NULL == pszDigestEncryptionOID || nDataSize < 0 || (NULL == pbyData && nDataSize > 0)");
  }
  smkernel::ContainerRules rules;
  rules.short_read_is_fault = false;
  // The output gets the caller's Base64 pointers and no stream, so SignPkcs7 takes its memory path
  // and Base64-encodes the DER.
  return smkernel::SignPkcs7(trace, smkernel::SignedMessage::Bytes(pbyData, nDataSize), fpSM2PFXFile, pszPIN,
                             bAttached, rules, {ppszBase64P7, pnBase64P7Len, dwBase64Flags, nullptr}, bWithZ,
                             fSignatureEncodedType, pszDigestEncryptionOID);
}

// Signs a file with the content left out of the signed data. It uses the default ContainerRules
// and Base64 output.
QUZO_RESULT SignFile_PKCS7Detached_BySM2PFX(FILE* fpSourceFile, FILE* fpSM2PFXFile, const char* pszPIN,
                                            char** ppszBase64P7, int* pnBase64P7Len,
                                            unsigned long dwBase64Flags, bool bWithZ,
                                            unsigned long fSignatureEncodedType,
                                            const char* pszDigestEncryptionOID) {
  const smkernel::KernelTrace trace("SignFile_PKCS7Detached_BySM2PFX");
  if (fpSourceFile == nullptr) {
    return trace.Failed("check parameters.", QUZO_E_INVALIDARG, "NULL == fpSourceFile");
  }
  if (fpSM2PFXFile == nullptr) {
    return trace.Failed("check parameters.", QUZO_E_INVALIDARG, "NULL == fpSM2PFXFile");
  }
  if (pszPIN == nullptr || ppszBase64P7 == nullptr || pnBase64P7Len == nullptr ||
      pszDigestEncryptionOID == nullptr) {
    return trace.Failed("check parameters.", QUZO_E_INVALIDARG,
                        "NULL == pszPIN || NULL == ppszBase64P7 || NULL == pnBase64P7Len || "
                        "NULL == pszDigestEncryptionOID");
  }
  // attached is false, so the writer gets neither the file nor any bytes as content. The source
  // file is used only for signing.
  return smkernel::SignPkcs7(trace, smkernel::SignedMessage::File(fpSourceFile), fpSM2PFXFile, pszPIN, false,
                             smkernel::ContainerRules{},
                             {ppszBase64P7, pnBase64P7Len, dwBase64Flags, nullptr}, bWithZ,
                             fSignatureEncodedType, pszDigestEncryptionOID);
}

// Signs a file and embeds it, writing raw DER to the output stream; no Base64 is produced. Unlike
// the other signers, it drops the digital-signature key-usage requirement.
QUZO_RESULT SignFile_PKCS7Attached_BySM2PFX(FILE* fpSourceFile, FILE* fpSM2PFXFile, const char* pszPIN,
                                            FILE* fpOutASN1PKCS7SignatureFile, bool bWithZ,
                                            unsigned long fSignatureEncodedType,
                                            const char* pszDigestEncryptionOID) {
  const smkernel::KernelTrace trace("SignFile_PKCS7Attached_BySM2PFX");
  if (fpSourceFile == nullptr) {
    return trace.Failed("check parameters.", QUZO_E_INVALIDARG, "NULL == fpSourceFile");
  }
  if (fpSM2PFXFile == nullptr) {
    return trace.Failed("check parameters.", QUZO_E_INVALIDARG, "NULL == fpSM2PFXFile");
  }
  if (fpOutASN1PKCS7SignatureFile == nullptr) {
    return trace.Failed("check parameters.", QUZO_E_INVALIDARG, "NULL == fpOutASN1PKCS7SignatureFile");
  }
  if (pszPIN == nullptr || pszDigestEncryptionOID == nullptr) {
    return trace.Failed("check parameters.", QUZO_E_INVALIDARG,
                        "NULL == pszPIN || NULL == pszDigestEncryptionOID");
  }
  // This signer signs with a certificate of any key usage.
  smkernel::ContainerRules rules;
  rules.require_digital_signature = false;
  // base64 stays null and der_file is set, so SignPkcs7 takes its stream path and returns right
  // after encoding.
  smkernel::Pkcs7Output out;
  out.der_file = fpOutASN1PKCS7SignatureFile;
  return smkernel::SignPkcs7(trace, smkernel::SignedMessage::File(fpSourceFile), fpSM2PFXFile, pszPIN, true,
                             rules, out, bWithZ, fSignatureEncodedType, pszDigestEncryptionOID);
}

}  // extern "C"
