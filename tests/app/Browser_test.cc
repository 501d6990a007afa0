/*
 * Checks how the user-level native-messaging manifest folder is chosen for each browser from a
 * home folder and a config folder. It also checks how a list of browsers becomes manifest
 * locations, and that browser names convert both ways.
 */
#include "app/Browser.h"

#include <gtest/gtest.h>

namespace vantiro_app {
namespace {

// As the expected paths show, the first Environment value acts as the home folder and the second
// as the XDG config folder. An empty or relative value counts as unknown.
struct DirectoryCase {
  const char* name;
  Environment env;
  Browser browser;
  const char* expected;  // null: no directory
};

// Chromium and Chrome prefer an absolute config folder and fall back to home/.config. Firefox uses
// home/.mozilla even when a config folder is set. For example, {"", "/cfg"} gives
// /cfg/chromium/NativeMessagingHosts for Chromium but no folder for Firefox.
const DirectoryCase kDirectoryCases[] = {
    {"ChromiumUnderHome",
     {"/home/u", ""},
     Browser::kChromium,
     "/home/u/.config/chromium/NativeMessagingHosts"},
    {"ChromeUnderHome",
     {"/home/u", ""},
     Browser::kGoogleChrome,
     "/home/u/.config/google-chrome/NativeMessagingHosts"},
    {"FirefoxUnderHome", {"/home/u", ""}, Browser::kFirefox, "/home/u/.mozilla/native-messaging-hosts"},
    {"ChromiumUnderXdg", {"/home/u", "/cfg"}, Browser::kChromium, "/cfg/chromium/NativeMessagingHosts"},
    {"ChromeUnderXdg",
     {"/home/u", "/cfg"},
     Browser::kGoogleChrome,
     "/cfg/google-chrome/NativeMessagingHosts"},
    {"FirefoxIgnoresXdg", {"/home/u", "/cfg"}, Browser::kFirefox, "/home/u/.mozilla/native-messaging-hosts"},
    {"RelativeXdgIsIgnored",
     {"/home/u", "cfg"},
     Browser::kChromium,
     "/home/u/.config/chromium/NativeMessagingHosts"},
    {"XdgWithoutHome", {"", "/cfg"}, Browser::kChromium, "/cfg/chromium/NativeMessagingHosts"},
    {"FirefoxWithoutHome", {"", "/cfg"}, Browser::kFirefox, nullptr},
    {"RelativeHome", {"home/u", ""}, Browser::kFirefox, nullptr},
    {"NothingKnown", {"", ""}, Browser::kGoogleChrome, nullptr},
};

class UserManifestDirectoryTest : public ::testing::TestWithParam<DirectoryCase> {};

TEST_P(UserManifestDirectoryTest, Directory) {
  const DirectoryCase& c = GetParam();
  const std::optional<std::filesystem::path> directory = UserManifestDirectory(c.browser, c.env);
  if (c.expected == nullptr) {
    // The text after << is built only when the expectation fails, which is when the optional holds
    // a value, so the dereference reads a present path.
    EXPECT_FALSE(directory.has_value()) << *directory;
  } else {
    ASSERT_TRUE(directory.has_value());
    EXPECT_EQ(directory->native(), c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Environments, UserManifestDirectoryTest, ::testing::ValuesIn(kDirectoryCases),
                         [](const ::testing::TestParamInfo<DirectoryCase>& info) { return info.param.name; });

TEST(ResolveManifestLocationsTest, OverrideReplacesEveryDirectory) {
  const Browser browsers[] = {Browser::kFirefox};
  // A non-empty override folder is used as given, even when no home or config folder is known.
  const ManifestLocations where = ResolveManifestLocations(browsers, "/tmp/m", Environment{});
  EXPECT_EQ(where.problem, "");
  ASSERT_EQ(where.locations.size(), 1u);
  EXPECT_EQ(where.locations[0].browser, Browser::kFirefox);
  EXPECT_EQ(where.locations[0].directory, "/tmp/m");
}

TEST(ResolveManifestLocationsTest, UnknownHomeIsAProblemNotAGuess) {
  // Firefox ignores /cfg, so it has no folder here, and that leaves the whole list empty with a
  // problem rather than resolving only the other browsers.
  const ManifestLocations where = ResolveManifestLocations(kAllBrowsers, "", Environment{"", "/cfg"});
  EXPECT_TRUE(where.locations.empty());
  EXPECT_NE(where.problem.find("home directory is unknown"), std::string::npos) << where.problem;
}

TEST(BrowserNameTest, NamesRoundTripAndOthersAreUnknown) {
  for (Browser browser : kAllBrowsers) EXPECT_EQ(BrowserFromName(BrowserName(browser)), browser);
  // Names must match exactly: the capitalized form and the word all are not browser names.
  EXPECT_FALSE(BrowserFromName("Chrome").has_value());
  EXPECT_FALSE(BrowserFromName("all").has_value());
  EXPECT_FALSE(BrowserFromName("").has_value());
}

}  // namespace
}  // namespace vantiro_app
