// The flat interface used from many threads at once: handles made, used and
// released concurrently, calls on one shared handle, and a handle released
// while other threads still call it. Also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "ZODKit/Src/ZODHandleRegistry.h"
#include "ZODKit/Src/ZODKit.h"
#include "libs/smkernel/SMKernel.h"

namespace {

constexpr int kNumThreads = 8;

void RunThreads(int num_threads, const std::function<void(int)>& body) {
  std::vector<std::thread> threads;
  for (int t = 0; t < num_threads; ++t) threads.emplace_back(body, t);
  for (std::thread& thread : threads) thread.join();
}

// Each thread makes, types into and releases its own handles, and tries the
// handles other threads released: those must stay invalid. The kernel starts
// and stops as the number of live handles passes through zero.
TEST(FlatInterfaceThreadTest, HandlesMadeAndReleasedConcurrently) {
  constexpr int kRounds = 40;
  std::vector<std::atomic<void*>> last_released(kNumThreads);
  std::atomic<int> failures{0};
  RunThreads(kNumThreads, [&](int t) {
    const unsigned char typed[] = {'a', 'b', 'c'};
    for (int round = 0; round < kRounds; ++round) {
      void* handle = nullptr;
      if (InitializeZODHandle(&handle) != QUZO_OK) {
        ++failures;
        continue;
      }
      int length = -1;
      if (InsertCharacter(handle, typed, 3) != QUZO_OK ||
          GetInputCharacterLength(handle, &length) != QUZO_OK || length != 3) {
        ++failures;
      }
      void* other = last_released[(t + 1) % kNumThreads].load();
      if (other != nullptr && InsertCharacter(other, typed, 1) != ZOD_E_INVALID_HANDLE) ++failures;
      if (UninitializeZODHadle(handle) != QUZO_OK) ++failures;
      last_released[t].store(handle);
    }
  });
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(GetZODHandleCounter(), 0u);
  EXPECT_EQ(g_InitState, 0u);
}

// Calls on one handle from many threads run one at a time: no keystroke is
// lost.
TEST(FlatInterfaceThreadTest, CallsOnOneHandleAreSerialised) {
  constexpr int kInserts = 25;
  void* shared = nullptr;
  ASSERT_EQ(InitializeZODHandle(&shared), QUZO_OK);
  std::atomic<int> failures{0};
  RunThreads(kNumThreads, [&](int) {
    const unsigned char byte = 'z';
    for (int i = 0; i < kInserts; ++i) {
      if (InsertCharacter(shared, &byte, 1) != QUZO_OK) ++failures;
      int length = 0;
      if (GetInputCharacterLength(shared, &length) != QUZO_OK) ++failures;
    }
  });
  EXPECT_EQ(failures.load(), 0);
  int length = 0;
  ASSERT_EQ(GetInputCharacterLength(shared, &length), QUZO_OK);
  EXPECT_EQ(length, kNumThreads * kInserts);
  EXPECT_EQ(UninitializeZODHadle(shared), QUZO_OK);
}

// A handle released while other threads call it: each call either runs on
// the live handle or gets ZOD_E_INVALID_HANDLE, and exactly one release
// succeeds.
TEST(FlatInterfaceThreadTest, ReleaseWhileOthersCall) {
  void* keeper = nullptr;
  ASSERT_EQ(InitializeZODHandle(&keeper), QUZO_OK);
  for (int round = 0; round < 10; ++round) {
    void* doomed = nullptr;
    ASSERT_EQ(InitializeZODHandle(&doomed), QUZO_OK);
    std::atomic<int> releases{0};
    std::atomic<int> unexpected{0};
    RunThreads(kNumThreads, [&](int t) {
      const unsigned char byte = 'q';
      for (int i = 0; i < 20; ++i) {
        if (t % 4 == 0 && i == 10) {
          const QUZO_RESULT r = UninitializeZODHadle(doomed);
          if (r == QUZO_OK) {
            ++releases;
          } else if (r != ZOD_E_INVALID_HANDLE) {
            ++unexpected;
          }
        }
        const QUZO_RESULT r = InsertCharacter(doomed, &byte, 1);
        if (r != QUZO_OK && r != ZOD_E_INVALID_HANDLE) ++unexpected;
        unsigned char match = 0;
        const QUZO_RESULT m = CheckInputValueMatch(doomed, keeper, &match);
        if (m != QUZO_OK && m != ZOD_E_INVALID_HANDLE && m != ZOD_E_NO_VALUE) ++unexpected;
      }
    });
    EXPECT_EQ(releases.load(), 1) << round;
    EXPECT_EQ(unexpected.load(), 0) << round;
  }
  EXPECT_EQ(GetZODHandleCounter(), 1u);
  EXPECT_EQ(UninitializeZODHadle(keeper), QUZO_OK);
}

}  // namespace
