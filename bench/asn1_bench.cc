// The kernel's ASN.1 tree engine: parse a DER input from memory and write it
// back to memory, against the package's d2i_ASN1_SEQUENCE_ANY and
// i2d_ASN1_SEQUENCE_ANY doing the same round trip in the same run. Inputs: a
// certificate of 1-2 KiB made at start-up, and a SEQUENCE holding a 1 MiB
// OCTET STRING. d2i_ASN1_SEQUENCE_ANY decodes the outer SEQUENCE's elements
// only, where the engine makes a node of every element; d2i_X509/i2d_X509
// stand by for a parser that reads a certificate whole. After the table the program prints the speed ratios
// (above 1 means ours is faster), from the median of the repetitions.
#include <benchmark/benchmark.h>
#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/bench_report.h"
#include "crypto/sm/common/unique_ptr.h"
#include "libs/smkernel/ASN1EngineEx.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A self-signed RSA-3072 certificate with a few names, from the package.
Bytes MakeCertificate() {
  smx::UniquePtr<EVP_PKEY> key(EVP_PKEY_Q_keygen(nullptr, "provider=default", "RSA", size_t{3072}));
  X509* cert = X509_new_ex(nullptr, "provider=default");
  Bytes out;
  if (!key || cert == nullptr) return out;
  X509_set_version(cert, X509_VERSION_3);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 20261212);
  X509_gmtime_adj(X509_getm_notBefore(cert), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key.get());
  X509_NAME* name = X509_get_subject_name(cert);
  const char* fields[][2] = {
      {"C", "CN"}, {"O", "Benchmark Bank"}, {"OU", "Online Banking"}, {"CN", "bench.example"}};
  for (const auto& field : fields) {
    X509_NAME_add_entry_by_txt(name, field[0], MBSTRING_ASC, reinterpret_cast<const unsigned char*>(field[1]),
                               -1, -1, 0);
  }
  X509_set_issuer_name(cert, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* san = X509V3_EXT_conf_nid(
      nullptr, &ctx, NID_subject_alt_name,
      "DNS:bench.example,DNS:www.bench.example,DNS:login.bench.example,DNS:pay.bench.example");
  if (san != nullptr) {
    X509_add_ext(cert, san, -1);
    X509_EXTENSION_free(san);
  }
  if (X509_sign(cert, key.get(), EVP_sha256()) > 0) {
    unsigned char* der = nullptr;
    const int len = i2d_X509(cert, &der);
    if (len > 0) out.assign(der, der + len);
    OPENSSL_free(der);
  }
  X509_free(cert);
  return out;
}

// SEQUENCE { OCTET STRING (1 MiB) }: d2i_ASN1_SEQUENCE_ANY takes a SEQUENCE.
Bytes MakeLargeOctetString() {
  const size_t len = size_t{1} << 20;
  Bytes out = {0x30, 0x83, 0x10, 0x00, 0x05, 0x04, 0x83, 0x10, 0x00, 0x00};
  for (size_t i = 0; i < len; ++i) out.push_back(static_cast<uint8_t>(i * 131 + 7));
  return out;
}

void BenchOurs(benchmark::State& state, const Bytes* input) {
  for (auto _ : state) {
    NodeEx* root = nullptr;
    u8* out = nullptr;
    int out_len = 0;
    if (DecodeASN1MemoryEx(input->data(), input->size(), &root) != QUZO_OK ||
        EncodeASN1ToMemory(root, &out, &out_len, nullptr) != QUZO_OK ||
        static_cast<size_t>(out_len) != input->size()) {
      state.SkipWithError("round trip failed");
      delete root;
      break;
    }
    benchmark::DoNotOptimize(out);
    delete[] out;
    delete root;
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(input->size()));
}

void BenchOpenSsl(benchmark::State& state, const Bytes* input) {
  for (auto _ : state) {
    const unsigned char* p = input->data();
    ASN1_SEQUENCE_ANY* seq = d2i_ASN1_SEQUENCE_ANY(nullptr, &p, static_cast<long>(input->size()));
    unsigned char* out = nullptr;
    const int out_len = seq != nullptr ? i2d_ASN1_SEQUENCE_ANY(seq, &out) : -1;
    if (out_len != static_cast<int>(input->size())) {
      state.SkipWithError("round trip failed");
      sk_ASN1_TYPE_pop_free(seq, ASN1_TYPE_free);
      OPENSSL_free(out);
      break;
    }
    benchmark::DoNotOptimize(out);
    OPENSSL_free(out);
    sk_ASN1_TYPE_pop_free(seq, ASN1_TYPE_free);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(input->size()));
}

// For context: the package's full certificate parser, which (unlike the
// SEQUENCE reader) decodes every element, and its re-encoding.
void BenchOpenSslX509(benchmark::State& state, const Bytes* input) {
  for (auto _ : state) {
    const unsigned char* p = input->data();
    X509* cert = d2i_X509(nullptr, &p, static_cast<long>(input->size()));
    unsigned char* out = nullptr;
    const int out_len = cert != nullptr ? i2d_X509(cert, &out) : -1;
    X509_free(cert);
    if (out_len != static_cast<int>(input->size())) {
      state.SkipWithError("round trip failed");
      OPENSSL_free(out);
      break;
    }
    benchmark::DoNotOptimize(out);
    OPENSSL_free(out);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(input->size()));
}

}  // namespace

int main(int argc, char** argv) {
  static const Bytes cert = MakeCertificate();
  static const Bytes octets = MakeLargeOctetString();
  if (cert.empty()) {
    std::fprintf(stderr, "cannot make the certificate\n");
    return 1;
  }
  std::printf("Certificate: %zu bytes; OCTET STRING input: %zu bytes\n", cert.size(), octets.size());
  benchmark::RegisterBenchmark("asn1/certificate/ours", BenchOurs, &cert);
  benchmark::RegisterBenchmark("asn1/certificate/openssl", BenchOpenSsl, &cert);
  benchmark::RegisterBenchmark("asn1/certificate/openssl-x509", BenchOpenSslX509, &cert);
  benchmark::RegisterBenchmark("asn1/octets-1MiB/ours", BenchOurs, &octets);
  benchmark::RegisterBenchmark("asn1/octets-1MiB/openssl", BenchOpenSsl, &octets);

  smx::bench::RatioReporter reporter(smx::bench::Unit::kBytes);
  smx::bench::RunBenchmarks(argc, argv, reporter);

  smx::bench::PrintRatioHeading("parse + re-encode, ours against d2i/i2d_ASN1_SEQUENCE_ANY");
  reporter.PrintRatio("asn1/certificate/ours", "asn1/certificate/openssl");
  reporter.PrintRatio("asn1/certificate/ours", "asn1/certificate/openssl-x509");
  reporter.PrintRatio("asn1/octets-1MiB/ours", "asn1/octets-1MiB/openssl");
  benchmark::Shutdown();
  return 0;
}
