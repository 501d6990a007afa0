/*
 * Tests directory selection and FirstUseTime, which settles one first-use time and keeps returning
 * it. StateDirectory and TemporaryDirectory take environment-style values and use them only when
 * they are absolute paths. FirstUseTime first reads an installer's ztime.txt in the temporary
 * directory if it accepts that file. Otherwise it returns the time already stored in
 * replaceTime.txt under the state directory, and writes the given time there only when no marker
 * exists. Each fixture case runs in its own fresh directory, and the state directory's parent
 * starts missing, so FirstUseTime must create it.
 */
#include "platform/FirstUseMarker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vantiro_platform {
namespace {

namespace fs = std::filesystem;

// A nullptr stands for an unset variable; a `dir` of std::nullopt means no state directory can be
// chosen.
struct StateDirectoryCase {
  const char* name;
  const char* xdg_state_home;
  const char* home;
  std::optional<std::string> dir;
};

class StateDirectoryTest : public testing::TestWithParam<StateDirectoryCase> {};

TEST_P(StateDirectoryTest, FollowsTheXdgBaseDirectoryRules) {
  EXPECT_EQ(StateDirectory(GetParam().xdg_state_home, GetParam().home), GetParam().dir);
}

// Traced: an empty or relative XDG value falls back to HOME plus .local/state/vantiro, and a
// missing or relative HOME gives no directory.
const StateDirectoryCase kStateDirectoryCases[] = {
    {"XdgStateHome", "/home/u/state", "/home/u", "/home/u/state/vantiro"},
    {"DefaultUnderHome", nullptr, "/home/u", "/home/u/.local/state/vantiro"},
    {"EmptyIsUnset", "", "/home/u", "/home/u/.local/state/vantiro"},
    {"RelativeIsIgnored", "state", "/home/u", "/home/u/.local/state/vantiro"},
    {"NoHome", nullptr, nullptr, std::nullopt},
    {"RelativeHome", nullptr, "home/u", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Table, StateDirectoryTest, testing::ValuesIn(kStateDirectoryCases),
                         [](const testing::TestParamInfo<StateDirectoryCase>& info) {
                           return info.param.name;
                         });

TEST(TemporaryDirectoryTest, TmpdirWhenAbsolute) {
  // Only an absolute value is used; a null or relative one gives /tmp.
  EXPECT_EQ(TemporaryDirectory("/run/user/1000/tmp"), "/run/user/1000/tmp");
  EXPECT_EQ(TemporaryDirectory(nullptr), "/tmp");
  EXPECT_EQ(TemporaryDirectory("tmp"), "/tmp");
}

// A fresh temporary directory and a state directory below a missing parent.
class FirstUseTimeTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = testing::TempDir() + "first-use-XXXXXX";
    // mkdtemp replaces the XXXXXX in the buffer itself, so `pattern` holds the created path
    // afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    temp_dir_ = root_ + "/tmp";
    state_dir_ = root_ + "/state/vantiro";
    fs::create_directory(temp_dir_);
  }
  void TearDown() override { fs::remove_all(root_); }

  static void Write(const std::string& path, const std::string& text) {
    // Binary mode writes bytes such as \xff\xfe unchanged.
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string Marker() const { return state_dir_ + "/replaceTime.txt"; }

  std::string root_;
  std::string temp_dir_;
  std::string state_dir_;
};

TEST_F(FirstUseTimeTest, FirstCallWritesTheTimeAndLaterCallsReadIt) {
  EXPECT_EQ(FirstUseTime(temp_dir_, state_dir_, "20241230-10:00:00"), "20241230-10:00:00");
  EXPECT_EQ(Read(Marker()), "20241230-10:00:00");
  struct stat info {};
  ASSERT_EQ(stat(state_dir_.c_str(), &info), 0);
  // The created state directory must be private to its owner: mode 0700, with the type bits masked
  // off.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // A later call with a different time gets the stored one back.
  EXPECT_EQ(FirstUseTime(temp_dir_, state_dir_, "20250101-00:00:00"), "20241230-10:00:00");
  // Only the marker is left: no temporary file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(state_dir_), fs::directory_iterator()), 1);
}

TEST_F(FirstUseTimeTest, InstallerMarkerComesFirstAndIsOnlyRead) {
  // An installer marker wins over the state directory, and no replaceTime.txt is written beside
  // it.
  Write(temp_dir_ + "/ztime.txt", "20200101-08:00:00");
  EXPECT_EQ(FirstUseTime(temp_dir_, state_dir_, "20241230-10:00:00"), "20200101-08:00:00");
  EXPECT_FALSE(fs::exists(Marker()));
}

// Anyone may write to a shared /tmp: a marker there that another user owns
// says nothing about this user's first use and is passed over.
TEST_F(FirstUseTimeTest, InstallerMarkerOwnedByAnotherUserIsIgnored) {
  // chown to another user works only as root, so the test is skipped otherwise.
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  constexpr uid_t kNobody = 65534;
  const std::string installer = temp_dir_ + "/ztime.txt";
  Write(installer, "20200101-08:00:00");
  ASSERT_EQ(chown(installer.c_str(), kNobody, kNobody), 0);
  // With the foreign marker passed over, the given time is stored in the state directory and the
  // installer file stays as it was.
  EXPECT_EQ(FirstUseTime(temp_dir_, state_dir_, "20241230-10:00:00"), "20241230-10:00:00");
  EXPECT_EQ(Read(Marker()), "20241230-10:00:00");
  EXPECT_EQ(Read(installer), "20200101-08:00:00");
}

TEST_F(FirstUseTimeTest, ExistingMarkerIsReadNotReplaced) {
  fs::create_directories(state_dir_);
  Write(Marker(), "20221111-11:11:11");
  EXPECT_EQ(FirstUseTime(temp_dir_, state_dir_, "20241230-10:00:00"), "20221111-11:11:11");
  EXPECT_EQ(Read(Marker()), "20221111-11:11:11");
}

TEST_F(FirstUseTimeTest, MarkerThatIsNotTextGivesNothing) {
  fs::create_directories(state_dir_);
  Write(Marker(), "\xff\xfe");
  // Bytes that are not text give no time at all rather than a fallback.
  EXPECT_EQ(FirstUseTime(temp_dir_, state_dir_, "20241230-10:00:00"), std::nullopt);
  Write(Marker(), std::string(4097, '1'));
  EXPECT_EQ(FirstUseTime(temp_dir_, state_dir_, "20241230-10:00:00"), std::nullopt);
  // An oversized marker also gives nothing, and it is left as it is, not rewritten.
  EXPECT_EQ(Read(Marker()).size(), 4097u);
}

TEST_F(FirstUseTimeTest, SymbolicLinksAreNeitherFollowedNorReplaced) {
  const std::string planted = root_ + "/planted.txt";
  Write(planted, "19990101-00:00:00");
  fs::create_symlink(planted, temp_dir_ + "/ztime.txt");
  fs::create_directories(state_dir_);
  fs::create_symlink(planted, Marker());
  // Neither link is read, so the given time is returned; the planted file keeps its content and
  // the marker path is still a link.
  EXPECT_EQ(FirstUseTime(temp_dir_, state_dir_, "20241230-10:00:00"), "20241230-10:00:00");
  EXPECT_EQ(Read(planted), "19990101-00:00:00");
  EXPECT_TRUE(fs::is_symlink(Marker()));
}

TEST_F(FirstUseTimeTest, NoStateDirectoryStillGivesTheTime) {
  EXPECT_EQ(FirstUseTime(temp_dir_, std::nullopt, "20241230-10:00:00"), "20241230-10:00:00");
  // A state directory that can't be made (its parent is a file).
  Write(root_ + "/file", "");
  // Failing to create the state directory still yields the given time.
  EXPECT_EQ(FirstUseTime(temp_dir_, root_ + "/file/vantiro", "20241230-10:00:00"), "20241230-10:00:00");
}

TEST_F(FirstUseTimeTest, RacingCallersAgreeOnOneTime) {
  constexpr int kNumCallers = 8;
  std::vector<std::optional<std::string>> results(kNumCallers);
  std::vector<std::thread> callers;
  for (int i = 0; i < kNumCallers; ++i) {
    callers.emplace_back([&, i] {
      // Each caller offers a different time, from 20241230 to 20241237.
      results[i] = FirstUseTime(temp_dir_, state_dir_, "2024123" + std::to_string(i) + "-10:00:00");
    });
  }
  for (std::thread& caller : callers) caller.join();
  const std::string written = Read(Marker());
  // 17 bytes is the length of one time such as 20241230-10:00:00.
  EXPECT_EQ(written.size(), 17u);
  // Every caller returns exactly what ended up in the file.
  for (const std::optional<std::string>& result : results) EXPECT_EQ(result, written);
}

}  // namespace
}  // namespace vantiro_platform
