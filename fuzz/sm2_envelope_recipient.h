// The fixed recipient of the SM2 envelope fuzz target: an SM2 key derived
// from a label (d = SM3 of the label, by the package), a self-signed
// certificate for it with a subject key identifier and keyEncipherment, and
// its key container as the Base64 text a container file holds. The same on
// every run, so that seed envelopes made for it stay valid; made once per
// process with the package's EC and X.509 code. Aborts when a step fails.
#ifndef SMX_FUZZ_SM2_ENVELOPE_RECIPIENT_H_
#define SMX_FUZZ_SM2_ENVELOPE_RECIPIENT_H_

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "crypto/sm/common/unique_ptr.h"
#include "libs/smkernel/Base64Utility.h"
#include "libs/smkernel/SMFileCertOperations.h"

namespace smx::fuzz {

// The label is hashed with SM3 to give the private key d, so changing it changes the key, the
// certificate and the container together, and envelopes made for the old recipient no longer open.
inline constexpr char kEnvelopeRecipientLabel[] = "smx fuzz: SM2 envelope recipient";
// The container is encapsulated under this PIN, and the envelope target passes the same PIN when
// it opens that container.
inline constexpr char kEnvelopeRecipientPin[] = "fuzz-pin";

// cert_der holds the DER of the self-signed certificate. container_text holds the Base64 text of
// the container that EncapsulateSM2PFX builds from that certificate and d.
struct EnvelopeRecipient {
  std::vector<uint8_t> cert_der;
  std::string container_text;
};

namespace envelope_detail {

// Any failed step stops the process after naming the step, so a half-built recipient is never
// returned.
inline void Require(bool ok, const char* step) {
  if (!ok) {
    std::fprintf(stderr, "sm2 envelope recipient: %s\n", step);
    std::abort();
  }
}

inline EnvelopeRecipient MakeEnvelopeRecipient() {
  constexpr char kDefault[] = "provider=default";
  // d = SM3(label): below the order n but for a chance of about 2^-32.
  std::vector<uint8_t> d(32);
  unsigned int d_len = 0;
  // SM3 comes from the default provider. EVP_Digest writes 32 bytes into d and stores the length
  // in d_len.
  const UniquePtr<EVP_MD> sm3(EVP_MD_fetch(nullptr, "SM3", kDefault));
  Require(sm3 != nullptr && EVP_Digest(kEnvelopeRecipientLabel, std::strlen(kEnvelopeRecipientLabel),
                                       d.data(), &d_len, sm3.get(), nullptr) == 1,
          "SM3");
  const UniquePtr<EC_GROUP> group(EC_GROUP_new_by_curve_name(NID_sm2));
  const UniquePtr<BIGNUM> priv(BN_bin2bn(d.data(), static_cast<int>(d.size()), nullptr));
  // A d that is not below n is refused with an abort rather than reduced, so the key stays exactly
  // SM3(label).
  Require(group != nullptr && priv != nullptr && BN_cmp(priv.get(), EC_GROUP_get0_order(group.get())) < 0,
          "private key");
  const UniquePtr<EC_POINT> pub(EC_POINT_new(group.get()));
  std::vector<uint8_t> pub_octets(65);
  // The public key is d·G, since EC_POINT_mul is given only the generator scalar. Uncompressed, it
  // is 04 || X || Y, which is 1 + 32 + 32 = 65 octets. point2oct returns the length it wrote, and
  // that length must be exactly 65.
  Require(pub != nullptr &&
              EC_POINT_mul(group.get(), pub.get(), priv.get(), nullptr, nullptr, nullptr) == 1 &&
              EC_POINT_point2oct(group.get(), pub.get(), POINT_CONVERSION_UNCOMPRESSED, pub_octets.data(),
                                 pub_octets.size(), nullptr) == pub_octets.size(),
          "public key");

  OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
  Require(builder != nullptr, "OSSL_PARAM_BLD_new");
  Require(OSSL_PARAM_BLD_push_utf8_string(builder, OSSL_PKEY_PARAM_GROUP_NAME, "SM2", 0) == 1 &&
              OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_PRIV_KEY, priv.get()) == 1 &&
              OSSL_PARAM_BLD_push_octet_string(builder, OSSL_PKEY_PARAM_PUB_KEY, pub_octets.data(),
                                               pub_octets.size()) == 1,
          "key parameters");
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(builder);
  OSSL_PARAM_BLD_free(builder);
  Require(params != nullptr, "OSSL_PARAM_BLD_to_param");
  const UniquePtr<EVP_PKEY_CTX> key_ctx(EVP_PKEY_CTX_new_from_name(nullptr, "SM2", kDefault));
  EVP_PKEY* made = nullptr;
  // EVP_PKEY_KEYPAIR imports both the private scalar and the public point from params.
  const bool key_ok = key_ctx != nullptr && EVP_PKEY_fromdata_init(key_ctx.get()) == 1 &&
                      EVP_PKEY_fromdata(key_ctx.get(), &made, EVP_PKEY_KEYPAIR, params) == 1;
  // params is freed before key_ok is checked, so it is released whichever way the import went.
  OSSL_PARAM_free(params);
  Require(key_ok, "EVP_PKEY_fromdata");
  const UniquePtr<EVP_PKEY> pkey(made);

  const UniquePtr<X509> cert(X509_new());
  // The certificate is version 3 with serial 1. It is valid from the current time until 86400 ×
  // 365 seconds later.
  Require(cert != nullptr && X509_set_version(cert.get(), X509_VERSION_3) == 1 &&
              ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1) == 1 &&
              X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0) != nullptr &&
              X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400L * 365) != nullptr &&
              X509_set_pubkey(cert.get(), pkey.get()) == 1,
          "certificate fields");
  X509_NAME* name = X509_get_subject_name(cert.get());
  // The subject name also becomes the issuer name, which makes the certificate self-signed.
  Require(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>("SM2 envelope fuzz"), -1, -1,
                                     0) == 1 &&
              X509_set_issuer_name(cert.get(), name) == 1,
          "certificate name");
  X509V3_CTX v3;
  X509V3_set_ctx_nodb(&v3);
  // The certificate is given as both issuer and subject. The "hash" subject key identifier is then
  // computed from this certificate's own public key, which X509_set_pubkey has already set.
  X509V3_set_ctx(&v3, cert.get(), cert.get(), nullptr, nullptr, 0);
  for (const auto& [nid, value] : {std::pair<int, const char*>{NID_subject_key_identifier, "hash"},
                                   std::pair<int, const char*>{NID_key_usage, "critical,keyEncipherment"}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
    // X509_add_ext stores a copy of the extension, so each loop iteration frees its own extension.
    Require(ext != nullptr && X509_add_ext(cert.get(), ext, -1) == 1, "certificate extension");
    X509_EXTENSION_free(ext);
  }
  const UniquePtr<EVP_MD_CTX> sign_ctx(EVP_MD_CTX_new());
  // The certificate is signed with SM3 under the same SM2 key it certifies.
  Require(sign_ctx != nullptr &&
              EVP_DigestSignInit_ex(sign_ctx.get(), nullptr, "SM3", nullptr, kDefault, pkey.get(), nullptr) ==
                  1 &&
              X509_sign_ctx(cert.get(), sign_ctx.get()) > 0,
          "certificate signature");
  unsigned char* der = nullptr;
  // With der null, i2d_X509 allocates the buffer, which is copied and then released with
  // OPENSSL_free.
  const int der_len = i2d_X509(cert.get(), &der);
  Require(der_len > 0, "i2d_X509");
  EnvelopeRecipient recipient;
  recipient.cert_der.assign(der, der + der_len);
  OPENSSL_free(der);

  u8* container = nullptr;
  int container_len = 0;
  Require(EncapsulateSM2PFX(recipient.cert_der.data(), static_cast<int>(recipient.cert_der.size()), d.data(),
                            static_cast<int>(d.size()), kEnvelopeRecipientPin, &container,
                            &container_len) == QUZO_OK,
          "EncapsulateSM2PFX");
  // The container buffer is released with delete[], as Take does in the container target.
  const std::unique_ptr<u8[]> container_owner(container);
  char* text = nullptr;
  int text_len = 0;
  Require(Base64EncodeEx(container, container_len, &text, &text_len, ATL_BASE64_FLAG_NONE) == QUZO_OK,
          "Base64EncodeEx");
  const std::unique_ptr<char[]> text_owner(text);
  // Only text_len characters are kept.
  recipient.container_text.assign(text, static_cast<size_t>(text_len));
  return recipient;
}

}  // namespace envelope_detail

inline const EnvelopeRecipient& GetEnvelopeRecipient() {
  // The function-local static is initialised once, even under concurrent calls, and is never
  // deleted, so the reference stays valid until the process exits.
  static const EnvelopeRecipient* recipient = new EnvelopeRecipient(envelope_detail::MakeEnvelopeRecipient());
  return *recipient;
}

}  // namespace smx::fuzz

#endif  // SMX_FUZZ_SM2_ENVELOPE_RECIPIENT_H_
