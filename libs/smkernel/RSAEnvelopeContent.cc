// The streamed decryption of an envelope file's content, shared by the RSA
// and the SM2 envelopes (RSAEnvelopeContent.h): the ciphertext is read piece
// by piece from where the envelope decoder found it, one block at a time, so
// that no content is ever held whole.
#include "libs/smkernel/RSAEnvelopeContent.h"

#include <openssl/evp.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "crypto/sm/common/secret_buffer.h"
#include "crypto/sm/common/unique_ptr.h"
#include "libs/smkernel/AlgorithmSelectors.h"
#include "libs/smkernel/KernelTrace.h"
#include "libs/smkernel/RSAEnvelope.h"

namespace smkernel {

namespace {

// Decryption releases at most one block more than it is given.
constexpr size_t kOutBlockSize = BLOCK_SIZE + EVP_MAX_BLOCK_LENGTH;

bool WriteAll(FILE* out, const uint8_t* data, int len) {
  return len <= 0 || fwrite(data, 1, static_cast<size_t>(len), out) == static_cast<size_t>(len);
}

// The pieces of the ciphertext that `content` describes, in order.
std::vector<const NodeEx*> ContentPieces(const NodeEx& content) {
  if (content.vetNodes.empty()) return {&content};
  return std::vector<const NodeEx*>(content.vetNodes.begin(), content.vetNodes.end());
}

// Reads `out.size()` ciphertext bytes from offset `offset` of the content
// that `pieces` (lengths checked) make up in `in`. False on a failed seek or
// a short read.
bool ReadContentRange(FILE* in, const std::vector<const NodeEx*>& pieces, uint64_t offset,
                      std::span<uint8_t> out) {
  size_t done = 0;
  for (const NodeEx* piece : pieces) {
    const uint64_t len = static_cast<uint64_t>(piece->ContentLength());
    if (offset >= len) {
      offset -= len;
      continue;
    }
    const size_t take = static_cast<size_t>(std::min<uint64_t>(len - offset, out.size() - done));
    if (0 != fseeko(in, static_cast<off_t>(static_cast<uint64_t>(piece->ValueStart) + offset), SEEK_SET) ||
        fread(out.data() + done, 1, take, in) != take) {
      return false;
    }
    done += take;
    offset = 0;
    if (done == out.size()) return true;
  }
  return done == out.size();
}

// Decrypts the last block of a padded content on its own, in a context of
// its own: CBC needs only that block and the one before it (or the IV), ECB
// only the block. Returns QUZO_OK when its padding holds, `decrypt_failed`
// when it does not or the content is no whole number of blocks,
// QUZO_E_READ_FAULT when the blocks can't be read. Nothing is written: the
// plaintext of a content that will not decrypt is never handed out.
QUZO_RESULT CheckLastBlock(const KernelTrace& trace, const EVP_CIPHER* cipher, const u8* key, const u8* iv,
                           FILE* in, const std::vector<const NodeEx*>& pieces, uint64_t total,
                           QUZO_RESULT decrypt_failed) {
  const size_t block = static_cast<size_t>(EVP_CIPHER_get_block_size(cipher));
  if (total == 0 || total % block != 0) {
    return trace.Failed("EVP_DecryptFinal_ex", decrypt_failed, "1 != nResult");
  }
  const bool chained = EVP_CIPHER_get_mode(cipher) == EVP_CIPH_CBC_MODE && total > block;
  std::vector<uint8_t> tail(chained ? 2 * block : block);
  if (!ReadContentRange(in, pieces, total - tail.size(), {tail.data(), tail.size()})) {
    return trace.Failed("fread", QUZO_E_READ_FAULT, "nReadBytes != nBytesToRead");
  }
  smx::UniquePtr<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
  if (ctx == nullptr) {
    return trace.OpensslFailed("EVP_CIPHER_CTX_new", QUZO_E_FAIL, "NULL == pCTX");
  }
  if (1 != EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, key, chained ? tail.data() : iv)) {
    return trace.OpensslFailed("EVP_DecryptInit_ex", QUZO_E_FAIL, "1 != nResult");
  }
  smx::SecretBuffer plain(2 * EVP_MAX_BLOCK_LENGTH);
  int len = 0;
  int final_len = 0;
  if (1 != EVP_DecryptUpdate(ctx.get(), plain.data(), &len, tail.data() + tail.size() - block,
                             static_cast<int>(block)) ||
      1 != EVP_DecryptFinal_ex(ctx.get(), plain.data() + len, &final_len)) {
    return trace.OpensslFailed("EVP_DecryptFinal_ex", decrypt_failed, "1 != nResult");
  }
  trace.Ok("Check last block");
  return QUZO_OK;
}

}  // namespace

QUZO_RESULT DecryptContentPiece(const KernelTrace& trace, EVP_CIPHER_CTX* ctx, FILE* in, const NodeEx& node,
                                FILE* out, QUZO_RESULT decrypt_failed) {
  // The contents without the end-of-contents octets of an indefinite length.
  const int64_t len = node.ContentLength();
  if (len < 0 || node.ValueStart < 0) {
    return trace.Failed("Check node", QUZO_E_FAIL, "nValueLength < 0 || nValueStart < 0");
  }
  if (0 != fseeko(in, static_cast<off_t>(node.ValueStart), SEEK_SET)) {
    return trace.Failed("fseek", QUZO_E_FAIL, "0 != nResult");
  }
  trace.Ok("fseek");
  // Ciphertext in, plaintext out: only the output is secret.
  std::vector<uint8_t> in_block(BLOCK_SIZE);
  smx::SecretBuffer out_block(kOutBlockSize);
  for (uint64_t remaining = static_cast<uint64_t>(len); remaining > 0;) {
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(remaining, BLOCK_SIZE));
    const size_t num_read = fread(in_block.data(), 1, wanted, in);
    // A file that ends before the announced length (it changed after it was
    // decoded) ends the piece; it must never read nothing forever.
    if (num_read != wanted || ferror(in)) {
      return trace.Failed("fread", QUZO_E_READ_FAULT,
                          ferror(in) ? "ferror(fpCMSEnvelope)" : "nReadBytes != nBytesToRead");
    }
    int out_len = 0;
    if (1 !=
        EVP_DecryptUpdate(ctx, out_block.data(), &out_len, in_block.data(), static_cast<int>(num_read))) {
      return trace.OpensslFailed("EVP_DecryptUpdate", decrypt_failed, "1 != nResult");
    }
    if (!WriteAll(out, out_block.data(), out_len)) {
      return trace.Failed("Check write bytes", QUZO_E_WRITE_FAULT, "nWriteBytes != nDecryptedDataSize");
    }
    remaining -= num_read;
  }
  trace.Ok("EVP_DecryptUpdate");
  return QUZO_OK;
}

QUZO_RESULT DecryptContentStream(const KernelTrace& trace, const EVP_CIPHER* cipher, const u8* key,
                                 const u8* iv, FILE* envelope, const NodeEx& content, FILE* plain,
                                 QUZO_RESULT decrypt_failed) {
  smx::UniquePtr<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
  if (ctx == nullptr) {
    return trace.OpensslFailed("EVP_CIPHER_CTX_new", QUZO_E_FAIL, "NULL == pCTX");
  }
  if (1 != EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, key, iv)) {
    return trace.OpensslFailed("EVP_DecryptInit_ex", QUZO_E_FAIL, "1 != nResult");
  }
  trace.Ok("EVP_DecryptInit_ex");
  const std::vector<const NodeEx*> pieces = ContentPieces(content);
  uint64_t total = 0;
  for (const NodeEx* piece : pieces) {
    const int64_t len = piece->ContentLength();
    if (len < 0 || piece->ValueStart < 0 || static_cast<uint64_t>(len) > UINT64_MAX / 2 - total) {
      return trace.Failed("Check node", QUZO_E_FAIL, "nValueLength < 0 || nValueStart < 0");
    }
    total += static_cast<uint64_t>(len);
  }
  // A padded content is written only once its last block has decrypted to a
  // valid padding: a wrong key, or blocks that are not the sender's, must
  // not hand out the decryption of what comes before the failure.
  const int mode = EVP_CIPHER_get_mode(cipher);
  if (EVP_CIPHER_get_block_size(cipher) > 1 && (mode == EVP_CIPH_CBC_MODE || mode == EVP_CIPH_ECB_MODE)) {
    if (const QUZO_RESULT result =
            CheckLastBlock(trace, cipher, key, iv, envelope, pieces, total, decrypt_failed);
        result != QUZO_OK) {
      return result;
    }
  }
  for (const NodeEx* piece : pieces) {
    if (const QUZO_RESULT result =
            DecryptContentPiece(trace, ctx.get(), envelope, *piece, plain, decrypt_failed);
        result != QUZO_OK) {
      return result;
    }
  }
  smx::SecretBuffer final_block(EVP_MAX_BLOCK_LENGTH);
  int final_len = 0;
  if (1 != EVP_DecryptFinal_ex(ctx.get(), final_block.data(), &final_len)) {
    return trace.OpensslFailed("EVP_DecryptFinal_ex", decrypt_failed, "1 != nResult");
  }
  trace.Ok("EVP_DecryptFinal_ex");
  if (!WriteAll(plain, final_block.data(), final_len)) {
    return trace.Failed("Check write bytes", QUZO_E_WRITE_FAULT, "nWriteBytes != nFinalBlockSize");
  }
  // A full disk may show only when the buffered output is flushed.
  if (0 != fflush(plain) || ferror(plain)) {
    return trace.Failed("fflush", QUZO_E_WRITE_FAULT, "0 != fflush(fpPlainFile) || ferror(fpPlainFile)");
  }
  trace.Ok("fflush");
  return QUZO_OK;
}

}  // namespace smkernel

QUZO_RESULT DecryptFileEnvelopeContent_ProcessOneNode(EVP_CIPHER_CTX* ctx, FILE* fpCMSEnvelope, NodeEx* pNode,
                                                      FILE* fpPlainFile) {
  const smkernel::KernelTrace trace("DecryptFileEnvelopeContent_ProcessOneNode");
  if (ctx == nullptr || fpCMSEnvelope == nullptr || pNode == nullptr || fpPlainFile == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "NULL == pCTX || NULL == fpCMSEnvelope || NULL == pNode || NULL == fpPlainFile");
  }
  return trace.Guarded([&] {
    return smkernel::DecryptContentPiece(trace, ctx, fpCMSEnvelope, *pNode, fpPlainFile, QUZO_E_FAIL);
  });
}

QUZO_RESULT DecryptFileEnvelopeContent(int nSymAlgNID, const u8* pbyKey, const u8* pbyIV, FILE* fpCMSEnvelope,
                                       NodeEx* pNode, FILE* fpPlainFile) {
  const smkernel::KernelTrace trace("DecryptFileEnvelopeContent");
  if (pbyKey == nullptr || fpCMSEnvelope == nullptr || pNode == nullptr || fpPlainFile == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "NULL == pbyKey || NULL == fpCMSEnvelope || NULL == pNode || NULL == fpPlainFile");
  }
  const EVP_CIPHER* cipher = nullptr;
  if (const QUZO_RESULT result = GetEVPCipherbyNID(nSymAlgNID, &cipher); result != QUZO_OK) {
    return trace.Failed("GetEVPCipherbyNID", result, "QUZO_OK != nResult");
  }
  trace.Ok("GetEVPCipherbyNID");
  const smkernel::CipherSelector* row = smkernel::FindCipherSelector(nSymAlgNID);
  // The library would take an all-zero IV for a missing one.
  if (row->iv_len > 0 && pbyIV == nullptr) {
    return trace.Failed("Check parameter(pbyIV)", QUZO_E_INVALIDARG, "NULL == pbyIV");
  }
  return trace.Guarded([&] {
    return smkernel::DecryptContentStream(trace, cipher, pbyKey, row->iv_len > 0 ? pbyIV : nullptr,
                                          fpCMSEnvelope, *pNode, fpPlainFile, QUZO_E_FAIL);
  });
}
