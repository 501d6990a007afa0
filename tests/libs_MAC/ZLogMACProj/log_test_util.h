// Helpers shared by the logging tests: a temporary directory, file access,
// a log4cplus configuration with a layout that shows each record's location,
// and a guard for one environment variable.
#ifndef SMX_TESTS_LIBS_MAC_ZLOGMACPROJ_LOG_TEST_UTIL_H_
#define SMX_TESTS_LIBS_MAC_ZLOGMACPROJ_LOG_TEST_UTIL_H_

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace quzo_log::test {

// A fresh directory under /tmp, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/zlogtest.XXXXXX";
    if (mkdtemp(name) != nullptr) path_ = name;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// The file's content, or nothing when it does not exist.
inline std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every record prints as "LEVEL|file|line|function|message".
constexpr char kLocationPattern[] = "%p|%b|%L|%M|%m%n";

// A configuration with one file appender "F" for `logger` at `level`.
inline std::string FileConfig(const std::string& log_path, const std::string& logger = "quzo_category",
                              const std::string& level = "DEBUG", const std::string& extra = "") {
  return "log4cplus.logger." + logger + "=" + level + ", F\n" +
         "log4cplus.appender.F=log4cplus::FileAppender\n"
         "log4cplus.appender.F.File=" +
         log_path +
         "\n"
         "log4cplus.appender.F.layout=log4cplus::PatternLayout\n"
         "log4cplus.appender.F.layout.ConversionPattern=" +
         kLocationPattern + "\n" + extra;
}

// How many descriptors of this process refer to something under `dir`.
inline int OpenFilesUnder(const std::string& dir) {
  int count = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code link_ec;
    std::string target = std::filesystem::read_symlink(entry.path(), link_ec).string();
    if (!link_ec && target.starts_with(dir + "/")) ++count;
  }
  return count;
}

// Sets or unsets one environment variable and restores it afterwards.
class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : name_(name) {
    if (const char* value = getenv(name)) saved_ = value;
  }
  ~EnvGuard() {
    if (saved_) {
      setenv(name_, saved_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

  void Set(const std::string& value) { setenv(name_, value.c_str(), 1); }
  void Unset() { unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

}  // namespace quzo_log::test

#endif  // SMX_TESTS_LIBS_MAC_ZLOGMACPROJ_LOG_TEST_UTIL_H_
