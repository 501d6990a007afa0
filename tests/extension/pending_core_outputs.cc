// TEMPORARY weak stand-ins until the core's encrypted outputs are linked.
#include "ZODKit/Src/ZODKit.h"
extern "C" {
__attribute__((weak)) QUZO_RESULT GetEncryptedValue(void*, int, int, char**) { return QUZO_E_FAIL; }
__attribute__((weak)) QUZO_RESULT GetEncryptedClientRandom(void*, int, const char*, int, char**) { return QUZO_E_FAIL; }
__attribute__((weak)) QUZO_RESULT GetBase64InputHashValue(void*, const unsigned char*, int, char**) { return ZOD_E_NO_VALUE; }
}
