#include "tests/ZODKit/Src/package_public_key.h"

#include <algorithm>

#include <gtest/gtest.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "tests/crypto/sm/sm2/sm2_test_util.h"

namespace zodkit::test {

namespace {

constexpr char kDefaultProvider[] = "provider=default";

}  // namespace

RsaKey GenerateRsaKey(unsigned bits) {
  RsaKey key;
  key.pkey.reset(EVP_PKEY_Q_keygen(nullptr, kDefaultProvider, "RSA", static_cast<size_t>(bits)));
  if (key.pkey == nullptr) {
    ADD_FAILURE() << "the package's RSA key generation failed";
    return key;
  }
  // For an RSA key i2d_PublicKey writes the PKCS#1 RSAPublicKey.
  unsigned char* der = nullptr;
  const int len = i2d_PublicKey(key.pkey.get(), &der);
  if (len <= 0) {
    ADD_FAILURE() << "i2d_PublicKey failed";
    return key;
  }
  key.public_der.assign(der, der + len);
  OPENSSL_free(der);
  return key;
}

std::optional<ByteVec> PackageRsaDecrypt(EVP_PKEY* pkey, std::span<const uint8_t> cipher, int padding) {
  smx::UniquePtr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey, kDefaultProvider));
  size_t len = 0;
  if (ctx == nullptr || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), padding) != 1 ||
      EVP_PKEY_decrypt(ctx.get(), nullptr, &len, cipher.data(), cipher.size()) != 1) {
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
  if (c1c3c2.size() < 97) {
    ADD_FAILURE() << "not an SM2 ciphertext: " << c1c3c2.size() << " bytes";
    return {};
  }
  // Sized once and filled by copy: g++ 12 at -O3 reports a false
  // -Warray-bounds for vector::insert into a one-element vector.
  ByteVec prefixed(1 + c1c3c2.size());
  prefixed[0] = 0x04;
  auto out = prefixed.begin() + 1;
  out = std::copy(c1c3c2.begin(), c1c3c2.begin() + 64, out);  // x1 || y1
  out = std::copy(c1c3c2.begin() + 96, c1c3c2.end(), out);    // C2
  std::copy(c1c3c2.begin() + 64, c1c3c2.begin() + 96, out);   // C3
  return smx::test::CipherToDer(prefixed);
}

ByteVec C1C2C3ToDer(std::span<const uint8_t> c1c2c3) {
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
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                  static_cast<int>(bytes.size()));
  text.resize(static_cast<size_t>(len));
  return text;
}

std::optional<ByteVec> PackageUnbase64(const std::string& text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  ByteVec out(text.size() / 4 * 3);
  const int len = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
  if (len < 0) return std::nullopt;
  // EVP_DecodeBlock counts the bytes the '=' padding stands for.
  size_t padding = 0;
  if (text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  out.resize(static_cast<size_t>(len) - padding);
  return out;
}

}  // namespace zodkit::test
