#include "tests/libs_MAC/ZLogMACProj/config_path_seam.h"

#include <optional>
#include <string>

namespace {

std::optional<std::string>& Replacement() {
  static std::optional<std::string> path;
  return path;
}

}  // namespace

// The names ld's --wrap gives the facade's default path: its calls reach
// __wrap_zara_doza_default_config_path, and __real_... is the original.
extern "C" const char* __real_zara_doza_default_config_path(void);

extern "C" const char* __wrap_zara_doza_default_config_path(void) {
  const std::optional<std::string>& path = Replacement();
  return path.has_value() ? path->c_str() : __real_zara_doza_default_config_path();
}

namespace quzo_log::test {

void SetDefaultConfigPath(const char* path) {
  if (path != nullptr) {
    Replacement() = path;
  } else {
    Replacement().reset();
  }
}

}  // namespace quzo_log::test
