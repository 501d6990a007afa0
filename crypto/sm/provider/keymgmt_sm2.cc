// SM2 key management of the provider: keys on the recommended curve of
// GB/T 32918.5 (the package's curve name "SM2", OID 1.2.156.10197.1.301).
//
// Keys the package decodes (certificates, PEM files) are of type "SM2"; when
// an operation of ours is chosen for them the library exports them from the
// package's key management and imports them here, and back the other way for
// the package's encoders. Keys on any other curve, the example curve of
// GB/T 32918.2 included, are refused at import: our signature and cipher
// know only the recommended curve, and must never run another curve's key
// with its parameters.
#include <atomic>
#include <cstring>
#include <new>

#include <openssl/bn.h>
#include <openssl/core_dispatch.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/param_build.h>
#include <openssl/params.h>

#include "crypto/sm/common/unique_ptr.h"
#include "crypto/sm/objects/sm2_curves.h"
#include "crypto/sm/provider/dispatch.h"
#include "crypto/sm/provider/provider.h"
#include "crypto/sm/provider/sm2_keydata.h"
#include "crypto/sm/sm2/sm2.h"
#include "crypto/sm/sm2/sm2_point.h"
#include "crypto/sm/sm2/sm2_recommended.h"

namespace smx::provider {
namespace {

OSSL_FUNC_keymgmt_new_fn KeyNew;
OSSL_FUNC_keymgmt_free_fn KeyFree;
OSSL_FUNC_keymgmt_dup_fn KeyDup;
OSSL_FUNC_keymgmt_gen_init_fn GenInit;
OSSL_FUNC_keymgmt_gen_set_template_fn GenSetTemplate;
OSSL_FUNC_keymgmt_gen_set_params_fn GenSetParams;
OSSL_FUNC_keymgmt_gen_settable_params_fn GenSettableParams;
OSSL_FUNC_keymgmt_gen_fn Gen;
OSSL_FUNC_keymgmt_gen_cleanup_fn GenCleanup;
OSSL_FUNC_keymgmt_get_params_fn GetParams;
OSSL_FUNC_keymgmt_gettable_params_fn GettableParams;
OSSL_FUNC_keymgmt_set_params_fn SetParams;
OSSL_FUNC_keymgmt_settable_params_fn SettableParams;
OSSL_FUNC_keymgmt_query_operation_name_fn QueryOperationName;
OSSL_FUNC_keymgmt_has_fn Has;
OSSL_FUNC_keymgmt_validate_fn Validate;
OSSL_FUNC_keymgmt_match_fn Match;
OSSL_FUNC_keymgmt_import_fn Import;
OSSL_FUNC_keymgmt_import_types_fn ImportTypes;
OSSL_FUNC_keymgmt_export_fn Export;
OSSL_FUNC_keymgmt_export_types_fn ExportTypes;

// The group name written by Export and GetParams. Import also accepts it as one of the recommended
// curve's names.
constexpr char kGroupName[] = "SM2";
// One prefix byte 0x04 plus 32 bytes of x and 32 bytes of y: 1 + 32 + 32 = 65, the uncompressed
// form EncodePoint writes.
constexpr size_t kPointLen = 65;

// Incremented at the start of every Import call, so failed imports are counted as well.
std::atomic<uint64_t> g_import_count{0};

Sm2KeyData* AsKey(void* keydata) { return static_cast<Sm2KeyData*>(keydata); }

// NULL when allocation fails, which the library takes as failure.
void* KeyNew(void*) { return new (std::nothrow) Sm2KeyData; }

// The private key lives in a SecretBuffer, wiped by the destructor.
void KeyFree(void* keydata) { delete AsKey(keydata); }

// Copies only the parts that are both selected and present. For example, selecting the public key
// of a full pair gives a public-only copy, and a selection of domain parameters alone gives a key
// with neither part.
void* KeyDup(const void* keydata, int selection) {
  const auto* src = static_cast<const Sm2KeyData*>(keydata);
  auto* copy = new (std::nothrow) Sm2KeyData;
  if (copy == nullptr) return nullptr;
  if ((selection & OSSL_KEYMGMT_SELECT_PUBLIC_KEY) != 0 && src->has_public) {
    copy->has_public = true;
    std::memcpy(copy->px, src->px, 32);
    std::memcpy(copy->py, src->py, 32);
  }
  if ((selection & OSSL_KEYMGMT_SELECT_PRIVATE_KEY) != 0 && src->has_private) {
    copy->has_private = true;
    std::memcpy(copy->d.data(), src->d.data(), 32);
  }
  return copy;
}

// True for the names under which the package and our object table know the
// recommended curve.
bool IsRecommendedCurveName(const char* name) {
  // The OID is compared exactly. The names are compared case-insensitively, so "sm2" matches
  // kGroupName.
  return OPENSSL_strcasecmp(name, kGroupName) == 0 || std::strcmp(name, "1.2.156.10197.1.301") == 0 ||
         OPENSSL_strcasecmp(name, "ChinaSM2256") == 0 || OPENSSL_strcasecmp(name, "prime256v1SM2") == 0;
}

// The curve of an import: by name, or by explicit parameters that must be
// those of the recommended curve. Without either, the key is taken to be on
// our only curve (a bare public or private key).
bool CurveParamsAcceptable(const OSSL_PARAM params[]) {
  // A group name takes precedence. When one is present, explicit curve parameters in the same list
  // are not examined.
  const OSSL_PARAM* p = OSSL_PARAM_locate_const(params, OSSL_PKEY_PARAM_GROUP_NAME);
  if (p != nullptr) {
    const char* name = nullptr;
    return OSSL_PARAM_get_utf8_string_ptr(p, &name) && IsRecommendedCurveName(name);
  }
  // The field prime p is used as the marker for explicit parameters. Without it the key is
  // accepted as on the recommended curve.
  if (OSSL_PARAM_locate_const(params, OSSL_PKEY_PARAM_EC_P) == nullptr) return true;
  UniquePtr<EC_GROUP> group(EC_GROUP_new_from_params(params, nullptr, nullptr));
  // A group that cannot be built from the parameters is refused, as is one that Sm2CurveNid does
  // not identify as the recommended curve.
  return group != nullptr && Sm2CurveNid(group.get()) == NID_prime256v1SM2;
}

// Reads an encoded point (uncompressed or compressed) of the recommended curve.
bool SetPublicFromOctets(Sm2KeyData* key, const unsigned char* octets, size_t len) {
  // The octets are decoded against the recommended group, so both compressed and uncompressed
  // encodings are read.
  const EC_GROUP* group = Sm2CurveGet0(NID_prime256v1SM2);
  if (group == nullptr) return false;
  UniquePtr<EC_POINT> point(EC_POINT_new(group));
  UniquePtr<BIGNUM> x(BN_new()), y(BN_new());
  if (point == nullptr || x == nullptr || y == nullptr ||
      EC_POINT_oct2point(group, point.get(), octets, len, nullptr) != 1 ||
      EC_POINT_get_affine_coordinates(group, point.get(), x.get(), y.get(), nullptr) != 1) {
    return false;
  }
  uint8_t px[32], py[32];
  sm2::AffinePoint checked;
  // A coordinate that does not pad to exactly 32 bytes fails. The bytes must also pass
  // sm2::AffineFromBytes before the key is changed.
  if (BN_bn2binpad(x.get(), px, 32) != 32 || BN_bn2binpad(y.get(), py, 32) != 32 ||
      !sm2::AffineFromBytes(&checked, px, py)) {
    return false;
  }
  // key is written only after every check has passed, so a failing call leaves it unchanged.
  std::memcpy(key->px, px, 32);
  std::memcpy(key->py, py, 32);
  key->has_public = true;
  return true;
}

bool SetPrivateFromBn(Sm2KeyData* key, const BIGNUM* d) {
  // The padded scalar goes into a SecretBuffer so that this scratch copy is wiped too.
  SecretBuffer bytes(32);
  // Refused: a negative value, a value needing more than 32 bytes, or one failing
  // InOneToNMinusOne. For example, d = 0 fails the range check.
  if (BN_is_negative(d) || BN_bn2binpad(d, bytes.data(), 32) != 32 ||
      !sm2::recommended::InOneToNMinusOne(bytes.data())) {
    return false;
  }
  std::memcpy(key->d.data(), bytes.data(), 32);
  key->has_private = true;
  return true;
}

// out must hold kPointLen bytes, laid out as 0x04 || x || y.
void EncodePoint(const Sm2KeyData& key, uint8_t out[kPointLen]) {
  out[0] = 0x04;
  std::memcpy(out + 1, key.px, 32);
  std::memcpy(out + 33, key.py, 32);
}

int Import(void* keydata, int selection, const OSSL_PARAM params[]) {
  g_import_count.fetch_add(1, std::memory_order_relaxed);
  Sm2KeyData* key = AsKey(keydata);
  // A null key or a curve other than the recommended one fails before any key material is read.
  if (key == nullptr || !CurveParamsAcceptable(params)) return 0;
  // Everything is parsed into staged first, and key is only touched once every check has passed. A
  // failed import therefore leaves an existing key as it was.
  Sm2KeyData staged;
  if ((selection & OSSL_KEYMGMT_SELECT_PUBLIC_KEY) != 0) {
    const OSSL_PARAM* p = OSSL_PARAM_locate_const(params, OSSL_PKEY_PARAM_PUB_KEY);
    const void* octets = nullptr;
    size_t len = 0;
    // An absent public-key parameter is not an error. Only one that is present but unreadable, or
    // not a valid point, fails.
    if (p != nullptr && (!OSSL_PARAM_get_octet_string_ptr(p, &octets, &len) ||
                         !SetPublicFromOctets(&staged, static_cast<const unsigned char*>(octets), len))) {
      return 0;
    }
  }
  if ((selection & OSSL_KEYMGMT_SELECT_PRIVATE_KEY) != 0) {
    const OSSL_PARAM* p = OSSL_PARAM_locate_const(params, OSSL_PKEY_PARAM_PRIV_KEY);
    if (p != nullptr) {
      BIGNUM* d = nullptr;
      // When *d is NULL, OSSL_PARAM_get_BN allocates a new BIGNUM. owned frees it on every later
      // return.
      if (!OSSL_PARAM_get_BN(p, &d)) return 0;
      UniquePtr<BIGNUM> owned(d);
      if (!SetPrivateFromBn(&staged, d)) return 0;
    }
  }
  // A key pair must agree: P = d*G. A private key alone gets its public
  // point, which Z needs (GB/T 32918.2 §5.5).
  if (staged.has_private) {
    uint8_t x[32], y[32];
    // The public point is recomputed from d so that a pair can be checked, or a lone private key
    // completed.
    sm2::recommended::BaseMul(staged.d.data(), x, y);
    if (staged.has_public) {
      // If the supplied public point differs from d*G, the whole import fails and nothing is
      // stored.
      if (std::memcmp(x, staged.px, 32) != 0 || std::memcmp(y, staged.py, 32) != 0) return 0;
    } else {
      std::memcpy(staged.px, x, 32);
      std::memcpy(staged.py, y, 32);
      staged.has_public = true;
    }
  }
  // If key-pair bits are selected and neither part was found, the import fails. With only domain
  // parameters selected, an empty import succeeds once the curve check has passed.
  if ((selection & OSSL_KEYMGMT_SELECT_KEYPAIR) != 0 && !staged.has_public && !staged.has_private) return 0;
  // Parts are merged, so a part already held by key and absent from staged is kept.
  if (staged.has_public) {
    key->has_public = true;
    std::memcpy(key->px, staged.px, 32);
    std::memcpy(key->py, staged.py, 32);
  }
  if (staged.has_private) {
    key->has_private = true;
    std::memcpy(key->d.data(), staged.d.data(), 32);
  }
  return 1;
}

int Export(void* keydata, int selection, OSSL_CALLBACK* cb, void* cbarg) {
  const Sm2KeyData* key = AsKey(keydata);
  if (key == nullptr) return 0;
  // All parameters are collected in a builder. They become a list, and the callback runs, only if
  // every push succeeded.
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  if (bld == nullptr) return 0;
  uint8_t point[kPointLen];
  BIGNUM* d = nullptr;
  bool ok = true;
  // The domain parameters are exported as the group name alone, since there is one curve.
  if ((selection & OSSL_KEYMGMT_SELECT_DOMAIN_PARAMETERS) != 0) {
    ok = ok && OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, kGroupName, 0);
  }
  if ((selection & OSSL_KEYMGMT_SELECT_PUBLIC_KEY) != 0 && key->has_public) {
    EncodePoint(*key, point);
    ok = ok && OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof(point));
  }
  if ((selection & OSSL_KEYMGMT_SELECT_PRIVATE_KEY) != 0 && key->has_private) {
    // A secure-heap BIGNUM, later released with BN_clear_free, holds the private scalar.
    d = BN_secure_new();
    ok = ok && d != nullptr && BN_bin2bn(key->d.data(), 32, d) != nullptr &&
         OSSL_PARAM_BLD_push_BN_pad(bld, OSSL_PKEY_PARAM_PRIV_KEY, d, 32);
  }
  // If any push failed, there are no params, the callback is never called and the result is 0.
  OSSL_PARAM* params = ok ? OSSL_PARAM_BLD_to_param(bld) : nullptr;
  const int ret = params != nullptr && cb(params, cbarg);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  // When no private key was exported, d is still NULL here, which BN_clear_free accepts.
  BN_clear_free(d);
  return ret;
}

#define SMX_SM2_KEY_TYPES                                          \
  OSSL_PARAM_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, nullptr, 0),  \
      OSSL_PARAM_octet_string(OSSL_PKEY_PARAM_PUB_KEY, nullptr, 0), \
      OSSL_PARAM_BN(OSSL_PKEY_PARAM_PRIV_KEY, nullptr, 0), OSSL_PARAM_END

const OSSL_PARAM kKeyTypes[] = {SMX_SM2_KEY_TYPES};
#undef SMX_SM2_KEY_TYPES

// The selection is ignored. Import and export share the one list.
const OSSL_PARAM* ImportTypes(int) { return kKeyTypes; }
const OSSL_PARAM* ExportTypes(int) { return kKeyTypes; }

// Each selected part must be present. Domain parameters always count as present, so a selection of
// them alone, or of nothing, gives 1.
int Has(const void* keydata, int selection) {
  const auto* key = static_cast<const Sm2KeyData*>(keydata);
  if (key == nullptr) return 0;
  if ((selection & OSSL_KEYMGMT_SELECT_PUBLIC_KEY) != 0 && !key->has_public) return 0;
  if ((selection & OSSL_KEYMGMT_SELECT_PRIVATE_KEY) != 0 && !key->has_private) return 0;
  return 1;
}

int Validate(const void* keydata, int selection, int) {
  const auto* key = static_cast<const Sm2KeyData*>(keydata);
  // Validate never reads the check type.
  if (Has(keydata, selection) != 1) return 0;
  // The pair is checked for agreement only when both bits are selected, by recomputing d*G and
  // comparing it with the stored point.
  if ((selection & OSSL_KEYMGMT_SELECT_KEYPAIR) == OSSL_KEYMGMT_SELECT_KEYPAIR) {
    uint8_t x[32], y[32];
    sm2::recommended::BaseMul(key->d.data(), x, y);
    return std::memcmp(x, key->px, 32) == 0 && std::memcmp(y, key->py, 32) == 0;
  }
  return 1;
}

int Match(const void* keydata1, const void* keydata2, int selection) {
  const auto* a = static_cast<const Sm2KeyData*>(keydata1);
  const auto* b = static_cast<const Sm2KeyData*>(keydata2);
  // A selection without key bits compares only domain parameters, and there is one curve.
  if ((selection & OSSL_KEYMGMT_SELECT_KEYPAIR) == 0) return 1;  // one curve: parameters always match
  // The public points are compared when both keys have them, even if the private key is also
  // selected.
  if ((selection & OSSL_KEYMGMT_SELECT_PUBLIC_KEY) != 0 && a->has_public && b->has_public) {
    return std::memcmp(a->px, b->px, 32) == 0 && std::memcmp(a->py, b->py, 32) == 0;
  }
  if ((selection & OSSL_KEYMGMT_SELECT_PRIVATE_KEY) != 0 && a->has_private && b->has_private) {
    // The private scalars are compared with CRYPTO_memcmp, whose time does not depend on where the
    // bytes differ.
    return CRYPTO_memcmp(a->d.data(), b->d.data(), 32) == 0;
  }
  // When no selected part is present in both keys, they do not match.
  return 0;
}

// Only the located parameters are written. The first seven are constants, the same for every key.
int GetParams(void* keydata, OSSL_PARAM params[]) {
  const Sm2KeyData* key = AsKey(keydata);
  OSSL_PARAM* p = OSSL_PARAM_locate(params, OSSL_PKEY_PARAM_BITS);
  if (p != nullptr && !OSSL_PARAM_set_int(p, 256)) return 0;
  p = OSSL_PARAM_locate(params, OSSL_PKEY_PARAM_SECURITY_BITS);
  if (p != nullptr && !OSSL_PARAM_set_int(p, 128)) return 0;
  p = OSSL_PARAM_locate(params, OSSL_PKEY_PARAM_MAX_SIZE);
  if (p != nullptr && !OSSL_PARAM_set_int(p, static_cast<int>(kSm2MaxSignatureLen))) return 0;
  p = OSSL_PARAM_locate(params, OSSL_PKEY_PARAM_DEFAULT_DIGEST);
  if (p != nullptr && !OSSL_PARAM_set_utf8_string(p, "SM3")) return 0;
  p = OSSL_PARAM_locate(params, OSSL_PKEY_PARAM_GROUP_NAME);
  if (p != nullptr && !OSSL_PARAM_set_utf8_string(p, kGroupName)) return 0;
  p = OSSL_PARAM_locate(params, OSSL_PKEY_PARAM_EC_ENCODING);
  if (p != nullptr && !OSSL_PARAM_set_utf8_string(p, OSSL_PKEY_EC_ENCODING_GROUP)) return 0;
  p = OSSL_PARAM_locate(params, OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT);
  if (p != nullptr && !OSSL_PARAM_set_utf8_string(p, OSSL_PKEY_EC_POINT_CONVERSION_FORMAT_UNCOMPRESSED)) return 0;
  // The public forms are given only when a public point is held. Both octet-string names get the
  // 65-byte uncompressed encoding, and x and y are also given as BIGNUMs.
  if (key->has_public) {
    uint8_t point[kPointLen];
    EncodePoint(*key, point);
    for (const char* name : {OSSL_PKEY_PARAM_PUB_KEY, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY}) {
      p = OSSL_PARAM_locate(params, name);
      if (p != nullptr && !OSSL_PARAM_set_octet_string(p, point, sizeof(point))) return 0;
    }
    for (const auto& [name, bytes] : {std::pair{OSSL_PKEY_PARAM_EC_PUB_X, key->px},
                                      std::pair{OSSL_PKEY_PARAM_EC_PUB_Y, key->py}}) {
      p = OSSL_PARAM_locate(params, name);
      if (p == nullptr) continue;
      UniquePtr<BIGNUM> bn(BN_bin2bn(bytes, 32, nullptr));
      if (bn == nullptr || !OSSL_PARAM_set_BN(p, bn.get())) return 0;
    }
  }
  p = OSSL_PARAM_locate(params, OSSL_PKEY_PARAM_PRIV_KEY);
  // The private key is written only when one is held. A request for an absent private key is left
  // unfilled and is not an error.
  if (p != nullptr && key->has_private) {
    UniquePtr<BIGNUM> d(BN_secure_new());
    if (d == nullptr || BN_bin2bn(key->d.data(), 32, d.get()) == nullptr || !OSSL_PARAM_set_BN(p, d.get())) {
      return 0;
    }
  }
  return 1;
}

const OSSL_PARAM kGettableParams[] = {
    OSSL_PARAM_int(OSSL_PKEY_PARAM_BITS, nullptr),
    OSSL_PARAM_int(OSSL_PKEY_PARAM_SECURITY_BITS, nullptr),
    OSSL_PARAM_int(OSSL_PKEY_PARAM_MAX_SIZE, nullptr),
    OSSL_PARAM_utf8_string(OSSL_PKEY_PARAM_DEFAULT_DIGEST, nullptr, 0),
    OSSL_PARAM_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, nullptr, 0),
    OSSL_PARAM_utf8_string(OSSL_PKEY_PARAM_EC_ENCODING, nullptr, 0),
    OSSL_PARAM_utf8_string(OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT, nullptr, 0),
    OSSL_PARAM_octet_string(OSSL_PKEY_PARAM_PUB_KEY, nullptr, 0),
    OSSL_PARAM_octet_string(OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, nullptr, 0),
    OSSL_PARAM_BN(OSSL_PKEY_PARAM_EC_PUB_X, nullptr, 0),
    OSSL_PARAM_BN(OSSL_PKEY_PARAM_EC_PUB_Y, nullptr, 0),
    OSSL_PARAM_BN(OSSL_PKEY_PARAM_PRIV_KEY, nullptr, 0),
    OSSL_PARAM_END,
};

const OSSL_PARAM* GettableParams(void*) { return kGettableParams; }

// EVP_PKEY_set1_encoded_public_key.
int SetParams(void* keydata, const OSSL_PARAM params[]) {
  // Only the encoded public key can be set. Without it the call succeeds and changes nothing.
  const OSSL_PARAM* p = OSSL_PARAM_locate_const(params, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY);
  if (p == nullptr) return 1;
  const void* octets = nullptr;
  size_t len = 0;
  Sm2KeyData staged;
  if (!OSSL_PARAM_get_octet_string_ptr(p, &octets, &len) ||
      !SetPublicFromOctets(&staged, static_cast<const unsigned char*>(octets), len)) {
    return 0;
  }
  // Only the public part is replaced. A private key already held is left as it was.
  Sm2KeyData* key = AsKey(keydata);
  std::memcpy(key->px, staged.px, 32);
  std::memcpy(key->py, staged.py, 32);
  key->has_public = true;
  return 1;
}

const OSSL_PARAM kSettableParams[] = {
    OSSL_PARAM_octet_string(OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, nullptr, 0),
    OSSL_PARAM_END,
};

const OSSL_PARAM* SettableParams(void*) { return kSettableParams; }

// Every operation id is answered with the same name.
const char* QueryOperationName(int) { return kSm2OperationName; }

// Key generation needs nothing but the selection: there is one curve.
struct GenCtx {
  // The OSSL_KEYMGMT_SELECT_* bits passed to GenInit. Gen reads them to decide whether to make a
  // key pair.
  int selection;
};

// The params are applied at once. A group name other than the recommended curve frees the context
// and returns NULL.
void* GenInit(void*, int selection, const OSSL_PARAM params[]) {
  auto* gen = new (std::nothrow) GenCtx{selection};
  if (gen != nullptr && !GenSetParams(gen, params)) {
    delete gen;
    return nullptr;
  }
  return gen;
}

// The context is not used. The call only checks that any group name given names the recommended
// curve.
int GenSetParams(void*, const OSSL_PARAM params[]) {
  const OSSL_PARAM* p = OSSL_PARAM_locate_const(params, OSSL_PKEY_PARAM_GROUP_NAME);
  const char* name = nullptr;
  return p == nullptr || (OSSL_PARAM_get_utf8_string_ptr(p, &name) && IsRecommendedCurveName(name));
}

// A template carries domain parameters; there is one curve, so any SM2 key
// of ours is a valid template and changes nothing.
int GenSetTemplate(void* genctx, void* templ) { return genctx != nullptr && templ != nullptr; }

const OSSL_PARAM kGenSettableParams[] = {
    OSSL_PARAM_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, nullptr, 0),
    OSSL_PARAM_END,
};

const OSSL_PARAM* GenSettableParams(void*, void*) { return kGenSettableParams; }

// The progress callback is never called. A selection without key-pair bits gives a key with
// neither part.
void* Gen(void* genctx, OSSL_CALLBACK*, void*) {
  const auto* gen = static_cast<const GenCtx*>(genctx);
  auto* key = new (std::nothrow) Sm2KeyData;
  if (key == nullptr) return nullptr;
  if ((gen->selection & OSSL_KEYMGMT_SELECT_KEYPAIR) != 0) {
    // If generation fails, the half-built key is freed and NULL is returned.
    if (_SM2_generate_keypair(key->d.data(), key->px, key->py) != 1) {
      delete key;
      return nullptr;
    }
    key->has_public = key->has_private = true;
  }
  return key;
}

void GenCleanup(void* genctx) { delete static_cast<GenCtx*>(genctx); }

}  // namespace

// The key-management dispatch table, terminated by the zero entry.
const OSSL_DISPATCH kSm2KeymgmtFunctions[] = {
    {OSSL_FUNC_KEYMGMT_NEW, Slot(KeyNew)},
    {OSSL_FUNC_KEYMGMT_FREE, Slot(KeyFree)},
    {OSSL_FUNC_KEYMGMT_DUP, Slot(KeyDup)},
    {OSSL_FUNC_KEYMGMT_GEN_INIT, Slot(GenInit)},
    {OSSL_FUNC_KEYMGMT_GEN_SET_TEMPLATE, Slot(GenSetTemplate)},
    {OSSL_FUNC_KEYMGMT_GEN_SET_PARAMS, Slot(GenSetParams)},
    {OSSL_FUNC_KEYMGMT_GEN_SETTABLE_PARAMS, Slot(GenSettableParams)},
    {OSSL_FUNC_KEYMGMT_GEN, Slot(Gen)},
    {OSSL_FUNC_KEYMGMT_GEN_CLEANUP, Slot(GenCleanup)},
    {OSSL_FUNC_KEYMGMT_GET_PARAMS, Slot(GetParams)},
    {OSSL_FUNC_KEYMGMT_GETTABLE_PARAMS, Slot(GettableParams)},
    {OSSL_FUNC_KEYMGMT_SET_PARAMS, Slot(SetParams)},
    {OSSL_FUNC_KEYMGMT_SETTABLE_PARAMS, Slot(SettableParams)},
    {OSSL_FUNC_KEYMGMT_QUERY_OPERATION_NAME, Slot(QueryOperationName)},
    {OSSL_FUNC_KEYMGMT_HAS, Slot(Has)},
    {OSSL_FUNC_KEYMGMT_VALIDATE, Slot(Validate)},
    {OSSL_FUNC_KEYMGMT_MATCH, Slot(Match)},
    {OSSL_FUNC_KEYMGMT_IMPORT, Slot(Import)},
    {OSSL_FUNC_KEYMGMT_IMPORT_TYPES, Slot(ImportTypes)},
    {OSSL_FUNC_KEYMGMT_EXPORT, Slot(Export)},
    {OSSL_FUNC_KEYMGMT_EXPORT_TYPES, Slot(ExportTypes)},
    {0, nullptr},
};

// A relaxed load can miss imports running concurrently on other threads.
uint64_t Sm2KeyImportCount() { return g_import_count.load(std::memory_order_relaxed); }

}  // namespace smx::provider
