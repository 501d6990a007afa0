/*
 * Tests the native-messaging host manifest code: checking manifest text and files, building
 * manifests, reading back the extension ids a manifest lists, and the rules for extension ids and
 * host names. Text cases are templates whose {KEY} markers Fill replaces with paths to files laid
 * out by ManifestTextTest::SetUp in a fresh temporary folder. That way each case can point its
 * host at a program in a particular state. File tests write real files and change their modes or
 * owner to exercise permission and file-type rules. Build tests parse the output as JSON or
 * compare it byte for byte, and one feeds built text back into the text check.
 */
#include "app/HostManifest.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/app/TestFiles.h"

namespace vantiro_app {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Host name every manifest below must carry; the OtherHost row expects a mismatch message naming
// both.
constexpr std::string_view kHostName = "com.vantiro.extension";
// 32 letters from a to p, a form the Chromium id tests accept.
constexpr std::string_view kChromiumId = "abcdefghijklmnopabcdefghijklmnop";

// Replaces every "{key}" in `text`.
std::string Fill(std::string_view text, std::string_view key, std::string_view value) {
  // Appended piece by piece: g++ 12 at -O3 wrongly reports overlapping
  // copies (-Wrestrict) for a literal + std::string.
  std::string token(1, '{');
  // The token is the key in braces, so key HOST gives {HOST}.
  token.append(key).push_back('}');
  std::string out;
  // Each pass copies the text before the match and then the value into out, and drops the match
  // from text. The value is never searched again. For example, a{HOST}b with /x first gives a/x
  // and leaves b.
  for (size_t at = text.find(token); at != std::string_view::npos; at = text.find(token)) {
    out.append(text.substr(0, at)).append(value);
    text.remove_prefix(at + token.size());
  }
  // The rest after the last match is kept, so a{HOST}b ends as a/xb, and text with no match comes
  // back unchanged.
  return out.append(text);
}

// One row for the text check. The browser decides which extension list is read, and
// description_part is a fragment the invalid description must contain; it is empty for valid rows.
struct ManifestCase {
  const char* name;
  Browser browser;
  // {HOST} an executable program, {NOEXEC} a file without execute
  // permission, {MISSING} a path that does not exist, {DIR} a directory,
  // {GROUPHOST} a program its group may write, {OPENHOST} a program in a
  // folder everyone may write.
  const char* text;
  ManifestCheck::Status status;
  const char* description_part;  // expected inside the description
};

// A valid Chromium manifest whose host is the {HOST} program. A Firefox row reuses it to show that
// allowed_origins is not read for Firefox.
constexpr const char* kValidChromium =
    R"({"name": "com.vantiro.extension", "description": "d", "path": "{HOST}", "type": "stdio",
        "allowed_origins": ["chrome-extension://abcdefghijklmnopabcdefghijklmnop/"]})";

// Rows are grouped by what fails: JSON syntax or top-level type, then name, description and type,
// then the host path and the program it names, then the extension list. Several invalid rows lack
// later fields, which shows the first problem found is the one reported. For example,
// NoDescription has no type or allowed_origins yet expects only the description message.
const ManifestCase kManifestCases[] = {
    {"ValidChromium", Browser::kChromium, kValidChromium, ManifestCheck::Status::kValid, ""},
    {"ValidChrome", Browser::kGoogleChrome, kValidChromium, ManifestCheck::Status::kValid, ""},
    {"ValidFirefox", Browser::kFirefox,
     R"({"name": "com.vantiro.extension", "description": "d", "path": "{HOST}", "type": "stdio",
         "allowed_extensions": ["vantiro@example.org", "{01234567-89ab-cdef-0123-456789ABCDEF}"]})",
     ManifestCheck::Status::kValid, ""},
    {"ValidWithExtraFields", Browser::kChromium,
     R"({"name": "com.vantiro.extension", "description": "d", "path": "{HOST}", "type": "stdio",
         "allowed_origins": ["chrome-extension://abcdefghijklmnopabcdefghijklmnop/"], "x": [1, {}]})",
     ManifestCheck::Status::kValid, ""},

    {"Empty", Browser::kChromium, "", ManifestCheck::Status::kInvalid, "is not valid JSON"},
    {"Truncated", Browser::kChromium, R"({"name": "com.vantiro.extension", )",
     ManifestCheck::Status::kInvalid, "is not valid JSON"},
    {"TrailingGarbage", Browser::kChromium, "{} x", ManifestCheck::Status::kInvalid, "is not valid JSON"},
    {"InvalidUtf8", Browser::kChromium, "{\"name\": \"\xC3\x28\"}", ManifestCheck::Status::kInvalid,
     "is not valid JSON"},
    {"NumberOverflow", Browser::kChromium, "{\"n\": 1e999}", ManifestCheck::Status::kInvalid,
     "is not valid JSON"},
    {"Array", Browser::kChromium, "[]", ManifestCheck::Status::kInvalid, "is not a JSON object"},
    {"Text", Browser::kChromium, "\"com.vantiro.extension\"", ManifestCheck::Status::kInvalid,
     "is not a JSON object"},

    {"NoName", Browser::kChromium, R"({"description": "d"})", ManifestCheck::Status::kInvalid,
     "has no \"name\""},
    {"NameNotText", Browser::kChromium, R"({"name": 7})", ManifestCheck::Status::kInvalid,
     "has a \"name\" that is not text"},
    {"OtherHost", Browser::kChromium,
     R"({"name": "com.other.host", "description": "d", "path": "{HOST}", "type": "stdio",
         "allowed_origins": ["chrome-extension://abcdefghijklmnopabcdefghijklmnop/"]})",
     ManifestCheck::Status::kInvalid, "names the host \"com.other.host\", not \"com.vantiro.extension\""},
    {"HostNameWithEscape", Browser::kChromium, R"({"name": "\u001b[2Jx"})", ManifestCheck::Status::kInvalid,
     "names the host \"\\u001b[2Jx\""},
    {"NoDescription", Browser::kChromium, R"({"name": "com.vantiro.extension", "path": "{HOST}"})",
     ManifestCheck::Status::kInvalid, "has no \"description\""},
    {"NotStdio", Browser::kChromium,
     R"({"name": "com.vantiro.extension", "description": "d", "path": "{HOST}", "type": "socket"})",
     ManifestCheck::Status::kInvalid, "has the type \"socket\", not \"stdio\""},

    {"NoPath", Browser::kChromium,
     R"({"name": "com.vantiro.extension", "description": "d", "type": "stdio"})",
     ManifestCheck::Status::kInvalid, "has no \"path\""},
    {"RelativePath", Browser::kChromium,
     R"({"name": "com.vantiro.extension", "description": "d", "path": "VantiroExtension", "type": "stdio"})",
     ManifestCheck::Status::kInvalid, "\"VantiroExtension\", which is not an absolute path"},
    {"EmptyPath", Browser::kChromium,
     R"({"name": "com.vantiro.extension", "description": "d", "path": "", "type": "stdio"})",
     ManifestCheck::Status::kInvalid, "which is not an absolute path"},
    {"HostMissing", Browser::kChromium,
     R"({"name": "com.vantiro.extension", "description": "d", "path": "{MISSING}", "type": "stdio",
         "allowed_origins": ["chrome-extension://abcdefghijklmnopabcdefghijklmnop/"]})",
     ManifestCheck::Status::kInvalid, "which does not exist"},
    {"HostNotExecutable", Browser::kChromium,
     R"({"name": "com.vantiro.extension", "description": "d", "path": "{NOEXEC}", "type": "stdio",
         "allowed_origins": ["chrome-extension://abcdefghijklmnopabcdefghijklmnop/"]})",
     ManifestCheck::Status::kInvalid, "which is not executable"},
    {"HostWritableByGroup", Browser::kChromium,
     R"({"name": "com.vantiro.extension", "description": "d", "path": "{GROUPHOST}", "type": "stdio",
         "allowed_origins": ["chrome-extension://abcdefghijklmnopabcdefghijklmnop/"]})",
     ManifestCheck::Status::kInvalid, "which can be changed by other users: it is writable by its group"},
    {"HostInFolderEveryoneMayWrite", Browser::kChromium,
     R"({"name": "com.vantiro.extension", "description": "d", "path": "{OPENHOST}", "type": "stdio",
         "allowed_origins": ["chrome-extension://abcdefghijklmnopabcdefghijklmnop/"]})",
     ManifestCheck::Status::kInvalid, "which can be replaced by other users: the folder \""},
    {"HostIsDirectory", Browser::kChromium,
     R"({"name": "com.vantiro.extension", "description": "d", "path": "{DIR}", "type": "stdio",
         "allowed_origins": ["chrome-extension://abcdefghijklmnopabcdefghijklmnop/"]})",
     ManifestCheck::Status::kInvalid, "which is not a regular file"},

    {"NoAllowedOrigins", Browser::kChromium,
     R"({"name": "com.vantiro.extension", "description": "d", "path": "{HOST}", "type": "stdio"})",
     ManifestCheck::Status::kInvalid, "has no \"allowed_origins\""},
    {"FirefoxReadsOnlyAllowedExtensions", Browser::kFirefox, kValidChromium, ManifestCheck::Status::kInvalid,
     "has no \"allowed_extensions\""},
    {"AllowedOriginsNotList", Browser::kChromium,
     R"({"name": "com.vantiro.extension", "description": "d", "path": "{HOST}", "type": "stdio",
         "allowed_origins": "chrome-extension://abcdefghijklmnopabcdefghijklmnop/"})",
     ManifestCheck::Status::kInvalid, "that is not a list"},
    {"AllowedOriginsEmpty", Browser::kChromium,
     R"({"name": "com.vantiro.extension", "description": "d", "path": "{HOST}", "type": "stdio",
         "allowed_origins": []})",
     ManifestCheck::Status::kInvalid, "has an empty \"allowed_origins\""},
    {"AllowedOriginNotText", Browser::kChromium,
     R"({"name": "com.vantiro.extension", "description": "d", "path": "{HOST}", "type": "stdio",
         "allowed_origins": [null]})",
     ManifestCheck::Status::kInvalid, "that is not text"},
    {"AllowedOriginWrongScheme", Browser::kChromium,
     R"({"name": "com.vantiro.extension", "description": "d", "path": "{HOST}", "type": "stdio",
         "allowed_origins": ["https://abcdefghijklmnopabcdefghijklmnop/"]})",
     ManifestCheck::Status::kInvalid, "which is not of the form"},
    {"AllowedOriginBareScheme", Browser::kChromium,
     R"({"name": "com.vantiro.extension", "description": "d", "path": "{HOST}", "type": "stdio",
         "allowed_origins": ["chrome-extension:/"]})",
     ManifestCheck::Status::kInvalid, "which is not of the form"},
    {"AllowedOriginBadId", Browser::kChromium,
     R"({"name": "com.vantiro.extension", "description": "d", "path": "{HOST}", "type": "stdio",
         "allowed_origins": ["chrome-extension://abcdefghijklmnopabcdefghijklmnoq/"]})",
     ManifestCheck::Status::kInvalid, "which is not a valid extension id"},
    {"ChromiumPlaceholder", Browser::kChromium,
     R"({"name": "com.vantiro.extension", "description": "d", "path": "{HOST}", "type": "stdio",
         "allowed_origins": ["chrome-extension://REPLACE_WITH_CHROMIUM_EXTENSION_ID/"]})",
     ManifestCheck::Status::kInvalid, "still holds the placeholder \"REPLACE_WITH_CHROMIUM_EXTENSION_ID\""},
    {"FirefoxPlaceholder", Browser::kFirefox,
     R"({"name": "com.vantiro.extension", "description": "d", "path": "{HOST}", "type": "stdio",
         "allowed_extensions": ["REPLACE_WITH_FIREFOX_EXTENSION_ID"]})",
     ManifestCheck::Status::kInvalid, "still holds the placeholder \"REPLACE_WITH_FIREFOX_EXTENSION_ID\""},
    {"FirefoxBadId", Browser::kFirefox,
     R"({"name": "com.vantiro.extension", "description": "d", "path": "{HOST}", "type": "stdio",
         "allowed_extensions": ["vantiro extension"]})",
     ManifestCheck::Status::kInvalid, "which is not a valid extension id"},
};

// Parameterized over kManifestCases. Each test gets its own TempDir holding every file the markers
// name.
class ManifestTextTest : public ::testing::TestWithParam<ManifestCase> {
 protected:
  void SetUp() override {
    // The path MakeHostProgram returns fills {HOST}. The other files get the mode each marker
    // needs: 0644 lacks execute, and 0775 lets the group write.
    host_ = test::MakeHostProgram(dir_.path());
    test::WriteTextFile(dir_.path() / "noexec", "#!/bin/sh\n", 0644);
    fs::create_directory(dir_.path() / "dir");
    test::WriteTextFile(dir_.path() / "grouphost", "#!/bin/sh\n", 0775);
    test::WriteTextFile(dir_.path() / "open" / "host", "#!/bin/sh\n", 0755);
    // This is set after the host is written into it, so the open folder ends up 0777 and anyone
    // could replace the program in it. fs::permissions sets the bits as given, without the umask.
    fs::permissions(dir_.path() / "open", fs::perms::all);
  }

  // Fill matches the whole {KEY} token, so replacing {HOST} leaves {GROUPHOST} and {OPENHOST}
  // intact. The braces of a Firefox GUID id stay as they are.
  std::string Expand(std::string text) const {
    text = Fill(text, "HOST", host_.native());
    text = Fill(text, "NOEXEC", (dir_.path() / "noexec").native());
    text = Fill(text, "MISSING", (dir_.path() / "missing").native());
    text = Fill(text, "GROUPHOST", (dir_.path() / "grouphost").native());
    text = Fill(text, "OPENHOST", (dir_.path() / "open" / "host").native());
    return Fill(text, "DIR", (dir_.path() / "dir").native());
  }

  // Root of every file SetUp creates; the host path below lies inside it.
  TempDir dir_;
  fs::path host_;
};

TEST_P(ManifestTextTest, Verdict) {
  const ManifestCase& c = GetParam();
  const fs::path file = dir_.path() / "m.json";
  // The path is used only in the description: BuiltManifestPassesTheCheck passes a /m.json that
  // does not exist and still expects a valid result.
  const ManifestCheck check = CheckManifestText(c.browser, kHostName, file, Expand(c.text));
  EXPECT_EQ(check.status, c.status) << check.description;
  if (c.status == ManifestCheck::Status::kInvalid) {
    EXPECT_TRUE(
        check.description.starts_with("The native-messaging host manifest \"" + file.native() + "\" "))
        << check.description;
    EXPECT_NE(check.description.find(c.description_part), std::string::npos) << check.description;
    EXPECT_EQ(check.description.find('\x1b'), std::string::npos);
  } else {
    // A valid manifest yields an empty description.
    EXPECT_EQ(check.description, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Manifests, ManifestTextTest, ::testing::ValuesIn(kManifestCases),
                         [](const ::testing::TestParamInfo<ManifestCase>& info) { return info.param.name; });

// 60000 nested arrays and a kMaxManifestLen run of unclosed braces must both come back invalid,
// with the test process still running afterwards.
TEST(ManifestTextTest, DeepNestingIsRefusedWithoutCrashing) {
  const std::string arrays = std::string(60000, '[') + std::string(60000, ']');
  EXPECT_EQ(CheckManifestText(Browser::kChromium, kHostName, "/m.json", arrays).status,
            ManifestCheck::Status::kInvalid);
  const std::string unclosed(kMaxManifestLen, '{');
  EXPECT_EQ(CheckManifestText(Browser::kChromium, kHostName, "/m.json", unclosed).status,
            ManifestCheck::Status::kInvalid);
}

// A 10000-character name must be shortened in the message. The whole description stays under 600
// characters, and the quoted value ends in ... before its closing quote.
TEST(ManifestTextTest, LongValuesAreCutInTheDescription) {
  const std::string name(10000, 'x');
  const ManifestCheck check =
      CheckManifestText(Browser::kChromium, kHostName, "/m.json", "{\"name\": \"" + name + "\"}");
  ASSERT_EQ(check.status, ManifestCheck::Status::kInvalid);
  EXPECT_LT(check.description.size(), 600u);
  EXPECT_NE(check.description.find("xxx...\""), std::string::npos) << check.description;
}

class ManifestFileTest : public ::testing::Test {
 protected:
  TempDir dir_;
  // Named after the host, like the file the browser looks up; the file tests write to it, link it
  // or put a directory in its place.
  fs::path file_ = dir_.path() / "com.vantiro.extension.json";
};

TEST_F(ManifestFileTest, MissingFileIsMissing) {
  EXPECT_EQ(CheckManifestFile(Browser::kChromium, kHostName, file_).status, ManifestCheck::Status::kMissing);
  // A missing directory on the way is missing too, not an error.
  EXPECT_EQ(CheckManifestFile(Browser::kChromium, kHostName, dir_.path() / "no" / "m.json").status,
            ManifestCheck::Status::kMissing);
}

// The manifest is reached through a symbolic link, and following it must still give a valid
// verdict.
TEST_F(ManifestFileTest, ValidFileThroughSymlinkIsValid) {
  const fs::path host = test::MakeHostProgram(dir_.path());
  // real.json holds the valid Chromium text with its host filled in.
  test::WriteTextFile(dir_.path() / "real.json", Fill(kValidChromium, "HOST", host.native()));
  fs::create_symlink(dir_.path() / "real.json", file_);
  EXPECT_EQ(CheckManifestFile(Browser::kChromium, kHostName, file_).status, ManifestCheck::Status::kValid);
}

// The browser runs the program a manifest names: one that others could
// change is refused, whatever it says.
TEST_F(ManifestFileTest, ManifestOthersCanChangeIsRefused) {
  const fs::path host = test::MakeHostProgram(dir_.path());
  const std::string text = Fill(kValidChromium, "HOST", host.native());
  // 0664 lets the group write, 0646 lets others write, and 0666 lets both; each must be refused.
  for (const mode_t mode : {0664, 0646, 0666}) {
    test::WriteTextFile(file_, text, mode);
    ASSERT_EQ(::chmod(file_.c_str(), mode), 0);  // whatever the umask left
    const ManifestCheck check = CheckManifestFile(Browser::kChromium, kHostName, file_);
    EXPECT_EQ(check.status, ManifestCheck::Status::kInvalid) << std::oct << mode;
    EXPECT_NE(check.description.find("can be changed by other users"), std::string::npos)
        << check.description;
  }
  // With the group and other write bits cleared, the same text passes, which shows the failures
  // above came from the mode alone.
  ASSERT_EQ(::chmod(file_.c_str(), 0644), 0);
  EXPECT_EQ(CheckManifestFile(Browser::kChromium, kHostName, file_).status, ManifestCheck::Status::kValid);

  // Another user's file: only root can make one here.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the file away";
  // After only the owner changes, the mode that passed above must be refused.
  ASSERT_EQ(::chown(file_.c_str(), 4242, 4242), 0);
  EXPECT_EQ(CheckManifestFile(Browser::kChromium, kHostName, file_).status, ManifestCheck::Status::kInvalid);
}

// Whoever may write the manifest's folder may rename another manifest over
// it; a sticky folder (like /tmp) stops that for the user's own file.
TEST_F(ManifestFileTest, ManifestInAFolderOthersCanWriteIsRefused) {
  const fs::path host = test::MakeHostProgram(dir_.path());
  const fs::path folder = dir_.path() / "shared";
  const fs::path file = folder / "com.vantiro.extension.json";
  test::WriteTextFile(file, Fill(kValidChromium, "HOST", host.native()));
  // 0777 lets everyone write the folder and 0775 its group. Both must be refused with a
  // description that names the folder path.
  for (const mode_t mode : {0777, 0775}) {
    ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
    const ManifestCheck check = CheckManifestFile(Browser::kChromium, kHostName, file);
    EXPECT_EQ(check.status, ManifestCheck::Status::kInvalid) << std::oct << mode;
    EXPECT_NE(check.description.find("can be replaced by other users: the folder \"" + folder.native() + "\""),
              std::string::npos)
        << check.description;
  }
  // Adding the sticky bit to the same open folder makes the file acceptable again.
  ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
  EXPECT_EQ(CheckManifestFile(Browser::kChromium, kHostName, file).status, ManifestCheck::Status::kValid);
}

TEST_F(ManifestFileTest, NonRegularFilesAreRefusedWithoutBlocking) {
  // A directory in the manifest's place is reported, not read.
  fs::create_directory(file_);
  ManifestCheck check = CheckManifestFile(Browser::kChromium, kHostName, file_);
  EXPECT_EQ(check.status, ManifestCheck::Status::kInvalid);
  EXPECT_NE(check.description.find("is not a regular file"), std::string::npos) << check.description;

  // A FIFO with no writer would block a plain open.
  const fs::path fifo = dir_.path() / "fifo.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The check must return rather than wait for a writer, and it must report the FIFO as not a
  // regular file.
  check = CheckManifestFile(Browser::kChromium, kHostName, fifo);
  EXPECT_EQ(check.status, ManifestCheck::Status::kInvalid);
  EXPECT_NE(check.description.find("is not a regular file"), std::string::npos) << check.description;
}

TEST_F(ManifestFileTest, OversizedFileIsRefused) {
  // One byte over kMaxManifestLen; the description is expected to name 65536 bytes.
  test::WriteTextFile(file_, std::string(kMaxManifestLen + 1, ' '));
  const ManifestCheck check = CheckManifestFile(Browser::kChromium, kHostName, file_);
  EXPECT_EQ(check.status, ManifestCheck::Status::kInvalid);
  EXPECT_NE(check.description.find("is larger than 65536 bytes"), std::string::npos) << check.description;
}

TEST(BuildManifestTest, ChromiumManifestHasTheFieldsBrowsersRead) {
  // Two ids, kChromiumId and 32 p's, both within the a-to-p alphabet, and both listed in order as
  // origins.
  const std::vector<std::string> ids = {std::string(kChromiumId), std::string(32, 'p')};
  const std::optional<std::string> text =
      BuildManifest(Browser::kChromium, kHostName, "/opt/v/VantiroExtension", ids);
  ASSERT_TRUE(text.has_value());
  const nlohmann::json doc = nlohmann::json::parse(*text);
  // Comparing parsed JSON ignores key order; layout and order are pinned by TextIsStable.
  const nlohmann::json expected = {
      {"name", "com.vantiro.extension"},
      {"description", "Vantiro protected password field"},
      {"path", "/opt/v/VantiroExtension"},
      {"type", "stdio"},
      {"allowed_origins",
       {"chrome-extension://abcdefghijklmnopabcdefghijklmnop/",
        "chrome-extension://pppppppppppppppppppppppppppppppp/"}},
  };
  EXPECT_EQ(doc, expected);
}

TEST(BuildManifestTest, FirefoxManifestListsExtensionIds) {
  const std::vector<std::string> ids = {"vantiro@example.org"};
  const std::optional<std::string> text =
      BuildManifest(Browser::kFirefox, kHostName, "/opt/v/VantiroExtension", ids);
  ASSERT_TRUE(text.has_value());
  const nlohmann::json doc = nlohmann::json::parse(*text);
  EXPECT_EQ(doc.at("allowed_extensions"), nlohmann::json::array({"vantiro@example.org"}));
  // Firefox gets only allowed_extensions, and the Chromium key must not appear.
  EXPECT_FALSE(doc.contains("allowed_origins"));
  EXPECT_EQ(doc.at("name"), "com.vantiro.extension");
  EXPECT_EQ(doc.at("type"), "stdio");
}

TEST(BuildManifestTest, WithoutIdsTheNamedPlaceholderIsWritten) {
  const nlohmann::json chromium = nlohmann::json::parse(
      *BuildManifest(Browser::kGoogleChrome, kHostName, "/h", std::span<const std::string>()));
  EXPECT_EQ(chromium.at("allowed_origins"),
            nlohmann::json::array({"chrome-extension://REPLACE_WITH_CHROMIUM_EXTENSION_ID/"}));
  const nlohmann::json firefox = nlohmann::json::parse(
      *BuildManifest(Browser::kFirefox, kHostName, "/h", std::span<const std::string>()));
  EXPECT_EQ(firefox.at("allowed_extensions"), nlohmann::json::array({"REPLACE_WITH_FIREFOX_EXTENSION_ID"}));
}

// One row for InstalledExtensionIds; a row with no ids expects a failure and a fragment of its
// problem text.
struct KeptIdsCase {
  const char* name;
  Browser browser;
  const char* text;
  std::vector<std::string> ids;  // expected; empty when none can be kept
  const char* problem;           // expected when none can be kept
};

const KeptIdsCase kKeptIdsCases[] = {
    {"ChromiumOrigins", Browser::kChromium,
     R"({"allowed_origins": ["chrome-extension://abcdefghijklmnopabcdefghijklmnop/",
                             "chrome-extension://pppppppppppppppppppppppppppppppp/"]})",
     {"abcdefghijklmnopabcdefghijklmnop", "pppppppppppppppppppppppppppppppp"}, ""},
    {"FirefoxIds", Browser::kFirefox,
     R"({"allowed_extensions": ["vantiro@example.org", "{01234567-89ab-cdef-0123-456789abcdef}"]})",
     {"vantiro@example.org", "{01234567-89ab-cdef-0123-456789abcdef}"}, ""},
    {"ChromiumPlaceholder", Browser::kGoogleChrome,
     R"({"allowed_origins": ["chrome-extension://REPLACE_WITH_CHROMIUM_EXTENSION_ID/"]})",
     {"REPLACE_WITH_CHROMIUM_EXTENSION_ID"}, ""},
    {"FirefoxPlaceholder", Browser::kFirefox, R"({"allowed_extensions": ["REPLACE_WITH_FIREFOX_EXTENSION_ID"]})",
     {"REPLACE_WITH_FIREFOX_EXTENSION_ID"}, ""},
    {"NotJson", Browser::kChromium, "{", {}, "is not valid JSON"},
    {"NotAnObject", Browser::kChromium, "[]", {}, "is not a JSON object"},
    {"OtherBrowsersList", Browser::kFirefox,
     R"({"allowed_origins": ["chrome-extension://abcdefghijklmnopabcdefghijklmnop/"]})", {},
     "has no list of extensions in \"allowed_extensions\""},
    {"EmptyList", Browser::kChromium, R"({"allowed_origins": []})", {},
     "has no list of extensions in \"allowed_origins\""},
    {"ListNotAList", Browser::kChromium, R"({"allowed_origins": "chrome-extension://abcdefghijklmnopabcdefghijklmnop/"})",
     {}, "has no list of extensions in \"allowed_origins\""},
    {"EntryNotText", Browser::kChromium, R"({"allowed_origins": [1]})", {}, "that is not text"},
    // One bad entry: rewriting would drop it, so nothing is kept.
    {"OneBadEntry", Browser::kChromium,
     R"({"allowed_origins": ["chrome-extension://abcdefghijklmnopabcdefghijklmnop/", "https://example.org/"]})",
     {}, "lists \"https://example.org/\" in \"allowed_origins\", which is not an extension"},
    {"BareIdForChromium", Browser::kChromium, R"({"allowed_origins": ["abcdefghijklmnopabcdefghijklmnop"]})", {},
     "which is not an extension"},
    {"BadFirefoxId", Browser::kFirefox, R"({"allowed_extensions": ["not an id"]})", {},
     "which is not an extension"},
};

class KeptIdsTest : public ::testing::TestWithParam<KeptIdsCase> {};

TEST_P(KeptIdsTest, Ids) {
  const KeptIdsCase& c = GetParam();
  std::string problem;
  // problem is checked only when no ids come back, and then it must explain why.
  const std::optional<std::vector<std::string>> ids = InstalledExtensionIds(c.browser, c.text, problem);
  if (c.ids.empty()) {
    EXPECT_FALSE(ids.has_value());
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
  } else {
    // The ids must come back in the manifest's order.
    ASSERT_TRUE(ids.has_value()) << problem;
    EXPECT_EQ(*ids, c.ids);
  }
}

INSTANTIATE_TEST_SUITE_P(Manifests, KeptIdsTest, ::testing::ValuesIn(kKeptIdsCases),
                         [](const ::testing::TestParamInfo<KeptIdsCase>& info) { return info.param.name; });

// Installing compares bytes: the same input must give the same text, laid
// out as people read it.
TEST(BuildManifestTest, TextIsStable) {
  const std::vector<std::string> ids = {std::string(kChromiumId)};
  const std::optional<std::string> text =
      BuildManifest(Browser::kChromium, kHostName, "/opt/v/host \"x\"", ids);
  ASSERT_TRUE(text.has_value());
  // Two-space indent, one field per line, fields in this order and a final newline. Any change
  // here changes the bytes that installing compares.
  EXPECT_EQ(*text,
            "{\n"
            "  \"name\": \"com.vantiro.extension\",\n"
            "  \"description\": \"Vantiro protected password field\",\n"
            "  \"path\": \"/opt/v/host \\\"x\\\"\",\n"
            "  \"type\": \"stdio\",\n"
            "  \"allowed_origins\": [\n"
            "    \"chrome-extension://abcdefghijklmnopabcdefghijklmnop/\"\n"
            "  ]\n"
            "}\n");
  // A second build from the same input must match the first exactly.
  EXPECT_EQ(BuildManifest(Browser::kChromium, kHostName, "/opt/v/host \"x\"", ids), text);
}

TEST(BuildManifestTest, PathThatIsNotUtf8IsRefused) {
  // A 0xff byte cannot appear in UTF-8, so this path cannot go into the JSON text and no manifest
  // is built.
  EXPECT_FALSE(
      BuildManifest(Browser::kChromium, kHostName, "/opt/\xff/host", std::span<const std::string>()));
}

TEST(BuildManifestTest, BuiltManifestPassesTheCheck) {
  TempDir dir;
  const fs::path host = test::MakeHostProgram(dir.path());
  const std::vector<std::string> chromium_ids = {std::string(kChromiumId)};
  const std::vector<std::string> firefox_ids = {"{01234567-89ab-cdef-0123-456789abcdef}"};
  // Each browser gets the id kind it reads, chosen by UsesAllowedOrigins, and its built text must
  // pass CheckManifestText with a real host program.
  for (Browser browser : kAllBrowsers) {
    const std::optional<std::string> text =
        BuildManifest(browser, kHostName, host, UsesAllowedOrigins(browser) ? chromium_ids : firefox_ids);
    ASSERT_TRUE(text.has_value());
    const ManifestCheck check = CheckManifestText(browser, kHostName, "/m.json", *text);
    // The message names the browser, so a failing pass of the loop shows which one it was.
    EXPECT_EQ(check.status, ManifestCheck::Status::kValid)
        << BrowserName(browser) << ": " << check.description;
  }
}

// An id with its expected validity, shared by the Chromium and Firefox tables.
struct IdCase {
  const char* id;
  bool valid;
};

class ChromiumIdTest : public ::testing::TestWithParam<IdCase> {};
TEST_P(ChromiumIdTest, Validity) { EXPECT_EQ(IsValidChromiumExtensionId(GetParam().id), GetParam().valid); }
// Valid Chromium ids here are 32 lowercase letters from a to p. 31 or 33 letters, a q, capitals or
// empty text fail.
INSTANTIATE_TEST_SUITE_P(Ids, ChromiumIdTest,
                         ::testing::Values(IdCase{"abcdefghijklmnopabcdefghijklmnop", true},
                                           IdCase{"pppppppppppppppppppppppppppppppp", true},
                                           IdCase{"abcdefghijklmnopabcdefghijklmno", false},
                                           IdCase{"abcdefghijklmnopabcdefghijklmnopa", false},
                                           IdCase{"abcdefghijklmnopabcdefghijklmnoq", false},
                                           IdCase{"ABCDEFGHIJKLMNOPABCDEFGHIJKLMNOP", false},
                                           IdCase{"", false}));

class FirefoxIdTest : public ::testing::TestWithParam<IdCase> {};
TEST_P(FirefoxIdTest, Validity) { EXPECT_EQ(IsValidFirefoxExtensionId(GetParam().id), GetParam().valid); }
// Firefox accepts two forms. One is an email-like id with one @ and a domain, where the part
// before @ may be empty. The other is a brace-wrapped GUID in 8-4-4-4-12 hex of either case.
// Spaces, a second @, a missing @ or domain, a non-hex digit or a wrong group length fail.
INSTANTIATE_TEST_SUITE_P(Ids, FirefoxIdTest,
                         ::testing::Values(IdCase{"vantiro@example.org", true}, IdCase{"@example.org", true},
                                           IdCase{"{01234567-89ab-cdef-0123-456789ABCDEF}", true},
                                           IdCase{"{01234567-89ab-cdef-0123-456789abcdeg}", false},
                                           IdCase{"{0123456789ab-cdef-0123-456789abcdef}", false},
                                           IdCase{"vantiro@", false}, IdCase{"vantiro", false},
                                           IdCase{"van tiro@example.org", false},
                                           IdCase{"vantiro@exa@mple.org", false}, IdCase{"", false}));

TEST(HostNameTest, Validity) {
  // IsValidHostName is constexpr, so these hold at compile time. They require lowercase
  // dot-separated parts of letters, digits and underscores, with no empty part, no leading or
  // trailing dot, and no capitals or hyphens.
  static_assert(IsValidHostName("com.vantiro.extension"));
  static_assert(IsValidHostName("a_1.b"));
  static_assert(!IsValidHostName(""));
  static_assert(!IsValidHostName("Com.vantiro"));
  static_assert(!IsValidHostName("com..vantiro"));
  static_assert(!IsValidHostName(".com"));
  static_assert(!IsValidHostName("com."));
  static_assert(!IsValidHostName("com-vantiro"));
  // Records a pass at run time, since every check above was made at compile time.
  SUCCEED();
}

}  // namespace
}  // namespace vantiro_app
