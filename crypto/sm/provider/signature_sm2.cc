// SM2 signatures (GB/T 32918.2) as the provider's signature algorithm.
//
// Digest signing hashes Z || M with SM3, Z taken with the identity set
// through "distid" or, when none is set, the system's default identity
// "1234567812345678" (GB/T 35276); sign and verify take a 32-byte digest e
// as given. Values are DER ECDSA-Sig-Value SEQUENCE { r INTEGER, s INTEGER },
// as X.509 and PKCS#7 carry them. SM3 is the only digest: the keys are SM2
// keys, and SM2 with another digest is no signature the system makes.
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include <openssl/bn.h>
#include <openssl/core_dispatch.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/params.h>

#include "crypto/sm/common/unique_ptr.h"
#include "crypto/sm/objects/sm2_curves.h"
#include "crypto/sm/provider/dispatch.h"
#include "crypto/sm/provider/provider.h"
#include "crypto/sm/provider/sm2_keydata.h"
#include "crypto/sm/sm2/sm2.h"
#include "crypto/sm/sm3/sm3.h"

namespace smx::provider {
namespace {

// These declarations let Init call SetCtxParams before it is defined, and they give each function
// the type its dispatch slot expects.
OSSL_FUNC_signature_newctx_fn SigNewCtx;
OSSL_FUNC_signature_freectx_fn SigFreeCtx;
OSSL_FUNC_signature_dupctx_fn SigDupCtx;
OSSL_FUNC_signature_sign_init_fn SignInit;
OSSL_FUNC_signature_sign_fn Sign;
OSSL_FUNC_signature_verify_init_fn VerifyInit;
OSSL_FUNC_signature_verify_fn Verify;
OSSL_FUNC_signature_digest_sign_init_fn DigestSignInit;
OSSL_FUNC_signature_digest_sign_update_fn DigestUpdate;
OSSL_FUNC_signature_digest_sign_final_fn DigestSignFinal;
OSSL_FUNC_signature_digest_verify_init_fn DigestVerifyInit;
OSSL_FUNC_signature_digest_verify_final_fn DigestVerifyFinal;
OSSL_FUNC_signature_get_ctx_params_fn GetCtxParams;
OSSL_FUNC_signature_gettable_ctx_params_fn GettableCtxParams;
OSSL_FUNC_signature_set_ctx_params_fn SetCtxParams;
OSSL_FUNC_signature_settable_ctx_params_fn SettableCtxParams;
OSSL_FUNC_signature_get_ctx_md_params_fn GetCtxMdParams;
OSSL_FUNC_signature_gettable_ctx_md_params_fn GettableCtxMdParams;
OSSL_FUNC_signature_set_ctx_md_params_fn SetCtxMdParams;
OSSL_FUNC_signature_settable_ctx_md_params_fn SettableCtxMdParams;

// This is the SM3 output size. Sign and Verify take a digest of exactly this length, and
// FinishDigest produces one.
constexpr size_t kDigestLen = 32;
// The default user identity of the system (GB/T 35276, 16 bytes).
constexpr uint8_t kDefaultId[] = {'1', '2', '3', '4', '5', '6', '7', '8', '1', '2', '3', '4', '5', '6', '7', '8'};
// ENTL is a 16-bit count of bits (GB/T 32918.2 §5.5).
constexpr size_t kMaxIdLen = 0xFFFF / 8;
// AlgorithmIdentifier { 1.2.156.10197.1.501 } with absent parameters.
constexpr uint8_t kSm2WithSm3AlgorithmId[] = {0x30, 0x0a, 0x06, 0x08, 0x2a, 0x81, 0x1c,
                                              0xcf, 0x55, 0x01, 0x83, 0x75};

// Incremented by SignDigest and VerifyDigest once the needed half of the key is present, before
// the result is known. Sm2SignatureCount reads it. Relaxed ordering is enough because it is only a
// tally.
std::atomic<uint64_t> g_operation_count{0};

// One per signature operation. It holds its own copy of the key rather than a pointer to the key
// object. A later init with null keydata reuses this copy, because has_key stays set.
struct SigCtx {
  Sm2KeyData key;
  bool has_key = false;
  std::vector<uint8_t> id{std::begin(kDefaultId), std::end(kDefaultId)};
  // Digest signing: SM3 over Z || M; Z goes in before the first message byte.
  bool z_pending = false;
  // Set once Z is in the hash: the identity can no longer change.
  bool absorbed = false;
  // This is the running hash for digest signing and verifying. SigFreeCtx wipes it, and SigDupCtx
  // copies it mid-message.
  SM3_CTX sm3{};
};

SigCtx* AsCtx(void* vctx) { return static_cast<SigCtx*>(vctx); }

// The provider context and property query are ignored. With nothrow, an allocation failure returns
// null to the core.
void* SigNewCtx(void*, const char*) { return new (std::nothrow) SigCtx; }

// The private key sits in a SecretBuffer, which Sm2KeyData documents as wiped on free. The hash
// state, which holds message-derived data, is cleansed here by hand.
void SigFreeCtx(void* vctx) {
  SigCtx* ctx = AsCtx(vctx);
  if (ctx == nullptr) return;
  OPENSSL_cleanse(&ctx->sm3, sizeof(ctx->sm3));
  delete ctx;
}

// Copies field by field, including a half-finished hash and the Z flags. The copy can then finish
// the digest on its own while the original keeps absorbing data.
void* SigDupCtx(void* vctx) {
  SigCtx* src = AsCtx(vctx);
  auto* copy = new (std::nothrow) SigCtx;
  if (copy == nullptr) return nullptr;
  copy->key.has_public = src->key.has_public;
  std::memcpy(copy->key.px, src->key.px, 32);
  std::memcpy(copy->key.py, src->key.py, 32);
  copy->key.has_private = src->key.has_private;
  std::memcpy(copy->key.d.data(), src->key.d.data(), 32);
  copy->has_key = src->has_key;
  copy->id = src->id;
  copy->z_pending = src->z_pending;
  copy->absorbed = src->absorbed;
  copy->sm3 = src->sm3;
  return copy;
}

// Compares case-insensitively against two spellings and the dotted OID, so "sm3" and "SM3" both
// match.
bool IsSm3Name(const char* name) {
  for (const char* sm3 : {"SM3", "ChinaSM3", "1.2.156.10197.1.401"}) {
    if (OPENSSL_strcasecmp(name, sm3) == 0) return true;
  }
  return false;
}

// Shared by all four inits. Signing needs the private half and verifying the public half. For
// example, a public-only key given to SignInit fails the check below and leaves any earlier key in
// place. The identity and Z flags are reset each time, so a distid from an earlier operation does
// not carry over. Params are applied last, so a distid passed to init is kept.
int Init(void* vctx, void* keydata, const OSSL_PARAM params[], bool need_private) {
  SigCtx* ctx = AsCtx(vctx);
  if (ctx == nullptr) return 0;
  if (keydata != nullptr) {
    const auto* key = static_cast<const Sm2KeyData*>(keydata);
    if (need_private ? !key->has_private : !key->has_public) return 0;
    ctx->key.has_public = key->has_public;
    std::memcpy(ctx->key.px, key->px, 32);
    std::memcpy(ctx->key.py, key->py, 32);
    ctx->key.has_private = key->has_private;
    std::memcpy(ctx->key.d.data(), key->d.data(), 32);
    ctx->has_key = true;
  }
  // This fails when no keydata was given now and none was kept from an earlier init.
  if (!ctx->has_key) return 0;
  ctx->id.assign(std::begin(kDefaultId), std::end(kDefaultId));
  ctx->z_pending = false;
  ctx->absorbed = false;
  return SetCtxParams(ctx, params);
}

int SignInit(void* vctx, void* keydata, const OSSL_PARAM params[]) { return Init(vctx, keydata, params, true); }
int VerifyInit(void* vctx, void* keydata, const OSSL_PARAM params[]) {
  return Init(vctx, keydata, params, false);
}

// DER ECDSA-Sig-Value of (r, s).
bool EncodeSignature(const uint8_t r[32], const uint8_t s[32], std::vector<uint8_t>* out) {
  // ECDSA_SIG_set0 takes ownership of rb and sb only on success, so on failure they are freed
  // here. DER drops leading zero bytes and adds one when the top bit is set. The length therefore
  // varies, up to 72 bytes when both r and s have their top bit set: 2 + (2 + 33) + (2 + 33).
  UniquePtr<ECDSA_SIG> sig(ECDSA_SIG_new());
  BIGNUM* rb = BN_bin2bn(r, 32, nullptr);
  BIGNUM* sb = BN_bin2bn(s, 32, nullptr);
  if (sig == nullptr || rb == nullptr || sb == nullptr || ECDSA_SIG_set0(sig.get(), rb, sb) != 1) {
    BN_free(rb);
    BN_free(sb);
    return false;
  }
  // The first call only measures. The second writes through p, which i2d advances, so it is given
  // a copy of the data pointer.
  const int len = i2d_ECDSA_SIG(sig.get(), nullptr);
  if (len <= 0) return false;
  out->resize(static_cast<size_t>(len));
  unsigned char* p = out->data();
  return i2d_ECDSA_SIG(sig.get(), &p) == len;
}

// Reads a DER ECDSA-Sig-Value: DER only (the encoding must be the one we
// would write), r and s non-zero, non-negative and at most 32 bytes.
bool DecodeSignature(const unsigned char* der, size_t der_len, uint8_t r[32], uint8_t s[32]) {
  // No valid encoding is empty or longer than the largest value SignDigest writes.
  if (der_len == 0 || der_len > kSm2MaxSignatureLen) return false;
  const unsigned char* p = der;
  UniquePtr<ECDSA_SIG> sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der_len)));
  // Trailing bytes after the SEQUENCE are refused.
  if (sig == nullptr || p != der + der_len) return false;
  // The signature is re-encoded and compared byte for byte. Any input whose re-encoding differs is
  // refused, so each (r, s) is accepted in exactly one byte form.
  unsigned char* again = nullptr;
  const int again_len = i2d_ECDSA_SIG(sig.get(), &again);
  const bool canonical =
      again_len == static_cast<int>(der_len) && std::memcmp(again, der, der_len) == 0;
  OPENSSL_free(again);
  if (!canonical) return false;
  // Both numbers get the same checks. BN_bn2binpad left-pads with zeros; for example, a 31-byte r
  // is written with one leading zero byte.
  for (auto [bn, out] : {std::pair{ECDSA_SIG_get0_r(sig.get()), r}, std::pair{ECDSA_SIG_get0_s(sig.get()), s}}) {
    if (BN_is_zero(bn) || BN_is_negative(bn) || BN_num_bytes(bn) > 32 || BN_bn2binpad(bn, out, 32) != 32) {
      return false;
    }
  }
  return true;
}

// The count is taken before signing, so a signing failure is also counted. The buffer must hold 72
// bytes even when this value turns out shorter.
int SignDigest(SigCtx* ctx, unsigned char* sig, size_t* siglen, size_t sigsize, const uint8_t e[kDigestLen]) {
  // Room for the largest value, as the size query announced: the length of
  // this one is known only after signing.
  if (!ctx->key.has_private || sigsize < kSm2MaxSignatureLen) return 0;
  g_operation_count.fetch_add(1, std::memory_order_relaxed);
  uint8_t r[32], s[32];
  std::vector<uint8_t> der;
  // _SM2_sign_ex signs on the recommended curve and writes r and s only on success.
  if (_SM2_sign_ex(e, ctx->key.d.data(), r, s) != 1 || !EncodeSignature(r, s, &der)) return 0;
  if (der.size() > sigsize) return 0;
  std::memcpy(sig, der.data(), der.size());
  *siglen = der.size();
  return 1;
}

// The count is taken before decoding, so a malformed signature is counted too. A bad encoding
// returns 0, the same as a signature that does not check.
int VerifyDigest(SigCtx* ctx, const unsigned char* sig, size_t siglen, const uint8_t e[kDigestLen]) {
  if (!ctx->key.has_public) return 0;
  g_operation_count.fetch_add(1, std::memory_order_relaxed);
  uint8_t r[32], s[32];
  if (!DecodeSignature(sig, siglen, r, s)) return 0;
  return _SM2_verify_ex(r, s, ctx->key.px, ctx->key.py, e) == 1 ? 1 : 0;
}

// One-shot signing of a digest already computed by the caller. A null sig is a size query and
// answers the maximum. Any digest length other than 32 is refused; for example, a 48-byte digest
// is rejected.
int Sign(void* vctx, unsigned char* sig, size_t* siglen, size_t sigsize, const unsigned char* tbs, size_t tbslen) {
  SigCtx* ctx = AsCtx(vctx);
  if (sig == nullptr) {
    *siglen = kSm2MaxSignatureLen;
    return 1;
  }
  if (tbslen != kDigestLen) return 0;
  return SignDigest(ctx, sig, siglen, sigsize, tbs);
}

int Verify(void* vctx, const unsigned char* sig, size_t siglen, const unsigned char* tbs, size_t tbslen) {
  if (tbslen != kDigestLen) return 0;
  return VerifyDigest(AsCtx(vctx), sig, siglen, tbs);
}

// A null or empty mdname means the default and is accepted. z_pending is set after Init, which has
// cleared it, so plain SignInit never adds Z. Z is computed lazily at the first update or at
// final, so a distid set between init and the first update still takes effect.
int DigestInit(void* vctx, const char* mdname, void* keydata, const OSSL_PARAM params[], bool need_private) {
  // SM2 signs with SM3 only: any other digest (MD5, SHA-256) is refused.
  if (mdname != nullptr && mdname[0] != '\0' && !IsSm3Name(mdname)) return 0;
  if (!Init(vctx, keydata, params, need_private)) return 0;
  SigCtx* ctx = AsCtx(vctx);
  ctx->z_pending = true;
  return SM3_Init(&ctx->sm3);
}

int DigestSignInit(void* vctx, const char* mdname, void* keydata, const OSSL_PARAM params[]) {
  return DigestInit(vctx, mdname, keydata, params, true);
}
int DigestVerifyInit(void* vctx, const char* mdname, void* keydata, const OSSL_PARAM params[]) {
  return DigestInit(vctx, mdname, keydata, params, false);
}

// Z = SM3(ENTL || ID || a || b || Gx || Gy || Px || Py) on the recommended
// curve (GB/T 32918.2 §5.5).
bool ComputeZ(const SigCtx& ctx, uint8_t out_z[32]) {
  // The curve constants a, b, Gx and Gy come from the cached group of the recommended curve. The
  // public point comes from the context's key copy.
  const EC_GROUP* group = Sm2CurveGet0(NID_prime256v1SM2);
  if (group == nullptr) return false;
  UniquePtr<BIGNUM> a(BN_new()), b(BN_new()), gx(BN_new()), gy(BN_new());
  UniquePtr<BIGNUM> px(BN_bin2bn(ctx.key.px, 32, nullptr)), py(BN_bin2bn(ctx.key.py, 32, nullptr));
  if (a == nullptr || b == nullptr || gx == nullptr || gy == nullptr || px == nullptr || py == nullptr ||
      EC_GROUP_get_curve(group, nullptr, a.get(), b.get(), nullptr) != 1 ||
      EC_POINT_get_affine_coordinates(group, EC_GROUP_get0_generator(group), gx.get(), gy.get(), nullptr) != 1) {
    return false;
  }
  return _SM2_CalculateZValue(ctx.id.data(), static_cast<unsigned int>(ctx.id.size()), a.get(), b.get(),
                              gx.get(), gy.get(), px.get(), py.get(), out_z) == 1;
}

// Runs at most once per init. Once absorbed is set, SetCtxParams refuses a new distid. Both update
// and final call it, so an empty message still hashes Z: signing "" gives e = SM3(Z).
bool AbsorbZ(SigCtx* ctx) {
  if (!ctx->z_pending) return true;
  uint8_t z[32];
  if (!ComputeZ(*ctx, z) || SM3_Update(&ctx->sm3, z, sizeof(z)) != 1) return false;
  ctx->z_pending = false;
  ctx->absorbed = true;
  return true;
}

// Serves both the sign and the verify update slots, since hashing Z || M is the same for both.
int DigestUpdate(void* vctx, const unsigned char* data, size_t datalen) {
  SigCtx* ctx = AsCtx(vctx);
  return AbsorbZ(ctx) && SM3_Update(&ctx->sm3, data, datalen) == 1;
}

bool FinishDigest(SigCtx* ctx, uint8_t e[kDigestLen]) {
  return AbsorbZ(ctx) && SM3_Final(e, &ctx->sm3) == 1;
}

// A size query returns before the hash is touched, so a later call can still finish it. After
// SM3_Final the hash is spent, and another message needs a new init.
int DigestSignFinal(void* vctx, unsigned char* sig, size_t* siglen, size_t sigsize) {
  SigCtx* ctx = AsCtx(vctx);
  if (sig == nullptr) {
    *siglen = kSm2MaxSignatureLen;
    return 1;
  }
  uint8_t e[kDigestLen];
  return FinishDigest(ctx, e) && SignDigest(ctx, sig, siglen, sigsize, e);
}

int DigestVerifyFinal(void* vctx, const unsigned char* sig, size_t siglen) {
  SigCtx* ctx = AsCtx(vctx);
  uint8_t e[kDigestLen];
  return FinishDigest(ctx, e) ? VerifyDigest(ctx, sig, siglen, e) : 0;
}

// These answers are constant and do not depend on the context: the AlgorithmIdentifier, the digest
// name and its size.
int GetCtxParams(void*, OSSL_PARAM params[]) {
  OSSL_PARAM* p = OSSL_PARAM_locate(params, OSSL_SIGNATURE_PARAM_ALGORITHM_ID);
  if (p != nullptr &&
      !OSSL_PARAM_set_octet_string(p, kSm2WithSm3AlgorithmId, sizeof(kSm2WithSm3AlgorithmId))) {
    return 0;
  }
  p = OSSL_PARAM_locate(params, OSSL_SIGNATURE_PARAM_DIGEST);
  if (p != nullptr && !OSSL_PARAM_set_utf8_string(p, "SM3")) return 0;
  p = OSSL_PARAM_locate(params, OSSL_SIGNATURE_PARAM_DIGEST_SIZE);
  if (p != nullptr && !OSSL_PARAM_set_size_t(p, kDigestLen)) return 0;
  return 1;
}

const OSSL_PARAM kGettableCtxParams[] = {
    OSSL_PARAM_octet_string(OSSL_SIGNATURE_PARAM_ALGORITHM_ID, nullptr, 0),
    OSSL_PARAM_utf8_string(OSSL_SIGNATURE_PARAM_DIGEST, nullptr, 0),
    OSSL_PARAM_size_t(OSSL_SIGNATURE_PARAM_DIGEST_SIZE, nullptr),
    OSSL_PARAM_END,
};

const OSSL_PARAM* GettableCtxParams(void*, void*) { return kGettableCtxParams; }

// Keys not listed here are ignored. The identity is copied, so the caller's buffer may go away
// afterwards. An empty octet string sets an empty identity (ENTL 0), not the default.
int SetCtxParams(void* vctx, const OSSL_PARAM params[]) {
  SigCtx* ctx = AsCtx(vctx);
  if (ctx == nullptr) return 0;
  const OSSL_PARAM* p = OSSL_PARAM_locate_const(params, OSSL_PKEY_PARAM_DIST_ID);
  if (p != nullptr) {
    // The identity enters Z, which is absorbed before the first message byte.
    const void* id = nullptr;
    size_t id_len = 0;
    // Once Z is absorbed, the identity can no longer change.
    if (ctx->absorbed) return 0;
    // kMaxIdLen is 8191 bytes, and 8191 × 8 = 65528 bits fits ENTL. At 8192 bytes the bit count
    // would be 65536, which is taken modulo 65536 and becomes 0.
    if (!OSSL_PARAM_get_octet_string_ptr(p, &id, &id_len) || id_len > kMaxIdLen) return 0;
    const auto* bytes = static_cast<const uint8_t*>(id);
    ctx->id.assign(bytes, bytes + id_len);
  }
  p = OSSL_PARAM_locate_const(params, OSSL_SIGNATURE_PARAM_DIGEST);
  if (p != nullptr) {
    const char* name = nullptr;
    // Asking for SM3 is accepted as a no-op; any other digest name fails the call.
    if (!OSSL_PARAM_get_utf8_string_ptr(p, &name) || !IsSm3Name(name)) return 0;
  }
  p = OSSL_PARAM_locate_const(params, OSSL_SIGNATURE_PARAM_DIGEST_SIZE);
  if (p != nullptr) {
    size_t size = 0;
    if (!OSSL_PARAM_get_size_t(p, &size) || size != kDigestLen) return 0;
  }
  return 1;
}

const OSSL_PARAM kSettableCtxParams[] = {
    OSSL_PARAM_octet_string(OSSL_PKEY_PARAM_DIST_ID, nullptr, 0),
    OSSL_PARAM_utf8_string(OSSL_SIGNATURE_PARAM_DIGEST, nullptr, 0),
    OSSL_PARAM_size_t(OSSL_SIGNATURE_PARAM_DIGEST_SIZE, nullptr),
    OSSL_PARAM_END,
};

const OSSL_PARAM* SettableCtxParams(void*, void*) { return kSettableCtxParams; }

// SM3 has no parameters of its own.
const OSSL_PARAM kNoParams[] = {OSSL_PARAM_END};
// Accepts and reports nothing, because SM3 has no settings.
int GetCtxMdParams(void*, OSSL_PARAM[]) { return 1; }
const OSSL_PARAM* GettableCtxMdParams(void*) { return kNoParams; }
int SetCtxMdParams(void*, const OSSL_PARAM[]) { return 1; }
const OSSL_PARAM* SettableCtxMdParams(void*) { return kNoParams; }

}  // namespace

// Both update slots share DigestUpdate. The one-shot slots take a ready digest, while the digest
// slots hash Z || M themselves.
const OSSL_DISPATCH kSm2SignatureFunctions[] = {
    {OSSL_FUNC_SIGNATURE_NEWCTX, Slot(SigNewCtx)},
    {OSSL_FUNC_SIGNATURE_SIGN_INIT, Slot(SignInit)},
    {OSSL_FUNC_SIGNATURE_SIGN, Slot(Sign)},
    {OSSL_FUNC_SIGNATURE_VERIFY_INIT, Slot(VerifyInit)},
    {OSSL_FUNC_SIGNATURE_VERIFY, Slot(Verify)},
    {OSSL_FUNC_SIGNATURE_DIGEST_SIGN_INIT, Slot(DigestSignInit)},
    {OSSL_FUNC_SIGNATURE_DIGEST_SIGN_UPDATE, Slot(DigestUpdate)},
    {OSSL_FUNC_SIGNATURE_DIGEST_SIGN_FINAL, Slot(DigestSignFinal)},
    {OSSL_FUNC_SIGNATURE_DIGEST_VERIFY_INIT, Slot(DigestVerifyInit)},
    {OSSL_FUNC_SIGNATURE_DIGEST_VERIFY_UPDATE, Slot(DigestUpdate)},
    {OSSL_FUNC_SIGNATURE_DIGEST_VERIFY_FINAL, Slot(DigestVerifyFinal)},
    {OSSL_FUNC_SIGNATURE_FREECTX, Slot(SigFreeCtx)},
    {OSSL_FUNC_SIGNATURE_DUPCTX, Slot(SigDupCtx)},
    {OSSL_FUNC_SIGNATURE_GET_CTX_PARAMS, Slot(GetCtxParams)},
    {OSSL_FUNC_SIGNATURE_GETTABLE_CTX_PARAMS, Slot(GettableCtxParams)},
    {OSSL_FUNC_SIGNATURE_SET_CTX_PARAMS, Slot(SetCtxParams)},
    {OSSL_FUNC_SIGNATURE_SETTABLE_CTX_PARAMS, Slot(SettableCtxParams)},
    {OSSL_FUNC_SIGNATURE_GET_CTX_MD_PARAMS, Slot(GetCtxMdParams)},
    {OSSL_FUNC_SIGNATURE_GETTABLE_CTX_MD_PARAMS, Slot(GettableCtxMdParams)},
    {OSSL_FUNC_SIGNATURE_SET_CTX_MD_PARAMS, Slot(SetCtxMdParams)},
    {OSSL_FUNC_SIGNATURE_SETTABLE_CTX_MD_PARAMS, Slot(SettableCtxMdParams)},
    {0, nullptr},
};

// A relaxed load: the value is a count and orders nothing else.
uint64_t Sm2SignatureCount() { return g_operation_count.load(std::memory_order_relaxed); }

}  // namespace smx::provider
