/*
 * Replaces every form of the global operator new and delete so that each C++ heap block comes from
 * malloc or aligned_alloc and is overwritten with OPENSSL_cleanse over its whole usable size
 * before free gets it back. All new forms go through Allocate, which keeps the standard's retry
 * loop; the nothrow forms wrap it so bad_alloc becomes null. All delete forms go through Release,
 * which wipes, counts and frees.
 */
#include "extension/host/WipeOnFree.h"

#include <malloc.h>
#include <openssl/crypto.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace vantiro_host {
namespace {

// A tally read only by WipedBlockCount; relaxed order is enough because no other memory is
// published through it.
std::atomic<uint64_t> wiped_blocks{0};

// As the standard asks of operator new: retry through the new-handler, throw
// when there is none.
void* Allocate(std::size_t size, std::size_t alignment) {
  // A zero-byte request must still give a unique non-null pointer, and malloc(0) may return null,
  // which the loop would take as failure.
  if (size == 0) size = 1;
  for (;;) {
    void* block = nullptr;
    if (alignment <= alignof(std::max_align_t)) {
      block = std::malloc(size);
    } else {
      // aligned_alloc wants a multiple of the alignment.
      const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
      // If rounding wraps past SIZE_MAX, rounded ends below size and the request fails instead;
      // alignment 64 and size 100 round to 128.
      block = rounded >= size ? std::aligned_alloc(alignment, rounded) : nullptr;
    }
    if (block != nullptr) return block;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    // A handler that returns is taken to have freed memory, so the loop tries again.
    handler();
  }
}

void* AllocateNoThrow(std::size_t size, std::size_t alignment) noexcept {
  try {
    return Allocate(size, alignment);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void Release(void* block) noexcept {
  if (block == nullptr) return;
  // Wiped before free, while the block is still owned; the usable size also covers the chunk's
  // slack beyond what was asked, such as the rest behind a 1-byte request.
  WipeBlock(block);
  wiped_blocks.fetch_add(1, std::memory_order_relaxed);
  std::free(block);
}

constexpr std::size_t kDefault = alignof(std::max_align_t);

}  // namespace

void WipeBlock(void* block) noexcept {
  if (block != nullptr) OPENSSL_cleanse(block, malloc_usable_size(block));
}

uint64_t WipedBlockCount() noexcept { return wiped_blocks.load(std::memory_order_relaxed); }

}  // namespace vantiro_host

using vantiro_host::Allocate;
using vantiro_host::AllocateNoThrow;
using vantiro_host::kDefault;
using vantiro_host::Release;

void* operator new(std::size_t size) { return Allocate(size, kDefault); }
void* operator new[](std::size_t size) { return Allocate(size, kDefault); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return AllocateNoThrow(size, kDefault);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return AllocateNoThrow(size, kDefault);
}
void* operator new(std::size_t size, std::align_val_t al) {
  return Allocate(size, static_cast<std::size_t>(al));
}
void* operator new[](std::size_t size, std::align_val_t al) {
  return Allocate(size, static_cast<std::size_t>(al));
}
void* operator new(std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
  return AllocateNoThrow(size, static_cast<std::size_t>(al));
}
void* operator new[](std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
  return AllocateNoThrow(size, static_cast<std::size_t>(al));
}

// Size, alignment and nothrow arguments are ignored: free takes blocks from both malloc and
// aligned_alloc.
void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, std::size_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t) noexcept { Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete(void* block, std::align_val_t) noexcept { Release(block); }
void operator delete[](void* block, std::align_val_t) noexcept { Release(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { Release(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { Release(block); }
