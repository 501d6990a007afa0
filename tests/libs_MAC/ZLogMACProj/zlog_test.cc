// Tests of the zlog-style layer over log4cplus: starting, categories that
// exist only when configured, the level mapping with NOTICE, locations,
// hex dumps, refused configurations and the file preparations.
#include "libs_MAC/ZLogMACProj/zlog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/libs_MAC/ZLogMACProj/log_test_util.h"

namespace quzo_log::test {
namespace {

namespace fs = std::filesystem;

// Writes through `category` with a location the layout shows.
#define LOG_AT(category, level, ...) zlog(category, "where.cc", 8, "fn", 2, 42, level, __VA_ARGS__)

class ZlogTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.ok()); }
  void TearDown() override { zlog_fini(); }

  std::string WriteConfig(const std::string& text) {
    const std::string path = dir_ / "zlog.conf";
    WriteFile(path, text);
    return path;
  }

  TempDir dir_;
  const std::string log_ = dir_ / "out.log";
};

TEST_F(ZlogTest, InitNeedsReadableRegularFileAndOnlyOnce) {
  EXPECT_EQ(zlog_init(nullptr), -1);
  EXPECT_EQ(zlog_init((dir_ / "missing.conf").c_str()), -1);
  EXPECT_EQ(zlog_init(dir_.path().c_str()), -1);

  const std::string conf = WriteConfig(FileConfig(log_, "app"));
  ASSERT_EQ(zlog_init(conf.c_str()), 0);
  EXPECT_EQ(zlog_init(conf.c_str()), -1);
  zlog_fini();
  zlog_fini();
  EXPECT_EQ(zlog_init(conf.c_str()), 0);
}

TEST_F(ZlogTest, CategoryExistsOnlyWhenConfigured) {
  EXPECT_EQ(zlog_get_category("app"), nullptr);  // not started
  ASSERT_EQ(zlog_init(WriteConfig(FileConfig(log_, "app", "DEBUG",
                                             "log4cplus.logger.app.part=INFO\n"
                                             "log4cplus.additivity.lonely=false\n"))
                          .c_str()),
            0);
  zlog_category_t* app = zlog_get_category("app");
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(zlog_get_category("app"), app);
  EXPECT_NE(zlog_get_category("app.part"), nullptr);
  // Asking for a name never creates it, and additivity alone configures no
  // logger.
  for (const char* name : {"nothing", "nothing", "lonely", "ap", "app.other", ""}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(zlog_get_category(name), nullptr);
  }
  EXPECT_EQ(zlog_get_category(nullptr), nullptr);
}

struct LevelCase {
  int zlog_level;
  const char* printed;
};

void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.printed; }

const LevelCase kLevels[] = {
    {ZLOG_LEVEL_DEBUG, "DEBUG"}, {ZLOG_LEVEL_INFO, "INFO"},   {ZLOG_LEVEL_NOTICE, "NOTICE"},
    {ZLOG_LEVEL_WARN, "WARN"},   {ZLOG_LEVEL_ERROR, "ERROR"}, {ZLOG_LEVEL_FATAL, "FATAL"},
};

class ZlogLevelTest : public ZlogTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(ZlogLevelTest, PrintsLog4cplusLevelName) {
  ASSERT_EQ(zlog_init(WriteConfig(FileConfig(log_, "app", "TRACE")).c_str()), 0);
  LOG_AT(zlog_get_category("app"), GetParam().zlog_level, "n=%d", 7);
  zlog_fini();
  EXPECT_EQ(ReadLines(log_),
            std::vector<std::string>{std::string(GetParam().printed) + "|where.cc|42|fn|n=7"});
}

INSTANTIATE_TEST_SUITE_P(Table, ZlogLevelTest, ::testing::ValuesIn(kLevels),
                         [](const auto& info) { return std::string(info.param.printed); });

// NOTICE sits between INFO and WARN, and the file may name it in any case.
TEST_F(ZlogTest, NoticeThresholdBetweenInfoAndWarn) {
  ASSERT_EQ(zlog_init(WriteConfig(FileConfig(log_, "app", "notice")).c_str()), 0);
  zlog_category_t* app = zlog_get_category("app");
  for (const LevelCase& c : kLevels) LOG_AT(app, c.zlog_level, "%s", c.printed);
  zlog_fini();
  EXPECT_EQ(ReadLines(log_), (std::vector<std::string>{
                                 "NOTICE|where.cc|42|fn|NOTICE",
                                 "WARN|where.cc|42|fn|WARN",
                                 "ERROR|where.cc|42|fn|ERROR",
                                 "FATAL|where.cc|42|fn|FATAL",
                             }));
}

TEST_F(ZlogTest, UnknownLevelWritesNothing) {
  ASSERT_EQ(zlog_init(WriteConfig(FileConfig(log_, "app", "TRACE")).c_str()), 0);
  zlog_category_t* app = zlog_get_category("app");
  for (int level : {0, 50, 61, 121, -20}) LOG_AT(app, level, "level %d", level);
  zlog_fini();
  EXPECT_EQ(ReadFile(log_), "");
}

// Only the given number of bytes of the file and function names are used.
TEST_F(ZlogTest, LocationUsesGivenLengths) {
  ASSERT_EQ(zlog_init(WriteConfig(FileConfig(log_, "app")).c_str()), 0);
  zlog(zlog_get_category("app"), "src/unit.cc trailing", 11, "Function()", 8, 7, ZLOG_LEVEL_INFO, "m");
  zlog_fini();
  EXPECT_EQ(ReadLines(log_), std::vector<std::string>{"INFO|unit.cc|7|Function|m"});
}

// The layout of `hexdump -C`; expected lines transcribed from that tool.
TEST_F(ZlogTest, HexDumpLayout) {
  ASSERT_EQ(zlog_init(WriteConfig(FileConfig(log_, "app")).c_str()), 0);
  zlog_category_t* app = zlog_get_category("app");
  const char sixteen[] = "0123456789abcdef";
  hzlog(app, "h.cc", 4, "dump", 4, 1, ZLOG_LEVEL_ERROR, sixteen, 16);
  const unsigned char odd[] = {0x00, 0x1f, 0x20, 0x7e, 0x7f, 0x80, 0xff, 0x41, 0x42};
  hzlog(app, "h.cc", 4, "dump", 4, 2, ZLOG_LEVEL_ERROR, odd, sizeof(odd));
  hzlog(app, "h.cc", 4, "dump", 4, 3, ZLOG_LEVEL_ERROR, nullptr, 0);
  hzlog(app, "h.cc", 4, "dump", 4, 4, ZLOG_LEVEL_ERROR, nullptr, 5);  // nothing to read
  zlog_fini();
  EXPECT_EQ(ReadLines(log_),
            (std::vector<std::string>{
                "ERROR|h.cc|1|dump|16 bytes",
                "00000000  30 31 32 33 34 35 36 37  38 39 61 62 63 64 65 66  |0123456789abcdef|",
                "ERROR|h.cc|2|dump|9 bytes",
                "00000000  00 1f 20 7e 7f 80 ff 41  42                       |.. ~...AB|",
                "ERROR|h.cc|3|dump|0 bytes",
            }));
}

// log4cplus would start from these, report on standard error and log less
// than the file asks for; the layer refuses them as zlog refuses a faulty
// file, and stays stopped.
struct BadConfigCase {
  const char* name;
  const char* text;
};

void PrintTo(const BadConfigCase& c, std::ostream* os) { *os << c.name; }

const BadConfigCase kBadConfigs[] = {
    {"UnknownAppenderClass",
     "log4cplus.logger.app=DEBUG, F\n"
     "log4cplus.appender.F=log4cplus::NoSuchAppender\n"},
    {"UndefinedAppender",
     "log4cplus.logger.app=DEBUG, G\n"
     "log4cplus.appender.F=log4cplus::NullAppender\n"},
    {"UnknownLevel",
     "log4cplus.logger.app=LOUD, F\n"
     "log4cplus.appender.F=log4cplus::NullAppender\n"},
    {"UnknownRootLevel",
     "log4cplus.rootLogger=LOUD\n"
     "log4cplus.logger.app=DEBUG\n"},
};

class ZlogBadConfigTest : public ZlogTest, public ::testing::WithParamInterface<BadConfigCase> {};

TEST_P(ZlogBadConfigTest, Refused) {
  EXPECT_EQ(zlog_init(WriteConfig(GetParam().text).c_str()), -1);
  EXPECT_EQ(zlog_get_category("app"), nullptr);
  EXPECT_EQ(zlog_init(WriteConfig(FileConfig(log_, "app")).c_str()), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, ZlogBadConfigTest, ::testing::ValuesIn(kBadConfigs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ZlogTest, AcceptsInheritedAndEmptyLevels) {
  ASSERT_EQ(
      zlog_init(WriteConfig(FileConfig(log_, "app", "INHERITED", "log4cplus.logger.app.sub=, F\n")).c_str()),
      0);
  EXPECT_NE(zlog_get_category("app.sub"), nullptr);
}

// A category of a stopped configuration is never dereferenced (AddressSanitizer
// would report it) and writes nothing, also when another start follows.
TEST_F(ZlogTest, StaleCategoryWritesNothing) {
  const std::string conf = WriteConfig(FileConfig(log_, "app"));
  ASSERT_EQ(zlog_init(conf.c_str()), 0);
  zlog_category_t* stale = zlog_get_category("app");
  zlog_fini();
  LOG_AT(stale, ZLOG_LEVEL_ERROR, "stopped");
  hzlog(stale, "h.cc", 4, "dump", 4, 1, ZLOG_LEVEL_ERROR, "abc", 3);
  EXPECT_EQ(ReadFile(log_), "");
}

// Directories of every appender's File are created from the value log4cplus
// will open, after its ${...} expansion; appending is the default.
TEST_F(ZlogTest, PreparesEveryFileAppender) {
  EnvGuard var("ZLOGTEST_DIR");
  var.Set(dir_.path());
  const std::string conf = WriteConfig(
      "log4cplus.logger.app=DEBUG, A, B\n"
      "log4cplus.appender.A=log4cplus::FileAppender\n"
      "log4cplus.appender.A.File=${ZLOGTEST_DIR}/a/one.log\n"
      "log4cplus.appender.A.layout=log4cplus::PatternLayout\n"
      "log4cplus.appender.A.layout.ConversionPattern=%m%n\n"
      "log4cplus.appender.B=log4cplus::RollingFileAppender\n"
      "log4cplus.appender.B.File=" +
      dir_.path() +
      "/b/c/two.log\n"
      "log4cplus.appender.B.layout=log4cplus::PatternLayout\n"
      "log4cplus.appender.B.layout.ConversionPattern=%m%n\n");
  for (const char* word : {"first", "second"}) {
    ASSERT_EQ(zlog_init(conf.c_str()), 0);
    LOG_AT(zlog_get_category("app"), ZLOG_LEVEL_INFO, "%s", word);
    zlog_fini();
  }
  EXPECT_EQ(ReadLines(dir_ / "a/one.log"), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(ReadLines(dir_ / "b/c/two.log"), (std::vector<std::string>{"first", "second"}));
}

}  // namespace
}  // namespace quzo_log::test
