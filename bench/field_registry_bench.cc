// Releasing a page's fields ("pageClosed", and every page at the end of
// input) must take time linear in the number of fields: the page is filled
// outside the timing, then ClosePage alone is timed. With linear release the
// time per field stays flat from 10,000 to 100,000 fields; a registry that
// searches a list per released field grows it tenfold.
//
// Two kinds of field:
//   - front_end: handles the core has never seen (the core's registry stays
//     empty), so only the page-message front end's own release is measured;
//   - real_core: handles made by InitializeZODHandle, released through the
//     core's registry, as in the host program.
// The yardstick frees the same number of heap blocks, each wiped first, from
// a plain vector in a random order: the least work any release of N fields
// kept in a hash map must do. Both slow down per field from 10,000 to
// 100,000 as the blocks outgrow the CPU's caches; that is not growth with N.
#include <benchmark/benchmark.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/support/bench_report.h"
#include "extension/SafariExtensionViewController.h"
#include "extension/host/DispatcherSessions.h"
#include "platform/InputPattern.h"
#include "platform/RecordingDiagnosticLog.h"
#include "platform/RecordingSecureInput.h"

namespace {

using vantiro_extension::ExtensionLayers;
using vantiro_extension::SafariExtensionViewController;
using vantiro_host::DispatcherSessions;

constexpr int64_t kSmall = 10000;
constexpr int64_t kLarge = 100000;

enum class Handles { kFrontEnd, kRealCore };

// Distinct non-null values the core does not know: each field owns one, and
// the core refuses it (cheaply) when the field is released.
QUZO_RESULT MakeFakeHandle(void** handle) {
  static uintptr_t next = 0x1000;
  next += 16;
  *handle = reinterpret_cast<void*>(next);
  return QUZO_OK;
}

struct Layers {
  vantiro_platform::RecordingSecureInput secure_input;
  vantiro_platform::RecordingDiagnosticLog log;
  vantiro_platform::IcuInputPatternEngine patterns;
};

void BM_ClosePage(benchmark::State& state, Handles kind) {
  const int64_t num_fields = state.range(0);
  std::vector<std::string> details;
  details.reserve(static_cast<size_t>(num_fields));
  for (int64_t i = 0; i < num_fields; ++i) {
    // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) on
    // a literal + std::string chain.
    std::string detail = std::to_string(i);
    detail.insert(0, 1, 'f');
    detail.append("##setMaxLength##5");
    details.push_back(std::move(detail));
  }
  Layers layers;
  std::function<QUZO_RESULT(void**)> make_handle;
  if (kind == Handles::kFrontEnd) make_handle = MakeFakeHandle;
  SafariExtensionViewController unscoped(ExtensionLayers{layers.secure_input, layers.log, layers.patterns,
                                                         [] { return std::string(); }, make_handle});
  const std::optional<std::string> page = "p";
  for (auto _ : state) {
    // One page far above the host's bound on fields, to show the growth.
    DispatcherSessions sessions(unscoped,
                                {.max_pages = 1, .max_fields_per_page = static_cast<size_t>(num_fields)});
    for (const std::string& detail : details) {
      if (!sessions.Dispatch(page, "call", {{"detail", detail}}).has_value()) {
        state.SkipWithError("a field was refused");
        return;
      }
    }
    const auto start = std::chrono::steady_clock::now();
    sessions.ClosePage(*page);
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  state.SetItemsProcessed(state.iterations() * num_fields);
}

struct WipedBlock {
  std::array<uint8_t, 256> bytes{};
  ~WipedBlock() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

void BM_FreeWipedBlocks(benchmark::State& state) {
  const int64_t num_blocks = state.range(0);
  std::mt19937 random(1);
  for (auto _ : state) {
    std::vector<std::unique_ptr<WipedBlock>> blocks;
    blocks.reserve(static_cast<size_t>(num_blocks));
    for (int64_t i = 0; i < num_blocks; ++i) blocks.push_back(std::make_unique<WipedBlock>());
    std::shuffle(blocks.begin(), blocks.end(), random);
    const auto start = std::chrono::steady_clock::now();
    blocks.clear();
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  state.SetItemsProcessed(state.iterations() * num_blocks);
}

// Fields released per second at 100,000 fields over the same at 10,000: near
// 1 when release is linear, near 0.1 when it is quadratic.
void PrintGrowth(const smx::bench::RatioReporter& reporter, const std::string& name) {
  const std::string small = std::to_string(kSmall);
  const std::string large = std::to_string(kLarge);
  const double a = reporter.Rate(name, small);
  const double b = reporter.Rate(name, large);
  if (a <= 0 || b <= 0) return;
  std::printf("  %-40s: %6.2f  (%9.0f fields/s at %lld, %9.0f at %lld)\n", name.c_str(), b / a, b,
              static_cast<long long>(kLarge), a, static_cast<long long>(kSmall));
}

}  // namespace

int main(int argc, char** argv) {
  for (const auto& [name, kind] : {std::pair{"fields/close_page/front_end", Handles::kFrontEnd},
                                   std::pair{"fields/close_page/real_core", Handles::kRealCore}}) {
    benchmark::RegisterBenchmark(name, BM_ClosePage, kind)
        ->Arg(kSmall)
        ->Arg(kLarge)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("yardstick/free_wiped_blocks", BM_FreeWipedBlocks)
      ->Arg(kSmall)
      ->Arg(kLarge)
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);

  smx::bench::RatioReporter reporter(smx::bench::Unit::kOperations);
  smx::bench::RunBenchmarks(argc, argv, reporter);

  std::printf("\nRelease rate at %lld fields / at %lld fields (1 = linear, 0.1 = quadratic)\n",
              static_cast<long long>(kLarge), static_cast<long long>(kSmall));
  for (const char* name :
       {"fields/close_page/front_end", "fields/close_page/real_core", "yardstick/free_wiped_blocks"}) {
    PrintGrowth(reporter, name);
  }
  smx::bench::PrintRatioHeading();
  for (int64_t n : {kSmall, kLarge}) {
    const std::string arg = std::to_string(n);
    for (const char* name : {"fields/close_page/front_end", "fields/close_page/real_core"}) {
      const double ours = reporter.Rate(name, arg);
      const double yard = reporter.Rate("yardstick/free_wiped_blocks", arg);
      if (ours > 0 && yard > 0) {
        std::printf("  %-32s / %-26s %7lld: %6.3f  (%9.0f vs %9.0f fields/s)\n", name,
                    "yardstick/free_wiped_blocks", static_cast<long long>(n), ours / yard, ours, yard);
      }
    }
  }
  benchmark::Shutdown();
  return 0;
}
