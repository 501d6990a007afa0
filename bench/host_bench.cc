// The host program over a pipe, as a page drives it: one typed or deleted
// character per round trip (message out, reply back), the same typing sent
// 32 messages at a time before reading the replies, and one
// "getEncryptedResult" with an SM2 key and SM4-CBC per round trip.
//
// "getEncryptedResult" makes one SM2 encryption (of the 16-byte client
// random); everything else it does should be small beside it. The yardstick
// is that SM2 encryption served by a second process over the same kind of
// pipe, one request per round trip: both then pay the same wake-ups of a
// sleeping process, which on a virtual machine cost tens to hundreds of
// microseconds and slow the first instructions after each wake-up. The CPU
// time the process behind the pipe spends per message is shown too
// ("host_us"), set against the SM2 encryption alone in this process, ours
// and the OpenSSL package's (default provider).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/support/bench_report.h"
#include "crypto/sm/common/unique_ptr.h"
#include "crypto/sm/sm2/sm2.h"
#include "extension/host/ByteStream.h"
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

// Time the process `pid` has spent running on a CPU, in nanoseconds (the
// scheduler's own account, the first field of /proc/<pid>/schedstat); none
// when it cannot be read. A process that has not run yet reads 0.
std::optional<uint64_t> CpuTimeNs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  uint64_t ns = 0;
  if (!(in >> ns)) return std::nullopt;
  return ns;
}

// Counts the CPU time of the process at the other end of the pipe (the host,
// or the SM2 peer below) from construction to Report(), which sets the
// counter "host_us": microseconds of that process's time per message.
class HostCpuMeter {
 public:
  explicit HostCpuMeter(pid_t pid) : pid_(pid), start_(CpuTimeNs(pid)) {}
  void Report(benchmark::State& state, int64_t messages) const {
    const std::optional<uint64_t> end = CpuTimeNs(pid_);
    if (!start_ || !end || *end < *start_ || messages <= 0) return;
    state.counters["host_us"] = static_cast<double>(*end - *start_) / 1e3 / static_cast<double>(messages);
  }

 private:
  pid_t pid_;
  std::optional<uint64_t> start_;
};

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

// Typing with `in_flight` messages sent before their replies are read (1: a
// strict round trip per message).
void BM_Typing(benchmark::State& state, int in_flight) {
  std::unique_ptr<HostPipe> host = StartHost(state);
  if (!host) return;
  int64_t i = 0;
  std::string error;
  const HostCpuMeter meter(host->pid());
  for (auto _ : state) {
    bool ok = true;
    for (int k = 0; k < in_flight && ok; ++k) ok = host->Send(TypingMessage(i++));
    for (int k = 0; k < in_flight && ok; ++k) ok = host->Receive(kTimeoutMs, &error).has_value();
    if (!ok) {
      state.SkipWithError(error.empty() ? "send failed" : error.c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * in_flight);
  meter.Report(state, state.iterations() * in_flight);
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

// The server key's public point as our SM2 takes it.
struct PublicPoint {
  smx::UniquePtr<BIGNUM> x;
  smx::UniquePtr<BIGNUM> y;
};
std::optional<PublicPoint> Sm2PublicPoint() {
  const vantiro_e2e::ServerKey* key = Sm2Key();
  BIGNUM* x = nullptr;
  BIGNUM* y = nullptr;
  if (key == nullptr || !EVP_PKEY_get_bn_param(key->pkey.get(), OSSL_PKEY_PARAM_EC_PUB_X, &x) ||
      !EVP_PKEY_get_bn_param(key->pkey.get(), OSSL_PKEY_PARAM_EC_PUB_Y, &y)) {
    BN_free(x);
    return std::nullopt;
  }
  return PublicPoint{smx::UniquePtr<BIGNUM>(x), smx::UniquePtr<BIGNUM>(y)};
}

constexpr size_t kRandomLen = 16;
constexpr size_t kCiphertextLen = kRandomLen + 97;  // C1 || C2 || C3

bool Sm2Encrypt(const PublicPoint& point, const uint8_t* random, uint8_t* out) {
  return _SM2_encrypt(920, random, kRandomLen, point.x.get(), point.y.get(), out) == 1;
}

// One "getEncryptedResult" per round trip, on a field holding six typed
// characters.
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
  const HostCpuMeter meter(host->pid());
  for (auto _ : state) {
    if (!ok) break;
    std::optional<json> reply;
    ok = host->Send(call) && (reply = host->Receive(kTimeoutMs, &error)).has_value() &&
         (*reply)["userInfo"].value("result", "").find("||") != std::string::npos;
  }
  if (!ok) state.SkipWithError("getEncryptedResult failed");
  state.SetItemsProcessed(state.iterations());
  meter.Report(state, state.iterations());
  (void)host->Finish();
}

bool ReadAll(int fd, uint8_t* data, size_t len) {
  vantiro_host::FdSource source(fd);
  return vantiro_host::ReadFull(source, {data, len}).status == vantiro_host::ReadFullResult::Status::kFull;
}

bool WriteAll(int fd, const uint8_t* data, size_t len) {
  vantiro_host::FdSink sink(fd);
  return vantiro_host::WriteAll(sink, {data, len});
}

// A child process that answers each 16-byte random written to it with its
// SM2 encryption under the server key: the SM2 encryption alone, behind a
// pipe like the host's. The child is a fork of this single-threaded program
// and never returns into it.
class Sm2PipePeer {
 public:
  Sm2PipePeer() = default;
  Sm2PipePeer(const Sm2PipePeer&) = delete;
  Sm2PipePeer& operator=(const Sm2PipePeer&) = delete;
  ~Sm2PipePeer() {
    if (to_peer_ >= 0) close(to_peer_);  // the peer's end of input
    if (from_peer_ >= 0) close(from_peer_);
    if (pid_ > 0) (void)waitpid(pid_, nullptr, 0);
  }

  bool Start(const PublicPoint& point) {
    int requests[2];
    int replies[2];
    if (pipe2(requests, O_CLOEXEC) != 0) return false;
    if (pipe2(replies, O_CLOEXEC) != 0) {
      close(requests[0]);
      close(requests[1]);
      return false;
    }
    pid_ = fork();
    if (pid_ == 0) {
      close(requests[1]);
      close(replies[0]);
      Serve(point, requests[0], replies[1]);
    }
    close(requests[0]);
    close(replies[1]);
    to_peer_ = requests[1];
    from_peer_ = replies[0];
    return pid_ > 0;
  }

  pid_t pid() const { return pid_; }

  bool Request(const uint8_t* random, uint8_t* ciphertext) const {
    return WriteAll(to_peer_, random, kRandomLen) && ReadAll(from_peer_, ciphertext, kCiphertextLen);
  }

 private:
  [[noreturn]] static void Serve(const PublicPoint& point, int in, int out) {
    uint8_t random[kRandomLen];
    uint8_t ciphertext[kCiphertextLen];
    while (ReadAll(in, random, sizeof random)) {
      if (!Sm2Encrypt(point, random, ciphertext) || !WriteAll(out, ciphertext, sizeof ciphertext)) _exit(1);
    }
    _exit(0);
  }

  pid_t pid_ = -1;
  int to_peer_ = -1;
  int from_peer_ = -1;
};

void BM_Sm2EncryptOverPipe(benchmark::State& state) {
  std::optional<PublicPoint> point = Sm2PublicPoint();
  Sm2PipePeer peer;
  if (!point || !peer.Start(*point)) {
    state.SkipWithError(point ? "cannot start the peer" : "no key");
    return;
  }
  const std::vector<uint8_t> random = vantiro_e2e::RandomBytes(kRandomLen);
  std::vector<uint8_t> out(kCiphertextLen);
  bool ok = true;
  const HostCpuMeter meter(peer.pid());
  for (auto _ : state) {
    ok = peer.Request(random.data(), out.data());
    if (!ok) break;
  }
  if (!ok) state.SkipWithError("encryption failed");
  state.SetItemsProcessed(state.iterations());
  meter.Report(state, state.iterations());
}

void BM_Sm2EncryptOurs(benchmark::State& state) {
  std::optional<PublicPoint> point = Sm2PublicPoint();
  if (!point) {
    state.SkipWithError("no key");
    return;
  }
  const std::vector<uint8_t> random = vantiro_e2e::RandomBytes(kRandomLen);
  std::vector<uint8_t> out(kCiphertextLen);
  bool ok = true;
  for (auto _ : state) {
    ok = Sm2Encrypt(*point, random.data(), out.data());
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
  const std::vector<uint8_t> random = vantiro_e2e::RandomBytes(kRandomLen);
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

// The CPU time the process behind the pipe spent per message, and for
// "getEncryptedResult" that time over one SM2 encryption, served over a pipe
// and in this process.
void PrintProcessTimes(const smx::bench::RatioReporter& reporter) {
  std::printf("\nCPU time of the process behind the pipe, per message (median)\n");
  const char* const kRuns[] = {"host/typing/round_trip", "host/typing/pipelined32",
                               "host/getEncryptedResult_sm2_sm4", "sm2/encrypt16/ours_over_pipe"};
  for (const char* run : kRuns) {
    const double us = reporter.Median(run, "host_us");
    if (us > 0) std::printf("  %-48s: %9.1f us\n", run, us);
  }
  const double request_us = reporter.Median("host/getEncryptedResult_sm2_sm4", "host_us");
  const double peer_us = reporter.Median("sm2/encrypt16/ours_over_pipe", "host_us");
  const double sm2_rate = reporter.Rate("sm2/encrypt16/ours");
  if (request_us <= 0) return;
  if (peer_us > 0) {
    std::printf("  %-48s: %9.2f  (%.1f us vs %.1f us)\n", "getEncryptedResult / SM2 encryption, both piped",
                request_us / peer_us, request_us, peer_us);
  }
  if (sm2_rate > 0) {
    const double sm2_us = 1e6 / sm2_rate;
    std::printf("  %-48s: %9.2f  (%.1f us vs %.1f us)\n", "getEncryptedResult / SM2 encryption here",
                request_us / sm2_us, request_us, sm2_us);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("host/typing/round_trip", BM_Typing, 1)->UseRealTime();
  benchmark::RegisterBenchmark("host/typing/pipelined32", BM_Typing, kBatch)->UseRealTime();
  benchmark::RegisterBenchmark("host/getEncryptedResult_sm2_sm4", BM_GetEncryptedResult)->UseRealTime();
  benchmark::RegisterBenchmark("sm2/encrypt16/ours_over_pipe", BM_Sm2EncryptOverPipe)->UseRealTime();
  benchmark::RegisterBenchmark("sm2/encrypt16/ours", BM_Sm2EncryptOurs);
  benchmark::RegisterBenchmark("sm2/encrypt16/openssl", BM_Sm2EncryptPackage);

  smx::bench::RatioReporter reporter(smx::bench::Unit::kOperations);
  smx::bench::RunBenchmarks(argc, argv, reporter);

  smx::bench::PrintRatioHeading();
  reporter.PrintRatio("host/getEncryptedResult_sm2_sm4", "sm2/encrypt16/ours_over_pipe");
  reporter.PrintRatio("host/getEncryptedResult_sm2_sm4", "sm2/encrypt16/ours");
  reporter.PrintRatio("sm2/encrypt16/ours", "sm2/encrypt16/openssl");
  reporter.PrintRatio("host/typing/round_trip", "host/typing/pipelined32");
  PrintProcessTimes(reporter);
  benchmark::Shutdown();
  return 0;
}
