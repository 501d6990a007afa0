// Threads tracing at once through one started facade: every record arrives
// whole and exactly once (the library serialises the writes). Also run under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "libs_MAC/ZLogMACProj/zara_doza.h"
#include "tests/libs_MAC/ZLogMACProj/log_test_util.h"

namespace quzo_log::test {
namespace {

constexpr int kThreads = 4;
constexpr int kRecordsPerThread = 300;

TEST(ZaraDozaThreadTest, ConcurrentTracesArriveWhole) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string log = dir / "trace.log";
  WriteFile(dir / "threads.conf", FileConfig(log));
  ASSERT_EQ(zara_doza_init_with_config_name((dir / "threads.conf").c_str()), 0);

  // A long text makes a torn write visible.
  const std::string padding(500, '.');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &padding] {
      for (int i = 0; i < kRecordsPerThread; ++i) {
        EXPECT_EQ(TRACE(TRACE_INFO, "thread %d record %d %s", t, i, padding.c_str()), 0);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  zara_doza_fini();

  std::map<std::string, int> seen;
  for (const std::string& line : ReadLines(log)) ++seen[line];
  ASSERT_EQ(seen.size(), static_cast<size_t>(kThreads * kRecordsPerThread));
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kRecordsPerThread; ++i) {
      const std::string line = "INFO|zara_doza.cc|301|TRACE|thread " + std::to_string(t) + " record " +
                               std::to_string(i) + " " + padding;
      EXPECT_EQ(seen[line], 1) << line;
    }
  }
}

}  // namespace
}  // namespace quzo_log::test
