// RSA-2048 in the kernel against the OpenSSL package doing the same work in
// the same run (provider=default):
// - sign: a PKCS#1 v1.5 SHA-256 signature of 1 KiB (ours:
//   RSA_SignData_PKCS1_ByPrivateKey; the package: EVP_DigestSign);
// - verify: it, with the key taken from the certificate on every call (ours:
//   RSA_VerifyDataSignature_PKCS1_ByX509; the package: X509_get_pubkey and
//   EVP_DigestVerify);
// - seal / open: a CMS envelope of 1 MiB with DES-EDE3-CBC content for the
//   certificate, opened with the PKCS#12 file's key and certificate (ours:
//   RSA_EncryptDataToDERCMSEnvelope and RSA_DecryptDataFromDERCMSEnvelope;
//   the package: CMS_encrypt with i2d_CMS_bio, and PKCS12_parse with
//   CMS_decrypt).
// We add framing, not work: the ratios should be close to 1. After the table
// the program prints ours / package per operation (above 1: we are faster),
// from the median of the repetitions.
#include <benchmark/benchmark.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_report.h"
#include "bench/support/package_envelope.h"
#include "bench/support/rsa_identity.h"
#include "crypto/sm/common/unique_ptr.h"
#include "libs/smkernel/RSAEnvelope.h"
#include "libs/smkernel/RSASignature.h"
#include "libs/smkernel/SMKernel.h"

namespace {

using smx::UniquePtr;

// Any name other than sign, verify and seal1MiB takes the open branch in both Ours and Package, so
// a new entry here needs its own branch in each. Each name is used both to register a pair of
// benchmarks and to print their ratio.
constexpr int kSha256 = 672;
constexpr int kDesEde3Cbc = 44;
constexpr size_t kSignedLen = 1024;
constexpr size_t kEnvelopeLen = 1 << 20;
constexpr char kPassword[] = "bench-password";
constexpr const char* kOps[] = {"sign", "verify", "seal1MiB", "open1MiB"};

// This deleter lets std::unique_ptr release the RSA reference that EVP_PKEY_get1_RSA hands out.
struct RsaDeleter {
  void operator()(RSA* rsa) const { RSA_free(rsa); }
};
// This deleter lets std::unique_ptr own the CMS_ContentInfo that CMS_encrypt returns.
struct CmsDeleter {
  void operator()(CMS_ContentInfo* cms) const { CMS_ContentInfo_free(cms); }
};

// One key, its self-signed certificate (SKI, keyEncipherment and
// digitalSignature) and a PKCS#12 file of both; the by-key signer takes the
// key as the package's RSA object.
struct Fixture {
  // This member holds the key, the certificate (as an object and as DER) and the PKCS#12 FILE that
  // both sides read.
  smx::bench::RsaIdentity id;
  // This member is the same key as an RSA object, which RSA_SignData_PKCS1_ByPrivateKey takes in
  // place of an EVP_PKEY.
  std::unique_ptr<RSA, RsaDeleter> rsa;
};

// The fixture is built on the first call and kept for the whole process. If any step fails, every
// later call returns nullptr, and every benchmark skips with "no fixture".
const Fixture* TheFixture() {
  static Fixture* fixture = [] {
    auto* f = new Fixture;
    if (!smx::bench::MakeRsaIdentity("digitalSignature,keyEncipherment", kPassword, &f->id)) {
      return static_cast<Fixture*>(nullptr);
    }
    // EVP_PKEY_get1_RSA returns nullptr when the key is not RSA, and the check below catches that.
    f->rsa.reset(EVP_PKEY_get1_RSA(f->id.key.get()));
    if (f->rsa == nullptr) return static_cast<Fixture*>(nullptr);
    return f;
  }();
  return fixture;
}

// The bytes follow a fixed pattern: byte i is (i * 37 + seed) mod 256. With seed 1 they run 1, 38,
// 75, 112, and i = 7 gives 260 mod 256 = 4. The signed data uses seed 1 and the envelope content
// uses seed 2, so the two inputs differ.
std::vector<uint8_t> Bytes(size_t len, uint8_t seed) {
  std::vector<uint8_t> v(len);
  for (size_t i = 0; i < len; ++i) v[i] = static_cast<uint8_t>(i * 37 + seed);
  return v;
}

// Set-up makes one signature and one envelope outside the timed loop, so that verify and open have
// valid input. Only the operation named by op runs inside the loop.
void Ours(benchmark::State& state, const char* op) {
  const Fixture* f = TheFixture();
  if (f == nullptr) {
    state.SkipWithError("no fixture");
    return;
  }
  const std::string name = op;
  const std::vector<uint8_t> data = Bytes(kSignedLen, 1);
  const std::vector<uint8_t> content = Bytes(kEnvelopeLen, 2);
  u8* sig = nullptr;
  int sig_len = 0;
  u8* env = nullptr;
  int env_len = 0;
  // Each call's result is checked in order, and the envelope is made only if signing succeeded.
  if (RSA_SignData_PKCS1_ByPrivateKey(data.data(), static_cast<int>(data.size()), f->rsa.get(), kSha256, &sig,
                                      &sig_len) != QUZO_OK ||
      RSA_EncryptDataToDERCMSEnvelope(content.data(), static_cast<int>(content.size()), f->id.cert_der.data(),
                                      static_cast<int>(f->id.cert_der.size()), kDesEde3Cbc, &env,
                                      &env_len) != QUZO_OK) {
    state.SkipWithError("set-up failed");
    return;
  }
  // The set-up outputs come from the kernel and are released with delete[], in the same way as out
  // in the loop.
  const std::unique_ptr<u8[]> owned_sig(sig), owned_env(env);
  bool ok = true;
  for (auto _ : state) {
    u8* out = nullptr;
    int out_len = 0;
    // The op name is compared on every iteration. Package does the same, so both sides carry the
    // same overhead.
    if (name == "sign") {
      ok = RSA_SignData_PKCS1_ByPrivateKey(data.data(), static_cast<int>(data.size()), f->rsa.get(), kSha256,
                                           &out, &out_len) == QUZO_OK;
    } else if (name == "verify") {
      // This branch verifies the set-up signature. It leaves out as nullptr, so the delete[] below
      // does nothing.
      ok = RSA_VerifyDataSignature_PKCS1_ByX509(data.data(), static_cast<int>(data.size()), f->id.cert.get(),
                                                kSha256, sig, sig_len) == QUZO_OK;
    } else if (name == "seal1MiB") {
      ok = RSA_EncryptDataToDERCMSEnvelope(content.data(), static_cast<int>(content.size()),
                                           f->id.cert_der.data(), static_cast<int>(f->id.cert_der.size()),
                                           kDesEde3Cbc, &out, &out_len) == QUZO_OK;
    } else {
      // The PKCS#12 FILE is shared and is read from its current position. Without this rewind,
      // every iteration after the first would start at end of file.
      std::rewind(f->id.p12.get());
      // A result of the wrong length counts as a failure, even when the call itself returns
      // QUZO_OK.
      ok = RSA_DecryptDataFromDERCMSEnvelope(env, env_len, f->id.p12.get(), kPassword, &out, &out_len) ==
               QUZO_OK &&
           out_len == static_cast<int>(kEnvelopeLen);
    }
    delete[] out;
    if (!ok) break;
  }
  // A failed run is marked with an error after the loop; it does not report the time of a partial
  // run.
  if (!ok) state.SkipWithError("operation failed");
  state.SetItemsProcessed(state.iterations());
}

// sig is sized to EVP_PKEY_get_size, which is 256 bytes for RSA-2048. A PKCS#1 v1.5 signature
// fills that size exactly.
bool PackageSign(EVP_PKEY* key, const std::vector<uint8_t>& data, std::vector<uint8_t>* sig) {
  const UniquePtr<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
  EVP_PKEY_CTX* pctx = nullptr;
  size_t len = static_cast<size_t>(EVP_PKEY_get_size(key));
  sig->resize(len);
  // pctx belongs to ctx and is set by the init call, so the padding can only be set after a
  // successful init. The && chain stops at the first step that fails.
  return ctx != nullptr &&
         EVP_DigestSignInit_ex(ctx.get(), &pctx, "SHA256", nullptr, "provider=default", key, nullptr) == 1 &&
         EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) == 1 &&
         EVP_DigestSign(ctx.get(), sig->data(), &len, data.data(), data.size()) == 1;
}

bool PackageVerify(X509* cert, const std::vector<uint8_t>& data, const std::vector<uint8_t>& sig) {
  // X509_get_pubkey returns a new key reference on every call. This matches the kernel's verify,
  // which takes the key from the certificate on each call.
  const UniquePtr<EVP_PKEY> key(X509_get_pubkey(cert));
  const UniquePtr<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
  EVP_PKEY_CTX* pctx = nullptr;
  return key != nullptr && ctx != nullptr &&
         EVP_DigestVerifyInit_ex(ctx.get(), &pctx, "SHA256", nullptr, "provider=default", key.get(),
                                 nullptr) == 1 &&
         EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) == 1 &&
         EVP_DigestVerify(ctx.get(), sig.data(), sig.size(), data.data(), data.size()) == 1;
}

// CMS_USE_KEYID identifies the recipient by the certificate's SKI, which the fixture's certificate
// carries. CMS_BINARY keeps the content bytes untranslated.
bool PackageSeal(X509* cert, const std::vector<uint8_t>& content, std::vector<uint8_t>* der) {
  const UniquePtr<BIO> in(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
  STACK_OF(X509)* recipients = sk_X509_new_null();
  if (in == nullptr || recipients == nullptr || sk_X509_push(recipients, cert) <= 0) {
    sk_X509_free(recipients);
    return false;
  }
  const std::unique_ptr<CMS_ContentInfo, CmsDeleter> cms(
      CMS_encrypt(recipients, in.get(), EVP_des_ede3_cbc(), CMS_BINARY | CMS_USE_KEYID));
  // sk_X509_free releases only the stack and not the certificate, which the fixture goes on
  // owning.
  sk_X509_free(recipients);
  unsigned char* out = nullptr;
  // When out is null, i2d_CMS_ContentInfo allocates the DER buffer itself. The bytes are copied
  // into der, and the buffer is then released with OPENSSL_free.
  const int len = cms == nullptr ? 0 : i2d_CMS_ContentInfo(cms.get(), &out);
  if (len <= 0) return false;
  der->assign(out, out + len);
  OPENSSL_free(out);
  return true;
}

// Package mirrors Ours with the same inputs (the same seeds), but the package makes its own set-up
// signature and envelope.
void Package(benchmark::State& state, const char* op) {
  const Fixture* f = TheFixture();
  if (f == nullptr) {
    state.SkipWithError("no fixture");
    return;
  }
  const std::string name = op;
  const std::vector<uint8_t> data = Bytes(kSignedLen, 1);
  const std::vector<uint8_t> content = Bytes(kEnvelopeLen, 2);
  std::vector<uint8_t> sig, env;
  if (!PackageSign(f->id.key.get(), data, &sig) || !PackageSeal(f->id.cert.get(), content, &env)) {
    state.SkipWithError("set-up failed");
    return;
  }
  bool ok = true;
  for (auto _ : state) {
    std::vector<uint8_t> out;
    if (name == "sign") {
      ok = PackageSign(f->id.key.get(), data, &out);
    } else if (name == "verify") {
      ok = PackageVerify(f->id.cert.get(), data, sig);
    } else if (name == "seal1MiB") {
      ok = PackageSeal(f->id.cert.get(), content, &out);
    } else {
      ok = smx::bench::PackageOpenEnvelope(f->id.p12.get(), kPassword, env, kEnvelopeLen);
    }
    // DoNotOptimize keeps the signature or envelope buffer observable. For verify and open, out
    // stays empty.
    benchmark::DoNotOptimize(out.data());
    if (!ok) break;
  }
  if (!ok) state.SkipWithError("operation failed");
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

// The kernel must be initialized before any registered benchmark calls it.
int main(int argc, char** argv) {
  if (SMKernelInitialize() != QUZO_OK) {
    std::fprintf(stderr, "the kernel did not start\n");
    return 1;
  }
  for (const char* op : kOps) {
    // PrintRatio looks rows up by these names (rsa/<op>/ours and rsa/<op>/openssl), so both loops
    // must build the names the same way.
    benchmark::RegisterBenchmark((std::string("rsa/") + op + "/ours").c_str(), Ours, op);
    benchmark::RegisterBenchmark((std::string("rsa/") + op + "/openssl").c_str(), Package, op);
  }
  // The reporter collects the rates during the run, so the ratios can only be printed once
  // RunBenchmarks returns.
  smx::bench::RatioReporter reporter(smx::bench::Unit::kOperations);
  smx::bench::RunBenchmarks(argc, argv, reporter);
  smx::bench::PrintRatioHeading();
  for (const char* op : kOps) {
    reporter.PrintRatio(std::string("rsa/") + op + "/ours", std::string("rsa/") + op + "/openssl");
  }
  benchmark::Shutdown();
  return 0;
}
