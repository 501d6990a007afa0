// The browsers whose native-messaging hosts the application sets up, and
// where each looks for a user's host manifests on Linux.
#ifndef APP_BROWSER_H_
#define APP_BROWSER_H_

#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantiro_app {

enum class Browser { kChromium, kGoogleChrome, kFirefox };

inline constexpr std::array<Browser, 3> kAllBrowsers = {Browser::kChromium, Browser::kGoogleChrome,
                                                        Browser::kFirefox};

// The name used on the command line: "chromium", "chrome", "firefox".
std::string_view BrowserName(Browser browser);
std::optional<Browser> BrowserFromName(std::string_view name);

// Chromium-based browsers list the extensions allowed to start the host as
// origins ("allowed_origins"); Firefox lists extension ids
// ("allowed_extensions").
bool UsesAllowedOrigins(Browser browser);

// The parts of the process environment that locate the directories.
struct Environment {
  std::string home;             // absolute, or empty when unknown
  std::string xdg_config_home;  // as set, possibly empty
};

// Reads HOME and XDG_CONFIG_HOME. A HOME that is unset, empty or relative is
// replaced by the home directory of the user's password entry.
Environment ProcessEnvironment();

// The per-user manifest directory:
//   chromium  $XDG_CONFIG_HOME/chromium/NativeMessagingHosts
//   chrome    $XDG_CONFIG_HOME/google-chrome/NativeMessagingHosts
//   firefox   $HOME/.mozilla/native-messaging-hosts
// where XDG_CONFIG_HOME counts only when absolute (the XDG base-directory rules
// say to ignore a relative one) and defaults to $HOME/.config.
// None when the directory depends on an unknown home.
std::optional<std::filesystem::path> UserManifestDirectory(Browser browser, const Environment& env);

// "<identifier>.json", the name every browser looks for.
std::filesystem::path ManifestFileName(std::string_view identifier);

// Where one browser's manifest directory is.
struct ManifestLocation {
  Browser browser;
  std::filesystem::path directory;
};

struct ManifestLocations {
  std::vector<ManifestLocation> locations;
  std::string problem;  // set when a directory cannot be found; then no locations
};

// The directories of `browsers`: `directory_override` when not empty, else
// each browser's per-user directory.
ManifestLocations ResolveManifestLocations(std::span<const Browser> browsers,
                                           const std::filesystem::path& directory_override,
                                           const Environment& env);

}  // namespace vantiro_app

#endif  // APP_BROWSER_H_
