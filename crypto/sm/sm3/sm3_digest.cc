// The step-by-step SM3 of sm3_digest.h. Names of the helpers follow
// GB/T 32905-2016: T (§4.2), FF and GG (§4.3), P0 and P1 (§4.4), the padding
// (§5.2), the message expansion (§5.3.2) and CF (§5.3.3).
#include "crypto/sm/sm3/sm3_digest.h"

#include <cstring>

#include <openssl/crypto.h>

#include "crypto/sm/common/rotate.h"

namespace {

constexpr uint32_t kIV[8] = {0x7380166f, 0x4914b2b9, 0x172442d7, 0xda8a0600,
                             0xa96f30bc, 0x163138aa, 0xe38dee4d, 0xb0fb0e4e};

uint32_t T(int j) { return j < 16 ? 0x79cc4519u : 0x7a879d8au; }

uint32_t FF(uint32_t x, uint32_t y, uint32_t z, int j) {
  if (j < 0 || j > 63) {
    return 0;
  }
  return j < 16 ? (x ^ y ^ z) : ((x & y) | (x & z) | (y & z));
}

uint32_t GG(uint32_t x, uint32_t y, uint32_t z, int j) {
  if (j < 0 || j > 63) {
    return 0;
  }
  return j < 16 ? (x ^ y ^ z) : ((x & y) | (~x & z));
}

uint32_t P0(uint32_t x) { return x ^ CROL(x, 9) ^ CROL(x, 17); }

uint32_t P1(uint32_t x) { return x ^ CROL(x, 15) ^ CROL(x, 23); }

// Reads `num_words` big-endian words from `bytes`.
void ConvertBytesArraytoInt32Array(const unsigned char *bytes, size_t num_words, uint32_t *words) {
  for (size_t i = 0; i < num_words; ++i) {
    const unsigned char *p = bytes + 4 * i;
    words[i] = (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
               (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
  }
}

// B (16 words) -> W0..W67 and W'0..W'63.
void ExtendMessage(const uint32_t b[16], uint32_t w[68], uint32_t w1[64]) {
  for (int j = 0; j < 16; ++j) {
    w[j] = b[j];
  }
  for (int j = 16; j < 68; ++j) {
    w[j] = P1(w[j - 16] ^ w[j - 9] ^ CROL(w[j - 3], 15)) ^ CROL(w[j - 13], 7) ^ w[j - 6];
  }
  for (int j = 0; j < 64; ++j) {
    w1[j] = w[j] ^ w[j + 4];
  }
}

void CF(uint32_t v[8], const uint32_t w[68], const uint32_t w1[64]) {
  uint32_t a = v[0], b = v[1], c = v[2], d = v[3], e = v[4], f = v[5], g = v[6], h = v[7];
  for (int j = 0; j < 64; ++j) {
    const uint32_t ss1 = CROL(CROL(a, 12) + e + CROL(T(j), j % 32), 7);
    const uint32_t ss2 = ss1 ^ CROL(a, 12);
    const uint32_t tt1 = FF(a, b, c, j) + d + ss2 + w1[j];
    const uint32_t tt2 = GG(e, f, g, j) + h + ss1 + w[j];
    d = c;
    c = CROL(b, 9);
    b = a;
    a = tt1;
    h = g;
    g = CROL(f, 19);
    f = e;
    e = P0(tt2);
  }
  v[0] ^= a;
  v[1] ^= b;
  v[2] ^= c;
  v[3] ^= d;
  v[4] ^= e;
  v[5] ^= f;
  v[6] ^= g;
  v[7] ^= h;
}

// One block into the chaining value. The word arrays held message words and
// are wiped before they go out of scope.
void CompressBlock(uint32_t v[8], const unsigned char block[64]) {
  uint32_t b[16];
  uint32_t w[68];
  uint32_t w1[64];
  ConvertBytesArraytoInt32Array(block, 16, b);
  ExtendMessage(b, w, w1);
  CF(v, w, w1);
  OPENSSL_cleanse(b, sizeof(b));
  OPENSSL_cleanse(w, sizeof(w));
  OPENSSL_cleanse(w1, sizeof(w1));
}

// Pads the last `tail_len` (0..64) message bytes for a message of
// `total_bytes` bytes: 0x80, zeros up to 56 mod 64, and the bit length as a
// 64-bit big-endian number (modulo 2^64). Returns the padded size, 64 or 128
// (128 when the tail leaves no room for the 0x80 byte and the length).
size_t Padding(const unsigned char *tail, uint32_t tail_len, uint64_t total_bytes, unsigned char out[128]) {
  const size_t padded = tail_len <= 55 ? 64 : 128;
  std::memset(out, 0, padded);
  if (tail_len != 0) {
    std::memcpy(out, tail, tail_len);
  }
  out[tail_len] = 0x80;
  const uint64_t bits = total_bytes << 3;
  for (size_t i = 0; i < 8; ++i) {
    out[padded - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
  }
  return padded;
}

void FlushFullBlock(SM3_DIGEST_CTX *ctx) {
  CompressBlock(ctx->digest, ctx->block);
  ctx->count += 64;
  ctx->num = 0;
}

}  // namespace

extern "C" {

int _SM3_DigestInit(SM3_DIGEST_CTX *ctx) {
  if (ctx == nullptr) {
    return 0;
  }
  std::memset(ctx->block, 0, sizeof(ctx->block));
  ctx->num = 0;
  std::memcpy(ctx->digest, kIV, sizeof(kIV));
  ctx->count = 0;
  return 1;
}

int _SM3_DigestUpdate(SM3_DIGEST_CTX *ctx, const unsigned char *data, const uint64_t *len) {
  if (ctx == nullptr || ctx->num > 64) {
    return 0;
  }
  if (data == nullptr) {
    return 1;
  }
  if (len == nullptr) {
    return 0;
  }
  uint64_t remaining = *len;
  while (remaining != 0) {
    // The pending block is compressed only now that more data has arrived.
    if (ctx->num == 64) {
      FlushFullBlock(ctx);
    }
    const uint32_t room = 64 - ctx->num;
    const uint32_t take = remaining < room ? static_cast<uint32_t>(remaining) : room;
    std::memcpy(ctx->block + ctx->num, data, take);
    ctx->num += take;
    data += take;
    remaining -= take;
  }
  return 1;
}

int _SM3_DigestFinal(SM3_DIGEST_CTX *ctx, const unsigned char *data, const uint64_t *len, uint32_t out[8]) {
  if (ctx == nullptr || out == nullptr || (data != nullptr && len == nullptr)) {
    return 0;
  }
  if (_SM3_DigestUpdate(ctx, data, len) != 1) {
    return 0;
  }
  if (ctx->num == 64) {
    FlushFullBlock(ctx);
  }
  unsigned char padded[128];
  const size_t padded_len = Padding(ctx->block, ctx->num, ctx->count + ctx->num, padded);
  for (size_t off = 0; off < padded_len; off += 64) {
    CompressBlock(ctx->digest, padded + off);
  }
  std::memcpy(out, ctx->digest, sizeof(ctx->digest));
  OPENSSL_cleanse(padded, sizeof(padded));
  OPENSSL_cleanse(ctx, sizeof(*ctx));
  return 1;
}

int _ConvertSM3DigestData2Bytes(const uint32_t words[8], unsigned char out[32]) {
  if (words == nullptr || out == nullptr) {
    return 0;
  }
  for (int i = 0; i < 8; ++i) {
    out[4 * i] = static_cast<unsigned char>(words[i] >> 24);
    out[4 * i + 1] = static_cast<unsigned char>(words[i] >> 16);
    out[4 * i + 2] = static_cast<unsigned char>(words[i] >> 8);
    out[4 * i + 3] = static_cast<unsigned char>(words[i]);
  }
  return 1;
}

int SM3_DigestBlock(SM3_DIGEST_CTX *ctx, const unsigned char *block, const uint32_t *blockLen) {
  if (ctx == nullptr || block == nullptr || blockLen == nullptr || *blockLen != 64) {
    return 0;
  }
  if (ctx->num == 64) {
    FlushFullBlock(ctx);
  }
  if (ctx->num != 0) {
    return 0;
  }
  CompressBlock(ctx->digest, block);
  ctx->count += 64;
  return 1;
}

}  // extern "C"
