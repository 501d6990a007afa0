// ZUC-128 as a stream cipher of the provider: the glue between the library's
// cipher interface and smx::ZucContext.
#include <openssl/core_dispatch.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <new>

#include "crypto/sm/provider/cipher_common.h"
#include "crypto/sm/provider/dispatch.h"
#include "crypto/sm/zuc/zuc_context.h"

namespace smx::provider {
namespace {

// Declaring each implementation with the library's OSSL_FUNC_*_fn typedef lets the compiler check
// its signature against the slot it fills. ZucInit is declared twice because one function fills
// both the encrypt and the decrypt init slots, so it must match both typedefs.
OSSL_FUNC_cipher_newctx_fn ZucNewCtx;
OSSL_FUNC_cipher_freectx_fn ZucFreeCtx;
OSSL_FUNC_cipher_dupctx_fn ZucDupCtx;
OSSL_FUNC_cipher_encrypt_init_fn ZucInit;
OSSL_FUNC_cipher_decrypt_init_fn ZucInit;
OSSL_FUNC_cipher_update_fn ZucUpdate;
OSSL_FUNC_cipher_final_fn ZucFinal;
OSSL_FUNC_cipher_cipher_fn ZucCipher;
OSSL_FUNC_cipher_get_params_fn ZucGetParams;
OSSL_FUNC_cipher_get_ctx_params_fn ZucGetCtxParams;
OSSL_FUNC_cipher_gettable_ctx_params_fn ZucGettableCtxParams;
OSSL_FUNC_cipher_set_ctx_params_fn ZucSetCtxParams;
OSSL_FUNC_cipher_settable_ctx_params_fn ZucSettableCtxParams;

// The opaque pointer the library hands back is the ZucContext made by ZucNewCtx or ZucDupCtx.
ZucContext* Ctx(void* vctx) { return static_cast<ZucContext*>(vctx); }

// The nothrow form gives NULL instead of an exception when allocation fails, and the library takes
// NULL as a failed context creation.
void* ZucNewCtx(void*) { return new (std::nothrow) ZucContext(); }

// The destructor wipes key, IV, state and unused keystream.
void ZucFreeCtx(void* vctx) { delete Ctx(vctx); }

// A NULL result, from a failed allocation, reports the duplication as failed.
void* ZucDupCtx(void* vctx) { return new (std::nothrow) ZucContext(*Ctx(vctx)); }

// Encryption and decryption are the same XOR. Key and IV may come in
// separate calls (either may be NULL); the keystream starts once both are
// known.
int ZucInit(void* vctx, const unsigned char* key, size_t keylen, const unsigned char* iv, size_t ivlen,
            const OSSL_PARAM params[]) {
  // The params are checked only after Init has run. A rejected key length therefore fails the
  // whole init call, although Init has already been given the key and IV.
  return Ctx(vctx)->Init(key, keylen, iv, ivlen) && ZucSetCtxParams(vctx, params);
}

int ZucUpdate(void* vctx, unsigned char* out, size_t* outl, size_t outsize, const unsigned char* in,
              size_t inl) {
  // Output is exactly as long as the input. A buffer smaller than inl is refused before Process is
  // called, so no keystream is used.
  if (outsize < inl) return 0;
  // Both spans have inl bytes. A failing Process leaves *outl unwritten.
  if (!Ctx(vctx)->Process({in, inl}, {out, inl})) return 0;
  *outl = inl;
  return 1;
}

// A stream cipher has nothing left over at the end.
int ZucFinal(void* vctx, unsigned char*, size_t* outl, size_t) {
  // Nothing is written and *outl becomes 0. The call fails while the context is not ready, rather
  // than reporting an empty success.
  if (!Ctx(vctx)->ready()) return 0;
  *outl = 0;
  return 1;
}

int ZucCipher(void* vctx, unsigned char* out, size_t* outl, size_t outsize, const unsigned char* in,
              size_t inl) {
  // The one-shot call is the same XOR as an update, with no final step after it.
  return ZucUpdate(vctx, out, outl, outsize, in, inl);
}

int ZucGetParams(OSSL_PARAM params[]) {
  // The values are fixed per algorithm: the stream-cipher mode flag and the constant key and IV
  // lengths.
  return SetCipherParams(params, EVP_CIPH_STREAM_CIPHER, kZucKeyLen, kZucIvLen, 1);
}

// Only the two lengths can be read per context. Both are constants.
const OSSL_PARAM kGettableCtxParams[] = {
    OSSL_PARAM_size_t(OSSL_CIPHER_PARAM_KEYLEN, nullptr),
    OSSL_PARAM_size_t(OSSL_CIPHER_PARAM_IVLEN, nullptr),
    OSSL_PARAM_END,
};

const OSSL_PARAM* ZucGettableCtxParams(void*, void*) { return kGettableCtxParams; }

// The context is never consulted, so every instance answers the same. Parameters not asked for are
// left alone; a located one that cannot be written fails the call.
int ZucGetCtxParams(void*, OSSL_PARAM params[]) {
  OSSL_PARAM* p = OSSL_PARAM_locate(params, OSSL_CIPHER_PARAM_KEYLEN);
  if (p != nullptr && !OSSL_PARAM_set_size_t(p, kZucKeyLen)) return 0;
  p = OSSL_PARAM_locate(params, OSSL_CIPHER_PARAM_IVLEN);
  if (p != nullptr && !OSSL_PARAM_set_size_t(p, kZucIvLen)) return 0;
  return 1;
}

const OSSL_PARAM kSettableCtxParams[] = {
    OSSL_PARAM_size_t(OSSL_CIPHER_PARAM_KEYLEN, nullptr),
    OSSL_PARAM_END,
};

// Only the key length can be set, and only to its single fixed value.
const OSSL_PARAM* ZucSettableCtxParams(void*, void*) { return kSettableCtxParams; }

// The key length is fixed: setting it to anything but 16 fails.
int ZucSetCtxParams(void*, const OSSL_PARAM params[]) {
  const OSSL_PARAM* p = OSSL_PARAM_locate_const(params, OSSL_CIPHER_PARAM_KEYLEN);
  size_t keylen = 0;
  // With no key-length parameter the call succeeds. A present one must read as a size_t equal to
  // kZucKeyLen, so a value of 32, or a value that is not an integer, fails.
  return p == nullptr || (OSSL_PARAM_get_size_t(p, &keylen) && keylen == kZucKeyLen);
}

}  // namespace

// The library reads this table to find each operation, up to the terminating zero entry. The
// algorithm-level gettable list is the shared CipherGettableParams.
const OSSL_DISPATCH kZucFunctions[] = {
    {OSSL_FUNC_CIPHER_NEWCTX, Slot(ZucNewCtx)},
    {OSSL_FUNC_CIPHER_ENCRYPT_INIT, Slot(ZucInit)},
    {OSSL_FUNC_CIPHER_DECRYPT_INIT, Slot(ZucInit)},
    {OSSL_FUNC_CIPHER_UPDATE, Slot(ZucUpdate)},
    {OSSL_FUNC_CIPHER_FINAL, Slot(ZucFinal)},
    {OSSL_FUNC_CIPHER_CIPHER, Slot(ZucCipher)},
    {OSSL_FUNC_CIPHER_FREECTX, Slot(ZucFreeCtx)},
    {OSSL_FUNC_CIPHER_DUPCTX, Slot(ZucDupCtx)},
    {OSSL_FUNC_CIPHER_GET_PARAMS, Slot(ZucGetParams)},
    {OSSL_FUNC_CIPHER_GETTABLE_PARAMS, Slot(CipherGettableParams)},
    {OSSL_FUNC_CIPHER_GET_CTX_PARAMS, Slot(ZucGetCtxParams)},
    {OSSL_FUNC_CIPHER_GETTABLE_CTX_PARAMS, Slot(ZucGettableCtxParams)},
    {OSSL_FUNC_CIPHER_SET_CTX_PARAMS, Slot(ZucSetCtxParams)},
    {OSSL_FUNC_CIPHER_SETTABLE_CTX_PARAMS, Slot(ZucSettableCtxParams)},
    {0, nullptr},
};

}  // namespace smx::provider
