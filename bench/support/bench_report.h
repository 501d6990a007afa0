// What every benchmark program shares: the defaults for a shared machine, the
// console table with each run's speed kept, and the speed ratios of our code
// to a yardstick printed after the table.
#ifndef SMX_BENCH_SUPPORT_BENCH_REPORT_H_
#define SMX_BENCH_SUPPORT_BENCH_REPORT_H_

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace smx::bench {

// The counter a program measures its speed in.
enum class Unit {
  kBytes,       // bytes_per_second (SetBytesProcessed), printed in MB/s
  kOperations,  // items_per_second (SetItemsProcessed), printed in op/s
};

// The console table, plus each run's speed kept for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(Unit unit) : unit_(unit) {}

  void ReportRuns(const std::vector<Run>& runs) override;

  // Speed of benchmark `name` run with argument `arg` ("" for none): the
  // median over the repetitions, 0 when the run is missing or failed.
  double Rate(const std::string& name, const std::string& arg = "") const;
  // The same for any counter the benchmark sets.
  double Median(const std::string& name, const std::string& counter, const std::string& arg = "") const;

  // One ratio line, ours / other, with both speeds; nothing when either run
  // is missing. The first form is for benchmarks taking a size in bytes.
  void PrintRatio(const std::string& ours, const std::string& other, int64_t size) const;
  void PrintRatio(const std::string& ours, const std::string& other) const;

 private:
  void PrintLine(const std::string& ours, const std::string& other, const std::string& arg,
                 const std::string& size_label) const;

  const char* RateCounter() const;

  using Key = std::tuple<std::string, std::string, std::string>;  // name, argument, counter
  Unit unit_;
  std::map<Key, std::vector<double>> iterations_;
  std::map<Key, double> medians_;
};

// Takes "--long" out of the arguments: whether the long run is asked for,
// by that flag or by SMX_BENCH_LONG set to anything but "" or "0".
bool TakeLongRun(int& argc, char** argv);

// Runs every registered benchmark through `reporter` with the defaults for a
// shared machine: five repetitions in random order, aggregates only (the
// ratios use the median), each repetition at least kShortMinTime seconds, so
// that a program takes about a minute; with "--long" (TakeLongRun) at least
// the library's own half second. A benchmark's own MinTime wins, and so do
// flags given on the command line, which come later.
inline constexpr const char* kShortMinTime = "0.1";
void RunBenchmarks(int argc, char** argv, RatioReporter& reporter);

// The heading of the ratio lines; `note` (if any) follows it, e.g. the
// variant chosen at start-up.
void PrintRatioHeading(const std::string& note = "");

}  // namespace smx::bench

#endif  // SMX_BENCH_SUPPORT_BENCH_REPORT_H_
