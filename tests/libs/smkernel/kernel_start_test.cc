// Start and stop of the kernel: the state table, what a start makes
// available, restarts, and a start whose lock allocation fails.
#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/opensslv.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "libs/smkernel/SMKernel.h"
#include "libs/smkernel/SymmetricEncryption.h"
#include "libs_MAC/ZLogMACProj/zara_doza.h"
#include "tests/libs/smkernel/stock_crypto.h"
#include "tests/libs/smkernel/trace_recorder.h"

namespace {

using smkernel::test::ClearTraceRecords;
using smkernel::test::TraceRecords;

// The library's allocator is replaced before anything allocates, so that a
// test can make the lock arrays' allocations (the ones from th_lock.cc) fail.
std::atomic<bool> fail_lock_allocation{false};

void* TestMalloc(size_t num, const char* file, int) {
  if (fail_lock_allocation && file != nullptr && std::string_view(file).ends_with("th_lock.cc")) {
    return nullptr;
  }
  return std::malloc(num);
}
void* TestRealloc(void* p, size_t num, const char*, int) { return std::realloc(p, num); }
void TestFree(void* p, const char*, int) { std::free(p); }

const bool allocator_replaced = CRYPTO_set_mem_functions(TestMalloc, TestRealloc, TestFree) == 1;

std::string VersionLine() {
  char line[64];
  std::snprintf(line, sizeof(line), "OPENSSL_VERSION_NUMBER: 0x%08x",
                static_cast<unsigned>(OPENSSL_VERSION_NUMBER));
  return line;
}

class KernelStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(allocator_replaced) << "the library allocated before the test could replace its allocator";
    ASSERT_EQ(g_InitState, 0u);
    ClearTraceRecords();
  }
  void TearDown() override {
    fail_lock_allocation = false;
    EXPECT_EQ(SMKernelUninitialize(), QUZO_OK);
  }
};

TEST_F(KernelStartTest, StopBeforeStartSucceeds) {
  EXPECT_EQ(SMKernelUninitialize(), QUZO_OK);
  EXPECT_EQ(g_InitState, 0u);
  EXPECT_TRUE(TraceRecords().empty());
}

TEST_F(KernelStartTest, SecondStartOnlyTracesTheVersion) {
  ASSERT_EQ(SMKernelInitialize(), QUZO_OK);
  EXPECT_EQ(g_InitState, 2u);
  ASSERT_EQ(SMKernelInitialize(), QUZO_OK);
  EXPECT_EQ(g_InitState, 2u);

  const auto& records = TraceRecords();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].level, TRACE_INFO);
  EXPECT_EQ(records[0].text, VersionLine());
  EXPECT_EQ(records[1].level, TRACE_INFO);
  EXPECT_EQ(records[1].text, "SMKernelInitialize success!");
  EXPECT_EQ(records[2].level, TRACE_INFO);
  EXPECT_EQ(records[2].text, VersionLine());
}

TEST_F(KernelStartTest, StockAlgorithmsWorkAfterStart) {
  ASSERT_EQ(SMKernelInitialize(), QUZO_OK);
  smkernel::test::ExpectStockAlgorithmsWork();
}

TEST_F(KernelStartTest, StockAlgorithmsWorkAfterRestart) {
  ASSERT_EQ(SMKernelInitialize(), QUZO_OK);
  smkernel::test::ExpectStockAlgorithmsWork();
  ASSERT_EQ(SMKernelUninitialize(), QUZO_OK);
  EXPECT_EQ(g_InitState, 0u);
  ASSERT_EQ(SMKernelInitialize(), QUZO_OK);
  EXPECT_EQ(g_InitState, 2u);
  smkernel::test::ExpectStockAlgorithmsWork();
  ASSERT_EQ(SMKernelUninitialize(), QUZO_OK);
  ASSERT_EQ(SMKernelInitialize(), QUZO_OK);
  smkernel::test::ExpectStockAlgorithmsWork();
}

// Our provider answers SM3 by name after every start, also after a restart.
TEST_F(KernelStartTest, OurProviderAnswersAfterEveryStart) {
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(SMKernelInitialize(), QUZO_OK);
    EVP_MD* md = EVP_MD_fetch(nullptr, "SM3", nullptr);
    ASSERT_NE(md, nullptr) << round;
    EXPECT_STREQ(OSSL_PROVIDER_get0_name(EVP_MD_get0_provider(md)), "smx") << round;
    EVP_MD_free(md);
    ASSERT_EQ(SMKernelUninitialize(), QUZO_OK);
  }
}

// "legacy" is never loaded by the library on its own, so its availability
// shows exactly what start loaded and stop unloaded.
TEST_F(KernelStartTest, StopUnloadsWhatStartLoaded) {
  ASSERT_EQ(SMKernelInitialize(), QUZO_OK);
  EXPECT_EQ(OSSL_PROVIDER_available(nullptr, "legacy"), 1);
  ASSERT_EQ(SMKernelUninitialize(), QUZO_OK);
  EXPECT_EQ(OSSL_PROVIDER_available(nullptr, "legacy"), 0);
  ASSERT_EQ(SMKernelInitialize(), QUZO_OK);
  EXPECT_EQ(OSSL_PROVIDER_available(nullptr, "legacy"), 1);
}

// Between a stop and the next start the stock algorithms and the random
// generator keep working: a new field's handle draws its randoms before the
// kernel starts again.
TEST_F(KernelStartTest, StockAlgorithmsAndRandomWorkAfterStop) {
  ASSERT_EQ(SMKernelInitialize(), QUZO_OK);
  ASSERT_EQ(SMKernelUninitialize(), QUZO_OK);
  smkernel::test::ExpectStockAlgorithmsWork(/*with_legacy=*/false);
  unsigned char random[32];
  EXPECT_EQ(RAND_bytes(random, sizeof(random)), 1);
}

TEST_F(KernelStartTest, FailedLockAllocationFailsStartCleanly) {
  fail_lock_allocation = true;
  EXPECT_EQ(SMKernelInitialize(), QUZO_E_FAIL);
  EXPECT_EQ(g_InitState, 0u);
  EXPECT_EQ(OSSL_PROVIDER_available(nullptr, "legacy"), 0);

  const auto& records = TraceRecords();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].text, VersionLine());
  EXPECT_EQ(records[1].level, TRACE_ERROR);
  EXPECT_NE(records[1].text.find("](SMKernelInitialize -- CRYPTO_thread_setup)\t\t--Failed:(0xffffffff) "
                                 "[Reason:1 != nResult]\n"),
            std::string::npos)
      << records[1].text;

  // The failed start leaves the library no poorer than before it: "default"
  // is still there for the stock algorithms and the random generator.
  smkernel::test::ExpectStockAlgorithmsWork(/*with_legacy=*/false);
  unsigned char random[32];
  EXPECT_EQ(RAND_bytes(random, sizeof(random)), 1);

  // Nothing is left half-started: the next start succeeds in full.
  fail_lock_allocation = false;
  ASSERT_EQ(SMKernelInitialize(), QUZO_OK);
  smkernel::test::ExpectStockAlgorithmsWork();
}

// Checks, in a process whose module folder holds no "legacy", that start
// goes on without it and everything but RC4 keeps working, through a stop
// and a second start. Returns whether every check passed.
bool StartWithoutLegacyModule() {
  if (SMKernelInitialize() != QUZO_OK || g_InitState != 2u) {
    ADD_FAILURE() << "start failed";
    return false;
  }
  EXPECT_EQ(OSSL_PROVIDER_available(nullptr, "legacy"), 0);
  for (int round = 0; round < 2; ++round) {
    smkernel::test::ExpectStockAlgorithmsWork(/*with_legacy=*/false);
    unsigned char random[32];
    EXPECT_EQ(RAND_bytes(random, sizeof(random)), 1) << round;
    const u8 key[16] = {1, 2, 3};
    const u8 plain[5] = {'h', 'e', 'l', 'l', 'o'};
    u8* out = nullptr;
    int out_len = 0;
    EXPECT_EQ(SymEncrypt(NID_rc4, nullptr, key, sizeof(key), plain, sizeof(plain), &out, &out_len),
              QUZO_E_BAD_ALGID)
        << round;
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(SymDecrypt(NID_rc4, nullptr, key, sizeof(key), plain, sizeof(plain), &out, &out_len),
              QUZO_E_BAD_ALGID)
        << round;
    EXPECT_EQ(SMKernelUninitialize(), QUZO_OK);
    smkernel::test::ExpectStockAlgorithmsWork(/*with_legacy=*/false);
    EXPECT_EQ(RAND_bytes(random, sizeof(random)), 1) << round;
    EXPECT_EQ(SMKernelInitialize(), QUZO_OK) << round;
  }
  return !::testing::Test::HasFailure();
}

// The child process is a fresh run of this program (the "threadsafe" style
// re-executes it), so its library has loaded nothing before the start.
TEST(KernelStartWithoutLegacyTest, StartsWithoutRc4AndKeepsTheRest) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        char folder[] = "/tmp/smx-no-modules-XXXXXX";
        const bool made = mkdtemp(folder) != nullptr && setenv("OPENSSL_MODULES", folder, 1) == 0;
        const bool ok = made && StartWithoutLegacyModule();
        if (made) rmdir(folder);
        std::fflush(stdout);
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Calls on a given state, without a real start behind it.
enum class Call { kStart, kStop };

struct StateCase {
  const char* name;
  uint32_t state;
  Call call;
  QUZO_RESULT code;
  uint32_t state_after;
};

class KernelStateTest : public KernelStartTest, public ::testing::WithParamInterface<StateCase> {
 protected:
  void TearDown() override { g_InitState = 0; }
};

TEST_P(KernelStateTest, CallOnState) {
  const StateCase& c = GetParam();
  g_InitState = c.state;
  const QUZO_RESULT code = c.call == Call::kStart ? SMKernelInitialize() : SMKernelUninitialize();
  EXPECT_EQ(code, c.code);
  EXPECT_EQ(g_InitState, c.state_after);
  // Start traces the version line whatever the state, and nothing more here.
  const auto& records = TraceRecords();
  if (c.call == Call::kStart) {
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].text, VersionLine());
  } else {
    EXPECT_TRUE(records.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    States, KernelStateTest,
    ::testing::Values(StateCase{"StopWhenNotStarted", 0, Call::kStop, QUZO_OK, 0},
                      StateCase{"StartWhenStarting", 1, Call::kStart, QUZO_OK, 1},
                      StateCase{"StopWhenStarting", 1, Call::kStop, QUZO_E_FAIL, 1},
                      StateCase{"StartWhenReady", 2, Call::kStart, QUZO_OK, 2},
                      StateCase{"StartInUnknownState", 3, Call::kStart, QUZO_E_FAIL, 3},
                      StateCase{"StopInUnknownState", 3, Call::kStop, QUZO_E_FAIL, 3},
                      StateCase{"StartInLargestState", 0xFFFFFFFFu, Call::kStart, QUZO_E_FAIL, 0xFFFFFFFFu},
                      StateCase{"StopInLargestState", 0xFFFFFFFFu, Call::kStop, QUZO_E_FAIL, 0xFFFFFFFFu}),
    [](const ::testing::TestParamInfo<StateCase>& info) -> std::string { return info.param.name; });

}  // namespace
