/*
 * Builds SM2 test parties and reads fields out of the package's DER envelopes for tests. Each
 * party is made once. The openssl command line generates an SM2 key and a self-signed SM3
 * certificate under a chosen extension section. The key and certificate are read back as DER, a
 * 32-byte private scalar and an EVP_PKEY, then wrapped by EncapsulateSM2PFX into Base64 container
 * text. GetParty caches parties behind a mutex. PackageElementAt walks DER by child index through
 * ReadElement, and PackageOpenEnvelope uses it to pull out the wrapped key, IV and content, unwrap
 * the key with the party's SM2 key and run SM4-CBC over the content.
 */
#include "tests/libs/smkernel/sm2_envelope_test_util.h"

#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/core_names.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "libs/smkernel/Base64Utility.h"
#include "libs/smkernel/SMFileCertOperations.h"
#include "tests/crypto/sm/sm2/sm2_test_util.h"
#include "tests/support/openssl_fixtures.h"

namespace smkernel::test {
namespace {

// Property query handed to OpenSSL loaders and to PackageCipher so the default provider serves
// them.
constexpr char kDefault[] = "provider=default";

// Extension sections for `openssl req -x509 -extensions NAME`.
constexpr char kConfig[] =
    "[req]\n"
    "distinguished_name = dn\n"
    "[dn]\n"
    "[enc]\n"
    "subjectKeyIdentifier = hash\n"
    "keyUsage = critical, keyEncipherment, dataEncipherment\n"
    "[sign]\n"
    "subjectKeyIdentifier = hash\n"
    "keyUsage = critical, digitalSignature\n"
    "[noku]\n"
    "subjectKeyIdentifier = hash\n"
    "[noskid]\n"
    "subjectKeyIdentifier = none\n"
    "keyUsage = critical, keyEncipherment\n";

// kRecipient and kOther share "enc", so both get encipherment key usage; the return after the
// switch covers values outside the enum.
const char* Section(Party party) {
  switch (party) {
    case Party::kRecipient:
    case Party::kOther:
      return "enc";
    case Party::kSignOnly:
      return "sign";
    case Party::kNoKeyUsage:
      return "noku";
    case Party::kNoKeyId:
      return "noskid";
  }
  return "enc";
}

// With key true, loads the private key into *pkey and returns its scalar as exactly 32 big-endian
// bytes; otherwise returns the certificate re-encoded as DER and leaves pkey untouched, so nullptr
// is allowed there.
std::optional<Bytes> ReadPem(const std::string& path, bool key, smx::UniquePtr<EVP_PKEY>* pkey) {
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (file == nullptr) return std::nullopt;
  if (key) {
    pkey->reset(PEM_read_PrivateKey_ex(file.get(), nullptr, nullptr, nullptr, nullptr, kDefault));
    if (*pkey == nullptr) return std::nullopt;
    BIGNUM* priv = nullptr;
    if (1 != EVP_PKEY_get_bn_param(pkey->get(), OSSL_PKEY_PARAM_PRIV_KEY, &priv)) return std::nullopt;
    // EVP_PKEY_get_bn_param hands back a BIGNUM the caller must free; owner frees it on every
    // return below.
    const smx::UniquePtr<BIGNUM> owner(priv);
    Bytes d(32);
    // Short scalars are left-padded with zeros, so a 31-byte scalar still yields 32; a scalar over
    // 32 bytes makes the call fail.
    if (BN_bn2binpad(priv, d.data(), static_cast<int>(d.size())) != 32) return std::nullopt;
    return d;
  }
  const smx::UniquePtr<X509> cert(PEM_read_X509(file.get(), nullptr, nullptr, nullptr));
  if (cert == nullptr) return std::nullopt;
  unsigned char* der = nullptr;
  const int len = i2d_X509(cert.get(), &der);
  if (len <= 0) return std::nullopt;
  Bytes out(der, der + len);
  // i2d_X509 allocated der because it was passed as null, so it is freed once copied.
  OPENSSL_free(der);
  return out;
}

// Returns empty when the DER does not parse or the certificate has no subject key identifier,
// which is the case for kNoKeyId's "none" section.
Bytes PackageSubjectKeyId(const Bytes& cert_der) {
  const unsigned char* p = cert_der.data();
  const smx::UniquePtr<X509> cert(d2i_X509(nullptr, &p, static_cast<long>(cert_der.size())));
  const ASN1_OCTET_STRING* skid = cert == nullptr ? nullptr : X509_get0_subject_key_id(cert.get());
  if (skid == nullptr) return {};
  return Bytes(ASN1_STRING_get0_data(skid), ASN1_STRING_get0_data(skid) + ASN1_STRING_length(skid));
}

// Files are named by the enum's integer value so parties don't overwrite each other in the shared
// folder; any failure is reported and yields nullptr.
std::unique_ptr<Sm2Party> MakeParty(const smx::test::TempDir& dir, Party party) {
  const std::string name = std::to_string(static_cast<int>(party));
  const std::string key_path = dir.File(name + ".key.pem");
  const std::string cert_path = dir.File(name + ".pem");
  const std::string config_path = dir.File("req.cnf");
  // sizeof minus one drops the string's terminating NUL from the written config.
  if (!smx::test::WriteFileBytes(config_path, Bytes(kConfig, kConfig + sizeof(kConfig) - 1))) {
    ADD_FAILURE() << "cannot write " << config_path;
    return nullptr;
  }
  std::string log;
  if (!smx::test::RunOpenssl({"genpkey", "-algorithm", "SM2", "-out", key_path}, &log) ||
      !smx::test::RunOpenssl({"req", "-x509", "-new", "-key", key_path, "-sm3", "-sigopt",
                              "distid:1234567812345678", "-subj", "/CN=SM2 envelope " + name, "-days", "30",
                              "-config", config_path, "-extensions", Section(party), "-out", cert_path},
                             &log)) {
    ADD_FAILURE() << "openssl failed: " << log;
    return nullptr;
  }
  auto made = std::make_unique<Sm2Party>();
  std::optional<Bytes> cert = ReadPem(cert_path, false, nullptr);
  // made->pkey keeps the loaded key object, which PackageOpenEnvelope later uses to unwrap
  // envelope keys.
  std::optional<Bytes> d = ReadPem(key_path, true, &made->pkey);
  if (!cert.has_value() || !d.has_value()) {
    ADD_FAILURE() << "cannot read the key or certificate the openssl command line made";
    return nullptr;
  }
  made->cert_der = *cert;
  made->subject_key_id = PackageSubjectKeyId(*cert);
  made->private_key = *d;

  // The container's DER from the kernel, and the Base64 text the container
  // file holds.
  u8* der = nullptr;
  int der_len = 0;
  // The DER comes back in der, which der_owner releases with delete[] on every later return.
  if (QUZO_OK != EncapsulateSM2PFX(made->cert_der.data(), static_cast<int>(made->cert_der.size()),
                                   made->private_key.data(), static_cast<int>(made->private_key.size()),
                                   kContainerPin, &der, &der_len)) {
    ADD_FAILURE() << "EncapsulateSM2PFX failed";
    return nullptr;
  }
  const std::unique_ptr<u8[]> der_owner(der);
  char* text = nullptr;
  int text_len = 0;
  if (QUZO_OK != Base64EncodeEx(der, der_len, &text, &text_len, ATL_BASE64_FLAG_NONE)) {
    ADD_FAILURE() << "Base64EncodeEx failed";
    return nullptr;
  }
  const std::unique_ptr<char[]> text_owner(text);
  // The length from Base64EncodeEx is used, so nothing depends on the text being NUL-terminated.
  made->container_text.assign(text, static_cast<size_t>(text_len));
  return made;
}

// One tag-length-value with the package's reader.
std::optional<PackageElement> ReadElement(std::span<const uint8_t> bytes) {
  const unsigned char* p = bytes.data();
  long len = 0;
  int tag = 0, tag_class = 0;
  // ASN1_get_object moves p past the tag and length, so p minus the start is the header size; for
  // 30 82 01 0A that is 4 header bytes and 266 content bytes.
  const int flags = ASN1_get_object(&p, &len, &tag, &tag_class, static_cast<long>(bytes.size()));
  // 0x80: an error, or a length that runs past the bytes; 0x21: indefinite.
  if ((flags & 0x80) != 0 || flags == 0x21) return std::nullopt;
  PackageElement element;
  element.tag = tag;
  element.tag_class = tag_class;
  element.constructed = (flags & V_ASN1_CONSTRUCTED) != 0;
  element.header_len = static_cast<size_t>(p - bytes.data());
  element.content_len = static_cast<size_t>(len);
  // The 0x80 check above rejects lengths past the input, so this subspan stays inside bytes.
  element.content = bytes.subspan(element.header_len, element.content_len);
  return element;
}

}  // namespace

// A failed MakeParty is cached as nullptr, so it is not retried but is reported again on each
// call.
const Sm2Party* GetParty(Party party) {
  static std::mutex mutex;
  // The folder of the parties' keys goes with its files when the program
  // ends. The parties themselves are left standing: they hold the package's
  // key objects, which must not outlive its own clean-up at exit.
  static const smx::test::TempDir dir;
  static auto* parties = new std::map<Party, std::unique_ptr<Sm2Party>>();
  const std::lock_guard<std::mutex> lock(mutex);
  auto found = parties->find(party);
  // MakeParty runs under the lock, so concurrent callers wait rather than generating the same
  // party twice.
  if (found == parties->end()) found = parties->emplace(party, MakeParty(dir, party)).first;
  if (found->second == nullptr) ADD_FAILURE() << "no SM2 party " << static_cast<int>(party);
  return found->second.get();
}

// The file holds the container's Base64 text bytes.
FilePtr ContainerFile(const Sm2Party& party) {
  return TempFileWith(Bytes(party.container_text.begin(), party.container_text.end()));
}

// Each path entry is a zero-based child index inside the current constructed element; an empty
// path returns the top element, and reaching index n reads n+1 siblings in turn.
std::optional<PackageElement> PackageElementAt(std::span<const uint8_t> der,
                                               std::initializer_list<int> path) {
  std::optional<PackageElement> element = ReadElement(der);
  for (const int index : path) {
    if (!element.has_value() || !element->constructed) return std::nullopt;
    std::span<const uint8_t> rest = element->content;
    std::optional<PackageElement> child;
    for (int i = 0; i <= index; ++i) {
      child = ReadElement(rest);
      if (!child.has_value()) return std::nullopt;
      rest = rest.subspan(child->header_len + child->content_len);
    }
    element = child;
  }
  return element;
}

std::string PackageOidAt(std::span<const uint8_t> der, std::initializer_list<int> path) {
  const std::optional<PackageElement> element = PackageElementAt(der, path);
  // Only a primitive OBJECT IDENTIFIER is converted; anything else yields an empty string.
  if (!element.has_value() || element->tag != V_ASN1_OBJECT || element->constructed) return {};
  // The whole TLV: the header sits right before the contents.
  const unsigned char* p = element->content.data() - element->header_len;
  const smx::UniquePtr<ASN1_OBJECT> oid(
      d2i_ASN1_OBJECT(nullptr, &p, static_cast<long>(element->header_len + element->content.size())));
  if (oid == nullptr) return {};
  std::array<char, 128> text{};
  // The flag 1 asks for the dotted numeric form; text longer than the 128-byte buffer is
  // truncated.
  if (OBJ_obj2txt(text.data(), static_cast<int>(text.size()), oid.get(), 1) <= 0) return {};
  return text.data();
}

std::optional<PackageEnvelope> PackageReadEnvelope(std::span<const uint8_t> der) {
  // ContentInfo { type, [0] { EnvelopedData { version, SET { KTRI { version,
  // rid, alg, key } }, ECI { type, alg { oid, 04 iv }, [0] content } } } }
  const auto rid = PackageElementAt(der, {1, 0, 1, 0, 1});
  const auto key = PackageElementAt(der, {1, 0, 1, 0, 3});
  const auto iv = PackageElementAt(der, {1, 0, 2, 1, 1});
  const auto content = PackageElementAt(der, {1, 0, 2, 2});
  // Any missing field makes the whole read fail.
  if (!rid || !key || !iv || !content) return std::nullopt;
  return PackageEnvelope{
      Bytes(rid->content.begin(), rid->content.end()), Bytes(key->content.begin(), key->content.end()),
      Bytes(iv->content.begin(), iv->content.end()), Bytes(content->content.begin(), content->content.end())};
}

// With SM2_ENVELOPE_KEY_RAW the wrapped key lacks the 0x04 point prefix, so one is added and the
// result turned into DER before decryption; other forms are decrypted as stored. The unwrapped key
// must be 16 bytes.
std::optional<Bytes> PackageOpenEnvelope(std::span<const uint8_t> der, const Sm2Party& party,
                                         unsigned long form) {
  const std::optional<PackageEnvelope> envelope = PackageReadEnvelope(der);
  if (!envelope.has_value()) return std::nullopt;
  Bytes sm2_der = envelope->encrypted_key;
  if (form == SM2_ENVELOPE_KEY_RAW) {
    // Every byte starts as 0x04 and all but the first are overwritten, leaving a single 0x04
    // prefix.
    Bytes prefixed(envelope->encrypted_key.size() + 1, 0x04);
    std::copy(envelope->encrypted_key.begin(), envelope->encrypted_key.end(), prefixed.begin() + 1);
    sm2_der = smx::test::CipherToDer(prefixed);
  }
  const std::optional<Bytes> key = smx::test::PackageDecrypt(party.pkey.get(), sm2_der);
  if (!key.has_value() || key->size() != 16) return std::nullopt;
  // Runs SM4-CBC with the unwrapped key and the envelope's IV over the content.
  return PackageCipher("SM4-CBC", kDefault, false, *key, envelope->iv, envelope->content);
}

// Encrypts with the package, converts the DER ciphertext to prefixed form and drops the first
// byte, giving the raw form that PackageOpenEnvelope re-prefixes for SM2_ENVELOPE_KEY_RAW.
Bytes PackageSm2Encrypt(const Sm2Party& party, std::span<const uint8_t> msg) {
  const std::optional<Bytes> prefixed =
      smx::test::CipherFromDer(smx::test::PackageEncrypt(party.pkey.get(), Bytes(msg.begin(), msg.end())));
  if (!prefixed.has_value() || prefixed->empty()) {
    ADD_FAILURE() << "the package's SM2 encryption gave no ciphertext";
    return {};
  }
  return Bytes(prefixed->begin() + 1, prefixed->end());
}

}  // namespace smkernel::test
