/*
 * Plays the bank server using OpenSSL's default provider. It makes SM2 and RSA key pairs at run
 * time and decrypts the client random that the page encrypted to that key. It derives the
 * symmetric key and IV from the server and client randoms to decrypt a value, and computes the
 * digests that replies are checked against. SM2 ciphertext arrives as raw concatenated fields, so
 * it is rebuilt as DER with the small Tlv and DerInteger encoders before OpenSSL reads it.
 * Failures come back as nullopt, or as an empty vector for RandomBytes and Digest.
 */
#include "tests/e2e/server_side.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

namespace vantiro_e2e {
namespace {

// Property query that ties every fetch and key generation in this file to the default provider.
constexpr const char* kDefaultProvider = "provider=default";

// Copies the half-open range [from, to); callers keep both bounds within the vector's size.
Bytes Cut(const Bytes& bytes, size_t from, size_t to) {
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
               bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

Bytes Join(const Bytes& a, const Bytes& b) {
  Bytes out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// One DER TLV (X.690 §8.1): definite length, short or long form.
Bytes Tlv(uint8_t tag, const Bytes& content) {
  Bytes out{tag};
  const size_t len = content.size();
  // The short form covers up to 127 bytes. For example, a 200-byte content gets the length bytes
  // 0x81 0xC8, and a 300-byte content gets 0x82 0x01 0x2C; two length bytes reach 65535.
  if (len < 0x80) {
    out.push_back(static_cast<uint8_t>(len));
  } else if (len <= 0xFF) {
    out.push_back(0x81);
    out.push_back(static_cast<uint8_t>(len));
  } else {
    out.push_back(0x82);
    out.push_back(static_cast<uint8_t>(len >> 8));
    out.push_back(static_cast<uint8_t>(len));
  }
  return Join(out, content);
}

// A non-negative big-endian number as a DER INTEGER (X.690 §8.3): minimal,
// with a zero byte in front when the top bit is set.
Bytes DerInteger(const Bytes& big_endian) {
  size_t start = 0;
  // Leading zeros are dropped but one byte is always kept. For example, 00 00 85 trims to 85,
  // gains a sign byte to become 00 85, and is encoded as 02 02 00 85.
  while (start + 1 < big_endian.size() && big_endian[start] == 0) {
    ++start;
  }
  Bytes content = Cut(big_endian, start, big_endian.size());
  // An empty input also ends up as the single byte 0x00, the DER encoding of zero.
  if (content.empty() || (content[0] & 0x80) != 0) {
    content.insert(content.begin(), 0x00);
  }
  return Tlv(0x02, content);
}

std::optional<Bytes> PkeyDecrypt(EVP_PKEY* pkey, bool rsa_pkcs1, const Bytes& in) {
  smx::UniquePtr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey, kDefaultProvider));
  size_t len = 0;
  // The first decrypt call, with a null output, only reports an upper bound for the plaintext
  // length.
  if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
      (rsa_pkcs1 && EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1) ||
      EVP_PKEY_decrypt(ctx.get(), nullptr, &len, in.data(), in.size()) != 1) {
    return std::nullopt;
  }
  Bytes out(len);
  if (EVP_PKEY_decrypt(ctx.get(), out.data(), &len, in.data(), in.size()) != 1) {
    // Wipes any partial plaintext before the buffer is freed.
    OPENSSL_cleanse(out.data(), out.size());
    return std::nullopt;
  }
  // The actual plaintext is usually shorter than the bound, so the output is trimmed to the length
  // the second call reports.
  out.resize(len);
  return out;
}

std::optional<Bytes> CipherDecrypt(const char* name, const Bytes& key, const Bytes& iv, const Bytes& in) {
  smx::UniquePtr<EVP_CIPHER> cipher(EVP_CIPHER_fetch(nullptr, name, kDefaultProvider));
  smx::UniquePtr<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
  // The 32 spare bytes beyond the input size leave room for whatever the Update and Final calls
  // may write; the output is trimmed to n1 + n2 afterwards.
  Bytes out(in.size() + 32);
  int n1 = 0;
  int n2 = 0;
  if (!cipher || !ctx || EVP_DecryptInit_ex2(ctx.get(), cipher.get(), key.data(), iv.data(), nullptr) != 1 ||
      EVP_DecryptUpdate(ctx.get(), out.data(), &n1, in.data(), static_cast<int>(in.size())) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), out.data() + n1, &n2) != 1) {
    OPENSSL_cleanse(out.data(), out.size());
    return std::nullopt;
  }
  out.resize(static_cast<size_t>(n1 + n2));
  return out;
}

}  // namespace

Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string Base64(const Bytes& bytes) {
  // Four characters per started group of three bytes, plus one for the zero that EVP_EncodeBlock
  // appends. For example, 5 bytes give a 9-byte buffer and n = 8.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::optional<Bytes> FromBase64(const std::string& text) {
  // Padded Base64 always comes in whole groups of four characters, so any other length, and the
  // empty text, is refused before decoding.
  if (text.empty() || text.size() % 4 != 0) {
    return std::nullopt;
  }
  Bytes out(3 * (text.size() / 4));
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) {
    return std::nullopt;
  }
  // EVP_DecodeBlock counts the padding as zero bytes.
  size_t len = static_cast<size_t>(n);
  // For example, "QUI=" decodes to n = 3, and the one '=' brings the length down to the 2 real
  // bytes.
  for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) {
    --len;
  }
  out.resize(len);
  // Re-encoding must give the text back: no stray characters, canonical padding.
  if (Base64(out) != text) {
    return std::nullopt;
  }
  return out;
}

Bytes RandomBytes(size_t len) {
  Bytes out(len);
  // An empty vector signals failure, so callers that ask for a nonzero length can tell it apart
  // from success.
  if (RAND_bytes(out.data(), static_cast<int>(len)) != 1) {
    return {};
  }
  return out;
}

std::optional<ServerKey> MakeSm2Key() {
  ServerKey key;
  key.sm2 = true;
  key.pkey.reset(EVP_PKEY_Q_keygen(nullptr, kDefaultProvider, "SM2"));
  uint8_t point[65];
  size_t len = 0;
  // The public key parameter is the uncompressed point 0x04 || x || y, which is 65 bytes on SM2's
  // 256-bit curve; the 0x04 is dropped to leave the 64 bytes the page expects.
  if (!key.pkey ||
      EVP_PKEY_get_octet_string_param(key.pkey.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &len) !=
          1 ||
      len != 65 || point[0] != 0x04) {
    return std::nullopt;
  }
  key.public_key_base64 = Base64(Bytes(point + 1, point + 65));
  return key;
}

std::optional<ServerKey> MakeRsaKey(size_t bits) {
  ServerKey key;
  key.pkey.reset(EVP_PKEY_Q_keygen(nullptr, kDefaultProvider, "RSA", bits));
  if (!key.pkey) {
    return std::nullopt;
  }
  // i2d_PublicKey writes an RSA key as the PKCS#1 RSAPublicKey.
  unsigned char* der = nullptr;
  // i2d_PublicKey allocates der itself when it is given a null pointer, which is why it is
  // released with OPENSSL_free.
  const int len = i2d_PublicKey(key.pkey.get(), &der);
  if (len <= 0) {
    return std::nullopt;
  }
  key.public_key_base64 = Base64(Bytes(der, der + len));
  OPENSSL_free(der);
  return key;
}

std::optional<Bytes> DecryptClientRandom(const ServerKey& key, const Bytes& ciphertext) {
  if (!key.sm2) {
    return PkeyDecrypt(key.pkey.get(), /*rsa_pkcs1=*/true, ciphertext);
  }
  // x, y and C3 take 32 bytes each, and C2 must not be empty, so a ciphertext of 96 bytes or fewer
  // is refused.
  if (ciphertext.size() <= 96) {
    return std::nullopt;
  }
  // x [0,32) and y [32,64) become INTEGERs, while C3 [64,96) and C2 (the rest) become OCTET
  // STRINGs, and the whole is wrapped in a SEQUENCE below.
  const Bytes fields =
      Join(Join(DerInteger(Cut(ciphertext, 0, 32)), DerInteger(Cut(ciphertext, 32, 64))),
           Join(Tlv(0x04, Cut(ciphertext, 64, 96)), Tlv(0x04, Cut(ciphertext, 96, ciphertext.size()))));
  return PkeyDecrypt(key.pkey.get(), /*rsa_pkcs1=*/false, Tlv(0x30, fields));
}

std::optional<Bytes> DecryptValue(int cipher_type, const Bytes& server_random, const Bytes& client_random,
                                  const Bytes& ciphertext) {
  // Each cut below assumes exactly 16 bytes on both sides.
  if (server_random.size() != 16 || client_random.size() != 16) {
    return std::nullopt;
  }
  const Bytes& sr = server_random;
  const Bytes& cr = client_random;
  Bytes key;
  Bytes iv;
  const char* name;
  // SM4 gets a 16-byte key and a 16-byte IV, while 3DES gets a 24-byte key (12 + 12) and an 8-byte
  // IV (4 + 4).
  if (cipher_type != 0) {
    name = "SM4-CBC";
    key = Join(Cut(sr, 0, 8), Cut(cr, 0, 8));
    iv = Join(Cut(sr, 8, 16), Cut(cr, 8, 16));
  } else {
    name = "DES-EDE3-CBC";
    key = Join(Cut(sr, 0, 12), Cut(cr, 0, 12));
    iv = Join(Cut(sr, 12, 16), Cut(cr, 12, 16));
  }
  std::optional<Bytes> out = CipherDecrypt(name, key, iv, ciphertext);
  // The derived key and IV are wiped whether or not decryption succeeded.
  OPENSSL_cleanse(key.data(), key.size());
  OPENSSL_cleanse(iv.data(), iv.size());
  return out;
}

Bytes Digest(const char* name, const Bytes& data) {
  smx::UniquePtr<EVP_MD> md(EVP_MD_fetch(nullptr, name, kDefaultProvider));
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int len = 0;
  // An empty vector means the digest could not be fetched or computed.
  if (!md || EVP_Digest(data.data(), data.size(), out.data(), &len, md.get(), nullptr) != 1) {
    return {};
  }
  out.resize(len);
  return out;
}

std::string PasswordHashText(const std::string& value) {
  // The front end's fixed text, hashed with its terminating zero byte.
  static const char kSaltText[] = "vakrelsopi3u96*;";
  const Bytes h1 = Digest("SM3", Bytes(kSaltText, kSaltText + sizeof kSaltText));
  const Bytes h2 = Digest("SM3", BytesOf(value));
  const Bytes h3 = Digest("SM3", BytesOf("qomb_rift_yale"));
  // The three 32-byte SM3 digests are joined into 96 bytes, hashed once more, and encoded as 44
  // Base64 characters.
  return Base64(Digest("SM3", Join(Join(h1, h2), h3)));
}

}  // namespace vantiro_e2e
