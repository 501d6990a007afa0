// An RSA-2048 identity for the benchmarks that sign, seal or open with the
// kernel's RSA functions: a key from the package (provider=default), its
// self-signed certificate and a PKCS#12 file of both.
#ifndef SMX_BENCH_SUPPORT_RSA_IDENTITY_H_
#define SMX_BENCH_SUPPORT_RSA_IDENTITY_H_

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "crypto/sm/common/unique_ptr.h"

namespace smx::bench {

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

struct RsaIdentity {
  UniquePtr<EVP_PKEY> key;
  UniquePtr<X509> cert;  // v3, CN=bench, a day long, SHA-256
  std::vector<uint8_t> cert_der;
  FilePtr p12;  // an anonymous temporary file, written and flushed
};

// A fresh key and its certificate, with a subject key identifier and the key
// usage `key_usage` (as the openssl configuration writes it, for example
// "digitalSignature,keyEncipherment"), and the PKCS#12 file of both under
// `password`. False when a step fails.
bool MakeRsaIdentity(const char* key_usage, const char* password, RsaIdentity* out);

}  // namespace smx::bench

#endif  // SMX_BENCH_SUPPORT_RSA_IDENTITY_H_
