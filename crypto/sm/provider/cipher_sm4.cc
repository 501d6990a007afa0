// SM4-CBC as a block cipher of the provider, with PKCS#7 padding by default:
// the glue between the library's cipher interface and our SM4 CBC mode.
#include <openssl/core_dispatch.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstring>
#include <new>

#include "crypto/sm/common/secret_buffer.h"
#include "crypto/sm/provider/cipher_common.h"
#include "crypto/sm/provider/dispatch.h"
#include "crypto/sm/sm4/sm4_modes.h"

namespace smx::provider {
namespace {

using sm4::kBlockLen;
using sm4::kKeyLen;

OSSL_FUNC_cipher_newctx_fn Sm4NewCtx;
OSSL_FUNC_cipher_freectx_fn Sm4FreeCtx;
OSSL_FUNC_cipher_dupctx_fn Sm4DupCtx;
OSSL_FUNC_cipher_encrypt_init_fn Sm4EncryptInit;
OSSL_FUNC_cipher_decrypt_init_fn Sm4DecryptInit;
OSSL_FUNC_cipher_update_fn Sm4Update;
OSSL_FUNC_cipher_final_fn Sm4Final;
OSSL_FUNC_cipher_cipher_fn Sm4Cipher;
OSSL_FUNC_cipher_get_params_fn Sm4GetParams;
OSSL_FUNC_cipher_get_ctx_params_fn Sm4GetCtxParams;
OSSL_FUNC_cipher_gettable_ctx_params_fn Sm4GettableCtxParams;
OSSL_FUNC_cipher_set_ctx_params_fn Sm4SetCtxParams;
OSSL_FUNC_cipher_settable_ctx_params_fn Sm4SettableCtxParams;

// One SM4-CBC operation. Everything in it is secret (the key schedule, the
// chaining value, buffered plaintext), so the destructor wipes it all.
struct Sm4CbcCtx {
  ~Sm4CbcCtx() { OPENSSL_cleanse(this, sizeof(*this)); }

  sm4::Key key;                 // schedule in the direction of `encrypt`
  uint8_t iv[kBlockLen] = {};   // chaining value, updated by every block
  uint8_t oiv[kBlockLen] = {};  // the IV as given at init
  uint8_t buf[kBlockLen] = {};  // bytes not yet processed
  size_t buf_len = 0;
  bool encrypt = true;
  bool key_set = false;
  bool iv_set = false;
  bool padding = true;
};

Sm4CbcCtx* Ctx(void* vctx) { return static_cast<Sm4CbcCtx*>(vctx); }

void* Sm4NewCtx(void*) { return new (std::nothrow) Sm4CbcCtx(); }
void Sm4FreeCtx(void* vctx) { delete Ctx(vctx); }
void* Sm4DupCtx(void* vctx) { return new (std::nothrow) Sm4CbcCtx(*Ctx(vctx)); }

int Init(void* vctx, const unsigned char* key, size_t keylen, const unsigned char* iv, size_t ivlen,
         const OSSL_PARAM params[], bool encrypt) {
  Sm4CbcCtx* ctx = Ctx(vctx);
  if ((key != nullptr && keylen != kKeyLen) || (iv != nullptr && ivlen != kBlockLen)) return 0;
  // A new direction needs a new schedule, so the key must come with it.
  if (key == nullptr && ctx->key_set && encrypt != ctx->encrypt) return 0;
  ctx->encrypt = encrypt;
  ctx->buf_len = 0;
  OPENSSL_cleanse(ctx->buf, sizeof(ctx->buf));
  if (key != nullptr) {
    ctx->key.Set(std::span<const uint8_t, kKeyLen>(key, kKeyLen),
                 encrypt ? sm4::Direction::kEncrypt : sm4::Direction::kDecrypt);
    ctx->key_set = true;
  }
  if (iv != nullptr) {
    std::memcpy(ctx->iv, iv, kBlockLen);
    std::memcpy(ctx->oiv, iv, kBlockLen);
    ctx->iv_set = true;
  } else if (ctx->iv_set) {
    // An init without an IV starts a new message under the IV last given,
    // as the library's own CBC ciphers do: a reused context must give the
    // same ciphertext whichever provider answers "SM4-CBC".
    std::memcpy(ctx->iv, ctx->oiv, kBlockLen);
  }
  return Sm4SetCtxParams(vctx, params);
}

int Sm4EncryptInit(void* vctx, const unsigned char* key, size_t keylen, const unsigned char* iv, size_t ivlen,
                   const OSSL_PARAM params[]) {
  return Init(vctx, key, keylen, iv, ivlen, params, true);
}

int Sm4DecryptInit(void* vctx, const unsigned char* key, size_t keylen, const unsigned char* iv, size_t ivlen,
                   const OSSL_PARAM params[]) {
  return Init(vctx, key, keylen, iv, ivlen, params, false);
}

bool CryptBlocks(Sm4CbcCtx* ctx, uint8_t* out, const uint8_t* in, size_t len) {
  const std::span<uint8_t, kBlockLen> iv(ctx->iv, kBlockLen);
  return ctx->encrypt ? sm4::CbcEncrypt(ctx->key.round_keys(), iv, {out, len}, {in, len})
                      : sm4::CbcDecrypt(ctx->key.round_keys(), iv, {out, len}, {in, len});
}

bool Overlaps(const uint8_t* a, const uint8_t* b, size_t len) { return a < b + len && b < a + len; }

int Sm4Update(void* vctx, unsigned char* out, size_t* outl, size_t outsize, const unsigned char* in,
              size_t inl) {
  Sm4CbcCtx* ctx = Ctx(vctx);
  if (!ctx->key_set || !ctx->iv_set) return 0;
  if (inl == 0) {
    *outl = 0;
    return 1;
  }
  const size_t total = ctx->buf_len + inl;
  if (total < ctx->buf_len) return 0;
  // When decrypting with padding the last whole block is held back: only
  // final can tell whether it is the padded one.
  const size_t out_len =
      ctx->padding && !ctx->encrypt ? (total - 1) / kBlockLen * kBlockLen : total / kBlockLen * kBlockLen;
  if (outsize < out_len) return 0;

  // Output written for buffered bytes runs ahead of the input it consumes,
  // so an output that overlaps the input reads from a copy.
  SecretBuffer copy;
  if (ctx->buf_len != 0 && Overlaps(out, in, inl)) {
    copy = SecretBuffer(std::span<const uint8_t>(in, inl));
    in = copy.data();
  }
  size_t done = 0;  // output bytes written
  if (ctx->buf_len != 0 && out_len != 0) {
    const size_t fill = kBlockLen - ctx->buf_len;
    std::memcpy(ctx->buf + ctx->buf_len, in, fill);
    if (!CryptBlocks(ctx, out, ctx->buf, kBlockLen)) return 0;
    in += fill;
    done = kBlockLen;
    ctx->buf_len = 0;
  }
  if (out_len > done) {
    const size_t direct = out_len - done;
    if (!CryptBlocks(ctx, out + done, in, direct)) return 0;
    in += direct;
  }
  const size_t rest = total - out_len - ctx->buf_len;
  std::memcpy(ctx->buf + ctx->buf_len, in, rest);
  ctx->buf_len += rest;
  *outl = out_len;
  return 1;
}

// PKCS#7: encryption pads with 1 to 16 bytes of the pad length; decryption
// checks every pad byte without branching on the secret plaintext.
int Sm4Final(void* vctx, unsigned char* out, size_t* outl, size_t outsize) {
  Sm4CbcCtx* ctx = Ctx(vctx);
  if (!ctx->key_set || !ctx->iv_set) return 0;
  if (!ctx->padding) {
    if (ctx->buf_len != 0) return 0;
    *outl = 0;
    return 1;
  }
  if (ctx->encrypt) {
    if (outsize < kBlockLen) return 0;
    const auto pad = static_cast<uint8_t>(kBlockLen - ctx->buf_len);
    std::memset(ctx->buf + ctx->buf_len, pad, pad);
    if (!CryptBlocks(ctx, out, ctx->buf, kBlockLen)) return 0;
    ctx->buf_len = 0;
    *outl = kBlockLen;
    return 1;
  }
  if (ctx->buf_len != kBlockLen) return 0;
  uint8_t block[kBlockLen];
  if (!CryptBlocks(ctx, block, ctx->buf, kBlockLen)) return 0;
  ctx->buf_len = 0;
  const unsigned pad = block[kBlockLen - 1];
  unsigned bad = static_cast<unsigned>(pad == 0) | static_cast<unsigned>(pad > kBlockLen);
  for (unsigned i = 0; i < kBlockLen; ++i) {
    // Bytes inside the padding must equal the pad length.
    const unsigned in_pad = static_cast<unsigned>(i >= kBlockLen - pad);
    bad |= in_pad & static_cast<unsigned>(block[i] != pad);
  }
  int ok = 0;
  if (bad == 0 && outsize >= kBlockLen - pad) {
    std::memcpy(out, block, kBlockLen - pad);
    *outl = kBlockLen - pad;
    ok = 1;
  }
  OPENSSL_cleanse(block, sizeof(block));
  return ok;
}

// The one-shot call works on whole blocks without padding, as the library's
// own block ciphers do.
int Sm4Cipher(void* vctx, unsigned char* out, size_t* outl, size_t outsize, const unsigned char* in,
              size_t inl) {
  Sm4CbcCtx* ctx = Ctx(vctx);
  if (!ctx->key_set || !ctx->iv_set || inl % kBlockLen != 0 || outsize < inl) return 0;
  if (inl != 0 && !CryptBlocks(ctx, out, in, inl)) return 0;
  *outl = inl;
  return 1;
}

int Sm4GetParams(OSSL_PARAM params[]) {
  return SetCipherParams(params, EVP_CIPH_CBC_MODE, kKeyLen, kBlockLen, kBlockLen);
}

const OSSL_PARAM kGettableCtxParams[] = {
    OSSL_PARAM_size_t(OSSL_CIPHER_PARAM_KEYLEN, nullptr),
    OSSL_PARAM_size_t(OSSL_CIPHER_PARAM_IVLEN, nullptr),
    OSSL_PARAM_uint(OSSL_CIPHER_PARAM_PADDING, nullptr),
    OSSL_PARAM_octet_string(OSSL_CIPHER_PARAM_IV, nullptr, 0),
    OSSL_PARAM_octet_string(OSSL_CIPHER_PARAM_UPDATED_IV, nullptr, 0),
    OSSL_PARAM_END,
};

const OSSL_PARAM* Sm4GettableCtxParams(void*, void*) { return kGettableCtxParams; }

int Sm4GetCtxParams(void* vctx, OSSL_PARAM params[]) {
  const Sm4CbcCtx* ctx = Ctx(vctx);
  OSSL_PARAM* p = OSSL_PARAM_locate(params, OSSL_CIPHER_PARAM_KEYLEN);
  if (p != nullptr && !OSSL_PARAM_set_size_t(p, kKeyLen)) return 0;
  p = OSSL_PARAM_locate(params, OSSL_CIPHER_PARAM_IVLEN);
  if (p != nullptr && !OSSL_PARAM_set_size_t(p, kBlockLen)) return 0;
  p = OSSL_PARAM_locate(params, OSSL_CIPHER_PARAM_PADDING);
  if (p != nullptr && !OSSL_PARAM_set_uint(p, ctx->padding ? 1 : 0)) return 0;
  p = OSSL_PARAM_locate(params, OSSL_CIPHER_PARAM_IV);
  if (p != nullptr && !OSSL_PARAM_set_octet_string(p, ctx->oiv, kBlockLen)) return 0;
  p = OSSL_PARAM_locate(params, OSSL_CIPHER_PARAM_UPDATED_IV);
  if (p != nullptr && !OSSL_PARAM_set_octet_string(p, ctx->iv, kBlockLen)) return 0;
  return 1;
}

const OSSL_PARAM kSettableCtxParams[] = {
    OSSL_PARAM_uint(OSSL_CIPHER_PARAM_PADDING, nullptr),
    OSSL_PARAM_size_t(OSSL_CIPHER_PARAM_KEYLEN, nullptr),
    OSSL_PARAM_END,
};

const OSSL_PARAM* Sm4SettableCtxParams(void*, void*) { return kSettableCtxParams; }

int Sm4SetCtxParams(void* vctx, const OSSL_PARAM params[]) {
  Sm4CbcCtx* ctx = Ctx(vctx);
  const OSSL_PARAM* p = OSSL_PARAM_locate_const(params, OSSL_CIPHER_PARAM_PADDING);
  if (p != nullptr) {
    unsigned int padding = 0;
    if (!OSSL_PARAM_get_uint(p, &padding)) return 0;
    ctx->padding = padding != 0;
  }
  // The key length is fixed at 16 bytes.
  p = OSSL_PARAM_locate_const(params, OSSL_CIPHER_PARAM_KEYLEN);
  size_t keylen = 0;
  return p == nullptr || (OSSL_PARAM_get_size_t(p, &keylen) && keylen == kKeyLen);
}

}  // namespace

const OSSL_DISPATCH kSm4CbcFunctions[] = {
    {OSSL_FUNC_CIPHER_NEWCTX, Slot(Sm4NewCtx)},
    {OSSL_FUNC_CIPHER_ENCRYPT_INIT, Slot(Sm4EncryptInit)},
    {OSSL_FUNC_CIPHER_DECRYPT_INIT, Slot(Sm4DecryptInit)},
    {OSSL_FUNC_CIPHER_UPDATE, Slot(Sm4Update)},
    {OSSL_FUNC_CIPHER_FINAL, Slot(Sm4Final)},
    {OSSL_FUNC_CIPHER_CIPHER, Slot(Sm4Cipher)},
    {OSSL_FUNC_CIPHER_FREECTX, Slot(Sm4FreeCtx)},
    {OSSL_FUNC_CIPHER_DUPCTX, Slot(Sm4DupCtx)},
    {OSSL_FUNC_CIPHER_GET_PARAMS, Slot(Sm4GetParams)},
    {OSSL_FUNC_CIPHER_GETTABLE_PARAMS, Slot(CipherGettableParams)},
    {OSSL_FUNC_CIPHER_GET_CTX_PARAMS, Slot(Sm4GetCtxParams)},
    {OSSL_FUNC_CIPHER_GETTABLE_CTX_PARAMS, Slot(Sm4GettableCtxParams)},
    {OSSL_FUNC_CIPHER_SET_CTX_PARAMS, Slot(Sm4SetCtxParams)},
    {OSSL_FUNC_CIPHER_SETTABLE_CTX_PARAMS, Slot(Sm4SettableCtxParams)},
    {0, nullptr},
};

}  // namespace smx::provider
