#include "ZODKit/Src/PublicKeyEncryption.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>

#include "ZODKit/Src/CoreTrace.h"
#include "crypto/sm/common/secret_buffer.h"
#include "crypto/sm/common/unique_ptr.h"
#include "crypto/sm/sm2/sm2.h"
#include "libs/smkernel/AlgorithmSelectors.h"
#include "libs/smkernel/ErrorQueueMark.h"
#include "libs/smkernel/HashingInternal.h"
#include "libs/smkernel/SM2CipherCoder.h"
#include "libs/smkernel/SM2DataEncryption.h"
#include "libs_MAC/ZLogMACProj/zara_doza.h"

namespace {

// The recommended SM2 curve of GB/T 32918.5 in the system's curve numbering.
constexpr int kSm2Curve = 920;
// The key-derivation function counts its output in bits in a signed 32-bit
// number, so SM2 messages stay below 2^28 bytes.
constexpr int kMaxSm2MessageSize = (1 << 28) - 1;
// C1 (0x04 || x1 || y1) and C3.
constexpr int kSm2Overhead = 97;
// Keys below 1024 bits are refused.
constexpr int kMinRsaModulusSize = 128;

// These helpers report by result code alone.
using smkernel::ErrorQueueMark;

// The RSA key of a PKCS#1 RSAPublicKey DER that spans exactly `len` bytes;
// nothing for anything else (trailing bytes included).
smx::UniquePtr<EVP_PKEY> DecodeRsaPublicKey(const u8* der, int len) {
  if (der == nullptr || len < 1) return nullptr;
  const unsigned char* cursor = der;
  smx::UniquePtr<EVP_PKEY> key(d2i_PublicKey(EVP_PKEY_RSA, nullptr, &cursor, len));
  if (key == nullptr || cursor != der + len) return nullptr;
  return key;
}

// Whether the key's public exponent is odd and at least 3 (RFC 8017 §3.1).
// e = 1 hands the padded plaintext back unchanged, so anyone who sees the
// "ciphertext" reads the client random, and every padded digest is its own
// signature; an even e is no permutation of the residues.
bool HasValidRsaExponent(const EVP_PKEY* key) {
  BIGNUM* raw = nullptr;
  if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &raw) != 1) return false;
  const smx::UniquePtr<BIGNUM> e(raw);
  return BN_is_odd(e.get()) && !BN_is_one(e.get());
}

// The library's RSA padding numbers that public-key encryption accepts
// (RFC 8017 §7.1 OAEP, §7.2 PKCS#1 v1.5, and raw RSA).
bool IsEncryptionPadding(int padding) {
  return padding == RSA_PKCS1_PADDING || padding == RSA_NO_PADDING || padding == RSA_PKCS1_OAEP_PADDING;
}

// The argument checks both SM2 encryptions share, with their trace steps.
QUZO_RESULT CheckSm2EncryptArguments(const zodkit::CoreTrace& trace, const u8* pbyMessage, int nMessageSize,
                                     const u8* pbyPubKeyX, int nPubKeyXSize, const u8* pbyPubKeyY,
                                     int nPubKeyYSize, u8** ppbyEncryptedData, int* pnEncryptedDataSize) {
  if (pbyMessage == nullptr || nMessageSize < 0) {
    return trace.Failed("Check pbyMessage and nMessageSize", QUZO_E_INVALIDARG);
  }
  if (pbyPubKeyX == nullptr || nPubKeyXSize < 0 || pbyPubKeyY == nullptr || nPubKeyYSize < 0) {
    return trace.Failed("Check pbyPubKeyX and pbyPubKeyY", QUZO_E_INVALIDARG);
  }
  if (ppbyEncryptedData == nullptr || pnEncryptedDataSize == nullptr) {
    return trace.Failed("Check ppbyEncryptedData and pnEncryptedDataSize", QUZO_E_INVALIDARG);
  }
  return QUZO_OK;
}

}  // namespace

QUZO_RESULT RSA_Encrypt_ByPubKey(const u8* pbyPubKey, int nPubKeySize, const u8* pbyPlainData,
                                 int nPlainDataSize, u8** ppbyEncryptedData, int* pnEncryptedDataSize,
                                 int nPadding) {
  const zodkit::CoreTrace trace("RSA_Encrypt_ByPubKey");
  if (pbyPlainData == nullptr || nPlainDataSize < 0) {
    return trace.Failed("Check pbyPlainData", QUZO_E_INVALIDARG);
  }
  if (ppbyEncryptedData == nullptr || pnEncryptedDataSize == nullptr) {
    return trace.Failed("Check ppbyEncryptedData", QUZO_E_INVALIDARG);
  }
  if (nPubKeySize < 0 || (pbyPubKey == nullptr && nPubKeySize > 0)) {
    return trace.Failed("Check pbyPubKey", QUZO_E_INVALIDARG);
  }
  const ErrorQueueMark mark;
  return trace.Guarded([&] {
    const smx::UniquePtr<EVP_PKEY> key = DecodeRsaPublicKey(pbyPubKey, nPubKeySize);
    if (key == nullptr) return trace.Failed("d2i_RSAPublicKey", QUZO_E_FAIL);
    trace.Ok("d2i_RSAPublicKey");
    const int modulus_size = EVP_PKEY_get_size(key.get());
    if (modulus_size < kMinRsaModulusSize) return trace.Failed("RSA_size", QUZO_E_FAIL);
    trace.Ok("RSA_size");
    if (!HasValidRsaExponent(key.get())) return trace.Failed("Check RSA public exponent", QUZO_E_FAIL);
    trace.Ok("Check RSA public exponent");

    const auto size = static_cast<size_t>(modulus_size);
    std::unique_ptr<u8[]> cipher(new u8[size]());
    trace.Ok("ALLOCATE_MEMORY : New buffer");
    // The number of bytes written, or -1 as RSA_public_encrypt reports a
    // failure.
    int result = -1;
    const smx::UniquePtr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    size_t cipher_len = size;
    if (ctx != nullptr && IsEncryptionPadding(nPadding) && EVP_PKEY_encrypt_init(ctx.get()) == 1 &&
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), nPadding) == 1 &&
        EVP_PKEY_encrypt(ctx.get(), cipher.get(), &cipher_len, pbyPlainData,
                         static_cast<size_t>(nPlainDataSize)) == 1) {
      result = static_cast<int>(cipher_len);
    }
    TRACE(TRACE_INFO, "RSA_public_encrypt, nResult is %d", result);
    if (result != modulus_size) return trace.Failed("RSA_public_encrypt", QUZO_E_ENCRYPT_FAILED);
    trace.Ok("RSA_public_encrypt");
    *ppbyEncryptedData = cipher.release();
    *pnEncryptedDataSize = modulus_size;
    return QUZO_OK;
  });
}

QUZO_RESULT RSA_VerifyPKCS1SignatureByPublicKey(const u8* pbySrcData, int nSrcDataSize, const u8* pbyPubKey,
                                                int nPubKeySize, int nHashNID, const u8* pbySignature,
                                                int nSignatureSize) {
  const zodkit::CoreTrace trace("RSA_VerifyPKCS1SignatureByPublicKey");
  if (pbySrcData == nullptr || nSrcDataSize < 1) {
    return trace.Failed("Check pbySrcData and nSrcDataSize", QUZO_E_INVALIDARG);
  }
  if (pbyPubKey == nullptr || nPubKeySize < 1) {
    return trace.Failed("Check pbyPubKey and nPubKeySize", QUZO_E_INVALIDARG);
  }
  if (pbySignature == nullptr || nSignatureSize < 1) {
    return trace.Failed("Check pbySignature and nSignatureSize", QUZO_E_INVALIDARG);
  }
  const ErrorQueueMark mark;
  return trace.Guarded([&] {
    const smx::UniquePtr<EVP_PKEY> key = DecodeRsaPublicKey(pbyPubKey, nPubKeySize);
    if (key == nullptr) return trace.Failed("d2i_RSAPublicKey", QUZO_E_FAIL);
    trace.Ok("d2i_RSAPublicKey");
    // Under e = 1 every padded digest is its own signature.
    if (!HasValidRsaExponent(key.get())) return trace.Failed("Check RSA public exponent", QUZO_E_FAIL);
    trace.Ok("Check RSA public exponent");

    smx::SecretBuffer digest;
    const QUZO_RESULT code =
        smkernel::HashData(nHashNID, {pbySrcData, static_cast<size_t>(nSrcDataSize)}, &digest);
    if (code != QUZO_OK) return trace.Failed("CalculateDataHash", code);
    trace.Ok("CalculateDataHash");

    // EVP_PKEY_verify with the signature digest set is RSA_verify: the
    // signature must open to the DigestInfo of this hash (RFC 8017 §8.2.2).
    const EVP_MD* md = nullptr;
    const smx::UniquePtr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    const bool valid = GetEVPMDbyNID(nHashNID, &md) == QUZO_OK && ctx != nullptr &&
                       EVP_PKEY_verify_init(ctx.get()) == 1 &&
                       EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1 &&
                       EVP_PKEY_CTX_set_signature_md(ctx.get(), md) == 1 &&
                       EVP_PKEY_verify(ctx.get(), pbySignature, static_cast<size_t>(nSignatureSize),
                                       digest.data(), digest.size()) == 1;
    if (!valid) return trace.Failed("RSA_verify", QUZO_E_BAD_SIGNATURE);
    trace.Ok("RSA_verify");
    return QUZO_OK;
  });
}

QUZO_RESULT SM2_Encrypt_C1C3C2(const u8* pbyMessage, int nMessageSize, const u8* pbyPubKeyX, int nPubKeyXSize,
                               const u8* pbyPubKeyY, int nPubKeyYSize, u8** ppbyEncryptedData,
                               int* pnEncryptedDataSize) {
  const zodkit::CoreTrace trace("SM2_Encrypt_C1C3C2");
  const QUZO_RESULT checked =
      CheckSm2EncryptArguments(trace, pbyMessage, nMessageSize, pbyPubKeyX, nPubKeyXSize, pbyPubKeyY,
                               nPubKeyYSize, ppbyEncryptedData, pnEncryptedDataSize);
  if (checked != QUZO_OK) return checked;
  return trace.Guarded([&] {
    smx::UniquePtr<BIGNUM> x(BN_new());
    if (x == nullptr) return trace.Failed("BN_new(PubKeyX)", QUZO_E_FAIL);
    trace.Ok("BN_new(PubKeyX)");
    if (1 != _SM2_Bytes2BN(pbyPubKeyX, static_cast<unsigned>(nPubKeyXSize), x.get())) {
      return trace.Failed("_SM2_Bytes2BN(PubKeyX)", QUZO_E_FAIL);
    }
    trace.Ok("_SM2_Bytes2BN(PubKeyX)");
    smx::UniquePtr<BIGNUM> y(BN_new());
    if (y == nullptr) return trace.Failed("BN_new(PubKeyY)", QUZO_E_FAIL);
    trace.Ok("BN_new(PubKeyY)");
    if (1 != _SM2_Bytes2BN(pbyPubKeyY, static_cast<unsigned>(nPubKeyYSize), y.get())) {
      return trace.Failed("_SM2_Bytes2BN(PubKeyY)", QUZO_E_FAIL);
    }
    trace.Ok("_SM2_Bytes2BN(PubKeyY)");

    // The encryption refuses an empty message and one too long for the KDF;
    // checked here so that no buffer is sized from such a length.
    if (nMessageSize < 1 || nMessageSize > kMaxSm2MessageSize) {
      return trace.Failed("_SM2_encrypt_v2(C1C3C2)", QUZO_E_FAIL);
    }
    const auto message_size = static_cast<size_t>(nMessageSize);
    // 0x04 || x1 || y1 || C3 || C2. Ciphertext only, but wiped all the same:
    // it is scratch that never leaves this function.
    smx::SecretBuffer scratch(message_size + kSm2Overhead);
    trace.Ok("ALLOCATE_MEMORY : New buffer");
    if (1 != _SM2_point_is_on_curve(x.get(), y.get(), kSm2Curve)) {
      return trace.Failed("_SM2_point_is_on_curve", QUZO_E_FAIL);
    }
    trace.Ok("_SM2_point_is_on_curve");
    if (1 != _SM2_encrypt_v2(kSm2Curve, pbyMessage, static_cast<unsigned>(message_size), x.get(), y.get(),
                             scratch.data())) {
      return trace.Failed("_SM2_encrypt_v2(C1C3C2)", QUZO_E_FAIL);
    }
    trace.Ok("_SM2_encrypt_v2(C1C3C2)");

    const size_t out_len = scratch.size() - 1;
    std::unique_ptr<u8[]> out(new u8[out_len]);
    std::memcpy(out.get(), scratch.data() + 1, out_len);
    trace.Ok("ALLOCATE_MEMORY : New buffer");
    *ppbyEncryptedData = out.release();
    *pnEncryptedDataSize = static_cast<int>(out_len);
    return QUZO_OK;
  });
}

// The same encryption handing out the DER SM2Cipher instead of the raw
// C1 || C3 || C2 bytes: the kernel's SM2 encryption, then its SM2Cipher
// encoder.
QUZO_RESULT SM2_Encrypt_C1C3C2_ASN1(const u8* pbyMessage, int nMessageSize, const u8* pbyPubKeyX,
                                    int nPubKeyXSize, const u8* pbyPubKeyY, int nPubKeyYSize,
                                    u8** ppbyEncryptedData, int* pnEncryptedDataSize) {
  const zodkit::CoreTrace trace("SM2_Encrypt_C1C3C2_ASN1");
  const QUZO_RESULT checked =
      CheckSm2EncryptArguments(trace, pbyMessage, nMessageSize, pbyPubKeyX, nPubKeyXSize, pbyPubKeyY,
                               nPubKeyYSize, ppbyEncryptedData, pnEncryptedDataSize);
  if (checked != QUZO_OK) return checked;
  return trace.Guarded([&] {
    u8* raw = nullptr;
    int raw_len = 0;
    QUZO_RESULT code = SM2_Encrypt(pbyMessage, nMessageSize, pbyPubKeyX, nPubKeyXSize, pbyPubKeyY,
                                   nPubKeyYSize, &raw, &raw_len);
    if (code != QUZO_OK) return trace.Failed("SM2_Encrypt C1C2C3 for src data.", code);
    const std::unique_ptr<u8[]> c1c2c3(raw);
    trace.Ok("SM2_Encrypt C1C2C3 for src data.");
    u8* der = nullptr;
    int der_len = 0;
    code = Encode_SM2Cipher(c1c2c3.get(), raw_len, &der, &der_len);
    if (code != QUZO_OK) return trace.Failed("Encode_SM2Cipher C1C2C3 to C1C3C2 ASN1 DATA.", code);
    trace.Ok("Encode_SM2Cipher C1C2C3 to C1C3C2 ASN1 DATA.");
    *ppbyEncryptedData = der;
    *pnEncryptedDataSize = der_len;
    return QUZO_OK;
  });
}
