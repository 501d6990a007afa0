// The functions on the package's EC key object (EC_KEY), deprecated in
// OpenSSL 3.0 but the type the SM2_PRIVATEKEY functions are defined on. This
// is the one unit built with deprecation warnings allowed (CMakeLists.txt).
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdint>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "crypto/sm/asn1/private_key_reader.h"
#include "crypto/sm/asn1/sm2_private_key.h"
#include "crypto/sm/common/secret_buffer.h"
#include "crypto/sm/common/unique_ptr.h"
#include "crypto/sm/objects/sm2_curves.h"
#include "crypto/sm/sm2/sm2_recommended.h"

namespace {

struct EcKeyFree {
  void operator()(EC_KEY* p) const { EC_KEY_free(p); }
};
struct Sm2PrivateKeyFree {
  void operator()(SM2_PRIVATEKEY* p) const { SM2_PRIVATEKEY_free(p); }
};
using EcKeyPtr = std::unique_ptr<EC_KEY, EcKeyFree>;
using Sm2PrivateKeyPtr = std::unique_ptr<SM2_PRIVATEKEY, Sm2PrivateKeyFree>;

constexpr size_t kRecommendedLen = 32;

// 1 <= d <= n - 1 (GB/T 32918.1 §6.1: a private key is in [1, n-2] for
// signing; [1, n-1] is what every other use needs and what the package
// checks). Only whether d is in range is revealed.
bool PrivateKeyInRange(const EC_GROUP* group, const BIGNUM* d) {
  const BIGNUM* order = EC_GROUP_get0_order(group);
  return order != nullptr && !BN_is_negative(d) && !BN_is_zero(d) && BN_cmp(d, order) < 0;
}

// The public point d*G, with our own constant-time arithmetic on the
// recommended curve and the package's otherwise.
smx::UniquePtr<EC_POINT> DerivePublicKey(const EC_GROUP* group, const BIGNUM* d, BN_CTX* ctx) {
  smx::UniquePtr<EC_POINT> point(EC_POINT_new(group));
  if (!point) return nullptr;
  if (smx::sm2::recommended::IsRecommendedGroup(group)) {
    uint8_t x[kRecommendedLen];
    uint8_t y[kRecommendedLen];
    try {
      // d as 32 bytes for the recommended curve's own arithmetic.
      smx::SecretBuffer k(kRecommendedLen);
      if (BN_bn2binpad(d, k.data(), static_cast<int>(kRecommendedLen)) != static_cast<int>(kRecommendedLen)) {
        return nullptr;
      }
      smx::sm2::recommended::BaseMul(k.data(), x, y);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    smx::UniquePtr<BIGNUM> bx(BN_bin2bn(x, sizeof(x), nullptr));
    smx::UniquePtr<BIGNUM> by(BN_bin2bn(y, sizeof(y), nullptr));
    if (!bx || !by || !EC_POINT_set_affine_coordinates(group, point.get(), bx.get(), by.get(), ctx)) {
      return nullptr;
    }
    return point;
  }
  smx::UniquePtr<BIGNUM> k(BN_dup(d));
  if (!k) return nullptr;
  BN_set_flags(k.get(), BN_FLG_CONSTTIME);
  if (!EC_POINT_mul(group, point.get(), k.get(), nullptr, nullptr, ctx)) return nullptr;
  return point;
}

// The group named by `parameters`. The recommended curve given by explicit
// parameters gets the named group, so that keys on it are SM2 keys.
smx::UniquePtr<EC_GROUP> GroupFromParameters(const ECPKPARAMETERS* parameters) {
  smx::UniquePtr<EC_GROUP> group(EC_GROUP_new_from_ecpkparameters(parameters));
  if (group && EC_GROUP_get_curve_name(group.get()) == NID_undef &&
      smx::Sm2CurveNid(group.get()) == smx::NID_prime256v1SM2) {
    group.reset(smx::EC_GROUP_new_by_curve_name(smx::NID_prime256v1SM2));
  }
  return group;
}

// The EC key of a decoded SM2_PRIVATEKEY; `base` gives the group when the
// structure has none. Raises an EC error and returns null on failure.
EcKeyPtr KeyFromStructure(const SM2_PRIVATEKEY& der, const EC_KEY* base) {
  smx::UniquePtr<BN_CTX> ctx(BN_CTX_new());
  EcKeyPtr key(EC_KEY_new());
  if (!ctx || !key) {
    ERR_raise(ERR_LIB_EC, ERR_R_MALLOC_FAILURE);
    return nullptr;
  }
  smx::UniquePtr<EC_GROUP> group;
  if (der.parameters != nullptr) {
    group = GroupFromParameters(der.parameters);
  } else if (base != nullptr && EC_KEY_get0_group(base) != nullptr) {
    group.reset(EC_GROUP_dup(EC_KEY_get0_group(base)));
  } else {
    ERR_raise(ERR_LIB_EC, EC_R_MISSING_PARAMETERS);
    return nullptr;
  }
  if (!group || !EC_KEY_set_group(key.get(), group.get())) {
    ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
    return nullptr;
  }
  const EC_GROUP* key_group = EC_KEY_get0_group(key.get());
  if (der.privateKey == nullptr || !PrivateKeyInRange(key_group, der.privateKey)) {
    ERR_raise(ERR_LIB_EC, EC_R_INVALID_PRIVATE_KEY);
    return nullptr;
  }
  if (!EC_KEY_set_private_key(key.get(), der.privateKey)) {
    ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
    return nullptr;
  }
  smx::UniquePtr<EC_POINT> derived = DerivePublicKey(key_group, der.privateKey, ctx.get());
  if (!derived) {
    ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
    return nullptr;
  }
  if (der.publicKey != nullptr) {
    // EC_KEY_oct2key checks that the point is on the curve and takes the
    // conversion form from the first octet.
    if (!EC_KEY_oct2key(key.get(), ASN1_STRING_get0_data(der.publicKey),
                        static_cast<size_t>(ASN1_STRING_length(der.publicKey)), ctx.get())) {
      ERR_raise(ERR_LIB_EC, EC_R_INVALID_ENCODING);
      return nullptr;
    }
    if (EC_POINT_cmp(key_group, EC_KEY_get0_public_key(key.get()), derived.get(), ctx.get()) != 0) {
      ERR_raise(ERR_LIB_EC, EC_R_INVALID_PRIVATE_KEY);
      return nullptr;
    }
  } else if (!EC_KEY_set_public_key(key.get(), derived.get())) {
    ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
    return nullptr;
  }
  return key;
}

// The key as the package's decoder gives it for the same key written in
// RFC 5915 form, so both forms give the same kind of key (a provider key of
// type "SM2" on the recommended curve). The DER holds d and is wiped.
smx::UniquePtr<EVP_PKEY> ViaRfc5915(int type, const EC_KEY* key) {
  unsigned char* der = nullptr;
  const int der_len = i2d_ECPrivateKey(key, &der);
  if (der_len <= 0) return nullptr;
  const unsigned char* p = der;
  smx::UniquePtr<EVP_PKEY> pkey(::d2i_PrivateKey(type, nullptr, &p, der_len));
  OPENSSL_clear_free(der, static_cast<size_t>(der_len));
  return pkey;
}

}  // namespace

extern "C" {

EC_KEY* d2i_SM2PrivateKey(EC_KEY** key, const unsigned char** in, long len) {
  if (in == nullptr || *in == nullptr) {
    ERR_raise(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER);
    return nullptr;
  }
  const unsigned char* p = *in;
  Sm2PrivateKeyPtr der(d2i_SM2_PRIVATEKEY(nullptr, &p, len));
  if (!der) {
    ERR_raise(ERR_LIB_EC, EC_R_DECODE_ERROR);
    return nullptr;
  }
  EcKeyPtr decoded = KeyFromStructure(*der, key != nullptr ? *key : nullptr);
  if (!decoded) return nullptr;
  EC_KEY* result = decoded.get();
  if (key != nullptr && *key != nullptr) {
    // Fill the caller's key only now, so a failure above leaves it as it was.
    if (EC_KEY_copy(*key, decoded.get()) == nullptr) {
      ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
      return nullptr;
    }
    result = *key;
  } else {
    result = decoded.release();
    if (key != nullptr) *key = result;
  }
  *in = p;
  return result;
}

int i2d_SM2PrivateKey(const EC_KEY* key, unsigned char** out) {
  const EC_GROUP* group = key != nullptr ? EC_KEY_get0_group(key) : nullptr;
  const BIGNUM* d = key != nullptr ? EC_KEY_get0_private_key(key) : nullptr;
  if (group == nullptr || d == nullptr) {
    ERR_raise(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER);
    return 0;
  }
  if (!PrivateKeyInRange(group, d)) {
    ERR_raise(ERR_LIB_EC, EC_R_INVALID_PRIVATE_KEY);
    return 0;
  }
  smx::UniquePtr<BN_CTX> ctx(BN_CTX_new());
  Sm2PrivateKeyPtr der(SM2_PRIVATEKEY_new());
  if (!ctx || !der || BN_copy(der->privateKey, d) == nullptr) {
    ERR_raise(ERR_LIB_EC, ERR_R_MALLOC_FAILURE);
    return 0;
  }
  der->version = 1;  // ecPrivkeyVer1, RFC 5915 §3
  const unsigned int flags = EC_KEY_get_enc_flags(key);
  if ((flags & EC_PKEY_NO_PARAMETERS) == 0) {
    der->parameters = EC_GROUP_get_ecpkparameters(group, nullptr);
    if (der->parameters == nullptr) {
      ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
      return 0;
    }
  }
  if ((flags & EC_PKEY_NO_PUBKEY) == 0) {
    smx::UniquePtr<EC_POINT> derived;
    const EC_POINT* pub = EC_KEY_get0_public_key(key);
    if (pub == nullptr) {
      derived = DerivePublicKey(group, d, ctx.get());
      pub = derived.get();
    }
    const point_conversion_form_t form = EC_KEY_get_conv_form(key);
    const size_t octets_len =
        pub != nullptr ? EC_POINT_point2oct(group, pub, form, nullptr, 0, ctx.get()) : 0;
    std::vector<unsigned char> octets(octets_len);
    der->publicKey = ASN1_BIT_STRING_new();
    if (octets_len == 0 || der->publicKey == nullptr ||
        EC_POINT_point2oct(group, pub, form, octets.data(), octets.size(), ctx.get()) != octets_len ||
        !ASN1_BIT_STRING_set(der->publicKey, octets.data(), static_cast<int>(octets.size()))) {
      ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
      return 0;
    }
    // Whole octets: no unused bits, whatever the last octet's low bits are.
    der->publicKey->flags = (der->publicKey->flags & ~0x07L) | ASN1_STRING_FLAG_BITS_LEFT;
  }
  const int len = i2d_SM2_PRIVATEKEY(der.get(), out);
  if (len <= 0) {
    ERR_raise(ERR_LIB_EC, ERR_R_ASN1_LIB);
    return 0;
  }
  return len;
}

int PEM_write_bio_SM2PrivateKey(BIO* out, const EC_KEY* key, const EVP_CIPHER* enc, const unsigned char* kstr,
                                int klen, pem_password_cb* cb, void* u) {
  return PEM_ASN1_write_bio(reinterpret_cast<i2d_of_void*>(i2d_SM2PrivateKey), PEM_STRING_ECPRIVATEKEY, out,
                            key, enc, kstr, klen, cb, u);
}

int PEM_write_SM2PrivateKey(FILE* fp, const EC_KEY* key, const EVP_CIPHER* enc, const unsigned char* kstr,
                            int klen, pem_password_cb* cb, void* u) {
  return PEM_ASN1_write(reinterpret_cast<i2d_of_void*>(i2d_SM2PrivateKey), PEM_STRING_ECPRIVATEKEY, fp, key,
                        enc, kstr, klen, cb, u);
}

}  // extern "C"

namespace smx {

namespace {

// One block of PEM_read_bio's, freed with the key bytes wiped (decryption in
// place may shorten data_len; wipe_len is the length as read).
struct PemBlock {
  PemBlock() = default;
  PemBlock(const PemBlock&) = delete;
  PemBlock& operator=(const PemBlock&) = delete;
  ~PemBlock() {
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_clear_free(data, wipe_len > 0 ? static_cast<size_t>(wipe_len) : 0);
  }
  char* name = nullptr;
  char* header = nullptr;
  unsigned char* data = nullptr;
  long data_len = 0;
  long wipe_len = 0;
};

}  // namespace

EVP_PKEY* d2i_PrivateKey(int type, EVP_PKEY** out, const unsigned char** in, long len) {
  if (type != EVP_PKEY_EC && type != EVP_PKEY_SM2) return ::d2i_PrivateKey(type, out, in, len);
  if (in == nullptr || *in == nullptr) {
    ERR_raise(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER);
    return nullptr;
  }
  // The package's decoder first, on a copy of the cursor; the errors it
  // raises when it refuses the bytes are not the caller's concern.
  ERR_set_mark();
  const unsigned char* p = *in;
  UniquePtr<EVP_PKEY> pkey(::d2i_PrivateKey(type, nullptr, &p, len));
  ERR_pop_to_mark();
  if (!pkey) {
    ERR_set_mark();
    p = *in;
    EcKeyPtr key(d2i_SM2PrivateKey(nullptr, &p, len));
    if (key) pkey = ViaRfc5915(type, key.get());
    ERR_pop_to_mark();
  }
  if (!pkey) {
    ERR_raise(ERR_LIB_EC, EC_R_DECODE_ERROR);
    return nullptr;
  }
  *in = p;
  if (out != nullptr) {
    EVP_PKEY_free(*out);
    *out = pkey.get();
  }
  return pkey.release();
}

EVP_PKEY* PEM_read_bio_PrivateKey(BIO* in, EVP_PKEY** out, pem_password_cb* cb, void* u) {
  if (in == nullptr) {
    ERR_raise(ERR_LIB_PEM, ERR_R_PASSED_NULL_PARAMETER);
    return nullptr;
  }
  static constexpr std::string_view kKeySuffix = "PRIVATE KEY";
  for (;;) {
    PemBlock block;
    // PEM_R_NO_START_LINE when no block is left.
    if (::PEM_read_bio(in, &block.name, &block.header, &block.data, &block.data_len) != 1) return nullptr;
    block.wipe_len = block.data_len;
    const std::string_view label(block.name);
    if (label.size() < kKeySuffix.size() || label.substr(label.size() - kKeySuffix.size()) != kKeySuffix) {
      continue;
    }
    if (label != PEM_STRING_ECPRIVATEKEY) {
      // The package's reader on the block as it came.
      UniquePtr<BIO> copy(BIO_new(BIO_s_mem()));
      if (copy == nullptr ||
          ::PEM_write_bio(copy.get(), block.name, block.header, block.data, block.data_len) <= 0) {
        return nullptr;
      }
      EVP_PKEY* key = ::PEM_read_bio_PrivateKey(copy.get(), out, cb, u);
      // The copy held the key's bytes.
      char* text = nullptr;
      const long text_len = BIO_get_mem_data(copy.get(), &text);
      if (text != nullptr && text_len > 0) OPENSSL_cleanse(text, static_cast<size_t>(text_len));
      return key;
    }
    EVP_CIPHER_INFO cipher;
    if (PEM_get_EVP_CIPHER_INFO(block.header, &cipher) != 1 ||
        PEM_do_header(&cipher, block.data, &block.data_len, cb, u) != 1) {
      return nullptr;
    }
    const unsigned char* p = block.data;
    return smx::d2i_PrivateKey(EVP_PKEY_EC, out, &p, block.data_len);
  }
}

}  // namespace smx
