// Secure keyboard entry for tests: records every call, in order, and does
// nothing else, so a test can count how often each was asked for.
#ifndef PLATFORM_RECORDING_SECURE_INPUT_H_
#define PLATFORM_RECORDING_SECURE_INPUT_H_

#include <cstddef>
#include <vector>

#include "platform/SecureInput.h"

namespace vantiro_platform {

class RecordingSecureInput final : public SecureInput {
 public:
  enum class Call { kEnable, kDisable };

  void Enable() override { calls.push_back(Call::kEnable); }
  void Disable() override { calls.push_back(Call::kDisable); }

  size_t num_enables() const { return Count(Call::kEnable); }
  size_t num_disables() const { return Count(Call::kDisable); }

  std::vector<Call> calls;

 private:
  size_t Count(Call which) const {
    size_t n = 0;
    for (Call c : calls) {
      n += c == which ? 1 : 0;
    }
    return n;
  }
};

}  // namespace vantiro_platform

#endif  // PLATFORM_RECORDING_SECURE_INPUT_H_
