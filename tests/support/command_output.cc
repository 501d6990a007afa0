/*
 * Runs a command through popen and gathers its standard output in 256-byte reads until end of
 * stream; a nonzero pclose status discards everything read.
 */
#include "tests/support/command_output.h"

#include <cstdio>

namespace smx::test {

std::optional<std::string> CommandOutput(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char chunk[256];
  size_t got = 0;
  while ((got = fread(chunk, 1, sizeof(chunk), pipe)) > 0) out.append(chunk, got);
  if (pclose(pipe) != 0) return std::nullopt;
  return out;
}

}  // namespace smx::test
