/*
 * Tests RunVantiro end to end through a ProgramContext built over string streams. Each test gets a
 * temporary directory holding a host program and a home folder. It runs the program with arguments
 * and an input stream, then checks the exit status, the text on both output streams and the
 * manifest files left on disk. RunVantiroTest holds this shared state, and Run empties both output
 * streams first, so each check sees only the latest run. Parameterised suites cover refused
 * installs, install keeping the ids already allowed, and the order of answers in interactive mode,
 * where ScriptedInput lets a test change the manifest between two commands.
 */
#include "app/ApplicationMain.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "tests/app/TestFiles.h"

namespace vantiro_app {
namespace {

namespace fs = std::filesystem;

// kInstructions is the exact line expected after the label when the manifest is good; kChromiumId
// is a 32-letter id of letters a to p, which install accepts as a Chromium extension id.
constexpr std::string_view kInstructions = "勾选 Vantiro 后请点击右上角按钮关闭";
constexpr std::string_view kChromiumId = "abcdefghijklmnopabcdefghijklmnop";

// Standard input served one line at a time; before each line is served its
// action runs, so a test can change the files between two commands.
class ScriptedInput : public std::streambuf {
 public:
  // One line of input and an optional action that runs just before the line is served.
  struct Step {
    std::string line;  // with its newline, if any
    std::function<void()> before;
  };
  explicit ScriptedInput(std::vector<Step> steps) : steps_(std::move(steps)) {}

 protected:
  // The stream calls this only when its get area is used up, that is, after the previous line has
  // been read in full. So a step's action runs after the program has handled the previous command
  // and before it sees this one. Past the last step it reports end of file.
  int_type underflow() override {
    if (next_ == steps_.size()) return traits_type::eof();
    Step& step = steps_[next_++];
    if (step.before) step.before();
    // The get area points into current_, so the line is copied here and must stay unchanged until
    // the next underflow.
    current_ = step.line;
    // An empty line would leave no character to return, so it is skipped by moving on to the next
    // step; its action has already run.
    if (current_.empty()) return underflow();
    setg(current_.data(), current_.data(), current_.data() + current_.size());
    // Returns the first character without consuming it, as underflow must; the reader then takes
    // it from the get area.
    return traits_type::to_int_type(current_[0]);
  }

 private:
  std::vector<Step> steps_;
  // Index of the next step to serve; it equals steps_.size() once all lines are given out.
  size_t next_ = 0;
  std::string current_;
};

class RunVantiroTest : public ::testing::Test {
 protected:
  // Only host_ exists on disk after construction; manifest_dir_ and home_ are just paths, which
  // lets the refusal tests check that nothing was created.
  RunVantiroTest() {
    host_ = test::MakeHostProgram(dir_.path());
    manifest_dir_ = dir_.path() / "manifests";
  }

  // Both streams are emptied first, so after any Run out_ and err_ hold only that run's output.
  // home_ goes in as the home directory and program_directory_ as the program's own folder.
  int Run(std::vector<std::string_view> args, std::istream& in) {
    out_.str("");
    err_.str("");
    ProgramContext context{in, out_, err_, Environment{home_.native(), ""}, program_directory_};
    return RunVantiro(args, context);
  }
  int Run(std::vector<std::string_view> args) {
    // Commands that read no input get an empty stream.
    std::istringstream in;
    return Run(std::move(args), in);
  }

  // Installs a good manifest for Chromium in manifest_dir_.
  void InstallGood() {
    // On failure the program's standard error is shown. A fatal assertion here ends only this
    // helper, not the calling test.
    ASSERT_EQ(Run({"install", "--manifest-dir", manifest_dir_.native(), "--host", host_.native(),
                   "--chromium-extension-id", kChromiumId}),
              kExitSuccess)
        << err_.str();
  }
  // The manifest file is named after the host, com.vantiro.extension, with .json appended.
  fs::path ManifestFile() const { return manifest_dir_ / "com.vantiro.extension.json"; }

  // dir_ is declared before home_ because home_'s initializer calls dir_.path(); members are built
  // in declaration order.
  test::TempDir dir_;
  fs::path home_ = dir_.path() / "home";
  // Empty by default, which gives install no folder to look for a host in;
  // InstallUsesTheHostBesideTheProgram sets it.
  fs::path program_directory_;
  fs::path host_;
  fs::path manifest_dir_;
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(RunVantiroTest, MissingManifestShowsTheLabelThenTheDescription) {
  // Without a manifest the check fails, and its explanation goes to standard output under the
  // label, not to standard error.
  EXPECT_EQ(Run({"--manifest-dir", manifest_dir_.native()}), kExitFailure);
  EXPECT_EQ(out_.str(),
            "Vantiro\nThe extension's native-messaging host manifest is not installed: there is no "
            "\"com.vantiro.extension.json\" in \"" +
                manifest_dir_.native() + "\". Run \"vantiro install\".\n");
  EXPECT_EQ(err_.str(), "");
}

TEST_F(RunVantiroTest, InstallThenOpenShowsTheInstructions) {
  InstallGood();
  EXPECT_EQ(out_.str(), "written: " + ManifestFile().native() + "\n");
  EXPECT_EQ(Run({"--manifest-dir", manifest_dir_.native()}), kExitSuccess);
  EXPECT_EQ(out_.str(), "Vantiro\n" + std::string(kInstructions) + "\n");
}

// A second identical install reports "unchanged" and leaves the file byte for byte as it was.
TEST_F(RunVantiroTest, InstallTwiceLeavesTheFileAlone) {
  InstallGood();
  const std::string first = test::ReadTextFile(ManifestFile());
  InstallGood();
  EXPECT_EQ(out_.str(), "unchanged: " + ManifestFile().native() + "\n");
  EXPECT_EQ(test::ReadTextFile(ManifestFile()), first);
}

TEST_F(RunVantiroTest, InstallUnderHomeServesEveryBrowser) {
  // Without --manifest-dir, install writes under home_ into the Chromium, Chrome and Firefox
  // folders checked below.
  ASSERT_EQ(Run({"install", "--host", host_.native(), "--chromium-extension-id", kChromiumId,
                 "--firefox-extension-id", "vantiro@example.org"}),
            kExitSuccess)
      << err_.str();
  for (const char* directory :
       {".config/chromium/NativeMessagingHosts", ".config/google-chrome/NativeMessagingHosts",
        ".mozilla/native-messaging-hosts"}) {
    EXPECT_TRUE(fs::is_regular_file(home_ / directory / "com.vantiro.extension.json")) << directory;
  }
  EXPECT_EQ(Run({}), kExitSuccess) << out_.str();
  EXPECT_EQ(Run({"--browser", "firefox"}), kExitSuccess) << out_.str();

  // One browser's broken manifest is reported even though others are fine.
  test::WriteTextFile(home_ / ".mozilla/native-messaging-hosts/com.vantiro.extension.json", "{");
  // The check of all browsers fails on the one broken manifest, while a check of Chrome alone
  // still passes.
  EXPECT_EQ(Run({}), kExitFailure);
  EXPECT_NE(out_.str().find("is not valid JSON"), std::string::npos) << out_.str();
  EXPECT_EQ(Run({"--browser", "chrome"}), kExitSuccess) << out_.str();
}

TEST_F(RunVantiroTest, InstallUsesTheHostBesideTheProgram) {
  // MakeHostProgram put host_ in dir_, so with this as the program folder install finds the host
  // without --host.
  program_directory_ = dir_.path();
  ASSERT_EQ(Run({"install", "--manifest-dir", manifest_dir_.native()}), kExitSuccess) << err_.str();
  EXPECT_NE(test::ReadTextFile(ManifestFile()).find("\"path\": \"" + host_.native() + "\""),
            std::string::npos);

  program_directory_.clear();
  // With no program folder and no --host, install has no host and names the option in its error.
  EXPECT_EQ(Run({"install", "--manifest-dir", manifest_dir_.native()}), kExitFailure);
  EXPECT_NE(err_.str().find("--host"), std::string::npos) << err_.str();
}

struct RefusedInstall {
  // extra_args may hold placeholders in braces, which the test body replaces with paths made in
  // the temporary directory.
  const char* name;
  std::vector<std::string_view> extra_args;
  const char* error_part;
  bool own_manifest_dir = false;  // extra_args name the manifest directory
};

class RefusedInstallTest : public RunVantiroTest, public ::testing::WithParamInterface<RefusedInstall> {};

// A request that cannot work writes nothing, not even the directory.
TEST_P(RefusedInstallTest, WritesNothing) {
  // One file per refusal: a host without execute bits, one with group write (0775), a good host
  // inside a folder everyone may write, and a host whose name contains the byte 0xF6.
  test::WriteTextFile(dir_.path() / "noexec", "#!/bin/sh\n", 0644);
  test::WriteTextFile(dir_.path() / "grouphost", "#!/bin/sh\n", 0775);
  const fs::path open = dir_.path() / "open";
  test::WriteTextFile(open / "host", "#!/bin/sh\n", 0755);
  // perms::all makes the folder writable by everyone, which both the OPENHOST and OPENDIR cases
  // depend on.
  fs::permissions(open, fs::perms::all);
  const fs::path open_manifests = open / "manifests";
  const std::string noexec = (dir_.path() / "noexec").native();
  const std::string missing = (dir_.path() / "missing").native();
  const std::string grouphost = (dir_.path() / "grouphost").native();
  const std::string openhost = (open / "host").native();
  const std::string latin1host = (dir_.path() / "h\xf6st").native();
  test::WriteTextFile(latin1host, "#!/bin/sh\n", 0755);
  std::vector<std::string_view> args = {"install"};
  // The fixture's manifest folder is added unless the case names its own with its arguments.
  if (!GetParam().own_manifest_dir) args.insert(args.end(), {"--manifest-dir", manifest_dir_.native()});
  for (std::string_view arg : GetParam().extra_args) {
    // The string_views point into strings that live until the end of the test; any argument that
    // is not a placeholder passes through unchanged.
    args.push_back(arg == "{NOEXEC}"      ? noexec
                   : arg == "{MISSING}"   ? missing
                   : arg == "{HOST}"      ? host_.native()
                   : arg == "{GROUPHOST}" ? grouphost
                   : arg == "{OPENHOST}"  ? openhost
                   : arg == "{OPENDIR}"   ? open_manifests.native()
                   : arg == "{LATIN1}"    ? latin1host
                                          : arg);
  }
  EXPECT_EQ(Run(args), kExitFailure);
  EXPECT_NE(err_.str().find(GetParam().error_part), std::string::npos) << err_.str();
  // A refused install prints nothing on standard output and creates neither manifest folder.
  EXPECT_EQ(out_.str(), "");
  EXPECT_FALSE(fs::exists(manifest_dir_));
  EXPECT_FALSE(fs::exists(open_manifests));
}

INSTANTIATE_TEST_SUITE_P(
    Requests, RefusedInstallTest,
    ::testing::Values(RefusedInstall{"HostNotExecutable", {"--host", "{NOEXEC}"}, "is not executable"},
                      RefusedInstall{"HostMissing", {"--host", "{MISSING}"}, "does not exist"},
                      RefusedInstall{"BadChromiumId",
                                     {"--host", "{HOST}", "--chromium-extension-id", "x"},
                                     "\"x\" is not a Chromium extension id"},
                      RefusedInstall{"BadFirefoxId",
                                     {"--host", "{HOST}", "--firefox-extension-id", "x"},
                                     "\"x\" is not a Firefox extension id"},
                      RefusedInstall{"HostWritableByGroup",
                                     {"--host", "{GROUPHOST}"},
                                     "can be changed by other users: it is writable by its group."},
                      RefusedInstall{"HostInFolderEveryoneMayWrite",
                                     {"--host", "{OPENHOST}"},
                                     "can be replaced by other users: the folder \""},
                      RefusedInstall{"HostPathNotUtf8", {"--host", "{LATIN1}"}, "is not valid UTF-8."},
                      RefusedInstall{"ManifestFolderEveryoneMayWrite",
                                     {"--host", "{HOST}", "--manifest-dir", "{OPENDIR}"},
                                     "Other users could replace the native-messaging host manifest",
                                     true}),
    [](const ::testing::TestParamInfo<RefusedInstall>& info) { return info.param.name; });

// `install` without ids for a browser: the ids an installed manifest allows
// stay and only the host program changes; a new manifest gets the
// placeholder; a manifest whose ids cannot be kept stops the install.
struct KeepIdsCase {
  const char* name;
  Browser browser;
  // {OLD} stands for a path "old" in the temporary directory, standing in for the host path in the
  // existing manifest.
  const char* before;  // the installed manifest ("" for none); {OLD} the old host
  // Mode set on the manifest before the install; 0666 makes it writable by others.
  mode_t before_mode;
  // An empty list means install must refuse and leave the file untouched.
  const char* allowed;     // expected list after the install, as JSON; "" when refused
  const char* error_part;  // expected on standard error when refused
};

const KeepIdsCase kKeepIdsCases[] = {
    {"NoManifestGetsThePlaceholder", Browser::kChromium, "", 0644,
     R"(["chrome-extension://REPLACE_WITH_CHROMIUM_EXTENSION_ID/"])", ""},
    {"ChromiumIdsStay", Browser::kChromium,
     R"({"name": "com.vantiro.extension", "description": "d", "path": "{OLD}", "type": "stdio",
         "allowed_origins": ["chrome-extension://abcdefghijklmnopabcdefghijklmnop/",
                             "chrome-extension://pppppppppppppppppppppppppppppppp/"]})",
     0644,
     R"(["chrome-extension://abcdefghijklmnopabcdefghijklmnop/", "chrome-extension://pppppppppppppppppppppppppppppppp/"])",
     ""},
    {"FirefoxIdsStay", Browser::kFirefox,
     R"({"name": "com.vantiro.extension", "description": "d", "path": "{OLD}", "type": "stdio",
         "allowed_extensions": ["vantiro@example.org"]})",
     0644, R"(["vantiro@example.org"])", ""},
    {"PlaceholderStays", Browser::kChromium,
     R"({"name": "com.vantiro.extension", "description": "d", "path": "{OLD}", "type": "stdio",
         "allowed_origins": ["chrome-extension://REPLACE_WITH_CHROMIUM_EXTENSION_ID/"]})",
     0644, R"(["chrome-extension://REPLACE_WITH_CHROMIUM_EXTENSION_ID/"])", ""},
    {"BrokenManifestIsKept", Browser::kChromium, "{\"allowed_origins\": [", 0644, "",
     "is not valid JSON, so there are no extensions to keep: name the extensions with "
     "--chromium-extension-id ID."},
    {"ForeignEntryIsKept", Browser::kFirefox,
     R"({"allowed_extensions": ["vantiro@example.org", "not an id"]})", 0644, "",
     "lists \"not an id\" in \"allowed_extensions\", which is not an extension, so there are no "
     "extensions to keep: name the extensions with --firefox-extension-id ID."},
    // Ids someone else could have put there are not carried over.
    {"IdsOthersCouldWriteAreNotKept", Browser::kChromium,
     R"({"allowed_origins": ["chrome-extension://abcdefghijklmnopabcdefghijklmnop/"]})", 0666, "",
     "is writable by others, so the extensions it allows are not kept"},
};

class KeepIdsTest : public RunVantiroTest, public ::testing::WithParamInterface<KeepIdsCase> {};

TEST_P(KeepIdsTest, InstallWithoutIds) {
  const KeepIdsCase& c = GetParam();
  std::string before = c.before;
  if (const size_t at = before.find("{OLD}"); at != std::string::npos) {
    // Five is the length of "{OLD}"; only its first occurrence is replaced.
    before.replace(at, 5, (dir_.path() / "old").native());
  }
  if (!before.empty()) {
    test::WriteTextFile(ManifestFile(), before, c.before_mode);
    // chmod sets the exact mode, so a mode such as 0666 holds whatever mode the file got when it
    // was written.
    ASSERT_EQ(::chmod(ManifestFile().c_str(), c.before_mode), 0);
  }
  const int status = Run({"install", "--browser", BrowserName(c.browser), "--manifest-dir",
                          manifest_dir_.native(), "--host", host_.native()});
  // Refused: the manifest must still hold exactly the text written before.
  if (std::string_view(c.allowed).empty()) {
    EXPECT_EQ(status, kExitFailure);
    EXPECT_NE(err_.str().find(c.error_part), std::string::npos) << err_.str();
    EXPECT_EQ(out_.str(), "");
    EXPECT_EQ(test::ReadTextFile(ManifestFile()), before);
    return;
  }
  ASSERT_EQ(status, kExitSuccess) << err_.str();
  const nlohmann::json after = nlohmann::json::parse(test::ReadTextFile(ManifestFile()));
  // After a successful install the path names the new host and the id list matches the case.
  EXPECT_EQ(after.at("path"), host_.native());
  // Chromium manifests keep their ids under allowed_origins, Firefox ones under
  // allowed_extensions.
  EXPECT_EQ(after.at(UsesAllowedOrigins(c.browser) ? "allowed_origins" : "allowed_extensions"),
            nlohmann::json::parse(c.allowed));

  // Again without ids: nothing to change.
  ASSERT_EQ(Run({"install", "--browser", BrowserName(c.browser), "--manifest-dir", manifest_dir_.native(),
                 "--host", host_.native()}),
            kExitSuccess)
      << err_.str();
  // A repeated install without ids finds nothing to change.
  EXPECT_EQ(out_.str(), "unchanged: " + ManifestFile().native() + "\n");
}

INSTANTIATE_TEST_SUITE_P(Manifests, KeepIdsTest, ::testing::ValuesIn(kKeepIdsCases),
                         [](const ::testing::TestParamInfo<KeepIdsCase>& info) { return info.param.name; });

// The installation a user had before: a working manifest, then a new host
// path without ids. The check still passes afterwards.
TEST_F(RunVantiroTest, MovingTheHostKeepsAWorkingInstallation) {
  InstallGood();
  const fs::path moved = test::MakeHostProgram(dir_.path() / "moved");
  ASSERT_EQ(Run({"install", "--manifest-dir", manifest_dir_.native(), "--host", moved.native()}),
            kExitSuccess)
      << err_.str();
  // Only the host path differs, and that is enough to rewrite the file while keeping the Chromium
  // id from InstallGood.
  EXPECT_EQ(out_.str(), "written: " + ManifestFile().native() + "\n");
  EXPECT_EQ(Run({"--manifest-dir", manifest_dir_.native()}), kExitSuccess) << out_.str();
  EXPECT_EQ(out_.str(), "Vantiro\n" + std::string(kInstructions) + "\n");
}

// Ids given for one kind of browser leave the other kind's ids as they are.
TEST_F(RunVantiroTest, IdsOfOneKindKeepTheOtherKindsIds) {
  ASSERT_EQ(Run({"install", "--host", host_.native(), "--chromium-extension-id", kChromiumId,
                 "--firefox-extension-id", "vantiro@example.org"}),
            kExitSuccess)
      << err_.str();
  // Only a Chromium id is given, yet the Firefox manifest keeps the id from the first install.
  ASSERT_EQ(Run({"install", "--browser", "all", "--host", host_.native(), "--chromium-extension-id",
                 std::string(32, 'p')}),
            kExitSuccess)
      << err_.str();
  const nlohmann::json firefox = nlohmann::json::parse(
      test::ReadTextFile(home_ / ".mozilla/native-messaging-hosts/com.vantiro.extension.json"));
  EXPECT_EQ(firefox.at("allowed_extensions"), nlohmann::json::array({"vantiro@example.org"}));
  const nlohmann::json chrome = nlohmann::json::parse(
      test::ReadTextFile(home_ / ".config/google-chrome/NativeMessagingHosts/com.vantiro.extension.json"));
  EXPECT_EQ(chrome.at("allowed_origins"),
            nlohmann::json::array({"chrome-extension://" + std::string(32, 'p') + "/"}));
  // The check of all browsers still passes with the mixed ids.
  EXPECT_EQ(Run({}), kExitSuccess) << out_.str();
}

struct InteractiveCase {
  const char* name;
  bool first_good;
  bool second_good;
};

class InteractiveTest : public RunVantiroTest, public ::testing::WithParamInterface<InteractiveCase> {
 protected:
  // Writes the manifest directly: running install here would clear the
  // output being recorded.
  void SetGood(bool good) {
    // A good manifest names the fixture's host and allows kChromiumId; the other choice is text
    // that is not JSON.
    test::WriteTextFile(ManifestFile(), good ? "{\"name\": \"com.vantiro.extension\", \"description\": \"\", "
                                               "\"type\": \"stdio\", \"path\": \"" +
                                                   host_.native() +
                                                   "\", \"allowed_origins\": [\"chrome-extension://" +
                                                   std::string(kChromiumId) + "/\"]}"
                                             : "not json");
  }
};

// Opening twice sets the label twice, and the second answer is the one
// that stays, whichever way round the manifest changed.
TEST_P(InteractiveTest, OpeningTwiceTheLastAnswerWins) {
  const InteractiveCase& c = GetParam();
  SetGood(c.first_good);
  // The second step's action rewrites the manifest only after the first "open" has been answered,
  // because ScriptedInput runs it when the second line is requested.
  ScriptedInput script(
      {{"open\n", nullptr}, {"open\n", [&] { SetGood(c.second_good); }}, {"close\n", nullptr}});
  std::istream in(&script);
  const int status = Run({"--interactive", "--manifest-dir", manifest_dir_.native()}, in);

  std::vector<std::string> lines;
  std::istringstream shown(out_.str());
  for (std::string line; std::getline(shown, line);) lines.push_back(line);
  // The label appears once, then one line per "open"; "close" adds no output.
  ASSERT_EQ(lines.size(), 3u) << out_.str();
  EXPECT_EQ(lines[0], "Vantiro");
  for (size_t i : {1u, 2u}) {
    const bool good = (i == 1) ? c.first_good : c.second_good;
    if (good) {
      EXPECT_EQ(lines[i], kInstructions);
    } else {
      EXPECT_NE(lines[i].find("is not valid JSON"), std::string::npos) << lines[i];
    }
  }
  // The exit status follows the last answer, not the first.
  EXPECT_EQ(status, c.second_good ? kExitSuccess : kExitFailure);
}

INSTANTIATE_TEST_SUITE_P(Orders, InteractiveTest,
                         ::testing::Values(InteractiveCase{"GoodThenBroken", true, false},
                                           InteractiveCase{"BrokenThenGood", false, true},
                                           InteractiveCase{"GoodTwice", true, true}),
                         [](const ::testing::TestParamInfo<InteractiveCase>& info) {
                           return info.param.name;
                         });

TEST_F(RunVantiroTest, InteractiveStopsAtCloseAndSkipsNoise) {
  InstallGood();
  // Surrounding spaces, a tab and a carriage return are trimmed and the blank line is ignored.
  // "fly" is reported, and "close" stops reading, so the last "open" adds no line.
  std::istringstream in(" open \r\n\n\tfly\nclose\nopen\n");
  EXPECT_EQ(Run({"--interactive", "--manifest-dir", manifest_dir_.native()}, in), kExitSuccess);
  EXPECT_EQ(out_.str(), "Vantiro\n" + std::string(kInstructions) + "\n");
  EXPECT_EQ(err_.str(), "vantiro: unknown command \"fly\" (open or close)\n");
}

TEST_F(RunVantiroTest, InteractiveWithoutCommandsShowsOnlyTheLabel) {
  std::istringstream in("");
  EXPECT_EQ(Run({"--interactive", "--manifest-dir", manifest_dir_.native()}, in), kExitSuccess);
  // With no commands only the label is printed, and the status is success.
  EXPECT_EQ(out_.str(), "Vantiro\n");
}

// The end of input ends the program; a last line without newline counts.
TEST_F(RunVantiroTest, InteractiveLastLineWithoutNewline) {
  std::istringstream in("open");
  // The last "open" is handled even without its newline; with nothing installed it fails.
  EXPECT_EQ(Run({"--interactive", "--manifest-dir", manifest_dir_.native()}, in), kExitFailure);
  EXPECT_NE(out_.str().find("is not installed"), std::string::npos) << out_.str();
}

TEST_F(RunVantiroTest, InteractiveOverlongLineIsCutAndRefused) {
  // 8 << 20 is 8,388,608 'o' characters on one line, followed by a valid "open".
  std::istringstream in(std::string(8 << 20, 'o') + "\nopen\n");
  EXPECT_EQ(Run({"--interactive", "--manifest-dir", manifest_dir_.native()}, in), kExitFailure);
  EXPECT_NE(err_.str().find("unknown command"), std::string::npos);
  // The refused command is cut, so the error stays within kMaxCommandLen plus room for the
  // message, and the next line is still read.
  EXPECT_LT(err_.str().size(), kMaxCommandLen + 100);
  EXPECT_NE(out_.str().find("is not installed"), std::string::npos) << out_.str();
}

TEST_F(RunVantiroTest, HelpAndUsageErrors) {
  EXPECT_EQ(Run({"--help"}), kExitSuccess);
  for (const char* part :
       {"--browser", "--manifest-dir", "--interactive", "--host", "--chromium-extension-id",
        "REPLACE_WITH_CHROMIUM_EXTENSION_ID", "~/.mozilla/native-messaging-hosts"}) {
    // The help text names every option, the Chromium placeholder and the Firefox folder under
    // home.
    EXPECT_NE(out_.str().find(part), std::string::npos) << part;
  }
  // An unknown browser is a usage error, reported only on standard error.
  EXPECT_EQ(Run({"--browser", "safari"}), kExitUsage);
  EXPECT_EQ(out_.str(), "");
  EXPECT_NE(err_.str().find("unknown browser"), std::string::npos);
}

TEST_F(RunVantiroTest, UnknownHomeIsReportedInTheLabel) {
  // An empty home makes the check report under the label on standard output, while install reports
  // the same problem on standard error.
  home_.clear();
  EXPECT_EQ(Run({"--browser", "firefox"}), kExitFailure);
  EXPECT_NE(out_.str().find("Vantiro\nThe home directory is unknown"), std::string::npos) << out_.str();
  EXPECT_EQ(Run({"install", "--browser", "firefox", "--host", host_.native()}), kExitFailure);
  EXPECT_NE(err_.str().find("The home directory is unknown"), std::string::npos) << err_.str();
}

}  // namespace
}  // namespace vantiro_app
