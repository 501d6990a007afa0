// Portable SM3 compression: plain C++, always built and always available.
#include "crypto/sm/sm3/sm3_compress.h"
#include "crypto/sm/sm3/sm3_compress_impl.h"

namespace smx::sm3 {

void CompressBlocksPortable(uint32_t state[8], const uint8_t* data, size_t num_blocks) {
  internal::CompressBlocksImpl(state, data, num_blocks);
}

}  // namespace smx::sm3
