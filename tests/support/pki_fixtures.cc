/*
 * Gives tests the shared PKI directory, running the generator script once per process when its
 * complete marker is missing. It then resolves file names in that directory, reads their bytes and
 * parses DER certificates. Each lookup reports problems as a nonfatal gtest failure and still
 * returns a value, so the test keeps running and can collect further failures.
 */
#include "tests/support/pki_fixtures.h"

#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

extern char** environ;

namespace smx::test {
namespace {

// Runs the generator into SMX_PKI_DIR. True when it exits with 0.
bool MakePki() {
  // The script runs through /bin/sh and gets the output directory and the openssl program as
  // arguments, so it needs no execute bit.
  std::vector<std::string> args = {"/bin/sh", SMX_PKI_SCRIPT, SMX_PKI_DIR, SMX_OPENSSL_CLI};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

const std::string& PkiDir() {
  static const std::string dir = SMX_PKI_DIR;
  static std::once_flag made;
  // call_once makes concurrent first callers wait for a single generation; a failed run is not
  // retried within this process.
  std::call_once(made, [] {
    std::error_code ignored;
    if (std::filesystem::exists(dir + "/complete", ignored)) return;
    if (!MakePki()) ADD_FAILURE() << "could not make the test PKI: " SMX_PKI_SCRIPT " " SMX_PKI_DIR;
  });
  return dir;
}

std::string PkiPath(std::string_view name) {
  std::string path = PkiDir() + "/" + std::string(name);
  std::error_code ignored;
  if (!std::filesystem::exists(path, ignored)) {
    ADD_FAILURE() << "test PKI file missing: " << path << " (see tests/support/pki/README.md)";
  }
  return path;
}

std::vector<uint8_t> PkiBytes(std::string_view name) {
  const std::string path = PkiPath(name);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read test PKI file " << path;
    return {};
  }
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

UniquePtr<X509> PkiCert(std::string_view der_name) {
  const std::vector<uint8_t> der = PkiBytes(der_name);
  const unsigned char* p = der.data();
  UniquePtr<X509> cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  if (cert == nullptr) ADD_FAILURE() << "test PKI file " << der_name << " is not a DER certificate";
  return cert;
}

}  // namespace smx::test
