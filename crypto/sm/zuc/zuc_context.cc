#include "crypto/sm/zuc/zuc_context.h"

#include <openssl/crypto.h>

#include <cstring>

namespace smx {

namespace {

// Keystream words generated per batch: one full turn of the LFSR ring.
constexpr size_t kBatchWords = 16;

// out[0..4) = in[0..4) XOR z, z taken most significant byte first. Reads each
// byte before writing it, so out == in is fine.
inline void XorWord(uint8_t* out, const uint8_t* in, uint32_t z) {
  out[0] = static_cast<uint8_t>(in[0] ^ (z >> 24));
  out[1] = static_cast<uint8_t>(in[1] ^ (z >> 16));
  out[2] = static_cast<uint8_t>(in[2] ^ (z >> 8));
  out[3] = static_cast<uint8_t>(in[3] ^ z);
}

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
    uint8_t& k = word_[4 - num_unused_];
    *dst++ = *src++ ^ k;
    k = 0;
    --num_unused_;
    --left;
  }

  uint32_t ks[kBatchWords];
  size_t num_words = left / 4;
  const size_t tail = left % 4;
  while (num_words > 0) {
    const size_t batch = num_words < kBatchWords ? num_words : kBatchWords;
    ZucGenerateWords(&state_, ks, batch);
    for (size_t i = 0; i < batch; ++i) {
      XorWord(dst, src, ks[i]);
      dst += 4;
      src += 4;
    }
    num_words -= batch;
  }

  // A tail of 1..3 bytes starts a new word; keep the rest of it for later.
  if (tail > 0) {
    ZucGenerateWords(&state_, ks, 1);
    word_[0] = static_cast<uint8_t>(ks[0] >> 24);
    word_[1] = static_cast<uint8_t>(ks[0] >> 16);
    word_[2] = static_cast<uint8_t>(ks[0] >> 8);
    word_[3] = static_cast<uint8_t>(ks[0]);
    for (size_t i = 0; i < tail; ++i) {
      dst[i] = src[i] ^ word_[i];
      word_[i] = 0;
    }
    num_unused_ = 4 - tail;
  }
  OPENSSL_cleanse(ks, sizeof(ks));
  return true;
}

}  // namespace smx
