// The encryption certificate of a set of signing and encryption certificates.
#include "crypto/sm/x509/enc_cert_index.h"

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <new>
#include <vector>

namespace smx {
namespace {

int FirstOutsideChain(STACK_OF(X509) * certs, X509 *start) {
  const int num_certs = sk_X509_num(certs);
  if (num_certs <= 0 || start == nullptr) return -1;
  std::vector<bool> marked(static_cast<size_t>(num_certs), false);
  // Each step marks at least the certificate it moves to, which was unmarked,
  // so the walk ends after at most num_certs + 1 steps even on an issuer loop.
  for (X509 *current = start; current != nullptr;) {
    for (int i = 0; i < num_certs; ++i) {
      if (X509_cmp(sk_X509_value(certs, i), current) == 0) marked[static_cast<size_t>(i)] = true;
    }
    if (X509_check_issued(current, current) == X509_V_OK) break;
    X509 *issuer = nullptr;
    for (int i = 0; i < num_certs && issuer == nullptr; ++i) {
      X509 *candidate = sk_X509_value(certs, i);
      if (!marked[static_cast<size_t>(i)] && X509_check_issued(candidate, current) == X509_V_OK) {
        issuer = candidate;
      }
    }
    current = issuer;
  }
  for (int i = 0; i < num_certs; ++i) {
    if (!marked[static_cast<size_t>(i)]) return i;
  }
  return -1;
}

int Guarded(STACK_OF(X509) * certs, X509 *start) {
  if (certs == nullptr) return -1;
  try {
    return FirstOutsideChain(certs, start);
  } catch (const std::bad_alloc &) {
    return -1;
  }
}

}  // namespace

int x509_get_enc_cert_index(X509_STORE_CTX *ctx) {
  if (ctx == nullptr) return -1;
  return Guarded(X509_STORE_CTX_get0_untrusted(ctx), X509_STORE_CTX_get0_cert(ctx));
}

int st_x509_get_enc_cert_index(STACK_OF(X509) * certs) {
  if (certs == nullptr || sk_X509_num(certs) <= 0) return -1;
  return Guarded(certs, sk_X509_value(certs, 0));
}

}  // namespace smx
