#include "libs/smkernel/SymmetricEncryption.h"

#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <span>
#include <utility>

#include "crypto/sm/common/secret_buffer.h"
#include "crypto/sm/common/unique_ptr.h"
#include "libs/smkernel/AlgorithmSelectors.h"
#include "libs/smkernel/DesKey.h"
#include "libs/smkernel/KernelTrace.h"
#include "libs/smkernel/SymmetricEncryptionInternal.h"
#include "libs_MAC/ZLogMACProj/zara_doza.h"

namespace {

using smkernel::CipherSelector;
using smkernel::KernelTrace;

// RC4 keys of GenerateSymKey: 128 bits.
constexpr size_t kRc4KeyLen = 16;

enum class Direction { kEncrypt, kDecrypt };

// An IV given without its length (the flat interface): the caller answers
// for the cipher's IV length.
constexpr size_t kIvLenUnstated = SIZE_MAX;

// A key span's length as the int of the key checks. One longer than INT_MAX
// counts as INT_MAX: no cipher's key is that long, so encrypting still
// refuses it, and decrypting reads only the cipher's own length from it.
int KeyLenAsInt(std::span<const uint8_t> key) {
  return static_cast<int>(std::min<size_t>(key.size(), INT_MAX));
}

// The library reads the cipher's whole key and IV whatever length the caller
// states, so both are checked before a context sees them. Encrypting needs
// exactly the cipher's key length (`key_reason` names that check); decrypting
// accepts a longer key buffer, of which the cipher reads the start (no
// `key_reason`).
QUZO_RESULT CheckKeyAndIv(const KernelTrace& trace, const CipherSelector& row, const u8* iv, size_t iv_len,
                          const u8* key, int key_len, const char* key_reason) {
  if (key == nullptr) {
    return trace.Failed("Check Parameters(pbyKey)", QUZO_E_INVALIDARG, "NULL == pbyKey");
  }
  if (key_reason != nullptr && key_len != row.key_len) {
    return trace.Failed(row.key_step, QUZO_E_INVALIDARG, key_reason);
  }
  if (key_reason == nullptr && key_len < row.key_len) {
    return trace.Failed("Check key length.", QUZO_E_INVALIDARG, "nKeyDataSize < nCipherKeyLength");
  }
  trace.Ok("Check key length.");
  // A CBC IV must be given: the library would silently take an all-zero one.
  if (row.iv_len > 0 && (iv == nullptr || iv_len < static_cast<size_t>(row.iv_len))) {
    return trace.Failed("Check Parameters(pbyIV)", QUZO_E_INVALIDARG, "NULL == pbyIV");
  }
  return QUZO_OK;
}

// The four operations, for what each requires of a selector row.
enum class Operation { kEncrypt, kDecrypt, kFileEncrypt, kFileDecrypt };

// The opening steps of every operation: resolves the selector into its row
// and cipher, refuses an algorithm an encrypting operation does not offer,
// then checks key and IV (CheckKeyAndIv: encrypting needs exactly the
// cipher's key length, decrypting accepts a longer key buffer). Passes the
// code up.
QUZO_RESULT ResolveAndCheck(const KernelTrace& trace, Operation op, int nid, const u8* iv, size_t iv_len,
                            const u8* key, int key_len, const CipherSelector** row,
                            const EVP_CIPHER** cipher) {
  const QUZO_RESULT result = GetEVPCipherbyNID(nid, cipher);
  if (result != QUZO_OK) {
    return trace.Failed("GetEVPCipherbyNID", result, "QUZO_OK != nResult");
  }
  *row = smkernel::FindCipherSelector(nid);
  trace.Ok("GetEVPCipherbyNID");
  const char* key_reason = nullptr;
  if (op == Operation::kEncrypt || op == Operation::kFileEncrypt) {
    const bool file = op == Operation::kFileEncrypt;
    if (!(file ? (*row)->sym_file_encrypt : (*row)->sym_encrypt)) {
      return trace.Failed("Unsupported Algorithm.", QUZO_E_INVALIDARG, "true");
    }
    key_reason = file ? (*row)->file_key_reason : (*row)->data_key_reason;
  }
  return CheckKeyAndIv(trace, **row, iv, iv_len, key, key_len, key_reason);
}

// Creates a context for `cipher` with the library's default PKCS#7 padding.
// An IV is passed only to ciphers that have one.
smx::UniquePtr<EVP_CIPHER_CTX> NewCipherContext(const EVP_CIPHER* cipher, const CipherSelector& row,
                                                const u8* key, const u8* iv, Direction direction) {
  smx::UniquePtr<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
  if (ctx == nullptr || 1 != EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key, row.iv_len > 0 ? iv : nullptr,
                                               direction == Direction::kEncrypt ? 1 : 0)) {
    return nullptr;
  }
  return ctx;
}

// The texts and codes in which the two FILE operations differ.
struct FileOperation {
  Operation operation;
  Direction direction;
  const char* init_step;
  QUZO_RESULT init_failure;
  const char* size_step;
  const char* empty_reason;
  const char* read_reason;
  const char* update_step;
  const char* final_step;
  const char* flush_reason;
  QUZO_RESULT cipher_failure;  // update and final steps
};

constexpr FileOperation kFileEncrypt = {
    Operation::kFileEncrypt,
    Direction::kEncrypt,
    "EVP_EncryptInit_ex",
    QUZO_E_ENCRYPT_FAILED,
    "Check plaint file size",
    "0 == nPlainFileSize",
    "nPlainDataBufferSize != nBytesOfRead || ferror(fpPlainFile)",
    "EVP_EncryptUpdate",
    "EVP_EncryptFinal_ex",
    "0 != fflush(fpEncryptedFile) || ferror(fpEncryptedFile)",
    QUZO_E_FAIL,
};

constexpr FileOperation kFileDecrypt = {
    Operation::kFileDecrypt,
    Direction::kDecrypt,
    "EVP_DecryptInit_ex",
    QUZO_E_DECRYPT_FAILED,
    "Check encrypted file size",
    "0 == nEncryptedFileSize",
    "nEncryptedDataSize != nBytesOfRead || ferror(fpEncryptedFile)",
    "EVP_DecryptUpdate",
    "EVP_DecryptFinal_ex",
    "0 != fflush(fpPlainFile) || ferror(fpPlainFile)",
    QUZO_E_DECRYPT_FAILED,
};

bool WriteAll(FILE* out, const uint8_t* data, int len) {
  return len <= 0 || fwrite(data, 1, static_cast<size_t>(len), out) == static_cast<size_t>(len);
}

// Streams the whole content of `in` through `ctx` into `out`, one block of
// BLOCK_SIZE at a time. The input is measured (and rewound) first and exactly
// that many bytes are read, so the result never depends on bytes appended
// meanwhile; a stream that ends early is a read fault. Every write is checked
// and the output flushed: a full disk must not pass for a complete file.
QUZO_RESULT StreamFile(const KernelTrace& trace, const FileOperation& op, EVP_CIPHER_CTX* ctx, FILE* in,
                       FILE* out) {
  unsigned int file_size = 0;
  const QUZO_RESULT result = GetFileSize_Ex(in, &file_size);
  if (result != QUZO_OK) {
    return trace.Failed("GetFileSize_Ex", result, "QUZO_OK != nResult");
  }
  trace.Ok("GetFileSize_Ex");
  if (op.direction == Direction::kEncrypt) {
    TRACE(TRACE_INFO, "nPlainFileSize: %u", file_size);
  } else {
    TRACE(TRACE_INFO, "nEncryptedFileSize: %u", file_size);
  }
  if (file_size == 0) {
    return trace.Failed(op.size_step, QUZO_E_READ_FAULT, op.empty_reason);
  }
  trace.Ok(op.size_step);

  // Plaintext passes through one of the two buffers either way: both wipe.
  // The output has room for one block more than the input (decryption may
  // release a block held back from the previous update).
  smx::SecretBuffer in_block(BLOCK_SIZE);
  smx::SecretBuffer out_block(BLOCK_SIZE + EVP_MAX_BLOCK_LENGTH);
  uint64_t total_out = 0;
  for (uint64_t remaining = file_size; remaining > 0;) {
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(remaining, BLOCK_SIZE));
    const size_t num_read = fread(in_block.data(), 1, wanted, in);
    if (num_read != wanted || ferror(in)) {
      return trace.Failed("fread", QUZO_E_READ_FAULT, op.read_reason);
    }
    int out_len = 0;
    if (1 != EVP_CipherUpdate(ctx, out_block.data(), &out_len, in_block.data(), static_cast<int>(num_read))) {
      return trace.OpensslFailed(op.update_step, op.cipher_failure, "1 != nResult");
    }
    if (!WriteAll(out, out_block.data(), out_len)) {
      return trace.Failed("fwrite", QUZO_E_WRITE_FAULT, "nBytesOfWrite != nOutDataSize");
    }
    total_out += static_cast<uint64_t>(out_len);
    remaining -= num_read;
  }
  trace.Ok(op.update_step);

  int final_len = 0;
  if (1 != EVP_CipherFinal_ex(ctx, out_block.data(), &final_len)) {
    return trace.OpensslFailed(op.final_step, op.cipher_failure, "1 != nResult");
  }
  trace.Ok(op.final_step);
  if (!WriteAll(out, out_block.data(), final_len)) {
    return trace.Failed("fwrite", QUZO_E_WRITE_FAULT, "nBytesOfWrite != nOutDataSize");
  }
  total_out += static_cast<uint64_t>(final_len);
  if (0 != fflush(out) || ferror(out)) {
    return trace.Failed("fflush", QUZO_E_WRITE_FAULT, op.flush_reason);
  }
  trace.Ok("fflush");
  if (op.direction == Direction::kEncrypt) {
    TRACE(TRACE_INFO, "nEncrytpedFileSize: %d", final_len);
  } else {
    TRACE(TRACE_INFO, "nTotalPlainDataSize: %llu", static_cast<unsigned long long>(total_out));
  }
  return QUZO_OK;
}

// Both FILE operations after their own argument checks: resolve and check
// the selector, key and IV, open the context, stream `in` into `out`.
QUZO_RESULT CryptFile(const KernelTrace& trace, const FileOperation& op, int nid, const u8* iv, const u8* key,
                      int key_len, FILE* in, FILE* out) {
  const CipherSelector* row = nullptr;
  const EVP_CIPHER* cipher = nullptr;
  if (const QUZO_RESULT result =
          ResolveAndCheck(trace, op.operation, nid, iv, kIvLenUnstated, key, key_len, &row, &cipher);
      result != QUZO_OK) {
    return result;
  }
  return trace.Guarded([&] {
    smx::UniquePtr<EVP_CIPHER_CTX> ctx = NewCipherContext(cipher, *row, key, iv, op.direction);
    if (ctx == nullptr) {
      return trace.OpensslFailed(op.init_step, op.init_failure, "1 != nResult");
    }
    trace.Ok(op.init_step);
    return StreamFile(trace, op, ctx.get(), in, out);
  });
}

// SymEncrypt once its pointers are checked: from the selector on, the
// ciphertext into *out.
QUZO_RESULT EncryptImpl(const KernelTrace& trace, int nid, const u8* iv, size_t iv_len, const u8* key,
                        int key_len, std::span<const u8> plain, smx::SecretBuffer* out) {
  TRACE(TRACE_INFO, "nSymAlgNID: %d", nid);
  const CipherSelector* row = nullptr;
  const EVP_CIPHER* cipher = nullptr;
  if (const QUZO_RESULT result =
          ResolveAndCheck(trace, Operation::kEncrypt, nid, iv, iv_len, key, key_len, &row, &cipher);
      result != QUZO_OK) {
    return result;
  }
  // PKCS#7 padding adds 1 to block-size bytes; a stream cipher adds none.
  const int block_size = EVP_CIPHER_get_block_size(cipher);
  if (block_size <= 0) {
    return trace.OpensslFailed("EVP_CIPHER_block_size", QUZO_E_ENCRYPT_FAILED, "nBlockSize <= 0");
  }
  const uint64_t plain_len = plain.size();
  const uint64_t block = static_cast<uint64_t>(block_size);
  const uint64_t out_size = block == 1 ? plain_len : plain_len / block * block + block;
  if (out_size > INT_MAX) {
    return trace.Failed("Check Parameters(nPlainDataSize)", QUZO_E_INVALIDARG,
                        "nEncryptedDataSize > INT_MAX");
  }
  smx::SecretBuffer result(static_cast<size_t>(out_size));
  trace.Ok("New memory");
  smx::UniquePtr<EVP_CIPHER_CTX> ctx = NewCipherContext(cipher, *row, key, iv, Direction::kEncrypt);
  if (ctx == nullptr) {
    return trace.OpensslFailed("EVP_EncryptInit", QUZO_E_ENCRYPT_FAILED, "1 != nResult");
  }
  trace.Ok("EVP_EncryptInit");
  int update_len = 0;
  if (1 != EVP_EncryptUpdate(ctx.get(), result.data(), &update_len, plain.data(),
                             static_cast<int>(plain.size()))) {
    return trace.OpensslFailed("EVP_EncryptUpdate", QUZO_E_ENCRYPT_FAILED, "1 != nResult");
  }
  trace.Ok("EVP_EncryptUpdate");
  int final_len = 0;
  if (1 != EVP_EncryptFinal_ex(ctx.get(), result.data() + update_len, &final_len)) {
    return trace.OpensslFailed("EVP_EncryptFinal", QUZO_E_ENCRYPT_FAILED, "1 != nResult");
  }
  trace.Ok("EVP_EncryptFinal");
  result.Resize(static_cast<size_t>(update_len + final_len));
  *out = std::move(result);
  return QUZO_OK;
}

// SymDecrypt once its pointers are checked: from the selector on, the
// plaintext into *out. The storage keeps its spare room, zero after the
// plaintext.
QUZO_RESULT DecryptImpl(const KernelTrace& trace, int nid, const u8* iv, size_t iv_len, const u8* key,
                        int key_len, std::span<const u8> ciphertext, smx::SecretBuffer* out) {
  const CipherSelector* row = nullptr;
  const EVP_CIPHER* cipher = nullptr;
  if (const QUZO_RESULT result =
          ResolveAndCheck(trace, Operation::kDecrypt, nid, iv, iv_len, key, key_len, &row, &cipher);
      result != QUZO_OK) {
    return result;
  }
  smx::UniquePtr<EVP_CIPHER_CTX> ctx = NewCipherContext(cipher, *row, key, iv, Direction::kDecrypt);
  if (ctx == nullptr) {
    return trace.OpensslFailed("EVP_DecryptInit", QUZO_E_DECRYPT_FAILED, "1 != nResult");
  }
  trace.Ok("EVP_DecryptInit");
  // The plaintext is never longer than the ciphertext; the spare block
  // leaves room for a final step that writes a whole block before it strips
  // the padding, and the last byte for the flat interface's terminating zero.
  smx::SecretBuffer result(ciphertext.size() + EVP_MAX_BLOCK_LENGTH + 1);
  trace.Ok("New memory");
  const int cipher_len = static_cast<int>(ciphertext.size());
  int update_len = 0;
  if (cipher_len > 0 &&
      1 != EVP_DecryptUpdate(ctx.get(), result.data(), &update_len, ciphertext.data(), cipher_len)) {
    return trace.OpensslFailed("EVP_DecryptUpdate", QUZO_E_DECRYPT_FAILED, "1 != nResult");
  }
  trace.Ok("EVP_DecryptUpdate");
  int final_len = 0;
  if (1 != EVP_DecryptFinal_ex(ctx.get(), result.data() + update_len, &final_len)) {
    return trace.OpensslFailed("EVP_DecryptFinal", QUZO_E_DECRYPT_FAILED, "1 != nResult");
  }
  trace.Ok("EVP_DecryptFinal");
  const int plain_len = update_len + final_len;
  if (plain_len < 0 || plain_len > cipher_len) {
    return trace.Failed("EVP_DecryptFinal", QUZO_E_DECRYPT_FAILED, "nPlainDataSize > nEncryptedDataSize");
  }
  // Shrinking wipes whatever the final step wrote beyond the plaintext
  // (padding).
  result.Resize(static_cast<size_t>(plain_len));
  *out = std::move(result);
  return QUZO_OK;
}

}  // namespace

extern "C" {

QUZO_RESULT SymEncrypt(int nSymAlgNID, const u8* pbyIV, const u8* pbyKey, int nKeyDataSize,
                       const u8* pbyPlainData, int nPlainDataSize, u8** ppbyEncryptedData,
                       int* pnEncryptedDataSize) {
  const KernelTrace trace("SymEncrypt");
  if (pbyPlainData == nullptr || nPlainDataSize == 0) {
    return trace.Failed("Check Parameters(pbyPlainData)", QUZO_E_INVALIDARG,
                        "NULL == pbyPlainData || 0 == nPlainDataSize");
  }
  if (nPlainDataSize < 0) {
    return trace.Failed("Check Parameters(nPlainDataSize)", QUZO_E_INVALIDARG, "nPlainDataSize < 0");
  }
  if (ppbyEncryptedData == nullptr || pnEncryptedDataSize == nullptr) {
    return trace.Failed("Check Parameters(ppbyEncryptedData)", QUZO_E_INVALIDARG,
                        "NULL == ppbyEncryptedData || NULL == pnEncryptedDataSize");
  }
  return trace.Guarded([&] {
    smx::SecretBuffer out;
    const QUZO_RESULT code = EncryptImpl(trace, nSymAlgNID, pbyIV, kIvLenUnstated, pbyKey, nKeyDataSize,
                                         {pbyPlainData, static_cast<size_t>(nPlainDataSize)}, &out);
    if (code != QUZO_OK) return code;
    *pnEncryptedDataSize = static_cast<int>(out.size());
    *ppbyEncryptedData = out.Release();
    return QUZO_OK;
  });
}

QUZO_RESULT SymDecrypt(int nSymAlgNID, const u8* pbyIV, const u8* pbyKey, int nKeyDataSize,
                       const u8* pbyEncryptedData, int nEncryptedDataSize, u8** ppbyPlainData,
                       int* pnPlainDataSize) {
  const KernelTrace trace("SymDecrypt");
  if (ppbyPlainData == nullptr || pnPlainDataSize == nullptr) {
    return trace.Failed("Check Parameters(ppbyPlainData)", QUZO_E_INVALIDARG,
                        "NULL == ppbyPlainData || NULL == pnPlainDataSize");
  }
  if (nEncryptedDataSize < 0 || (pbyEncryptedData == nullptr && nEncryptedDataSize > 0)) {
    return trace.Failed("Check Parameters(pbyEncryptedData)", QUZO_E_INVALIDARG,
                        "nEncryptedDataSize < 0 || (NULL == pbyEncryptedData && nEncryptedDataSize > 0)");
  }
  return trace.Guarded([&] {
    smx::SecretBuffer out;
    const QUZO_RESULT code = DecryptImpl(trace, nSymAlgNID, pbyIV, kIvLenUnstated, pbyKey, nKeyDataSize,
                                         {pbyEncryptedData, static_cast<size_t>(nEncryptedDataSize)}, &out);
    if (code != QUZO_OK) return code;
    // The plaintext followed by one zero byte, so a text reads as a string.
    const size_t plain_len = out.size();
    out.Resize(plain_len + 1);
    *pnPlainDataSize = static_cast<int>(plain_len);
    *ppbyPlainData = out.Release();
    return QUZO_OK;
  });
}

QUZO_RESULT SymFileEncrypt(int nSymAlgNID, const u8* pbyIV, const u8* pbyKey, int nKeyDataSize,
                           FILE* fpPlainFile, FILE* fpEncryptedFile) {
  const KernelTrace trace("SymFileEncrypt");
  if (fpPlainFile == nullptr || fpEncryptedFile == nullptr) {
    return trace.Failed("Check Parameters(FILE)", QUZO_E_INVALIDARG,
                        "NULL == fpPlainFile || NULL == fpEncryptedFile");
  }
  TRACE(TRACE_INFO, "nSymAlgNID: %d", nSymAlgNID);
  return CryptFile(trace, kFileEncrypt, nSymAlgNID, pbyIV, pbyKey, nKeyDataSize, fpPlainFile,
                   fpEncryptedFile);
}

QUZO_RESULT SymFileDecrypt(int nSymAlgNID, const u8* pbyIV, const u8* pbyKey, int nKeyDataSize,
                           FILE* fpEncryptedFile, FILE* fpPlainFile) {
  const KernelTrace trace("SymFileDecrypt");
  if (fpEncryptedFile == nullptr || fpPlainFile == nullptr) {
    return trace.Failed("Check Parameters(FILE)", QUZO_E_INVALIDARG,
                        "NULL == fpEncryptedFile || NULL == fpPlainFile");
  }
  return CryptFile(trace, kFileDecrypt, nSymAlgNID, pbyIV, pbyKey, nKeyDataSize, fpEncryptedFile,
                   fpPlainFile);
}

QUZO_RESULT GenerateSymKey(int nSymAlgNID, u8** ppbyKey, int* pnKeySize) {
  const KernelTrace trace("GenerateSymKey");
  TRACE(TRACE_INFO, "nSymAlgNID: %d", nSymAlgNID);
  if (ppbyKey == nullptr || pnKeySize == nullptr) {
    return trace.Failed("Check Parameters(ppbyKey)", QUZO_E_INVALIDARG,
                        "NULL == ppbyKey || NULL == pnKeySize");
  }
  if (nSymAlgNID != NID_rc4 && nSymAlgNID != NID_des_ede3_cbc) {
    return trace.Failed("Unsupported Algorithm.", QUZO_E_INVALIDARG, "true");
  }
  return trace.Guarded([&] {
    const size_t key_len = nSymAlgNID == NID_rc4 ? kRc4KeyLen : smkernel::kDes3KeyLen;
    smx::SecretBuffer key(key_len);
    trace.Ok("New memory");
    if (nSymAlgNID == NID_rc4) {
      if (!smkernel::LibraryRandom(key.span())) {
        return trace.OpensslFailed("RAND_bytes", QUZO_E_FAIL, "1 != nResult");
      }
      trace.Ok("RAND_bytes");
    } else {
      if (!smkernel::DrawDes3Key(std::span<uint8_t, smkernel::kDes3KeyLen>(key.data(), key_len),
                                 smkernel::LibraryRandom)) {
        return trace.OpensslFailed("DES_random_key", QUZO_E_FAIL, "0 == nResult");
      }
      trace.Ok("DES_random_key");
    }
    *ppbyKey = key.Release();
    *pnKeySize = static_cast<int>(key_len);
    return QUZO_OK;
  });
}

}  // extern "C"

namespace smkernel {

QUZO_RESULT EncryptBySelector(int nid, std::span<const uint8_t> iv, std::span<const uint8_t> key,
                              std::span<const uint8_t> plain, smx::SecretBuffer* out) {
  const KernelTrace trace("SymEncrypt");
  if (plain.empty()) {
    return trace.Failed("Check Parameters(pbyPlainData)", QUZO_E_INVALIDARG,
                        "NULL == pbyPlainData || nPlainDataSize <= 0");
  }
  if (out == nullptr) {
    return trace.Failed("Check Parameters(ppbyEncryptedData)", QUZO_E_INVALIDARG,
                        "NULL == ppbyEncryptedData || NULL == pnEncryptedDataSize");
  }
  return EncryptImpl(trace, nid, iv.data(), iv.size(), key.data(), KeyLenAsInt(key), plain, out);
}

QUZO_RESULT DecryptBySelector(int nid, std::span<const uint8_t> iv, std::span<const uint8_t> key,
                              std::span<const uint8_t> cipher, smx::SecretBuffer* out) {
  const KernelTrace trace("SymDecrypt");
  if (out == nullptr) {
    return trace.Failed("Check Parameters(ppbyPlainData)", QUZO_E_INVALIDARG,
                        "NULL == ppbyPlainData || NULL == pnPlainDataSize");
  }
  // The library counts the input in an int.
  if (cipher.size() > static_cast<size_t>(INT_MAX)) {
    return trace.Failed("Check Parameters(pbyEncryptedData)", QUZO_E_INVALIDARG,
                        "nEncryptedDataSize < 0 || (NULL == pbyEncryptedData && nEncryptedDataSize > 0)");
  }
  return DecryptImpl(trace, nid, iv.data(), iv.size(), key.data(), KeyLenAsInt(key), cipher, out);
}

}  // namespace smkernel
