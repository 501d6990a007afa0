/*
 * Turns the word-level ZUC keystream into a byte-level XOR stream that carries on across calls.
 * Init gathers the key and the IV, possibly in separate calls, and Start rebuilds the cipher state
 * once both are known. Process uses the bytes left over in word_ from an earlier call first. It
 * then XORs whole words straight through ZucXorWords, and finally makes one more word into word_
 * for a tail of 1..3 bytes, keeping that word's unused bytes for the next call. Wipe and the
 * destructor cleanse every secret field.
 */
#include "crypto/sm/zuc/zuc_context.h"

#include <openssl/crypto.h>

#include <cstring>

namespace smx {

namespace {

// True only when the ranges share bytes but start at different addresses, so exact in-place use
// passes. For example, a = 100, b = 102, len = 4 gives true. With len 0 both strict comparisons
// cannot hold, so the result is false.
bool PartlyOverlap(const uint8_t* a, const uint8_t* b, size_t len) {
  const auto pa = reinterpret_cast<uintptr_t>(a);
  const auto pb = reinterpret_cast<uintptr_t>(b);
  return pa != pb && pa < pb + len && pb < pa + len;
}

}  // namespace

ZucContext::~ZucContext() { Wipe(); }

void ZucContext::Wipe() {
  OPENSSL_cleanse(&state_, sizeof(state_));
  OPENSSL_cleanse(key_, sizeof(key_));
  OPENSSL_cleanse(iv_, sizeof(iv_));
  OPENSSL_cleanse(word_, sizeof(word_));
  num_unused_ = 0;
  have_key_ = false;
  have_iv_ = false;
}

bool ZucContext::Init(const uint8_t* key, size_t key_len, const uint8_t* iv, size_t iv_len) {
  if ((key != nullptr && key_len != kZucKeyLen) || (iv != nullptr && iv_len != kZucIvLen)) {
    return false;
  }
  if (key != nullptr) {
    std::memcpy(key_, key, kZucKeyLen);
    have_key_ = true;
  }
  if (iv != nullptr) {
    std::memcpy(iv_, iv, kZucIvLen);
    have_iv_ = true;
  }
  // A call that gives neither part must not restart the keystream, hence the extra check on key
  // and iv.
  if ((key != nullptr || iv != nullptr) && ready()) {
    Start();
  }
  return true;
}

void ZucContext::Start() {
  ZucInitState(&state_, key_, iv_);
  OPENSSL_cleanse(word_, sizeof(word_));
  num_unused_ = 0;
}

bool ZucContext::Process(std::span<const uint8_t> in, std::span<uint8_t> out) {
  const size_t len = in.size();
  if (!ready() || out.size() < len || PartlyOverlap(in.data(), out.data(), len)) {
    return false;
  }
  const uint8_t* src = in.data();
  uint8_t* dst = out.data();
  size_t left = len;

  // Finish the word that an earlier call started.
  while (num_unused_ > 0 && left > 0) {
    // The unused bytes are the last num_unused_ of the word. With num_unused_ = 3, the next one is
    // word_[1]. Each byte is zeroed once it has been used.
    uint8_t& k = word_[4 - num_unused_];
    *dst++ = *src++ ^ k;
    k = 0;
    --num_unused_;
    --left;
  }

  const size_t num_words = left / 4;
  const size_t tail = left % 4;
  ZucXorWords(&state_, dst, src, num_words);
  dst += 4 * num_words;
  src += 4 * num_words;

  // A tail of 1..3 bytes starts a new word; keep the rest of it for later.
  if (tail > 0) {
    std::memset(word_, 0, sizeof(word_));
    // XORing zeros in place leaves the bare keystream word in word_, most significant byte first,
    // as ZucXorWords would have applied it. With tail = 1, byte 0 is used and bytes 1..3 are kept.
    ZucXorWords(&state_, word_, word_, 1);
    for (size_t i = 0; i < tail; ++i) {
      dst[i] = src[i] ^ word_[i];
      word_[i] = 0;
    }
    num_unused_ = 4 - tail;
  }
  return true;
}

}  // namespace smx
