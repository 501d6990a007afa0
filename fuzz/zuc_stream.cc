// ZUC-128 byte stream under arbitrary splits:
// - encrypting in arbitrary pieces gives the one-call result;
// - decrypting in place, split differently, gives the message back;
// - key and IV given in two calls act as one call;
// - no call writes past the bytes it was given (guard bytes).
//
// Input: key (16 bytes), IV (16 bytes), a count byte c, then c piece lengths
// (one byte each), then the message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "crypto/sm/zuc/zuc_context.h"

namespace {

constexpr size_t kMaxMessage = 1 << 14;
constexpr size_t kMaxPieces = 8;
constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardLen = 8;

void Check(bool ok) {
  if (!ok) std::abort();
}

// Encrypts buf[0..len) in place in the given pieces (the last piece takes the
// rest), checking the guard bytes after len.
void RunInPieces(smx::ZucContext& ctx, uint8_t* buf, size_t len, const std::vector<size_t>& pieces) {
  size_t pos = 0;
  for (size_t piece : pieces) {
    if (piece > len - pos) piece = len - pos;
    Check(ctx.Process({buf + pos, piece}, {buf + pos, piece}));
    pos += piece;
  }
  Check(ctx.Process({buf + pos, len - pos}, {buf + pos, len - pos}));
  for (size_t i = 0; i < kGuardLen; ++i) Check(buf[len + i] == kGuard);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 * smx::kZucKeyLen + 1) return 0;
  const uint8_t* key = data;
  const uint8_t* iv = data + smx::kZucKeyLen;
  size_t pos = 2 * smx::kZucKeyLen;
  const size_t num_pieces = data[pos++] % (kMaxPieces + 1);
  if (size - pos < num_pieces) return 0;
  std::vector<size_t> pieces(data + pos, data + pos + num_pieces);
  pos += num_pieces;
  const size_t len = size - pos;
  if (len > kMaxMessage) return 0;

  std::vector<uint8_t> whole(len + kGuardLen, kGuard);
  std::memcpy(whole.data(), data + pos, len);
  {
    smx::ZucContext ctx;
    Check(ctx.Init(key, smx::kZucKeyLen, iv, smx::kZucIvLen));
    RunInPieces(ctx, whole.data(), len, {});
  }

  std::vector<uint8_t> split(len + kGuardLen, kGuard);
  std::memcpy(split.data(), data + pos, len);
  {
    smx::ZucContext ctx;
    Check(ctx.Init(nullptr, 0, iv, smx::kZucIvLen));
    Check(ctx.Init(key, smx::kZucKeyLen, nullptr, 0));
    RunInPieces(ctx, split.data(), len, pieces);
  }
  Check(split == whole);

  // Decrypt with the pieces in reverse order.
  {
    smx::ZucContext ctx;
    Check(ctx.Init(key, smx::kZucKeyLen, iv, smx::kZucIvLen));
    RunInPieces(ctx, split.data(), len, std::vector<size_t>(pieces.rbegin(), pieces.rend()));
  }
  Check(len == 0 || std::memcmp(split.data(), data + pos, len) == 0);
  return 0;
}
