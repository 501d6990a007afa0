// Entry of the built-in provider "smx": its algorithm tables, its parameters,
// and its registration with the library's default context.
#include "crypto/sm/provider/provider.h"

#include <openssl/core_dispatch.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/provider.h>

#include <mutex>

#include "crypto/sm/provider/dispatch.h"
#include "crypto/sm/provider/names.h"

namespace smx::provider {
namespace {

// Declared through the core's function types, so each function has the exact signature the core
// calls it with.
OSSL_provider_init_fn ProviderInit;
OSSL_FUNC_provider_teardown_fn Teardown;
OSSL_FUNC_provider_gettable_params_fn GettableParams;
OSSL_FUNC_provider_get_params_fn GetParams;
OSSL_FUNC_provider_query_operation_fn QueryOperation;

// Each table ends with an all-null entry, which the core reads as the end of the list. An entry
// pairs a name list with the shared property string and the dispatch table that implements it; the
// last field is only a description.
const OSSL_ALGORITHM kDigests[] = {
    {kSm3Names, kProperties, kSm3Functions, "SM3 hash (GB/T 32905)"},
    {nullptr, nullptr, nullptr, nullptr},
};

const OSSL_ALGORITHM kCiphers[] = {
    {kSm4CbcNames, kProperties, kSm4CbcFunctions, "SM4 block cipher in CBC mode (GB/T 32907)"},
    {kZucNames, kProperties, kZucFunctions, "ZUC-128 stream cipher (GM/T 0001)"},
    {nullptr, nullptr, nullptr, nullptr},
};

// kSm2Names also names the asymmetric cipher below, so the SM2 key type and SM2 encryption are
// found under the same names.
const OSSL_ALGORITHM kKeymgmt[] = {
    {kSm2Names, kProperties, kSm2KeymgmtFunctions, "SM2 keys on the recommended curve (GB/T 32918.5)"},
    {nullptr, nullptr, nullptr, nullptr},
};

const OSSL_ALGORITHM kSignatures[] = {
    {kSm2SignatureNames, kProperties, kSm2SignatureFunctions, "SM2 signature with SM3 (GB/T 32918.2)"},
    {nullptr, nullptr, nullptr, nullptr},
};

const OSSL_ALGORITHM kAsymCiphers[] = {
    {kSm2Names, kProperties, kSm2AsymCipherFunctions, "SM2 encryption, SM2Cipher DER (GB/T 32918.4)"},
    {nullptr, nullptr, nullptr, nullptr},
};

// The core asks once per operation kind and gets that kind's whole table. A null return means the
// provider offers nothing of that kind, for example a MAC. Setting *no_cache to 0 lets the core
// cache the answer, which holds because the tables are constant.
const OSSL_ALGORITHM* QueryOperation(void*, int operation_id, int* no_cache) {
  *no_cache = 0;
  switch (operation_id) {
    case OSSL_OP_DIGEST:
      return kDigests;
    case OSSL_OP_CIPHER:
      return kCiphers;
    case OSSL_OP_KEYMGMT:
      return kKeymgmt;
    case OSSL_OP_SIGNATURE:
      return kSignatures;
    case OSSL_OP_ASYM_CIPHER:
      return kAsymCiphers;
    default:
      return nullptr;
  }
}

// Only names and types: GetParams fills the caller's array, and this list tells callers which keys
// it answers.
const OSSL_PARAM kGettableParams[] = {
    OSSL_PARAM_DEFN(OSSL_PROV_PARAM_NAME, OSSL_PARAM_UTF8_PTR, nullptr, 0),
    OSSL_PARAM_DEFN(OSSL_PROV_PARAM_VERSION, OSSL_PARAM_UTF8_PTR, nullptr, 0),
    OSSL_PARAM_DEFN(OSSL_PROV_PARAM_BUILDINFO, OSSL_PARAM_UTF8_PTR, nullptr, 0),
    OSSL_PARAM_DEFN(OSSL_PROV_PARAM_STATUS, OSSL_PARAM_INTEGER, nullptr, 0),
    OSSL_PARAM_END,
};

const OSSL_PARAM* GettableParams(void*) { return kGettableParams; }

// A key is answered only when the caller asked for it. If a setter fails, for instance because the
// key was sent with another type, the whole call returns 0.
int GetParams(void*, OSSL_PARAM params[]) {
  OSSL_PARAM* p = OSSL_PARAM_locate(params, OSSL_PROV_PARAM_NAME);
  if (p != nullptr && !OSSL_PARAM_set_utf8_ptr(p, "SM algorithms (SM2, SM3, SM4, ZUC)")) return 0;
  p = OSSL_PARAM_locate(params, OSSL_PROV_PARAM_VERSION);
  if (p != nullptr && !OSSL_PARAM_set_utf8_ptr(p, "1.0")) return 0;
  p = OSSL_PARAM_locate(params, OSSL_PROV_PARAM_BUILDINFO);
  if (p != nullptr && !OSSL_PARAM_set_utf8_ptr(p, "built-in")) return 0;
  p = OSSL_PARAM_locate(params, OSSL_PROV_PARAM_STATUS);
  if (p != nullptr && !OSSL_PARAM_set_int(p, 1)) return 0;
  return 1;
}

// The provider keeps no state of its own: every context lives in the
// algorithm that made it.
void Teardown(void*) {}

const OSSL_DISPATCH kProviderFunctions[] = {
    {OSSL_FUNC_PROVIDER_TEARDOWN, Slot(Teardown)},
    {OSSL_FUNC_PROVIDER_GETTABLE_PARAMS, Slot(GettableParams)},
    {OSSL_FUNC_PROVIDER_GET_PARAMS, Slot(GetParams)},
    {OSSL_FUNC_PROVIDER_QUERY_OPERATION, Slot(QueryOperation)},
    {0, nullptr},
};

// The core's handle and its function table are not used. The provider context is null, and every
// function here ignores it.
int ProviderInit(const OSSL_CORE_HANDLE*, const OSSL_DISPATCH*, const OSSL_DISPATCH** out, void** provctx) {
  *out = kProviderFunctions;
  *provctx = nullptr;
  return 1;
}

}  // namespace
}  // namespace smx::provider

namespace smx {

// The lambda runs once even when several threads call, because a function-local static is
// initialised only once. A failed load is kept as null too, so later calls return false without
// trying again.
bool LoadProvider() {
  // Loaded once and never unloaded: the objects fetched from it (EVP_sm3 and
  // the others) are kept for the life of the process.
  static OSSL_PROVIDER* const loaded = [] {
    // try_load finds a built-in provider only after its init function has been added under that
    // name.
    if (OSSL_PROVIDER_add_builtin(nullptr, provider::kProviderName, provider::ProviderInit) != 1) {
      return static_cast<OSSL_PROVIDER*>(nullptr);
    }
    // retain_fallbacks = 1: loading our provider must not switch off the
    // library's automatic loading of "default".
    return OSSL_PROVIDER_try_load(nullptr, provider::kProviderName, 1);
  }();
  return loaded != nullptr;
}

// This changes the default properties for every later fetch from the default context in the
// process, not only for this caller.
bool PreferProvider() {
  return LoadProvider() && EVP_set_default_properties(nullptr, provider::kPreferenceQuery) == 1;
}

// A failed fetch is kept as null, just like a failed load. EVP_sm4_cbc and EVP_zuc below follow
// the same pattern.
const EVP_MD* EVP_sm3() {
  static EVP_MD* const md = LoadProvider() ? EVP_MD_fetch(nullptr, "SM3", provider::kStrictQuery) : nullptr;
  return md;
}

const EVP_CIPHER* EVP_sm4_cbc() {
  static EVP_CIPHER* const cipher =
      LoadProvider() ? EVP_CIPHER_fetch(nullptr, "SM4-CBC", provider::kStrictQuery) : nullptr;
  return cipher;
}

const EVP_CIPHER* EVP_zuc() {
  static EVP_CIPHER* const cipher =
      LoadProvider() ? EVP_CIPHER_fetch(nullptr, "ZUC", provider::kStrictQuery) : nullptr;
  return cipher;
}

}  // namespace smx
