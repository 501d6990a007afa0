// SM2 on curve 920: signing and verifying a digest, encrypting 16 bytes and
// decrypting them, ours against two yardsticks in the same run: the OpenSSL
// package's SM2 (default provider) and Botan 2's. Keys, contexts and inputs
// are prepared outside the timed loops; every side signs the same 32-byte
// digest e (the package with EVP_PKEY_sign, Botan with the user id
// "1234567812345678" and the hash "Raw", which signs e as given; the Z value
// is outside the timing on every side). The yardsticks' ciphertexts are DER,
// ours C1 || C2 || C3. After the table the program prints, per operation, the
// ratio of our speed to each yardstick's (above 1 means we are faster), from
// the median of the repetitions.
#include <benchmark/benchmark.h>
#include <botan/auto_rng.h>
#include <botan/ec_group.h>
#include <botan/pubkey.h>
#include <botan/sm2.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_report.h"
#include "crypto/sm/common/unique_ptr.h"
#include "crypto/sm/sm2/sm2.h"

namespace {

using smx::UniquePtr;

constexpr int kCurve = 920;
// The message length sets both the ciphertext buffer size in Ours and the length that the Botan
// decrypt checks against.
constexpr size_t kMessageLen = 16;
// Any name other than sign, verify and encrypt16 takes the decrypt branch in Ours, Package and
// Botan2.
constexpr const char* kOps[] = {"sign", "verify", "encrypt16", "decrypt16"};

// One key of the package's SM2 generation, in both forms.
struct Key {
  // This is the package's form of the key, used by the EVP_PKEY contexts in Package.
  UniquePtr<EVP_PKEY> pkey;
  // These are fixed 32-byte big-endian copies of the private scalar and the public coordinates.
  // Ours signs and verifies with them, and Botan builds its key from d.
  unsigned char d[32], x[32], y[32];
  // These are the BIGNUM forms that _SM2_encrypt and _SM2_decrypt take.
  UniquePtr<BIGNUM> d_bn, x_bn, y_bn;
};

// One key is generated once by the package, and all three sides use it. If generation fails, this
// returns nullptr for good, and every benchmark skips with "no key".
const Key* TheKey() {
  static Key* key = [] {
    auto* k = new Key;
    k->pkey.reset(EVP_PKEY_Q_keygen(nullptr, "provider=default", "SM2"));
    BIGNUM* d = nullptr;
    BIGNUM* x = nullptr;
    BIGNUM* y = nullptr;
    // Each EVP_PKEY_get_bn_param call allocates a new BIGNUM, which Key then owns through the
    // UniquePtr fields.
    if (!k->pkey || !EVP_PKEY_get_bn_param(k->pkey.get(), OSSL_PKEY_PARAM_PRIV_KEY, &d) ||
        !EVP_PKEY_get_bn_param(k->pkey.get(), OSSL_PKEY_PARAM_EC_PUB_X, &x) ||
        !EVP_PKEY_get_bn_param(k->pkey.get(), OSSL_PKEY_PARAM_EC_PUB_Y, &y)) {
      return static_cast<Key*>(nullptr);
    }
    k->d_bn.reset(d);
    k->x_bn.reset(x);
    k->y_bn.reset(y);
    // BN_bn2binpad pads on the left to 32 bytes. A private scalar only 31 bytes long gets one
    // leading zero byte and still fills d.
    BN_bn2binpad(d, k->d, 32);
    BN_bn2binpad(x, k->x, 32);
    BN_bn2binpad(y, k->y, 32);
    return k;
  }();
  return key;
}

// Byte i is (i * 37 + seed) mod 256. The digest e uses seed 1 and the message uses seed 2, so
// every side gets the same inputs.
std::vector<uint8_t> Bytes(size_t len, uint8_t seed) {
  std::vector<uint8_t> v(len);
  for (size_t i = 0; i < len; ++i) v[i] = static_cast<uint8_t>(i * 37 + seed);
  return v;
}

void Ours(benchmark::State& state, const char* op) {
  const Key* key = TheKey();
  if (key == nullptr) {
    state.SkipWithError("no key");
    return;
  }
  const std::vector<uint8_t> e = Bytes(32, 1);
  const std::vector<uint8_t> msg = Bytes(kMessageLen, 2);
  unsigned char r[32], s[32];
  // The buffer adds 97 bytes to the message: 65 for C1 as an uncompressed point and 32 for the SM3
  // digest C3. That makes 113 bytes of C1 || C2 || C3 here.
  std::vector<uint8_t> cipher(kMessageLen + 97);
  std::vector<uint8_t> plain(kMessageLen);
  // The set-up signature and ciphertext are the inputs that verify and decrypt use inside the
  // loop.
  if (_SM2_sign_ex(e.data(), key->d, r, s) != 1 ||
      _SM2_encrypt(kCurve, msg.data(), kMessageLen, key->x_bn.get(), key->y_bn.get(), cipher.data()) != 1) {
    state.SkipWithError("set-up failed");
    return;
  }
  const std::string name = op;
  bool ok = true;
  // ClobberMemory makes the writes to r, s, cipher and plain count, since nothing else reads them.
  for (auto _ : state) {
    if (name == "sign") {
      ok = _SM2_sign_ex(e.data(), key->d, r, s) == 1;
    } else if (name == "verify") {
      ok = _SM2_verify_ex(r, s, key->x, key->y, e.data()) == 1;
    } else if (name == "encrypt16") {
      ok =
          _SM2_encrypt(kCurve, msg.data(), kMessageLen, key->x_bn.get(), key->y_bn.get(), cipher.data()) == 1;
    } else {
      // Decryption takes the full 113-byte C1 || C2 || C3 buffer that the set-up encryption wrote.
      ok = _SM2_decrypt(kCurve, cipher.data(), static_cast<unsigned>(cipher.size()), key->d_bn.get(),
                        plain.data()) == 1;
    }
    if (!ok) break;
    benchmark::ClobberMemory();
  }
  if (!ok) state.SkipWithError("operation failed");
  state.SetItemsProcessed(state.iterations());
}

void Package(benchmark::State& state, const char* op) {
  const Key* key = TheKey();
  if (key == nullptr) {
    state.SkipWithError("no key");
    return;
  }
  const std::string name = op;
  const std::vector<uint8_t> e = Bytes(32, 1);
  const std::vector<uint8_t> msg = Bytes(kMessageLen, 2);
  // ctx is initialized only for the operation being timed.
  UniquePtr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key->pkey.get(), "provider=default"));
  // sign_ctx and enc_ctx make the set-up signature and ciphertext, so verify and decrypt have
  // input whichever op this benchmark times.
  UniquePtr<EVP_PKEY_CTX> sign_ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key->pkey.get(), "provider=default"));
  UniquePtr<EVP_PKEY_CTX> enc_ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key->pkey.get(), "provider=default"));
  // These buffers leave room for the DER signature and ciphertext. sig_len and cipher_len go in as
  // capacities and come back as the lengths actually written.
  std::vector<uint8_t> sig(128);
  std::vector<uint8_t> cipher(256);
  size_t sig_len = sig.size();
  size_t cipher_len = cipher.size();
  if (!ctx || !sign_ctx || !enc_ctx || EVP_PKEY_sign_init(sign_ctx.get()) != 1 ||
      EVP_PKEY_sign(sign_ctx.get(), sig.data(), &sig_len, e.data(), e.size()) != 1 ||
      EVP_PKEY_encrypt_init(enc_ctx.get()) != 1 ||
      EVP_PKEY_encrypt(enc_ctx.get(), cipher.data(), &cipher_len, msg.data(), msg.size()) != 1) {
    state.SkipWithError("set-up failed");
    return;
  }
  // Initialization happens once, outside the loop, so the timing covers only the operation.
  int init = 1;
  if (name == "sign") init = EVP_PKEY_sign_init(ctx.get());
  if (name == "verify") init = EVP_PKEY_verify_init(ctx.get());
  if (name == "encrypt16") init = EVP_PKEY_encrypt_init(ctx.get());
  if (name == "decrypt16") init = EVP_PKEY_decrypt_init(ctx.get());
  if (init != 1) {
    state.SkipWithError("init failed");
    return;
  }
  std::vector<uint8_t> out(256);
  bool ok = true;
  for (auto _ : state) {
    // out_len is reset on every iteration: the call reads it as the buffer's capacity and
    // overwrites it with the length written.
    size_t out_len = out.size();
    if (name == "sign") {
      ok = EVP_PKEY_sign(ctx.get(), out.data(), &out_len, e.data(), e.size()) == 1;
    } else if (name == "verify") {
      // The signature length is the DER length from set-up, not the 128-byte buffer.
      ok = EVP_PKEY_verify(ctx.get(), sig.data(), sig_len, e.data(), e.size()) == 1;
    } else if (name == "encrypt16") {
      ok = EVP_PKEY_encrypt(ctx.get(), out.data(), &out_len, msg.data(), msg.size()) == 1;
    } else {
      ok = EVP_PKEY_decrypt(ctx.get(), out.data(), &out_len, cipher.data(), cipher_len) == 1;
    }
    if (!ok) break;
    benchmark::ClobberMemory();
  }
  if (!ok) state.SkipWithError("operation failed");
  state.SetItemsProcessed(state.iterations());
}

// The default identity, passed to Botan with the digest taken as is.
constexpr const char* kBotanSignParams = "1234567812345678,Raw";

void Botan2(benchmark::State& state, const char* op) {
  const Key* key = TheKey();
  if (key == nullptr) {
    state.SkipWithError("no key");
    return;
  }
  const std::string name = op;
  const std::vector<uint8_t> e = Bytes(32, 1);
  const std::vector<uint8_t> msg = Bytes(kMessageLen, 2);
  bool ok = true;
  // Botan reports failures by throwing. Any exception, in set-up or in the loop, becomes a skipped
  // row that shows its message.
  try {
    Botan::AutoSeeded_RNG rng;
    const Botan::EC_Group group("sm2p256v1");
    // The private key is built from the package key's d, and Botan derives the public point from
    // it.
    const Botan::SM2_PrivateKey priv(rng, group, Botan::BigInt(key->d, sizeof(key->d)));
    Botan::PK_Signer signer(priv, rng, kBotanSignParams);
    Botan::PK_Verifier verifier(priv, kBotanSignParams);
    // Botan's SM2 encryption is constructed here with the hash name "SM3".
    Botan::PK_Encryptor_EME encryptor(priv, rng, "SM3");
    Botan::PK_Decryptor_EME decryptor(priv, rng, "SM3");
    const std::vector<uint8_t> sig = signer.sign_message(e, rng);
    const std::vector<uint8_t> cipher = encryptor.encrypt(msg, rng);
    // Botan's public point must be ours.
    const std::vector<uint8_t> point = priv.public_point().encode(Botan::PointGFp::UNCOMPRESSED);
    // An uncompressed point is 65 bytes: one prefix byte, x at offset 1 and y at offset 33.
    if (!verifier.verify_message(e, sig) || point.size() != 65 ||
        std::memcmp(point.data() + 1, key->x, 32) != 0 || std::memcmp(point.data() + 33, key->y, 32) != 0) {
      state.SkipWithError("set-up failed");
      return;
    }
    for (auto _ : state) {
      if (name == "sign") {
        // The fresh signature goes to DoNotOptimize so that it is not discarded. In the sign and
        // encrypt branches, ok stays true.
        benchmark::DoNotOptimize(signer.sign_message(e, rng));
      } else if (name == "verify") {
        ok = verifier.verify_message(e, sig);
      } else if (name == "encrypt16") {
        benchmark::DoNotOptimize(encryptor.encrypt(msg, rng));
      } else {
        // The decryption is checked only by its length, which must be the 16-byte message length.
        ok = decryptor.decrypt(cipher).size() == kMessageLen;
      }
      if (!ok) break;
      benchmark::ClobberMemory();
    }
  } catch (const std::exception& ex) {
    state.SkipWithError(ex.what());
    return;
  }
  if (!ok) state.SkipWithError("operation failed");
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

int main(int argc, char** argv) {
  for (const char* op : kOps) {
    // Each op registers three rows, sm2/<op>/ours, /openssl and /botan, and PrintRatio below finds
    // them by these names.
    benchmark::RegisterBenchmark((std::string("sm2/") + op + "/ours").c_str(), Ours, op);
    benchmark::RegisterBenchmark((std::string("sm2/") + op + "/openssl").c_str(), Package, op);
    benchmark::RegisterBenchmark((std::string("sm2/") + op + "/botan").c_str(), Botan2, op);
  }

  smx::bench::RatioReporter reporter(smx::bench::Unit::kOperations);
  smx::bench::RunBenchmarks(argc, argv, reporter);

  smx::bench::PrintRatioHeading();
  for (const char* op : kOps) {
    reporter.PrintRatio(std::string("sm2/") + op + "/ours", std::string("sm2/") + op + "/openssl");
  }
  // The Botan ratios are printed after all the package ratios, so the output is grouped by
  // yardstick.
  for (const char* op : kOps) {
    reporter.PrintRatio(std::string("sm2/") + op + "/ours", std::string("sm2/") + op + "/botan");
  }
  benchmark::Shutdown();
  return 0;
}
