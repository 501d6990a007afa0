/*
 * Makes the key and certificate files that the RSA tests read, each on demand, and loads them back
 * through the package's decoders. RsaTestPath takes the part of a file name before its first dot
 * as the key name. It asks the one KeyDirectory to make that key's files, then returns the path.
 * The Load functions and CertificateDer all go through RsaTestPath, so any read makes its files
 * first. PackageRsaDecrypt is separate and uses the package's default provider with PKCS#1 v1.5
 * padding.
 */
#include "tests/libs/smkernel/rsa_test_util.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdio>
#include <map>
#include <memory>
#include <optional>

#include "tests/support/openssl_fixtures.h"
#include "tests/support/pki_fixtures.h"

namespace smkernel::test {
namespace {

// A key kind that is generated: the base name of its files and the genpkey arguments that choose
// its algorithm and size.
struct KeySpec {
  const char* name;
  std::vector<std::string> genpkey;  // the algorithm options of genpkey
};

// Make matches each name exactly. A name listed here gets a private key, a public key, and a
// self-signed certificate in PEM and DER.
const KeySpec kKeySpecs[] = {
    {"rsa512", {"-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:512"}},
    {"rsa1016", {"-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1016"}},
    {"rsa1024", {"-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024"}},
    {"rsa2048b", {"-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048"}},
    {"ec256", {"-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256"}},
};

// The shared test PKI's end entity, under the name rsa2048.
constexpr const char* kFromPki[][2] = {
    {"rsa_ee.key.pem", "rsa2048.key.pem"},
    {"rsa_ee.pub.pem", "rsa2048.pub.pem"},
    {"rsa_ee.pem", "rsa2048.pem"},
    {"rsa_ee.der", "rsa2048.der"},
};

// Each key is made on its first use, so that a test process (CTest runs one
// per case) makes only the keys its case needs; the directory, a static
// object, goes with its files when the program ends.
class KeyDirectory {
 public:
  static KeyDirectory& Get() {
    static KeyDirectory dir;
    return dir;
  }
  // Makes the files of key `name` unless they exist; false (with the
  // reason in log()) when that fails.
  bool Ensure(const std::string& name) {
    // An empty directory path makes every name fail at once, before openssl is run.
    if (dir_.path().empty()) return false;
    // Results are cached whether true or false, so a failed name keeps failing for the rest of the
    // process without rerunning openssl. log_ holds only the latest failure's reason.
    if (made_.count(name) != 0) return made_[name];
    const bool ok = Make(name);
    made_[name] = ok;
    return ok;
  }
  const std::string& log() const { return log_; }
  std::string File(const std::string& file) const { return dir_.File(file); }

 private:
  // There are three routes. rsa2048 copies the shared PKI's files, noski makes a certificate on
  // rsa2048's key, and a kKeySpecs name is generated. Any other name fails.
  bool Make(const std::string& name) {
    const std::string base = dir_.File(name);
    if (name == "rsa2048") {
      for (const auto& [from, to] : kFromPki) {
        const std::optional<Bytes> bytes = smx::test::ReadFileBytes(smx::test::PkiPath(from));
        if (!bytes.has_value() || !smx::test::WriteFileBytes(dir_.File(to), *bytes)) {
          log_ = std::string("cannot copy ") + from;
          return false;
        }
      }
      return true;
    }
    // Ensure("rsa2048") runs first because the certificate is signed with rsa2048.key.pem. The
    // recursion goes one level deep, since rsa2048 itself needs nothing more.
    if (name == "noski") {
      return Ensure("rsa2048") &&
             smx::test::RunOpenssl(
                 {"req", "-x509", "-new", "-key", dir_.File("rsa2048.key.pem"), "-subj", "/CN=noski", "-days",
                  "30", "-addext", "keyUsage=digitalSignature,keyEncipherment", "-addext",
                  "subjectKeyIdentifier=none", "-out", base + ".pem"},
                 &log_) &&
             smx::test::RunOpenssl({"x509", "-in", base + ".pem", "-outform", "DER", "-out", base + ".der"},
                                   &log_);
    }
    // The openssl steps are chained with &&, so the first failing step stops the chain and its
    // output stays in log_.
    for (const KeySpec& key_kind : kKeySpecs) {
      if (name != key_kind.name) continue;
      std::vector<std::string> genpkey = {"genpkey"};
      genpkey.insert(genpkey.end(), key_kind.genpkey.begin(), key_kind.genpkey.end());
      // For example, "rsa1024" gives the base <dir>/rsa1024 and the files rsa1024.key.pem,
      // rsa1024.pub.pem, rsa1024.pem and rsa1024.der.
      genpkey.insert(genpkey.end(), {"-out", base + ".key.pem"});
      return smx::test::RunOpenssl(genpkey, &log_) &&
             smx::test::RunOpenssl({"pkey", "-in", base + ".key.pem", "-pubout", "-out", base + ".pub.pem"},
                                   &log_) &&
             smx::test::RunOpenssl(
                 {"req", "-x509", "-new", "-key", base + ".key.pem", "-subj", "/CN=" + name, "-days", "30",
                  "-sha256", "-addext", "subjectKeyIdentifier=hash", "-addext",
                  "keyUsage=digitalSignature,keyEncipherment", "-out", base + ".pem"},
                 &log_) &&
             smx::test::RunOpenssl({"x509", "-in", base + ".pem", "-outform", "DER", "-out", base + ".der"},
                                   &log_);
    }
    log_ = "no test key named " + name;
    return false;
  }

  smx::test::TempDir dir_;
  std::map<std::string, bool> made_;
  std::string log_;
};

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

template <typename T, typename Read>
smx::UniquePtr<T> ReadPem(const std::string& file, Read read) {
  // A file that can't be opened leaves the stream null, so read is skipped, the object stays null
  // and the expectation fails with the file name.
  const std::unique_ptr<FILE, FileCloser> stream(std::fopen(RsaTestPath(file).c_str(), "rb"));
  smx::UniquePtr<T> object(stream == nullptr ? nullptr : read(stream.get()));
  EXPECT_NE(object, nullptr) << file;
  return object;
}

}  // namespace

std::string RsaTestPath(const std::string& file) {
  KeyDirectory& dir = KeyDirectory::Get();
  // For example, "rsa2048.key.pem" gives "rsa2048" and "noski.der" gives "noski". A name without a
  // dot is taken whole.
  const std::string name = file.substr(0, file.find('.'));
  // On failure the path is still returned, so the caller's later open or read fails too.
  EXPECT_TRUE(dir.Ensure(name)) << name << ": " << dir.log();
  return dir.File(file);
}

smx::UniquePtr<EVP_PKEY> LoadPrivateKey(const std::string& name) {
  return ReadPem<EVP_PKEY>(name + ".key.pem",
                           [](FILE* f) { return PEM_read_PrivateKey(f, nullptr, nullptr, nullptr); });
}

smx::UniquePtr<EVP_PKEY> LoadPublicKey(const std::string& name) {
  return ReadPem<EVP_PKEY>(name + ".pub.pem",
                           [](FILE* f) { return PEM_read_PUBKEY(f, nullptr, nullptr, nullptr); });
}

smx::UniquePtr<X509> LoadCertificate(const std::string& name) {
  return ReadPem<X509>(name + ".pem", [](FILE* f) { return PEM_read_X509(f, nullptr, nullptr, nullptr); });
}

Bytes CertificateDer(const std::string& name) {
  const std::optional<Bytes> der = smx::test::ReadFileBytes(RsaTestPath(name + ".der"));
  EXPECT_TRUE(der.has_value()) << name;
  // A missing file gives empty bytes after the recorded failure.
  return der.value_or(Bytes{});
}

bool Openssl(const std::vector<std::string>& args) {
  std::string log;
  const bool ok = smx::test::RunOpenssl(args, &log);
  EXPECT_TRUE(ok) << log;
  return ok;
}

std::optional<Bytes> PackageRsaDecrypt(EVP_PKEY* key, std::span<const uint8_t> cipher) {
  const smx::UniquePtr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, "provider=default"));
  // The buffer is sized to the key's modulus bytes, 256 for a 2048-bit key. EVP_PKEY_decrypt then
  // sets out_len to the plaintext length, which the resize applies.
  size_t out_len = static_cast<size_t>(EVP_PKEY_get_size(key));
  Bytes out(out_len);
  // Any failing step returns nothing and adds no test failure, so callers decide whether failure
  // is expected.
  if (ctx == nullptr || 1 != EVP_PKEY_decrypt_init(ctx.get()) ||
      1 != EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) ||
      1 != EVP_PKEY_decrypt(ctx.get(), out.data(), &out_len, cipher.data(), cipher.size())) {
    return std::nullopt;
  }
  out.resize(out_len);
  return out;
}

}  // namespace smkernel::test
