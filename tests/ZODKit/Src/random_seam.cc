#include "tests/ZODKit/Src/random_seam.h"

#include <atomic>

namespace {

std::atomic<zodkit::test::RandomBytesFunction> g_replacement{nullptr};

}  // namespace

// The names ld's --wrap gives the core's generator: calls of ZODRandomBytes
// reach __wrap_ZODRandomBytes, and __real_ZODRandomBytes is the original.
extern "C" int __real_ZODRandomBytes(unsigned char* buf, int num);

extern "C" int __wrap_ZODRandomBytes(unsigned char* buf, int num) {
  const zodkit::test::RandomBytesFunction replacement = g_replacement.load();
  return replacement != nullptr ? replacement(buf, num) : __real_ZODRandomBytes(buf, num);
}

namespace zodkit::test {

RandomBytesFunction SetRandomBytesFunction(RandomBytesFunction function) {
  return g_replacement.exchange(function);
}

}  // namespace zodkit::test
