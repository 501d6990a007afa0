// The command line of `vantiro`.
#ifndef APP_COMMAND_LINE_H_
#define APP_COMMAND_LINE_H_

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/Browser.h"

namespace vantiro_app {

struct Options {
  enum class Command { kOpen, kInstall, kHelp };
  Command command = Command::kOpen;
  bool interactive = false;
  std::vector<Browser> browsers;  // without repeats; never empty after parsing
  std::string manifest_dir;       // empty: each browser's per-user directory
  std::string host;               // empty: next to the vantiro executable
  std::vector<std::string> chromium_extension_ids;
  std::vector<std::string> firefox_extension_ids;
};

struct ParsedCommandLine {
  std::optional<Options> options;
  std::string error;  // set when options is empty
};

// Parses the arguments after the program name. Options take their value as
// the next argument or after '='.
ParsedCommandLine ParseCommandLine(std::span<const std::string_view> args);

// The text of `vantiro --help`.
std::string UsageText();

}  // namespace vantiro_app

#endif  // APP_COMMAND_LINE_H_
