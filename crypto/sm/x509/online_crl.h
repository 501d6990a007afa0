// The online revocation check: in place of looking for CRLs in the store,
// certificate verification asks a revocation service, through two
// caller-supplied transport callbacks, whether a certificate's serial number
// is revoked under the certificate's CRL distribution point (RFC 5280
// §4.2.1.13).
//
// Exchange: one request text per certificate,
//   <request><head><type>3001</type></head><body><crldpn>NAME</crldpn>
//   <sn>SERIAL</sn></body></request>
// (one line, at most 1023 characters; NAME and SERIAL XML-escaped), SERIAL
// as `openssl x509 -serial` prints it (two upper-case hexadecimal digits per
// octet, "-" first when negative), NAME the distribution point's DN (see
// check_revocation_use_local_LDAP). The answer holds <result>1001</result>
// and <status>0000</status> (revoked) or <status>0001</status> (good).
//
// Selecting it: smx::X509_STORE_set_flags with X509_V_FLAG_ONLINE_CRL (and
// the package's X509_V_FLAG_CRL_CHECK, which every revocation check needs)
// installs the check with X509_STORE_set_check_revocation when the store has
// no revocation check of its own. The bit is never handed to the package:
// there 0x10000 is X509_V_FLAG_SUITEB_128_LOS_ONLY and turns on Suite B
// checks. The selection is the store's revocation check itself, which
// X509_STORE_CTX_init copies into each context. The package's X509_STORE and
// X509_STORE_CTX are opaque, so the callbacks, the transport handle and the
// "optional" setting live in the store's ex data; a verification context's own settings (ex data
// of the context, set after X509_STORE_CTX_init, released by its cleanup)
// take precedence over its store's.
//
// These names live in namespace smx; 0x10000 is only ever a value here.
#ifndef SMX_CRYPTO_SM_X509_ONLINE_CRL_H_
#define SMX_CRYPTO_SM_X509_ONLINE_CRL_H_

#include <openssl/x509_vfy.h>

namespace smx {

// Selects the online revocation check (smx::X509_STORE_set_flags).
inline constexpr unsigned long X509_V_FLAG_ONLINE_CRL = 0x10000;

// The verification errors the check sets: the package's
// X509_V_ERR_CERT_REVOKED (23) and X509_V_ERR_UNABLE_TO_GET_CRL (3), and 55
// for a certificate without a decodable CRL distribution points extension.
// OpenSSL 3.0 uses 55 for X509_V_ERR_PATH_LOOP, so X509_verify_cert_error_string
// gives "path loop" for it there: read the number, not the text.
inline constexpr int X509_V_ERR_ONLINE_CRL_REVOKED = X509_V_ERR_CERT_REVOKED;
inline constexpr int X509_V_ERR_ONLINE_CRL_UNAVAILABLE = X509_V_ERR_UNABLE_TO_GET_CRL;
inline constexpr int X509_V_ERR_ONLINE_CRL_NO_DIST_POINTS = 55;

// Transport. `handle` is the value set with X509_STORE_set_online_crl_handle
// (-1 when none was set), e.g. a connected socket. send writes `len` bytes of
// `request` (not NUL-terminated in the count) and returns >= 0 on success.
// recv sets *response to a NUL-terminated heap text made with malloc, which
// the check releases with free(), and *len to its length, and returns >= 0
// on success; *response is released even when recv fails.
using OnlineCrlSendCallback = int (*)(int handle, const char *request, int len);
using OnlineCrlRecvCallback = int (*)(int handle, char **response, int *len);

// The check, for X509_STORE_set_check_revocation. Returns 1 to go on and 0
// when verification fails, with the context's error, error depth and current
// certificate set.
//
// Without X509_V_FLAG_CRL_CHECK it returns 1. With X509_V_FLAG_CRL_CHECK_ALL
// it checks every certificate of the chain, otherwise the end certificate
// only, and none in a context that has a parent (a CRL's own chain). For each:
// - no certificate or no send or receive callback: error 3;
// - no CRL distribution points extension, or one that does not decode: 55;
// - the text of the first of (up to 128) distribution points with a non-empty
//   full name (crl_dp_text.h), none: error 3; an LDAP URL gives the DN of its
//   path (error 3 when it has no path); a DN that does not begin with a
//   common name ("cn=", either case) is sent with its components in reverse
//   order, and one that cannot be reversed (see X509_Reverse_CRLDN_Order)
//   fails with no error of its own (X509_verify_cert then reports
//   X509_V_ERR_UNSPECIFIED);
// - a request over 1023 characters, a failed send or receive, or an answer
//   without result 1001 and status 0000 or 0001 (also: over 1 MiB, or holding
//   a NUL byte): error 3;
// - status 0000 (revoked): error 23, and the verify callback decides whether
//   verification goes on, as for a revoked certificate found in a CRL.
// With the "optional" setting at 1, a certificate whose query fails (every
// case but a revoked answer) is passed over.
int check_revocation_use_local_LDAP(X509_STORE_CTX *ctx);

// Setters. Each returns 1, or 0 for a NULL store or context or when memory
// runs out. Callbacks may be NULL (unset). A context's setters work between
// X509_STORE_CTX_init and X509_STORE_CTX_cleanup and override the store's.
int X509_STORE_set_send_cb(X509_STORE *store, OnlineCrlSendCallback cb);
int X509_STORE_set_recv_cb(X509_STORE *store, OnlineCrlRecvCallback cb);
int X509_STORE_CTX_set_send_cb(X509_STORE_CTX *ctx, OnlineCrlSendCallback cb);
int X509_STORE_CTX_set_recv_cb(X509_STORE_CTX *ctx, OnlineCrlRecvCallback cb);
// The value handed to both callbacks as `handle`.
int X509_STORE_set_online_crl_handle(X509_STORE *store, int handle);
int X509_STORE_CTX_set_online_crl_handle(X509_STORE_CTX *ctx, int handle);
// 1: pass over a certificate whose query fails; 0 (the default): fail.
int X509_STORE_set_online_crl_optional(X509_STORE *store, int optional);
int X509_STORE_CTX_set_online_crl_optional(X509_STORE_CTX *ctx, int optional);

// As the package's X509_STORE_set_flags, with X509_V_FLAG_ONLINE_CRL taken
// out of `flags` and selecting the online check (installed only when the
// store has no revocation check of its own). Returns 1, or 0 on failure.
int X509_STORE_set_flags(X509_STORE *store, unsigned long flags);
// Clears `flags` from the store's verification parameters; with
// X509_V_FLAG_ONLINE_CRL, removes the online check again when it is the
// store's. Returns 1, or 0 on failure.
int X509_STORE_clear_flags(X509_STORE *store, unsigned long flags);

}  // namespace smx

#endif  // SMX_CRYPTO_SM_X509_ONLINE_CRL_H_
