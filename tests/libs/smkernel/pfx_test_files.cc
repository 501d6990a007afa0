/*
 * Builds and alters PKCS#12 (PFX) files with the crypto library, for tests that read them back.
 * BuildPfx turns each requested PfxSafe into a list of certificate bags and an optional
 * AES-256-CBC encrypted key bag, stores it as a plain or encrypted safe, and Pack joins the safes
 * and adds a SHA-256 MAC under the fixture password. BuildScryptPfx does the same with one key bag
 * under scrypt-based PBES2, whose parameters are either real or only written over random octets.
 * RetypeAuthSafe, RetypePlainSafes and SetPbeCount then rewrite parts of an existing encoding.
 * DecodePfx and EncodePfx convert between DER and the library's PKCS12 object.
 */
#include "tests/libs/smkernel/pfx_test_files.h"

#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

#include "tests/libs/smkernel/trace_recorder.h"
#include "tests/support/free_with.h"
#include "tests/support/package_der.h"
#include "tests/support/pki_fixtures.h"

namespace smkernel::test {
namespace {

using smx::UniquePtr;
using smx::test::kPkiP12Password;
using Pbe2Param = smx::test::OwnedPtr<PBE2PARAM, PBE2PARAM_free>;
using Pbkdf2Param = smx::test::OwnedPtr<PBKDF2PARAM, PBKDF2PARAM_free>;
using PbeParam = smx::test::OwnedPtr<PBEPARAM, PBEPARAM_free>;
using P8Info = smx::test::OwnedPtr<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>;
using Algor = smx::test::OwnedPtr<X509_ALGOR, X509_ALGOR_free>;
using Sig = smx::test::OwnedPtr<X509_SIG, X509_SIG_free>;
// Frees every element and then the stack itself.
void FreeSequenceAny(ASN1_SEQUENCE_ANY* s) { sk_ASN1_TYPE_pop_free(s, ASN1_TYPE_free); }
using SequenceAny = smx::test::OwnedPtr<ASN1_SEQUENCE_ANY, FreeSequenceAny>;

// kNone adds nothing. kChain adds end entity, CA and root in that order, and any other value puts
// the end entity last. On failure, bags added earlier stay in *bags for the caller to free.
bool AddCerts(STACK_OF(PKCS12_SAFEBAG) * *bags, PfxCerts certs) {
  if (certs == PfxCerts::kNone) return true;
  const char* const chain[] = {"rsa_ee.der", "rsa_ca.der", "rsa_root.der"};
  const char* const ee_last[] = {"rsa_ca.der", "rsa_root.der", "rsa_ee.der"};
  for (const char* name : certs == PfxCerts::kChain ? chain : ee_last) {
    const UniquePtr<X509> cert = smx::test::PkiCert(name);
    if (cert == nullptr || PKCS12_add_cert(bags, cert.get()) == nullptr) return false;
  }
  return true;
}

// Safes (and the bags of each) are handed to the package's add functions,
// which take ownership of nothing they are given.
PfxBytes Pack(STACK_OF(PKCS7) * safes, int mac_iterations) {
  // The MAC uses a random salt of the library's default length, and the -1 password length means
  // the password is read up to its terminator. An empty result means failure.
  const UniquePtr<PKCS12> p12(PKCS12_add_safes(safes, 0));
  if (p12 == nullptr ||
      PKCS12_set_mac(p12.get(), kPkiP12Password, -1, nullptr, 0, mac_iterations, EVP_sha256()) != 1) {
    return {};
  }
  return EncodePfx(p12.get());
}

// ContentInfo ::= SEQUENCE { contentType, [0] content } (RFC 5652 §3) with
// its type made sm-pkcs7-data (1.2.156.10197.6.1.4.2.1), through the
// package's SEQUENCE OF ANY.
PfxBytes RetypeContentInfo(const PfxBytes& der) {
  const unsigned char* p = der.data();
  // Read as a SEQUENCE OF ANY, so the [0] content is carried over as encoded and only the first
  // element, the type OID, is replaced.
  const SequenceAny content_info(d2i_ASN1_SEQUENCE_ANY(nullptr, &p, static_cast<long>(der.size())));
  if (content_info == nullptr || sk_ASN1_TYPE_num(content_info.get()) < 1) return {};
  // ASN1_TYPE_set frees the old value and takes the new object.
  ASN1_TYPE_set(sk_ASN1_TYPE_value(content_info.get(), 0), V_ASN1_OBJECT,
                OBJ_txt2obj("1.2.156.10197.6.1.4.2.1", 1));
  unsigned char* out = nullptr;
  const int len = i2d_ASN1_SEQUENCE_ANY(content_info.get(), &out);
  // A failed encoding (negative len) gives an empty result, the failure signal every builder here
  // uses.
  PfxBytes result(out, out + (len > 0 ? len : 0));
  OPENSSL_free(out);
  return result;
}

}  // namespace

UniquePtr<PKCS12> DecodePfx(const PfxBytes& der) {
  const unsigned char* p = der.data();
  return UniquePtr<PKCS12>(d2i_PKCS12(nullptr, &p, static_cast<long>(der.size())));
}

PfxBytes EncodePfx(PKCS12* p12) { return smx::test::PackageDer(i2d_PKCS12, p12); }

// For PBES2, the PBKDF2 parameters nested in keyfunc are unpacked, given the new count and packed
// again before the outer PBE2PARAM is packed, so the outer one carries the new inner one. Any
// other algorithm is read as a plain PBEPARAM. A PBES2 key function other than PBKDF2 fails to
// unpack, and the result is false.
bool SetPbeCount(X509_ALGOR* alg, int64_t count) {
  if (OBJ_obj2nid(alg->algorithm) == NID_pbes2) {
    Pbe2Param pbe2(
        static_cast<PBE2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), alg->parameter)));
    if (pbe2 == nullptr) return false;
    Pbkdf2Param kdf(static_cast<PBKDF2PARAM*>(
        ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), pbe2->keyfunc->parameter)));
    if (kdf == nullptr || ASN1_INTEGER_set_int64(kdf->iter, count) != 1) return false;
    // The old parameter is freed and cleared so that packing writes a new ASN1_TYPE instead of
    // reusing it.
    ASN1_TYPE_free(pbe2->keyfunc->parameter);
    pbe2->keyfunc->parameter = nullptr;
    if (ASN1_TYPE_pack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), kdf.get(), &pbe2->keyfunc->parameter) == nullptr)
      return false;
    ASN1_TYPE_free(alg->parameter);
    alg->parameter = nullptr;
    return ASN1_TYPE_pack_sequence(ASN1_ITEM_rptr(PBE2PARAM), pbe2.get(), &alg->parameter) != nullptr;
  }
  PbeParam pbe(static_cast<PBEPARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBEPARAM), alg->parameter)));
  if (pbe == nullptr || ASN1_INTEGER_set_int64(pbe->iter, count) != 1) return false;
  ASN1_TYPE_free(alg->parameter);
  alg->parameter = nullptr;
  return ASN1_TYPE_pack_sequence(ASN1_ITEM_rptr(PBEPARAM), pbe.get(), &alg->parameter) != nullptr;
}

// Reads the unencrypted PEM key with no password callback. Null on any failure.
UniquePtr<EVP_PKEY> PkiRsaKey() {
  const PfxBytes pem = smx::test::PkiBytes("rsa_ee.key.pem");
  const UniquePtr<BIO> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return UniquePtr<EVP_PKEY>(bio == nullptr ? nullptr
                                            : PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

// A safe with key_iterations 0 gets no key, and one with iterations 0 is stored unencrypted (-1).
// Otherwise both use AES-256-CBC with their own count. On any failure, the safes built so far are
// freed.
PfxBytes BuildPfx(const std::vector<PfxSafe>& safes_wanted, int mac_iterations) {
  const UniquePtr<EVP_PKEY> key = PkiRsaKey();
  if (key == nullptr) return {};
  STACK_OF(PKCS7)* raw_safes = nullptr;
  for (const PfxSafe& wanted : safes_wanted) {
    STACK_OF(PKCS12_SAFEBAG)* raw_bags = nullptr;
    bool ok = AddCerts(&raw_bags, wanted.certs);
    if (ok && wanted.key_iterations != 0) {
      ok = PKCS12_add_key(&raw_bags, key.get(), 0, wanted.key_iterations, NID_aes_256_cbc, kPkiP12Password) !=
           nullptr;
    }
    // An empty safe holds an empty SafeContents.
    if (ok && raw_bags == nullptr) raw_bags = sk_PKCS12_SAFEBAG_new_null();
    // The bags are freed at the end of each pass, since the add functions keep no pointer to them.
    const Bags bags(raw_bags);
    ok = ok && bags != nullptr &&
         PKCS12_add_safe(&raw_safes, bags.get(), wanted.iterations == 0 ? -1 : NID_aes_256_cbc,
                         wanted.iterations, kPkiP12Password) == 1;
    if (!ok) {
      Safes drop(raw_safes);
      return {};
    }
  }
  const Safes safes(raw_safes);
  return Pack(safes.get(), mac_iterations);
}

PfxBytes BuildScryptPfx(uint64_t n, uint64_t r, uint64_t p, bool real) {
  const UniquePtr<EVP_PKEY> key = PkiRsaKey();
  if (key == nullptr) return {};
  P8Info p8inf(EVP_PKEY2PKCS8(key.get()));
  if (p8inf == nullptr) return {};
  Sig p8;
  if (real) {
    // The null salt makes the library pick a random one. PKCS8_set0_pbe owns alg only once it
    // succeeds, so alg is released afterwards.
    Algor alg(PKCS5_pbe2_set_scrypt(EVP_aes_256_cbc(), nullptr, 0, nullptr, n, r, p));
    if (alg == nullptr) return {};
    p8.reset(PKCS8_set0_pbe(kPkiP12Password, -1, p8inf.get(), alg.get()));
    if (p8 == nullptr) return {};
    alg.release();  // now p8's
  } else {
    // The parameters are written as they are, with a random salt and IV, over
    // 1,200 random octets (about an RSA-2048 key's length): no derivation
    // checks them here.
    X509_ALGOR* alg = nullptr;
    ASN1_OCTET_STRING* data = nullptr;
    // The first 16 octets become the salt and the next 16 the IV, and all 1200 are also the
    // ciphertext.
    uint8_t noise[1200];
    p8.reset(X509_SIG_new());
    if (p8 == nullptr || RAND_bytes(noise, sizeof(noise)) != 1) return {};
    X509_SIG_getm(p8.get(), &alg, &data);
    SCRYPT_PARAMS* params = SCRYPT_PARAMS_new();
    PBE2PARAM* pbe2 = PBE2PARAM_new();
    ASN1_OCTET_STRING* iv = ASN1_OCTET_STRING_new();
    // iv is set to null right after X509_ALGOR_set0 has taken it, so the free below cannot release
    // it twice. params and pbe2 are only packed into new encodings, so they are always freed here.
    const bool ok =
        params != nullptr && pbe2 != nullptr && iv != nullptr &&
        ASN1_OCTET_STRING_set(iv, noise + 16, 16) == 1 &&
        ASN1_OCTET_STRING_set(params->salt, noise, 16) == 1 &&
        ASN1_INTEGER_set_uint64(params->costParameter, n) == 1 &&
        ASN1_INTEGER_set_uint64(params->blockSize, r) == 1 &&
        ASN1_INTEGER_set_uint64(params->parallelizationParameter, p) == 1 &&
        X509_ALGOR_set0(pbe2->keyfunc, OBJ_nid2obj(NID_id_scrypt), V_ASN1_UNDEF, nullptr) == 1 &&
        ASN1_TYPE_pack_sequence(ASN1_ITEM_rptr(SCRYPT_PARAMS), params, &pbe2->keyfunc->parameter) !=
            nullptr &&
        X509_ALGOR_set0(pbe2->encryption, OBJ_nid2obj(NID_aes_256_cbc), V_ASN1_OCTET_STRING, iv) == 1 &&
        (iv = nullptr, true) && X509_ALGOR_set0(alg, OBJ_nid2obj(NID_pbes2), V_ASN1_UNDEF, nullptr) == 1 &&
        ASN1_TYPE_pack_sequence(ASN1_ITEM_rptr(PBE2PARAM), pbe2, &alg->parameter) != nullptr &&
        ASN1_OCTET_STRING_set(data, noise, sizeof(noise)) == 1;
    ASN1_OCTET_STRING_free(iv);
    SCRYPT_PARAMS_free(params);
    PBE2PARAM_free(pbe2);
    if (!ok) return {};
  }
  // create0 takes p8 only on success, so p8 is released just after that.
  PKCS12_SAFEBAG* key_bag = PKCS12_SAFEBAG_create0_pkcs8(p8.get());
  if (key_bag == nullptr) return {};
  p8.release();  // now the bag's
  Bags key_bags(sk_PKCS12_SAFEBAG_new_null());
  if (key_bags == nullptr || sk_PKCS12_SAFEBAG_push(key_bags.get(), key_bag) <= 0) {
    PKCS12_SAFEBAG_free(key_bag);
    return {};
  }
  STACK_OF(PKCS12_SAFEBAG)* raw_certs = nullptr;
  const bool certs_ok = AddCerts(&raw_certs, PfxCerts::kChain);
  const Bags certs(raw_certs);
  STACK_OF(PKCS7)* raw_safes = nullptr;
  // The key safe is stored unencrypted because its bag is already encrypted. The certificate safe
  // uses AES-256-CBC with 2048 iterations, the same count Pack gets for the MAC.
  const bool ok = certs_ok && PKCS12_add_safe(&raw_safes, key_bags.get(), -1, 0, nullptr) == 1 &&
                  PKCS12_add_safe(&raw_safes, certs.get(), NID_aes_256_cbc, 2048, kPkiP12Password) == 1;
  const Safes safes(raw_safes);
  return ok ? Pack(safes.get(), 2048) : PfxBytes();
}

// The outer PFX is read as a SEQUENCE OF ANY whose second element is the authSafe ContentInfo.
// Only that ContentInfo's type is rewritten, and the MAC data is written back as it was.
PfxBytes RetypeAuthSafe(const PfxBytes& pfx) {
  const unsigned char* p = pfx.data();
  const SequenceAny outer(d2i_ASN1_SEQUENCE_ANY(nullptr, &p, static_cast<long>(pfx.size())));
  if (outer == nullptr || sk_ASN1_TYPE_num(outer.get()) < 2) return {};
  ASN1_TYPE* auth_safe = sk_ASN1_TYPE_value(outer.get(), 1);
  // For V_ASN1_SEQUENCE, value.sequence holds the SEQUENCE's whole DER encoding, which is what
  // RetypeContentInfo parses.
  if (auth_safe->type != V_ASN1_SEQUENCE) return {};
  const ASN1_STRING* old = auth_safe->value.sequence;
  const PfxBytes inner = RetypeContentInfo(
      PfxBytes(ASN1_STRING_get0_data(old), ASN1_STRING_get0_data(old) + ASN1_STRING_length(old)));
  if (inner.empty() ||
      ASN1_STRING_set(auth_safe->value.sequence, inner.data(), static_cast<int>(inner.size())) != 1) {
    return {};
  }
  return smx::test::PackageDer(i2d_ASN1_SEQUENCE_ANY, outer.get());
}

// Only safes of plain data type are retyped, and encrypted ones are kept. The authSafe is then
// packed again and given a new MAC with 2048 iterations.
PfxBytes RetypePlainSafes(const PfxBytes& pfx) {
  UniquePtr<PKCS12> p12 = DecodePfx(pfx);
  if (p12 == nullptr) return {};
  const Safes safes(PKCS12_unpack_authsafes(p12.get()));
  if (safes == nullptr) return {};
  for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
    PKCS7* safe = sk_PKCS7_value(safes.get(), i);
    if (OBJ_obj2nid(safe->type) != NID_pkcs7_data) continue;
    const PfxBytes retyped = RetypeContentInfo(smx::test::PackageDer(i2d_PKCS7, safe));
    const unsigned char* q = retyped.data();
    PKCS7* wire = d2i_PKCS7(nullptr, &q, static_cast<long>(retyped.size()));
    if (wire == nullptr) return {};
    // The old safe is freed before its slot takes the decoded one, which the stack then owns.
    PKCS7_free(safe);
    sk_PKCS7_set(safes.get(), i, wire);
  }
  if (PKCS12_pack_authsafes(p12.get(), safes.get()) != 1 ||
      PKCS12_set_mac(p12.get(), kPkiP12Password, -1, nullptr, 0, 2048, EVP_sha256()) != 1) {
    return {};
  }
  return EncodePfx(p12.get());
}

// The texts of all trace records, joined in their order with nothing between them.
std::string TraceText() {
  std::string all;
  for (const TraceRecord& r : TraceRecords()) all += r.text;
  return all;
}

}  // namespace smkernel::test
