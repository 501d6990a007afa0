// The program: builds the window, its controller and the application
// object, then runs one request or the interactive loop.
#ifndef APP_APPLICATION_MAIN_H_
#define APP_APPLICATION_MAIN_H_

#include <filesystem>
#include <istream>
#include <ostream>
#include <span>
#include <string_view>

#include "app/Browser.h"

namespace vantiro_app {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// Longest interactive command line kept; the rest of a longer line is
// dropped, so a line without end cannot exhaust memory.
inline constexpr size_t kMaxCommandLen = 256;

// What the program takes from its process.
struct ProgramContext {
  std::istream& in;
  std::ostream& out;  // the label, and install's report
  std::ostream& err;  // usage errors, install failures, unknown commands
  Environment env;
  std::filesystem::path program_directory;  // where VantiroExtension is looked for; may be empty
};

// Runs `vantiro` with the arguments after the program name and returns the
// exit status. Throws nothing.
int RunVantiro(std::span<const std::string_view> args, const ProgramContext& context);

// Runs `vantiro` on the process's arguments, streams and environment.
int ApplicationMain(int argc, char** argv);

}  // namespace vantiro_app

#endif  // APP_APPLICATION_MAIN_H_
