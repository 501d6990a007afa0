// Making handles and collecting their text outputs, shared by the handle's
// output and customer-variant tests.
#ifndef SMX_TESTS_ZODKIT_SRC_ZOD_HANDLE_TEST_UTIL_H_
#define SMX_TESTS_ZODKIT_SRC_ZOD_HANDLE_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ZODKit/Src/ZODHandle.h"
#include "tests/ZODKit/Src/package_public_key.h"

namespace zodkit::test {

inline ByteVec BytesOf(const std::string& s) { return ByteVec(s.begin(), s.end()); }

// A usable handle given the server random `server_random` (Base64; none for
// nullptr) and then holding `value`.
inline std::unique_ptr<ZODHandle> NewHandle(const std::string& value, const char* server_random = nullptr) {
  auto handle = std::make_unique<ZODHandle>();
  EXPECT_TRUE(handle->IsUsable());
  if (server_random != nullptr) {
    EXPECT_EQ(handle->SetServerRandom(server_random), QUZO_OK);
  }
  if (!value.empty()) {
    EXPECT_EQ(
        handle->InsertCharacter(reinterpret_cast<const u8*>(value.data()), static_cast<int>(value.size())),
        QUZO_OK);
  }
  return handle;
}

// A text output and whether *out kept its sentinel.
struct TextOutput {
  QUZO_RESULT code;
  std::string text;
  bool untouched;
};

// Calls `call(&out)` with out pointing at a sentinel; takes (and frees) any
// text it hands out, whatever the code.
template <typename Call>
TextOutput CallForText(Call call) {
  static char sentinel = 0;
  char* out = &sentinel;
  TextOutput result{call(&out), {}, false};
  result.untouched = out == &sentinel;
  if (out != nullptr && out != &sentinel) {
    result.text = out;
    delete[] out;
  }
  return result;
}

}  // namespace zodkit::test

#endif  // SMX_TESTS_ZODKIT_SRC_ZOD_HANDLE_TEST_UTIL_H_
