/*
 * Makes test material with the openssl command line. TempDir owns a mkdtemp directory. RunOpenssl
 * spawns the configured program without a shell and captures its standard error in an unlinked
 * temporary file. MakeRsaCertificate writes a fixed request configuration into the directory, then
 * asks openssl for a self-signed RSA key and certificate there. ReadFileBytes and WriteFileBytes
 * move whole files as bytes, and a TempDir with an empty path makes MakeRsaCertificate fail before
 * it writes anything.
 */
#include "tests/support/openssl_fixtures.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

// Passed to posix_spawn so that the child runs with this process's environment.
extern char** environ;

namespace smx::test {
namespace {

// The request's own configuration, so that the system's openssl.cnf cannot
// change what the certificate holds.
constexpr char kRequestConfig[] =
    "[req]\n"
    "distinguished_name = dn\n"
    "x509_extensions = v3\n"
    "prompt = no\n"
    "[dn]\n"
    "CN = test recipient\n"
    "[v3]\n"
    "subjectKeyIdentifier = hash\n"
    "basicConstraints = critical,CA:FALSE\n"
    "keyUsage = critical,keyEncipherment\n";

}  // namespace

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp; mkdtemp rewrites the six trailing X characters in
  // place, which is why pattern must be a mutable string.
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/smx_test_XXXXXX";
  // On failure path_ stays empty, which the destructor and MakeRsaCertificate both read as no
  // directory.
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of a destructor.
  std::filesystem::remove_all(path_, ignored);
}

bool RunOpenssl(const std::vector<std::string>& args, std::string* log) {
  char stderr_path[] = "/tmp/smx_openssl_stderr_XXXXXX";
  const int stderr_fd = mkstemp(stderr_path);
  if (stderr_fd < 0) {
    if (log != nullptr) *log = "mkstemp failed";
    return false;
  }
  // Once unlinked, the file is reachable only through stderr_fd and disappears when that
  // descriptor is closed.
  unlink(stderr_path);
  std::vector<std::string> argv_strings = {SMX_OPENSSL_CLI};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into argv_strings, so argv_strings must outlive the posix_spawn call.
  for (std::string& arg : argv_strings) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // The child's standard error goes to the unlinked file so that it can be read back into log
  // after the child exits.
  posix_spawn_file_actions_adddup2(&actions, stderr_fd, STDERR_FILENO);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // A failed spawn, a death by signal and any nonzero exit status all count as failure.
  const bool ok =
      spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!ok && log != nullptr) {
    std::string text = "openssl";
    for (const std::string& arg : args) text += " " + arg;
    text += spawned == 0 ? ":\n" : ": cannot start " SMX_OPENSSL_CLI "\n";
    char buffer[4096];
    // The dup2 in the child shares the file offset, which the child's writes left at the end, so
    // it is rewound before reading.
    lseek(stderr_fd, 0, SEEK_SET);
    ssize_t n = 0;
    while ((n = read(stderr_fd, buffer, sizeof(buffer))) > 0) text.append(buffer, static_cast<size_t>(n));
    *log = text;
  }
  close(stderr_fd);
  return ok;
}

std::optional<RsaCertificate> MakeRsaCertificate(const TempDir& dir, int bits, std::string* log) {
  if (dir.path().empty()) {
    if (log != nullptr) *log = "no temporary directory";
    return std::nullopt;
  }
  const std::string config = dir.File("request.cnf");
  if (!WriteFileBytes(config,
                      std::vector<uint8_t>(kRequestConfig, kRequestConfig + sizeof(kRequestConfig) - 1))) {
    if (log != nullptr) *log = "cannot write " + config;
    return std::nullopt;
  }
  RsaCertificate made{dir.File("rsa_key.pem"), dir.File("rsa_cert.pem")};
  if (!RunOpenssl({"req", "-x509", "-newkey", "rsa:" + std::to_string(bits), "-nodes", "-keyout",
                   made.key_pem, "-out", made.cert_pem, "-days", "2", "-config", config},
                  log)) {
    return std::nullopt;
  }
  return made;
}

std::optional<std::vector<uint8_t>> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The stream state after write reports both a failed open and a short write.
  return static_cast<bool>(out);
}

}  // namespace smx::test
