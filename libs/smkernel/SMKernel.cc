#include "libs/smkernel/SMKernel.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/opensslv.h>
#include <openssl/provider.h>

#include <utility>

#include "crypto/sm/common/unique_ptr.h"
#include "libs/smkernel/KernelRegistration.h"
#include "libs/smkernel/KernelTrace.h"
#include "libs/smkernel/th_lock.h"
#include "libs_MAC/ZLogMACProj/zara_doza.h"

extern "C" {
uint32_t g_InitState = 0;
}

namespace {

constexpr uint32_t kNotStarted = 0;
constexpr uint32_t kStarting = 1;
constexpr uint32_t kReady = 2;

// The providers start loaded: "default" from the first start that loads it to
// the end of the process, "legacy" from a successful start to the next stop.
// Plain pointers, not UniquePtr: a static destructor would unload them after
// the library's own exit handler has freed it.
OSSL_PROVIDER* g_default_provider = nullptr;
OSSL_PROVIDER* g_legacy_provider = nullptr;

// Takes back the ownership that start handed to `slot` and unloads it.
void UnloadProvider(OSSL_PROVIDER*& slot) {
  smx::UniquePtr<OSSL_PROVIDER> provider(std::exchange(slot, nullptr));
}

// Everything start does between state 1 and state 2. On failure it returns
// the code after unloading "legacy" again; "default" is never unloaded.
//
// Loading a provider explicitly switches off the library's automatic loading
// of "default" for good. Were start or stop to unload "default" again, every
// fetch and the random generator would fail from then on: after a failed start
// the process would have less crypto than before it, and between a stop and
// the next start a new field's handle could not draw its randoms. So the
// first start that loads "default" keeps it for the life of the process.
//
// "legacy" is a loadable module (its folder comes from OPENSSL_MODULES or the
// build's default) and only RC4 needs it. Start goes on without it: RC4 then
// gets the unsupported-algorithm code from the cipher selector.
QUZO_RESULT StartLibrary() {
  smkernel::KernelTrace trace("SMKernelInitialize");
  // The algorithm names and error strings, without reading the library's
  // configuration file.
  if (1 != OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS |
                                   OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_NO_LOAD_CONFIG,
                               nullptr)) {
    return trace.OpensslFailed("OPENSSL_init_crypto", QUZO_E_FAIL, "1 != nResult");
  }
  if (g_default_provider == nullptr) {
    g_default_provider = OSSL_PROVIDER_load(nullptr, "default");
    if (g_default_provider == nullptr) {
      return trace.OpensslFailed("OSSL_PROVIDER_load(default)", QUZO_E_FAIL, "NULL == pDefaultProvider");
    }
  }
  smx::UniquePtr<OSSL_PROVIDER> legacy_provider(OSSL_PROVIDER_load(nullptr, "legacy"));
  if (legacy_provider == nullptr) {
    TRACE(TRACE_WARN, "OSSL_PROVIDER_load(legacy) failed: starting without RC4");
    ERR_clear_error();
  }
  if (!smkernel::RegisterKernelAlgorithms()) {
    return trace.OpensslFailed("RegisterKernelAlgorithms", QUZO_E_FAIL, "false == bRegistered");
  }
  if (1 != CRYPTO_thread_setup()) {
    smkernel::UnregisterKernelAlgorithms();
    return trace.Failed("CRYPTO_thread_setup", QUZO_E_FAIL, "1 != nResult");
  }
  ERR_clear_error();
  g_legacy_provider = legacy_provider.release();
  return QUZO_OK;
}

}  // namespace

extern "C" {

QUZO_RESULT SMKernelInitialize(void) {
  TRACE(TRACE_INFO, "OPENSSL_VERSION_NUMBER: 0x%08x", static_cast<unsigned int>(OPENSSL_VERSION_NUMBER));
  if (g_InitState == kStarting || g_InitState == kReady) {
    return QUZO_OK;
  }
  if (g_InitState != kNotStarted) {
    return QUZO_E_FAIL;
  }
  g_InitState = kStarting;
  const QUZO_RESULT result = StartLibrary();
  if (result != QUZO_OK) {
    g_InitState = kNotStarted;
    return result;
  }
  g_InitState = kReady;
  TRACE(TRACE_INFO, "SMKernelInitialize success!");
  return QUZO_OK;
}

QUZO_RESULT SMKernelUninitialize(void) {
  if (g_InitState == kNotStarted) {
    return QUZO_OK;
  }
  if (g_InitState != kReady) {
    return QUZO_E_FAIL;
  }
  // The library keeps its extra-data tables and error strings until its own
  // exit handler runs (OPENSSL_cleanup cannot be undone: the library could not
  // start again), so stop releases what start took: the kernel's algorithms
  // and "legacy", newest first, then the locks, then this thread's errors.
  // "default" stays (see StartLibrary).
  smkernel::UnregisterKernelAlgorithms();
  UnloadProvider(g_legacy_provider);
  CRYPTO_thread_cleanup();
  ERR_clear_error();
  g_InitState = kNotStarted;
  return QUZO_OK;
}

}  // extern "C"
