// The host program over a pipe, as a page drives it: one typed or deleted
// character per round trip (message out, reply back), the same typing sent
// 32 messages at a time before reading the replies, and one
// "getEncryptedResult" with an SM2 key and SM4-CBC. The yardstick is one SM2
// encryption of the 16-byte client random alone, ours and the OpenSSL
// package's (default provider), which bounds what "getEncryptedResult" can
// cost; the ratio lines show how much of the round trip the rest takes.
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_report.h"
#include "crypto/sm/common/unique_ptr.h"
#include "crypto/sm/sm2/sm2.h"
#include "tests/e2e/host_pipe.h"
#include "tests/e2e/server_side.h"

namespace {

using nlohmann::json;
using vantiro_e2e::HostPipe;

constexpr int kTimeoutMs = 10000;
constexpr int kTypedLength = 8;  // typed, then deleted again, below the default maximum 100
constexpr int kBatch = 32;

// A started host that has a field "pwd"; fresh for each benchmark.
std::unique_ptr<HostPipe> StartHost(benchmark::State& state) {
  auto host = std::make_unique<HostPipe>();
  std::string error;
  if (!host->Start(SMX_HOST_PROGRAM, &error)) {
    state.SkipWithError(error.c_str());
    return nullptr;
  }
  return host;
}

json Insert(char c) {
  return {
      {"name", "insert"}, {"userInfo", {{"zodHandleId", "pwd"}, {"key", std::string(1, c)}}}, {"page", "p"}};
}

json Delete() { return {{"name", "delete"}, {"userInfo", {{"zodHandleId", "pwd"}}}, {"page", "p"}}; }

// Message i of an endless typing session: kTypedLength inserts, then as many
// deletes; every one of them gets a reply.
json TypingMessage(int64_t i) {
  const int64_t step = i % (2 * kTypedLength);
  return step < kTypedLength ? Insert(static_cast<char>('a' + step)) : Delete();
}

void BM_TypingRoundTrip(benchmark::State& state) {
  std::unique_ptr<HostPipe> host = StartHost(state);
  if (!host) return;
  int64_t i = 0;
  std::string error;
  for (auto _ : state) {
    if (!host->Send(TypingMessage(i++)) || !host->Receive(kTimeoutMs, &error)) {
      state.SkipWithError(error.empty() ? "send failed" : error.c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  (void)host->Finish();
}

void BM_TypingPipelined(benchmark::State& state) {
  std::unique_ptr<HostPipe> host = StartHost(state);
  if (!host) return;
  int64_t i = 0;
  std::string error;
  for (auto _ : state) {
    bool ok = true;
    for (int k = 0; k < kBatch && ok; ++k) ok = host->Send(TypingMessage(i++));
    for (int k = 0; k < kBatch && ok; ++k) ok = host->Receive(kTimeoutMs, &error).has_value();
    if (!ok) {
      state.SkipWithError(error.empty() ? "send failed" : error.c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  (void)host->Finish();
}

// One server key for the whole run.
const vantiro_e2e::ServerKey* Sm2Key() {
  static const auto* key = [] {
    std::optional<vantiro_e2e::ServerKey> k = vantiro_e2e::MakeSm2Key();
    return k ? new vantiro_e2e::ServerKey(std::move(*k)) : nullptr;
  }();
  return key;
}

void BM_GetEncryptedResult(benchmark::State& state) {
  const vantiro_e2e::ServerKey* key = Sm2Key();
  std::unique_ptr<HostPipe> host = StartHost(state);
  if (!host || key == nullptr) {
    if (host) state.SkipWithError("no key");
    return;
  }
  std::string error;
  bool ok = true;
  for (int k = 0; k < 6 && ok; ++k) ok = host->Send(Insert('a' + k)) && host->Receive(kTimeoutMs, &error);
  const std::string detail = "pwd##getEncryptedResult##1;;1;;" + key->public_key_base64 + ";;" +
                             vantiro_e2e::Base64(vantiro_e2e::RandomBytes(16));
  const json call = {{"name", "call"}, {"userInfo", {{"detail", detail}}}, {"page", "p"}};
  for (auto _ : state) {
    if (!ok) break;
    std::optional<json> reply;
    ok = host->Send(call) && (reply = host->Receive(kTimeoutMs, &error)).has_value() &&
         (*reply)["userInfo"].value("result", "").find("||") != std::string::npos;
  }
  if (!ok) state.SkipWithError("getEncryptedResult failed");
  state.SetItemsProcessed(state.iterations());
  (void)host->Finish();
}

void BM_Sm2EncryptOurs(benchmark::State& state) {
  const vantiro_e2e::ServerKey* key = Sm2Key();
  BIGNUM* x = nullptr;
  BIGNUM* y = nullptr;
  if (key == nullptr || !EVP_PKEY_get_bn_param(key->pkey.get(), OSSL_PKEY_PARAM_EC_PUB_X, &x) ||
      !EVP_PKEY_get_bn_param(key->pkey.get(), OSSL_PKEY_PARAM_EC_PUB_Y, &y)) {
    BN_free(x);
    state.SkipWithError("no key");
    return;
  }
  smx::UniquePtr<BIGNUM> px(x);
  smx::UniquePtr<BIGNUM> py(y);
  const std::vector<uint8_t> random = vantiro_e2e::RandomBytes(16);
  std::vector<uint8_t> out(16 + 97);
  bool ok = true;
  for (auto _ : state) {
    ok = _SM2_encrypt(920, random.data(), 16, px.get(), py.get(), out.data()) == 1;
    if (!ok) break;
    benchmark::ClobberMemory();
  }
  if (!ok) state.SkipWithError("encryption failed");
  state.SetItemsProcessed(state.iterations());
}

void BM_Sm2EncryptPackage(benchmark::State& state) {
  const vantiro_e2e::ServerKey* key = Sm2Key();
  smx::UniquePtr<EVP_PKEY_CTX> ctx(
      key ? EVP_PKEY_CTX_new_from_pkey(nullptr, key->pkey.get(), "provider=default") : nullptr);
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1) {
    state.SkipWithError("no key");
    return;
  }
  const std::vector<uint8_t> random = vantiro_e2e::RandomBytes(16);
  std::vector<uint8_t> out(256);
  bool ok = true;
  for (auto _ : state) {
    size_t out_len = out.size();
    ok = EVP_PKEY_encrypt(ctx.get(), out.data(), &out_len, random.data(), random.size()) == 1;
    if (!ok) break;
    benchmark::ClobberMemory();
  }
  if (!ok) state.SkipWithError("encryption failed");
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("host/typing/round_trip", BM_TypingRoundTrip)->UseRealTime();
  benchmark::RegisterBenchmark("host/typing/pipelined32", BM_TypingPipelined)->UseRealTime();
  benchmark::RegisterBenchmark("host/getEncryptedResult_sm2_sm4", BM_GetEncryptedResult)->UseRealTime();
  benchmark::RegisterBenchmark("sm2/encrypt16/ours", BM_Sm2EncryptOurs);
  benchmark::RegisterBenchmark("sm2/encrypt16/openssl", BM_Sm2EncryptPackage);

  smx::bench::RatioReporter reporter(smx::bench::Unit::kOperations);
  smx::bench::RunBenchmarks(argc, argv, reporter);

  smx::bench::PrintRatioHeading();
  reporter.PrintRatio("host/getEncryptedResult_sm2_sm4", "sm2/encrypt16/ours");
  reporter.PrintRatio("host/getEncryptedResult_sm2_sm4", "sm2/encrypt16/openssl");
  reporter.PrintRatio("host/typing/round_trip", "host/typing/pipelined32");
  benchmark::Shutdown();
  return 0;
}
