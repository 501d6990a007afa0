#include "libs/smkernel/AlgorithmSelectors.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include <cstdio>
#include <memory>

#include "crypto/sm/common/unique_ptr.h"
#include "crypto/sm/objects/sm_nids.h"
#include "crypto/sm/provider/provider.h"
#include "libs/smkernel/KernelTrace.h"
#include "libs_MAC/ZLogMACProj/zara_doza.h"

// The stock selectors are the library's own numbers for these algorithms;
// the system fixed them, so a library that numbered them otherwise must not
// build.
static_assert(NID_md5 == 4 && NID_sha1 == 64 && NID_sha256 == 672 && NID_sha384 == 673 && NID_sha512 == 674);
static_assert(NID_rc4 == 5 && NID_des_ede3_ecb == 33 && NID_des_ede3_cbc == 44 && NID_aes_256_ecb == 426);

namespace {

// rsaEncryption, PKCS #1 (RFC 8017, Appendix A.1).
constexpr char kRsaEncryptionOid[] = "1.2.840.113549.1.1.1";

struct HashSelector {
  int nid;
  const char* trace_line;
  const EVP_MD* (*md)();
  // Object identifiers of the hash and of its RSA signature algorithm; none
  // for SM3, which is never used with RSA.
  const char* digest_oid;
  const char* signature_oid;
};

// Identifiers of RFC 8017: the hashes from Appendix B.1, their signature
// algorithms from Appendix A.2.4. Signer infos made with SHA-1 name plain
// rsaEncryption, the digest encryption algorithm of PKCS #7 (RFC 2315 §9.2).
constexpr HashSelector kHashSelectors[] = {
    {NID_md5, "Hash algorithm:MD5", EVP_md5, "1.2.840.113549.2.5", "1.2.840.113549.1.1.4"},
    {NID_sha1, "Hash algorithm:SHA1", EVP_sha1, "1.3.14.3.2.26", kRsaEncryptionOid},
    {NID_sha256, "Hash algorithm:SHA256", EVP_sha256, "2.16.840.1.101.3.4.2.1", "1.2.840.113549.1.1.11"},
    {NID_sha384, "Hash algorithm:SHA384", EVP_sha384, "2.16.840.1.101.3.4.2.2", "1.2.840.113549.1.1.12"},
    {NID_sha512, "Hash algorithm:SHA512", EVP_sha512, "2.16.840.1.101.3.4.2.3", "1.2.840.113549.1.1.13"},
    {smx::NID_ChinaSM3, "Hash algorithm:SM3", smx::EVP_sm3, nullptr, nullptr},
};

// The stock ciphers are the library's method objects: each context fetches
// the implementation from the loaded providers when it is initialised and
// releases it with the context, so nothing fetched outlives a call or a stop
// of the kernel (RC4 comes from "legacy"). SM4-CBC is our own from "smx".
constexpr smkernel::CipherSelector kCipherSelectors[] = {
    {NID_rc4, "EVP_rc4", EVP_rc4, 16, 0, true, true, "Check RC4 key length.", "RC4_KEY_LEN != nKeyDataSize",
     "RC4_KEY_LEN != nbySymKeyDataSize"},
    {NID_des_ede3_ecb, "EVP_des_ede3_ecb", EVP_des_ede3_ecb, 24, 0, true, false, "Check 3DES_ECB key length.",
     "DES3_KEY_LEN != nKeyDataSize", nullptr},
    {NID_des_ede3_cbc, "EVP_des_ede3_cbc", EVP_des_ede3_cbc, 24, 8, true, true, "Check 3DES key length.",
     "DES3_KEY_LEN != nKeyDataSize", "DES3_KEY_LEN != nbySymKeyDataSize"},
    {NID_aes_256_ecb, "EVP_aes_256_ecb", EVP_aes_256_ecb, 32, 0, false, true, "Check AES key length.",
     nullptr, "32 != nbySymKeyDataSize"},
    {smx::NID_ChinaSM4_CBC, "NID_ChinaSM4_CBC", smx::EVP_sm4_cbc, 16, 16, false, true,
     "Check SM4 key length.", nullptr, "SM4_KEY_LEN != nbySymKeyDataSize"},
};

const HashSelector* FindHashSelector(int nid) {
  for (const HashSelector& row : kHashSelectors) {
    if (row.nid == nid) {
      return &row;
    }
  }
  return nullptr;
}

}  // namespace

namespace smkernel {

const CipherSelector* FindCipherSelector(int nid) {
  for (const CipherSelector& row : kCipherSelectors) {
    if (row.nid == nid) {
      return &row;
    }
  }
  return nullptr;
}

}  // namespace smkernel

extern "C" {

QUZO_RESULT GetEVPMDbyNID(int nHashNID, const EVP_MD** ppEvpMd) {
  const smkernel::KernelTrace trace("GetEVPMDbyNID");
  if (ppEvpMd == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG, "NULL == ppEvpMd");
  }
  const HashSelector* row = FindHashSelector(nHashNID);
  if (row == nullptr) {
    TRACE(TRACE_INFO, "Unsupported hash algorithm NID:%d", nHashNID);
    return trace.Failed("Invalid hash NID", QUZO_E_BAD_ALGID, "true");
  }
  TRACE(TRACE_INFO, "%s", row->trace_line);
  const EVP_MD* md = row->md();
  if (md == nullptr) {
    return trace.OpensslFailed(row->trace_line, QUZO_E_FAIL, "NULL == pEvpMd");
  }
  *ppEvpMd = md;
  return QUZO_OK;
}

QUZO_RESULT GetEVPCipherbyNID(int nSymAlgNID, const EVP_CIPHER** ppEvpCipher) {
  const smkernel::KernelTrace trace("GetEVPCipherbyNID");
  if (ppEvpCipher == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG, "NULL == ppEvpCipher");
  }
  const smkernel::CipherSelector* row = smkernel::FindCipherSelector(nSymAlgNID);
  if (row == nullptr) {
    return trace.Failed("Unsupported Algorithm.", QUZO_E_INVALIDARG, "true");
  }
  const EVP_CIPHER* cipher = row->cipher();
  if (cipher == nullptr) {
    return trace.OpensslFailed(row->step_label, QUZO_E_FAIL, "NULL == pEvpCipher");
  }
  // A stock method object (no provider yet) is only a name: its context
  // fetches the implementation at init. When no loaded provider has one (RC4
  // without "legacy"), say so here instead of failing later inside init.
  if (EVP_CIPHER_get0_provider(cipher) == nullptr) {
    smx::UniquePtr<EVP_CIPHER> fetched(EVP_CIPHER_fetch(nullptr, EVP_CIPHER_get0_name(cipher), nullptr));
    if (fetched == nullptr) {
      ERR_clear_error();
      return trace.Failed(row->step_label, QUZO_E_BAD_ALGID, "NULL == EVP_CIPHER_fetch()");
    }
  }
  trace.Ok(row->step_label);
  *ppEvpCipher = cipher;
  return QUZO_OK;
}

QUZO_RESULT GetAlgOIDbyHashNID(int nHashNID, char** ppszDigestOID, char** ppszSignatureOID, bool bAccurate) {
  const smkernel::KernelTrace trace("GetAlgOIDbyHashNID");
  if (ppszDigestOID == nullptr || ppszSignatureOID == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "NULL == ppszDigestOID || NULL == ppszSignatureOID");
  }
  const HashSelector* row = FindHashSelector(nHashNID);
  if (row == nullptr || row->digest_oid == nullptr) {
    TRACE(TRACE_ERROR, "The algorithm is not supported");
    return trace.Failed("Check hash NID", QUZO_E_BAD_ALGID, "true");
  }
  return trace.Guarded([&] {
    // Value-initialised: zeroed, so each text ends with its zero byte.
    std::unique_ptr<char[]> digest_oid(new char[ALG_OID_BUFFER_SIZE]());
    std::unique_ptr<char[]> signature_oid(new char[ALG_OID_BUFFER_SIZE]());
    trace.Ok("New memory");
    const char* signature = row->signature_oid;
    if (!bAccurate) {
      TRACE(TRACE_INFO, "User defines unaccurate digest encryption algorithm");
      signature = kRsaEncryptionOid;
    }
    std::snprintf(digest_oid.get(), ALG_OID_BUFFER_SIZE, "%s", row->digest_oid);
    std::snprintf(signature_oid.get(), ALG_OID_BUFFER_SIZE, "%s", signature);
    *ppszDigestOID = digest_oid.release();
    *ppszSignatureOID = signature_oid.release();
    return QUZO_OK;
  });
}

}  // extern "C"
