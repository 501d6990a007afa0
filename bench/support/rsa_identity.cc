/*
 * Builds a one-off RSA identity: a 2048-bit key from provider=default, and a self-signed version 3
 * certificate with CN "bench" as both subject and issuer, valid for one day, with a subject key
 * identifier and the caller's key usage, signed with SHA-256. The certificate's DER is kept, and a
 * PKCS#12 of key and certificate under `password` is written to an anonymous temporary file and
 * flushed. On failure `out` may be left partly filled.
 */
#include "bench/support/rsa_identity.h"

#include <openssl/asn1.h>
#include <openssl/crypto.h>
#include <openssl/pkcs12.h>
#include <openssl/x509v3.h>

namespace smx::bench {
namespace {

bool AddExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The certificate is both issuer and subject, so "hash" takes the subject key identifier from
  // the certificate's own public key; X509_set_pubkey must therefore come before AddExtension.
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  const bool ok = ext != nullptr && X509_add_ext(cert, ext, -1) == 1;
  // X509_add_ext stores its own copy, so the extension is freed whether or not it was added.
  X509_EXTENSION_free(ext);
  return ok;
}

}  // namespace

bool MakeRsaIdentity(const char* key_usage, const char* password, RsaIdentity* out) {
  out->key.reset(EVP_PKEY_Q_keygen(nullptr, "provider=default", "RSA", size_t{2048}));
  out->cert.reset(X509_new());
  if (out->key == nullptr || out->cert == nullptr) return false;
  X509* cert = out->cert.get();
  X509_NAME* name = X509_get_subject_name(cert);
  if (X509_set_version(cert, X509_VERSION_3) != 1 || ASN1_INTEGER_set(X509_get_serialNumber(cert), 1) != 1 ||
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("bench"),
                                 -1, -1, 0) != 1 ||
      X509_set_issuer_name(cert, name) != 1 || X509_gmtime_adj(X509_getm_notBefore(cert), 0) == nullptr ||
      X509_gmtime_adj(X509_getm_notAfter(cert), 86400) == nullptr ||
      X509_set_pubkey(cert, out->key.get()) != 1 || !AddExtension(cert, NID_subject_key_identifier, "hash") ||
      !AddExtension(cert, NID_key_usage, key_usage) || X509_sign(cert, out->key.get(), EVP_sha256()) <= 0) {
    return false;
  }
  unsigned char* der = nullptr;
  const int der_len = i2d_X509(cert, &der);
  if (der_len <= 0) return false;
  out->cert_der.assign(der, der + der_len);
  OPENSSL_free(der);
  // The zero arguments leave the algorithms and iteration counts at the library's defaults.
  const UniquePtr<PKCS12> p12(PKCS12_create(password, nullptr, out->key.get(), cert, nullptr, 0, 0, 0, 0, 0));
  out->p12.reset(std::tmpfile());
  // The write leaves the file position at the end, which is why PackageOpenEnvelope rewinds before
  // reading.
  return p12 != nullptr && out->p12 != nullptr && i2d_PKCS12_fp(out->p12.get(), p12.get()) == 1 &&
         std::fflush(out->p12.get()) == 0;
}

}  // namespace smx::bench
