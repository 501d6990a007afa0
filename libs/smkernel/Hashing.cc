/*
 * Computes message digests of a buffer or a FILE stream. Both C entry points resolve the selector
 * through ResolveDigest. CalculateDataHash then hashes in one shot in HashImpl, while
 * CalculateFileHash streams pieces through an EVP_MD_CTX up to the size GetFileSize_Ex measured.
 * Each digest is built in a SecretBuffer and reaches the caller's outputs only on success, so a
 * failure leaves them unwritten. HashData reuses HashImpl and its trace name for C++ callers that
 * keep the SecretBuffer.
 */
#include "libs/smkernel/Hashing.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "crypto/sm/common/secret_buffer.h"
#include "crypto/sm/common/unique_ptr.h"
#include "libs/smkernel/AlgorithmSelectors.h"
#include "libs/smkernel/HashingInternal.h"
#include "libs/smkernel/KernelTrace.h"
#include "libs_MAC/ZLogMACProj/zara_doza.h"

namespace {

using smkernel::KernelTrace;

// Resolves the selector into its digest, passing the code up.
QUZO_RESULT ResolveDigest(const KernelTrace& trace, int nid, const EVP_MD** md) {
  // The selector's own code, such as QUZO_E_BAD_ALGID, is passed up unchanged instead of being
  // folded into QUZO_E_FAIL.
  const QUZO_RESULT result = GetEVPMDbyNID(nid, md);
  if (result != QUZO_OK) {
    return trace.Failed("GetEVPMDbyNID", result, "QUZO_OK != nResult");
  }
  trace.Ok("GetEVPMDbyNID");
  return QUZO_OK;
}

// CalculateDataHash once its pointers are checked: from the selector on,
// the digest into *out.
QUZO_RESULT HashImpl(const KernelTrace& trace, int nid, std::span<const u8> data, smx::SecretBuffer* out) {
  const EVP_MD* md = nullptr;
  if (const QUZO_RESULT result = ResolveDigest(trace, nid, &md); result != QUZO_OK) {
    return result;
  }
  const int hash_size = EVP_MD_get_size(md);
  if (hash_size <= 0) {
    return trace.OpensslFailed("EVP_MD_size", QUZO_E_FAIL, "nHashSize <= 0");
  }
  smx::SecretBuffer hash(static_cast<size_t>(hash_size));
  trace.Ok("New memory");
  TRACE(TRACE_INFO, "Source data size : %d", static_cast<int>(data.size()));
  // CalculateDataHash allows null data with size 0. EVP_Digest then still gets a real address, and
  // with zero bytes to hash the value of kEmpty is never read.
  static const u8 kEmpty = 0;
  unsigned int hash_len = 0;
  // Requiring hash_len to equal the buffer size means a shorter digest is never handed out as if
  // it filled the buffer.
  if (1 != EVP_Digest(data.data() != nullptr ? data.data() : &kEmpty, data.size(), hash.data(), &hash_len, md,
                      nullptr) ||
      hash_len != static_cast<unsigned int>(hash_size)) {
    return trace.OpensslFailed("EVP_Digest", QUZO_E_FAIL, "1 != nResult");
  }
  trace.Ok("EVP_Digest");
  TRACE(TRACE_INFO, "Hash value size : %d", hash_size);
  *out = std::move(hash);
  return QUZO_OK;
}

}  // namespace

extern "C" {

QUZO_RESULT CalculateDataHash(const u8* pbyData, int nDataSize, int nHashNID, u8** ppbyHash,
                              int* pnHashSize) {
  const KernelTrace trace("CalculateDataHash");
  if (ppbyHash == nullptr || pnHashSize == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG, "NULL == ppbyHash || NULL == pnHashSize");
  }
  // Example: nDataSize 0 with null pbyData passes and hashes the empty message, while nDataSize 5
  // with null pbyData gives QUZO_E_INVALIDARG.
  if (nDataSize < 0 || (pbyData == nullptr && nDataSize > 0)) {
    return trace.Failed("Check parameter(pbyData)", QUZO_E_INVALIDARG,
                        "nDataSize < 0 || (NULL == pbyData && nDataSize > 0)");
  }
  return trace.Guarded([&] {
    smx::SecretBuffer hash;
    const QUZO_RESULT code = HashImpl(trace, nHashNID, {pbyData, static_cast<size_t>(nDataSize)}, &hash);
    if (code != QUZO_OK) return code;
    *pnHashSize = static_cast<int>(hash.size());
    *ppbyHash = hash.Release();
    return QUZO_OK;
  });
}

QUZO_RESULT CalculateFileHash(FILE* fpSourceFile, int nHashNID, u8** ppbyHash, int* pnHashSize) {
  const KernelTrace trace("CalculateFileHash");
  if (fpSourceFile == nullptr || ppbyHash == nullptr || pnHashSize == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "NULL == fpSourceFile || NULL == ppbyHash || NULL == pnHashSize");
  }
  // The selector is resolved before the stream is touched, so an unknown selector leaves the
  // stream's position as the caller left it.
  const EVP_MD* md = nullptr;
  if (const QUZO_RESULT result = ResolveDigest(trace, nHashNID, &md); result != QUZO_OK) {
    return result;
  }
  return trace.Guarded([&] {
    smx::UniquePtr<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
    if (ctx == nullptr) {
      return trace.OpensslFailed("EVP_MD_CTX_create", QUZO_E_FAIL, "NULL == pEvpMdCtx");
    }
    if (1 != EVP_DigestInit_ex(ctx.get(), md, nullptr)) {
      return trace.OpensslFailed("EVP_DigestInit_ex", QUZO_E_FAIL, "1 != nResult");
    }
    trace.Ok("EVP_DigestInit_ex");
    // The size comes back as unsigned int, but remaining below is 64-bit, so the subtraction of
    // each read never wraps.
    unsigned int file_size = 0;
    QUZO_RESULT size_result = GetFileSize_Ex(fpSourceFile, &file_size);
    if (size_result != QUZO_OK) {
      return trace.Failed("GetFileSize_Ex", size_result, "QUZO_OK != nResult");
    }
    trace.Ok("GetFileSize_Ex");
    TRACE(TRACE_INFO, "SourceFile size: %u", file_size);

    // The content may be a secret document: the block is wiped on release.
    smx::SecretBuffer block(BLOCK_SIZE);
    // Never more than the measured size is read: a stream that grows while
    // it is read is hashed as it was measured.
    for (uint64_t remaining = file_size; remaining > 0;) {
      // Example: if BLOCK_SIZE were 4 and the measured size 10, the reads would ask for 4, 4, then
      // 2 bytes.
      const size_t wanted = static_cast<size_t>(std::min<uint64_t>(remaining, BLOCK_SIZE));
      const size_t num_read = fread(block.data(), 1, wanted, fpSourceFile);
      // A read of zero bytes before remaining reaches 0 means the stream ended early or failed. A
      // short read that is not zero and has no error is accepted, and the loop asks again for the
      // rest.
      if (num_read == 0 || ferror(fpSourceFile)) {
        return trace.Failed("fread", QUZO_E_READ_FAULT, "nBytesOfRead <= 0 || ferror(fpSourceFile)");
      }
      if (1 != EVP_DigestUpdate(ctx.get(), block.data(), num_read)) {
        return trace.OpensslFailed("EVP_DigestUpdate", QUZO_E_FAIL, "1!= nResult");
      }
      remaining -= num_read;
    }
    trace.Ok("EVP_DigestUpdate");

    const int hash_size = EVP_MD_get_size(md);
    if (hash_size <= 0) {
      return trace.OpensslFailed("EVP_MD_size", QUZO_E_FAIL, "nHashSize <= 0");
    }
    // The digest buffer is allocated only after every byte has been hashed, sized from the same
    // EVP_MD that started the context.
    smx::SecretBuffer hash(static_cast<size_t>(hash_size));
    trace.Ok("New memory");
    unsigned int hash_len = 0;
    if (1 != EVP_DigestFinal_ex(ctx.get(), hash.data(), &hash_len) ||
        hash_len != static_cast<unsigned int>(hash_size)) {
      return trace.OpensslFailed("EVP_DigestFinal_ex", QUZO_E_FAIL, "1 != nResult");
    }
    trace.Ok("EVP_DigestFinal_ex");
    *pnHashSize = hash_size;
    *ppbyHash = hash.Release();
    return QUZO_OK;
  });
}

}  // extern "C"

namespace smkernel {

// Only out is checked here; the message names the C function's parameters, to match the shared
// trace name.
QUZO_RESULT HashData(int nid, std::span<const uint8_t> data, smx::SecretBuffer* out) {
  const KernelTrace trace("CalculateDataHash");
  if (out == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG, "NULL == ppbyHash || NULL == pnHashSize");
  }
  return HashImpl(trace, nid, data, out);
}

}  // namespace smkernel
