// The kernel's one use of the library's deprecated RSA interface: the flat
// by-key signers take an RSA object, as their callers hold one. Wrapping it
// into a new key object for every signature would make the library export
// the key to its provider and set up blinding again each time, halving the
// speed; the RSA object's own raw operation keeps its blinding from one
// signature to the next and gives the same bytes.
#include <openssl/rsa.h>

#include <utility>

#include "libs/smkernel/RSASignatureInternal.h"

namespace smkernel {

QUZO_RESULT SignDigestPkcs1WithRsa(const KernelTrace& trace, RSA* rsa, int nid,
                                   std::span<const uint8_t> digest, std::vector<uint8_t>* signature) {
  std::vector<uint8_t> digest_info;
  if (!BuildDigestInfo(nid, digest, &digest_info)) {
    return trace.Failed("DigestInfo", QUZO_E_BAD_ALGID, "Unsupported hash algorithm");
  }
  trace.Ok("DigestInfo");
  const int key_len = RSA_size(rsa);
  std::vector<uint8_t> out(key_len > 0 ? static_cast<size_t>(key_len) : 0);
  // Block type 1 padding of the DigestInfo (RFC 8017 §9.2 step 5), then the
  // private-key operation; the library refuses a key too small for it, and
  // a key without its private part.
  if (out.empty() || RSA_private_encrypt(static_cast<int>(digest_info.size()), digest_info.data(), out.data(),
                                         rsa, RSA_PKCS1_PADDING) != key_len) {
    return trace.OpensslFailed("RSA_sign", QUZO_E_FAIL, "1 != nResult");
  }
  trace.Ok("RSA_sign");
  *signature = std::move(out);
  return QUZO_OK;
}

}  // namespace smkernel
