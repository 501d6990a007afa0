/*
 * Test helpers for SM2 signatures. They load a named key and its certificates from PKI fixture
 * files once per process, sign and verify with the package's SM2 over SM3(Z || M) or over a bare
 * SM3 digest, and convert between the 64-byte r || s form and its DER SEQUENCE. Package signatures
 * leave through RsFromDer and verification inputs enter through RsToDer, so callers handle only r
 * || s. Failures are reported with ADD_FAILURE or EXPECT and give back an empty value or false, so
 * the calling test goes on to its own checks.
 */
#include "tests/libs/smkernel/sm2_signature_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>

#include "tests/crypto/sm/sm2/sm2_test_util.h"
#include "tests/crypto/sm/sm3/test_helpers.h"
#include "tests/support/pki_fixtures.h"
#include "tests/support/vector_file.h"

namespace smkernel::test {
namespace {

// A property query that makes each EVP_PKEY_CTX fetch SM2 from the default provider.
constexpr char kDefaultProvider[] = "provider=default";

// The hex digits of a PKI text file, without its line break.
Bytes HexFile(const std::string& name) {
  const std::vector<uint8_t> raw = smx::test::PkiBytes(name);
  // All whitespace is dropped, not just the final line break, so a hex file split over lines still
  // decodes.
  std::string hex(raw.begin(), raw.end());
  hex.erase(std::remove_if(hex.begin(), hex.end(), [](unsigned char c) { return std::isspace(c) != 0; }),
            hex.end());
  return smx::test::FromHex(hex);
}

}  // namespace

// The pair points into this key's vectors. It stays valid only while the key lives and d, x and y
// are not resized.
SM2_KEY_PAIR PkiSm2Key::KeyPair() {
  SM2_KEY_PAIR pair{};
  pair.pbyPrivateKey = d.data();
  pair.nPrivateKeySize = static_cast<int>(d.size());
  pair.pbyPublicKeyX = x.data();
  pair.nPublicKeyXSize = static_cast<int>(x.size());
  pair.pbyPublicKeyY = y.data();
  pair.nPublicKeyYSize = static_cast<int>(y.size());
  return pair;
}

PkiSm2Key LoadPkiSm2Key(const std::string& name) {
  PkiSm2Key key;
  key.d = HexFile(name + ".key.hex");
  const Bytes pub = HexFile(name + ".pub.hex");
  EXPECT_EQ(key.d.size(), 32u);
  EXPECT_EQ(pub.size(), 65u);
  // pub must be an uncompressed point: 0x04, then 32 bytes of X, then 32 of Y. Otherwise x, y and
  // pkey stay empty, and the EXPECTs above have already reported why.
  if (key.d.size() == 32 && pub.size() == 65 && pub[0] == 0x04) {
    key.x.assign(pub.begin() + 1, pub.begin() + 33);
    key.y.assign(pub.begin() + 33, pub.end());
    key.pkey = smx::test::PackageKey(key.d, key.x, key.y);
  }
  key.cert_der = smx::test::PkiBytes(name + ".der");
  key.cert_pem = smx::test::PkiBytes(name + ".pem");
  return key;
}

PkiSm2Key& SharedPkiSm2Key(const std::string& name) {
  // A std::map keeps its elements in place as others are added, so each returned reference, and
  // every KeyPair built from it, stays usable for the rest of the run.
  static std::map<std::string, PkiSm2Key> keys;
  auto found = keys.find(name);
  if (found == keys.end()) found = keys.emplace(name, LoadPkiSm2Key(name)).first;
  return found->second;
}

Bytes PackageSignRs(EVP_PKEY* pkey, const Bytes& msg, bool with_z) {
  Bytes der;
  if (with_z) {
    der = smx::test::PackageSign(pkey, msg);
  } else {
    // Without Z, the message is hashed first and its SM3 digest is given to EVP_PKEY_sign directly
    // as the value to sign.
    const Bytes e = smx::test::PackageSm3(msg).data;
    smx::UniquePtr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey, kDefaultProvider));
    // The first EVP_PKEY_sign call, with null output, reports the largest DER length. The second
    // writes the signature, and the resize keeps only the bytes written.
    size_t len = 0;
    if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1 ||
        EVP_PKEY_sign(ctx.get(), nullptr, &len, e.data(), e.size()) != 1) {
      ADD_FAILURE() << "the package's SM2 signing of a digest failed";
      return {};
    }
    der.resize(len);
    if (EVP_PKEY_sign(ctx.get(), der.data(), &len, e.data(), e.size()) != 1) {
      ADD_FAILURE() << "the package's SM2 signing of a digest failed";
      return {};
    }
    der.resize(len);
  }
  return RsFromDer(der);
}

bool PackageVerifyRs(EVP_PKEY* pkey, const Bytes& msg, const Bytes& rs, bool with_z) {
  // An rs that is not 64 bytes becomes an empty DER after ADD_FAILURE, and the package then
  // refuses it.
  const Bytes der = RsToDer(rs);
  if (with_z) return smx::test::PackageVerify(pkey, msg, der);
  const Bytes e = smx::test::PackageSm3(msg).data;
  smx::UniquePtr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey, kDefaultProvider));
  if (!ctx || EVP_PKEY_verify_init(ctx.get()) != 1) {
    ADD_FAILURE() << "the package's SM2 verification could not start";
    return false;
  }
  return EVP_PKEY_verify(ctx.get(), der.data(), der.size(), e.data(), e.size()) == 1;
}

Bytes RsToDer(const Bytes& rs) {
  if (rs.size() != 64) {
    ADD_FAILURE() << "r || s of " << rs.size() << " bytes";
    return {};
  }
  // r is the first 32 bytes and s the last 32.
  return smx::test::SignatureToDer(Bytes(rs.begin(), rs.begin() + 32), Bytes(rs.begin() + 32, rs.end()));
}

Bytes RsFromDer(const Bytes& der) {
  Bytes r;
  Bytes s;
  if (!smx::test::SignatureFromDer(der, &r, &s)) {
    ADD_FAILURE() << "not a DER SM2 signature: " << smx::test::ToHex(der);
    return {};
  }
  return smx::test::Concat({r, s});
}

// position sets where the temporary file's stream is left, so callers can check that the container
// is read from its start. A failed encapsulation leaves der null and writes an empty file.
FilePtr ContainerFile(const Bytes& cert, const Bytes& d, const char* pin, long position) {
  u8* der = nullptr;
  int der_len = 0;
  EXPECT_EQ(EncapsulateSM2PFX(cert.data(), static_cast<int>(cert.size()), d.data(),
                              static_cast<int>(d.size()), pin, &der, &der_len),
            QUZO_OK);
  const std::unique_ptr<u8[]> owner(der);
  const Bytes container = der == nullptr ? Bytes() : Bytes(der, der + der_len);
  const std::string text = PackageBase64(container);
  return TempFileWith(Bytes(text.begin(), text.end()), position);
}

std::string PackageBase64(const Bytes& bytes) {
  // Four characters per started group of three, plus one for the NUL that EVP_EncodeBlock writes.
  // For 64 bytes that is 4 * 22 + 1 = 89, and the returned 88 drops the NUL.
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                  static_cast<int>(bytes.size()));
  text.resize(static_cast<size_t>(std::max(len, 0)));
  return text;
}

Bytes PackageUnbase64(const std::string& text) {
  std::string compact;
  for (const char c : text) {
    // CR and LF are dropped so that text broken into lines decodes like one unbroken line.
    if (c != '\r' && c != '\n') compact.push_back(c);
  }
  // EVP_DecodeBlock takes padded groups of four.
  while (compact.size() % 4 != 0) compact.push_back('=');
  Bytes out(compact.size() / 4 * 3 + 1);
  const int len = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(compact.data()),
                                  static_cast<int>(compact.size()));
  if (len < 0) {
    ADD_FAILURE() << "not Base64: " << text;
    return {};
  }
  // EVP_DecodeBlock counts the bytes a padded group stands for.
  size_t pad = 0;
  for (auto it = compact.rbegin(); it != compact.rend() && *it == '='; ++it) ++pad;
  // For 88 characters ending in "==", len is 22 * 3 = 66 and pad is 2, giving 64. The min keeps
  // the subtraction from wrapping below zero.
  out.resize(static_cast<size_t>(len) - std::min<size_t>(pad, static_cast<size_t>(len)));
  return out;
}

}  // namespace smkernel::test
