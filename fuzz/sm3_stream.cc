// Fuzz target: SM3 fed in pieces equals SM3 in one call, on every compression
// variant the processor supports, and equals the second, self-contained
// implementation fed in the same pieces. Any mismatch aborts.
//
// Input: byte 0 gives the number of split points (low 3 bits, 0..7); each
// split point is the next two bytes (big-endian) taken modulo the message
// length plus one. The rest of the input is the message.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "crypto/sm/sm3/sm3.h"
#include "crypto/sm/sm3/sm3_compress.h"
#include "crypto/sm/sm3/sm3_digest.h"

namespace {

constexpr size_t kMaxInput = 1 << 20;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "sm3_stream: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > kMaxInput) {
    return 0;
  }
  const size_t num_splits = data[0] & 7u;
  const size_t header = 1 + 2 * num_splits;
  if (size < header) {
    return 0;
  }
  const uint8_t* msg = data + header;
  const size_t msg_len = size - header;
  std::vector<size_t> cuts;
  for (size_t i = 0; i < num_splits; ++i) {
    const size_t raw = (static_cast<size_t>(data[1 + 2 * i]) << 8) | data[2 + 2 * i];
    cuts.push_back(raw % (msg_len + 1));
  }
  cuts.push_back(0);
  cuts.push_back(msg_len);
  std::sort(cuts.begin(), cuts.end());

  const smx::sm3::Impl saved = smx::sm3::ActiveImpl();
  uint8_t first[SM3_DIGEST_LENGTH];
  bool have_first = false;
  for (const smx::sm3::Impl impl : smx::sm3::CompiledImpls()) {
    if (!smx::sm3::ForceImpl(impl)) continue;
    uint8_t one_shot[SM3_DIGEST_LENGTH];
    Check(SM3(msg, msg_len, one_shot) == one_shot, "SM3 failed");

    SM3_CTX ctx;
    Check(SM3_Init(&ctx) == 1, "SM3_Init failed");
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
      Check(SM3_Update(&ctx, msg + cuts[i], cuts[i + 1] - cuts[i]) == 1, "SM3_Update failed");
    }
    uint8_t streamed[SM3_DIGEST_LENGTH];
    Check(SM3_Final(streamed, &ctx) == 1, "SM3_Final failed");
    Check(std::memcmp(one_shot, streamed, SM3_DIGEST_LENGTH) == 0, "pieces differ from one call");

    if (have_first) {
      Check(std::memcmp(first, one_shot, SM3_DIGEST_LENGTH) == 0, "compression variants differ");
    } else {
      std::memcpy(first, one_shot, SM3_DIGEST_LENGTH);
      have_first = true;
    }
  }
  smx::sm3::ForceImpl(saved);

  // The second implementation, same pieces; the last one goes to the final call.
  SM3_DIGEST_CTX dctx;
  Check(_SM3_DigestInit(&dctx) == 1, "_SM3_DigestInit failed");
  for (size_t i = 0; i + 2 < cuts.size(); ++i) {
    const uint64_t n = cuts[i + 1] - cuts[i];
    Check(_SM3_DigestUpdate(&dctx, msg + cuts[i], &n) == 1, "_SM3_DigestUpdate failed");
  }
  const uint64_t last = cuts[cuts.size() - 1] - cuts[cuts.size() - 2];
  uint32_t words[8];
  Check(_SM3_DigestFinal(&dctx, msg + cuts[cuts.size() - 2], &last, words) == 1, "_SM3_DigestFinal failed");
  uint8_t second[SM3_DIGEST_LENGTH];
  Check(_ConvertSM3DigestData2Bytes(words, second) == 1, "_ConvertSM3DigestData2Bytes failed");
  Check(std::memcmp(first, second, SM3_DIGEST_LENGTH) == 0, "the two implementations differ");
  return 0;
}
