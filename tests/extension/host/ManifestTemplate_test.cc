// The manifest templates shipped with the host are what the container
// application writes, and name this program.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "app/Browser.h"
#include "app/ExtensionIdentifier.h"
#include "app/HostManifest.h"

namespace {

using vantiro_app::Browser;

// The install path the shipped templates hold; the test builds each manifest with it, so template
// and built text must match byte for byte.
constexpr const char* kTemplateHostPath = "/REPLACE_WITH_INSTALL_DIRECTORY/VantiroExtension";

// Binary mode keeps line endings as stored, so the comparison sees every byte; a file that cannot
// be opened yields empty text, which the test rejects.
std::string ReadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

struct TemplateCase {
  const char* file;
  Browser browser;
};

class ManifestTemplateTest : public testing::TestWithParam<TemplateCase> {};

// Chromium and Google Chrome share one template file, so both browsers must build identical text.
INSTANTIATE_TEST_SUITE_P(
    Browsers, ManifestTemplateTest,
    testing::Values(TemplateCase{"com.vantiro.extension.chromium.json", Browser::kChromium},
                    TemplateCase{"com.vantiro.extension.chromium.json", Browser::kGoogleChrome},
                    TemplateCase{"com.vantiro.extension.firefox.json", Browser::kFirefox}));

TEST_P(ManifestTemplateTest, MatchesWhatTheApplicationWrites) {
  const std::string text = ReadText(std::string(HOST_MANIFEST_DIR) + "/" + GetParam().file);
  ASSERT_FALSE(text.empty());
  const std::optional<std::string> built = vantiro_app::BuildManifest(
      GetParam().browser, vantiro_app::kExtensionIdentifier, kTemplateHostPath, {});
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(text, *built);
  // The template's path must end in the program's own name.
  EXPECT_TRUE(std::string(kTemplateHostPath).ends_with(vantiro_app::kExtensionProgramName));
}

}  // namespace
