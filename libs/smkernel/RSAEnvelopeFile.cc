// The FILE forms of the RSA envelope (RSAEnvelope.h): the envelope's head is
// written first, announcing the content length the cipher will give, and
// the content is streamed behind it; opening streams the content out of the
// envelope file piece by piece (RSAEnvelopeContent.cc).
#include <climits>
#include <cstdio>
#include <memory>
#include <vector>

#include "crypto/sm/common/unique_ptr.h"
#include "libs/smkernel/CMSEnvelopeOperations.h"
#include "libs/smkernel/KernelTrace.h"
#include "libs/smkernel/RSAEnvelope.h"
#include "libs/smkernel/RSAEnvelopeInternal.h"
#include "libs/smkernel/SymmetricEncryption.h"
#include "libs_MAC/ZLogMACProj/zara_doza.h"

namespace {

using smkernel::KernelTrace;

// Checks the plaintext file's size, validates the cipher and the certificate, writes the
// envelope's head with the predicted content length, and then streams the ciphertext behind it.
// The order matters because the head must announce the length before any content is written.
QUZO_RESULT EncryptFile(const KernelTrace& trace, FILE* plain, std::span<const uint8_t> cert, int nid,
                        FILE* envelope) {
  unsigned int plain_size = 0;
  if (const QUZO_RESULT result = GetFileSize_Ex(plain, &plain_size); result != QUZO_OK) {
    return trace.Failed("GetFileSize_Ex", result, "QUZO_OK != nResult");
  }
  trace.Ok("GetFileSize_Ex");
  // The size as the int it is traced as: a file of 2 GiB or more shows as
  // negative here and is refused below, its content not fitting an int.
  TRACE(TRACE_INFO, "Source plain file size:[%d]", static_cast<int>(plain_size));
  // An empty file is refused before the cipher or certificate is looked at, so it is
  // QUZO_E_INVALIDARG whatever else is wrong.
  if (plain_size == 0) {
    return trace.Failed("Check file size", QUZO_E_INVALIDARG, "nPlainFileSize <= 0");
  }
  smkernel::EnvelopeRecipe recipe;
  if (const QUZO_RESULT result = smkernel::SelectContentCipher(trace, nid, &recipe); result != QUZO_OK) {
    return result;
  }
  // This is reached only for a cipher SelectContentCipher accepted. For example, 20 bytes give 20
  // under RC4 (5) and 20 + 8 - 4 = 24 under DES-EDE3-CBC (44), while 16 bytes give 24 there, a
  // whole padding block.
  const uint64_t content_len = smkernel::PredictedContentLength(nid, plain_size);
  TRACE(TRACE_INFO, "Symmetric encrypted file size:[%d]", static_cast<int>(content_len));
  // The encoder announces an int's worth of content at most.
  if (content_len > static_cast<uint64_t>(INT_MAX)) {
    return trace.Failed("Check file size", QUZO_E_INVALIDARG, "nEncryptedFileSize > INT_MAX");
  }
  // The certificate is examined only after both size checks, so an oversized file fails as
  // QUZO_E_INVALIDARG even with a bad certificate.
  if (const QUZO_RESULT result = smkernel::CompleteEnvelope(trace, cert, &recipe); result != QUZO_OK) {
    return result;
  }
  smkernel::EncodedEnvelope head;
  // With no content passed, only the head is encoded, announcing content_len bytes that
  // SymFileEncrypt must then supply exactly.
  if (const QUZO_RESULT result =
          smkernel::EncodeEnvelope(trace, recipe, nullptr, static_cast<int>(content_len), &head);
      result != QUZO_OK) {
    return result;
  }
  TRACE(TRACE_INFO, "CMS envelope(without EncryptedContent node) data size:[%d]", head.len);
  const size_t head_len = static_cast<size_t>(head.len);
  if (fwrite(head.der.get(), 1, head_len, envelope) != head_len) {
    return trace.Failed("fwrite", QUZO_E_WRITE_FAULT, "sizeWrite != (size_t)nDERCMSEnvelopeSize");
  }
  trace.Ok("fwrite");
  // SymFileEncrypt measures the file again: should it have changed since,
  // the content would not fill the announced length. Seekable streams tell.
  const off_t content_start = ftello(envelope);
  // An empty IV in the recipe marks a cipher without one (RC4), which is passed as NULL.
  if (const QUZO_RESULT result =
          SymFileEncrypt(nid, recipe.iv.empty() ? nullptr : recipe.iv.data(), recipe.key.data(),
                         static_cast<int>(recipe.key.size()), plain, envelope);
      result != QUZO_OK) {
    return trace.Failed("SymFileEncrypt", result, "QUZO_OK != nResult");
  }
  trace.Ok("SymFileEncrypt");
  const off_t content_end = ftello(envelope);
  // ftello gives -1 on a stream it can't measure, so the length check is skipped there. A mismatch
  // means the envelope already written announces a length its content does not fill.
  if (content_start >= 0 && content_end >= 0 &&
      static_cast<uint64_t>(content_end - content_start) != content_len) {
    return trace.Failed("Check encrypted file size", QUZO_E_FAIL, "nEncryptedFileSize != nAnnouncedSize");
  }
  return QUZO_OK;
}

// Decodes the envelope, then reads the PKCS#12 file, then recovers the cipher and content key, and
// finally streams the content out of the same envelope stream by seeking.
QUZO_RESULT DecryptFile(const KernelTrace& trace, FILE* envelope, FILE* pfx, const char* password,
                        FILE* plain) {
  u8* rid = nullptr;
  int rid_len = 0;
  u8* encrypted_key = nullptr;
  int encrypted_key_len = 0;
  NodeEx* content = nullptr;
  char* content_oid = nullptr;
  int content_oid_len = 0;
  u8* iv = nullptr;
  int iv_len = 0;
  const QUZO_RESULT decoded =
      Decode_CMSEnvelopeFile(envelope, &rid, &rid_len, &encrypted_key, &encrypted_key_len, &content, nullptr,
                             nullptr, &content_oid, &content_oid_len, &iv, &iv_len);
  // Ownership is taken before the result is checked, so whatever the decoder handed out is freed
  // on failure as well.
  const std::unique_ptr<u8[]> owned_rid(rid), owned_key(encrypted_key), owned_iv(iv);
  const std::unique_ptr<NodeEx> owned_content(content);
  const std::unique_ptr<char[]> owned_oid(content_oid);
  if (decoded != QUZO_OK) {
    return trace.Failed("Decode_CMSEnvelopeFile", decoded, "nResult != QUZO_OK");
  }
  trace.Ok("Decode_CMSEnvelopeFile");

  smx::UniquePtr<EVP_PKEY> key;
  smx::UniquePtr<X509> cert;
  // The PKCS#12 file is read only after the envelope decodes, so a malformed envelope fails
  // without touching it.
  if (const QUZO_RESULT result = smkernel::ReadPfx(trace, pfx, password, &key, &cert); result != QUZO_OK) {
    return result;
  }
  int nid = 0;
  smx::SecretBuffer content_key;
  // The recipient identifier, the encrypted key, the content cipher's identifier and the IV all
  // come from the decoder. nid and content_key come back for the content step, the key possibly
  // standing in for one that did not unwrap.
  if (const QUZO_RESULT result =
          smkernel::OpenContentKey(trace, key.get(), cert.get(), {rid, static_cast<size_t>(rid_len)},
                                   {encrypted_key, static_cast<size_t>(encrypted_key_len)}, content_oid,
                                   {iv, static_cast<size_t>(iv_len)}, &nid, &content_key);
      result != QUZO_OK) {
    return result;
  }
  // content still points into the decoded tree owned above. iv may be NULL for RC4, and
  // DecryptFileEnvelopeContent uses it only for a cipher with an IV length.
  if (const QUZO_RESULT result =
          DecryptFileEnvelopeContent(nid, content_key.data(), iv, envelope, content, plain);
      result != QUZO_OK) {
    return trace.Failed("DecryptFileEnvelopeContent", result, "QUZO_OK != nResult");
  }
  trace.Ok("DecryptFileEnvelopeContent");
  return QUZO_OK;
}

}  // namespace

QUZO_RESULT RSA_EncryptFileToCMSEnvelope(FILE* fpPlainFile, const u8* pbyDERCert, int nDERCertSize,
                                         int nSymAlgNID, FILE* fpCMSEnvelopeFile) {
  const KernelTrace trace("RSA_EncryptFileToCMSEnvelope");
  // A non-positive certificate size is refused together with the NULL pointers, before any file is
  // read.
  if (fpPlainFile == nullptr || pbyDERCert == nullptr || nDERCertSize <= 0 || fpCMSEnvelopeFile == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "NULL == fpPlainFile || NULL == pbyDERCert || nDERCertSize <= 0 || "
                        "NULL == fpCMSEnvelopeFile");
  }
  return trace.Guarded([&] {
    return EncryptFile(trace, fpPlainFile, {pbyDERCert, static_cast<size_t>(nDERCertSize)}, nSymAlgNID,
                       fpCMSEnvelopeFile);
  });
}

QUZO_RESULT RSA_DecryptFileFromCMSEnvelope(FILE* fpCMSEnvelopeFile, FILE* fpPFX, const char* pszPFXPwd,
                                           FILE* fpPlainFile) {
  const KernelTrace trace("RSA_DecryptFileFromCMSEnvelope");
  // A NULL password is refused here; an empty one is left to ParsePFXFile.
  if (fpCMSEnvelopeFile == nullptr || fpPFX == nullptr || pszPFXPwd == nullptr || fpPlainFile == nullptr) {
    return trace.Failed(
        "Check parameter", QUZO_E_INVALIDARG,
        "NULL == fpCMSEnvelopeFile || NULL == fpPFX || NULL == pszPFXPwd || NULL == fpPlainFile");
  }
  return trace.Guarded([&] { return DecryptFile(trace, fpCMSEnvelopeFile, fpPFX, pszPFXPwd, fpPlainFile); });
}
