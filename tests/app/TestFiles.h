// Files for the application's tests: a private temporary directory and
// small helpers to fill it.
#ifndef TESTS_APP_TEST_FILES_H_
#define TESTS_APP_TEST_FILES_H_

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vantiro_app::test {

// A fresh directory under TMPDIR (or /tmp), removed with its content.
class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && base[0] == '/' ? base : "/tmp") + "/vantiro_test.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void WriteTextFile(const std::filesystem::path& file, std::string_view content, mode_t mode = 0644) {
  std::filesystem::create_directories(file.parent_path());
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + file.native());
  }
  std::filesystem::permissions(file, static_cast<std::filesystem::perms>(mode));
}

inline std::string ReadTextFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A stand-in host program: a shell script, executable or not.
inline std::filesystem::path MakeHostProgram(const std::filesystem::path& directory, bool executable = true) {
  const std::filesystem::path host = directory / "VantiroExtension";
  WriteTextFile(host, "#!/bin/sh\nexit 0\n", executable ? 0755 : 0644);
  return host;
}

}  // namespace vantiro_app::test

#endif  // TESTS_APP_TEST_FILES_H_
