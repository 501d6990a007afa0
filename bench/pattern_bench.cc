// Page messages that run a field's patterns, with hostile patterns: each
// benchmark times one message through the dispatcher and the secure input
// core, at the largest input the host accepts (a value or key of 1,024
// bytes, the core's limit):
// - "input": an "insert" whose key is 1,023 "a" and "!", on a field whose
//   input pattern is hostile (the search the key must pass); "input256" the
//   same with 255 "a" and "!", the longest key a pattern with
//   back-references searches. A pattern may accept the key: that message is
//   timed too, and the field emptied outside the timing;
// - "input-set": the "setInputRegex" that compiles that pattern (the field
//   lets it go again outside the timing, so that each message compiles);
// - "verify": an "isWeakPassword" on a field holding 1,024 "a" whose verify
//   pattern is hostile (compiled and matched against the whole value).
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
// (bytes_per_page), against the same page with no patterns (yardstick). The
// fill "costliest" holds the admitted input pattern whose compiled form is
// the largest, found at start among candidates the engine admits.
// "host_memory" fills the fields without a token and every page the host
// keeps that way, each scope with patterns of its own, and reports the heap
// and the resident memory the host then holds.
//
// Every case must be measured: a reply a case does not allow stops it, and
// the program then ends with status 1. By default each case runs about
// 0.05 s in each of 3 repetitions (about a minute in all); "--long" runs
// 0.2 s in each of 5.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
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

// How long each case runs: the default, or the full run ("--long").
struct RunLength {
  double min_time_s;
  int repetitions;
};
constexpr RunLength kDefaultRun{0.05, 3};
constexpr RunLength kLongRun{0.2, 5};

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

// The cases that could not be measured, with why.
std::set<std::string>& Unmeasured() {
  static auto* unmeasured = new std::set<std::string>;
  return *unmeasured;
}
// The input cases whose pattern accepted the key.
std::set<std::string>& Accepted() {
  static auto* accepted = new std::set<std::string>;
  return *accepted;
}

void Unmeasurable(benchmark::State& state, const std::string& name, const std::string& why) {
  Unmeasured().insert(name + ": " + why);
  state.SkipWithError(why.c_str());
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

// Resident bytes of this process.
size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  size_t total_pages = 0;
  size_t resident_pages = 0;
  statm >> total_pages >> resident_pages;
  return resident_pages * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

// `prefix` and the number. Appended piece by piece: g++ 12 at -O3 warns
// falsely (-Wrestrict) on a literal + std::string chain.
std::string Numbered(const char* prefix, size_t i) {
  std::string text = prefix;
  text += std::to_string(i);
  return text;
}

std::string FieldId(size_t i) { return Numbered("f", i); }

// `body` repeated after a prefix unique to `i`, as long as it fits in
// `size` bytes.
std::string Filled(size_t i, const std::string& body, size_t size) {
  std::string out = "(?:" + std::to_string(i) + ")?";
  while (out.size() + body.size() <= size) out += body;
  return out;
}

// The admitted input pattern whose compiled form holds the most heap: a set
// or property of many ranges repeated, optionally after groups filling the
// rest of the 1,024 bytes, each text made unique by a prefix. Found at start
// among candidates the engine admits, so that it follows the engine's limits.
struct Costliest {
  std::string piece;
  size_t count = 0;
  bool grouped = false;
  // The heap one compiled pattern holds, with its entry in the engine's map.
  double bytes = 0;

  std::string Text(size_t variant) const {
    std::string out;
    const size_t pieces_len = count * piece.size();
    if (grouped) {
      out = Filled(variant, "(a*)", kLongest - pieces_len);
    } else {
      out = "(?:" + std::to_string(variant) + ")?";
    }
    return out + Repeat(piece, count);
  }
};

// Sets and properties whose closures over case hold many ranges, and the
// forms pages write them in.
const char* const kCostlyPieces[] = {
    "\\p{L}",    "\\p{Lu}",
    "\\p{Ll}",   "\\p{Lo}",
    "\\p{M}",    "\\p{N}",
    "\\p{P}",    "\\p{S}",
    "\\p{Han}",  "\\p{IsHan}",
    "\\p{IsL}",  "\\p{Alphabetic}",
    "\\p{Any}",  "\\p{Assigned}",
    "\\P{L}",    "\\p{Cn}",
    "[:alpha:]", "[\\p{L}\\p{N}]",
    "[^\\s@]",   "[\\w.\\-]",
    "[^a-z]",    "[\\x{0}-\\x{10ffff}]",
    "[a]",
};

const Costliest& CostliestAdmitted() {
  static const Costliest* costliest = [] {
    auto* best = new Costliest;
    vantiro_platform::IcuInputPatternEngine engine;
    for (const char* piece : kCostlyPieces) {
      // As many of the piece as the longest pattern holds, fewer until one
      // is admitted.
      const size_t max_count = kLongest / std::strlen(piece);
      for (const bool grouped : {false, true}) {
        for (size_t count = max_count; count >= 1; --count) {
          Costliest candidate{piece, count, grouped, 0};
          if (candidate.Text(0).size() > kLongest || !engine.Compile(candidate.Text(0))->compiled()) continue;
          // The first compile of a property may fill ICU's caches: the
          // second, of another text, is what each further pattern holds.
          const std::shared_ptr<const vantiro_platform::InputPattern> first =
              engine.Compile(candidate.Text(1));
          const size_t before = HeapInUse();
          const std::shared_ptr<const vantiro_platform::InputPattern> second =
              engine.Compile(candidate.Text(2));
          candidate.bytes = static_cast<double>(HeapInUse()) - static_cast<double>(before);
          if (candidate.bytes > best->bytes) *best = candidate;
          break;  // fewer of the same piece hold less
        }
      }
    }
    return best;
  }();
  return *costliest;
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
  kCostliest,           // the costliest admitted pattern, as many different ones as a page holds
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
    {"costliest", Fill::kCostliest},
};

constexpr size_t kFieldsPerPage = vantiro_extension::kMaxFieldsPerPage;
constexpr size_t kPatternsPerPage = vantiro_extension::kMaxInputPatternsPerPage;

// Sends "call" messages to one scope: false when one gets no reply.
using Caller = std::function<bool(const std::string& detail)>;

// Fills every field of a scope as `fill` says, each with a 1,024-byte verify
// pattern too (the core keeps it as text). `scope` numbers the scope, so
// that the input patterns of different scopes differ (where the fill's
// patterns differ from field to field). False when a message got no reply.
bool FillScope(Fill fill, size_t scope, const Caller& call, const Caller& insert_into) {
  const std::string verify = "^" + std::string(1022, 'a') + "$";
  const std::string long_text(60000, 'a');
  const size_t first = scope * kFieldsPerPage;
  bool replied = true;
  for (size_t i = 0; i < kFieldsPerPage; ++i) {
    const std::string id = FieldId(i);
    replied &= call(id + "##setMaxLength##2147483647");
    std::string input;
    switch (fill) {
      case Fill::kNone:
        continue;
      case Fill::kLongTexts:
        replied &= call(id + "##setInputRegex##" + long_text);
        replied &= call(id + "##setVerifyRegex##" + long_text);
        continue;
      case Fill::kSetsDistinct:
        input = Filled(first + i, "[a-z]", 1022);
        break;
      case Fill::kSetsSame:
        input = Filled(scope, "[a-z]", 1022);
        break;
      case Fill::kGroupsDistinct:
        input = Filled(first + i, "(a*)", 1022);
        break;
      case Fill::kPropertiesDistinct:
        input = Filled(first + i, "(a*)", 1022 - 30) + "[\\p{L}\\p{N}][a-z][0-9][A-Z]";
        break;
      case Fill::kRangesDistinct:
        input = Filled(first + i, "(a*)", 1022 - 16 * 6) + Repeat("\\p{Lu}", 16);
        break;
      case Fill::kSearchedDistinct:
        input = "(?:" + std::to_string(first + i) + ")?(a+)+$";
        break;
      case Fill::kCostliest:
        // Past the page's bound a field's pattern would refuse every key and
        // hold nothing; the fields share the page's patterns instead.
        input = CostliestAdmitted().Text(scope * kPatternsPerPage + i % kPatternsPerPage);
        break;
    }
    replied &= call(id + "##setInputRegex##" + input);
    replied &= call(id + "##setVerifyRegex##" + verify);
    if (fill == Fill::kSearchedDistinct) {
      // Refused (no reply), after the search.
      (void)insert_into(id);
    }
  }
  return replied;
}

// Fills every field of a fresh page as `fill` says and reports the heap
// bytes the page then holds.
void BM_PageMemory(benchmark::State& state, const std::string& name, Fill fill) {
  const std::string backtracking_key = std::string(kLongest - 1, 'a') + "!";
  // Found before any heap is counted.
  if (fill == Fill::kCostliest) (void)CostliestAdmitted();
  double bytes = 0;
  for (auto _ : state) {
    const size_t before = HeapInUse();
    auto page = std::make_unique<Page>();
    const bool replied = FillScope(
        fill, 0, [&](const std::string& detail) { return page->Call(detail).has_value(); },
        [&](const std::string& id) {
          return page->handler
              .messageReceivedWithName("insert", {{"zodHandleId", id}, {"key", backtracking_key}})
              .has_value();
        });
    bytes = static_cast<double>(HeapInUse() - before);
    if (!replied) {
      Unmeasurable(state, name, "a message got no reply");
      return;
    }
    state.PauseTiming();
    page.reset();
    state.ResumeTiming();
  }
  state.counters["bytes_per_page"] = bytes;
  state.counters["bytes_per_field"] = bytes / kFieldsPerPage;
  state.SetItemsProcessed(state.iterations());
}

// The whole host at its limits: the fields without a token and kMaxPages
// pages, every scope filled as the costliest page with patterns of its own
// (so that nothing is shared between scopes). Reports the heap and the
// resident bytes the host then holds over none.
void BM_HostMemory(benchmark::State& state, const std::string& name) {
  (void)CostliestAdmitted();
  double heap = 0;
  double resident = 0;
  for (auto _ : state) {
    const size_t heap_before = HeapInUse();
    const size_t resident_before = ResidentBytes();
    auto host = std::make_unique<Page>();
    auto sessions = std::make_unique<vantiro_host::DispatcherSessions>(host->controller);
    bool replied = true;
    for (size_t scope = 0; scope <= vantiro_host::kMaxPages; ++scope) {
      const std::optional<std::string> token =
          scope == 0 ? std::nullopt : std::optional<std::string>(Numbered("page", scope));
      replied &= FillScope(
          Fill::kCostliest, scope,
          [&](const std::string& detail) {
            return sessions->Dispatch(token, "call", {{"detail", detail}}).has_value();
          },
          [](const std::string&) { return false; });
    }
    heap = static_cast<double>(HeapInUse()) - static_cast<double>(heap_before);
    resident = static_cast<double>(ResidentBytes()) - static_cast<double>(resident_before);
    if (!replied) {
      Unmeasurable(state, name, "a message got no reply");
      return;
    }
    state.PauseTiming();
    sessions.reset();
    host.reset();
    state.ResumeTiming();
  }
  state.counters["heap_bytes"] = heap;
  state.counters["resident_bytes"] = resident;
  state.SetItemsProcessed(state.iterations());
}

// Times `message` (which returns its reply) once per iteration, keeping the
// slowest. `settle` then sees the reply, outside this timing: false when the
// case does not allow it, which stops the case as unmeasured. When it has
// work to do (undoing what the message changed) it pauses the benchmark's
// timer itself.
template <typename Message, typename Settle>
void TimeMessages(benchmark::State& state, const std::string& name, Message message, Settle settle) {
  double slowest = 0;
  double slowest_cpu = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    const smx::ThreadCpuClock::time_point cpu_start = smx::ThreadCpuClock::now();
    const vantiro_extension::MaybeReply reply = message();
    const smx::ThreadCpuClock::time_point cpu_end = smx::ThreadCpuClock::now();
    const Clock::time_point end = Clock::now();
    slowest_cpu =
        std::max(slowest_cpu, std::chrono::duration<double, std::milli>(cpu_end - cpu_start).count());
    slowest = std::max(slowest, std::chrono::duration<double, std::milli>(end - start).count());
    if (!settle(reply)) {
      Unmeasurable(state, name,
                   reply.has_value() ? "unexpected reply " + reply->userInfo.dump() : "no reply");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations());
  double& kept = SlowestMs()[name];
  kept = std::max(kept, slowest);
  double& kept_cpu = SlowestCpuMs()[name];
  kept_cpu = std::max(kept_cpu, slowest_cpu);
}

void BM_Pattern(benchmark::State& state, Role role, const std::string& name, const std::string& pattern) {
  Page page;
  (void)page.Call("f##setMaxLength##2147483647");
  switch (role) {
    case Role::kInputSet: {
      // Each message compiles: once the field lets the pattern go, the
      // engine forgets it.
      const std::string detail = "f##setInputRegex##" + pattern;
      TimeMessages(
          state, name, [&] { return page.Call(detail); },
          [&](const vantiro_extension::MaybeReply& reply) {
            if (!reply.has_value()) return false;
            state.PauseTiming();
            const bool released = page.Call("f##setInputRegex##").has_value();
            state.ResumeTiming();
            return released;
          });
      return;
    }
    case Role::kInput:
    case Role::kInput256: {
      (void)page.Call("f##setInputRegex##" + pattern);
      const size_t key_len = role == Role::kInput ? kLongest : 256;
      const std::string key = std::string(key_len - 1, 'a') + "!";
      TimeMessages(
          state, name, [&] { return page.Insert(key); },
          [&](const vantiro_extension::MaybeReply& reply) {
            // Refused: the field stays empty for the next message.
            if (!reply.has_value()) return true;
            // Accepted: the field holds the key; empty it again.
            Accepted().insert(name);
            if (reply->userInfo.value("inputLength", int64_t{-1}) != static_cast<int64_t>(key.size())) {
              return false;
            }
            state.PauseTiming();
            const auto cleared = page.Call("f##clear##");
            state.ResumeTiming();
            return cleared.has_value() && cleared->userInfo.value("inputLength", int64_t{-1}) == 0;
          });
      return;
    }
    case Role::kVerify: {
      (void)page.Insert(std::string(kLongest, 'a'));
      if (!pattern.empty()) (void)page.Call("f##setVerifyRegex##" + pattern);
      TimeMessages(
          state, name, [&] { return page.Call("f##isWeakPassword##"); },
          [](const vantiro_extension::MaybeReply& reply) {
            return reply.has_value() && reply->userInfo.value("key", "") == "isWeakPassword";
          });
      return;
    }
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
  const RunLength run = smx::bench::TakeLongRun(argc, argv) ? kLongRun : kDefaultRun;
  // The run's length comes before the caller's flags, which win.
  std::vector<char*> args = {argv[0]};
  std::string repetitions = "--benchmark_repetitions=" + std::to_string(run.repetitions);
  args.push_back(repetitions.data());
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);

  const Role roles[] = {Role::kInput, Role::kInput256, Role::kInputSet, Role::kVerify};
  for (const Role role : roles) {
    const std::string yardstick = Name(role, "yardstick");
    benchmark::RegisterBenchmark(yardstick.c_str(), BM_Pattern, role, yardstick, Yardstick(role))
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(run.min_time_s);
    for (const PatternCase& c : Corpus()) {
      if (c.compile_only && role != Role::kInputSet) continue;
      const std::string name = Name(role, c.name);
      benchmark::RegisterBenchmark(name.c_str(), BM_Pattern, role, name, c.pattern)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->MinTime(run.min_time_s);
    }
  }

  for (const FillCase& f : kFills) {
    const std::string name = std::string("page_memory/") + f.name;
    benchmark::RegisterBenchmark(name.c_str(), BM_PageMemory, name, f.fill)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  }
  // Once: it holds hundreds of megabytes.
  benchmark::RegisterBenchmark("host_memory/costliest", BM_HostMemory, std::string("host_memory/costliest"))
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->Repetitions(1);

  smx::bench::RatioReporter reporter(smx::bench::Unit::kOperations);
  int args_count = static_cast<int>(args.size());
  args.push_back(nullptr);
  smx::bench::RunBenchmarks(args_count, args.data(), reporter);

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
  if (!Accepted().empty()) {
    std::printf("  patterns that accept the key (timed with the key accepted):");
    for (const std::string& name : Accepted()) std::printf(" %s", name.c_str());
    std::printf("\n");
  }

  // Compiling: every "setInputRegex" against the budget of one search. The
  // median decides; the slowest single message, in the thread's CPU time,
  // is shown beside the yardstick's own (on a shared machine both include
  // page faults and the like).
  const double search_budget_ms =
      std::chrono::duration<double, std::milli>(vantiro_platform::IcuInputPatternEngine::kSearchBudget)
          .count();
  double compile_worst = 0;
  std::string compile_worst_name;
  std::printf("\nCompiling an input pattern: \"setInputRegex\" (search budget %.0f ms):\n", search_budget_ms);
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
  if (reporter.Median("page_memory/costliest", "bytes_per_page") > 0) {
    const Costliest& costliest = CostliestAdmitted();
    std::printf("  (costliest: \"%s\" %zu times%s, %zu bytes; %.1f KB each compiled)\n",
                costliest.piece.c_str(), costliest.count, costliest.grouped ? " after groups" : "",
                costliest.Text(0).size(), costliest.bytes / 1e3);
  }
  // The pages a host keeps, plus the set of fields of messages without a
  // token.
  const size_t num_scopes = vantiro_host::kMaxPages + 1;
  std::printf("  worst %.2f MB per page; %zu such scopes: %.2f GB\n", memory_worst / 1e6, num_scopes,
              memory_worst * static_cast<double>(num_scopes) / 1e9);
  const double host_heap = reporter.Median("host_memory/costliest", "heap_bytes");
  const double host_resident = reporter.Median("host_memory/costliest", "resident_bytes");
  if (host_heap > 0) {
    std::printf(
        "  the host with its %zu scopes filled as \"costliest\", each with patterns of its own: %.2f GB "
        "heap, "
        "%.2f GB resident\n",
        num_scopes, host_heap / 1e9, host_resident / 1e9);
  }

  if (!Unmeasured().empty()) {
    std::printf("\nNOT MEASURED (%zu):\n", Unmeasured().size());
    for (const std::string& line : Unmeasured()) std::printf("  %s\n", line.c_str());
  }
  benchmark::Shutdown();
  return Unmeasured().empty() ? 0 : 1;
}
