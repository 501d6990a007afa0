// Differential fuzz target for SM4-CBC: input = key (16) || IV (16) || data,
// the data cut to whole blocks (at most 4 KiB). Every variant the CPU runs
// must give the portable result, out of place and in place; decryption must
// return the data; and the OpenSSL package's SM4-CBC must agree.
#include <openssl/evp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "crypto/sm/common/unique_ptr.h"
#include "crypto/sm/sm4/sm4_modes.h"

namespace {

using smx::sm4::Impl;

void Check(bool ok) {
  if (!ok) std::abort();
}

std::vector<uint8_t> Run(Impl impl, const smx::sm4::Key& key, bool encrypt, const uint8_t* iv_in,
                         const std::vector<uint8_t>& in, bool in_place) {
  Check(smx::sm4::ForceImpl(impl));
  uint8_t iv[16];
  std::memcpy(iv, iv_in, sizeof(iv));
  std::vector<uint8_t> out = in;
  const std::span<const uint8_t> src =
      in_place ? std::span<const uint8_t>(out) : std::span<const uint8_t>(in);
  Check(encrypt ? smx::sm4::CbcEncrypt(key.round_keys(), iv, out, src)
                : smx::sm4::CbcDecrypt(key.round_keys(), iv, out, src));
  // The IV buffer ends on the last ciphertext block.
  const std::vector<uint8_t>& cipher = encrypt ? out : in;
  if (!in.empty()) Check(std::memcmp(iv, cipher.data() + cipher.size() - 16, 16) == 0);
  return out;
}

std::vector<uint8_t> OpenSsl(const uint8_t* key, const uint8_t* iv, const std::vector<uint8_t>& in) {
  static const smx::UniquePtr<EVP_CIPHER> cipher(EVP_CIPHER_fetch(nullptr, "SM4-CBC", "provider=default"));
  smx::UniquePtr<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
  Check(cipher != nullptr && ctx != nullptr);
  std::vector<uint8_t> out(in.size() + 16);
  int len = 0, final_len = 0;
  Check(EVP_EncryptInit_ex2(ctx.get(), cipher.get(), key, iv, nullptr) == 1);
  Check(EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1);
  Check(EVP_EncryptUpdate(ctx.get(), out.data(), &len, in.data(), static_cast<int>(in.size())) == 1);
  Check(EVP_EncryptFinal_ex(ctx.get(), out.data() + len, &final_len) == 1);
  out.resize(static_cast<size_t>(len + final_len));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 32) return 0;
  const size_t data_len = std::min<size_t>((size - 32) / 16 * 16, 4096);
  const std::vector<uint8_t> plain(data + 32, data + 32 + data_len);
  const smx::sm4::Key enc(std::span<const uint8_t, 16>(data, 16), smx::sm4::Direction::kEncrypt);
  const smx::sm4::Key dec(std::span<const uint8_t, 16>(data, 16), smx::sm4::Direction::kDecrypt);
  const uint8_t* iv = data + 16;

  const Impl before = smx::sm4::ActiveImpl();
  const auto cipher = Run(Impl::kPortable, enc, true, iv, plain, false);
  Check(cipher == OpenSsl(data, iv, plain));
  for (const Impl impl : smx::sm4::CompiledImpls()) {
    if (!smx::sm4::ImplSupported(impl)) continue;
    for (const bool in_place : {false, true}) {
      Check(Run(impl, enc, true, iv, plain, in_place) == cipher);
      Check(Run(impl, dec, false, iv, cipher, in_place) == plain);
    }
  }
  smx::sm4::ForceImpl(before);
  return 0;
}
