// The RSA envelope's decrypting forms on hostile envelopes near valid ones.
//
// At start the harness makes a throwaway RSA-1024 key, its certificate (with
// a subject key identifier and keyEncipherment) and a PKCS#12 file of both.
// Each input seals its plaintext for that certificate, flips bytes of the
// envelope where the input says, and opens the result with the in-memory and
// the FILE form:
//
//   byte 0        content cipher (even: DES-EDE3-CBC, odd: RC4)
//   byte 1        number of flips m (at most 8)
//   3 bytes × m   offset (big-endian, modulo the envelope's size) and the
//                 byte to XOR there
//   the rest      the plaintext (at least one byte)
//
// - Unaltered, both forms give the plaintext back.
// - Altered, both forms succeed or fail together, with a code the operations
//   document, and give the same plaintext when they succeed.
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "crypto/sm/common/unique_ptr.h"
#include "libs/smkernel/RSAEnvelope.h"
#include "libs/smkernel/SMKernel.h"

namespace {

constexpr size_t kMaxPlain = 1 << 12;
constexpr size_t kMaxFlips = 8;
constexpr char kPassword[] = "fuzz";

void Check(bool ok) {
  if (!ok) std::abort();
}

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

bool AddExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  const bool ok = ext != nullptr && X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

struct Recipient {
  std::vector<uint8_t> cert_der;
  FilePtr p12;  // read by every opening, rewound before
};

const Recipient& TheRecipient() {
  static Recipient* recipient = [] {
    Check(SMKernelInitialize() == QUZO_OK);
    auto* r = new Recipient;
    const smx::UniquePtr<EVP_PKEY> key(EVP_PKEY_Q_keygen(nullptr, "provider=default", "RSA", size_t{1024}));
    const smx::UniquePtr<X509> cert(X509_new());
    Check(key != nullptr && cert != nullptr);
    X509_NAME* name = X509_get_subject_name(cert.get());
    Check(X509_set_version(cert.get(), X509_VERSION_3) == 1 &&
          ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1) == 1 &&
          X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("fuzz"),
                                     -1, -1, 0) == 1 &&
          X509_set_issuer_name(cert.get(), name) == 1 &&
          X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0) != nullptr &&
          X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400) != nullptr &&
          X509_set_pubkey(cert.get(), key.get()) == 1 &&
          AddExtension(cert.get(), NID_subject_key_identifier, "hash") &&
          AddExtension(cert.get(), NID_key_usage, "keyEncipherment") &&
          X509_sign(cert.get(), key.get(), EVP_sha256()) > 0);
    unsigned char* der = nullptr;
    const int der_len = i2d_X509(cert.get(), &der);
    Check(der_len > 0);
    r->cert_der.assign(der, der + der_len);
    OPENSSL_free(der);
    // One round of the key derivation: the harness opens thousands of
    // envelopes.
    const smx::UniquePtr<PKCS12> p12(
        PKCS12_create(kPassword, nullptr, key.get(), cert.get(), nullptr, 0, 0, 1, 1, 0));
    r->p12.reset(std::tmpfile());
    Check(p12 != nullptr && r->p12 != nullptr && i2d_PKCS12_fp(r->p12.get(), p12.get()) == 1 &&
          std::fflush(r->p12.get()) == 0);
    return r;
  }();
  return *recipient;
}

bool Documented(QUZO_RESULT result) {
  return result == QUZO_OK || result == QUZO_E_FAIL || result == QUZO_E_DECRYPT_FAILED ||
         result == QUZO_E_ENVELOPE_UNSUPPORTED || result == QUZO_E_READ_FAULT;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || data == nullptr) return 0;
  const Recipient& recipient = TheRecipient();
  const int nid = (data[0] & 1) != 0 ? 5 : 44;
  const size_t num_flips = std::min<size_t>(data[1], kMaxFlips);
  size_t at = 2;
  if (size < at + 3 * num_flips + 1) return 0;
  const uint8_t* flips = data + at;
  at += 3 * num_flips;
  const size_t plain_len = std::min(size - at, kMaxPlain);
  const uint8_t* plain = data + at;

  u8* sealed = nullptr;
  int sealed_len = 0;
  Check(RSA_EncryptDataToDERCMSEnvelope(plain, static_cast<int>(plain_len), recipient.cert_der.data(),
                                        static_cast<int>(recipient.cert_der.size()), nid, &sealed,
                                        &sealed_len) == QUZO_OK);
  std::vector<uint8_t> envelope(sealed, sealed + sealed_len);
  delete[] sealed;
  bool altered = false;
  for (size_t i = 0; i < num_flips; ++i) {
    const size_t offset = ((size_t{flips[3 * i]} << 8) | flips[3 * i + 1]) % envelope.size();
    envelope[offset] ^= flips[3 * i + 2];
    altered = altered || flips[3 * i + 2] != 0;
  }

  std::rewind(recipient.p12.get());
  u8* opened = nullptr;
  int opened_len = 0;
  const QUZO_RESULT by_data =
      RSA_DecryptDataFromDERCMSEnvelope(envelope.data(), static_cast<int>(envelope.size()),
                                        recipient.p12.get(), kPassword, &opened, &opened_len);
  const std::unique_ptr<u8[]> owned(opened);

  FilePtr in(fmemopen(envelope.data(), envelope.size(), "rb"));
  FilePtr out(std::tmpfile());
  Check(in != nullptr && out != nullptr);
  std::rewind(recipient.p12.get());
  const QUZO_RESULT by_file =
      RSA_DecryptFileFromCMSEnvelope(in.get(), recipient.p12.get(), kPassword, out.get());
  std::vector<uint8_t> streamed;
  Check(std::fseek(out.get(), 0, SEEK_SET) == 0);
  uint8_t block[4096];
  for (size_t n; (n = std::fread(block, 1, sizeof block, out.get())) > 0;) {
    streamed.insert(streamed.end(), block, block + n);
  }

  Check(Documented(by_data) && Documented(by_file));
  Check((by_data == QUZO_OK) == (by_file == QUZO_OK));
  if (!altered) Check(by_data == QUZO_OK);
  if (by_data != QUZO_OK) {
    Check(opened == nullptr);
    return 0;
  }
  Check(opened[opened_len] == 0);
  Check(streamed.size() == static_cast<size_t>(opened_len) &&
        std::equal(streamed.begin(), streamed.end(), opened));
  if (!altered) Check(std::equal(plain, plain + plain_len, opened, opened + opened_len));
  return 0;
}
