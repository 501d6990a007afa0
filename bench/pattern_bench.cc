// Page messages that run a field's patterns, with hostile patterns: each
// benchmark times one message through the dispatcher and the secure input
// core, at the largest input the host accepts (a value or key of 1,024
// bytes, the core's limit):
// - "input": an "insert" whose key is 1,023 "a" and "!", on a field whose
//   input pattern is hostile (the search the key must pass); "input256" the
//   same with 255 "a" and "!", the longest key a pattern with
//   back-references searches;
// - "input-set": the "setInputRegex" that compiles that pattern;
// - "verify": an "isWeakPassword" on a field holding 1,024 "a" whose verify
//   pattern is hostile (compiled and matched against the whole value).
// The yardstick does the same work with the patterns pages use: a digit
// class that the key never matches (the search reads the whole key) and the
// default verify pattern. After the table come the ratio of each hostile
// pattern to its yardstick and, for each role, the worst pattern's median
// time per message against the budget of 100 ms, with the slowest single
// message seen over all repetitions.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_report.h"
#include "extension/SafariExtensionHandler.h"
#include "platform/RecordingDiagnosticLog.h"
#include "platform/RecordingSecureInput.h"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;
using vantiro_extension::SafariExtensionHandler;
using vantiro_extension::SafariExtensionViewController;

constexpr double kBudgetMs = 100;
constexpr size_t kLongest = 1024;

std::string Repeat(const std::string& piece, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += piece;
  return out;
}

struct PatternCase {
  const char* name;
  std::string pattern;
};

// The hostile corpus; "plain" first is the yardstick of the input role.
const std::vector<PatternCase>& Corpus() {
  static const auto* corpus = new std::vector<PatternCase>{
      {"nested_plus", "(a+)+$"},
      {"nested_star", "((a*)*)*b"},
      {"groups_repeated_60", "(?:" + Repeat("(a*)", 250) + "){60}"},
      {"groups_250", "(?:" + Repeat("(a*)", 250) + ")b"},
      {"nested_counts", "((a{1,20}){1,20}){1,20}b"},
      {"backrefs", "(.*)\\1\\1b"},
      {"backrefs_two_groups", "^(.*)(.*)\\1\\2b"},
      {"backrefs_lazy_100", "^(.*?)(.*?)" + Repeat("\\2", 100) + "b"},
      {"backrefs_empty_500", "(.*?)()" + Repeat("\\2", 500) + "b"},
      {"groups_between_saves", "(.*?)" + Repeat("()", 500) + "b"},
      {"overlapping_classes", "(?:[a-z]|[a-c]|\\w|.)*!"},
      {"overlapping_alternation", "(a|aa)*b"},
      {"nested_lookahead", "(?:(?=(?:(?=.*a).)*).)*"},
      {"kib_optional_pairs", Repeat("(?:a|b)?", 128)},
      {"kib_counted_classes", Repeat("[a-z]{1,30}", 93) + "!"},
      {"sixty_kib", Repeat("(?:a|b)?", 60 * 1024 / 8)},
  };
  return *corpus;
}

// The slowest single message per benchmark name, over every repetition.
std::map<std::string, double>& SlowestMs() {
  static auto* slowest = new std::map<std::string, double>;
  return *slowest;
}

// A controller with recording layers and the real pattern engine and core.
struct Page {
  vantiro_platform::RecordingSecureInput secure_input;
  vantiro_platform::RecordingDiagnosticLog log;
  vantiro_platform::IcuInputPatternEngine patterns;
  SafariExtensionViewController controller{vantiro_extension::ExtensionLayers{
      secure_input, log, patterns, [] { return std::string("00:00:00:00:00:00"); }, nullptr}};
  SafariExtensionHandler handler{controller};

  vantiro_extension::MaybeReply Call(const std::string& detail) {
    return handler.messageReceivedWithName("call", {{"detail", detail}});
  }
  vantiro_extension::MaybeReply Insert(const std::string& key) {
    return handler.messageReceivedWithName("insert", {{"zodHandleId", "f"}, {"key", key}});
  }
};

enum class Role { kInput, kInput256, kInputSet, kVerify };

// Times `message` once per iteration, keeping the slowest.
template <typename Message>
void TimeMessages(benchmark::State& state, const std::string& name, Message message) {
  double slowest = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    if (!message()) {
      state.SkipWithError("unexpected reply");
      return;
    }
    slowest = std::max(slowest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  state.SetItemsProcessed(state.iterations());
  double& kept = SlowestMs()[name];
  kept = std::max(kept, slowest);
}

void BM_Pattern(benchmark::State& state, Role role, const std::string& name, const std::string& pattern) {
  Page page;
  (void)page.Call("f##setMaxLength##2147483647");
  if (role == Role::kInputSet) {
    TimeMessages(state, name, [&] { return page.Call("f##setInputRegex##" + pattern).has_value(); });
  } else if (role == Role::kInput || role == Role::kInput256) {
    (void)page.Call("f##setInputRegex##" + pattern);
    const size_t key_len = role == Role::kInput ? kLongest : 256;
    const std::string key = std::string(key_len - 1, 'a') + "!";
    // Refused: no reply, the field stays empty for the next iteration.
    TimeMessages(state, name, [&] { return !page.Insert(key).has_value(); });
  } else {
    (void)page.Insert(std::string(kLongest, 'a'));
    if (!pattern.empty()) (void)page.Call("f##setVerifyRegex##" + pattern);
    TimeMessages(state, name, [&] { return page.Call("f##isWeakPassword##").has_value(); });
  }
}

const char* RoleName(Role role) {
  switch (role) {
    case Role::kInput:
      return "input";
    case Role::kInput256:
      return "input256";
    case Role::kInputSet:
      return "input-set";
    case Role::kVerify:
      return "verify";
  }
  return "";
}

std::string Name(Role role, const std::string& pattern_name) {
  return std::string("pattern/") + RoleName(role) + "/" + pattern_name;
}

// The yardstick of each role: what pages set.
std::string Yardstick(Role role) { return role == Role::kVerify ? "" : "[0-9]"; }

}  // namespace

int main(int argc, char** argv) {
  const Role roles[] = {Role::kInput, Role::kInput256, Role::kInputSet, Role::kVerify};
  for (const Role role : roles) {
    const std::string yardstick = Name(role, "yardstick");
    benchmark::RegisterBenchmark(yardstick.c_str(), BM_Pattern, role, yardstick, Yardstick(role))
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(0.2);
    for (const PatternCase& c : Corpus()) {
      const std::string name = Name(role, c.name);
      benchmark::RegisterBenchmark(name.c_str(), BM_Pattern, role, name, c.pattern)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->MinTime(0.2);
    }
  }

  smx::bench::RatioReporter reporter(smx::bench::Unit::kOperations);
  smx::bench::RunBenchmarks(argc, argv, reporter);

  smx::bench::PrintRatioHeading("hostile pattern / the same message with the yardstick pattern");
  for (const Role role : roles) {
    for (const PatternCase& c : Corpus()) {
      reporter.PrintRatio(Name(role, c.name), Name(role, "yardstick"));
    }
  }
  // Per role: the pattern with the slowest median message, and the slowest
  // single message seen (which on a shared machine includes the scheduler's
  // pauses: compare the yardstick's own slowest).
  std::printf("\nTime per message, worst pattern of each role (budget %.0f ms):\n", kBudgetMs);
  double worst = 0;
  std::string worst_name;
  for (const Role role : roles) {
    double role_worst = 0;
    std::string role_worst_name;
    double slowest = 0;
    for (const PatternCase& c : Corpus()) {
      const std::string name = Name(role, c.name);
      const double rate = reporter.Rate(name);
      if (rate > 0 && 1e3 / rate > role_worst) {
        role_worst = 1e3 / rate;
        role_worst_name = name;
      }
      slowest = std::max(slowest, SlowestMs()[name]);
    }
    std::printf("  %-10s median %7.2f ms  %-40s slowest single %7.2f ms (yardstick's %.2f ms)\n",
                RoleName(role), role_worst, role_worst_name.c_str(), slowest,
                SlowestMs()[Name(role, "yardstick")]);
    if (role_worst > worst) {
      worst = role_worst;
      worst_name = role_worst_name;
    }
  }
  std::printf("  worst case %.2f ms per message (%s): %s\n", worst, worst_name.c_str(),
              worst <= kBudgetMs ? "within budget" : "OVER BUDGET");
  benchmark::Shutdown();
  return 0;
}
