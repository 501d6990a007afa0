// The PKCS#1 v1.5 signature steps shared by the kernel's RSA signers and
// verifiers (RSASignature.h): the DigestInfo of a hash, signed and verified
// with raw block-type-1 padding (RFC 8017 §8.2, §9.2).
//
// The package signs a DigestInfo itself only for hashes it knows by number
// (RSA_sign refuses SM3), so the kernel writes the DigestInfo for every
// selector from one table and has the library pad and exponentiate it: for
// the stock hashes the bytes are those of RSA_sign.
//
// Trace lines go under the caller's operation. Nothing here catches: these
// run beneath a flat function's one guard (BoundaryGuard.h).
#ifndef SMKERNEL_RSA_SIGNATURE_INTERNAL_H_
#define SMKERNEL_RSA_SIGNATURE_INTERNAL_H_

#include <openssl/types.h>

#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "crypto/sm/common/secret_buffer.h"
#include "crypto/sm/common/unique_ptr.h"
#include "libs/smkernel/KernelTrace.h"
#include "libs/smkernel/ResultCodes.h"

namespace smkernel {

// DigestInfo ::= SEQUENCE { AlgorithmIdentifier of the hash with NULL
// parameters, OCTET STRING digest } for hash selector `nid` (4, 64, 672, 673,
// 674, 922). False, leaving *out alone, for another selector or a digest
// whose length is not the hash's.
[[nodiscard]] bool BuildDigestInfo(int nid, std::span<const uint8_t> digest, std::vector<uint8_t>* out);

// The hash of the whole content of `file` with selector `nid`
// (CalculateFileHash), in *digest. Its code is passed up.
[[nodiscard]] QUZO_RESULT HashFileForSignature(const KernelTrace& trace, FILE* file, int nid,
                                               smx::SecretBuffer* digest);

// Decodes the DER certificate at the start of `der` as d2i_X509 does: bytes
// after it are ignored. *der_len (when given) receives the certificate's
// own length. Returns QUZO_OK; QUZO_E_FAIL (step "d2i_X509", `reason`) when
// `der` does not start with a DER certificate.
[[nodiscard]] QUZO_RESULT DecodeDerCertificate(const KernelTrace& trace, std::span<const uint8_t> der,
                                               const char* reason, smx::UniquePtr<X509>* cert,
                                               size_t* der_len = nullptr);

// Signs `digest` (a hash of selector `nid`) with `key`: *signature receives
// k bytes. Returns QUZO_OK; QUZO_E_BAD_ALGID for a selector without a
// DigestInfo; QUZO_E_FAIL (step "RSA_sign") when the key is not an RSA
// private key or is too small for the DigestInfo.
[[nodiscard]] QUZO_RESULT SignDigestPkcs1(const KernelTrace& trace, EVP_PKEY* key, int nid,
                                          std::span<const uint8_t> digest, std::vector<uint8_t>* signature);

// As SignDigestPkcs1 with the library's RSA object `rsa` (RSAKeyBridge.cc).
[[nodiscard]] QUZO_RESULT SignDigestPkcs1WithRsa(const KernelTrace& trace, RSA* rsa, int nid,
                                                 std::span<const uint8_t> digest,
                                                 std::vector<uint8_t>* signature);

// Verifies `signature` over `digest` (a hash of selector `nid`) with the RSA
// key of `cert`. Returns QUZO_OK when it matches; QUZO_E_FAIL for a
// certificate without public key or with a key that is not RSA;
// QUZO_E_BAD_SIGNATURE (step "RSA_verify") for a signature that does not
// match, is not k bytes long, or a selector without a DigestInfo.
[[nodiscard]] QUZO_RESULT VerifyDigestPkcs1(const KernelTrace& trace, X509* cert, int nid,
                                            std::span<const uint8_t> digest,
                                            std::span<const uint8_t> signature);

}  // namespace smkernel

#endif  // SMKERNEL_RSA_SIGNATURE_INTERNAL_H_
