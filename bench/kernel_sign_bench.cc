// The kernel's SM2 signatures of 1 KiB against the OpenSSL package's SM2
// (default provider) doing the same work in the same run, with Z over the
// identity "1234567812345678" on both sides:
//
// - sign: SignData_PKCS1_ByKeyPair (Z, SM3, sign, SM2Q1 DER, Base64) against
//   EVP_DigestSignInit_ex with the identity set and EVP_DigestSign (Z, SM3,
//   sign, DER), a fresh context per signature as a caller signing one
//   message has;
// - verify: VerifySignature_PKCS1_ByCert (Base64 certificate and signature
//   in, the certificate's key read, Z, SM3, verify) against d2i_X509 of the
//   certificate, its key, EVP_DigestVerifyInit_ex with the identity set and
//   EVP_DigestVerify.
//
// The key comes from the package's SM2 key generation; the certificate is a
// self-signed one for it, made in memory by the package. After the table the
// program prints the ratio of our speed to the package's (above 1 means we
// are faster), from the median of the repetitions.
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_report.h"
#include "crypto/sm/common/unique_ptr.h"
#include "libs/smkernel/Base64Utility.h"
#include "libs/smkernel/SM2Signature.h"

namespace {

using smx::UniquePtr;
constexpr char kDefaultProvider[] = "provider=default";
constexpr char kId[] = "1234567812345678";
constexpr size_t kMessageLen = 1024;

struct Fixture {
  UniquePtr<EVP_PKEY> pkey;
  std::vector<uint8_t> d, x, y;
  std::vector<uint8_t> cert_der;
  std::string cert_base64;
  std::vector<uint8_t> msg;
  // One signature of msg by each side, for the verifiers.
  std::string our_signature;
  std::vector<uint8_t> package_signature;
};

std::vector<uint8_t> Pad32(const BIGNUM* bn) {
  std::vector<uint8_t> out(32);
  BN_bn2binpad(bn, out.data(), 32);
  return out;
}

std::string Base64(const std::vector<uint8_t>& bytes) {
  char* text = nullptr;
  int len = 0;
  if (Base64EncodeEx(bytes.data(), static_cast<int>(bytes.size()), &text, &len, ATL_BASE64_FLAG_NOCRLF) !=
      QUZO_OK) {
    return {};
  }
  const std::unique_ptr<char[]> owner(text);
  return std::string(text, static_cast<size_t>(len));
}

// A self-signed certificate for the key: only its public key is used.
std::vector<uint8_t> SelfSignedCertificate(EVP_PKEY* pkey) {
  UniquePtr<X509> cert(X509_new());
  if (!cert || X509_set_version(cert.get(), 2) != 1 ||
      ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1) != 1 ||
      X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0) == nullptr ||
      X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600) == nullptr ||
      X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_ASC,
                                 reinterpret_cast<const unsigned char*>("bench"), -1, -1, 0) != 1 ||
      X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get())) != 1 ||
      X509_set_pubkey(cert.get(), pkey) != 1) {
    return {};
  }
  UniquePtr<EVP_MD_CTX> mctx(EVP_MD_CTX_new());
  if (!mctx ||
      EVP_DigestSignInit_ex(mctx.get(), nullptr, "SM3", nullptr, kDefaultProvider, pkey, nullptr) != 1 ||
      X509_sign_ctx(cert.get(), mctx.get()) <= 0) {
    return {};
  }
  unsigned char* der = nullptr;
  const int len = i2d_X509(cert.get(), &der);
  if (len <= 0) return {};
  std::vector<uint8_t> out(der, der + len);
  OPENSSL_free(der);
  return out;
}

bool PackageSign(EVP_PKEY* pkey, const std::vector<uint8_t>& msg, std::vector<uint8_t>* sig) {
  UniquePtr<EVP_MD_CTX> mctx(EVP_MD_CTX_new());
  EVP_PKEY_CTX* pctx = nullptr;
  size_t len = sig->size();
  return mctx &&
         EVP_DigestSignInit_ex(mctx.get(), &pctx, "SM3", nullptr, kDefaultProvider, pkey, nullptr) == 1 &&
         EVP_PKEY_CTX_set1_id(pctx, kId, sizeof(kId) - 1) == 1 &&
         EVP_DigestSign(mctx.get(), sig->data(), &len, msg.data(), msg.size()) == 1 &&
         (sig->resize(len), true);
}

bool PackageVerify(const std::vector<uint8_t>& cert_der, const std::vector<uint8_t>& msg,
                   const std::vector<uint8_t>& sig) {
  const unsigned char* p = cert_der.data();
  UniquePtr<X509> cert(d2i_X509(nullptr, &p, static_cast<long>(cert_der.size())));
  EVP_PKEY* pkey = cert ? X509_get0_pubkey(cert.get()) : nullptr;
  UniquePtr<EVP_MD_CTX> mctx(EVP_MD_CTX_new());
  EVP_PKEY_CTX* pctx = nullptr;
  return pkey != nullptr && mctx &&
         EVP_DigestVerifyInit_ex(mctx.get(), &pctx, "SM3", nullptr, kDefaultProvider, pkey, nullptr) == 1 &&
         EVP_PKEY_CTX_set1_id(pctx, kId, sizeof(kId) - 1) == 1 &&
         EVP_DigestVerify(mctx.get(), sig.data(), sig.size(), msg.data(), msg.size()) == 1;
}

QUZO_RESULT OurSign(Fixture* f, std::string* text) {
  SM2_KEY_PAIR key_pair{f->d.data(), 32, f->x.data(), 32, f->y.data(), 32};
  char* out = nullptr;
  int len = 0;
  const QUZO_RESULT result =
      SignData_PKCS1_ByKeyPair(f->msg.data(), static_cast<int>(f->msg.size()), &key_pair, &out, &len,
                               ATL_BASE64_FLAG_NOCRLF, true, SM2_SIGNATURE_ENCODED_SM2Q1);
  const std::unique_ptr<char[]> owner(out);
  if (result == QUZO_OK && text != nullptr) text->assign(out, static_cast<size_t>(len));
  return result;
}

QUZO_RESULT OurVerify(const Fixture& f) {
  return VerifySignature_PKCS1_ByCert(f.msg.data(), static_cast<int>(f.msg.size()), f.cert_base64.c_str(),
                                      static_cast<int>(f.cert_base64.size()), f.our_signature.c_str(),
                                      static_cast<int>(f.our_signature.size()), true);
}

Fixture* TheFixture() {
  static Fixture* fixture = [] {
    auto* f = new Fixture;
    f->pkey.reset(EVP_PKEY_Q_keygen(nullptr, kDefaultProvider, "SM2"));
    BIGNUM* d = nullptr;
    BIGNUM* x = nullptr;
    BIGNUM* y = nullptr;
    if (!f->pkey || !EVP_PKEY_get_bn_param(f->pkey.get(), OSSL_PKEY_PARAM_PRIV_KEY, &d) ||
        !EVP_PKEY_get_bn_param(f->pkey.get(), OSSL_PKEY_PARAM_EC_PUB_X, &x) ||
        !EVP_PKEY_get_bn_param(f->pkey.get(), OSSL_PKEY_PARAM_EC_PUB_Y, &y)) {
      return static_cast<Fixture*>(nullptr);
    }
    UniquePtr<BIGNUM> d_owner(d), x_owner(x), y_owner(y);
    f->d = Pad32(d);
    f->x = Pad32(x);
    f->y = Pad32(y);
    f->cert_der = SelfSignedCertificate(f->pkey.get());
    f->cert_base64 = Base64(f->cert_der);
    f->msg.resize(kMessageLen);
    for (size_t i = 0; i < kMessageLen; ++i) f->msg[i] = static_cast<uint8_t>(i * 31 + 7);
    f->package_signature.resize(128);
    // Each side's signature must verify on the other side before anything
    // is timed.
    if (f->cert_der.empty() || f->cert_base64.empty() || OurSign(f, &f->our_signature) != QUZO_OK ||
        !PackageSign(f->pkey.get(), f->msg, &f->package_signature) || OurVerify(*f) != QUZO_OK ||
        !PackageVerify(f->cert_der, f->msg, f->package_signature)) {
      return static_cast<Fixture*>(nullptr);
    }
    std::vector<uint8_t> ours_as_der(f->our_signature.size());
    int ours_len = static_cast<int>(ours_as_der.size());
    if (!Base64Decode(f->our_signature.c_str(), static_cast<int>(f->our_signature.size()), ours_as_der.data(),
                      &ours_len)) {
      return static_cast<Fixture*>(nullptr);
    }
    ours_as_der.resize(static_cast<size_t>(ours_len));
    if (!PackageVerify(f->cert_der, f->msg, ours_as_der)) return static_cast<Fixture*>(nullptr);
    return f;
  }();
  return fixture;
}

// Times `op` on the fixture once per iteration; a failed set-up or a failed
// operation (`failure`) makes the run an error rather than a figure.
template <typename Op>
void TimeEach(benchmark::State& state, const char* failure, Op op) {
  Fixture* f = TheFixture();
  if (f == nullptr) {
    state.SkipWithError("set-up failed");
    return;
  }
  bool ok = true;
  for (auto _ : state) {
    ok = op(*f);
    if (!ok) break;
  }
  if (!ok) state.SkipWithError(failure);
  state.SetItemsProcessed(state.iterations());
}

void OursSign(benchmark::State& state) {
  TimeEach(state, "signing failed", [](Fixture& f) { return OurSign(&f, nullptr) == QUZO_OK; });
}

void PackageSignBench(benchmark::State& state) {
  std::vector<uint8_t> sig(128);
  TimeEach(state, "signing failed", [&sig](Fixture& f) {
    sig.resize(128);
    const bool ok = PackageSign(f.pkey.get(), f.msg, &sig);
    benchmark::DoNotOptimize(sig.data());
    return ok;
  });
}

void OursVerify(benchmark::State& state) {
  TimeEach(state, "verification failed", [](const Fixture& f) { return OurVerify(f) == QUZO_OK; });
}

void PackageVerifyBench(benchmark::State& state) {
  TimeEach(state, "verification failed",
           [](const Fixture& f) { return PackageVerify(f.cert_der, f.msg, f.package_signature); });
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("sign1KiB/ours", OursSign);
  benchmark::RegisterBenchmark("sign1KiB/openssl", PackageSignBench);
  benchmark::RegisterBenchmark("verify1KiB/ours", OursVerify);
  benchmark::RegisterBenchmark("verify1KiB/openssl", PackageVerifyBench);

  smx::bench::RatioReporter reporter(smx::bench::Unit::kOperations);
  smx::bench::RunBenchmarks(argc, argv, reporter);

  smx::bench::PrintRatioHeading();
  reporter.PrintRatio("sign1KiB/ours", "sign1KiB/openssl");
  reporter.PrintRatio("verify1KiB/ours", "verify1KiB/openssl");
  benchmark::Shutdown();
  return 0;
}
