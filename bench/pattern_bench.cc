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
// "input-set" runs each message on a fresh page and pattern engine (made
// outside the timing), so that every message compiles.
// The yardstick does the same work with the patterns pages use: a digit
// class that the key never matches (the search reads the whole key) and the
// default verify pattern. After the table come the ratio of each hostile
// pattern to its yardstick and, for each role, the worst pattern's median
// time per message against the budget of 100 ms, with the slowest single
// message seen over all repetitions; then the slowest compile ("input-set",
// in the thread's CPU time) against the search budget.
//
// Memory: "page_memory/<fill>" fills the 256 fields of one page with
// patterns at the limits and reports the heap bytes the page holds
// (bytes_per_page), against the same page with no patterns (yardstick).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_report.h"
#include "crypto/sm/common/thread_cpu_clock.h"
#include "extension/SafariExtensionHandler.h"
#include "extension/host/DispatcherSessions.h"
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

// A full-range set with the class escapes allowed in it, a property
// spanning all of Unicode and character names to 1,024 bytes.
std::string AdmittedWidest() {
  std::string out = "[\\x{0}-\\x{10ffff}" + Repeat("\\D\\W\\S\\H", 8) + "]\\p{Any}";
  while (out.size() + 9 <= kLongest) out += "\\N{SPACE}";
  return out;
}

struct PatternCase {
  const char* name;
  std::string pattern;
  // Hostile to compile only (it matches every key): timed as "input-set".
  bool compile_only = false;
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
      // Costly to compile: ICU closes every set over case (one code point
      // at a time), so a set or property spanning all of Unicode costs
      // milliseconds each.
      {"property_sets_252", Repeat("[\\p{Any}]", 28), true},
      {"property_sets_504", Repeat("[\\p{Any}]", 56), true},
      {"property_sets_1017", Repeat("[\\p{Any}]", 113), true},
      {"properties_100", Repeat("\\p{Any}", 100), true},
      {"nested_negated_sets", Repeat("[[^a]]", 100), true},
      {"full_range_sets", Repeat("[\\x{0}-\\x{10ffff}]", 50), true},
      {"negated_class_escapes_in_set", "[" + Repeat("\\D\\W\\S\\H", 127) + "]", true},
      {"string_property", "\\p{RGI_Emoji}", true},
      // The costliest patterns still compiled: two closures spanning all of
      // Unicode, with the class escapes and names allowed beside them.
      {"admitted_full_set", "[\\p{Any}]", true},
      {"admitted_widest", AdmittedWidest(), true},
      {"admitted_sixteen_properties", Repeat("\\p{Lu}", 16), true},
  };
  return *corpus;
}

// The slowest single message per benchmark name, over every repetition, in
// wall-clock and in the thread's CPU time.
std::map<std::string, double>& SlowestMs() {
  static auto* slowest = new std::map<std::string, double>;
  return *slowest;
}
std::map<std::string, double>& SlowestCpuMs() {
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

// Heap bytes in use, as glibc's allocator counts them.
size_t HeapInUse() { return mallinfo2().uordblks; }

std::string FieldId(size_t i) {
  // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) on a
  // literal + std::string chain.
  std::string id = std::to_string(i);
  id.insert(0, 1, 'f');
  return id;
}

// `body` repeated after a prefix unique to `i`, as long as it fits in
// `size` bytes.
std::string Filled(size_t i, const std::string& body, size_t size) {
  std::string out = "(?:" + std::to_string(i) + ")?";
  while (out.size() + body.size() <= size) out += body;
  return out;
}

// What a page sets in each of its fields.
enum class Fill {
  kNone,                // no pattern (the yardstick)
  kLongTexts,           // both patterns 60,000 bytes, the most a frame carries
  kSetsDistinct,        // a different 1,022-byte input pattern of 200 sets in each field
  kSetsSame,            // the same one in every field
  kGroupsDistinct,      // a different 1,022-byte input pattern of 250 groups in each field
  kPropertiesDistinct,  // a different pattern with a property set in each field
  kRangesDistinct,      // a different pattern of 16 properties of many ranges in each field
  kSearchedDistinct,    // a different backtracking input pattern in each field, searched once
};

struct FillCase {
  const char* name;
  Fill fill;
};

const FillCase kFills[] = {
    {"none", Fill::kNone},
    {"texts_60000", Fill::kLongTexts},
    {"sets_distinct", Fill::kSetsDistinct},
    {"sets_same", Fill::kSetsSame},
    {"groups_distinct", Fill::kGroupsDistinct},
    {"properties_distinct", Fill::kPropertiesDistinct},
    {"ranges_distinct", Fill::kRangesDistinct},
    {"searched_distinct", Fill::kSearchedDistinct},
};

constexpr size_t kFieldsPerPage = vantiro_extension::kMaxFieldsPerPage;

// Fills every field of a fresh page as `fill` says, each with a 1,024-byte
// verify pattern too (the core keeps it as text), and reports the heap bytes
// the page then holds.
void BM_PageMemory(benchmark::State& state, Fill fill) {
  const std::string verify = "^" + std::string(1022, 'a') + "$";
  const std::string long_text(60000, 'a');
  const std::string backtracking_key = std::string(kLongest - 1, 'a') + "!";
  double bytes = 0;
  for (auto _ : state) {
    const size_t before = HeapInUse();
    auto page = std::make_unique<Page>();
    for (size_t i = 0; i < kFieldsPerPage; ++i) {
      const std::string id = FieldId(i);
      (void)page->Call(id + "##setMaxLength##2147483647");
      std::string input;
      switch (fill) {
        case Fill::kNone:
          continue;
        case Fill::kLongTexts:
          (void)page->Call(id + "##setInputRegex##" + long_text);
          (void)page->Call(id + "##setVerifyRegex##" + long_text);
          continue;
        case Fill::kSetsDistinct:
          input = Filled(i, "[a-z]", 1022);
          break;
        case Fill::kSetsSame:
          input = Filled(0, "[a-z]", 1022);
          break;
        case Fill::kGroupsDistinct:
          input = Filled(i, "(a*)", 1022);
          break;
        case Fill::kPropertiesDistinct:
          input = Filled(i, "(a*)", 1022 - 30) + "[\\p{L}\\p{N}][a-z][0-9][A-Z]";
          break;
        case Fill::kRangesDistinct:
          input = Filled(i, "(a*)", 1022 - 16 * 6) + Repeat("\\p{Lu}", 16);
          break;
        case Fill::kSearchedDistinct:
          input = "(?:" + std::to_string(i) + ")?(a+)+$";
          break;
      }
      (void)page->Call(id + "##setInputRegex##" + input);
      (void)page->Call(id + "##setVerifyRegex##" + verify);
      if (fill == Fill::kSearchedDistinct) {
        (void)page->handler.messageReceivedWithName("insert",
                                                    {{"zodHandleId", id}, {"key", backtracking_key}});
      }
    }
    bytes = static_cast<double>(HeapInUse() - before);
    state.PauseTiming();
    page.reset();
    state.ResumeTiming();
  }
  state.counters["bytes_per_page"] = bytes;
  state.counters["bytes_per_field"] = bytes / kFieldsPerPage;
  state.SetItemsProcessed(state.iterations());
}

// Times `message` once per iteration, keeping the slowest.
// `prepare` runs before each message, outside the timing.
template <typename Message, typename Prepare>
void TimeMessages(benchmark::State& state, const std::string& name, Message message, Prepare prepare) {
  double slowest = 0;
  double slowest_cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    prepare();
    state.ResumeTiming();
    const Clock::time_point start = Clock::now();
    const smx::ThreadCpuClock::time_point cpu_start = smx::ThreadCpuClock::now();
    if (!message()) {
      state.SkipWithError("unexpected reply");
      return;
    }
    slowest_cpu =
        std::max(slowest_cpu,
                 std::chrono::duration<double, std::milli>(smx::ThreadCpuClock::now() - cpu_start).count());
    slowest = std::max(slowest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  state.SetItemsProcessed(state.iterations());
  double& kept = SlowestMs()[name];
  kept = std::max(kept, slowest);
  double& kept_cpu = SlowestCpuMs()[name];
  kept_cpu = std::max(kept_cpu, slowest_cpu);
}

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
  if (role == Role::kInputSet) {
    // A fresh page and engine for each message, so that each one compiles.
    std::unique_ptr<Page> fresh;
    const std::string detail = "f##setInputRegex##" + pattern;
    TimeMessages(
        state, name, [&] { return fresh->Call(detail).has_value(); },
        [&] {
          fresh.reset();
          fresh = std::make_unique<Page>();
          (void)fresh->Call("f##setMaxLength##2147483647");
        });
    return;
  }
  Page page;
  (void)page.Call("f##setMaxLength##2147483647");
  if (role == Role::kInput || role == Role::kInput256) {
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
      if (c.compile_only && role != Role::kInputSet) continue;
      const std::string name = Name(role, c.name);
      benchmark::RegisterBenchmark(name.c_str(), BM_Pattern, role, name, c.pattern)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->MinTime(0.2);
    }
  }

  for (const FillCase& f : kFills) {
    const std::string name = std::string("page_memory/") + f.name;
    benchmark::RegisterBenchmark(name.c_str(), BM_PageMemory, f.fill)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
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

  // Compiling: every "setInputRegex" against the budget of one search. The
  // median decides; the slowest single message, in the thread's CPU time,
  // is shown beside the yardstick's own (on a shared machine both include
  // page faults and the like).
  const double search_budget_ms =
      std::chrono::duration<double, std::milli>(vantiro_platform::IcuInputPatternEngine::kSearchBudget)
          .count();
  double compile_worst = 0;
  std::string compile_worst_name;
  std::printf("\nCompiling an input pattern: \"setInputRegex\" on a fresh page (search budget %.0f ms):\n",
              search_budget_ms);
  std::printf("  %-44s %10s %16s\n", "", "median", "slowest CPU");
  const std::string compile_yardstick = Name(Role::kInputSet, "yardstick");
  for (const PatternCase& c : Corpus()) {
    const std::string name = Name(Role::kInputSet, c.name);
    const double rate = reporter.Rate(name);
    const double median = rate > 0 ? 1e3 / rate : 0;
    if (median > compile_worst) {
      compile_worst = median;
      compile_worst_name = name;
    }
    std::printf("  %-44s %7.3f ms %13.2f ms\n", name.c_str(), median, SlowestCpuMs()[name]);
  }
  const double yardstick_rate = reporter.Rate(compile_yardstick);
  std::printf("  %-44s %7.3f ms %13.2f ms\n", compile_yardstick.c_str(),
              yardstick_rate > 0 ? 1e3 / yardstick_rate : 0, SlowestCpuMs()[compile_yardstick]);
  std::printf("  worst median %.3f ms (%s): %s\n", compile_worst, compile_worst_name.c_str(),
              compile_worst <= search_budget_ms ? "within the search budget" : "OVER THE SEARCH BUDGET");

  // Memory: heap bytes one page holds with all its fields filled.
  std::printf("\nHeap bytes per page of %zu fields (median):\n", kFieldsPerPage);
  const double none = reporter.Median("page_memory/none", "bytes_per_page");
  double memory_worst = 0;
  for (const FillCase& f : kFills) {
    const double bytes = reporter.Median(std::string("page_memory/") + f.name, "bytes_per_page");
    memory_worst = std::max(memory_worst, bytes);
    std::printf("  %-22s %10.2f MB  (%+.2f MB over no patterns)\n", f.name, bytes / 1e6,
                (bytes - none) / 1e6);
  }
  // The pages a host keeps, plus the set of fields of messages without a
  // token.
  const size_t num_pages = vantiro_host::kMaxPages + 1;
  std::printf("  worst %.2f MB per page; %zu such pages: %.2f GB\n", memory_worst / 1e6, num_pages,
              memory_worst * static_cast<double>(num_pages) / 1e9);
  benchmark::Shutdown();
  return 0;
}
