/*
 * Maps browser names to the Browser enum and finds the per-user folder where each selected browser
 * looks for its native-messaging host manifest. ProcessEnvironment gathers HOME, falling back to
 * the password database, and XDG_CONFIG_HOME as set. UserManifestDirectory turns that into one
 * folder per browser. ResolveManifestLocations either applies an override folder or collects those
 * per-user folders, and stops with a message at the first browser whose folder cannot be found.
 */
#include "app/Browser.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace vantiro_app {
namespace {

// Only a leading '/' counts, and an empty string is never absolute, so an unknown home stays
// unknown in every caller.
bool IsAbsolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string PasswordEntryHome() {
  // sysconf returns -1 when the limit is indeterminate; a fixed 16384-byte buffer is used then.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // Any failed lookup, a uid with no entry, or a missing or relative home directory gives an empty
  // string, which callers read as an unknown home.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || !IsAbsolute(found->pw_dir)) {
    return {};
  }
  return found->pw_dir;
}

}  // namespace

std::string_view BrowserName(Browser browser) {
  switch (browser) {
    case Browser::kChromium:
      return "chromium";
    case Browser::kGoogleChrome:
      return "chrome";
    case Browser::kFirefox:
      return "firefox";
  }
  return "unknown";
}

// Compares against BrowserName, so the two always agree. "all" is not a browser name here and
// gives none; the parser handles it separately.
std::optional<Browser> BrowserFromName(std::string_view name) {
  for (Browser browser : kAllBrowsers) {
    if (BrowserName(browser) == name) return browser;
  }
  return std::nullopt;
}

bool UsesAllowedOrigins(Browser browser) { return browser != Browser::kFirefox; }

Environment ProcessEnvironment() {
  Environment env;
  const char* home = std::getenv("HOME");
  // An empty or relative HOME is treated like an unset one.
  if (home != nullptr && IsAbsolute(home)) {
    env.home = home;
  } else {
    env.home = PasswordEntryHome();
  }
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // Kept verbatim even when relative or empty; UserManifestDirectory decides whether it counts.
  if (xdg != nullptr) env.xdg_config_home = xdg;
  return env;
}

std::optional<std::filesystem::path> UserManifestDirectory(Browser browser, const Environment& env) {
  std::filesystem::path config;
  // config stays empty when neither value is absolute. Firefox does not use it, so an absolute
  // HOME alone still resolves Firefox.
  if (IsAbsolute(env.xdg_config_home)) {
    config = env.xdg_config_home;
  } else if (IsAbsolute(env.home)) {
    config = std::filesystem::path(env.home) / ".config";
  }
  switch (browser) {
    case Browser::kChromium:
      if (config.empty()) return std::nullopt;
      return config / "chromium" / "NativeMessagingHosts";
    case Browser::kGoogleChrome:
      if (config.empty()) return std::nullopt;
      return config / "google-chrome" / "NativeMessagingHosts";
    case Browser::kFirefox:
      if (!IsAbsolute(env.home)) return std::nullopt;
      return std::filesystem::path(env.home) / ".mozilla" / "native-messaging-hosts";
  }
  return std::nullopt;
}

ManifestLocations ResolveManifestLocations(std::span<const Browser> browsers,
                                           const std::filesystem::path& directory_override,
                                           const Environment& env) {
  ManifestLocations result;
  for (Browser browser : browsers) {
    // The override is used for every browser in the list; ParseCommandLine allows --manifest-dir
    // only with exactly one browser.
    if (!directory_override.empty()) {
      result.locations.push_back(ManifestLocation{browser, directory_override});
      continue;
    }
    std::optional<std::filesystem::path> directory = UserManifestDirectory(browser, env);
    if (!directory.has_value()) {
      // All or nothing: folders already found are dropped, so callers see either every browser's
      // folder or only the problem.
      result.locations.clear();
      result.problem =
          "The home directory is unknown (HOME is not an absolute path and the user has no password entry), "
          "so "
          "the browsers' native-messaging host directories cannot be found.";
      return result;
    }
    result.locations.push_back(ManifestLocation{browser, std::move(*directory)});
  }
  return result;
}

std::filesystem::path ManifestFileName(std::string_view identifier) {
  // For example, "com.vantiro.extension" gives "com.vantiro.extension.json".
  return std::filesystem::path(std::string(identifier) + ".json");
}

}  // namespace vantiro_app
