// Test access to a handle's session key, so that a test can recompute the
// protection with the package's own SM3 and SM4. Only test programs include
// this; the product has no way to the key.
#ifndef SMX_TESTS_ZODKIT_SRC_ZOD_HANDLE_TEST_PEER_H_
#define SMX_TESTS_ZODKIT_SRC_ZOD_HANDLE_TEST_PEER_H_

#include <cstdint>
#include <span>

#include "ZODKit/Src/ZODHandle.h"

class ZODHandleTestPeer {
 public:
  static std::span<const uint8_t> SessionKey(const ZODHandle& handle) {
    return handle.m_pbyClientSessionKey.span();
  }
};

#endif  // SMX_TESTS_ZODKIT_SRC_ZOD_HANDLE_TEST_PEER_H_
