// The flat functions of the customer variants (ZODKitVariants.h).
#include "ZODKit/Src/CoreTrace.h"
#include "ZODKit/Src/FlatCall.h"
#include "ZODKit/Src/ZODHandle.h"
#include "ZODKit/Src/ZODKitVariants.h"
#include "libs/smkernel/SM4DataEncryption.h"

using zodkit::CallMember;
using zodkit::CallMemberPlain;

extern "C" {

// Forwards to the handle's Morv_passwordIsValid through CallMemberPlain, which receives only the
// flat function's name, unlike CallMember below, which also receives the member's name; the rules
// text and minimum length pass through unchanged.
QUZO_RESULT Morv_isValid(void* pZODHandle, const char* pszRules, int32_t nMinLength) {
  return CallMemberPlain("Morv_isValid", pZODHandle,
                         [&](ZODHandle& h) { return h.Morv_passwordIsValid(pszRules, nMinLength); });
}

// Both output pointers are handed to the member as given; this function neither checks nor fills
// them itself.
QUZO_RESULT Morv_GetSrcValue(void* pZODHandle, unsigned char** ppbySrcValue, int* pnSrcValueSize) {
  return CallMemberPlain("Morv_GetSrcValue", pZODHandle,
                         [&](ZODHandle& h) { return h.Morv_getSrcValue(ppbySrcValue, pnSrcValueSize); });
}

// Takes no handle: the arguments and the result go straight to and from the kernel's
// SM4_Encrypt_CBC, with no trace line written here.
QUZO_RESULT Morv_SM4_Encrypt(const unsigned char* pbyData, int nDataSize, const unsigned char* pbyIV,
                             int nIVSize, const unsigned char* pbyKey, int nKeySize, unsigned char** ppbyOut,
                             int* pnOutSize) {
  return SM4_Encrypt_CBC(pbyData, nDataSize, pbyIV, nIVSize, pbyKey, nKeySize, ppbyOut, pnOutSize);
}

// The decrypting twin, passing straight through to SM4_Decrypt_CBC in the same way.
QUZO_RESULT Morv_SM4_Decrypt(const unsigned char* pbyData, int nDataSize, const unsigned char* pbyIV,
                             int nIVSize, const unsigned char* pbyKey, int nKeySize, unsigned char** ppbyOut,
                             int* pnOutSize) {
  return SM4_Decrypt_CBC(pbyData, nDataSize, pbyIV, nIVSize, pbyKey, nKeySize, ppbyOut, pnOutSize);
}

// Calls the static member, so no handle is involved. The call runs inside trace.Guarded; a non-OK
// code from the member is returned through trace.Failed, and success writes an Ok line and returns
// QUZO_OK.
QUZO_RESULT Runo_VerifyPublicKey(const char* pszProductVerifyPublicKey, const char* pszTestVerifyPublicKey,
                                 const char* pszPublicKey, const char* pszPublicKeySig, bool* pbIsProduct) {
  const zodkit::CoreTrace trace("Runo_VerifyPublicKey");
  return trace.Guarded([&]() -> QUZO_RESULT {
    const QUZO_RESULT code = ZODHandle::Runo_VerifyPublicKey(
        pszProductVerifyPublicKey, pszTestVerifyPublicKey, pszPublicKey, pszPublicKeySig, pbIsProduct);
    if (code != QUZO_OK) return trace.Failed("Runo_VerifyPublicKey", code);
    trace.Ok("Runo_VerifyPublicKey");
    return QUZO_OK;
  });
}

// CallMember gets the flat function's name and then the member's name; here they coincide.
QUZO_RESULT Runo_SetServerRandom(void* pZODHandle, const char* pszServerRandom) {
  return CallMember("Runo_SetServerRandom", "Runo_SetServerRandom", pZODHandle,
                    [&](ZODHandle& h) { return h.Runo_SetServerRandom(pszServerRandom); });
}

// Selector 0 on the shared member Runo_GetEncryptedValue; the SM2 form below differs only in
// passing 1, and both trace under that member's name.
QUZO_RESULT Runo_GetRSAEncryptedValue(void* pZODHandle, const char* pszPublicKey, char** ppszOut) {
  return CallMember("Runo_GetRSAEncryptedValue", "Runo_GetEncryptedValue", pZODHandle,
                    [&](ZODHandle& h) { return h.Runo_GetEncryptedValue(0, pszPublicKey, ppszOut); });
}

QUZO_RESULT Runo_GetSM2EncryptedValue(void* pZODHandle, const char* pszPublicKey, char** ppszOut) {
  return CallMember("Runo_GetSM2EncryptedValue", "Runo_GetEncryptedValue", pZODHandle,
                    [&](ZODHandle& h) { return h.Runo_GetEncryptedValue(1, pszPublicKey, ppszOut); });
}

// Salt and output pointer are passed unchanged to the member of the same name.
QUZO_RESULT Runo_GetPasswordHashWithSalt(void* pZODHandle, const char* pszSalt, char** ppszOut) {
  return CallMember("Runo_GetPasswordHashWithSalt", "Runo_GetPasswordHashWithSalt", pZODHandle,
                    [&](ZODHandle& h) { return h.Runo_GetPasswordHashWithSalt(pszSalt, ppszOut); });
}

// Only forwards the output pointer.
QUZO_RESULT Runo_GetPasswordStrength(void* pZODHandle, int* pnStrength) {
  return CallMember("Runo_GetPasswordStrength", "Runo_GetPasswordStrength", pZODHandle,
                    [&](ZODHandle& h) { return h.Runo_GetPasswordStrength(pnStrength); });
}

// The second argument is accepted for the flat signature but never read. The device info goes to
// the member last, after the output pointer, and this is the one function in this file that passes
// zodkit::kCheckDstHandle to CallMember.
QUZO_RESULT Dux_GetDeviceInfoSM2EncryptedValue(void* pZODHandle, [[maybe_unused]] const char* pszIgnored,
                                               const char* pszDeviceInfo, char** ppszOut) {
  // SM4 under the session key (cipher type 1), the text itself (output type 1).
  return CallMember(
      "Dux_GetDeviceInfoSM2EncryptedValue", "GetEncryptedDeviceFingerprintValue", pZODHandle,
      [&](ZODHandle& h) { return h.GetEncryptedDeviceFingerprintValue(1, 1, ppszOut, pszDeviceInfo); },
      zodkit::kCheckDstHandle);
}

// The random bytes and their size go to the member unchanged, alongside the public key and the
// output pointer.
QUZO_RESULT Orvane_Sm2EncryptValue(void* pZODHandle, const char* pszPublicKey, const unsigned char* pbyRandom,
                                   int32_t nRandomSize, char** ppszOut) {
  return CallMemberPlain("Orvane_Sm2EncryptValue", pZODHandle, [&](ZODHandle& h) {
    return h.Orvane_Sm2Encrypt_AddRandom(pszPublicKey, pbyRandom, nRandomSize, ppszOut);
  });
}

}  // extern "C"
