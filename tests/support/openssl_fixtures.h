// Keys, certificates and files made at test time with the openssl command
// line, for tests that check the system against what the package's own
// tools make and open. Nothing here is committed: every key lives in a
// temporary directory for the length of one test program.
#ifndef SMX_TESTS_SUPPORT_OPENSSL_FIXTURES_H_
#define SMX_TESTS_SUPPORT_OPENSSL_FIXTURES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace smx::test {

// A fresh directory under $TMPDIR (else /tmp), removed with everything in
// it when the object goes. path() is empty when it could not be made.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The path of `name` inside the directory.
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs the openssl command line (the program found at configure time) with
// `args`, without a shell; standard output is discarded. True when it exits
// with 0; otherwise `*log`, when given, receives its standard error.
bool RunOpenssl(const std::vector<std::string>& args, std::string* log = nullptr);

// A self-signed certificate for an RSA key of `bits` bits, with a subject
// key identifier (RFC 5280 §4.2.1.2, the method of its (1)) and key usage
// keyEncipherment, made by `openssl req -x509 -newkey rsa:<bits> -nodes`.
struct RsaCertificate {
  std::string key_pem;   // unencrypted PKCS#8 private key
  std::string cert_pem;  // the certificate
};
// Nothing when a step fails; `*log` then says why.
std::optional<RsaCertificate> MakeRsaCertificate(const TempDir& dir, int bits = 2048,
                                                 std::string* log = nullptr);

// Whole files as bytes.
std::optional<std::vector<uint8_t>> ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace smx::test

#endif  // SMX_TESTS_SUPPORT_OPENSSL_FIXTURES_H_
