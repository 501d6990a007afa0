// Opening a DES-EDE3-CBC RSA envelope (2048-bit key, from its PKCS#12 file)
// of 4 KiB and of 4 MiB, in the same run:
// - against the OpenSSL package opening the same envelope from the same file
//   (d2i_PKCS12_fp, PKCS12_parse, d2i_CMS_bio and CMS_decrypt,
//   provider=default): at 4 KiB the PKCS#12 file and the RSA key cost most,
//   at 4 MiB the content does;
// - with an encrypted key that is not the content's own, against opening the
//   envelope with its own key: a class of encrypted key that opened faster
//   or slower than the others would tell whoever submits envelopes whether
//   it held a PKCS#1 v1.5 block (Bleichenbacher's attack). The classes:
//     pkcs1_key24   a conformant block holding a 24-byte key (not the content's)
//     pkcs1_key16   a conformant block holding a 16-byte key
//     not_pkcs1     random bytes below the modulus: no conformant block
// Each class is opened in memory (RSA_DecryptDataFromDERCMSEnvelope) and as
// files (RSA_DecryptFileFromCMSEnvelope); the counters give the last result
// code and the bytes the FILE form wrote. After the table the program
// prints, per size, ours (own_key) / the package (above 1: we are faster),
// then per size and form not_pkcs1 / each other class: near 1 when the
// classes cost the same (own_key for scale: the data form decrypts the
// whole content with any key, the FILE form stops at a last block that
// fails).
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
#include "bench/support/package_envelope.h"
#include "bench/support/rsa_identity.h"
#include "crypto/sm/common/unique_ptr.h"
#include "libs/smkernel/CMSEnvelopeOperations.h"
#include "libs/smkernel/RSAEnvelope.h"
#include "libs/smkernel/SMKernel.h"

namespace {

using smx::UniquePtr;

constexpr int kDesEde3Cbc = 44;
struct Size {
  const char* name;
  size_t len;
};
constexpr Size kSizes[] = {{"4KiB", size_t{4} << 10}, {"4MiB", size_t{4} << 20}};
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

// The envelopes of one content size: one per class, the same envelope
// with its encrypted key replaced, in memory and as files.
struct SizeFixture {
  size_t content_len = 0;
  std::map<std::string, std::vector<uint8_t>> envelopes;
  std::map<std::string, FilePtr> envelope_files;
};

// A key, its self-signed certificate, a PKCS#12 file of both, and the
// envelopes of each size for the certificate.
struct Fixture {
  smx::bench::RsaIdentity id;
  std::map<std::string, SizeFixture> sizes;
};

bool MakeEnvelopes(const smx::bench::RsaIdentity& id, size_t content_len, SizeFixture* out) {
  const std::vector<uint8_t>& cert_der = id.cert_der;
  std::vector<uint8_t> content(content_len);
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 37 + 2);
  u8* env = nullptr;
  int env_len = 0;
  if (RSA_EncryptDataToDERCMSEnvelope(content.data(), static_cast<int>(content.size()), cert_der.data(),
                                      static_cast<int>(cert_der.size()), kDesEde3Cbc, &env,
                                      &env_len) != QUZO_OK) {
    return false;
  }
  const std::vector<uint8_t> own(env, env + env_len);
  delete[] env;
  u8* encrypted_key = nullptr;
  int encrypted_key_len = 0;
  if (Decode_CMSEnvelopeData(own.data(), static_cast<int>(own.size()), nullptr, nullptr, &encrypted_key,
                             &encrypted_key_len, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr) != QUZO_OK) {
    return false;
  }
  const std::vector<uint8_t> own_key(encrypted_key, encrypted_key + encrypted_key_len);
  delete[] encrypted_key;
  const auto at = std::search(own.begin(), own.end(), own_key.begin(), own_key.end());
  if (at == own.end()) return false;
  out->content_len = content_len;
  for (const std::string name : kClasses) {
    std::vector<uint8_t> replacement = own_key;
    if ((name == "pkcs1_key24" && !EncryptBlock(id.key.get(), 24, &replacement)) ||
        (name == "pkcs1_key16" && !EncryptBlock(id.key.get(), 16, &replacement)) ||
        (name == "not_pkcs1" && RAND_bytes(replacement.data(), static_cast<int>(replacement.size())) != 1)) {
      return false;
    }
    if (name == "not_pkcs1") replacement[0] = 0x01;  // below the modulus
    std::vector<uint8_t> envelope = own;
    std::copy(replacement.begin(), replacement.end(), envelope.begin() + (at - own.begin()));
    FilePtr file(std::tmpfile());
    if (file == nullptr || std::fwrite(envelope.data(), 1, envelope.size(), file.get()) != envelope.size() ||
        std::fflush(file.get()) != 0) {
      return false;
    }
    out->envelopes[name] = std::move(envelope);
    out->envelope_files[name] = std::move(file);
  }
  return true;
}

const Fixture* TheFixture() {
  static Fixture* fixture = []() -> Fixture* {
    auto* f = new Fixture;
    if (!smx::bench::MakeRsaIdentity("keyEncipherment", kPassword, &f->id)) return nullptr;
    for (const Size& size : kSizes) {
      if (!MakeEnvelopes(f->id, size.len, &f->sizes[size.name])) return nullptr;
    }
    return f;
  }();
  return fixture;
}

// Opens the envelope of `kind` and `size` in `form`; the outcome, 1 for
// success, becomes a counter so that the table shows it next to the time.
void Open(benchmark::State& state, const char* size, const char* form, const char* kind) {
  const Fixture* f = TheFixture();
  if (f == nullptr) {
    state.SkipWithError("no fixture");
    return;
  }
  const SizeFixture& sized = f->sizes.at(size);
  const std::vector<uint8_t>& env = sized.envelopes.at(kind);
  FILE* env_file = sized.envelope_files.at(kind).get();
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

// The package opening the own_key envelope of `size` from the same PKCS#12
// file.
void PackageOpen(benchmark::State& state, const char* size) {
  const Fixture* f = TheFixture();
  if (f == nullptr) {
    state.SkipWithError("no fixture");
    return;
  }
  const SizeFixture& sized = f->sizes.at(size);
  const std::vector<uint8_t>& env = sized.envelopes.at("own_key");
  bool ok = true;
  for (auto _ : state) {
    ok = smx::bench::PackageOpenEnvelope(f->id.p12.get(), kPassword, env, sized.content_len);
    if (!ok) break;
  }
  if (!ok) state.SkipWithError("the package did not open the envelope");
  state.SetItemsProcessed(state.iterations());
}

std::string Prefix(const Size& size) { return std::string("rsa_envelope/open") + size.name + "/"; }

}  // namespace

int main(int argc, char** argv) {
  if (SMKernelInitialize() != QUZO_OK) {
    std::fprintf(stderr, "the kernel did not start\n");
    return 1;
  }
  for (const Size& size : kSizes) {
    benchmark::RegisterBenchmark((Prefix(size) + "openssl").c_str(), PackageOpen, size.name);
    for (const char* form : kForms) {
      for (const char* kind : kClasses) {
        benchmark::RegisterBenchmark((Prefix(size) + form + "/" + kind).c_str(), Open, size.name, form, kind);
      }
    }
  }
  smx::bench::RatioReporter reporter(smx::bench::Unit::kOperations);
  smx::bench::RunBenchmarks(argc, argv, reporter);
  smx::bench::PrintRatioHeading("ours (own_key) / the package opening the same envelope from the same file");
  for (const Size& size : kSizes) {
    for (const char* form : kForms) {
      reporter.PrintRatio(Prefix(size) + form + "/own_key", Prefix(size) + "openssl");
    }
  }
  smx::bench::PrintRatioHeading("not_pkcs1 / class: near 1 when the classes cost the same");
  for (const Size& size : kSizes) {
    for (const char* form : kForms) {
      const std::string prefix = Prefix(size) + form + "/";
      for (const char* kind : kClasses) {
        if (std::string(kind) != "not_pkcs1") reporter.PrintRatio(prefix + "not_pkcs1", prefix + kind);
      }
    }
  }
  benchmark::Shutdown();
  return 0;
}
