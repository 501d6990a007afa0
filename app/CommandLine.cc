/*
 * Turns the arguments after the program name into Options or an error message, and supplies the
 * help text. A table lists each option, whether it takes a value and whether it belongs to the
 * default open command, to install, or to both. ParseCommandLine walks the arguments once against
 * that table and stops at the first error or at --help. It then fills in the default browser
 * selection and checks that --manifest-dir has exactly one browser.
 */
#include "app/CommandLine.h"

#include <algorithm>

#include "app/DisplayText.h"
#include "app/ExtensionIdentifier.h"
#include "app/HostManifest.h"

namespace vantiro_app {
namespace {

// The command an option may be used with; kBoth options are accepted by both open and install.
enum class Applies { kBoth, kOpen, kInstall };

struct OptionSpec {
  std::string_view name;
  bool takes_value;
  Applies applies;
};

// Every option the parser accepts; an argument starting with "--" whose name is not here is
// reported as unknown.
constexpr OptionSpec kOptionSpecs[] = {
    {"--browser", true, Applies::kBoth},
    {"--manifest-dir", true, Applies::kBoth},
    {"--interactive", false, Applies::kOpen},
    {"--host", true, Applies::kInstall},
    {"--chromium-extension-id", true, Applies::kInstall},
    {"--firefox-extension-id", true, Applies::kInstall},
};

const OptionSpec* FindOption(std::string_view name) {
  for (const OptionSpec& option : kOptionSpecs) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

// An error result carries no options, which is how callers tell it apart from success.
ParsedCommandLine Error(std::string message) { return ParsedCommandLine{std::nullopt, std::move(message)}; }

// Keeps each browser at its first position and ignores repeats. For example, "--browser chrome
// --browser all" gives chrome, chromium, firefox.
void AddBrowser(std::vector<Browser>& browsers, Browser browser) {
  if (std::find(browsers.begin(), browsers.end(), browser) == browsers.end()) browsers.push_back(browser);
}

}  // namespace

ParsedCommandLine ParseCommandLine(std::span<const std::string_view> args) {
  Options options;
  size_t i = 0;
  // "install" is recognised only as the first argument; anywhere else it is reported as an error
  // below.
  if (!args.empty() && args[0] == "install") {
    options.command = Options::Command::kInstall;
    i = 1;
  }
  bool browsers_given = false;
  for (; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // Help returns at once, with or without install, and the arguments after it are not examined.
    if (arg == "--help" || arg == "-h") {
      options.command = Options::Command::kHelp;
      return ParsedCommandLine{std::move(options), {}};
    }
    // For "--browser=firefox" the name is "--browser" and the value "firefox". Without '=', find
    // returns npos and substr keeps the whole argument as the name.
    const size_t equals = arg.find('=');
    const std::string_view name = arg.substr(0, equals);
    // Single-dash arguments and bare words never match the table.
    const OptionSpec* option = arg.starts_with("--") ? FindOption(name) : nullptr;
    if (option == nullptr) {
      if (arg == "install") return Error("\"install\" must come first");
      // For example, "-x" is an unknown option and "foo" an unexpected argument.
      return Error((arg.starts_with("-") ? "unknown option " : "unexpected argument ") + Quoted(arg));
    }
    // Because install must come first, the command is already settled when each option is checked
    // here.
    const bool installing = options.command == Options::Command::kInstall;
    if ((option->applies == Applies::kOpen && installing) ||
        (option->applies == Applies::kInstall && !installing)) {
      return Error(std::string(option->name) +
                   (installing ? " does not apply to install" : " applies only to install"));
    }
    std::string_view value;
    if (!option->takes_value) {
      // "--interactive=yes" is rejected rather than ignored.
      if (equals != std::string_view::npos) return Error(std::string(option->name) + " takes no value");
    } else if (equals != std::string_view::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      // The next argument is taken as the value even when it starts with "--". For example,
      // "--host --browser" sets the host to "--browser".
      value = args[++i];
    } else {
      return Error(std::string(option->name) + " needs a value");
    }
    // Rejects both "--host=" and an empty next argument.
    if (option->takes_value && value.empty())
      return Error(std::string(option->name) + " needs a non-empty value");

    if (option->name == "--browser") {
      browsers_given = true;
      if (value == "all") {
        for (Browser browser : kAllBrowsers) AddBrowser(options.browsers, browser);
      } else if (std::optional<Browser> browser = BrowserFromName(value)) {
        AddBrowser(options.browsers, *browser);
      } else {
        return Error("unknown browser " + Quoted(value) + " (chromium, chrome, firefox or all)");
      }
    } else if (option->name == "--manifest-dir") {
      // --manifest-dir and --host keep only their last value, while the extension id options
      // accumulate, repeats included.
      options.manifest_dir.assign(value);
    } else if (option->name == "--interactive") {
      options.interactive = true;
    } else if (option->name == "--host") {
      options.host.assign(value);
    } else if (option->name == "--chromium-extension-id") {
      options.chromium_extension_ids.emplace_back(value);
    } else if (option->name == "--firefox-extension-id") {
      options.firefox_extension_ids.emplace_back(value);
    }
  }

  // Runs only when no --browser was given, so an explicit selection is never widened or narrowed
  // by the ids.
  if (!browsers_given) {
    // Extension ids select the browser kinds they belong to: a manifest
    // written for another kind would hold only the placeholder and fail the
    // check. Without ids, every browser (or chromium for one directory).
    const bool chromium_ids = !options.chromium_extension_ids.empty();
    const bool firefox_ids = !options.firefox_extension_ids.empty();
    const bool by_ids = chromium_ids || firefox_ids;
    if (!options.manifest_dir.empty()) {
      // One directory holds one manifest of one browser's kind.
      options.browsers.push_back(by_ids && !chromium_ids ? Browser::kFirefox : Browser::kChromium);
    } else {
      for (Browser browser : kAllBrowsers) {
        // Chromium and Chrome share the Chromium ids. For example, only --firefox-extension-id
        // selects Firefox alone, and no ids select all three.
        const bool has_ids = UsesAllowedOrigins(browser) ? chromium_ids : firefox_ids;
        if (!by_ids || has_ids) options.browsers.push_back(browser);
      }
    }
  }
  // The default branch above always yields one browser, so this fails only when --browser named
  // several browsers together with --manifest-dir.
  if (!options.manifest_dir.empty() && options.browsers.size() != 1) {
    return Error("--manifest-dir needs exactly one browser");
  }
  return ParsedCommandLine{std::move(options), {}};
}

std::string UsageText() {
  // Built from kExtensionIdentifier, like ManifestFileName, so the help names the same file that
  // is checked and written.
  const std::string file = std::string(kExtensionIdentifier) + ".json";
  return "Usage: vantiro [--interactive] [--browser NAME]... [--manifest-dir DIR]\n"
         "       vantiro install [--host PATH] [--browser NAME]... [--manifest-dir DIR]\n"
         "                       [--chromium-extension-id ID]... [--firefox-extension-id ID]...\n"
         "       vantiro --help\n"
         "\n"
         "Without a command, vantiro shows its label \"Vantiro\" and opens the extension's\n"
         "preferences: it checks that the native-messaging host manifest\n"
         "\"" +
         file +
         "\" is installed for the selected browsers and names an\n"
         "executable host program. It then prints the instructions, or what is wrong, and\n"
         "exits. The check succeeds when at least one selected browser has a correct\n"
         "manifest and none has a manifest that is present but unusable (not JSON, another\n"
         "host's name, a missing or non-executable host program, a host program or manifest\n"
         "other users could change or replace, no allowed extension, the install\n"
         "placeholder). Browsers without a manifest are otherwise ignored.\n"
         "\n"
         "install writes that manifest for each selected browser. The write is atomic (a\n"
         "temporary file in the same directory, renamed into place), creates missing\n"
         "directories and leaves an identical manifest untouched. It prints\n"
         "\"written: FILE\" or \"unchanged: FILE\" for each browser.\n"
         "\n"
         "Options:\n"
         "  --browser NAME       chromium, chrome, firefox or all; repeat to select several.\n"
         "                       Default: all, or chromium with --manifest-dir; for\n"
         "                       install with extension ids, the browsers of those ids.\n"
         "  --manifest-dir DIR   use DIR instead of the browser's own directory (for tests\n"
         "                       and packaging); needs exactly one browser.\n"
         "  --interactive        after showing the label, read commands from standard input,\n"
         "                       one per line: \"open\" opens the preferences (again),\n"
         "                       \"close\" ends the program, as does the end of input.\n"
         "  --host PATH          install: the host program (default: VantiroExtension in\n"
         "                       the directory of the vantiro executable). It must exist\n"
         "                       and be executable; a relative PATH is made absolute.\n"
         "                       Neither it nor any folder on its path may be writable by\n"
         "                       group or others (a sticky folder such as /tmp counts as\n"
         "                       safe for entries of yours or root's) or belong to another\n"
         "                       user than you or root; the same holds for the manifest's\n"
         "                       folders.\n"
         "  --chromium-extension-id ID\n"
         "                       install: allow this Chromium/Chrome extension (32 letters\n"
         "                       a-p) to start the host; repeatable. Without it an existing\n"
         "                       manifest keeps the extensions it allows (only the host\n"
         "                       program changes), and a new one allows\n"
         "                       \"chrome-extension://" +
         std::string(kChromiumExtensionIdPlaceholder) +
         "/\",\n"
         "                       a placeholder for the package installer to replace.\n"
         "  --firefox-extension-id ID\n"
         "                       install: the same for Firefox (name@example.org or\n"
         "                       {GUID}); placeholder \"" +
         std::string(kFirefoxExtensionIdPlaceholder) +
         "\".\n"
         "  -h, --help           show this text.\n"
         "\n"
         "Manifest directories (XDG_CONFIG_HOME defaults to ~/.config):\n"
         "  chromium  $XDG_CONFIG_HOME/chromium/NativeMessagingHosts\n"
         "  chrome    $XDG_CONFIG_HOME/google-chrome/NativeMessagingHosts\n"
         "  firefox   ~/.mozilla/native-messaging-hosts\n"
         "\n"
         "Exit status: 0 on success, 1 on failure (interactive: of the last answer),\n"
         "2 on a usage error.\n";
}

}  // namespace vantiro_app
