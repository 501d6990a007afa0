// The two-prime RSAPrivateKey (RFC 8017 §A.1.2) read through ByteReader in
// strict DER, its key built from its numbers:
//
//   RSAPrivateKey ::= SEQUENCE {
//     version          Version,   -- 0: two primes, no otherPrimeInfos
//     modulus          INTEGER,   -- n
//     publicExponent   INTEGER,   -- e
//     privateExponent  INTEGER,   -- d
//     prime1           INTEGER,   -- p
//     prime2           INTEGER,   -- q
//     exponent1        INTEGER,   -- d mod (p-1)
//     exponent2        INTEGER,   -- d mod (q-1)
//     coefficient      INTEGER }  -- (inverse of q) mod p
#include "libs/smkernel/RSAPrivateKeyReader.h"

#include <openssl/core_names.h>
#include <openssl/objects.h>
#include <openssl/params.h>

#include <array>
#include <bit>

#include "crypto/sm/common/byte_reader.h"
#include "crypto/sm/common/secret_buffer.h"
#include "libs/smkernel/ErrorQueueMark.h"

namespace smkernel {
namespace {

// The numbers after the version, in their order, as the RSA key management
// names them.
constexpr std::array<const char*, 8> kNumberParams = {
    OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,
    OSSL_PKEY_PARAM_RSA_D,         OSSL_PKEY_PARAM_RSA_FACTOR1,
    OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
    OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1,
};
constexpr size_t kNumNumbers = kNumberParams.size();

// The digits of a positive INTEGER in minimal DER (X.690 §8.3.2), its sign
// octet dropped: contents not empty, the first octet's top bit clear, and a
// leading 0x00 only in front of an octet whose top bit is set (so never
// zero). The package's decoder reads such contents as the same number; it
// also takes other forms (a negative INTEGER as its magnitude), which go to
// it. Only the first one or two octets are looked at, and for a key that
// reads, what they show (a sign octet or not) is what the element's length
// shows already.
[[nodiscard]] bool ReadPositiveInteger(smx::ByteReader* reader, std::span<const uint8_t>* out) {
  smx::ByteReader rest = *reader;
  smx::ByteReader contents;
  if (!rest.ReadTlvWithTag(&contents, smx::der::kInteger)) return false;
  std::span<const uint8_t> digits = contents.unread();
  if (digits.empty() || (digits[0] & 0x80) != 0) return false;
  if (digits[0] == 0x00) {
    if (digits.size() == 1 || (digits[1] & 0x80) == 0) return false;
    digits = digits.subspan(1);
  }
  *reader = rest;
  *out = digits;
  return true;
}

// Copies the big-endian `digits` into `out` (as long) in the host's order,
// the order of an OSSL_PARAM unsigned integer.
void ToHostOrder(std::span<const uint8_t> digits, std::span<uint8_t> out) {
  for (size_t i = 0; i < digits.size(); ++i) {
    out[i] = std::endian::native == std::endian::little ? digits[digits.size() - 1 - i] : digits[i];
  }
}

}  // namespace

smx::UniquePtr<EVP_PKEY> ReadRsaPrivateKey(std::span<const uint8_t> der) {
  smx::ByteReader reader(der);
  smx::ByteReader fields;
  if (!reader.ReadTlvWithTag(&fields, smx::der::kSequence) || !reader.empty()) return nullptr;
  // Version 0 is the only one that says two primes (version 1 adds
  // otherPrimeInfos); the package reads both.
  smx::ByteReader version;
  uint8_t version_octet = 0;
  if (!fields.ReadTlvWithTag(&version, smx::der::kInteger) || !version.ReadU8(&version_octet) ||
      version_octet != 0 || !version.empty()) {
    return nullptr;
  }
  std::array<std::span<const uint8_t>, kNumNumbers> numbers;
  size_t total_len = 0;  // at most der.size(): the digits lie within it
  for (std::span<const uint8_t>& number : numbers) {
    if (!ReadPositiveInteger(&fields, &number)) return nullptr;
    total_len += number.size();
  }
  if (!fields.empty() || numbers[0].size() > kMaxFastRsaModulusLen) return nullptr;

  // The only copy of the digits made here; the key management copies them
  // into the key's own numbers.
  smx::SecretBuffer host_order(total_len);
  std::array<OSSL_PARAM, kNumNumbers + 1> params;
  size_t offset = 0;
  for (size_t i = 0; i < kNumNumbers; ++i) {
    const std::span<uint8_t> slot = host_order.span().subspan(offset, numbers[i].size());
    ToHostOrder(numbers[i], slot);
    params[i] = OSSL_PARAM_construct_BN(kNumberParams[i], slot.data(), slot.size());
    offset += slot.size();
  }
  params[kNumNumbers] = OSSL_PARAM_construct_end();

  // The library context and properties EVP_PKCS82PKEY uses: the default
  // ones, so the same key management makes the key.
  const ErrorQueueMark mark;
  const smx::UniquePtr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* key = nullptr;
  if (ctx == nullptr || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_KEYPAIR, params.data()) != 1) {
    return nullptr;
  }
  return smx::UniquePtr<EVP_PKEY>(key);
}

smx::UniquePtr<EVP_PKEY> FastPkcs8RsaKey(const PKCS8_PRIV_KEY_INFO* p8) {
  const ASN1_OBJECT* algorithm = nullptr;
  const unsigned char* key = nullptr;
  int key_len = 0;
  const X509_ALGOR* algorithm_identifier = nullptr;
  if (p8 == nullptr || PKCS8_pkey_get0(&algorithm, &key, &key_len, &algorithm_identifier, p8) != 1 ||
      OBJ_obj2nid(algorithm) != NID_rsaEncryption || key == nullptr || key_len < 0) {
    return nullptr;
  }
  // RFC 8017 §A.1: rsaEncryption's parameters are NULL; absent ones are
  // common too.
  int parameter_type = V_ASN1_UNDEF;
  X509_ALGOR_get0(nullptr, &parameter_type, nullptr, algorithm_identifier);
  if (parameter_type != V_ASN1_NULL && parameter_type != V_ASN1_UNDEF) return nullptr;
  return ReadRsaPrivateKey(std::span<const uint8_t>(key, static_cast<size_t>(key_len)));
}

smx::UniquePtr<EVP_PKEY> Pkcs8PrivateKey(const PKCS8_PRIV_KEY_INFO* p8) {
  smx::UniquePtr<EVP_PKEY> key = FastPkcs8RsaKey(p8);
  if (key == nullptr) key.reset(EVP_PKCS82PKEY(p8));
  return key;
}

}  // namespace smkernel
