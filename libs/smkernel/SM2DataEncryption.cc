// SM2 data encryption in the two ciphertext orders of the kernel.
//
// Both orders carry the same three parts, so neither re-implements the
// encryption loop: the C1 || C3 || C2 routines run the C1 || C2 || C3 core of
// crypto/sm/sm2 (smx::sm2::Encrypt, smx::sm2::Decrypt) on the cached curve
// group and move C3 across C2, reading the parts with ByteReader and writing
// them with ByteWriter; SM2_Encrypt and SM2_Decrypt call the flat primitives
// _SM2_encrypt and _SM2_decrypt on curve 920 and drop or restore the 0x04
// prefix.
#include "libs/smkernel/SM2DataEncryption.h"

#include <openssl/crypto.h>

#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "crypto/sm/common/byte_reader.h"
#include "crypto/sm/common/byte_writer.h"
#include "crypto/sm/common/secret_buffer.h"
#include "crypto/sm/common/unique_ptr.h"
#include "crypto/sm/sm2/sm2.h"
#include "crypto/sm/sm2/sm2_core.h"
#include "crypto/sm/sm2/sm2_curve.h"
#include "libs/smkernel/BoundaryGuard.h"
#include "libs/smkernel/ErrorQueueMark.h"
#include "libs/smkernel/KernelTrace.h"

namespace {

using smx::sm2::kC1Len;
using smx::sm2::kCipherOverhead;
using smx::sm2::kMaxMessageLen;

constexpr int kCurve = smx::sm2::kRecommendedCurve;
constexpr size_t kC3Len = 32;
// C1 || C2 || C3 without the 0x04 of the point encoding.
constexpr size_t kUnprefixedOverhead = kCipherOverhead - 1;

// The _v2 routines report by their result alone, as the primitives do.
using smkernel::ErrorQueueMark;

// The three parts of an SM2 ciphertext (GB/T 32918.4 §6.1): C1 = 04 || x1 ||
// y1, the uncompressed point; C2, the masked message; C3, the SM3 digest.
struct CipherParts {
  std::span<const uint8_t> c1;
  std::span<const uint8_t> c2;
  std::span<const uint8_t> c3;
};

// C1 || C2 || C3 with a message of msg_len bytes, and nothing after it.
bool SplitC1C2C3(std::span<const uint8_t> cipher, size_t msg_len, CipherParts* out) {
  smx::ByteReader reader(cipher);
  CipherParts parts;
  if (!reader.ReadSpan(&parts.c1, kC1Len) || !reader.ReadSpan(&parts.c2, msg_len) ||
      !reader.ReadSpan(&parts.c3, kC3Len) || !reader.empty()) {
    return false;
  }
  *out = parts;
  return true;
}

// C1 || C3 || C2: the message is whatever follows C3.
bool SplitC1C3C2(std::span<const uint8_t> cipher, CipherParts* out) {
  smx::ByteReader reader(cipher);
  CipherParts parts;
  if (!reader.ReadSpan(&parts.c1, kC1Len) || !reader.ReadSpan(&parts.c3, kC3Len)) {
    return false;
  }
  parts.c2 = reader.ReadRest();
  *out = parts;
  return true;
}

bool WriteC1C2C3(smx::ByteWriter* out, const CipherParts& parts) {
  return out->AddBytes(parts.c1) && out->AddBytes(parts.c2) && out->AddBytes(parts.c3);
}

bool WriteC1C3C2(smx::ByteWriter* out, const CipherParts& parts) {
  return out->AddBytes(parts.c1) && out->AddBytes(parts.c3) && out->AddBytes(parts.c2);
}

bool EncryptC1C3C2(int curve_nid, std::span<const uint8_t> msg, const BIGNUM* x, const BIGNUM* y,
                   std::span<uint8_t> out) {
  const smx::sm2::CurveGroup curve = smx::sm2::CurveGroup::Sm2(curve_nid);
  if (!curve) return false;
  smx::UniquePtr<BN_CTX> ctx(BN_CTX_new());
  smx::UniquePtr<EC_POINT> pub(EC_POINT_new(curve.get()));
  // The core's C1 || C2 || C3 goes to a copy, read completely before `out`
  // is written, so `out` may overlap `msg`. The ciphertext is public: no
  // wiping needed.
  std::vector<uint8_t> c1c2c3(out.size());
  CipherParts parts;
  if (!ctx || !pub || !smx::sm2::SetPublicPoint(curve.get(), x, y, pub.get(), ctx.get()) ||
      !smx::sm2::Encrypt(curve.get(), msg, pub.get(), c1c2c3, ctx.get()) ||
      !SplitC1C2C3(c1c2c3, msg.size(), &parts)) {
    return false;
  }
  smx::ByteWriter writer(out);
  return WriteC1C3C2(&writer, parts) && writer.size() == out.size();
}

bool DecryptC1C3C2(int curve_nid, std::span<const uint8_t> cipher, const BIGNUM* d, std::span<uint8_t> out) {
  const smx::sm2::CurveGroup curve = smx::sm2::CurveGroup::Sm2(curve_nid);
  if (!curve) return false;
  smx::UniquePtr<BN_CTX> ctx(BN_CTX_new());
  if (!ctx) return false;
  // C1 || C2 || C3 in a copy, so `out` may overlap `cipher`. The ciphertext
  // is public: no wiping needed.
  CipherParts parts;
  std::vector<uint8_t> c1c2c3;
  c1c2c3.reserve(cipher.size());
  smx::ByteWriter writer(&c1c2c3);
  if (!SplitC1C3C2(cipher, &parts) || !WriteC1C2C3(&writer, parts)) {
    return false;
  }
  // The core checks the 0x04, C1 on the curve, d in 1..n-1, and C3 in
  // constant time, and writes `out` only when C3 checks.
  return smx::sm2::Decrypt(curve.get(), c1c2c3, d, out, ctx.get());
}

}  // namespace

extern "C" {

int _SM2_encrypt_v2(int curveNID, const uint8_t* msg, unsigned int len, const BIGNUM* X, const BIGNUM* Y,
                    uint8_t* out) {
  if (msg == nullptr || X == nullptr || Y == nullptr || out == nullptr || len == 0 || len > kMaxMessageLen) {
    return 0;
  }
  const ErrorQueueMark mark;
  // Out of memory for the key stream is a failure like any other.
  return smkernel::GuardBoundary(
      [&] {
        return EncryptC1C3C2(curveNID, {msg, len}, X, Y, {out, len + kCipherOverhead}) ? 1 : 0;
      },
      []() noexcept { return 0; });
}

int _SM2_decrypt_v2(int curveNID, const uint8_t* cipher, unsigned int cipherLen, const BIGNUM* d,
                    uint8_t* out) {
  // At least one message byte, and no more than the KDF can count in bits.
  if (cipher == nullptr || d == nullptr || out == nullptr || cipherLen <= kCipherOverhead ||
      cipherLen - kCipherOverhead > kMaxMessageLen) {
    return 0;
  }
  const size_t msg_len = cipherLen - kCipherOverhead;
  const ErrorQueueMark mark;
  // Out of memory for the copy or the recovered message is a failure like
  // any other.
  const bool ok = smkernel::GuardBoundary(
      [&] {
        return DecryptC1C3C2(curveNID, {cipher, cipherLen}, d, {out, msg_len});
      },
      []() noexcept { return false; });
  if (!ok) {
    OPENSSL_cleanse(out, msg_len);
  }
  return ok ? 1 : 0;
}

QUZO_RESULT SM2_Encrypt(const uint8_t* msg, int len, const uint8_t* X, int xLen, const uint8_t* Y, int yLen,
                        uint8_t** out, int* outLen) {
  const smkernel::KernelTrace trace("SM2_Encrypt");
  if (msg == nullptr || X == nullptr || Y == nullptr || out == nullptr || outLen == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "NULL == pbyMsg || NULL == pbyPubKeyX || NULL == pbyPubKeyY || NULL == ppbyOut || "
                        "NULL == pnOutLen");
  }
  if (len < 1 || static_cast<size_t>(len) > kMaxMessageLen || xLen < 1 || yLen < 1) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "nMsgLen < 1 || nMsgLen > SM2_MAX_MESSAGE_LEN || nPubKeyXLen < 1 || nPubKeyYLen < 1");
  }
  return trace.Guarded([&] {
    smx::UniquePtr<BIGNUM> x(BN_new());
    if (!x) return trace.OpensslFailed("BN_new(PubKeyX)", QUZO_E_FAIL, "NULL == pbnPubKeyX");
    trace.Ok("BN_new(PubKeyX)");
    if (1 != _SM2_Bytes2BN(X, static_cast<unsigned>(xLen), x.get())) {
      return trace.Failed("_SM2_Bytes2BN(PubKeyX)", QUZO_E_FAIL, "1 != nResult");
    }
    trace.Ok("_SM2_Bytes2BN(PubKeyX)");
    smx::UniquePtr<BIGNUM> y(BN_new());
    if (!y) return trace.OpensslFailed("BN_new(PubKeyY)", QUZO_E_FAIL, "NULL == pbnPubKeyY");
    trace.Ok("BN_new(PubKeyY)");
    if (1 != _SM2_Bytes2BN(Y, static_cast<unsigned>(yLen), y.get())) {
      return trace.Failed("_SM2_Bytes2BN(PubKeyY)", QUZO_E_FAIL, "1 != nResult");
    }
    trace.Ok("_SM2_Bytes2BN(PubKeyY)");

    const size_t msg_len = static_cast<size_t>(len);
    std::vector<uint8_t> c1c2c3(msg_len + kCipherOverhead);
    if (1 != _SM2_point_is_on_curve(x.get(), y.get(), kCurve)) {
      return trace.Failed("_SM2_point_is_on_curve", QUZO_E_FAIL, "1 != nResult");
    }
    trace.Ok("_SM2_point_is_on_curve");
    if (1 != _SM2_encrypt(kCurve, msg, static_cast<unsigned>(msg_len), x.get(), y.get(), c1c2c3.data())) {
      return trace.Failed("_SM2_encrypt", QUZO_E_FAIL, "1 != nResult");
    }
    trace.Ok("_SM2_encrypt");

    // Hand out everything after the 0x04 of C1.
    const size_t cipher_len = msg_len + kUnprefixedOverhead;
    std::unique_ptr<uint8_t[]> cipher(new uint8_t[cipher_len]);
    std::memcpy(cipher.get(), c1c2c3.data() + 1, cipher_len);
    *out = cipher.release();
    *outLen = static_cast<int>(cipher_len);
    return QUZO_OK;
  });
}

QUZO_RESULT SM2_Decrypt(const uint8_t* cipher, int cipherLen, const uint8_t* privateKey, int privateKeyLen,
                        uint8_t** out, int* outLen) {
  const smkernel::KernelTrace trace("SM2_Decrypt");
  if (cipher == nullptr || privateKey == nullptr || out == nullptr || outLen == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "NULL == pbyCipher || NULL == pbyPrivateKey || NULL == ppbyOut || NULL == pnOutLen");
  }
  // x1 || y1 || C2 || C3 with at least one message byte, and no more than
  // the KDF can count in bits; compared before any subtraction.
  if (cipherLen <= static_cast<int>(kUnprefixedOverhead) ||
      static_cast<size_t>(cipherLen) - kUnprefixedOverhead > kMaxMessageLen || privateKeyLen < 1) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "nCipherLen <= 96 || nCipherLen - 96 > SM2_MAX_MESSAGE_LEN || nPrivateKeyLen < 1");
  }
  return trace.Guarded([&] {
    const size_t cipher_len = static_cast<size_t>(cipherLen);
    const size_t msg_len = cipher_len - kUnprefixedOverhead;
    std::vector<uint8_t> prefixed(cipher_len + 1);
    prefixed[0] = POINT_CONVERSION_UNCOMPRESSED;
    std::memcpy(prefixed.data() + 1, cipher, cipher_len);

    smx::UniquePtr<BIGNUM> d(BN_new());
    if (!d) return trace.OpensslFailed("BN_new(PrivateKey)", QUZO_E_FAIL, "NULL == pbnPrivateKey");
    trace.Ok("BN_new(PrivateKey)");
    BN_set_flags(d.get(), BN_FLG_CONSTTIME);
    if (1 != _SM2_Bytes2BN(privateKey, static_cast<unsigned>(privateKeyLen), d.get())) {
      return trace.Failed("_SM2_Bytes2BN(PrivateKey)", QUZO_E_FAIL, "1 != nResult");
    }
    trace.Ok("_SM2_Bytes2BN(PrivateKey)");

    // Handed out only once C3 has verified it; wiped on every other path.
    smx::SecretBuffer plain(msg_len);
    if (1 != _SM2_decrypt(kCurve, prefixed.data(), static_cast<unsigned>(prefixed.size()), d.get(),
                          plain.data())) {
      return trace.Failed("_SM2_decrypt", QUZO_E_FAIL, "1 != nResult");
    }
    trace.Ok("_SM2_decrypt");
    *outLen = static_cast<int>(msg_len);
    *out = plain.Release();
    return QUZO_OK;
  });
}

}  // extern "C"
