// The host's wiping heap, linked into this test program as into the host:
// blocks are wiped whole, and every form of operator delete goes through it.
#include "extension/host/WipeOnFree.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>

namespace vantiro_host {
namespace {

TEST(WipeOnFreeTest, WipeBlockClearsEveryUsableByte) {
  for (const size_t size : {1, 24, 37, 4096}) {
    auto* block = static_cast<unsigned char*>(std::malloc(size));
    ASSERT_NE(block, nullptr);
    const size_t usable = malloc_usable_size(block);
    ASSERT_GE(usable, size);
    std::memset(block, 0xA5, usable);
    WipeBlock(block);
    for (size_t i = 0; i < usable; ++i) ASSERT_EQ(block[i], 0) << "size " << size << " byte " << i;
    std::free(block);
  }
  WipeBlock(nullptr);  // nothing to do
}

// Lets the pointer escape, so that the compiler may not drop the pair of
// new and delete around it.
void* volatile escaped = nullptr;
template <typename T>
T* Escape(T* p) {
  escaped = p;
  return p;
}

struct AlignedBytes {
  alignas(64) unsigned char bytes[100];
};

struct FormCase {
  const char* name;
  std::function<void()> allocate_and_release;
};

// Each form of new and delete a program can use releases through the wiping
// path: one block wiped per object.
TEST(WipeOnFreeTest, EveryFormOfDeleteWipes) {
  const FormCase cases[] = {
      {"scalar", [] { delete Escape(new int(7)); }},
      {"array", [] { delete[] Escape(new char[33]); }},
      {"nothrow", [] { ::operator delete(Escape(::operator new(16, std::nothrow)), std::nothrow); }},
      {"sized", [] { ::operator delete(Escape(::operator new(48)), 48); }},
      {"aligned",
       [] {
         auto* p = Escape(new AlignedBytes);
         EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
         delete p;
       }},
      {"aligned array", [] { delete[] Escape(new AlignedBytes[3]); }},
  };
  for (const FormCase& c : cases) {
    const uint64_t before = WipedBlockCount();
    c.allocate_and_release();
    EXPECT_EQ(WipedBlockCount() - before, 1u) << c.name;
  }
  // A string that outgrows its buffer releases the old buffers through it too.
  const uint64_t before = WipedBlockCount();
  {
    std::string grown;
    for (int i = 0; i < 200; ++i) grown.push_back('k');
  }
  EXPECT_GE(WipedBlockCount() - before, 3u);
}

TEST(WipeOnFreeTest, AllocationFailureFollowsTheStandard) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's malloc aborts on an impossible size instead of failing";
#endif
  EXPECT_THROW((void)::operator new(SIZE_MAX / 2), std::bad_alloc);
  EXPECT_EQ(::operator new(SIZE_MAX / 2, std::nothrow), nullptr);
}

}  // namespace
}  // namespace vantiro_host
