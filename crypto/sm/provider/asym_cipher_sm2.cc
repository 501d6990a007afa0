// SM2 public-key encryption (GB/T 32918.4) as the provider's asymmetric
// cipher. Ciphertexts are SM2Cipher DER (GM/T 0009): the library's generic
// callers (EVP_PKEY_encrypt, PKCS#7 recipient keys) carry that form.
//
// Sizes: the DER length depends on the random point C1 (an INTEGER loses
// leading zero bytes and gains a 00 before a set top bit), so a size query
// before encryption answers the largest DER the message can give, and the
// caller's capacity is checked against the real DER before anything is
// written. Decryption answers a size query with the exact message length.
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include <openssl/bn.h>
#include <openssl/core_dispatch.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/params.h>

#include "crypto/sm/asn1/sm2_cipher.h"
#include "crypto/sm/common/secret_buffer.h"
#include "crypto/sm/common/unique_ptr.h"
#include "crypto/sm/provider/dispatch.h"
#include "crypto/sm/provider/provider.h"
#include "crypto/sm/provider/sm2_keydata.h"
#include "crypto/sm/sm2/sm2_core.h"
#include "crypto/sm/sm2/sm2_point.h"

namespace smx {
template <>
struct Deleter<SM2Cipher> {
  void operator()(SM2Cipher* p) const { SM2Cipher_free(p); }
};
}  // namespace smx

namespace smx::provider {
namespace {

OSSL_FUNC_asym_cipher_newctx_fn CipherNewCtx;
OSSL_FUNC_asym_cipher_freectx_fn CipherFreeCtx;
OSSL_FUNC_asym_cipher_dupctx_fn CipherDupCtx;
OSSL_FUNC_asym_cipher_encrypt_init_fn EncryptInit;
OSSL_FUNC_asym_cipher_encrypt_fn Encrypt;
OSSL_FUNC_asym_cipher_decrypt_init_fn DecryptInit;
OSSL_FUNC_asym_cipher_decrypt_fn Decrypt;
OSSL_FUNC_asym_cipher_get_ctx_params_fn GetCtxParams;
OSSL_FUNC_asym_cipher_gettable_ctx_params_fn GettableCtxParams;
OSSL_FUNC_asym_cipher_set_ctx_params_fn SetCtxParams;
OSSL_FUNC_asym_cipher_settable_ctx_params_fn SettableCtxParams;

std::atomic<uint64_t> g_operation_count{0};

struct CipherCtx {
  Sm2KeyData key;
  bool has_key = false;
};

CipherCtx* AsCtx(void* vctx) { return static_cast<CipherCtx*>(vctx); }

void* CipherNewCtx(void*) { return new (std::nothrow) CipherCtx; }

// The private key is a SecretBuffer, wiped by the destructor.
void CipherFreeCtx(void* vctx) { delete AsCtx(vctx); }

void CopyKey(const Sm2KeyData& src, Sm2KeyData* dst) {
  dst->has_public = src.has_public;
  std::memcpy(dst->px, src.px, 32);
  std::memcpy(dst->py, src.py, 32);
  dst->has_private = src.has_private;
  std::memcpy(dst->d.data(), src.d.data(), 32);
}

void* CipherDupCtx(void* vctx) {
  const CipherCtx* src = AsCtx(vctx);
  auto* copy = new (std::nothrow) CipherCtx;
  if (copy == nullptr) return nullptr;
  CopyKey(src->key, &copy->key);
  copy->has_key = src->has_key;
  return copy;
}

int Init(void* vctx, void* keydata, const OSSL_PARAM params[], bool need_private) {
  CipherCtx* ctx = AsCtx(vctx);
  const auto* key = static_cast<const Sm2KeyData*>(keydata);
  if (ctx == nullptr || key == nullptr || (need_private ? !key->has_private : !key->has_public)) return 0;
  CopyKey(*key, &ctx->key);
  ctx->has_key = true;
  return SetCtxParams(ctx, params);
}

int EncryptInit(void* vctx, void* keydata, const OSSL_PARAM params[]) { return Init(vctx, keydata, params, false); }
int DecryptInit(void* vctx, void* keydata, const OSSL_PARAM params[]) { return Init(vctx, keydata, params, true); }

// Bytes of a DER length field for `len` content bytes.
size_t DerLengthLen(size_t len) {
  size_t n = 1;
  if (len >= 0x80) {
    for (size_t rest = len; rest != 0; rest >>= 8) ++n;
  }
  return n;
}

size_t DerLen(size_t content_len) { return 1 + DerLengthLen(content_len) + content_len; }

// The largest SM2Cipher DER for a message of `msg_len` bytes: both INTEGERs
// at 33 bytes, HASH of 32 bytes, cipherText of msg_len bytes.
size_t MaxCipherDerLen(size_t msg_len) {
  const size_t body = 2 * DerLen(33) + DerLen(32) + DerLen(msg_len);
  return DerLen(body);
}

int Encrypt(void* vctx, unsigned char* out, size_t* outlen, size_t outsize, const unsigned char* in,
            size_t inlen) {
  CipherCtx* ctx = AsCtx(vctx);
  if (ctx == nullptr || !ctx->has_key || inlen == 0 || inlen > sm2::kMaxMessageLen) return 0;
  if (out == nullptr) {
    *outlen = MaxCipherDerLen(inlen);
    return 1;
  }
  g_operation_count.fetch_add(1, std::memory_order_relaxed);
  sm2::AffinePoint pub;
  if (!sm2::AffineFromBytes(&pub, ctx->key.px, ctx->key.py)) return 0;
  // The raw form holds the message masked by the key stream; C2 alone is
  // no secret, but the buffer is wiped anyway, as every ciphertext scratch.
  SecretBuffer raw(inlen + sm2::kCipherOverhead);
  if (!sm2::EncryptRecommended({in, inlen}, pub, raw.span())) return 0;
  UniquePtr<SM2Cipher> cipher(SM2Cipher_new());
  if (cipher == nullptr || BN_bin2bn(raw.data() + 1, 32, cipher->XCoordinate) == nullptr ||
      BN_bin2bn(raw.data() + 33, 32, cipher->YCoordinate) == nullptr ||
      ASN1_OCTET_STRING_set(cipher->HASH, raw.data() + sm2::kC1Len + inlen, 32) != 1 ||
      ASN1_OCTET_STRING_set(cipher->cipherText, raw.data() + sm2::kC1Len, static_cast<int>(inlen)) != 1) {
    return 0;
  }
  const int der_len = i2d_SM2Cipher(cipher.get(), nullptr);
  if (der_len <= 0 || static_cast<size_t>(der_len) > outsize) return 0;
  unsigned char* p = out;
  if (i2d_SM2Cipher(cipher.get(), &p) != der_len) return 0;
  *outlen = static_cast<size_t>(der_len);
  return 1;
}

int Decrypt(void* vctx, unsigned char* out, size_t* outlen, size_t outsize, const unsigned char* in,
            size_t inlen) {
  CipherCtx* ctx = AsCtx(vctx);
  if (ctx == nullptr || !ctx->has_key || in == nullptr || inlen > LONG_MAX) return 0;
  const unsigned char* p = in;
  UniquePtr<SM2Cipher> cipher(d2i_SM2Cipher(nullptr, &p, static_cast<long>(inlen)));
  // One SM2Cipher and nothing after it.
  if (cipher == nullptr || p != in + inlen) return 0;
  const size_t msg_len = static_cast<size_t>(ASN1_STRING_length(cipher->cipherText));
  if (msg_len == 0 || msg_len > sm2::kMaxMessageLen) return 0;
  if (out == nullptr) {
    *outlen = msg_len;
    return 1;
  }
  if (outsize < msg_len) return 0;
  g_operation_count.fetch_add(1, std::memory_order_relaxed);
  // 0x04 || x1 || y1 || C2 || C3 (GB/T 32918.4 §6.1).
  std::vector<uint8_t> raw(msg_len + sm2::kCipherOverhead);
  raw[0] = 0x04;
  if (BN_bn2binpad(cipher->XCoordinate, raw.data() + 1, 32) != 32 ||
      BN_bn2binpad(cipher->YCoordinate, raw.data() + 33, 32) != 32 ||
      ASN1_STRING_length(cipher->HASH) != 32) {
    return 0;
  }
  std::memcpy(raw.data() + sm2::kC1Len, ASN1_STRING_get0_data(cipher->cipherText), msg_len);
  std::memcpy(raw.data() + sm2::kC1Len + msg_len, ASN1_STRING_get0_data(cipher->HASH), 32);
  if (!sm2::DecryptRecommended(raw, ctx->key.d.data(), {out, msg_len})) return 0;
  *outlen = msg_len;
  return 1;
}

// SM3 is the cipher's only digest (C3 and the KDF); naming it is accepted,
// naming another is refused.
int SetCtxParams(void*, const OSSL_PARAM params[]) {
  const OSSL_PARAM* p = OSSL_PARAM_locate_const(params, OSSL_ASYM_CIPHER_PARAM_DIGEST);
  if (p == nullptr) return 1;
  const char* name = nullptr;
  return OSSL_PARAM_get_utf8_string_ptr(p, &name) &&
         (OPENSSL_strcasecmp(name, "SM3") == 0 || OPENSSL_strcasecmp(name, "ChinaSM3") == 0);
}

const OSSL_PARAM kCtxParams[] = {
    OSSL_PARAM_utf8_string(OSSL_ASYM_CIPHER_PARAM_DIGEST, nullptr, 0),
    OSSL_PARAM_END,
};

const OSSL_PARAM* SettableCtxParams(void*, void*) { return kCtxParams; }
const OSSL_PARAM* GettableCtxParams(void*, void*) { return kCtxParams; }

int GetCtxParams(void*, OSSL_PARAM params[]) {
  OSSL_PARAM* p = OSSL_PARAM_locate(params, OSSL_ASYM_CIPHER_PARAM_DIGEST);
  return p == nullptr || OSSL_PARAM_set_utf8_string(p, "SM3");
}

}  // namespace

const OSSL_DISPATCH kSm2AsymCipherFunctions[] = {
    {OSSL_FUNC_ASYM_CIPHER_NEWCTX, Slot(CipherNewCtx)},
    {OSSL_FUNC_ASYM_CIPHER_ENCRYPT_INIT, Slot(EncryptInit)},
    {OSSL_FUNC_ASYM_CIPHER_ENCRYPT, Slot(Encrypt)},
    {OSSL_FUNC_ASYM_CIPHER_DECRYPT_INIT, Slot(DecryptInit)},
    {OSSL_FUNC_ASYM_CIPHER_DECRYPT, Slot(Decrypt)},
    {OSSL_FUNC_ASYM_CIPHER_FREECTX, Slot(CipherFreeCtx)},
    {OSSL_FUNC_ASYM_CIPHER_DUPCTX, Slot(CipherDupCtx)},
    {OSSL_FUNC_ASYM_CIPHER_GET_CTX_PARAMS, Slot(GetCtxParams)},
    {OSSL_FUNC_ASYM_CIPHER_GETTABLE_CTX_PARAMS, Slot(GettableCtxParams)},
    {OSSL_FUNC_ASYM_CIPHER_SET_CTX_PARAMS, Slot(SetCtxParams)},
    {OSSL_FUNC_ASYM_CIPHER_SETTABLE_CTX_PARAMS, Slot(SettableCtxParams)},
    {0, nullptr},
};

uint64_t Sm2CipherCount() { return g_operation_count.load(std::memory_order_relaxed); }

}  // namespace smx::provider
