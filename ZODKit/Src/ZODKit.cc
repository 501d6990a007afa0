/*
 * Implements the C entry points of the secure input core; each handle function runs its body
 * through a CoreTrace named after it, which logs every step as passed or failed. Single-handle
 * functions hand CallMember a trace name, a step label and a lambda that calls one ZODHandle
 * member. The two comparisons go through CallPairMember, which checks both handles before the
 * member runs. Making and releasing handles share one process-wide lifecycle lock, so the
 * registry's count of live handles alone decides when the kernel starts and stops.
 */
#include "ZODKit/Src/ZODKit.h"

#include <memory>
#include <mutex>

#include "ZODKit/Src/CoreTrace.h"
#include "ZODKit/Src/FlatCall.h"
#include "ZODKit/Src/ZODHandle.h"
#include "ZODKit/Src/ZODHandleRegistry.h"
#include "libs/smkernel/BoundaryGuard.h"
#include "libs/smkernel/SMKernel.h"

namespace {

using zodkit::CallMember;
using zodkit::FindZODHandle;
using zodkit::FindZODHandlePair;
using zodkit::kCheckDstHandle;
using zodkit::kCheckHandle;
using zodkit::kCheckSrcHandle;
using zodkit::ZODHandleLease;
using zodkit::ZODHandlePairLease;

// Serialises making and releasing handles with the kernel's start and stop:
// the first live handle starts the kernel, the last one stops it, and two
// threads never do either at once.
std::mutex& LifecycleMutex() {
  // The mutex is built on first use and never deleted, so a handle released while other statics
  // are being destroyed at exit still finds a live lock.
  static std::mutex* const mutex = new std::mutex();
  return *mutex;
}

// The two-handle form: both must be live before the member runs.
template <typename Member>
QUZO_RESULT CallPairMember(const char* function, const char* step, const void* pSrcZODHandle,
                           const void* pDstZODHandle, Member&& member) {
  // The trace logs under the public function's name, while `step` labels only the member's own
  // result, so several functions can share one step label.
  const zodkit::CoreTrace trace(function);
  return trace.Guarded([&]() -> QUZO_RESULT {
    // Both are held together: leasing one after the other could deadlock
    // against a call with the two handles the other way round.
    const ZODHandlePairLease pair = FindZODHandlePair(pSrcZODHandle, pDstZODHandle);
    // The source is checked first: when both handles are bad, the failure is logged as the source
    // check and the destination is never examined.
    if (pair.src == nullptr) return trace.Failed(kCheckSrcHandle, ZOD_E_INVALID_HANDLE);
    trace.Ok(kCheckSrcHandle);
    if (pair.dst == nullptr) return trace.Failed(kCheckDstHandle, ZOD_E_INVALID_HANDLE);
    trace.Ok(kCheckDstHandle);
    // A non-OK code from the member is returned unchanged, logged under `step`.
    const QUZO_RESULT result = member(*pair.src, *pair.dst);
    if (result != QUZO_OK) return trace.Failed(step, result);
    trace.Ok(step);
    return QUZO_OK;
  });
}

}  // namespace

extern "C" {

QUZO_RESULT InitializeZODHandle(void** ppZODHandle) {
  const zodkit::CoreTrace trace("InitializeZODHandle");
  return trace.Guarded([&]() -> QUZO_RESULT {
    // This check runs before the lock, so a NULL argument creates nothing and touches no shared
    // state.
    if (ppZODHandle == nullptr) return trace.Failed("Check ppZODHandle", QUZO_E_INVALIDARG);
    // The handle is made under the lifecycle lock: its randoms and their
    // encryption fetch algorithms from the library, which must not run while
    // the release of another thread's last handle stops the kernel and
    // unloads a provider (a fetch racing the unload can fail).
    const std::lock_guard<std::mutex> lifecycle(LifecycleMutex());
    // Held by unique_ptr until registration, so every early return destroys the handle and nothing
    // leaks into the registry.
    auto handle = std::make_unique<ZODHandle>();
    // A handle whose random source failed has no secrets to work with: it is
    // destroyed, and nothing is registered.
    if (!handle->IsUsable()) return trace.Failed("ALLOCATE_OBJECT : New object", QUZO_E_FAIL);
    trace.Ok("ALLOCATE_OBJECT : New object");
    // The registry reports the live count just after adding; under the lock, only the call that
    // takes it from 0 to 1 sees 1 and starts the kernel.
    size_t num_live = 0;
    void* const value = zodkit::AddZODHandle(std::move(handle), &num_live);
    if (num_live == 1) {
      SMKernelInitialize();  // its result is not examined: the handle works without it
    }
    *ppZODHandle = value;
    return QUZO_OK;
  });
}

QUZO_RESULT UninitializeZODHadle(void* pZODHandle) {
  const zodkit::CoreTrace trace("UninitializeZODHadle");
  return trace.Guarded([&]() -> QUZO_RESULT {
    // The lock spans removal and kernel stop, so a concurrent InitializeZODHandle cannot see a
    // count of 1 and start the kernel while this call is stopping it.
    const std::lock_guard<std::mutex> lifecycle(LifecycleMutex());
    size_t num_left = 0;
    // False for an unknown or already released handle; that failure is logged under the
    // kCheckDstHandle label.
    if (!zodkit::RemoveZODHandle(pZODHandle, &num_left))
      return trace.Failed(kCheckDstHandle, ZOD_E_INVALID_HANDLE);
    trace.Ok(kCheckDstHandle);
    // Only the release that leaves no handles stops the kernel; releasing one of two handles
    // leaves it running.
    if (num_left == 0) {
      SMKernelUninitialize();
    }
    return QUZO_OK;
  });
}

QUZO_RESULT SetServerRandom(void* pZODHandle, const char* pszServerRandom) {
  return CallMember("SetServerRandom", "SetServerRandom", pZODHandle,
                    [&](ZODHandle& h) { return h.SetServerRandom(pszServerRandom); });
}

// Logs under the same step label as SetServerRandom, so trace lines for the two differ only in the
// function name.
QUZO_RESULT SetHexServerRandom(void* pZODHandle, const char* pszServerRandom) {
  return CallMember("SetHexServerRandom", "SetServerRandom", pZODHandle,
                    [&](ZODHandle& h) { return h.SetHexServerRandom(pszServerRandom); });
}

QUZO_RESULT SetMatchReg(void* pZODHandle, const char* pszMatchReg) {
  return CallMember("SetMatchReg", "SetMatchReg", pZODHandle,
                    [&](ZODHandle& h) { return h.SetMatchReg(pszMatchReg); });
}

QUZO_RESULT InsertCharacter(void* pZODHandle, const unsigned char* pbyInsertedContent,
                            int nInsertedContentSize) {
  return CallMember("InsertCharacter", "InsertCharacter", pZODHandle, [&](ZODHandle& h) {
    return h.InsertCharacter(pbyInsertedContent, nInsertedContentSize);
  });
}

QUZO_RESULT DeleteCharacter(void* pZODHandle) {
  // The step label names the ZODHandle member (DeleteLastCharacter), not the public function.
  return CallMember("DeleteCharacter", "DeleteLastCharacter", pZODHandle,
                    [](ZODHandle& h) { return h.DeleteLastCharacter(); });
}

QUZO_RESULT ClearAllCharacters(void* pZODHandle) {
  return CallMember("ClearAllCharacters", "ClearAllCharacter", pZODHandle,
                    [](ZODHandle& h) { return h.ClearAllCharacter(); });
}

QUZO_RESULT GetInputCharacterLength(void* pZODHandle, int* pnInputCharactersLength) {
  return CallMember("GetInputCharacterLength", "Check pnInputCharactersLength", pZODHandle,
                    [&](ZODHandle& h) -> QUZO_RESULT {
                      // This NULL check sits in the lambda, so it runs only once there is a handle
                      // to pass; a bad handle is reported before a NULL output pointer.
                      if (pnInputCharactersLength == nullptr) return QUZO_E_INVALIDARG;
                      *pnInputCharactersLength = h.GetInputCharactersLength();
                      return QUZO_OK;
                    });
}

QUZO_RESULT CheckInputValueMatch(void* pSrcZODHandle, void* pDstZODHandle, unsigned char* pIsMatch) {
  return CallPairMember(
      "CheckInputValueMatch", "CheckInputValueMatch", pSrcZODHandle, pDstZODHandle,
      [&](const ZODHandle& src, const ZODHandle& dst) { return dst.CheckInputValueMatch(&src, pIsMatch); });
}

QUZO_RESULT TMP_CheckInputValueMatch(void* pSrcZODHandle, void* pDstZODHandle, unsigned char* pIsMatch) {
  // Shares CheckInputValueMatch's step label, so the trace does not show which comparison ran.
  return CallPairMember("TMP_CheckInputValueMatch", "CheckInputValueMatch", pSrcZODHandle, pDstZODHandle,
                        [&](const ZODHandle& src, const ZODHandle& dst) {
                          return dst.TMP_CheckInputValueMatch(&src, pIsMatch);
                        });
}

QUZO_RESULT GetEncryptedValue(void* pZODHandle, int cipherType, int outputValueType,
                              char** ppszEncryptedValue) {
  return CallMember("GetEncryptedValue", "GetEncryptedValue", pZODHandle, [&](ZODHandle& h) {
    return h.GetEncryptedValue(cipherType, outputValueType, ppszEncryptedValue);
  });
}

QUZO_RESULT GetEncryptedValueWithPinPublicKey(void* pZODHandle, int cipherType, const char* pszPinPublicKey,
                                              char** ppszOut) {
  return CallMember("GetEncryptedValueWithPinPublicKey", "GetEncryptedValue", pZODHandle, [&](ZODHandle& h) {
    return h.GetEncryptedValueWithPinPublicKey(cipherType, pszPinPublicKey, ppszOut);
  });
}

QUZO_RESULT GetEncryptedClientRandom(void* pZODHandle, int cipherType, const char* pszPublicKey,
                                     int nStringType, char** ppszOut) {
  return CallMember("GetEncryptedClientRandom", "GetEncryptedClientRandom", pZODHandle, [&](ZODHandle& h) {
    return h.GetEncryptedClientRandom(cipherType, pszPublicKey, nStringType, ppszOut);
  });
}

QUZO_RESULT GetEncryptedClientRandomC1C2C3(void* pZODHandle, int cipherType, const char* pszPublicKey,
                                           int nStringType, char** ppszOut) {
  return CallMember("GetEncryptedClientRandomC1C2C3", "GetEncryptedClientRandomC1C2C3", pZODHandle,
                    [&](ZODHandle& h) {
                      return h.GetEncryptedClientRandomC1C2C3(cipherType, pszPublicKey, nStringType, ppszOut);
                    });
}

QUZO_RESULT GetBase64InputHashValue(void* pZODHandle, const unsigned char* pbyData, int nDataSize,
                                    char** ppszOut) {
  return CallMember("GetBase64InputHashValue", "GetBase64HashValue", pZODHandle,
                    [&](ZODHandle& h) { return h.GetBase64HashValue(pbyData, nDataSize, ppszOut); });
}

int64_t getPasswordVerifyResult(void* pZODHandle, const char* pszMatchReg, int64_t* pResult, int nCount) {
  const zodkit::CoreTrace trace("getPasswordVerifyResult");
  // The guard of every handle function, with the failure code widened as the
  // verdict's failures are.
  return smkernel::GuardBoundary(
      [&]() -> int64_t {
        const ZODHandleLease handle = FindZODHandle(pZODHandle);
        if (!handle) {
          // Failed returns a QUZO_RESULT; casting it to int32_t first makes a code with its high
          // bit set negative, so widening it to int64_t keeps the sign.
          return static_cast<int32_t>(trace.Failed(kCheckHandle, ZOD_E_INVALID_HANDLE));
        }
        trace.Ok(kCheckHandle);
        // On success the weak-password verdict comes straight from the member, without a step line
        // of its own.
        return handle->GetPasswordVerifyResult(pszMatchReg, pResult, nCount);
      },
      [&]() noexcept -> int64_t {
        // The fallback is noexcept and reports any exception from the body as QUZO_E_FAIL, widened
        // the same way as other failures.
        return static_cast<int32_t>(trace.Failed("Unexpected exception", QUZO_E_FAIL));
      });
}

QUZO_RESULT CheckCharactersMatchReg(void* pZODHandle, const char* pszMatchReg, bool* pIsMatch) {
  return CallMember("CheckCharactersMatchReg", "CheckCurrentValueMatchReg", pZODHandle,
                    [&](ZODHandle& h) { return h.CheckCurrentValueMatchReg(pszMatchReg, pIsMatch); });
}

QUZO_RESULT CheckCharactersMatchSelfReg(void* pZODHandle, bool* pIsMatch) {
  return CallMember("CheckCharactersMatchSelfReg", "CheckCurrentValueMatchSelfReg", pZODHandle,
                    [&](ZODHandle& h) { return h.CheckCurrentValueMatchSelfReg(pIsMatch); });
}

QUZO_RESULT GetCipherAttributes(void* pZODHandle, int* pAttributes, int nCount) {
  return CallMember(
      "GetCipherAttributes", "GetCipherAttributes", pZODHandle,
      [&](ZODHandle& h) { return h.GetCipherAttributes(pAttributes, nCount); }, kCheckDstHandle);
}

}  // extern "C"
