// Trust stores from certificates-only PKCS#7 bundles (RFC 5652 §5.1 with no
// signer) of 1,000, 4,000 and 16,000 distinct certificates:
// - ours: LoadP7bToStore with the bundle as the root bundle, then the store
//   released;
// - the yardstick, in the same run: the package's d2i_PKCS7 of the same bytes
//   (provider=default), then the PKCS#7 released.
// Both decode every certificate; the store adds the lookup table on top. A
// store built in one pass keeps ours / package close to a constant as the
// bundle grows; a store that re-sorts on every addition falls behind in
// proportion to the size. After the table the program prints ours / package
// per size in certificates per second (above 1: we are faster).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/support/bench_report.h"
#include "crypto/sm/common/unique_ptr.h"
#include "libs/smkernel/CertificateOperations.h"
#include "libs/smkernel/SMKernel.h"

namespace {

using smx::UniquePtr;

constexpr int64_t kSizes[] = {1000, 4000, 16000};

// A self-signed Ed25519 certificate (cheap to sign) with subject and issuer
// CN=Bench <n> and serial n: every one differs from the others.
UniquePtr<X509> MakeCertificate(EVP_PKEY* key, int64_t n) {
  UniquePtr<X509> cert(X509_new());
  if (cert == nullptr || X509_set_version(cert.get(), X509_VERSION_3) != 1 ||
      ASN1_INTEGER_set_int64(X509_get_serialNumber(cert.get()), n + 1) != 1 ||
      X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0) == nullptr ||
      X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600L * 24 * 365) == nullptr) {
    return nullptr;
  }
  X509_NAME* name = X509_get_subject_name(cert.get());
  const std::string cn = "Bench " + std::to_string(n);
  if (X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()),
                                 -1, -1, 0) != 1 ||
      X509_set_issuer_name(cert.get(), name) != 1 || X509_set_pubkey(cert.get(), key) != 1 ||
      X509_sign(cert.get(), key, nullptr) <= 0) {
    return nullptr;
  }
  return cert;
}

// The DER of a certificates-only SignedData holding `count` certificates.
std::vector<uint8_t> MakeBundle(int64_t count) {
  UniquePtr<EVP_PKEY_CTX> kctx(EVP_PKEY_CTX_new_from_name(nullptr, "ED25519", "provider=default"));
  EVP_PKEY* raw_key = nullptr;
  if (kctx == nullptr || EVP_PKEY_keygen_init(kctx.get()) != 1 ||
      EVP_PKEY_keygen(kctx.get(), &raw_key) != 1) {
    return {};
  }
  const UniquePtr<EVP_PKEY> key(raw_key);
  UniquePtr<PKCS7> p7(PKCS7_new());
  if (p7 == nullptr || PKCS7_set_type(p7.get(), NID_pkcs7_signed) != 1 ||
      PKCS7_content_new(p7.get(), NID_pkcs7_data) != 1) {
    return {};
  }
  for (int64_t i = 0; i < count; ++i) {
    const UniquePtr<X509> cert = MakeCertificate(key.get(), i);
    if (cert == nullptr || PKCS7_add_certificate(p7.get(), cert.get()) != 1) return {};
  }
  unsigned char* der = nullptr;
  const int len = i2d_PKCS7(p7.get(), &der);
  if (len <= 0) return {};
  std::vector<uint8_t> out(der, der + len);
  OPENSSL_free(der);
  return out;
}

// One bundle per size, made once for both benchmarks.
const std::vector<uint8_t>& Bundle(int64_t count) {
  static std::map<int64_t, std::vector<uint8_t>> bundles;
  auto it = bundles.find(count);
  if (it == bundles.end()) it = bundles.emplace(count, MakeBundle(count)).first;
  return it->second;
}

void Ours(benchmark::State& state, int64_t count) {
  const std::vector<uint8_t>& der = Bundle(count);
  if (der.empty()) {
    state.SkipWithError("no bundle");
    return;
  }
  for (auto _ : state) {
    X509_STORE* raw = nullptr;
    if (LoadP7bToStore(der.data(), static_cast<int>(der.size()), nullptr, 0, &raw) != QUZO_OK) {
      state.SkipWithError("LoadP7bToStore failed");
      break;
    }
    X509_STORE_free(raw);
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void Package(benchmark::State& state, int64_t count) {
  const std::vector<uint8_t>& der = Bundle(count);
  if (der.empty()) {
    state.SkipWithError("no bundle");
    return;
  }
  for (auto _ : state) {
    const unsigned char* cursor = der.data();
    UniquePtr<PKCS7> p7(d2i_PKCS7(nullptr, &cursor, static_cast<long>(der.size())));
    if (p7 == nullptr) {
      state.SkipWithError("d2i_PKCS7 failed");
      break;
    }
    benchmark::DoNotOptimize(p7.get());
  }
  state.SetItemsProcessed(state.iterations() * count);
}

std::string Name(const char* who, int64_t count) {
  return "p7bstore/" + std::to_string(count) + "certs/" + who;
}

}  // namespace

int main(int argc, char** argv) {
  if (SMKernelInitialize() != QUZO_OK) {
    std::fprintf(stderr, "the kernel did not start\n");
    return 1;
  }
  for (const int64_t size : kSizes) {
    benchmark::RegisterBenchmark(Name("ours", size).c_str(), Ours, size)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(Name("d2i_PKCS7", size).c_str(), Package, size)
        ->Unit(benchmark::kMillisecond);
  }
  smx::bench::RatioReporter reporter(smx::bench::Unit::kOperations);
  smx::bench::RunBenchmarks(argc, argv, reporter);
  smx::bench::PrintRatioHeading("certificates per second");
  for (const int64_t size : kSizes) {
    reporter.PrintRatio(Name("ours", size), Name("d2i_PKCS7", size));
  }
  benchmark::Shutdown();
  return 0;
}
