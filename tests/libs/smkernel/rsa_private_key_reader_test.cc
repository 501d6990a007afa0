// The fast RSA key reader (RSAPrivateKeyReader.h) against the package's
// EVP_PKCS82PKEY: keys generated here with the package (provider=default)
// read to the same key, number for number, and decrypt what the package's
// key encrypts; every other encoding and key is left to EVP_PKCS82PKEY,
// which then gives what it gives alone.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "crypto/sm/common/unique_ptr.h"
#include "libs/smkernel/RSAPrivateKeyReader.h"

namespace {

using Bytes = std::vector<uint8_t>;
using smkernel::FastPkcs8RsaKey;
using smkernel::Pkcs8PrivateKey;

constexpr std::array<const char*, 8> kNumberNames = {
    OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,
    OSSL_PKEY_PARAM_RSA_D,         OSSL_PKEY_PARAM_RSA_FACTOR1,
    OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
    OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1,
};

// A key of the package's default provider.
smx::UniquePtr<EVP_PKEY> Generate(const char* type, int bits, unsigned long e, int primes) {
  smx::UniquePtr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, "provider=default"));
  if (ctx == nullptr || EVP_PKEY_keygen_init(ctx.get()) != 1) return nullptr;
  if (std::string(type) != "EC") {
    smx::UniquePtr<BIGNUM> exponent(BN_new());
    if (exponent == nullptr || BN_set_word(exponent.get(), e) != 1 ||
        EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), bits) != 1 ||
        EVP_PKEY_CTX_set_rsa_keygen_primes(ctx.get(), primes) != 1 ||
        EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), exponent.get()) != 1) {
      return nullptr;
    }
  } else if (EVP_PKEY_CTX_set_group_name(ctx.get(), "P-256") != 1) {
    return nullptr;
  }
  EVP_PKEY* key = nullptr;
  if (EVP_PKEY_keygen(ctx.get(), &key) != 1) return nullptr;
  return smx::UniquePtr<EVP_PKEY>(key);
}

// Generated RSA keys, made once per program: keygen dominates the run.
const EVP_PKEY* RsaKey(int bits, unsigned long e, int primes = 2) {
  static std::map<std::tuple<int, unsigned long, int>, smx::UniquePtr<EVP_PKEY>> keys;
  smx::UniquePtr<EVP_PKEY>& key = keys[{bits, e, primes}];
  if (key == nullptr) key = Generate("RSA", bits, e, primes);
  return key.get();
}

smx::UniquePtr<PKCS8_PRIV_KEY_INFO> Pkcs8Of(const EVP_PKEY* key) {
  return smx::UniquePtr<PKCS8_PRIV_KEY_INFO>(EVP_PKEY2PKCS8(key));
}

// The private key octets of `p8`.
Bytes KeyOctets(const PKCS8_PRIV_KEY_INFO* p8) {
  const unsigned char* octets = nullptr;
  int len = 0;
  if (PKCS8_pkey_get0(nullptr, &octets, &len, nullptr, p8) != 1) return {};
  return Bytes(octets, octets + len);
}

// A PrivateKeyInfo of algorithm `nid` whose parameters are `parameter_type`
// (V_ASN1_NULL, V_ASN1_UNDEF for none, or V_ASN1_INTEGER 1) over `octets`.
smx::UniquePtr<PKCS8_PRIV_KEY_INFO> Pkcs8Around(const Bytes& octets, int nid = NID_rsaEncryption,
                                                int parameter_type = V_ASN1_NULL) {
  smx::UniquePtr<PKCS8_PRIV_KEY_INFO> p8(PKCS8_PRIV_KEY_INFO_new());
  auto* copy = static_cast<unsigned char*>(OPENSSL_malloc(octets.empty() ? 1 : octets.size()));
  if (p8 == nullptr || copy == nullptr) {
    OPENSSL_free(copy);
    return nullptr;
  }
  if (!octets.empty()) std::memcpy(copy, octets.data(), octets.size());
  void* value = nullptr;
  if (parameter_type == V_ASN1_INTEGER) {
    ASN1_INTEGER* one = ASN1_INTEGER_new();
    ASN1_INTEGER_set(one, 1);
    value = one;
  }
  if (PKCS8_pkey_set0(p8.get(), OBJ_nid2obj(nid), 0, parameter_type, value, copy,
                      static_cast<int>(octets.size())) != 1) {
    OPENSSL_free(copy);
    return nullptr;
  }
  return p8;
}

// Each number of two RSA keys equal, and the keys equal for the package.
void ExpectSameRsaKey(const EVP_PKEY* ours, const EVP_PKEY* theirs) {
  ASSERT_NE(ours, nullptr);
  ASSERT_NE(theirs, nullptr);
  EXPECT_EQ(EVP_PKEY_eq(ours, theirs), 1);
  EXPECT_EQ(EVP_PKEY_get_id(ours), EVP_PKEY_get_id(theirs));
  EXPECT_EQ(EVP_PKEY_get_bits(ours), EVP_PKEY_get_bits(theirs));
  for (const char* name : kNumberNames) {
    BIGNUM* a = nullptr;
    BIGNUM* b = nullptr;
    ASSERT_EQ(EVP_PKEY_get_bn_param(ours, name, &a), 1) << name;
    const smx::UniquePtr<BIGNUM> a_owner(a);
    ASSERT_EQ(EVP_PKEY_get_bn_param(theirs, name, &b), 1) << name;
    const smx::UniquePtr<BIGNUM> b_owner(b);
    EXPECT_EQ(BN_cmp(a, b), 0) << name;
  }
}

// What `decrypting` recovers of a PKCS#1 v1.5 encryption under `public_key`
// by the package (the envelope's key transport), with blinding as always.
void ExpectDecrypts(const EVP_PKEY* decrypting, EVP_PKEY* public_key) {
  uint8_t message[24];
  ASSERT_EQ(RAND_bytes(message, sizeof(message)), 1);
  smx::UniquePtr<EVP_PKEY_CTX> enc(EVP_PKEY_CTX_new_from_pkey(nullptr, public_key, "provider=default"));
  ASSERT_NE(enc, nullptr);
  ASSERT_EQ(EVP_PKEY_encrypt_init(enc.get()), 1);
  ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(enc.get(), RSA_PKCS1_PADDING), 1);
  Bytes cipher(static_cast<size_t>(EVP_PKEY_get_size(public_key)));
  size_t cipher_len = cipher.size();
  ASSERT_EQ(EVP_PKEY_encrypt(enc.get(), cipher.data(), &cipher_len, message, sizeof(message)), 1);
  smx::UniquePtr<EVP_PKEY_CTX> dec(
      EVP_PKEY_CTX_new_from_pkey(nullptr, const_cast<EVP_PKEY*>(decrypting), nullptr));
  ASSERT_NE(dec, nullptr);
  ASSERT_EQ(EVP_PKEY_decrypt_init(dec.get()), 1);
  ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(dec.get(), RSA_PKCS1_PADDING), 1);
  Bytes plain(cipher.size());
  size_t plain_len = plain.size();
  ASSERT_EQ(EVP_PKEY_decrypt(dec.get(), plain.data(), &plain_len, cipher.data(), cipher_len), 1);
  plain.resize(plain_len);
  EXPECT_EQ(plain, Bytes(message, message + sizeof(message)));
}

struct KeyCase {
  int bits;
  unsigned long e;
};

class RsaKeyReaderKeyTest : public testing::TestWithParam<KeyCase> {};

TEST_P(RsaKeyReaderKeyTest, ReadsThePackagesKey) {
  const EVP_PKEY* generated = RsaKey(GetParam().bits, GetParam().e);
  ASSERT_NE(generated, nullptr);
  const smx::UniquePtr<PKCS8_PRIV_KEY_INFO> p8 = Pkcs8Of(generated);
  ASSERT_NE(p8, nullptr);
  const smx::UniquePtr<EVP_PKEY> theirs(EVP_PKCS82PKEY(p8.get()));
  const smx::UniquePtr<EVP_PKEY> ours = FastPkcs8RsaKey(p8.get());
  ExpectSameRsaKey(ours.get(), theirs.get());
  ExpectSameRsaKey(ours.get(), generated);
  ExpectDecrypts(ours.get(), theirs.get());
  ExpectDecrypts(theirs.get(), ours.get());
  // rsaEncryption with its parameters left out reads the same.
  const smx::UniquePtr<PKCS8_PRIV_KEY_INFO> bare =
      Pkcs8Around(KeyOctets(p8.get()), NID_rsaEncryption, V_ASN1_UNDEF);
  ASSERT_NE(bare, nullptr);
  const smx::UniquePtr<EVP_PKEY> ours_bare = FastPkcs8RsaKey(bare.get());
  ExpectSameRsaKey(ours_bare.get(), theirs.get());
  EXPECT_EQ(ERR_peek_error(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Keys, RsaKeyReaderKeyTest,
                         testing::Values(KeyCase{1024, 65537}, KeyCase{1024, 3}, KeyCase{2048, 65537},
                                         KeyCase{2048, 3}, KeyCase{3072, 65537}, KeyCase{3072, 3},
                                         KeyCase{4096, 65537}, KeyCase{4096, 3}),
                         [](const testing::TestParamInfo<KeyCase>& info) {
                           return std::to_string(info.param.bits) + "_e" + std::to_string(info.param.e);
                         });

// A DER element, lengths in their shortest form.
Bytes Tlv(uint8_t tag, const Bytes& contents) {
  Bytes out{tag};
  if (contents.size() < 0x80) {
    out.push_back(static_cast<uint8_t>(contents.size()));
  } else {
    Bytes len;
    for (size_t n = contents.size(); n != 0; n >>= 8) len.insert(len.begin(), static_cast<uint8_t>(n));
    out.push_back(static_cast<uint8_t>(0x80 | len.size()));
    out.insert(out.end(), len.begin(), len.end());
  }
  out.insert(out.end(), contents.begin(), contents.end());
  return out;
}

// A positive INTEGER of the big-endian `magnitude` (no leading zeros).
Bytes Integer(Bytes magnitude) {
  if (magnitude.empty() || (magnitude[0] & 0x80) != 0) magnitude.insert(magnitude.begin(), 0x00);
  return Tlv(0x02, magnitude);
}

Bytes Concat(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The elements of an RSAPrivateKey, to be bent one at a time.
struct Elements {
  std::vector<Bytes> fields;  // version, then the eight numbers
  Bytes modulus;              // n's magnitude; its top bit is set
  Bytes Der() const { return Tlv(0x30, Concat(fields)); }
};

// The 1024-bit key's elements, made from the package's numbers.
Elements KeyElements() {
  const EVP_PKEY* key = RsaKey(1024, 65537);
  Elements elements;
  elements.fields.push_back(Tlv(0x02, {0x00}));
  for (const char* name : kNumberNames) {
    BIGNUM* number = nullptr;
    if (key == nullptr || EVP_PKEY_get_bn_param(key, name, &number) != 1) return {};
    const smx::UniquePtr<BIGNUM> owner(number);
    Bytes magnitude(static_cast<size_t>(BN_num_bytes(number)));
    BN_bn2bin(number, magnitude.data());
    elements.fields.push_back(Integer(magnitude));
    if (elements.modulus.empty()) elements.modulus = magnitude;
  }
  return elements;
}

constexpr size_t kN = 1, kE = 2, kD = 3, kQ = 5, kDp = 6, kQinv = 8;

struct Malformed {
  const char* name;
  std::function<Bytes(Elements)> der;
};

const Malformed kMalformed[] = {
    {"truncated",
     [](Elements k) {
       Bytes d = k.Der();
       d.pop_back();
       return d;
     }},
    {"trailing_byte",
     [](Elements k) {
       Bytes d = k.Der();
       d.push_back(0x00);
       return d;
     }},
    {"trailing_element",
     [](Elements k) {
       return Concat({k.Der(), Tlv(0x05, {})});
     }},
    {"empty", [](Elements) { return Bytes(); }},
    {"not_a_sequence", [](Elements k) { return Tlv(0x31, Concat(k.fields)); }},
    {"indefinite_length",
     [](Elements k) {
       return Concat({{0x30, 0x80}, Concat(k.fields), {0x00, 0x00}});
     }},
    {"sequence_length_not_minimal",
     [](Elements k) {
       const Bytes contents = Concat(k.fields);
       return Concat({{0x30, 0x83, 0x00, static_cast<uint8_t>(contents.size() >> 8),
                       static_cast<uint8_t>(contents.size())},
                      contents});
     }},
    {"version_1",
     [](Elements k) {
       k.fields[0] = Tlv(0x02, {0x01});
       return k.Der();
     }},
    {"version_2",
     [](Elements k) {
       k.fields[0] = Tlv(0x02, {0x02});
       return k.Der();
     }},
    {"version_not_minimal",
     [](Elements k) {
       k.fields[0] = Tlv(0x02, {0x00, 0x00});
       return k.Der();
     }},
    {"version_missing",
     [](Elements k) {
       k.fields.erase(k.fields.begin());
       return k.Der();
     }},
    {"coefficient_missing",
     [](Elements k) {
       k.fields.pop_back();
       return k.Der();
     }},
    {"other_prime_infos_in_version_0",
     [](Elements k) {
       const Bytes info = Tlv(0x30, Concat({Integer({0x07}), Integer({0x03}), Integer({0x05})}));
       k.fields.push_back(Tlv(0x30, info));
       return k.Der();
     }},
    {"negative_modulus",
     [](Elements k) {
       // n without its sign octet: its top bit makes it negative.
       k.fields[kN] = Tlv(0x02, k.modulus);
       return k.Der();
     }},
    {"negative_exponent",
     [](Elements k) {
       k.fields[kE] = Tlv(0x02, {0xff, 0x01});
       return k.Der();
     }},
    {"zero_exponent1",
     [](Elements k) {
       k.fields[kDp] = Tlv(0x02, {0x00});
       return k.Der();
     }},
    {"empty_prime2",
     [](Elements k) {
       k.fields[kQ] = Tlv(0x02, {});
       return k.Der();
     }},
    {"integer_not_minimal",
     [](Elements k) {
       k.fields[kE] = Tlv(0x02, {0x00, 0x01, 0x00, 0x01});
       return k.Der();
     }},
    {"integer_length_not_minimal",
     [](Elements k) {
       k.fields[kE] = {0x02, 0x81, 0x03, 0x01, 0x00, 0x01};
       return k.Der();
     }},
    {"private_exponent_as_octet_string",
     [](Elements k) {
       k.fields[kD][0] = 0x04;
       return k.Der();
     }},
    {"coefficient_constructed",
     [](Elements k) {
       k.fields[kQinv][0] = 0x22;
       return k.Der();
     }},
    {"modulus_over_the_bound",
     [](Elements k) {
       k.fields[kN] = Integer(Bytes(smkernel::kMaxFastRsaModulusLen + 1, 0x5a));
       return k.Der();
     }},
};

class RsaKeyReaderMalformedTest : public testing::TestWithParam<Malformed> {};

// The fast reader refuses; the key is then what EVP_PKCS82PKEY makes of
// the same bytes, or nothing when it makes nothing.
// After the fast path refused `p8` and left the error queue empty:
// Pkcs8PrivateKey gives what the package's EVP_PKCS82PKEY gives, a key equal
// to its key or none; `package_reads`, when given, is whether it reads one.
void ExpectThePackagesResult(PKCS8_PRIV_KEY_INFO* p8, std::optional<bool> package_reads = std::nullopt) {
  EXPECT_EQ(ERR_peek_error(), 0u);
  const smx::UniquePtr<EVP_PKEY> theirs(EVP_PKCS82PKEY(p8));
  ERR_clear_error();
  const smx::UniquePtr<EVP_PKEY> ours = Pkcs8PrivateKey(p8);
  ERR_clear_error();
  if (package_reads.has_value()) {
    EXPECT_EQ(theirs != nullptr, *package_reads);
  }
  ASSERT_EQ(ours != nullptr, theirs != nullptr);
  if (ours != nullptr) {
    EXPECT_EQ(EVP_PKEY_eq(ours.get(), theirs.get()), 1);
  }
}

TEST_P(RsaKeyReaderMalformedTest, LeavesItToThePackage) {
  const Elements elements = KeyElements();
  ASSERT_EQ(elements.fields.size(), 9u);
  const Bytes der = GetParam().der(elements);
  const smx::UniquePtr<PKCS8_PRIV_KEY_INFO> p8 = Pkcs8Around(der);
  ASSERT_NE(p8, nullptr);
  EXPECT_EQ(smkernel::ReadRsaPrivateKey(der), nullptr);
  EXPECT_EQ(FastPkcs8RsaKey(p8.get()), nullptr);
  ExpectThePackagesResult(p8.get());
}

INSTANTIATE_TEST_SUITE_P(Encodings, RsaKeyReaderMalformedTest, testing::ValuesIn(kMalformed),
                         [](const testing::TestParamInfo<Malformed>& info) { return info.param.name; });

// The elements above, unbent, are the package's own encoding of the key and
// read fast: the cases above differ from it only as they say.
TEST(RsaKeyReaderElementsTest, UnbentElementsAreThePackagesEncoding) {
  const Elements elements = KeyElements();
  const smx::UniquePtr<PKCS8_PRIV_KEY_INFO> p8 = Pkcs8Of(RsaKey(1024, 65537));
  ASSERT_NE(p8, nullptr);
  EXPECT_EQ(elements.Der(), KeyOctets(p8.get()));
  const smx::UniquePtr<EVP_PKEY> ours = smkernel::ReadRsaPrivateKey(elements.Der());
  const smx::UniquePtr<EVP_PKEY> theirs(EVP_PKCS82PKEY(p8.get()));
  ExpectSameRsaKey(ours.get(), theirs.get());
}

struct OtherKey {
  const char* name;
  std::function<smx::UniquePtr<PKCS8_PRIV_KEY_INFO>()> p8;
  bool package_reads;
};

const OtherKey kOtherKeys[] = {
    {"three_primes", [] { return Pkcs8Of(RsaKey(2048, 65537, 3)); }, true},
    {"rsa_pss", [] { return Pkcs8Of(Generate("RSA-PSS", 2048, 65537, 2).get()); }, true},
    {"ec_p256", [] { return Pkcs8Of(Generate("EC", 0, 0, 0).get()); }, true},
    // A well-formed two-prime key under parameters rsaEncryption does not
    // have: the package ignores them.
    {"rsa_with_integer_parameters",
     [] {
       return Pkcs8Around(KeyOctets(Pkcs8Of(RsaKey(1024, 65537)).get()), NID_rsaEncryption, V_ASN1_INTEGER);
     },
     true},
    // The same key under another algorithm's identifier.
    {"rsa_key_as_dsa",
     [] { return Pkcs8Around(KeyOctets(Pkcs8Of(RsaKey(1024, 65537)).get()), NID_dsa, V_ASN1_NULL); }, false},
};

class RsaKeyReaderOtherKeyTest : public testing::TestWithParam<OtherKey> {};

TEST_P(RsaKeyReaderOtherKeyTest, LeavesItToThePackage) {
  const smx::UniquePtr<PKCS8_PRIV_KEY_INFO> p8 = GetParam().p8();
  ASSERT_NE(p8, nullptr);
  EXPECT_EQ(FastPkcs8RsaKey(p8.get()), nullptr);
  ExpectThePackagesResult(p8.get(), GetParam().package_reads);
}

INSTANTIATE_TEST_SUITE_P(Keys, RsaKeyReaderOtherKeyTest, testing::ValuesIn(kOtherKeys),
                         [](const testing::TestParamInfo<OtherKey>& info) { return info.param.name; });

}  // namespace
