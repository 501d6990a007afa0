/*
 * Default-provider OpenSSL helpers that tests use to check what the core produces from outside it.
 * They make RSA keys and PKCS#1 public-key DER, decrypt RSA, SM2 and 3DES-CBC output, sign, hash
 * and convert Base64. Each fetch here names the default provider, so these results do not come
 * from the kernel's own provider. Decryption helpers report failure quietly as nullopt; the others
 * add a gtest failure and return an empty value.
 */
#include "tests/ZODKit/Src/package_public_key.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <memory>

#include "tests/crypto/sm/sm2/sm2_test_util.h"

namespace zodkit::test {

namespace {

constexpr char kDefaultProvider[] = "provider=default";

}  // namespace

namespace {

// For an RSA key i2d_PublicKey writes the PKCS#1 RSAPublicKey.
ByteVec PublicDer(EVP_PKEY* pkey) {
  // i2d_PublicKey allocates the buffer itself when handed a null pointer; it is freed with
  // OPENSSL_free once copied.
  unsigned char* der = nullptr;
  const int len = i2d_PublicKey(pkey, &der);
  if (len <= 0) {
    ADD_FAILURE() << "i2d_PublicKey failed";
    return {};
  }
  ByteVec out(der, der + len);
  OPENSSL_free(der);
  return out;
}

}  // namespace

// RSA_F4 is the common public exponent 65537.
RsaKey GenerateRsaKey(unsigned bits) { return GenerateRsaKey(bits, RSA_F4); }

RsaKey GenerateRsaKey(unsigned bits, unsigned long exponent) {
  RsaKey key;
  smx::UniquePtr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", kDefaultProvider));
  smx::UniquePtr<BIGNUM> e(BN_new());
  EVP_PKEY* made = nullptr;
  // Any failing step returns the default-constructed key, besides the added test failure.
  if (ctx == nullptr || e == nullptr || BN_set_word(e.get(), exponent) != 1 ||
      EVP_PKEY_keygen_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), static_cast<int>(bits)) != 1 ||
      EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), e.get()) != 1 ||
      EVP_PKEY_keygen(ctx.get(), &made) != 1) {
    ADD_FAILURE() << "the package's RSA key generation failed";
    return key;
  }
  key.pkey.reset(made);
  key.public_der = PublicDer(made);
  return key;
}

// Builds a public-only key that keeps pkey's modulus but takes its exponent from the hex string,
// then encodes it as PKCS#1 DER.
ByteVec RsaPublicDerWithExponent(EVP_PKEY* pkey, const char* exponent_hex) {
  BIGNUM* n = nullptr;
  if (EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_N, &n) != 1) {
    ADD_FAILURE() << "no RSA modulus";
    return {};
  }
  // n and e are held by unique pointers from here, so every early return frees them.
  const smx::UniquePtr<BIGNUM> modulus(n);
  BIGNUM* e = nullptr;
  if (BN_hex2bn(&e, exponent_hex) == 0) {
    ADD_FAILURE() << "bad exponent " << exponent_hex;
    return {};
  }
  const smx::UniquePtr<BIGNUM> exponent(e);
  const std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> bld(OSSL_PARAM_BLD_new(),
                                                                            &OSSL_PARAM_BLD_free);
  if (bld == nullptr || OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, modulus.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, exponent.get()) != 1) {
    ADD_FAILURE() << "OSSL_PARAM_BLD failed";
    return {};
  }
  // params is freed before ok is checked, so neither path keeps it.
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld.get());
  smx::UniquePtr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", kDefaultProvider));
  EVP_PKEY* made = nullptr;
  const bool ok = params != nullptr && ctx != nullptr && EVP_PKEY_fromdata_init(ctx.get()) == 1 &&
                  EVP_PKEY_fromdata(ctx.get(), &made, EVP_PKEY_PUBLIC_KEY, params) == 1;
  OSSL_PARAM_free(params);
  if (!ok) {
    ADD_FAILURE() << "EVP_PKEY_fromdata failed for exponent " << exponent_hex;
    return {};
  }
  const smx::UniquePtr<EVP_PKEY> key(made);
  return PublicDer(key.get());
}

std::optional<ByteVec> PackageRsaDecrypt(EVP_PKEY* pkey, std::span<const uint8_t> cipher, int padding) {
  smx::UniquePtr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey, kDefaultProvider));
  size_t len = 0;
  // The first EVP_PKEY_decrypt, with a null output, only reports an upper bound on the length; the
  // second call sets the real one, which the resize applies.
  if (ctx == nullptr || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), padding) != 1 ||
      EVP_PKEY_decrypt(ctx.get(), nullptr, &len, cipher.data(), cipher.size()) != 1) {
    // Failures return nullopt with no test failure, so a test can expect a wrong padding or key to
    // be refused.
    return std::nullopt;
  }
  ByteVec out(len);
  if (EVP_PKEY_decrypt(ctx.get(), out.data(), &len, cipher.data(), cipher.size()) != 1) return std::nullopt;
  out.resize(len);
  return out;
}

ByteVec PackageRsaSign(EVP_PKEY* pkey, const char* md_name, std::span<const uint8_t> msg) {
  smx::UniquePtr<EVP_MD_CTX> mctx(EVP_MD_CTX_new());
  EVP_PKEY_CTX* pctx = nullptr;
  size_t len = 0;
  // pctx is owned by mctx; it is used only to set PKCS#1 v1.5 padding before the size query.
  if (mctx == nullptr ||
      EVP_DigestSignInit_ex(mctx.get(), &pctx, md_name, nullptr, kDefaultProvider, pkey, nullptr) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) != 1 ||
      EVP_DigestSign(mctx.get(), nullptr, &len, msg.data(), msg.size()) != 1) {
    ADD_FAILURE() << "the package's RSA signing failed";
    return {};
  }
  ByteVec sig(len);
  if (EVP_DigestSign(mctx.get(), sig.data(), &len, msg.data(), msg.size()) != 1) {
    ADD_FAILURE() << "the package's RSA signing failed";
    return {};
  }
  sig.resize(len);
  return sig;
}

ByteVec C1C3C2ToDer(std::span<const uint8_t> c1c3c2) {
  // 97 is the least length the copies below accept: 64 bytes of point coordinates, 32 of C3 and at
  // least one of C2.
  if (c1c3c2.size() < 97) {
    ADD_FAILURE() << "not an SM2 ciphertext: " << c1c3c2.size() << " bytes";
    return {};
  }
  // Sized once and filled by copy: g++ 12 at -O3 reports a false
  // -Warray-bounds for vector::insert into a one-element vector.
  ByteVec prefixed(1 + c1c3c2.size());
  // 0x04 marks an uncompressed point, then the bytes are reordered to C1 || C2 || C3: for 100
  // input bytes, C2 is bytes 96..99 and C3 bytes 64..95.
  prefixed[0] = 0x04;
  auto out = prefixed.begin() + 1;
  out = std::copy(c1c3c2.begin(), c1c3c2.begin() + 64, out);  // x1 || y1
  out = std::copy(c1c3c2.begin() + 96, c1c3c2.end(), out);    // C2
  std::copy(c1c3c2.begin() + 64, c1c3c2.begin() + 96, out);   // C3
  return smx::test::CipherToDer(prefixed);
}

ByteVec C1C2C3ToDer(std::span<const uint8_t> c1c2c3) {
  // The input is already in C1 || C2 || C3 order, so only the uncompressed-point prefix is added.
  ByteVec prefixed(1 + c1c2c3.size());
  prefixed[0] = 0x04;
  std::copy(c1c2c3.begin(), c1c2c3.end(), prefixed.begin() + 1);
  return smx::test::CipherToDer(prefixed);
}

std::optional<ByteVec> PackageSm2Decrypt(EVP_PKEY* pkey, const ByteVec& der) {
  return smx::test::PackageDecrypt(pkey, der);
}

ByteVec PackageDigest(const char* name, std::span<const uint8_t> msg) {
  smx::UniquePtr<EVP_MD> md(EVP_MD_fetch(nullptr, name, kDefaultProvider));
  // Sized for the largest digest and cut to the length EVP_Digest reports, for example 32 for SM3.
  ByteVec out(EVP_MAX_MD_SIZE);
  unsigned int len = 0;
  if (md == nullptr || EVP_Digest(msg.data(), msg.size(), out.data(), &len, md.get(), nullptr) != 1) {
    ADD_FAILURE() << "the package's " << name << " failed";
    return {};
  }
  out.resize(len);
  return out;
}

std::optional<ByteVec> PackageTripleDesCbcDecrypt(std::span<const uint8_t> key, std::span<const uint8_t> iv,
                                                  std::span<const uint8_t> in) {
  smx::UniquePtr<EVP_CIPHER> cipher(EVP_CIPHER_fetch(nullptr, "DES-EDE3-CBC", kDefaultProvider));
  smx::UniquePtr<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
  if (cipher == nullptr || ctx == nullptr || key.size() != 24 || iv.size() != 8) {
    ADD_FAILURE() << "the package's 3DES-CBC is not available";
    return std::nullopt;
  }
  // One spare DES block; decryption output never grows past the input, and a bad padding returns
  // nullopt quietly.
  ByteVec out(in.size() + 8);
  int len = 0, final_len = 0;
  if (EVP_DecryptInit_ex2(ctx.get(), cipher.get(), key.data(), iv.data(), nullptr) != 1 ||
      EVP_DecryptUpdate(ctx.get(), out.data(), &len, in.data(), static_cast<int>(in.size())) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), out.data() + len, &final_len) != 1) {
    return std::nullopt;
  }
  out.resize(static_cast<size_t>(len + final_len));
  return out;
}

std::string PackageBase64(std::span<const uint8_t> bytes) {
  // Four characters per started group of three bytes, plus one for the NUL EVP_EncodeBlock writes:
  // 16 bytes give 4 * 6 + 1 = 25, and the resize keeps 24.
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                  static_cast<int>(bytes.size()));
  text.resize(static_cast<size_t>(len));
  return text;
}

std::optional<ByteVec> PackageUnbase64(const std::string& text) {
  // Only non-empty text made of whole four-character groups is decoded.
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  ByteVec out(text.size() / 4 * 3);
  const int len = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
  if (len < 0) return std::nullopt;
  // EVP_DecodeBlock counts the bytes the '=' padding stands for.
  size_t padding = 0;
  // For "AA==" EVP_DecodeBlock returns 3, the two '=' make padding 2, and one byte remains.
  if (text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  out.resize(static_cast<size_t>(len) - padding);
  return out;
}

}  // namespace zodkit::test
