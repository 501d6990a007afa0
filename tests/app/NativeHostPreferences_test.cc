/*
 * Tests how per-browser manifest checks become one answer, and how NativeHostPreferences answers
 * each request. JudgeManifests receives one check per location, in the same order as the
 * locations. The cases show three rules: a broken manifest outranks a valid one, the earliest
 * broken one is reported, and when every manifest is missing the message names every directory.
 * The service tests count completions through Answers. They show that manifests are read again on
 * each request, that a setup text given at construction becomes the answer, and that a malformed
 * host name is refused.
 */
#include "app/NativeHostPreferences.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/HostManifest.h"
#include "tests/app/TestFiles.h"

namespace vantiro_app {
namespace {

namespace fs = std::filesystem;
using Status = ManifestCheck::Status;

constexpr std::string_view kHostName = "com.vantiro.extension";

// Checks pair with these entries by index, so the "NoneInstalled" message lists the directories in
// this order: commas between them and "or" before the last.
const std::vector<ManifestLocation> kLocations = {
    {Browser::kChromium, "/c"}, {Browser::kGoogleChrome, "/g"}, {Browser::kFirefox, "/f"}};

struct JudgeCase {
  const char* name;
  std::vector<ManifestCheck> checks;
  const char* error;  // null: success; else the exact description
};

// In "BrokenBesideValid" a valid Chromium manifest does not hide Chrome's broken one. In
// "FirstBrokenWins" both Chrome and Firefox are broken, and the earlier one in kLocations order
// gives the text.
const JudgeCase kJudgeCases[] = {
    {"OneValid", {{Status::kValid, ""}, {Status::kMissing, ""}, {Status::kMissing, ""}}, nullptr},
    {"AllValid", {{Status::kValid, ""}, {Status::kValid, ""}, {Status::kValid, ""}}, nullptr},
    {"BrokenBesideValid",
     {{Status::kValid, ""}, {Status::kInvalid, "g broken"}, {Status::kMissing, ""}},
     "g broken"},
    {"FirstBrokenWins",
     {{Status::kMissing, ""}, {Status::kInvalid, "g broken"}, {Status::kInvalid, "f broken"}},
     "g broken"},
    {"NoneInstalled",
     {{Status::kMissing, ""}, {Status::kMissing, ""}, {Status::kMissing, ""}},
     "The extension's native-messaging host manifest is not installed: there is no "
     "\"com.vantiro.extension.json\" "
     "in \"/c\", \"/g\" or \"/f\". Run \"vantiro install\"."},
};

class JudgeManifestsTest : public ::testing::TestWithParam<JudgeCase> {};

TEST_P(JudgeManifestsTest, Answer) {
  const JudgeCase& c = GetParam();
  const std::optional<PreferencesError> error = JudgeManifests(kHostName, kLocations, c.checks);
  if (c.error == nullptr) {
    // The streamed message is evaluated only when the expectation fails, which is when the
    // optional does hold an error to describe.
    EXPECT_FALSE(error.has_value()) << error->LocalizedDescription();
  } else {
    // ASSERT stops the test here, so the next line never dereferences an empty optional.
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->LocalizedDescription(), c.error);
  }
}

// The name generator turns each case's name into the instance suffix, so gtest reports names like
// Checks/JudgeManifestsTest.Answer/OneValid; names must stay letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Checks, JudgeManifestsTest, ::testing::ValuesIn(kJudgeCases),
                         [](const ::testing::TestParamInfo<JudgeCase>& info) { return info.param.name; });

// With a single location the list has neither commas nor "or".
TEST(JudgeManifestsTest, OneMissingDirectoryIsNamedAlone) {
  const std::vector<ManifestLocation> one = {{Browser::kChromium, "/c"}};
  const std::vector<ManifestCheck> checks = {{Status::kMissing, ""}};
  EXPECT_EQ(JudgeManifests(kHostName, one, checks)->LocalizedDescription(),
            "The extension's native-messaging host manifest is not installed: there is no "
            "\"com.vantiro.extension.json\" in \"/c\". Run \"vantiro install\".");
}

// Counts completions: the service must answer each request exactly once.
struct Answers {
  int count = 0;
  std::optional<PreferencesError> last;
  // The lambda captures this, so an Answers object must outlive every completion it hands out. All
  // completions from one object add to the same count, which lets a test check that each request
  // was answered exactly once.
  ExtensionPreferences::Completion Record() {
    return [this](const std::optional<PreferencesError>& error) {
      ++count;
      last = error;
    };
  }
};

// Three requests go to one object while the files change between them: first no manifest, then a
// valid one, then a host that cannot run. Each answer follows the current disk state, so nothing
// is cached between requests.
TEST(NativeHostPreferencesTest, ReadsTheManifestsAgainOnEveryRequest) {
  test::TempDir dir;
  const fs::path host = test::MakeHostProgram(dir.path());
  const std::vector<std::string> ids = {"vantiro@example.org"};
  NativeHostPreferences preferences({{Browser::kFirefox, dir.path() / "f"}}, "");
  Answers answers;

  preferences.ShowPreferencesForExtension(kHostName, answers.Record());
  EXPECT_EQ(answers.count, 1);
  ASSERT_TRUE(answers.last.has_value());
  EXPECT_NE(answers.last->LocalizedDescription().find("is not installed"), std::string::npos);

  // The manifest's file name is the host name plus ".json", placed in the Firefox directory given
  // at construction.
  test::WriteTextFile(dir.path() / "f" / "com.vantiro.extension.json",
                      *BuildManifest(Browser::kFirefox, kHostName, host, ids));
  preferences.ShowPreferencesForExtension(kHostName, answers.Record());
  EXPECT_EQ(answers.count, 2);
  EXPECT_FALSE(answers.last.has_value()) << answers.last->LocalizedDescription();

  // Leaving only owner_read removes every execute bit, so the host still exists but the check now
  // reports it as not executable.
  fs::permissions(host, fs::perms::owner_read);
  preferences.ShowPreferencesForExtension(kHostName, answers.Record());
  EXPECT_EQ(answers.count, 3);
  ASSERT_TRUE(answers.last.has_value());
  EXPECT_NE(answers.last->LocalizedDescription().find("which is not executable"), std::string::npos)
      << answers.last->LocalizedDescription();
}

TEST(NativeHostPreferencesTest, SetupProblemIsTheAnswer) {
  // The non-empty second argument is returned verbatim as the error, even with no locations to
  // check.
  NativeHostPreferences preferences({}, "no home");
  Answers answers;
  preferences.ShowPreferencesForExtension(kHostName, answers.Record());
  EXPECT_EQ(answers.count, 1);
  ASSERT_TRUE(answers.last.has_value());
  EXPECT_EQ(answers.last->LocalizedDescription(), "no home");
}

TEST(NativeHostPreferencesTest, InvalidIdentifierIsRefusedBeforeAnyFileIsNamed) {
  NativeHostPreferences preferences({{Browser::kChromium, "/c"}}, "");
  Answers answers;
  // A path-like name is refused with a name-validity error, and the completion is still called
  // exactly once.
  preferences.ShowPreferencesForExtension("../../etc/passwd", answers.Record());
  EXPECT_EQ(answers.count, 1);
  ASSERT_TRUE(answers.last.has_value());
  EXPECT_NE(answers.last->LocalizedDescription().find("is not a valid native-messaging host name"),
            std::string::npos);
}

}  // namespace
}  // namespace vantiro_app
