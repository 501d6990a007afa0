// The package's signature-algorithm table, extended by the system's row
// {signature 924 (SM2 with SM3), digest 922 (SM3), key type 408 (EC public
// key)}, answered in system numbers.
//
// Same signatures and conventions as the package's functions of the same
// names. SM numbers are translated through the bridge before the package is
// asked, and the package's answers are translated back (its SM2-with-SM3,
// 1204, is the system's 924), so a certificate signed with SM2 and SM3 reads
// as 924 whatever the package numbers it.
#ifndef SMX_CRYPTO_SM_OBJECTS_SIGID_FACADE_H_
#define SMX_CRYPTO_SM_OBJECTS_SIGID_FACADE_H_

#include <openssl/x509.h>

namespace smx {

// Digest and key type of signature algorithm `signid`; 1 when known, else 0
// (the outputs, which may be NULL, are then untouched).
int OBJ_find_sigid_algs(int signid, int* pdig_nid, int* ppkey_nid);

// The signature algorithm of digest `dig_nid` with key type `pkey_nid`; 1
// when known, else 0. `psignid` may be NULL.
int OBJ_find_sigid_by_algs(int* psignid, int dig_nid, int pkey_nid);

// The signature algorithm of a certificate, request or revocation list, in
// system numbers; NID_undef when it is unknown.
int X509_get_signature_nid(const X509* x);
int X509_REQ_get_signature_nid(const X509_REQ* req);
int X509_CRL_get_signature_nid(const X509_CRL* crl);

}  // namespace smx

#endif  // SMX_CRYPTO_SM_OBJECTS_SIGID_FACADE_H_
