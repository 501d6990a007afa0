#include "crypto/sm/sm4/sm4.h"

#include <openssl/crypto.h>

#include "crypto/sm/common/rotate.h"
#include "crypto/sm/sm4/sm4_impl.h"
#include "crypto/sm/sm4/sm4_modes.h"
#include "crypto/sm/sm4/sm4_tables.h"

using smx::sm4::G_SBOX;

namespace {

uint32_t Tau(uint32_t a) {
  return (static_cast<uint32_t>(G_SBOX.sbox[a >> 24]) << 24) |
         (static_cast<uint32_t>(G_SBOX.sbox[(a >> 16) & 0xff]) << 16) |
         (static_cast<uint32_t>(G_SBOX.sbox[(a >> 8) & 0xff]) << 8) | G_SBOX.sbox[a & 0xff];
}

uint32_t L(uint32_t b) { return b ^ CROL(b, 2) ^ CROL(b, 10) ^ CROL(b, 18) ^ CROL(b, 24); }

uint32_t LDash(uint32_t b) { return b ^ CROL(b, 13) ^ CROL(b, 23); }

}  // namespace

extern "C" {

int _SM4_NLTransform(uint32_t a, uint32_t *b) {
  if (b == nullptr) return 0;
  *b = Tau(a);
  return 1;
}

int _SM4_LTransform(uint32_t b, uint32_t *c) {
  if (c == nullptr) return 0;
  *c = L(b);
  return 1;
}

int _SM4_LDashTransform(uint32_t b, uint32_t *c) {
  if (c == nullptr) return 0;
  *c = LDash(b);
  return 1;
}

int _SM4_TTransform(uint32_t a, uint32_t *c) {
  if (c == nullptr) return 0;
  *c = L(Tau(a));
  return 1;
}

int _SM4_TDashTransform(uint32_t a, uint32_t *c) {
  if (c == nullptr) return 0;
  *c = LDash(Tau(a));
  return 1;
}

int _SM4_FTransform(const uint32_t X[4], uint32_t rk, uint32_t *out) {
  if (X == nullptr || out == nullptr) return 0;
  *out = X[0] ^ L(Tau(X[1] ^ X[2] ^ X[3] ^ rk));
  return 1;
}

int _SM4_CipherPlaintextTransform(const uint32_t in[4], const uint32_t rk[32], uint32_t out[4]) {
  if (in == nullptr || rk == nullptr || out == nullptr) return 0;
  // Same rounds as _SM4_FTransform, with T taken from the combined tables.
  smx::sm4::CryptWords(rk, in, out);
  return 1;
}

int _SM4_ExtendKey(const uint32_t MK[4], uint32_t rk[32]) {
  if (MK == nullptr || rk == nullptr) return 0;
  // K(i) = MK(i) ^ FK(i); rk(i) = K(i+4) = K(i) ^ T'(K(i+1) ^ K(i+2) ^ K(i+3) ^ CK(i)).
  // Runs on the active variant's S-box: the CPU variants compute it in
  // registers, in constant time; the portable one takes the combined tables
  // of sm4_tables.h, indexed by key bytes.
  using smx::sm4::kFk;
  uint32_t k[4] = {MK[0] ^ kFk[0], MK[1] ^ kFk[1], MK[2] ^ kFk[2], MK[3] ^ kFk[3]};
  smx::sm4::ActiveOps().expand_key(k, G_SBOX.ck, rk);
  OPENSSL_cleanse(k, sizeof(k));
  return 1;
}

int _SM4_InvertRoundKey(uint32_t rk[32]) {
  if (rk == nullptr) return 0;
  for (int i = 0; i < 16; ++i) {
    const uint32_t t = rk[i];
    rk[i] = rk[31 - i];
    rk[31 - i] = t;
  }
  return 1;
}

int _SM4_encrypt(const uint32_t in[4], const uint32_t rk[32], uint32_t iv[4], uint32_t out[4], int enc) {
  if (in == nullptr || rk == nullptr || iv == nullptr || out == nullptr) return 0;
  const uint32_t block[4] = {in[0], in[1], in[2], in[3]};
  const uint32_t chain[4] = {iv[0], iv[1], iv[2], iv[3]};
  uint32_t result[4];
  if (enc != 0) {
    const uint32_t x[4] = {block[0] ^ chain[0], block[1] ^ chain[1], block[2] ^ chain[2],
                           block[3] ^ chain[3]};
    smx::sm4::CryptWords(rk, x, result);
    for (int i = 0; i < 4; ++i) {
      out[i] = result[i];
      iv[i] = result[i];
    }
  } else {
    smx::sm4::CryptWords(rk, block, result);
    for (int i = 0; i < 4; ++i) {
      out[i] = result[i] ^ chain[i];
      iv[i] = block[i];
    }
  }
  return 1;
}

int SM4_cbc_encrypt(const unsigned char in[16], const uint32_t rk[32], unsigned char iv[16],
                    unsigned char out[16], int enc) {
  if (in == nullptr || rk == nullptr || iv == nullptr || out == nullptr) return 0;
  // The same CBC step as _SM4_encrypt on the block's big-endian words, run by
  // the active variant: callers loop over messages block by block, and the
  // CPU variants compute the S-box in constant time.
  const smx::sm4::RoundKeys schedule(rk, smx::sm4::kNumRoundKeys);
  const std::span<uint8_t, 16> chain(iv, 16);
  const std::span<const uint8_t> block(in, 16);
  const std::span<uint8_t> result(out, 16);
  const bool ok = enc != 0 ? smx::sm4::CbcEncrypt(schedule, chain, result, block)
                           : smx::sm4::CbcDecrypt(schedule, chain, result, block);
  return ok ? 1 : 0;
}

}  // extern "C"
