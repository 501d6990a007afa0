// The host program's C++ heap wipes every block before it goes back to the
// allocator: typed characters pass through containers (the JSON parser's
// token buffer, strings that grow by reallocation, copies made while a reply
// is composed) whose old buffers would otherwise stay readable in freed
// memory. WipeOnFree.cc replaces the global operator new and delete; it is
// linked into the host program only.
#ifndef EXTENSION_HOST_WIPE_ON_FREE_H_
#define EXTENSION_HOST_WIPE_ON_FREE_H_

#include <cstdint>

namespace vantiro_host {

// Overwrites every usable byte of the live malloc block `block` (nothing for
// null).
void WipeBlock(void* block) noexcept;

// How many blocks operator delete has wiped in this process.
uint64_t WipedBlockCount() noexcept;

}  // namespace vantiro_host

#endif  // EXTENSION_HOST_WIPE_ON_FREE_H_
