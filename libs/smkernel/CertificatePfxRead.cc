// Reading a PKCS#12 file within its work budget (CertificatePfx.h): every
// derivation is charged before it runs, and each encrypted safe is decrypted
// once, its bags both checked and handed out.
#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <memory>
#include <vector>

#include "crypto/sm/common/unique_ptr.h"
#include "libs/smkernel/CertificatePfx.h"
#include "libs/smkernel/RSAPrivateKeyReader.h"
#include "libs/smkernel/SMPkcs12.h"

namespace smkernel {
namespace {

static_assert(kMaxPkcs12Iterations == 1000000 && kMaxPfxWork == 4000000, "the reasons below name the bounds");

struct SafeStackDeleter {
  void operator()(STACK_OF(PKCS7) * safes) const { sk_PKCS7_pop_free(safes, ::PKCS7_free); }
};
struct BagStackDeleter {
  void operator()(STACK_OF(PKCS12_SAFEBAG) * bags) const {
    sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
  }
};
using SafeStack = std::unique_ptr<STACK_OF(PKCS7), SafeStackDeleter>;
using BagStack = std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), BagStackDeleter>;

// The trace of one read: the caller's, or none.
class Steps {
 public:
  explicit Steps(const KernelTrace* trace) : trace_(trace) {}

  void Ok(const char* step, SourceLocation where = SourceLocation::current()) const {
    if (trace_ != nullptr) trace_->Ok(step, where);
  }
  PfxRead Stop(PfxRead read, const char* step, const char* reason,
               SourceLocation where = SourceLocation::current()) const {
    if (trace_ != nullptr) trace_->Failed(step, PfxReadCode(read), reason, where);
    return read;
  }
  PfxRead StopOpenssl(PfxRead read, const char* step, const char* reason,
                      SourceLocation where = SourceLocation::current()) const {
    if (trace_ != nullptr) trace_->OpensslFailed(step, PfxReadCode(read), reason, where);
    return read;
  }

  // The line of a charge that stopped; kOk passes.
  PfxRead Refused(PfxRead read, SourceLocation where = SourceLocation::current()) const {
    switch (read) {
      case PfxRead::kMacOverBound:
        return Stop(read, "Check iteration count", "nMacIterations > 1000000", where);
      case PfxRead::kPbeOverBound:
        return Stop(read, "Check iteration count", "nPbeIterations > 1000000", where);
      case PfxRead::kOverBudget:
        return Stop(read, "Check work budget", "nPfxWork > 4000000", where);
      default:
        return read;
    }
  }

 private:
  const KernelTrace* trace_;
};

// The MAC checked as `mode` says; on success *password is the one that
// verified (the package's parse may swap a NULL and an empty one).
PfxRead VerifyMac(PKCS12* p12, PfxMac mode, const char** password, PfxWorkBudget* budget,
                  const Steps& steps) {
  const char* given = *password;
  if (mode == PfxMac::kRequired || (given != nullptr && given[0] != '\0')) {
    if (PKCS12_verify_mac(p12, given, -1) != 1) {
      return steps.StopOpenssl(PfxRead::kMacFailed, "PKCS12_verify_mac", "1 != nResult");
    }
  } else if (PKCS12_mac_present(p12) != 1 || PKCS12_verify_mac(p12, nullptr, 0) == 1) {
    *password = nullptr;
  } else {
    // A second derivation of the MAC key: charged like the first.
    if (const PfxRead read = ChargeMac(p12, budget); read != PfxRead::kOk) return steps.Refused(read);
    if (PKCS12_verify_mac(p12, "", 0) != 1) {
      return steps.StopOpenssl(PfxRead::kMacFailed, "PKCS12_verify_mac", "1 != nResult");
    }
    *password = "";
  }
  steps.Ok("PKCS12_verify_mac");
  return PfxRead::kOk;
}

// A string attribute of `bag`, as the package's parse reads friendlyName and
// localKeyID; NULL when absent or not a string.
const ASN1_STRING* StringAttribute(const PKCS12_SAFEBAG* bag, int nid) {
  const ASN1_TYPE* attribute = PKCS12_SAFEBAG_get0_attr(bag, nid);
  if (attribute == nullptr || attribute->type == V_ASN1_BOOLEAN || attribute->type == V_ASN1_NULL ||
      attribute->type == V_ASN1_OBJECT) {
    return nullptr;
  }
  return attribute->value.asn1_string;
}

// The certificate of a certificate bag holding an X.509 certificate, with
// the bag's localKeyID as its key id and its friendlyName as its alias.
smx::UniquePtr<X509> BagCertificate(const PKCS12_SAFEBAG* bag) {
  smx::UniquePtr<X509> cert(PKCS12_SAFEBAG_get1_cert(bag));
  if (cert == nullptr) return nullptr;
  if (const ASN1_STRING* id = StringAttribute(bag, NID_localKeyID);
      id != nullptr && X509_keyid_set1(cert.get(), ASN1_STRING_get0_data(id), ASN1_STRING_length(id)) != 1) {
    return nullptr;
  }
  if (const ASN1_STRING* name = StringAttribute(bag, NID_friendlyName); name != nullptr) {
    unsigned char* utf8 = nullptr;
    const int len = ASN1_STRING_to_UTF8(&utf8, name);
    if (len >= 0) {
      const int set = X509_alias_set1(cert.get(), utf8, len);
      OPENSSL_free(utf8);
      if (set != 1) return nullptr;
    }
  }
  return cert;
}

// What the bags hand out, in the package's order: the first key bag's key,
// each X.509 certificate bag's certificate.
class BagReader {
 public:
  BagReader(const char* password, bool want_key, bool want_certs, const Steps& steps, PfxContents* out)
      : password_(password), want_key_(want_key), want_certs_(want_certs), steps_(steps), out_(out) {}

  PfxRead Read(const STACK_OF(PKCS12_SAFEBAG) * bags, int depth) {
    if (depth > kMaxSafeDepth) return steps_.Refused(PfxRead::kPbeOverBound);
    for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
      if (const PfxRead read = ReadBag(sk_PKCS12_SAFEBAG_value(bags, i), depth); read != PfxRead::kOk) {
        return read;
      }
    }
    return PfxRead::kOk;
  }

 private:
  PfxRead ReadBag(const PKCS12_SAFEBAG* bag, int depth) {
    switch (PKCS12_SAFEBAG_get_nid(bag)) {
      case NID_keyBag:
        if (!want_key_ || out_->key != nullptr) return PfxRead::kOk;
        out_->key = Pkcs8PrivateKey(PKCS12_SAFEBAG_get0_p8inf(bag));
        if (out_->key == nullptr) {
          return steps_.StopOpenssl(PfxRead::kContentFailed, "EVP_PKCS82PKEY", "NULL == pEvpPrivKey");
        }
        return PfxRead::kOk;
      case NID_pkcs8ShroudedKeyBag: {
        if (!want_key_ || out_->key != nullptr) return PfxRead::kOk;
        const smx::UniquePtr<PKCS8_PRIV_KEY_INFO> p8(PKCS12_decrypt_skey(bag, password_, -1));
        if (p8 == nullptr) {
          return steps_.StopOpenssl(PfxRead::kContentFailed, "PKCS12_decrypt_skey", "NULL == pP8");
        }
        steps_.Ok("PKCS12_decrypt_skey");
        out_->key = Pkcs8PrivateKey(p8.get());
        if (out_->key == nullptr) {
          return steps_.StopOpenssl(PfxRead::kContentFailed, "EVP_PKCS82PKEY", "NULL == pEvpPrivKey");
        }
        return PfxRead::kOk;
      }
      case NID_certBag: {
        if (!want_certs_ || PKCS12_SAFEBAG_get_bag_nid(bag) != NID_x509Certificate) return PfxRead::kOk;
        smx::UniquePtr<X509> cert = BagCertificate(bag);
        if (cert == nullptr || sk_X509_push(out_->certs.get(), cert.get()) <= 0) {
          return steps_.StopOpenssl(PfxRead::kContentFailed, "PKCS12_SAFEBAG_get1_cert", "NULL == pX509");
        }
        cert.release();
        return PfxRead::kOk;
      }
      case NID_safeContentsBag:
        return Read(PKCS12_SAFEBAG_get0_safes(bag), depth + 1);
      default:
        return PfxRead::kOk;
    }
  }

  const char* password_;
  bool want_key_;
  bool want_certs_;
  const Steps& steps_;
  PfxContents* out_;
};

}  // namespace

QUZO_RESULT PfxReadCode(PfxRead read) {
  switch (read) {
    case PfxRead::kOk:
      return QUZO_OK;
    case PfxRead::kContentFailed:
      return QUZO_E_BAD_ASN1;
    default:
      return QUZO_E_FAIL;
  }
}

PfxRead ReadPfx(PKCS12* p12, const char* password, PfxMac mac, bool want_key, bool want_certs,
                const KernelTrace* trace, PfxContents* out) {
  const Steps steps(trace);
  PfxWorkBudget budget;
  // Before the MAC: everything that shows without the password is charged,
  // so a file over the budget by those alone derives nothing.
  const SafeStack safes(smx::PKCS12_unpack_authsafes(p12));
  const int num_safes = safes == nullptr ? 0 : sk_PKCS7_num(safes.get());
  std::vector<BagStack> bags(static_cast<size_t>(num_safes));
  bool bags_ok = true;
  if (const PfxRead read = ChargeMac(p12, &budget); read != PfxRead::kOk) return steps.Refused(read);
  for (int i = 0; i < num_safes; ++i) {
    const PKCS7* safe = sk_PKCS7_value(safes.get(), i);
    BagStack& safe_bags = bags[static_cast<size_t>(i)];
    PfxRead read = PfxRead::kOk;
    if (OBJ_obj2nid(safe->type) == NID_pkcs7_data) {
      safe_bags.reset(PKCS12_unpack_p7data(const_cast<PKCS7*>(safe)));
      if (safe_bags == nullptr) {
        bags_ok = false;
        break;
      }
      read = ChargeKeyBags(safe_bags.get(), &budget);
    } else {
      read = ChargeEncryptedSafe(safe, &budget);
    }
    if (read != PfxRead::kOk) return steps.Refused(read);
  }
  if (const PfxRead read = VerifyMac(p12, mac, &password, &budget, steps); read != PfxRead::kOk) return read;
  // Content that does not unpack fails here, after the MAC, as the
  // package's parse fails it.
  if (safes == nullptr) {
    return steps.StopOpenssl(PfxRead::kContentFailed, "PKCS12_unpack_authsafes", "NULL == pSafes");
  }
  if (!bags_ok) {
    return steps.StopOpenssl(PfxRead::kContentFailed, "PKCS12_unpack_p7data", "NULL == pBags");
  }
  // Each encrypted safe once; the key bags it holds are charged before any
  // of them is decrypted.
  for (int i = 0; i < num_safes; ++i) {
    PKCS7* safe = sk_PKCS7_value(safes.get(), i);
    if (OBJ_obj2nid(safe->type) != NID_pkcs7_encrypted) continue;
    BagStack& safe_bags = bags[static_cast<size_t>(i)];
    safe_bags.reset(PKCS12_unpack_p7encdata(safe, password, -1));
    if (safe_bags == nullptr) {
      return steps.StopOpenssl(PfxRead::kContentFailed, "PKCS12_unpack_p7encdata", "NULL == pBags");
    }
    steps.Ok("PKCS12_unpack_p7encdata");
    if (const PfxRead read = ChargeKeyBags(safe_bags.get(), &budget); read != PfxRead::kOk) {
      return steps.Refused(read);
    }
  }
  steps.Ok("Check work budget");
  PfxContents contents;
  contents.certs.reset(sk_X509_new_null());
  if (contents.certs == nullptr)
    return steps.Stop(PfxRead::kContentFailed, "sk_X509_new_null", "NULL == pCerts");
  BagReader reader(password, want_key, want_certs, steps, &contents);
  for (const BagStack& safe_bags : bags) {
    // Safes of other content types are skipped, as the package skips them.
    if (safe_bags == nullptr) continue;
    if (const PfxRead read = reader.Read(safe_bags.get(), 0); read != PfxRead::kOk) return read;
  }
  *out = std::move(contents);
  return PfxRead::kOk;
}

bool SplitPfxCertificates(EVP_PKEY* key, X509Stack certs, X509** cert, STACK_OF(X509) * *ca) {
  while (sk_X509_num(certs.get()) > 0) {
    smx::UniquePtr<X509> x(sk_X509_shift(certs.get()));
    if (key != nullptr && cert != nullptr && *cert == nullptr) {
      ERR_set_mark();
      const bool match = X509_check_private_key(x.get(), key) == 1;
      ERR_pop_to_mark();
      if (match) {
        *cert = x.release();
        continue;
      }
    }
    if (ca == nullptr) continue;
    if (*ca == nullptr) *ca = sk_X509_new_null();
    if (*ca == nullptr || sk_X509_push(*ca, x.get()) <= 0) return false;
    x.release();
  }
  return true;
}

}  // namespace smkernel
