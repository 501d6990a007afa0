/*
 * Runs the argument parser over a table of argument lists and checks either the parsed options or
 * a fragment of the error text. Each row carries its own name, and the lambda passed to
 * INSTANTIATE_TEST_SUITE_P turns that name into the test name.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <vector>

namespace vantiro_app {
namespace {

using Command = Options::Command;

// Rows fill these fields in declaration order, so a row may stop after any field and the rest keep
// these defaults. Error rows stop after the third value and help rows after the fourth.
struct ParseCase {
  const char* name;
  std::vector<std::string_view> args;
  const char* error;  // null: parses; else part of the error
  Command command = Command::kOpen;
  std::vector<Browser> browsers = {};
  bool interactive = false;
  const char* manifest_dir = "";
  const char* host = "";
  std::vector<std::string> chromium_ids = {};
  std::vector<std::string> firefox_ids = {};
};

// Expected browser list when none is chosen, copied from kAllBrowsers in its order, because the
// parser's list is compared element by element.
const std::vector<Browser> kAll(kAllBrowsers.begin(), kAllBrowsers.end());

// The rows show the parser's rules. Repeated --browser values keep their first order without
// duplicates, and chrome names Google Chrome. --manifest-dir alone means Chromium and needs
// exactly one browser. Extension ids without --browser pick the browsers that read them: Chromium
// ids give Chromium and Chrome, and both kinds give all three. install must be the first argument.
// Arguments are read left to right, so whichever of an error or -h comes first decides the result.
const ParseCase kParseCases[] = {
    {"NoArguments", {}, nullptr, Command::kOpen, kAll},
    {"Interactive", {"--interactive"}, nullptr, Command::kOpen, kAll, true},
    {"OneBrowser", {"--browser", "firefox"}, nullptr, Command::kOpen, {Browser::kFirefox}},
    {"BrowserWithEquals", {"--browser=chrome"}, nullptr, Command::kOpen, {Browser::kGoogleChrome}},
    {"BrowsersRepeatedWithoutDuplicates",
     {"--browser", "firefox", "--browser", "chromium", "--browser=firefox"},
     nullptr,
     Command::kOpen,
     {Browser::kFirefox, Browser::kChromium}},
    {"BrowserAll", {"--browser", "all"}, nullptr, Command::kOpen, kAll},
    {"ManifestDirDefaultsToChromium",
     {"--manifest-dir", "/tmp/m"},
     nullptr,
     Command::kOpen,
     {Browser::kChromium},
     false,
     "/tmp/m"},
    {"ManifestDirWithFirefox",
     {"--manifest-dir=/tmp/m", "--browser", "firefox"},
     nullptr,
     Command::kOpen,
     {Browser::kFirefox},
     false,
     "/tmp/m"},
    {"Install", {"install"}, nullptr, Command::kInstall, kAll},
    {"InstallEverything",
     {"install", "--host", "/opt/VantiroExtension", "--browser", "chromium", "--chromium-extension-id", "a",
      "--chromium-extension-id=b", "--firefox-extension-id", "f@x"},
     nullptr,
     Command::kInstall,
     {Browser::kChromium},
     false,
     "",
     "/opt/VantiroExtension",
     {"a", "b"},
     {"f@x"}},
    // Ids without --browser select the browsers they belong to.
    {"InstallChromiumIdsOnly",
     {"install", "--chromium-extension-id", "a"},
     nullptr,
     Command::kInstall,
     {Browser::kChromium, Browser::kGoogleChrome},
     false,
     "",
     "",
     {"a"}},
    {"InstallFirefoxIdsOnly",
     {"install", "--firefox-extension-id", "f@x"},
     nullptr,
     Command::kInstall,
     {Browser::kFirefox},
     false,
     "",
     "",
     {},
     {"f@x"}},
    {"InstallBothKindsOfIds",
     {"install", "--firefox-extension-id", "f@x", "--chromium-extension-id", "a"},
     nullptr,
     Command::kInstall,
     kAll,
     false,
     "",
     "",
     {"a"},
     {"f@x"}},
    {"InstallFirefoxIdsIntoDirectory",
     {"install", "--manifest-dir", "/m", "--firefox-extension-id", "f@x"},
     nullptr,
     Command::kInstall,
     {Browser::kFirefox},
     false,
     "/m",
     "",
     {},
     {"f@x"}},
    {"InstallChromiumIdsIntoDirectory",
     {"install", "--manifest-dir", "/m", "--chromium-extension-id", "a"},
     nullptr,
     Command::kInstall,
     {Browser::kChromium},
     false,
     "/m",
     "",
     {"a"}},
    {"Help", {"--help"}, nullptr, Command::kHelp},
    {"ErrorBeforeHelp", {"install", "--bogus", "-h"}, "unknown option \"--bogus\""},
    {"HelpWins", {"install", "-h", "--bogus"}, nullptr, Command::kHelp},

    {"UnknownOption", {"--bogus"}, "unknown option \"--bogus\""},
    {"UnknownCommand", {"uninstall"}, "unexpected argument \"uninstall\""},
    {"InstallNotFirst", {"--interactive", "install"}, "\"install\" must come first"},
    {"UnknownBrowser", {"--browser", "safari"}, "unknown browser \"safari\""},
    {"MissingValue", {"--browser"}, "--browser needs a value"},
    {"EmptyValue", {"--manifest-dir="}, "--manifest-dir needs a non-empty value"},
    {"FlagWithValue", {"--interactive=yes"}, "--interactive takes no value"},
    {"HostWithoutInstall", {"--host", "/x"}, "--host applies only to install"},
    {"IdWithoutInstall", {"--chromium-extension-id", "a"}, "applies only to install"},
    {"InteractiveInstall", {"install", "--interactive"}, "--interactive does not apply to install"},
    {"ManifestDirWithAllBrowsers", {"--manifest-dir", "/m", "--browser", "all"}, "needs exactly one browser"},
    {"ManifestDirWithTwoBrowsers",
     {"install", "--manifest-dir", "/m", "--browser", "chrome", "--browser", "firefox"},
     "needs exactly one browser"},
    {"ControlCharactersAreEscaped", {"--\x1b[2J"}, "unknown option \"--\\u001b[2J\""},
};

class ParseCommandLineTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseCommandLineTest, Parse) {
  const ParseCase& c = GetParam();
  const ParsedCommandLine parsed = ParseCommandLine(c.args);
  // An error row passes when no options come back and the error contains the row's fragment, so
  // the wording may grow around it.
  if (c.error != nullptr) {
    EXPECT_FALSE(parsed.options.has_value());
    EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
    return;
  }
  ASSERT_TRUE(parsed.options.has_value()) << parsed.error;
  const Options& o = *parsed.options;
  EXPECT_EQ(o.command, c.command);
  // A help result is compared only by its command, so the remaining fields are checked only for
  // open and install.
  if (c.command == Command::kHelp) return;
  EXPECT_EQ(o.browsers, c.browsers);
  EXPECT_EQ(o.interactive, c.interactive);
  EXPECT_EQ(o.manifest_dir, c.manifest_dir);
  EXPECT_EQ(o.host, c.host);
  EXPECT_EQ(o.chromium_extension_ids, c.chromium_ids);
  EXPECT_EQ(o.firefox_extension_ids, c.firefox_ids);
}

INSTANTIATE_TEST_SUITE_P(Arguments, ParseCommandLineTest, ::testing::ValuesIn(kParseCases),
                         [](const ::testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vantiro_app
