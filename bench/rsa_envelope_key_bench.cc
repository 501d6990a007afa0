// Opening a 4 MiB DES-EDE3-CBC RSA envelope (2048-bit key) whose encrypted
// key is not the content's own, against opening the same envelope with its
// own key, in the same run: the yardstick is the work a true key costs, and
// a class of encrypted key that opened faster or slower than the others
// would tell whoever submits envelopes whether it held a PKCS#1 v1.5 block
// (Bleichenbacher's attack). The classes:
//   pkcs1_key24   a conformant block holding a 24-byte key (not the content's)
//   pkcs1_key16   a conformant block holding a 16-byte key
//   not_pkcs1     random bytes below the modulus: no conformant block
// each opened in memory (RSA_DecryptDataFromDERCMSEnvelope) and as files
// (RSA_DecryptFileFromCMSEnvelope); the counters give the last result code
// and the bytes the FILE form wrote. After the table the program prints,
// per form, not_pkcs1 / each other class: near 1 when the classes cost the
// same (own_key for scale: the data form decrypts the whole content with
// any key, the FILE form stops at a last block that fails).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/support/bench_report.h"
#include "bench/support/rsa_identity.h"
#include "crypto/sm/common/unique_ptr.h"
#include "libs/smkernel/CMSEnvelopeOperations.h"
#include "libs/smkernel/RSAEnvelope.h"
#include "libs/smkernel/SMKernel.h"

namespace {

using smx::UniquePtr;

constexpr int kDesEde3Cbc = 44;
constexpr size_t kContentLen = size_t{4} << 20;
constexpr char kPassword[] = "bench-password";
constexpr const char* kClasses[] = {"own_key", "pkcs1_key24", "pkcs1_key16", "not_pkcs1"};
constexpr const char* kForms[] = {"data", "file"};

using smx::bench::FilePtr;

// The package's raw RSA (no padding) of the block 00 02 PS 00 key.
bool EncryptBlock(EVP_PKEY* key, size_t key_len, std::vector<uint8_t>* out) {
  std::vector<uint8_t> em(static_cast<size_t>(EVP_PKEY_get_size(key)));
  if (RAND_bytes(em.data(), static_cast<int>(em.size())) != 1) return false;
  for (uint8_t& b : em) b = b == 0 ? 0x5a : b;
  em[0] = 0x00;
  em[1] = 0x02;
  em[em.size() - key_len - 1] = 0x00;
  const UniquePtr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, "provider=default"));
  size_t out_len = em.size();
  out->resize(em.size());
  return ctx != nullptr && EVP_PKEY_encrypt_init(ctx.get()) == 1 &&
         EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) == 1 &&
         EVP_PKEY_encrypt(ctx.get(), out->data(), &out_len, em.data(), em.size()) == 1 &&
         out_len == em.size();
}

// A key, its self-signed certificate, a PKCS#12 file of both, and one
// envelope per class: the same envelope with its encrypted key replaced.
struct Fixture {
  smx::bench::RsaIdentity id;
  std::map<std::string, std::vector<uint8_t>> envelopes;
  std::map<std::string, FilePtr> envelope_files;
};

const Fixture* TheFixture() {
  static Fixture* fixture = []() -> Fixture* {
    auto* f = new Fixture;
    if (!smx::bench::MakeRsaIdentity("keyEncipherment", kPassword, &f->id)) return nullptr;
    const std::vector<uint8_t>& cert_der = f->id.cert_der;

    std::vector<uint8_t> content(kContentLen);
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 37 + 2);
    u8* env = nullptr;
    int env_len = 0;
    if (RSA_EncryptDataToDERCMSEnvelope(content.data(), static_cast<int>(content.size()), cert_der.data(),
                                        static_cast<int>(cert_der.size()), kDesEde3Cbc, &env,
                                        &env_len) != QUZO_OK) {
      return nullptr;
    }
    const std::vector<uint8_t> own(env, env + env_len);
    delete[] env;
    u8* encrypted_key = nullptr;
    int encrypted_key_len = 0;
    if (Decode_CMSEnvelopeData(own.data(), static_cast<int>(own.size()), nullptr, nullptr, &encrypted_key,
                               &encrypted_key_len, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr) != QUZO_OK) {
      return nullptr;
    }
    const std::vector<uint8_t> own_key(encrypted_key, encrypted_key + encrypted_key_len);
    delete[] encrypted_key;
    const auto at = std::search(own.begin(), own.end(), own_key.begin(), own_key.end());
    if (at == own.end()) return nullptr;
    for (const std::string name : kClasses) {
      std::vector<uint8_t> replacement = own_key;
      if ((name == "pkcs1_key24" && !EncryptBlock(f->id.key.get(), 24, &replacement)) ||
          (name == "pkcs1_key16" && !EncryptBlock(f->id.key.get(), 16, &replacement)) ||
          (name == "not_pkcs1" &&
           RAND_bytes(replacement.data(), static_cast<int>(replacement.size())) != 1)) {
        return nullptr;
      }
      if (name == "not_pkcs1") replacement[0] = 0x01;  // below the modulus
      std::vector<uint8_t> envelope = own;
      std::copy(replacement.begin(), replacement.end(), envelope.begin() + (at - own.begin()));
      FilePtr file(std::tmpfile());
      if (file == nullptr ||
          std::fwrite(envelope.data(), 1, envelope.size(), file.get()) != envelope.size() ||
          std::fflush(file.get()) != 0) {
        return nullptr;
      }
      f->envelopes[name] = std::move(envelope);
      f->envelope_files[name] = std::move(file);
    }
    return f;
  }();
  return fixture;
}

// Opens the envelope of `kind` in `form`; the outcome, 1 for success,
// becomes a counter so that the table shows it next to the time.
void Open(benchmark::State& state, const char* form, const char* kind) {
  const Fixture* f = TheFixture();
  if (f == nullptr) {
    state.SkipWithError("no fixture");
    return;
  }
  const std::vector<uint8_t>& env = f->envelopes.at(kind);
  FILE* env_file = f->envelope_files.at(kind).get();
  const bool in_memory = std::string(form) == "data";
  FilePtr out_file(std::tmpfile());
  QUZO_RESULT result = QUZO_OK;
  long written = 0;
  for (auto _ : state) {
    std::rewind(f->id.p12.get());
    if (in_memory) {
      u8* out = nullptr;
      int out_len = 0;
      result = RSA_DecryptDataFromDERCMSEnvelope(env.data(), static_cast<int>(env.size()), f->id.p12.get(),
                                                 kPassword, &out, &out_len);
      delete[] out;
    } else {
      std::rewind(env_file);
      std::rewind(out_file.get());
      result = RSA_DecryptFileFromCMSEnvelope(env_file, f->id.p12.get(), kPassword, out_file.get());
      written = std::ftell(out_file.get());
    }
  }
  state.counters["code"] = static_cast<double>(result);
  state.counters["written"] = static_cast<double>(written);
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

int main(int argc, char** argv) {
  if (SMKernelInitialize() != QUZO_OK) {
    std::fprintf(stderr, "the kernel did not start\n");
    return 1;
  }
  for (const char* form : kForms) {
    for (const char* kind : kClasses) {
      benchmark::RegisterBenchmark((std::string("rsa_envelope/open4MiB/") + form + "/" + kind).c_str(), Open,
                                   form, kind);
    }
  }
  smx::bench::RatioReporter reporter(smx::bench::Unit::kOperations);
  smx::bench::RunBenchmarks(argc, argv, reporter);
  smx::bench::PrintRatioHeading("not_pkcs1 / class: near 1 when the classes cost the same");
  for (const char* form : kForms) {
    const std::string prefix = std::string("rsa_envelope/open4MiB/") + form + "/";
    for (const char* kind : kClasses) {
      if (std::string(kind) != "not_pkcs1") reporter.PrintRatio(prefix + "not_pkcs1", prefix + kind);
    }
  }
  benchmark::Shutdown();
  return 0;
}
