/*
 * Helpers that let SM2 tests cross-check against OpenSSL's default provider. ScratchDir makes a
 * private temporary directory, runs the openssl command line inside it and deletes it on
 * destruction. The free functions make an SM2 key, extract its public point, verify a signature
 * with an explicit identity and load a PEM certificate. The caller owns the certificate returned
 * and must free it with X509_free.
 */
#include "tests/crypto/sm/provider/sm2_test_support.h"

#include <openssl/core_names.h>
#include <openssl/pem.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace smx::test {

ScratchDir::ScratchDir() {
  // mkdtemp rewrites the XXXXXX suffix of the buffer in place. If it fails, dir_ stays empty and
  // every later Openssl call returns false.
  std::string tmpl = (std::filesystem::temp_directory_path() / "smx-sm2-XXXXXX").string();
  if (mkdtemp(tmpl.data()) != nullptr) dir_ = tmpl;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing when removal fails.
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

bool ScratchDir::Openssl(const std::string& args) const {
  const std::string command = "cd '" + dir_ + "' && openssl " + args + " >>openssl.log 2>&1";
  // The empty-dir check comes first, so no command runs when the directory was never made.
  return !dir_.empty() && std::system(command.c_str()) == 0;
}

UniquePtr<EVP_PKEY> PackageSm2Key() {
  return UniquePtr<EVP_PKEY>(EVP_PKEY_Q_keygen(nullptr, "provider=default", "SM2"));
}

Bytes PublicPoint(const EVP_PKEY* key) {
  // 65 bytes is the uncompressed 04||x||y size. A longer encoding makes the call fail, and the
  // function returns an empty vector.
  Bytes point(65);
  size_t len = 0;
  if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size(), &len) != 1) {
    return {};
  }
  point.resize(len);
  return point;
}

bool PackageVerify(EVP_PKEY* key, const Bytes& tbs, const Bytes& sig, const std::string& id) {
  // The key context outlives the digest context that borrows it.
  UniquePtr<EVP_PKEY_CTX> pkey_ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, "provider=default"));
  UniquePtr<EVP_MD_CTX> md_ctx(EVP_MD_CTX_new());
  if (md_ctx == nullptr || pkey_ctx == nullptr ||
      EVP_PKEY_CTX_set1_id(pkey_ctx.get(), id.data(), id.size()) != 1) {
    return false;
  }
  // The digest context uses this key context, which carries the identity, instead of creating its
  // own, so the identity takes part in the Z computation.
  EVP_MD_CTX_set_pkey_ctx(md_ctx.get(), pkey_ctx.get());
  return EVP_DigestVerifyInit_ex(md_ctx.get(), nullptr, "SM3", nullptr, "provider=default", key, nullptr) == 1 &&
         EVP_DigestVerify(md_ctx.get(), sig.data(), sig.size(), tbs.data(), tbs.size()) == 1;
}

X509* ReadCertificate(const std::string& pem_path) {
  FILE* f = std::fopen(pem_path.c_str(), "r");
  if (f == nullptr) return nullptr;
  X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
  // The file is closed whether or not parsing succeeded; a parse failure yields nullptr.
  std::fclose(f);
  return cert;
}

}  // namespace smx::test
