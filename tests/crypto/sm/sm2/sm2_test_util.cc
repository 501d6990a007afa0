/*
 * Helpers shared by the SM2 tests that move keys, signatures and ciphertexts between the library's
 * raw big-endian byte forms and the package's objects. Keys go in through PackageKey or come from
 * PackageGeneratedKey, and both carry an EVP_PKEY plus 32-byte d, x and y. The sign, verify,
 * encrypt and decrypt wrappers all use the default provider. Signing and verifying also set the
 * default identity before any data is hashed. SignatureToDer/SignatureFromDer and
 * CipherToDer/CipherFromDer convert between DER and the fixed-width forms. Most failures are
 * recorded with ADD_FAILURE and return an empty result, so callers must still check what they get
 * back.
 */
#include "tests/crypto/sm/sm2/sm2_test_util.h"

#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/param_build.h>

#include <memory>

#include "tests/support/vector_file.h"

namespace smx::test {
namespace {

// Deleters that let unique_ptr release the package's parameter builders, parameter arrays and
// ASN.1 sequences. A sequence is freed together with every element it holds.
struct ParamBldFree {
  void operator()(OSSL_PARAM_BLD* p) const { OSSL_PARAM_BLD_free(p); }
};
struct ParamFree {
  void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};
struct SequenceFree {
  void operator()(STACK_OF(ASN1_TYPE) * s) const { sk_ASN1_TYPE_pop_free(s, ASN1_TYPE_free); }
};
using Sequence = std::unique_ptr<STACK_OF(ASN1_TYPE), SequenceFree>;

char kSm3[] = "SM3";
constexpr char kDefaultProvider[] = "provider=default";

// A context of the package's SM2 signature with the default identity set:
// without it the package hashes an empty identity into Z.
bool DigestInit(EVP_MD_CTX* mctx, EVP_PKEY* pkey, bool sign) {
  EVP_PKEY_CTX* pctx = nullptr;
  const int init = sign
                       ? EVP_DigestSignInit_ex(mctx, &pctx, kSm3, nullptr, kDefaultProvider, pkey, nullptr)
                       : EVP_DigestVerifyInit_ex(mctx, &pctx, kSm3, nullptr, kDefaultProvider, pkey, nullptr);
  // The identity must be set on the key context returned by the init call. Setting it after the
  // first update would be too late, because Z is hashed first.
  return init == 1 && EVP_PKEY_CTX_set1_id(pctx, kDefaultId.data(), static_cast<int>(kDefaultId.size())) == 1;
}

bool PushInteger(STACK_OF(ASN1_TYPE) * seq, const std::vector<uint8_t>& bytes) {
  BnPtr bn = Bn(bytes);
  ASN1_INTEGER* value = BN_to_ASN1_INTEGER(bn.get(), nullptr);
  ASN1_TYPE* type = ASN1_TYPE_new();
  // Both allocations are released if either fails. The free calls accept null for the one that did
  // not fail.
  if (value == nullptr || type == nullptr) {
    ASN1_INTEGER_free(value);
    ASN1_TYPE_free(type);
    return false;
  }
  // From here the ASN1_TYPE owns `value`, so freeing the sequence later frees the integer too.
  ASN1_TYPE_set(type, V_ASN1_INTEGER, value);
  return sk_ASN1_TYPE_push(seq, type) > 0;
}

bool PushOctets(STACK_OF(ASN1_TYPE) * seq, const uint8_t* data, size_t len) {
  ASN1_OCTET_STRING* value = ASN1_OCTET_STRING_new();
  ASN1_TYPE* type = ASN1_TYPE_new();
  // The length is cast to int for the package's API; ciphertext parts here are well below that
  // range.
  if (value == nullptr || type == nullptr || !ASN1_OCTET_STRING_set(value, data, static_cast<int>(len))) {
    ASN1_OCTET_STRING_free(value);
    ASN1_TYPE_free(type);
    return false;
  }
  ASN1_TYPE_set(type, V_ASN1_OCTET_STRING, value);
  return sk_ASN1_TYPE_push(seq, type) > 0;
}

}  // namespace

BnPtr Bn(const std::vector<uint8_t>& bytes) {
  // Reads the bytes as an unsigned big-endian number; leading zero bytes drop out of the value.
  BnPtr bn(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
  EXPECT_TRUE(bn);
  return bn;
}

std::vector<uint8_t> Pad32(const BIGNUM* bn) {
  std::vector<uint8_t> out(32);
  // Left-pads with zeros to exactly 32 bytes. BN_bn2binpad returns -1 when the value needs more
  // than 32 bytes, so the check catches oversized numbers.
  EXPECT_EQ(BN_bn2binpad(bn, out.data(), 32), 32);
  return out;
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

std::vector<uint8_t> BytesOf(const std::string& text) { return {text.begin(), text.end()}; }

BnPtr KeyExchangeXDash(const std::vector<uint8_t>& x) {
  BnPtr two_w(BN_new());
  BnPtr out(BN_new());
  UniquePtr<BN_CTX> ctx(BN_CTX_new());
  // two_w becomes 2^127. The result is 2^127 + (x mod 2^127), which keeps the low 127 bits of x
  // and forces bit 127 on. For x = 2^127 + 5 or x = 5, the result is 2^127 + 5 either way.
  EXPECT_TRUE(BN_set_bit(two_w.get(), 127));
  EXPECT_TRUE(BN_nnmod(out.get(), Bn(x).get(), two_w.get(), ctx.get()));
  EXPECT_TRUE(BN_add(out.get(), out.get(), two_w.get()));
  return out;
}

CurveParams LoadCurve(int curve_nid) {
  CurveParams params;
  bool found = false;
  VectorFile("crypto/sm/vectors/sm2.txt")
      .ForEach(
          {"Curve", "P", "A", "B", "Gx", "Gy", "N"}, {},
          [&](const Vector& v) {
            const std::vector<std::vector<uint8_t>> values = {v.Bytes("P"),  v.Bytes("A"),  v.Bytes("B"),
                                                              v.Bytes("Gx"), v.Bytes("Gy"), v.Bytes("N")};
            // Every record passes through here, and only rows for the asked curve are kept. If the
            // file holds two such rows, the later one wins. If none match, empty params are
            // returned after the recorded failure.
            if (v.Number("Curve") != curve_nid) return;
            params = {values[0], values[1], values[2], values[3], values[4], values[5]};
            found = true;
          },
          "Curve");
  EXPECT_TRUE(found) << "no parameters of curve " << curve_nid;
  return params;
}

UniquePtr<EVP_PKEY> PackageKey(const std::vector<uint8_t>& d, const std::vector<uint8_t>& x,
                               const std::vector<uint8_t>& y) {
  BnPtr priv = Bn(d);
  // The package expects the public key as an uncompressed point: 0x04 followed by x and y, 65
  // bytes for 32-byte coordinates.
  const std::vector<uint8_t> pub = Concat({{0x04}, x, y});
  std::unique_ptr<OSSL_PARAM_BLD, ParamBldFree> bld(OSSL_PARAM_BLD_new());
  // The builder's string push takes a non-const char pointer, hence the local array. The 0 length
  // lets the builder measure the string itself.
  char group[] = "SM2";
  if (!bld || !OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, group, 0) ||
      !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, priv.get()) ||
      !OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, pub.data(), pub.size())) {
    ADD_FAILURE() << "building the key parameters failed";
    return nullptr;
  }
  std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(bld.get()));
  UniquePtr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "SM2", kDefaultProvider));
  EVP_PKEY* pkey = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &pkey, EVP_PKEY_KEYPAIR, params.get()) != 1) {
    ADD_FAILURE() << "the package refused the SM2 key";
    return nullptr;
  }
  return UniquePtr<EVP_PKEY>(pkey);
}

KeyPair PackageGeneratedKey() {
  KeyPair key;
  key.pkey.reset(EVP_PKEY_Q_keygen(nullptr, kDefaultProvider, "SM2"));
  BIGNUM* d = nullptr;
  BIGNUM* x = nullptr;
  BIGNUM* y = nullptr;
  if (!key.pkey || !EVP_PKEY_get_bn_param(key.pkey.get(), OSSL_PKEY_PARAM_PRIV_KEY, &d) ||
      !EVP_PKEY_get_bn_param(key.pkey.get(), OSSL_PKEY_PARAM_EC_PUB_X, &x) ||
      !EVP_PKEY_get_bn_param(key.pkey.get(), OSSL_PKEY_PARAM_EC_PUB_Y, &y)) {
    ADD_FAILURE() << "the package's SM2 key generation failed";
  }
  // The getters allocate new BIGNUMs. The owners free whichever were allocated, even when a later
  // getter failed.
  BnPtr d_owner(d), x_owner(x), y_owner(y);
  if (d != nullptr && x != nullptr && y != nullptr) {
    // Padding keeps leading zero bytes, so d, x and y are always 32 bytes, the width the library's
    // calls read.
    key.d = Pad32(d);
    key.x = Pad32(x);
    key.y = Pad32(y);
  }
  return key;
}

std::vector<uint8_t> PackageSign(EVP_PKEY* pkey, const std::vector<uint8_t>& msg) {
  UniquePtr<EVP_MD_CTX> mctx(EVP_MD_CTX_new());
  size_t len = 0;
  // The first call, with no buffer, only reports the largest possible signature size.
  if (!mctx || !DigestInit(mctx.get(), pkey, true) ||
      EVP_DigestSign(mctx.get(), nullptr, &len, msg.data(), msg.size()) != 1) {
    ADD_FAILURE() << "the package's SM2 signing failed";
    return {};
  }
  std::vector<uint8_t> der(len);
  if (EVP_DigestSign(mctx.get(), der.data(), &len, msg.data(), msg.size()) != 1) {
    ADD_FAILURE() << "the package's SM2 signing failed";
    return {};
  }
  // A DER signature can be shorter than that size, for example when r or s has a leading zero
  // byte, so the vector is trimmed to the length actually written.
  der.resize(len);
  return der;
}

bool PackageVerify(EVP_PKEY* pkey, const std::vector<uint8_t>& msg, const std::vector<uint8_t>& der) {
  UniquePtr<EVP_MD_CTX> mctx(EVP_MD_CTX_new());
  if (!mctx || !DigestInit(mctx.get(), pkey, false)) {
    ADD_FAILURE() << "the package's SM2 verification could not start";
    return false;
  }
  // Any result other than 1, including a malformed signature, counts as rejection, so a false
  // return does not mean the call failed to run.
  return EVP_DigestVerify(mctx.get(), der.data(), der.size(), msg.data(), msg.size()) == 1;
}

std::vector<uint8_t> PackageEncrypt(EVP_PKEY* pkey, const std::vector<uint8_t>& msg) {
  UniquePtr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey, kDefaultProvider));
  size_t len = 0;
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_encrypt(ctx.get(), nullptr, &len, msg.data(), msg.size()) != 1) {
    ADD_FAILURE() << "the package's SM2 encryption failed";
    return {};
  }
  std::vector<uint8_t> der(len);
  if (EVP_PKEY_encrypt(ctx.get(), der.data(), &len, msg.data(), msg.size()) != 1) {
    ADD_FAILURE() << "the package's SM2 encryption failed";
    return {};
  }
  der.resize(len);
  return der;
}

std::optional<std::vector<uint8_t>> PackageDecrypt(EVP_PKEY* pkey, const std::vector<uint8_t>& der) {
  UniquePtr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey, kDefaultProvider));
  size_t len = 0;
  if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_decrypt(ctx.get(), nullptr, &len, der.data(), der.size()) != 1) {
    // Decryption failures record nothing and return nullopt; the caller decides whether failure
    // was expected.
    return std::nullopt;
  }
  std::vector<uint8_t> msg(len);
  if (EVP_PKEY_decrypt(ctx.get(), msg.data(), &len, der.data(), der.size()) != 1) return std::nullopt;
  msg.resize(len);
  return msg;
}

std::vector<uint8_t> SignatureToDer(const std::vector<uint8_t>& r, const std::vector<uint8_t>& s) {
  UniquePtr<ECDSA_SIG> sig(ECDSA_SIG_new());
  BnPtr r_bn = Bn(r);
  BnPtr s_bn = Bn(s);
  // On success ECDSA_SIG_set0 takes ownership of both numbers, so they are released below. On
  // failure the owners still free them.
  if (!sig || !ECDSA_SIG_set0(sig.get(), r_bn.get(), s_bn.get())) {
    ADD_FAILURE() << "ECDSA_SIG_set0 failed";
    return {};
  }
  (void)r_bn.release();
  (void)s_bn.release();
  unsigned char* der = nullptr;
  const int len = i2d_ECDSA_SIG(sig.get(), &der);
  if (len <= 0) {
    ADD_FAILURE() << "i2d_ECDSA_SIG failed";
    return {};
  }
  // i2d allocated the buffer with the package's allocator, so it is copied out and then freed with
  // OPENSSL_free.
  std::vector<uint8_t> out(der, der + len);
  OPENSSL_free(der);
  return out;
}

bool SignatureFromDer(const std::vector<uint8_t>& der, std::vector<uint8_t>* r, std::vector<uint8_t>* s) {
  const unsigned char* p = der.data();
  UniquePtr<ECDSA_SIG> sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size())));
  // Bytes left after the signature make the input invalid, as does a parse failure.
  if (!sig || p != der.data() + der.size()) return false;
  *r = Pad32(ECDSA_SIG_get0_r(sig.get()));
  *s = Pad32(ECDSA_SIG_get0_s(sig.get()));
  return true;
}

std::vector<uint8_t> CipherToDer(const std::vector<uint8_t>& c1c2c3) {
  // Input is 0x04 || x || y || C2 || C3, with a 32-byte C3. A size of exactly 97 would mean an
  // empty message and is refused along with anything shorter.
  if (c1c2c3.size() <= 97 || c1c2c3[0] != 0x04) {
    ADD_FAILURE() << "not a C1 || C2 || C3 ciphertext";
    return {};
  }
  // For 113 bytes, msg_len is 16: C2 occupies bytes 65 to 80 and C3 bytes 81 to 112.
  const size_t msg_len = c1c2c3.size() - 97;
  const std::vector<uint8_t> x(c1c2c3.begin() + 1, c1c2c3.begin() + 33);
  const std::vector<uint8_t> y(c1c2c3.begin() + 33, c1c2c3.begin() + 65);
  Sequence seq(sk_ASN1_TYPE_new_null());
  // The DER sequence order is x, y, C3, C2, unlike the raw order, so C3 is pushed before C2.
  if (!seq || !PushInteger(seq.get(), x) || !PushInteger(seq.get(), y) ||
      !PushOctets(seq.get(), c1c2c3.data() + 65 + msg_len, 32) ||
      !PushOctets(seq.get(), c1c2c3.data() + 65, msg_len)) {
    ADD_FAILURE() << "building the DER ciphertext failed";
    return {};
  }
  unsigned char* der = nullptr;
  const int len = i2d_ASN1_SEQUENCE_ANY(seq.get(), &der);
  if (len <= 0) {
    ADD_FAILURE() << "i2d_ASN1_SEQUENCE_ANY failed";
    return {};
  }
  std::vector<uint8_t> out(der, der + len);
  OPENSSL_free(der);
  return out;
}

std::optional<std::vector<uint8_t>> CipherFromDer(const std::vector<uint8_t>& der) {
  const unsigned char* p = der.data();
  Sequence seq(d2i_ASN1_SEQUENCE_ANY(nullptr, &p, static_cast<long>(der.size())));
  // Requires exactly four elements and no trailing bytes.
  if (!seq || p != der.data() + der.size() || sk_ASN1_TYPE_num(seq.get()) != 4) return std::nullopt;
  const ASN1_TYPE* x = sk_ASN1_TYPE_value(seq.get(), 0);
  const ASN1_TYPE* y = sk_ASN1_TYPE_value(seq.get(), 1);
  const ASN1_TYPE* c3 = sk_ASN1_TYPE_value(seq.get(), 2);
  const ASN1_TYPE* c2 = sk_ASN1_TYPE_value(seq.get(), 3);
  // C3 must be exactly 32 bytes. C2 may have any length, including zero.
  if (x->type != V_ASN1_INTEGER || y->type != V_ASN1_INTEGER || c3->type != V_ASN1_OCTET_STRING ||
      c2->type != V_ASN1_OCTET_STRING || ASN1_STRING_length(c3->value.octet_string) != 32) {
    return std::nullopt;
  }
  BnPtr x_bn(ASN1_INTEGER_to_BN(x->value.integer, nullptr));
  BnPtr y_bn(ASN1_INTEGER_to_BN(y->value.integer, nullptr));
  if (!x_bn || !y_bn) return std::nullopt;
  const auto octets = [](const ASN1_OCTET_STRING* s) {
    const unsigned char* data = ASN1_STRING_get0_data(s);
    return std::vector<uint8_t>(data, data + ASN1_STRING_length(s));
  };
  // The coordinates are padded back to 32 bytes because DER integers drop leading zeros. The parts
  // are then laid out in the raw C1 || C2 || C3 order.
  return Concat({{0x04},
                 Pad32(x_bn.get()),
                 Pad32(y_bn.get()),
                 octets(c2->value.octet_string),
                 octets(c3->value.octet_string)});
}

}  // namespace smx::test
