// SM3 as a digest of the provider: the glue between the library's digest
// interface and SM3_Init / SM3_Update / SM3_Final.
#include <openssl/core_dispatch.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/params.h>

#include <atomic>
#include <cstring>

#include "crypto/sm/provider/dispatch.h"
#include "crypto/sm/provider/provider.h"
#include "crypto/sm/sm3/sm3.h"

namespace smx::provider {
namespace {

// As for the cipher, each function is declared with its slot's typedef so that a signature
// mismatch fails to compile.
OSSL_FUNC_digest_newctx_fn Sm3NewCtx;
OSSL_FUNC_digest_freectx_fn Sm3FreeCtx;
OSSL_FUNC_digest_dupctx_fn Sm3DupCtx;
OSSL_FUNC_digest_init_fn Sm3Init;
OSSL_FUNC_digest_update_fn Sm3Update;
OSSL_FUNC_digest_final_fn Sm3Final;
OSSL_FUNC_digest_digest_fn Sm3Digest;
OSSL_FUNC_digest_get_params_fn Sm3GetParams;
OSSL_FUNC_digest_gettable_params_fn Sm3GettableParams;
OSSL_FUNC_digest_get_ctx_params_fn Sm3GetCtxParams;
OSSL_FUNC_digest_gettable_ctx_params_fn Sm3GettableCtxParams;
OSSL_FUNC_digest_set_ctx_params_fn Sm3SetCtxParams;
OSSL_FUNC_digest_settable_ctx_params_fn Sm3SettableCtxParams;

// Counts every start of an SM3 computation, from both Sm3Init and the one-shot Sm3Digest. Relaxed
// ordering suffices because nothing else is synchronised through it.
std::atomic<uint64_t> g_init_count{0};

// The context is zero-filled, so a fresh one holds no stale heap contents. NULL on allocation
// failure.
void* Sm3NewCtx(void*) { return OPENSSL_zalloc(sizeof(SM3_CTX)); }

// The context may have absorbed secret input (the KDF hashes shared secrets
// through it), so it is wiped before it is freed.
void Sm3FreeCtx(void* vctx) { OPENSSL_clear_free(vctx, sizeof(SM3_CTX)); }

// A byte-for-byte clone, so the copy resumes the same partial hash independently of the original.
// NULL if allocation fails.
void* Sm3DupCtx(void* vctx) {
  auto* copy = static_cast<SM3_CTX*>(OPENSSL_malloc(sizeof(SM3_CTX)));
  if (copy != nullptr) std::memcpy(copy, vctx, sizeof(SM3_CTX));
  return copy;
}

int Sm3Init(void* vctx, const OSSL_PARAM params[]) {
  // The counter is bumped before SM3_Init runs, so a failing init is counted too.
  g_init_count.fetch_add(1, std::memory_order_relaxed);
  return SM3_Init(static_cast<SM3_CTX*>(vctx)) && Sm3SetCtxParams(vctx, params);
}

int Sm3Update(void* vctx, const unsigned char* in, size_t inl) {
  return SM3_Update(static_cast<SM3_CTX*>(vctx), in, inl);
}

int Sm3Final(void* vctx, unsigned char* out, size_t* outl, size_t outsz) {
  // A buffer shorter than SM3_DIGEST_LENGTH is refused before SM3_Final, so a too-small buffer
  // does not finalise the context.
  if (outsz < SM3_DIGEST_LENGTH || SM3_Final(out, static_cast<SM3_CTX*>(vctx)) != 1) return 0;
  *outl = SM3_DIGEST_LENGTH;
  return 1;
}

// The one-shot digest uses its own stack context and ignores the provider context passed in.
int Sm3Digest(void*, const unsigned char* in, size_t inl, unsigned char* out, size_t* outl, size_t outsz) {
  if (outsz < SM3_DIGEST_LENGTH) return 0;
  g_init_count.fetch_add(1, std::memory_order_relaxed);
  SM3_CTX ctx;
  const int ok = SM3_Init(&ctx) && SM3_Update(&ctx, in, inl) && SM3_Final(out, &ctx);
  // The stack context is wiped on success and failure alike, since the input may be secret.
  OPENSSL_cleanse(&ctx, sizeof(ctx));
  // *outl is written only on success. A failed call leaves it unchanged.
  if (ok) *outl = SM3_DIGEST_LENGTH;
  return ok;
}

// Algorithm-level parameters, all constants of SM3, needing no context.
const OSSL_PARAM kGettableParams[] = {
    OSSL_PARAM_size_t(OSSL_DIGEST_PARAM_BLOCK_SIZE, nullptr),
    OSSL_PARAM_size_t(OSSL_DIGEST_PARAM_SIZE, nullptr),
    OSSL_PARAM_int(OSSL_DIGEST_PARAM_XOF, nullptr),
    OSSL_PARAM_int(OSSL_DIGEST_PARAM_ALGID_ABSENT, nullptr),
    OSSL_PARAM_END,
};

const OSSL_PARAM* Sm3GettableParams(void*) { return kGettableParams; }

// Only the located parameters are filled: block size SM3_CBLOCK, output size SM3_DIGEST_LENGTH,
// and XOF 0 because the output length is fixed.
int Sm3GetParams(OSSL_PARAM params[]) {
  OSSL_PARAM* p = OSSL_PARAM_locate(params, OSSL_DIGEST_PARAM_BLOCK_SIZE);
  if (p != nullptr && !OSSL_PARAM_set_size_t(p, SM3_CBLOCK)) return 0;
  p = OSSL_PARAM_locate(params, OSSL_DIGEST_PARAM_SIZE);
  if (p != nullptr && !OSSL_PARAM_set_size_t(p, SM3_DIGEST_LENGTH)) return 0;
  p = OSSL_PARAM_locate(params, OSSL_DIGEST_PARAM_XOF);
  if (p != nullptr && !OSSL_PARAM_set_int(p, 0)) return 0;
  // Algorithm identifiers of SM3 carry NULL parameters, not absent ones.
  p = OSSL_PARAM_locate(params, OSSL_DIGEST_PARAM_ALGID_ABSENT);
  if (p != nullptr && !OSSL_PARAM_set_int(p, 0)) return 0;
  return 1;
}

// SM3 has no per-context parameters; the lists are empty and setting or
// getting nothing succeeds.
const OSSL_PARAM kNoParams[] = {OSSL_PARAM_END};

const OSSL_PARAM* Sm3GettableCtxParams(void*, void*) { return kNoParams; }
int Sm3GetCtxParams(void*, OSSL_PARAM[]) { return 1; }
const OSSL_PARAM* Sm3SettableCtxParams(void*, void*) { return kNoParams; }
int Sm3SetCtxParams(void*, const OSSL_PARAM[]) { return 1; }

}  // namespace

// The digest dispatch table, terminated by the zero entry.
const OSSL_DISPATCH kSm3Functions[] = {
    {OSSL_FUNC_DIGEST_NEWCTX, Slot(Sm3NewCtx)},
    {OSSL_FUNC_DIGEST_INIT, Slot(Sm3Init)},
    {OSSL_FUNC_DIGEST_UPDATE, Slot(Sm3Update)},
    {OSSL_FUNC_DIGEST_FINAL, Slot(Sm3Final)},
    {OSSL_FUNC_DIGEST_DIGEST, Slot(Sm3Digest)},
    {OSSL_FUNC_DIGEST_FREECTX, Slot(Sm3FreeCtx)},
    {OSSL_FUNC_DIGEST_DUPCTX, Slot(Sm3DupCtx)},
    {OSSL_FUNC_DIGEST_GET_PARAMS, Slot(Sm3GetParams)},
    {OSSL_FUNC_DIGEST_GETTABLE_PARAMS, Slot(Sm3GettableParams)},
    {OSSL_FUNC_DIGEST_GET_CTX_PARAMS, Slot(Sm3GetCtxParams)},
    {OSSL_FUNC_DIGEST_GETTABLE_CTX_PARAMS, Slot(Sm3GettableCtxParams)},
    {OSSL_FUNC_DIGEST_SET_CTX_PARAMS, Slot(Sm3SetCtxParams)},
    {OSSL_FUNC_DIGEST_SETTABLE_CTX_PARAMS, Slot(Sm3SettableCtxParams)},
    {0, nullptr},
};

// A relaxed load can miss increments being made on other threads at the same moment.
uint64_t Sm3InitCount() { return g_init_count.load(std::memory_order_relaxed); }

}  // namespace smx::provider
