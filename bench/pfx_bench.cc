// Reading PKCS#12 files, and the work units their key derivations cost.
// - pfx/open: the RSA-2048 identity's file as the package's PKCS12_create
//   writes it by default (PBES2 with PBKDF2-HMAC-SHA256 and AES-256-CBC at
//   2,048 iterations, SHA-256 MAC at 2,048), key and certificate read from
//   the stream (ours: ParsePFXFile; the package, provider=default:
//   d2i_PKCS12_fp and PKCS12_parse).
// - kdf/unit: one PBKDF2-HMAC-SHA256 iteration (32-byte key, as PBES2 with
//   AES-256 derives) against one unit of scrypt's N·r·p (N = 16384, r = 8,
//   p = 1, the parameters RFC 7914 §2 suggests for interactive use), both
//   from the package. The ratio is what ParsePFXFile's work budget charges
//   an scrypt unit in PBKDF2 iterations (CertificatePfx.h).
// After the table the program prints ours / package for the open, and
// scrypt units / PBKDF2 iterations per second for the units.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "bench/support/bench_report.h"
#include "bench/support/rsa_identity.h"
#include "crypto/sm/common/unique_ptr.h"
#include "libs/smkernel/CertificateOperations.h"
#include "libs/smkernel/SMKernel.h"

namespace {

using smx::UniquePtr;

constexpr char kPassword[] = "bench-password";
constexpr uint8_t kSalt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
constexpr int kPbkdf2Iterations = 65536;
constexpr uint64_t kScryptN = 16384;
constexpr uint64_t kScryptR = 8;
constexpr uint64_t kScryptP = 1;

const smx::bench::RsaIdentity* TheIdentity() {
  static smx::bench::RsaIdentity* identity = [] {
    auto* id = new smx::bench::RsaIdentity;
    if (!smx::bench::MakeRsaIdentity("digitalSignature,keyEncipherment", kPassword, id)) {
      return static_cast<smx::bench::RsaIdentity*>(nullptr);
    }
    return id;
  }();
  return identity;
}

// The kernel's reading of the identity's file: key and certificate.
bool OpenOurs(FILE* p12) {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  const QUZO_RESULT rc = ParsePFXFile(p12, kPassword, &key, &cert, nullptr);
  const UniquePtr<EVP_PKEY> owned_key(key);
  const UniquePtr<X509> owned_cert(cert);
  return rc == QUZO_OK && key != nullptr && cert != nullptr;
}

// The package's reading of the same file: d2i_PKCS12_fp and PKCS12_parse.
bool OpenPackage(FILE* p12_file) {
  const UniquePtr<PKCS12> p12(d2i_PKCS12_fp(p12_file, nullptr));
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  const int ok = p12 == nullptr ? 0 : PKCS12_parse(p12.get(), kPassword, &key, &cert, nullptr);
  const UniquePtr<EVP_PKEY> owned_key(key);
  const UniquePtr<X509> owned_cert(cert);
  return ok == 1 && key != nullptr && cert != nullptr;
}

// Items are files read by `open` from their start.
void Open(benchmark::State& state, bool (*open)(FILE*), const char* failure) {
  const smx::bench::RsaIdentity* id = TheIdentity();
  if (id == nullptr) {
    state.SkipWithError("no identity");
    return;
  }
  for (auto _ : state) {
    std::rewind(id->p12.get());
    if (!open(id->p12.get())) {
      state.SkipWithError(failure);
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

// Items are iterations: the rate is PBKDF2 iterations per second.
void Pbkdf2Unit(benchmark::State& state) {
  uint8_t key[32];
  for (auto _ : state) {
    if (PKCS5_PBKDF2_HMAC(kPassword, -1, kSalt, sizeof(kSalt), kPbkdf2Iterations, EVP_sha256(), sizeof(key),
                          key) != 1) {
      state.SkipWithError("PBKDF2 failed");
      break;
    }
    benchmark::DoNotOptimize(key);
  }
  state.SetItemsProcessed(state.iterations() * kPbkdf2Iterations);
}

// Items are units of N·r·p: the rate is scrypt units per second.
void ScryptUnit(benchmark::State& state) {
  uint8_t key[32];
  for (auto _ : state) {
    if (EVP_PBE_scrypt(kPassword, sizeof(kPassword) - 1, kSalt, sizeof(kSalt), kScryptN, kScryptR, kScryptP,
                       0, key, sizeof(key)) != 1) {
      state.SkipWithError("scrypt failed");
      break;
    }
    benchmark::DoNotOptimize(key);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kScryptN * kScryptR * kScryptP));
}

}  // namespace

int main(int argc, char** argv) {
  if (SMKernelInitialize() != QUZO_OK) {
    std::fprintf(stderr, "the kernel did not start\n");
    return 1;
  }
  benchmark::RegisterBenchmark("pfx/open/ours", Open, OpenOurs, "ParsePFXFile failed")
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("pfx/open/openssl", Open, OpenPackage, "PKCS12_parse failed")
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("kdf/unit/scrypt", ScryptUnit)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("kdf/unit/pbkdf2-sha256", Pbkdf2Unit)->Unit(benchmark::kMillisecond);
  smx::bench::RatioReporter reporter(smx::bench::Unit::kOperations);
  smx::bench::RunBenchmarks(argc, argv, reporter);
  smx::bench::PrintRatioHeading();
  reporter.PrintRatio("pfx/open/ours", "pfx/open/openssl");
  reporter.PrintRatio("kdf/unit/scrypt", "kdf/unit/pbkdf2-sha256");
  benchmark::Shutdown();
  return 0;
}
