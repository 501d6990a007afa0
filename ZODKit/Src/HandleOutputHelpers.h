// Small helpers shared by the handle's output members (ZODHandleOutputs.cc,
// ZODHandleVariants.cc): the text form of outputs, the value read as text,
// and whether the handle holds a value or a server random.
#ifndef ZODKIT_SRC_HANDLE_OUTPUT_HELPERS_H_
#define ZODKIT_SRC_HANDLE_OUTPUT_HELPERS_H_

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "ZODKit/Src/ZODHandle.h"

namespace zodkit {

// A zero-terminated copy of `text` in a new[] char array, the form in which
// outputs leave the handle.
inline char* NewText(std::span<const uint8_t> text) {
  auto out = std::make_unique<char[]>(text.size() + 1);
  if (!text.empty()) std::memcpy(out.get(), text.data(), text.size());
  return out.release();
}

// The bytes of a text before its first zero byte (InsertCharacter refuses
// zero bytes, so normally all of them).
inline std::span<const uint8_t> TextBytes(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return bytes;  // an empty value has no storage at all
  const auto* end = static_cast<const uint8_t*>(std::memchr(bytes.data(), 0, bytes.size()));
  return bytes.first(end == nullptr ? bytes.size() : static_cast<size_t>(end - bytes.data()));
}

inline bool HasValue(const ZODHandle& handle) { return !handle.GetProtectedValue().empty(); }
inline bool HasServerRandom(const ZODHandle& handle) { return !handle.GetProtectedServerRandom().empty(); }

}  // namespace zodkit

#endif  // ZODKIT_SRC_HANDLE_OUTPUT_HELPERS_H_
