// The flat interface when memory runs out. Each flat function holds the one
// exception guard of its call: an allocation that fails anywhere beneath it,
// deep in a handle's members or in the kernel's C++ layer, gives the generic
// failure code and one trace line naming the function the caller called, and
// the handle keeps what it held.
//
// This program replaces the global operator new with one that can be told to
// fail the n-th allocation from now, and records the trace lines itself
// (linked with --wrap=TRACE); nothing fails while a line is recorded.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "ZODKit/Src/ZODKit.h"
#include "ZODKit/Src/ZODKitVariants.h"
#include "libs_MAC/ZLogMACProj/zara_doza.h"

namespace {

// Allocations to go before the one that fails; 0 when none is to fail.
thread_local long allocations_until_failure = 0;
thread_local bool failure_injected = false;
thread_local bool recording_trace = false;

void* Allocate(std::size_t size) {
  if (!recording_trace && allocations_until_failure > 0 && --allocations_until_failure == 0) {
    failure_injected = true;
    throw std::bad_alloc();
  }
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

void* AllocateNoThrow(std::size_t size) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Makes the n-th allocation from now fail (n >= 1).
void FailAllocation(long n) {
  allocations_until_failure = n;
  failure_injected = false;
}

// Stops injecting; returns whether a failure was injected.
bool StopFailing() {
  allocations_until_failure = 0;
  return failure_injected;
}

std::vector<std::string>& TraceLines() {
  static std::vector<std::string> lines;
  return lines;
}

}  // namespace

// Every form, so that each block is released by the allocator that made it
// (AddressSanitizer checks the pairs).
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return AllocateNoThrow(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return AllocateNoThrow(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

// Logging reads as on, so the core composes its lines; it writes each as the
// argument of "%s".
extern "C" int __wrap_zara_doza_is_on(void);
extern "C" int __wrap_zara_doza_is_on(void) { return 1; }

extern "C" int __wrap_TRACE(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
extern "C" int __wrap_TRACE(int /*level*/, const char* format, ...) {
  recording_trace = true;
  va_list args;
  va_start(args, format);
  char line[1024];
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  TraceLines().emplace_back(line);
  recording_trace = false;
  return QUZO_LOG_E_NOT_INITIALIZED;
}

namespace {

constexpr unsigned char kValue[] = {'p', 'w', '1', '2'};
constexpr char kServerRandom[] = "AAECAwQFBgcICQoLDA0ODw==";  // 00 01 ... 0f
constexpr char kHexServerRandom[] = "000102030405060708090a0b0c0d0e0f";

// A handle holding kValue and a server random.
void* NewHandle() {
  void* handle = nullptr;
  EXPECT_EQ(InitializeZODHandle(&handle), QUZO_OK);
  EXPECT_EQ(InsertCharacter(handle, kValue, sizeof(kValue)), QUZO_OK);
  EXPECT_EQ(SetServerRandom(handle, kServerRandom), QUZO_OK);
  return handle;
}

// An encrypted output, released when it was made.
QUZO_RESULT EncryptedValue(void* handle, int cipher_type, int output_type) {
  char* out = nullptr;
  const QUZO_RESULT result = GetEncryptedValue(handle, cipher_type, output_type, &out);
  delete[] out;
  return result;
}

// A text output of a variant function, released when it was made.
template <typename Call>
QUZO_RESULT TextOutput(Call call) {
  char* out = nullptr;
  const QUZO_RESULT result = call(&out);
  delete[] out;
  return result;
}

struct OutOfMemoryCase {
  const char* function;
  // Calls `function` on `handle`; `twin` holds the same value.
  QUZO_RESULT (*call)(void* handle, void* twin);
  // Whether a failure leaves no server random (SetServerRandom's rule).
  bool clears_server_random;
};

const OutOfMemoryCase kOutOfMemoryCases[] = {
    {"InsertCharacter", [](void* h, void*) { return InsertCharacter(h, kValue, 1); }, false},
    {"DeleteCharacter", [](void* h, void*) { return DeleteCharacter(h); }, false},
    {"SetServerRandom", [](void* h, void*) { return SetServerRandom(h, kServerRandom); }, true},
    {"SetHexServerRandom", [](void* h, void*) { return SetHexServerRandom(h, kHexServerRandom); }, true},
    // SM4 over the value, 3DES over the Base64 of its SHA-1.
    {"GetEncryptedValue", [](void* h, void*) { return EncryptedValue(h, 1, 1); }, false},
    {"GetEncryptedValue", [](void* h, void*) { return EncryptedValue(h, 0, 2); }, false},
    {"CheckInputValueMatch",
     [](void* h, void* twin) {
       unsigned char match = 0;
       return CheckInputValueMatch(twin, h, &match);
     },
     false},
    {"TMP_CheckInputValueMatch",
     [](void* h, void* twin) {
       unsigned char match = 0;
       return TMP_CheckInputValueMatch(twin, h, &match);
     },
     false},
    {"GetCipherAttributes",
     [](void* h, void*) {
       int attributes[8] = {};
       return GetCipherAttributes(h, attributes, 8);
     },
     false},
    // The customer variants. Those that go through the core's hex and SM2
    // helpers (keys in hex, the salted hash's hex text) are not here: those
    // helpers hold guards of their own, so a failed allocation there is
    // their QUZO_E_FAIL, passed up as a step failure.
    {"Morv_isValid",
     [](void* h, void*) {
       const QUZO_RESULT verdict = Morv_isValid(h, "21111|10111", 0);
       return verdict == 1 ? QUZO_OK : verdict;
     },
     false},
    {"Morv_GetSrcValue",
     [](void* h, void*) {
       unsigned char* value = nullptr;
       int len = 0;
       const QUZO_RESULT result = Morv_GetSrcValue(h, &value, &len);
       delete[] value;
       return result;
     },
     false},
    {"Runo_SetServerRandom", [](void* h, void*) { return Runo_SetServerRandom(h, "server-random-text"); },
     true},
    {"Runo_GetPasswordStrength",
     [](void* h, void*) {
       int strength = 0;
       return Runo_GetPasswordStrength(h, &strength);
     },
     false},
    {"Dux_GetDeviceInfoSM2EncryptedValue",
     [](void* h, void*) {
       return TextOutput(
           [&](char** out) { return Dux_GetDeviceInfoSM2EncryptedValue(h, nullptr, "info", out); });
     },
     false},
};

class FlatOutOfMemoryTest : public ::testing::TestWithParam<OutOfMemoryCase> {
 protected:
  // One handle lives throughout, so the kernel is not stopped and started
  // again between attempts.
  static void SetUpTestSuite() { ASSERT_EQ(InitializeZODHandle(&keeper_), QUZO_OK); }
  static void TearDownTestSuite() { EXPECT_EQ(UninitializeZODHadle(keeper_), QUZO_OK); }
  static inline void* keeper_ = nullptr;
};

TEST_P(FlatOutOfMemoryTest, EveryFailedAllocationReachesTheFlatFunctionsGuard) {
  const OutOfMemoryCase& c = GetParam();
  const std::string guard_line = std::string(c.function) + " - Unexpected exception failed(0xffffffff)";
  long num_failed = 0;
  // Fails the first allocation of the call, then the second, and so on,
  // until the call runs through without reaching the failing one.
  for (long n = 1;; ++n) {
    ASSERT_LT(n, 100000) << "the call never completes";
    void* handle = NewHandle();
    void* twin = NewHandle();
    TraceLines().clear();
    FailAllocation(n);
    const QUZO_RESULT result = c.call(handle, twin);
    const bool injected = StopFailing();
    if (!injected) {
      EXPECT_EQ(result, QUZO_OK);
      EXPECT_EQ(UninitializeZODHadle(handle), QUZO_OK);
      EXPECT_EQ(UninitializeZODHadle(twin), QUZO_OK);
      break;
    }
    ++num_failed;
    EXPECT_EQ(result, QUZO_E_FAIL) << "allocation " << n;
    size_t num_guard_lines = 0;
    for (const std::string& line : TraceLines()) {
      if (line.find("Unexpected exception") != std::string::npos) {
        ++num_guard_lines;
        EXPECT_EQ(line, guard_line) << "allocation " << n;
      }
    }
    EXPECT_EQ(num_guard_lines, 1u) << "allocation " << n;
    ASSERT_FALSE(TraceLines().empty());
    EXPECT_EQ(TraceLines().back(), guard_line) << "allocation " << n;

    // The value is what it was, and the server random is as the rule says.
    int length = 0;
    EXPECT_EQ(GetInputCharacterLength(handle, &length), QUZO_OK);
    EXPECT_EQ(length, static_cast<int>(sizeof(kValue)));
    unsigned char match = 0;
    EXPECT_EQ(TMP_CheckInputValueMatch(twin, handle, &match), QUZO_OK);
    EXPECT_EQ(match, 1) << "allocation " << n;
    EXPECT_EQ(EncryptedValue(handle, 1, 1), c.clears_server_random ? ZOD_E_NO_SERVER_RANDOM : QUZO_OK)
        << "allocation " << n;
    EXPECT_EQ(UninitializeZODHadle(handle), QUZO_OK);
    EXPECT_EQ(UninitializeZODHadle(twin), QUZO_OK);
  }
  EXPECT_GT(num_failed, 0) << "the call allocates nothing";
}

INSTANTIATE_TEST_SUITE_P(Calls, FlatOutOfMemoryTest, ::testing::ValuesIn(kOutOfMemoryCases),
                         [](const ::testing::TestParamInfo<OutOfMemoryCase>& info) {
                           return std::string(info.param.function) + "_" + std::to_string(info.index);
                         });

}  // namespace
