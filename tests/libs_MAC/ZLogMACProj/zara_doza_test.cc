// Tests of the logging facade: start selection, the level table with its
// fixed record locations, formatting, hex dumps, directory creation and the
// start/stop life cycle, all against real log files under /tmp.
#include "libs_MAC/ZLogMACProj/zara_doza.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/libs_MAC/ZLogMACProj/config_path_seam.h"
#include "tests/libs_MAC/ZLogMACProj/log_test_util.h"

namespace quzo_log::test {
namespace {

namespace fs = std::filesystem;

// Each test starts from the same state: a fresh temporary directory, a default path naming a file
// that is never written, and ZLOG_CONF_PATH unset. So only what the test itself writes can start
// the facade.
class ZaraDozaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    // Pointing the default at an absent file inside the temporary directory keeps any default file
    // elsewhere from being picked up by zara_doza_init.
    SetDefaultConfigPath((dir_ / "absent.conf").c_str());
    env_.Unset();
  }

  // zara_doza_fini runs whether or not the test started or already stopped the facade. A second
  // stop is harmless, as StopClosesFilesAndStartWritesAgainAppending checks.
  void TearDown() override {
    zara_doza_fini();
    SetDefaultConfigPath(nullptr);
  }

  // Writes a configuration logging "quzo_category" to `log_path`.
  std::string WriteConfig(const std::string& name, const std::string& log_path,
                          const std::string& extra = "") {
    // The category is configured at DEBUG, so records at all four mapped levels pass the
    // threshold.
    const std::string path = dir_ / name;
    WriteFile(path, FileConfig(log_path, "quzo_category", "DEBUG", extra));
    return path;
  }

  // Starts through the explicit-name entry point. EXPECT rather than ASSERT lets a failed start be
  // reported while the test goes on, and the later log checks then fail. Callers read the returned
  // file only after zara_doza_fini, which closes it.
  std::string StartWithLog() {
    const std::string log = dir_ / "trace.log";
    EXPECT_EQ(zara_doza_init_with_config_name(WriteConfig("facade.conf", log).c_str()), 0);
    return log;
  }

  TempDir dir_;
  EnvGuard env_{"ZLOG_CONF_PATH"};
};

// Nothing starts the facade implicitly, even with every configuration in
// place: each call answers at once and nothing is created or written.
TEST_F(ZaraDozaTest, BeforeStartTraceIsOffAtEveryLevel) {
  // The log sits in a subdirectory so the final check can show that no configuration was read. A
  // successful start creates missing directories of the log path, as
  // LogFileInNewDirectoryIsCreated shows.
  const std::string log = dir_ / "logs/trace.log";
  SetDefaultConfigPath(WriteConfig("default.conf", log).c_str());
  env_.Set(WriteConfig("env.conf", log));
  // Levels 0 through 5 cover both the valid range and the out-of-range levels. Before a start,
  // TRACE answers "not initialized" ahead of any level check, and TRACE_BINARY returns 0 even
  // though it writes nothing.
  for (int level = 0; level <= 5; ++level) {
    SCOPED_TRACE(level);
    EXPECT_EQ(TRACE(level, "level %d", level), QUZO_LOG_E_NOT_INITIALIZED);
    EXPECT_EQ(TRACE_BINARY(level, "abc", 3), 0);
  }
  EXPECT_FALSE(fs::exists(dir_ / "logs"));
}

// --- Choice of the configuration file ---------------------------------------

enum class DefaultKind { kRegular, kDirectory, kMissing, kSocket };
// Names what ZLOG_CONF_PATH holds in a case; kUnset and kEmpty differ because an empty value still
// sets the variable.
enum class EnvKind { kUnset, kEmpty, kDirectory, kMissing, kValid };
// Names which log file must receive the "chosen" record; kNone means neither may hold a line.
enum class Used { kNone, kDefault, kEnv };

// One row of the selection table: what sits at the default path, what the variable holds, the
// return code expected from the start, and which log gets the record.
struct StartCase {
  const char* name;
  DefaultKind default_kind;
  EnvKind env_kind;
  int expected;
  Used used;
};

// Lets googletest print a case by its name in failure messages instead of its raw bytes.
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

// Reading the rows: a regular default file wins whatever the variable holds. Otherwise only a
// valid variable starts the facade, and any other combination gives QUZO_LOG_E_NO_CONFIG. For
// example, a directory default with a valid variable returns 0 and the record lands in env.log.
const StartCase kStartCases[] = {
    {"RegularDefault_EnvUnset", DefaultKind::kRegular, EnvKind::kUnset, 0, Used::kDefault},
    {"RegularDefault_EnvEmpty", DefaultKind::kRegular, EnvKind::kEmpty, 0, Used::kDefault},
    {"RegularDefault_EnvDirectory", DefaultKind::kRegular, EnvKind::kDirectory, 0, Used::kDefault},
    {"RegularDefault_EnvMissing", DefaultKind::kRegular, EnvKind::kMissing, 0, Used::kDefault},
    {"RegularDefault_EnvValid", DefaultKind::kRegular, EnvKind::kValid, 0, Used::kDefault},
    {"DirectoryDefault_EnvUnset", DefaultKind::kDirectory, EnvKind::kUnset, QUZO_LOG_E_NO_CONFIG,
     Used::kNone},
    {"DirectoryDefault_EnvEmpty", DefaultKind::kDirectory, EnvKind::kEmpty, QUZO_LOG_E_NO_CONFIG,
     Used::kNone},
    {"DirectoryDefault_EnvDirectory", DefaultKind::kDirectory, EnvKind::kDirectory, QUZO_LOG_E_NO_CONFIG,
     Used::kNone},
    {"DirectoryDefault_EnvMissing", DefaultKind::kDirectory, EnvKind::kMissing, QUZO_LOG_E_NO_CONFIG,
     Used::kNone},
    {"DirectoryDefault_EnvValid", DefaultKind::kDirectory, EnvKind::kValid, 0, Used::kEnv},
    {"MissingDefault_EnvUnset", DefaultKind::kMissing, EnvKind::kUnset, QUZO_LOG_E_NO_CONFIG, Used::kNone},
    {"MissingDefault_EnvEmpty", DefaultKind::kMissing, EnvKind::kEmpty, QUZO_LOG_E_NO_CONFIG, Used::kNone},
    {"MissingDefault_EnvDirectory", DefaultKind::kMissing, EnvKind::kDirectory, QUZO_LOG_E_NO_CONFIG,
     Used::kNone},
    {"MissingDefault_EnvMissing", DefaultKind::kMissing, EnvKind::kMissing, QUZO_LOG_E_NO_CONFIG,
     Used::kNone},
    {"MissingDefault_EnvValid", DefaultKind::kMissing, EnvKind::kValid, 0, Used::kEnv},
    // A socket's type bits (0140000) include those of a regular file
    // (0100000): a test of that one bit would take the socket.
    {"SocketDefault_EnvUnset", DefaultKind::kSocket, EnvKind::kUnset, QUZO_LOG_E_NO_CONFIG, Used::kNone},
    {"SocketDefault_EnvValid", DefaultKind::kSocket, EnvKind::kValid, 0, Used::kEnv},
};

// Each case runs through zara_doza_init (seam default path) and through
// zara_doza_init_with_config_name (the same path given by the caller).
class StartSelectionTest : public ZaraDozaTest,
                           public ::testing::WithParamInterface<std::tuple<StartCase, bool>> {
 protected:
  // Binds a Unix-domain socket at `path`; the descriptor stays open.
  void MakeSocket(const std::string& path) {
    // The socket file exists only because of the bind below, so a stat of the default path finds a
    // socket, not a missing file.
    socket_ = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socket_, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path has a fixed size, so the temporary path plus its terminator must fit. The copy
    // takes size() + 1 bytes so the terminator is included.
    ASSERT_LT(path.size(), sizeof(addr.sun_path));
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(bind(socket_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  }

  // The base TearDown stops the facade first; only then is the descriptor closed.
  void TearDown() override {
    ZaraDozaTest::TearDown();
    if (socket_ >= 0) close(socket_);
  }

  // A value of -1 means no socket was made, so TearDown closes nothing.
  int socket_ = -1;
};

TEST_P(StartSelectionTest, UsesDefaultElseEnvironment) {
  // with_name chooses the entry point. true passes the path to zara_doza_init_with_config_name,
  // while false installs it as the seam default and calls zara_doza_init. Every row must behave
  // the same both ways.
  const auto& [c, with_name] = GetParam();
  const std::string default_log = dir_ / "default.log";
  const std::string env_log = dir_ / "env.log";
  const std::string default_path = dir_ / "default.conf";
  // A directory and a socket occupy the default path without being regular files. kMissing leaves
  // the path absent.
  switch (c.default_kind) {
    case DefaultKind::kRegular:
      WriteConfig("default.conf", default_log);
      break;
    case DefaultKind::kDirectory:
      fs::create_directory(default_path);
      break;
    case DefaultKind::kMissing:
      break;
    case DefaultKind::kSocket:
      ASSERT_NO_FATAL_FAILURE(MakeSocket(default_path));
      break;
  }
  switch (c.env_kind) {
    case EnvKind::kUnset:
      break;
    case EnvKind::kEmpty:
      // An empty value must be treated like an unset variable: in every row with kEmpty, the
      // outcome matches the kUnset row.
      env_.Set("");
      break;
    case EnvKind::kDirectory:
      fs::create_directory(dir_ / "env.d");
      env_.Set(dir_ / "env.d");
      break;
    case EnvKind::kMissing:
      env_.Set(dir_ / "nowhere.conf");
      break;
    case EnvKind::kValid:
      env_.Set(WriteConfig("env.conf", env_log));
      break;
  }

  int rc;
  if (with_name) {
    rc = zara_doza_init_with_config_name(default_path.c_str());
  } else {
    SetDefaultConfigPath(default_path.c_str());
    rc = zara_doza_init();
  }
  // ASSERT stops the test here, so the log checks below do not run on a start that already gave
  // the wrong code.
  ASSERT_EQ(rc, c.expected);
  // A record is written only after a successful start; otherwise TRACE reports
  // QUZO_LOG_E_NOT_INITIALIZED.
  EXPECT_EQ(TRACE(TRACE_INFO, "chosen"), c.expected == 0 ? 0 : QUZO_LOG_E_NOT_INITIALIZED);
  // Stopping before reading closes the log files, so their content is complete when compared.
  zara_doza_fini();

  // An INFO TRACE always reports the fixed location 301, the same value kLevelCases gives for
  // TRACE_INFO.
  const std::string line = "INFO|zara_doza.cc|301|TRACE|chosen";
  EXPECT_EQ(ReadLines(default_log),
            (c.used == Used::kDefault ? std::vector<std::string>{line} : std::vector<std::string>{}));
  EXPECT_EQ(ReadLines(env_log),
            (c.used == Used::kEnv ? std::vector<std::string>{line} : std::vector<std::string>{}));
}

// Combine pairs each of the 17 rows with both entry points, giving 34 tests named, for example,
// "SocketDefault_EnvValid_WithName".
INSTANTIATE_TEST_SUITE_P(Table, StartSelectionTest,
                         ::testing::Combine(::testing::ValuesIn(kStartCases), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_WithName" : "_Default");
                         });

// A null name makes zara_doza_init_with_config_name fall back to the seam's default file.
TEST_F(ZaraDozaTest, NullConfigNameMeansDefaultFile) {
  const std::string log = dir_ / "default.log";
  SetDefaultConfigPath(WriteConfig("default.conf", log).c_str());
  ASSERT_EQ(zara_doza_init_with_config_name(nullptr), 0);
  EXPECT_EQ(TRACE(TRACE_ERROR, "x"), 0);
  zara_doza_fini();
  EXPECT_EQ(ReadLines(log), std::vector<std::string>{"ERROR|zara_doza.cc|295|TRACE|x"});
}

// --- Failed starts ----------------------------------------------------------

struct FailedStartCase {
  const char* name;
  const char* config;
};

void PrintTo(const FailedStartCase& c, std::ostream* os) { *os << c.name; }

// Every text here is refused with QUZO_LOG_E_INIT_FAILED. "@LOG@" is replaced by the test's log
// path before the file is written; "Empty" has no placeholder and no content.
const FailedStartCase kFailedStarts[] = {
    // A file that configures other loggers but not "quzo_category".
    {"MissingCategory",
     "log4cplus.logger.other_category=DEBUG, F\n"
     "log4cplus.appender.F=log4cplus::FileAppender\n"
     "log4cplus.appender.F.File=@LOG@\n"},
    // A child of the category is not the category.
    {"OnlyChildCategory",
     "log4cplus.logger.quzo_category.child=DEBUG, F\n"
     "log4cplus.appender.F=log4cplus::FileAppender\n"
     "log4cplus.appender.F.File=@LOG@\n"},
    // The layer refuses a file that names an appender it does not define.
    {"UndefinedAppender",
     "log4cplus.logger.quzo_category=DEBUG, F, G\n"
     "log4cplus.appender.F=log4cplus::FileAppender\n"
     "log4cplus.appender.F.File=@LOG@\n"},
    {"Empty", ""},
};

class FailedStartTest : public ZaraDozaTest, public ::testing::WithParamInterface<FailedStartCase> {};

TEST_P(FailedStartTest, GivesInitFailedAndLeavesLoggingOff) {
  const std::string log = dir_ / "bad.log";
  std::string config = GetParam().config;
  // Only the first "@LOG@" is replaced, and 5 is that placeholder's length. Each text holds at
  // most one.
  if (size_t at = config.find("@LOG@"); at != std::string::npos) config.replace(at, 5, log);
  WriteFile(dir_ / "bad.conf", config);

  EXPECT_EQ(zara_doza_init_with_config_name((dir_ / "bad.conf").c_str()), QUZO_LOG_E_INIT_FAILED);
  EXPECT_EQ(zara_doza_is_on(), 0);
  EXPECT_EQ(TRACE(TRACE_ERROR, "dropped"), QUZO_LOG_E_NOT_INITIALIZED);
  // A refused start must leave no file under the temporary directory open.
  EXPECT_EQ(OpenFilesUnder(dir_.path()), 0);

  // The library was stopped again: a good file starts normally.
  const std::string good_log = StartWithLog();
  // Logging after the refused start proves the facade was stopped cleanly enough for a normal
  // start to work.
  EXPECT_EQ(TRACE(TRACE_ERROR, "kept"), 0);
  zara_doza_fini();
  EXPECT_EQ(ReadLines(good_log), std::vector<std::string>{"ERROR|zara_doza.cc|295|TRACE|kept"});
}

INSTANTIATE_TEST_SUITE_P(Table, FailedStartTest, ::testing::ValuesIn(kFailedStarts),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Levels and record locations --------------------------------------------

struct LevelCase {
  // level is the facade's level; library_level is the name printed first in the record. trace_line
  // and trace_binary_line are the fixed locations that TRACE and TRACE_BINARY report at that
  // level.
  int level;
  const char* library_level;
  const char* trace_line;
  const char* trace_binary_line;
};

void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.library_level; }

// Only levels 1 to 4 are mapped; levels 0 and 5 are rejected, as
// LevelOutsideOneToFourIsRejectedAndWritesNothing checks.
const LevelCase kLevelCases[] = {
    {TRACE_ERROR, "ERROR", "295", "352"},
    {TRACE_WARN, "WARN", "298", "355"},
    {TRACE_INFO, "INFO", "301", "358"},
    {TRACE_NOTICE, "NOTICE", "304", "361"},
};

class LevelTest : public ZaraDozaTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LevelTest, WritesAtMappedLevelWithFixedLocation) {
  const LevelCase& c = GetParam();
  const std::string log = StartWithLog();
  EXPECT_EQ(TRACE(c.level, "step %d of %s", 2, "three"), 0);
  // TRACE_BINARY writes a header record giving the byte count, then dump lines that carry no
  // record prefix.
  EXPECT_EQ(TRACE_BINARY(c.level, "abc", 3), 0);
  zara_doza_fini();

  const std::string prefix = std::string(c.library_level) + "|zara_doza.cc|";
  EXPECT_EQ(ReadLines(log), (std::vector<std::string>{
                                prefix + c.trace_line + "|TRACE|step 2 of three",
                                prefix + c.trace_binary_line + "|TRACE_BINARY|3 bytes",
                                // As `printf abc | hexdump -C` prints it.
                                "00000000  61 62 63                                          |abc|",
                            }));
}

// Tests are named by level name, for example ".../ERROR".
INSTANTIATE_TEST_SUITE_P(Table, LevelTest, ::testing::ValuesIn(kLevelCases),
                         [](const auto& info) { return std::string(info.param.library_level); });

// NOTICE (level 4) outranks INFO (level 3): a category set to NOTICE keeps
// level 4 and drops level 3.
TEST_F(ZaraDozaTest, NoticeThresholdDropsInfoKeepsNotice) {
  const std::string log = dir_ / "trace.log";
  const std::string conf = dir_ / "notice.conf";
  WriteFile(conf, FileConfig(log, "quzo_category", "NOTICE"));
  ASSERT_EQ(zara_doza_init_with_config_name(conf.c_str()), 0);
  // A record dropped by the configured threshold is not an error: TRACE still returns 0 for INFO.
  EXPECT_EQ(TRACE(TRACE_INFO, "info"), 0);
  EXPECT_EQ(TRACE(TRACE_NOTICE, "notice"), 0);
  EXPECT_EQ(TRACE(TRACE_WARN, "warn"), 0);
  zara_doza_fini();
  EXPECT_EQ(ReadLines(log), (std::vector<std::string>{"NOTICE|zara_doza.cc|304|TRACE|notice",
                                                      "WARN|zara_doza.cc|298|TRACE|warn"}));
}

TEST_F(ZaraDozaTest, LevelOutsideOneToFourIsRejectedAndWritesNothing) {
  const std::string log = StartWithLog();
  // Out-of-range levels after a successful start give QUZO_LOG_E_BAD_LEVEL from both calls. Not
  // even a TRACE_BINARY header is written.
  for (int level : {0, 5, -1}) {
    SCOPED_TRACE(level);
    EXPECT_EQ(TRACE(level, "never %d", level), QUZO_LOG_E_BAD_LEVEL);
    EXPECT_EQ(TRACE_BINARY(level, "abc", 3), QUZO_LOG_E_BAD_LEVEL);
  }
  zara_doza_fini();
  EXPECT_EQ(ReadFile(log), "");
}

// --- Formatting --------------------------------------------------------------

class MessageLengthTest : public ZaraDozaTest, public ::testing::WithParamInterface<size_t> {};

// The first buffer holds 4095 characters and the terminator; longer texts
// take a larger buffer and are written whole.
TEST_P(MessageLengthTest, WrittenWhole) {
  const std::string log = StartWithLog();
  std::string body(GetParam(), 'x');
  // A letter every 100 characters makes a lost or repeated chunk change the text, not only its
  // length. For example, body[0] is 'a', body[100] is 'b', and body[2600] wraps back to 'a'.
  for (size_t i = 0; i < body.size(); i += 100) body[i] = static_cast<char>('a' + (i / 100) % 26);
  // The body goes through "%s", so none of its characters are read as conversions.
  EXPECT_EQ(TRACE(TRACE_INFO, "%s", body.c_str()), 0);
  zara_doza_fini();
  EXPECT_EQ(ReadLines(log), std::vector<std::string>{"INFO|zara_doza.cc|301|TRACE|" + body});
}

// 4095 is the longest text that fits the first buffer and 4096 the shortest that does not. 0
// yields a record ending in "TRACE|".
INSTANTIATE_TEST_SUITE_P(Lengths, MessageLengthTest, ::testing::Values(0, 4095, 4096, 8191, 8192, 10000));

// The formatted text is the message; a '%' in it is not expanded again.
TEST_F(ZaraDozaTest, PercentInTextIsWrittenAsItStands) {
  const std::string log = StartWithLog();
  // Conversions inside the argument text reach the log literally. In the second call, "%%" in the
  // format itself becomes a single '%'.
  EXPECT_EQ(TRACE(TRACE_INFO, "%s", "100% done %d %s %n %%"), 0);
  EXPECT_EQ(TRACE(TRACE_INFO, "50%% off"), 0);
  zara_doza_fini();
  EXPECT_EQ(ReadLines(log), (std::vector<std::string>{"INFO|zara_doza.cc|301|TRACE|100% done %d %s %n %%",
                                                      "INFO|zara_doza.cc|301|TRACE|50% off"}));
}

// In the "C" locale a non-ASCII wide character cannot be converted: vsnprintf
// fails at every buffer size, so TRACE reports it without growing the buffer
// towards 2 GiB, and writes nothing.
TEST_F(ZaraDozaTest, UnformattableTextWritesNothing) {
  const std::string log = StartWithLog();
  // The failure returns QUZO_LOG_E_OUT_OF_MEMORY. The following "after" record shows the facade
  // still writes normally.
  EXPECT_EQ(TRACE(TRACE_INFO, "%ls", L"caf\u00e9"), QUZO_LOG_E_OUT_OF_MEMORY);
  EXPECT_EQ(TRACE(TRACE_INFO, "after"), 0);
  zara_doza_fini();
  EXPECT_EQ(ReadLines(log), std::vector<std::string>{"INFO|zara_doza.cc|301|TRACE|after"});
}

TEST_F(ZaraDozaTest, NullFormatWritesNothing) {
  const std::string log = StartWithLog();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  EXPECT_EQ(TRACE(TRACE_INFO, nullptr), 0);
#pragma GCC diagnostic pop
  zara_doza_fini();
  EXPECT_EQ(ReadFile(log), "");
}

// --- Hex dumps ----------------------------------------------------------------

TEST_F(ZaraDozaTest, TraceBinaryWritesHexDump) {
  const std::string log = StartWithLog();
  // Nineteen printable characters plus 0x00, 0xff and '\n' make the 22 bytes dumped. The array's
  // own terminator is the 23rd byte and is excluded. The dump shows one full row of 16 bytes, then
  // 6 bytes, with the three non-printable bytes shown as '.'.
  const char data[] = "0123456789:;<=>?@AB\x00\xff\n";
  EXPECT_EQ(TRACE_BINARY(TRACE_WARN, data, 22), 0);
  zara_doza_fini();
  // As `printf '0123456789:;<=>?@AB\x00\xff\n' | hexdump -C` prints it.
  EXPECT_EQ(ReadLines(log),
            (std::vector<std::string>{
                "WARN|zara_doza.cc|355|TRACE_BINARY|22 bytes",
                "00000000  30 31 32 33 34 35 36 37  38 39 3a 3b 3c 3d 3e 3f  |0123456789:;<=>?|",
                "00000010  40 41 42 00 ff 0a                                 |@AB...|",
            }));
}

TEST_F(ZaraDozaTest, TraceBinaryWithoutBytesToShow) {
  const std::string log = StartWithLog();
  // Null data and negative counts, down to INT32_MIN, return 0 and write nothing. A count of zero
  // still writes its header record.
  EXPECT_EQ(TRACE_BINARY(TRACE_ERROR, nullptr, 3), 0);
  EXPECT_EQ(TRACE_BINARY(TRACE_ERROR, "abc", -1), 0);
  EXPECT_EQ(TRACE_BINARY(TRACE_ERROR, "abc", INT32_MIN), 0);
  EXPECT_EQ(TRACE_BINARY(TRACE_ERROR, "abc", 0), 0);
  zara_doza_fini();
  // Only the empty dump is a record.
  EXPECT_EQ(ReadLines(log), std::vector<std::string>{"ERROR|zara_doza.cc|352|TRACE_BINARY|0 bytes"});
}

// --- Directory creation ---------------------------------------------------------

// Runs relative paths inside the temporary directory.
class AutoCreateDirTest : public ZaraDozaTest {
 protected:
  void SetUp() override {
    ZaraDozaTest::SetUp();
    // The working directory moves into the temporary directory so relative paths given to
    // autocreatedir land there.
    old_cwd_ = fs::current_path();
    fs::current_path(dir_.path());
    // A fixed umask of 022 makes the resulting modes independent of the runner's umask. 022 clears
    // no bit of the expected 0754.
    old_umask_ = umask(022);
  }
  // Restores umask and working directory in reverse order of SetUp, then stops the facade through
  // the base TearDown.
  void TearDown() override {
    umask(old_umask_);
    fs::current_path(old_cwd_);
    ZaraDozaTest::TearDown();
  }

  fs::path old_cwd_;
  mode_t old_umask_ = 0;
};

TEST_F(AutoCreateDirTest, CreatesEachDirectoryLevelButNeverTheFile) {
  // Everything before the last slash is a directory; the final component is taken as the file name
  // and never created.
  EXPECT_EQ(autocreatedir("a/b/c/file.log"), 0);
  for (const char* d : {"a", "a/b", "a/b/c"}) {
    SCOPED_TRACE(d);
    struct stat st;
    ASSERT_EQ(stat((dir_ / d).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Each created level gets mode 0754 after the umask, whatever the level's depth.
    EXPECT_EQ(st.st_mode & 0777, 0754u);
  }
  EXPECT_FALSE(fs::exists(dir_ / "a/b/c/file.log"));
  // Existing levels are no error.
  EXPECT_EQ(autocreatedir("a/b/d/other.log"), 0);
  EXPECT_TRUE(fs::is_directory(dir_ / "a/b/d"));
}

TEST_F(AutoCreateDirTest, AbsolutePathAndTrailingSlash) {
  // A trailing slash leaves an empty file name, so "x/y" is created whole. The doubled slash in
  // "p//q/f" is no error.
  EXPECT_EQ(autocreatedir((dir_ / "x/y/").c_str()), 0);
  EXPECT_TRUE(fs::is_directory(dir_ / "x/y"));
  EXPECT_EQ(autocreatedir((dir_ / "p//q/f").c_str()), 0);
  EXPECT_TRUE(fs::is_directory(dir_ / "p/q"));
  EXPECT_FALSE(fs::exists(dir_ / "p/q/f"));
}

TEST_F(AutoCreateDirTest, PathWithoutSlashCreatesNothing) {
  // With no slash there is no directory to create. The empty string also returns 0 and leaves the
  // directory empty.
  EXPECT_EQ(autocreatedir("plain.log"), 0);
  EXPECT_EQ(autocreatedir(""), 0);
  EXPECT_TRUE(fs::is_empty(dir_.path()));
}

// A null path is the only case here that returns -1.
TEST_F(AutoCreateDirTest, NullPathIsAnError) { EXPECT_EQ(autocreatedir(nullptr), -1); }

TEST_F(ZaraDozaTest, LogFileInNewDirectoryIsCreated) {
  const std::string log = dir_ / "new/deeper/trace.log";
  ASSERT_FALSE(fs::exists(dir_ / "new"));
  // The start creates both missing levels "new" and "new/deeper" before the appender opens the
  // file.
  ASSERT_EQ(zara_doza_init_with_config_name(WriteConfig("facade.conf", log).c_str()), 0);
  EXPECT_EQ(TRACE(TRACE_ERROR, "first"), 0);
  zara_doza_fini();
  EXPECT_EQ(ReadLines(log), std::vector<std::string>{"ERROR|zara_doza.cc|295|TRACE|first"});
}

// --- Life cycle ------------------------------------------------------------------

// zara_doza_is_on says 1 exactly while TRACE writes.
TEST_F(ZaraDozaTest, IsOnFollowsStartAndStop) {
  EXPECT_EQ(zara_doza_is_on(), 0);
  // A start that finds no configuration leaves zara_doza_is_on at 0.
  EXPECT_EQ(zara_doza_init(), QUZO_LOG_E_NO_CONFIG);
  EXPECT_EQ(zara_doza_is_on(), 0);
  StartWithLog();
  EXPECT_EQ(zara_doza_is_on(), 1);
  EXPECT_EQ(TRACE(TRACE_ERROR, "on"), 0);
  zara_doza_fini();
  EXPECT_EQ(zara_doza_is_on(), 0);
  EXPECT_EQ(TRACE(TRACE_ERROR, "off"), QUZO_LOG_E_NOT_INITIALIZED);
}

TEST_F(ZaraDozaTest, SecondStartIsNoOp) {
  const std::string first_log = StartWithLog();
  const std::string second_log = dir_ / "second.log";
  // A second start returns 0 but keeps the first configuration. The record goes to the first log,
  // and the second log is never created.
  EXPECT_EQ(zara_doza_init_with_config_name(WriteConfig("second.conf", second_log).c_str()), 0);
  EXPECT_EQ(TRACE(TRACE_ERROR, "where"), 0);
  zara_doza_fini();
  EXPECT_EQ(ReadLines(first_log), std::vector<std::string>{"ERROR|zara_doza.cc|295|TRACE|where"});
  EXPECT_FALSE(fs::exists(second_log));
}

TEST_F(ZaraDozaTest, StopClosesFilesAndStartWritesAgainAppending) {
  const std::string log = StartWithLog();
  EXPECT_EQ(TRACE(TRACE_ERROR, "one"), 0);
  // OpenFilesUnder counts the files under the directory that are currently open. It is above zero
  // while started and zero after zara_doza_fini.
  EXPECT_GT(OpenFilesUnder(dir_.path()), 0);
  zara_doza_fini();
  EXPECT_EQ(OpenFilesUnder(dir_.path()), 0);
  EXPECT_EQ(TRACE(TRACE_ERROR, "while off"), QUZO_LOG_E_NOT_INITIALIZED);
  // While stopped, TRACE_BINARY returns 0 and writes nothing, unlike TRACE, which reports
  // QUZO_LOG_E_NOT_INITIALIZED.
  EXPECT_EQ(TRACE_BINARY(TRACE_ERROR, "abc", 3), 0);
  zara_doza_fini();  // stopping twice is harmless

  // Restarts from the facade.conf written by StartWithLog. The reopened log is appended to, so
  // "one" survives beside "two".
  ASSERT_EQ(zara_doza_init_with_config_name((dir_ / "facade.conf").c_str()), 0);
  EXPECT_EQ(TRACE(TRACE_ERROR, "two"), 0);
  zara_doza_fini();
  EXPECT_EQ(ReadLines(log), (std::vector<std::string>{"ERROR|zara_doza.cc|295|TRACE|one",
                                                      "ERROR|zara_doza.cc|295|TRACE|two"}));
}

// Appending is only the default: a file that asks to truncate gets that.
TEST_F(ZaraDozaTest, AppendFalseInFileTruncates) {
  const std::string log = dir_ / "trace.log";
  // The extra line sets Append=false on appender F, so each start truncates the log and only the
  // last word, "two", remains.
  const std::string conf = WriteConfig("facade.conf", log, "log4cplus.appender.F.Append=false\n");
  for (const char* word : {"one", "two"}) {
    ASSERT_EQ(zara_doza_init_with_config_name(conf.c_str()), 0);
    EXPECT_EQ(TRACE(TRACE_ERROR, "%s", word), 0);
    zara_doza_fini();
  }
  EXPECT_EQ(ReadLines(log), std::vector<std::string>{"ERROR|zara_doza.cc|295|TRACE|two"});
}

}  // namespace
}  // namespace quzo_log::test
