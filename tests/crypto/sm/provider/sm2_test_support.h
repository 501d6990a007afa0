// Test support for SM2 through the library's generic paths: a scratch
// directory for the openssl command line, keys made on the spot, and the
// package's own SM2 (provider "default", identity set explicitly) as the
// independent check.
#ifndef SMX_TESTS_CRYPTO_SM_PROVIDER_SM2_TEST_SUPPORT_H_
#define SMX_TESTS_CRYPTO_SM_PROVIDER_SM2_TEST_SUPPORT_H_

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <string>
#include <vector>

#include "crypto/sm/common/unique_ptr.h"

namespace smx::test {

using Bytes = std::vector<uint8_t>;

inline constexpr char kDefaultId[] = "1234567812345678";

// A directory removed (with its files) when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // Runs the openssl command line with `args` in the directory; true on exit
  // status 0. Its output goes to a log file in the directory.
  bool Openssl(const std::string& args) const;

 private:
  std::string dir_;
};

// An SM2 key pair made by the package's own key generation (provider
// "default").
UniquePtr<EVP_PKEY> PackageSm2Key();

// The public point as 65 bytes 04 || x || y.
Bytes PublicPoint(const EVP_PKEY* key);

// Verifies `sig` over SM3(Z || tbs) with the package's own SM2, the identity
// given explicitly (the package's default is the empty identity).
bool PackageVerify(EVP_PKEY* key, const Bytes& tbs, const Bytes& sig, const std::string& id = kDefaultId);

X509* ReadCertificate(const std::string& pem_path);

}  // namespace smx::test

#endif  // SMX_TESTS_CRYPTO_SM_PROVIDER_SM2_TEST_SUPPORT_H_
