// SM3 context interface: block buffering, padding and length accounting
// (GB/T 32905 §5.2); the compression itself is in sm3_compress_*.cc.
#include "crypto/sm/sm3/sm3.h"

#include <openssl/crypto.h>

#include <cstring>

#include "crypto/sm/sm3/sm3_compress.h"
#include "crypto/sm/sm3/sm3_compress_impl.h"

namespace {

// Initial value IV (GB/T 32905 §4.1).
constexpr uint32_t kInitialValue[8] = {0x7380166f, 0x4914b2b9, 0x172442d7, 0xda8a0600,
                                       0xa96f30bc, 0x163138aa, 0xe38dee4d, 0xb0fb0e4e};

}  // namespace

extern "C" {

int SM3_Init(SM3_CTX *ctx) {
  if (ctx == nullptr) {
    return 0;
  }
  std::memcpy(ctx->digest, kInitialValue, sizeof(kInitialValue));
  ctx->nblocks = 0;
  ctx->num = 0;
  return 1;
}

int SM3_Update(SM3_CTX *ctx, const void *data, size_t len) {
  // A pending count past the block means the context was never initialised.
  if (ctx == nullptr || (data == nullptr && len != 0) || ctx->num >= SM3_CBLOCK) {
    return 0;
  }
  if (len == 0) {
    return 1;
  }
  const auto *in = static_cast<const uint8_t *>(data);
  if (ctx->num != 0) {
    const size_t room = SM3_CBLOCK - ctx->num;
    if (len < room) {
      std::memcpy(ctx->block + ctx->num, in, len);
      ctx->num += static_cast<uint32_t>(len);
      return 1;
    }
    std::memcpy(ctx->block + ctx->num, in, room);
    smx::sm3::CompressBlocks(ctx->digest, ctx->block, 1);
    ++ctx->nblocks;
    in += room;
    len -= room;
  }
  // Whole blocks straight from the caller's buffer.
  const size_t num_blocks = len / SM3_CBLOCK;
  if (num_blocks != 0) {
    smx::sm3::CompressBlocks(ctx->digest, in, num_blocks);
    ctx->nblocks += num_blocks;
    in += num_blocks * SM3_CBLOCK;
    len -= num_blocks * SM3_CBLOCK;
  }
  if (len != 0) {
    std::memcpy(ctx->block, in, len);
  }
  ctx->num = static_cast<uint32_t>(len);
  return 1;
}

int SM3_Final(unsigned char md[SM3_DIGEST_LENGTH], SM3_CTX *ctx) {
  if (ctx == nullptr || md == nullptr || ctx->num >= SM3_CBLOCK) {
    return 0;
  }
  // Padding (GB/T 32905 §5.2): 0x80, zeros up to 56 mod 64, then the message
  // length in bits as a 64-bit big-endian number. With more than 55 pending
  // bytes the length no longer fits and an extra block is compressed.
  const uint32_t num = ctx->num;
  ctx->block[num] = 0x80;
  if (num > 55) {
    std::memset(ctx->block + num + 1, 0, SM3_CBLOCK - num - 1);
    smx::sm3::CompressBlocks(ctx->digest, ctx->block, 1);
    std::memset(ctx->block, 0, 56);
  } else {
    std::memset(ctx->block + num + 1, 0, 55 - num);
  }
  // The bit length modulo 2^64, as the standard defines it for l < 2^64.
  const uint64_t bit_len = (ctx->nblocks << 9) + (static_cast<uint64_t>(num) << 3);
  smx::sm3::internal::StoreBe32(ctx->block + 56, static_cast<uint32_t>(bit_len >> 32));
  smx::sm3::internal::StoreBe32(ctx->block + 60, static_cast<uint32_t>(bit_len));
  smx::sm3::CompressBlocks(ctx->digest, ctx->block, 1);
  for (int i = 0; i < 8; ++i) {
    smx::sm3::internal::StoreBe32(md + 4 * i, ctx->digest[i]);
  }
  return 1;
}

unsigned char *SM3(const unsigned char *data, size_t len, unsigned char md[SM3_DIGEST_LENGTH]) {
  if (md == nullptr || (data == nullptr && len != 0)) {
    return nullptr;
  }
  SM3_CTX ctx;
  SM3_Init(&ctx);
  SM3_Update(&ctx, data, len);
  SM3_Final(md, &ctx);
  OPENSSL_cleanse(&ctx, sizeof(ctx));
  return md;
}

void SM3_Compress(uint32_t digest[8], const unsigned char block[SM3_CBLOCK]) {
  smx::sm3::CompressBlocks(digest, block, 1);
}

}  // extern "C"
