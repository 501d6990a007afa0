// SM2 envelopes of files (SM2EnvelopeOperations.h). Content is never held
// whole: the envelope's header is built with the content's length announced
// in advance, and the content is encrypted or decrypted (RSAEnvelopeContent.h)
// in blocks of BLOCK_SIZE bytes between the two streams.
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "crypto/sm/common/secret_buffer.h"
#include "crypto/sm/common/unique_ptr.h"
#include "crypto/sm/provider/provider.h"
#include "libs/smkernel/CMSEnvelopeOperations.h"
#include "libs/smkernel/RSAEnvelopeContent.h"
#include "libs/smkernel/SM2DataEncryption.h"
#include "libs/smkernel/SM2EnvelopeInternal.h"
#include "libs/smkernel/SM2EnvelopeOperations.h"
#include "libs/smkernel/SMFileCertOperations.h"

namespace {

using smkernel::KernelBytes;
using smkernel::KernelText;
using smkernel::KernelTrace;
using smkernel::TraceNumber;
using smkernel::sm2_envelope::IsKeyForm;
using smkernel::sm2_envelope::kSm4Len;

// Room left below INT_MAX for the envelope's header around the content,
// whose length the encoder takes as an int.
constexpr int64_t kMaxHeaderLen = 4096;

// Writes all `len` bytes at `bytes` to `file`.
bool WriteAll(FILE* file, const uint8_t* bytes, size_t len) {
  // A zero length returns true without calling fwrite, so an update that holds back all of its
  // input and outputs 0 bytes is not a failure.
  return len == 0 || std::fwrite(bytes, 1, len, file) == len;
}

// Reads exactly `len` bytes into `bytes`.
bool ReadExactly(FILE* file, uint8_t* bytes, size_t len) {
  // A file that ends before `len` bytes fails just as a read error does, so a plain file that
  // shrank after it was measured stops the encryption.
  return std::fread(bytes, 1, len, file) == len && std::ferror(file) == 0;
}

// Pushes what the stream buffers out to the file, so that a failing device
// is reported by this call and not at the caller's fclose.
bool Flush(FILE* file) { return std::fflush(file) == 0 && std::ferror(file) == 0; }

// Encrypts `size` bytes of `plain_file` (at its start) with SM4-CBC into
// `envelope_file`; the number of bytes written goes to *written.
QUZO_RESULT EncryptContent(const KernelTrace& trace, const u8* key, const u8* iv, FILE* plain_file,
                           int64_t size, FILE* envelope_file, int64_t* written) {
  // One context serves all chunks, so the CBC chaining and any pending partial block carry over
  // from one EncryptUpdate to the next.
  const smx::UniquePtr<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return trace.OpensslFailed("EVP_CIPHER_CTX_new", QUZO_E_FAIL, "NULL == pCTX");
  if (1 != EVP_EncryptInit_ex(ctx.get(), smx::EVP_sm4_cbc(), nullptr, key, iv)) {
    return trace.OpensslFailed("EVP_EncryptInit_ex", QUZO_E_FAIL, "1 != nResult");
  }
  trace.Ok("EVP_EncryptInit_ex");
  // `in` holds one chunk read from the file. `out` has kSm4Len bytes of extra room because an
  // update may emit a chunk plus a block that was held back from earlier.
  smx::SecretBuffer in(BLOCK_SIZE);
  smx::SecretBuffer out(BLOCK_SIZE + kSm4Len);
  int64_t remaining = size;
  *written = 0;
  while (remaining > 0) {
    // Full BLOCK_SIZE chunks are read while they last, then the remainder. For example, size 40
    // with a larger BLOCK_SIZE reads one chunk of 40.
    const size_t chunk =
        remaining < static_cast<int64_t>(BLOCK_SIZE) ? static_cast<size_t>(remaining) : BLOCK_SIZE;
    if (!ReadExactly(plain_file, in.data(), chunk)) {
      return trace.Failed("fread", QUZO_E_READ_FAULT,
                          chunk == BLOCK_SIZE ? "BLOCK_SIZE != nBytesOfRead || ferror(fpPlainFile)"
                                              : "nBytesToRead != nBytesOfRead || ferror(fpPlainFile)");
    }
    int encrypted = 0;
    // `encrypted` can be smaller than chunk: only whole 16-byte blocks are output, and up to 15
    // bytes wait in the context for the next update or the final call.
    if (1 != EVP_EncryptUpdate(ctx.get(), out.data(), &encrypted, in.data(), static_cast<int>(chunk))) {
      return trace.OpensslFailed("EVP_EncryptUpdate", QUZO_E_FAIL, "1 != nResult");
    }
    if (!WriteAll(envelope_file, out.data(), static_cast<size_t>(encrypted))) {
      return trace.Failed("fwrite", QUZO_E_WRITE_FAULT, "nWriteBytes != nEncryptedDataSize");
    }
    *written += encrypted;
    remaining -= static_cast<int64_t>(chunk);
  }
  trace.Ok("EVP_EncryptUpdate");
  int final_len = 0;
  // The final call adds PKCS#7 padding: it outputs the held partial block padded out, or a whole
  // padding block when size is a multiple of 16, so the total is always a multiple of 16.
  if (1 != EVP_EncryptFinal_ex(ctx.get(), out.data(), &final_len)) {
    return trace.OpensslFailed("EVP_EncryptFinal_ex", QUZO_E_FAIL, "1 != nResult");
  }
  trace.Ok("EVP_EncryptFinal_ex");
  // The padding block's write and the flush share one failure trace and code.
  if (!WriteAll(envelope_file, out.data(), static_cast<size_t>(final_len)) || !Flush(envelope_file)) {
    return trace.Failed("fwrite", QUZO_E_WRITE_FAULT, "nWriteBytes != nFinalBlockSize");
  }
  *written += final_len;
  return QUZO_OK;
}

}  // namespace

extern "C" {

// Writes a DER CMS envelope of plainFile to envelopeFile: first the header announcing the content
// length, then the SM4-CBC ciphertext streamed after it. The announced and written lengths must
// agree, or the operation fails after its bytes are already in envelopeFile.
QUZO_RESULT EncryptFileToDerCMSEnvelope(FILE* plainFile, const u8* cert, int certLen,
                                        unsigned long fSM2EncEncodedType, FILE* envelopeFile) {
  const KernelTrace trace("EncryptFileToDerCMSEnvelope");
  if (plainFile == nullptr || cert == nullptr || envelopeFile == nullptr || certLen < 1) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "NULL == fpPlainFile || NULL == pbyCert || NULL == fpEnvelopeFile || nCertLen < 1");
  }
  if (!IsKeyForm(fSM2EncEncodedType))
    return trace.Failed("Check fSM2EncEncodedType", QUZO_E_INVALIDARG, "true");
  return trace.Guarded([&]() -> QUZO_RESULT {
    namespace env = smkernel::sm2_envelope;
    env::SealedKey sealed;
    // The key is sealed before the file is measured, so certificate problems are reported first.
    QUZO_RESULT status = env::SealContentKey(trace, cert, certLen, fSM2EncEncodedType, &sealed);
    if (status != QUZO_OK) return status;

    unsigned int size = 0;
    status = GetFileSize_Ex(plainFile, &size);
    if (status != QUZO_OK) return trace.Failed("GetFileSize_Ex", status, "QUZO_OK != nResult");
    trace.Ok("GetFileSize_Ex");
    TraceNumber("Source plain file size:", size);
    // An empty plain file is refused here, just as the byte-buffer path refuses len below 1.
    if (size == 0) return trace.Failed("Check file size", QUZO_E_INVALIDARG, "nPlainFileSize <= 0");
    // PKCS#7 padding always adds 1 to 16 bytes.
    const int64_t content_len = (static_cast<int64_t>(size) / kSm4Len + 1) * kSm4Len;
    // The announced length must stay kMaxHeaderLen below INT_MAX, so that header plus content
    // still fit the encoder's int. For example, size 40 announces (40 / 16 + 1) * 16 = 48, and
    // size 32 also announces 48.
    if (content_len > INT_MAX - kMaxHeaderLen) {
      return trace.Failed("Check file size", QUZO_E_INVALIDARG, "nSM4EncryptedContentSize > INT_MAX - 4096");
    }
    TraceNumber("SM4 encrypted data size:", content_len);

    KernelBytes header;
    // No content bytes are passed: the encoder gets only the length, and the header written next
    // announces content_len bytes that EncryptContent supplies.
    status = env::EncodeEnvelope(trace, sealed, nullptr, static_cast<int>(content_len), header.out(),
                                 header.out_len());
    if (status != QUZO_OK) return status;
    TraceNumber("EncryptFileToDerCMSEnvelope - CMS envelope(without EncryptedContent node) data size:",
                header.len());
    if (!WriteAll(envelopeFile, header.data(), static_cast<size_t>(header.len()))) {
      return trace.Failed("fwrite pbyDerCMSEnvelope.", QUZO_E_WRITE_FAULT,
                          "sizeWrite != (size_t)nDerCMSEnvelopeSize");
    }
    trace.Ok("fwrite pbyDerCMSEnvelope.");

    int64_t written = 0;
    // EncryptContent reads exactly `size` bytes, so a file whose length changed since it was
    // measured fails the read or leaves `written` different from content_len.
    status = EncryptContent(trace, sealed.key(), sealed.iv(), plainFile, size, envelopeFile, &written);
    if (status != QUZO_OK) return status;
    TraceNumber("Total encrypted data size:", written);
    // A mismatch would leave a header that announces a length the file does not hold.
    if (written != content_len) {
      return trace.Failed("Check total SM4 encrypted data size", QUZO_E_FAIL,
                          "nSM4EncryptedContentSize != nTotalEncryptedDataSize");
    }
    trace.Ok("Check total SM4 encrypted data size");
    TraceNumber("CMS envelope file size:", header.len() + written);
    return QUZO_OK;
  });
}

// Opens a DER envelope read from envelopeFile with the key from a PFX container and streams the
// plaintext to plainFile. Steps: open the container, decode the envelope header, check recipient,
// algorithms and IV, recover the SM4 key, then decrypt the content in blocks.
QUZO_RESULT DecryptDerCMSEnvelopeFile(FILE* envelopeFile, FILE* sm2PfxFile, const char* password,
                                      unsigned long fSM2EncEncodedType, FILE* plainFile) {
  const KernelTrace trace("DecryptDerCMSEnvelopeFile");
  if (envelopeFile == nullptr || sm2PfxFile == nullptr || password == nullptr || plainFile == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "NULL == fpEnvelopeFile || NULL == fpSM2PFXFile || NULL == pszPassword || NULL == "
                        "fpPlainFile");
  }
  if (!IsKeyForm(fSM2EncEncodedType))
    return trace.Failed("Check fSM2EncEncodedType", QUZO_E_INVALIDARG, "true");
  return trace.Guarded([&]() -> QUZO_RESULT {
    namespace env = smkernel::sm2_envelope;
    KernelBytes container;
    // The container is opened before the envelope is read, so its certificate's subject key
    // identifier is at hand when the recipient is checked.
    QUZO_RESULT status = env::ReadContainer(trace, sm2PfxFile, &container);
    if (status != QUZO_OK) return status;
    // The container's own check that the password gave the certificate's
    // key: the padding of the key's decryption alone lets about one wrong
    // password in 256 through.
    env::KeyPairGuard pair;
    KernelBytes cert;
    status =
        DecryptSM2PFX(container.data(), container.len(), password, pair.get(), cert.out(), cert.out_len());
    // A container that does not parse keeps its own code; one that the
    // password does not open is the key's decryption failing.
    if (status == QUZO_E_PIN_DECRYPT_FAILED) {
      return trace.Failed("SM4DecryptByPin", QUZO_E_PIN_DECRYPT_FAILED, "QUZO_OK != nResult");
    }
    if (status != QUZO_OK) return trace.Failed("ParseSM2PFX", status, "QUZO_OK != nResult");
    trace.Ok("SM4DecryptByPin");
    KernelBytes cert_id;
    status = GetSubjectKeyIDFromCert(cert.data(), cert.len(), cert_id.out(), cert_id.out_len());
    if (status != QUZO_OK) return trace.Failed("GetSubjectKeyIDFromCert", status, "QUZO_OK != nResult");
    trace.Ok("GetSubjectKeyIDFromCert");

    KernelBytes rid, stored_key, iv;
    KernelText key_oid, content_oid;
    NodeEx* content_node = nullptr;
    status = Decode_CMSEnvelopeFile(envelopeFile, rid.out(), rid.out_len(), stored_key.out(),
                                    stored_key.out_len(), &content_node, key_oid.out(), key_oid.out_len(),
                                    content_oid.out(), content_oid.out_len(), iv.out(), iv.out_len());
    // Ownership of the content node passes to `content` right after the call, before the status
    // check, so a node handed back together with a failure is still released.
    const std::unique_ptr<NodeEx> content(content_node);
    if (status != QUZO_OK) return trace.Failed("Decode_CMSEnvelopeFile", status, "nResult != QUZO_OK");
    trace.Ok("Decode_CMSEnvelopeFile");

    // The whole identifier must match: an empty or shorter one names no one.
    if (rid.len() == 0 || rid.len() != cert_id.len() ||
        0 != std::memcmp(rid.data(), cert_id.data(), static_cast<size_t>(rid.len()))) {
      // Unlike the byte-buffer path, the identifiers are compared as raw bytes, and an empty
      // identifier fails with QUZO_E_RECIPIENT_MISMATCH.
      return trace.Failed("Check CMS envelope recipient subject key id", QUZO_E_RECIPIENT_MISMATCH, "true");
    }
    trace.Ok("Check CMS envelope recipient subject key id");
    // Both algorithm identifiers must be the ones EncodeEnvelope writes; anything else gives
    // QUZO_E_ENVELOPE_UNSUPPORTED.
    if (0 != std::strcmp(key_oid.get(), env::kKeyEncryptionOid)) {
      return trace.Failed("Check CMS envelope KeyEncryptionAlgOid", QUZO_E_ENVELOPE_UNSUPPORTED, "true");
    }
    trace.Ok("Check CMS envelope KeyEncryptionAlgOid");
    if (0 != std::strcmp(content_oid.get(), env::kContentEncryptionOid)) {
      return trace.Failed("Check CMS envelope ContentEncryptionAlgOid", QUZO_E_ENVELOPE_UNSUPPORTED, "true");
    }
    trace.Ok("Check CMS envelope ContentEncryptionAlgOid");
    // The IV is checked before the key is recovered, so an unsupported envelope costs no SM2
    // decryption.
    if (iv.len() != kSm4Len) {
      return trace.Failed("Check IV size", QUZO_E_ENVELOPE_UNSUPPORTED,
                          "16 != nContentEncryptionAlgParameter");
    }

    KernelBytes raw_key;
    // As in the byte-buffer path, fSM2EncEncodedType decides how stored_key is decoded; nothing
    // recorded in the envelope does.
    status = env::RecoverEncryptedKey(trace, fSM2EncEncodedType, stored_key.span(), &raw_key);
    if (status != QUZO_OK) return status;
    KernelBytes key(/*secret=*/true);
    status = SM2_Decrypt(raw_key.data(), raw_key.len(), pair.get()->pbyPrivateKey,
                         pair.get()->nPrivateKeySize, key.out(), key.out_len());
    // Here SM2_Decrypt's own code is kept, whereas the byte-buffer path returns QUZO_E_FAIL.
    if (status != QUZO_OK) return trace.Failed("SM2_Decrypt", status, "QUZO_OK != nResult");
    trace.Ok("SM2_Decrypt");
    // A key of any length other than 16 gives QUZO_E_ENVELOPE_UNSUPPORTED; the IV has already
    // passed its own size check above.
    if (key.len() != kSm4Len) {
      return trace.Failed("Check IV and Key size", QUZO_E_ENVELOPE_UNSUPPORTED,
                          "16 != nContentEncryptionAlgParameter || 16 != nKeyLength");
    }
    trace.Ok("Check IV and Key size");
    // The content is SM4-CBC (checked above); decryption failures keep this
    // operation's QUZO_E_FAIL.
    return smkernel::DecryptContentStream(trace, smx::EVP_sm4_cbc(), key.data(), iv.data(), envelopeFile,
                                          *content, plainFile, QUZO_E_FAIL);
  });
}

}  // extern "C"
