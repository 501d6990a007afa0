// ZUC-128 encryption of byte streams: the state of one cipher context.
//
// The keystream continues across Process calls: the unused bytes of the last
// keystream word (at most three) are kept and used first by the next call, so
// the output never depends on how the caller splits the data. Encryption and
// decryption are the same XOR.
//
// Key, IV, state and the unused keystream bytes are secrets: they are wiped
// with OPENSSL_cleanse by Wipe, by a fresh Init and by the destructor.
#ifndef SMX_CRYPTO_SM_ZUC_ZUC_CONTEXT_H_
#define SMX_CRYPTO_SM_ZUC_ZUC_CONTEXT_H_

#include <cstddef>
#include <cstdint>
#include <span>

#include "crypto/sm/zuc/zuc.h"

namespace smx {

class ZucContext {
 public:
  ZucContext() = default;
  ~ZucContext();
  // A copy continues the same keystream independently (for a provider's dupctx).
  ZucContext(const ZucContext& other) = default;
  ZucContext& operator=(const ZucContext& other) = default;

  // Takes the key and/or the IV; they may arrive in separate calls. A NULL
  // pointer keeps that part from an earlier call; a given part must be exactly
  // 16 bytes, else the call returns false and changes nothing. When this call
  // gave a part and both are now known, the state is set up afresh and the
  // keystream restarts at its first byte. A call with neither part is a no-op
  // that returns true (the keystream goes on).
  [[nodiscard]] bool Init(const uint8_t* key, size_t key_len, const uint8_t* iv, size_t iv_len);

  // True once both key and IV are known.
  bool ready() const { return have_key_ && have_iv_; }

  // Writes in XOR the next in.size() keystream bytes to out. out may be the
  // same memory as in (in place) but must not overlap it otherwise, and must
  // hold at least in.size() bytes. Returns false, writing nothing, when the
  // context is not ready or out is unusable. An empty input writes nothing.
  [[nodiscard]] bool Process(std::span<const uint8_t> in, std::span<uint8_t> out);

  // Wipes key, IV, state and unused keystream; the context is as new.
  void Wipe();

 private:
  void Start();

  ZucState state_{};
  uint8_t key_[kZucKeyLen] = {};
  uint8_t iv_[kZucIvLen] = {};
  // The last keystream word, most significant byte first; its last
  // num_unused_ bytes (0..3) have not been used yet.
  uint8_t word_[4] = {};
  size_t num_unused_ = 0;
  bool have_key_ = false;
  bool have_iv_ = false;
};

}  // namespace smx

#endif  // SMX_CRYPTO_SM_ZUC_ZUC_CONTEXT_H_
