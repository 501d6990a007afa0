// Threads compiling and searching through one engine at once: patterns set
// with the same text come out as one shared object, which any threads may
// search together (each search has a matcher of its own), and the engine's
// memory of patterns holds under concurrent compiling and forgetting. Also
// run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/InputPattern.h"

namespace vantiro_platform {
namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 300;

TEST(InputPatternThreadTest, SharedPatternsSearchedAtOnce) {
  IcuInputPatternEngine engine;
  const std::shared_ptr<const InputPattern> digits = engine.Compile("^[0-9]+$");
  std::vector<std::shared_ptr<const InputPattern>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &engine, &seen, &digits] {
      for (int i = 0; i < kRounds; ++i) {
        // One text all threads share, one each thread makes and drops.
        const std::shared_ptr<const InputPattern> shared = engine.Compile("^[0-9]+$");
        // Texts built by appending: GCC 12 at -O3 warns falsely (-Wrestrict)
        // on a literal + std::string temporary.
        const std::string number = std::to_string(t * kRounds + i);
        std::string own_text = "x";
        own_text += number;
        const std::shared_ptr<const InputPattern> own = engine.Compile(own_text);
        EXPECT_TRUE(shared->Search(std::to_string(i)));
        std::string letter_first = "a";
        letter_first += std::to_string(i);
        EXPECT_FALSE(shared->Search(letter_first));
        EXPECT_TRUE(digits->Search("42"));
        std::string upper_text = "X";
        upper_text += number;
        EXPECT_TRUE(own->Search(upper_text));
        // A search the budget stops, beside the others.
        if (i % 50 == 0) {
          EXPECT_FALSE(engine.Compile("(a+)+$")->Search(std::string(40, 'a') + "!"));
        }
        seen[t] = shared;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const auto& pattern : seen) {
    EXPECT_EQ(pattern, digits);
  }
}

}  // namespace
}  // namespace vantiro_platform
