/*
 * Prints the usual console table and keeps, for each run that did not fail, every counter keyed by
 * benchmark name, argument string and counter name: values from single iteration runs are
 * collected in a list, and of the aggregates only the median is kept. Rate and Median read those
 * maps after RunBenchmarks has finished, so PrintRatio gives output only once the benchmarks have
 * run. RunBenchmarks puts its default flags ahead of the caller's arguments, so flags given on the
 * command line win.
 */
#include "bench/support/bench_report.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace smx::bench {

const char* RatioReporter::RateCounter() const {
  return unit_ == Unit::kBytes ? "bytes_per_second" : "items_per_second";
}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    // Failed runs leave no entry, so their Rate is 0 and PrintLine prints nothing for them.
    if (run.error_occurred) continue;
    for (const auto& [counter, value] : run.counters) {
      // For a benchmark registered with ->Arg(1024) the args string is "1024", which is why
      // PrintRatio passes std::to_string(size).
      const Key key{run.run_name.function_name, run.run_name.args, counter};
      if (run.run_type == Run::RT_Iteration) {
        iterations_[key].push_back(value.value);
      } else if (run.aggregate_name == "median") {
        medians_[key] = value.value;
      }
    }
  }
}

double RatioReporter::Rate(const std::string& name, const std::string& arg) const {
  return Median(name, RateCounter(), arg);
}

double RatioReporter::Median(const std::string& name, const std::string& counter,
                             const std::string& arg) const {
  const Key key{name, arg, counter};
  if (const auto it = medians_.find(key); it != medians_.end()) return it->second;
  // No median reported (a single repetition, say): the median of the runs.
  const auto it = iterations_.find(key);
  if (it == iterations_.end() || it->second.empty()) return 0;
  std::vector<double> v = it->second;
  // Works on a copy, so the kept values stay in their order; with an even count the upper middle
  // is taken, e.g. {1, 2, 3, 4} gives index 2, that is 3.
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

void RatioReporter::PrintRatio(const std::string& ours, const std::string& other, int64_t size) const {
  PrintLine(ours, other, std::to_string(size), std::to_string(size) + " B");
}

void RatioReporter::PrintRatio(const std::string& ours, const std::string& other) const {
  PrintLine(ours, other, "", "");
}

void RatioReporter::PrintLine(const std::string& ours, const std::string& other, const std::string& arg,
                              const std::string& size_label) const {
  const double a = Rate(ours, arg);
  const double b = Rate(other, arg);
  // A zero marks a run that is missing or failed, and this check also keeps the division below
  // from dividing by zero.
  if (a <= 0 || b <= 0) return;
  std::printf("  %-32s / %-26s", ours.c_str(), other.c_str());
  if (!size_label.empty()) std::printf(" %10s", size_label.c_str());
  if (unit_ == Unit::kBytes) {
    // E.g. 500e6 against 250e6 bytes per second prints 2.00 (500.0 vs 250.0 MB/s).
    std::printf(": %6.2f  (%9.1f vs %9.1f MB/s)\n", a / b, a / 1e6, b / 1e6);
  } else {
    std::printf(": %6.2f  (%9.0f vs %9.0f op/s)\n", a / b, a, b);
  }
}

bool TakeLongRun(int& argc, char** argv) {
  const char* env = std::getenv("SMX_BENCH_LONG");
  bool found = env != nullptr && *env != '\0' && std::strcmp(env, "0") != 0;
  int kept = 1;
  // Compacts argv in place: every "--long" is dropped, the other arguments move down in order,
  // argv[0] stays, and argc becomes the number kept.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--long") == 0) {
      found = true;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return found;
}

void RunBenchmarks(int argc, char** argv, RatioReporter& reporter) {
  const bool long_run = TakeLongRun(argc, argv);
  std::vector<char*> args = {argv[0]};
  // These are writable arrays because benchmark::Initialize takes char** and may rearrange the
  // arguments.
  char repetitions[] = "--benchmark_repetitions=5";
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  char aggregates[] = "--benchmark_report_aggregates_only=true";
  std::string min_time = std::string("--benchmark_min_time=") + kShortMinTime;
  args.push_back(repetitions);
  args.push_back(interleave);
  args.push_back(aggregates);
  if (!long_run) args.push_back(min_time.data());
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  int args_count = static_cast<int>(args.size());
  // Ends the list with a null like a real argv; args_count does not count it.
  args.push_back(nullptr);

  benchmark::Initialize(&args_count, args.data());
  benchmark::RunSpecifiedBenchmarks(&reporter);
}

void PrintRatioHeading(const std::string& note) {
  std::printf("\nSpeed ratios (ours / yardstick; above 1 = ours faster)%s%s\n", note.empty() ? "" : ". ",
              note.c_str());
}

}  // namespace smx::bench
