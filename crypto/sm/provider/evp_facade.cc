/*
 * Shadows the package's digest and cipher lookups by name inside namespace smx. A NULL name gives
 * NULL, and fixed alias lists, matched without regard to case, return this provider's SM3, SM4-CBC
 * or ZUC objects. The SM1 names give NULL, and all other names fall through to the package.
 */
#include "crypto/sm/provider/evp_facade.h"

#include <openssl/evp.h>
#include <strings.h>

#include <initializer_list>

#include "crypto/sm/provider/provider.h"

namespace smx {
namespace {

// Compares case-insensitively, so "SM3" and "sm3" both match. An empty list gives false.
bool NameIn(const char* name, std::initializer_list<const char*> names) {
  for (const char* candidate : names) {
    if (strcasecmp(name, candidate) == 0) return true;
  }
  return false;
}

}  // namespace

const EVP_MD* EVP_get_digestbyname(const char* name) {
  if (name == nullptr) return nullptr;
  if (NameIn(name, {"sm3", "ChinaSM3", "sm2-sm3", "ChinaSM2withSM3", "tls1-sm3"})) return smx::EVP_sm3();
  return ::EVP_get_digestbyname(name);
}

const EVP_CIPHER* EVP_get_cipherbyname(const char* name) {
  if (name == nullptr) return nullptr;
  if (NameIn(name, {"sm4-cbc", "ChinaSM4-CBC"})) return smx::EVP_sm4_cbc();
  if (NameIn(name, {"zuc", "ChinaZUC"})) return smx::EVP_zuc();
  if (NameIn(name, {"sm1-cbc", "ChinaSM1-CBC"})) return nullptr;
  return ::EVP_get_cipherbyname(name);
}

}  // namespace smx
