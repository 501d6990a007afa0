// The standard output of a shell command, for tests that compare with an
// independent program (python3, openssl, sh, secret-tool).
#ifndef SMX_TESTS_SUPPORT_COMMAND_OUTPUT_H_
#define SMX_TESTS_SUPPORT_COMMAND_OUTPUT_H_

#include <optional>
#include <string>

namespace smx::test {

// What `command` (run by /bin/sh) wrote to its standard output, or nullopt
// when it could not be started or exited with a status other than 0.
std::optional<std::string> CommandOutput(const std::string& command);

}  // namespace smx::test

#endif  // SMX_TESTS_SUPPORT_COMMAND_OUTPUT_H_
