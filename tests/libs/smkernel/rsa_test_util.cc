#include "tests/libs/smkernel/rsa_test_util.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>

#include "tests/support/openssl_fixtures.h"

namespace smkernel::test {
namespace {

struct KeySpec {
  const char* name;
  std::vector<std::string> genpkey;  // the algorithm options of genpkey
};

// Made once, on first use; the directory goes when the program ends.
class KeyDirectory {
 public:
  static KeyDirectory& Get() {
    static KeyDirectory* dir = new KeyDirectory();
    return *dir;
  }
  bool ok() const { return ok_; }
  const std::string& log() const { return log_; }
  std::string File(const std::string& file) const { return dir_.File(file); }

 private:
  KeyDirectory() {
    const KeySpec specs[] = {
        {"rsa512", {"-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:512"}},
        {"rsa1016", {"-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1016"}},
        {"rsa1024", {"-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024"}},
        {"rsa2048", {"-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048"}},
        {"rsa2048b", {"-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048"}},
        {"ec256", {"-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256"}},
    };
    ok_ = !dir_.path().empty();
    for (const KeySpec& spec : specs) {
      if (!ok_) break;
      const std::string base = dir_.File(spec.name);
      std::vector<std::string> genpkey = {"genpkey"};
      genpkey.insert(genpkey.end(), spec.genpkey.begin(), spec.genpkey.end());
      genpkey.insert(genpkey.end(), {"-out", base + ".key.pem"});
      ok_ = smx::test::RunOpenssl(genpkey, &log_) &&
            smx::test::RunOpenssl({"pkey", "-in", base + ".key.pem", "-pubout", "-out", base + ".pub.pem"},
                                  &log_) &&
            smx::test::RunOpenssl(
                {"req", "-x509", "-new", "-key", base + ".key.pem", "-subj", std::string("/CN=") + spec.name,
                 "-days", "30", "-sha256", "-addext", "subjectKeyIdentifier=hash", "-addext",
                 "keyUsage=digitalSignature,keyEncipherment", "-out", base + ".pem"},
                &log_) &&
            smx::test::RunOpenssl({"x509", "-in", base + ".pem", "-outform", "DER", "-out", base + ".der"},
                                  &log_);
    }
    const std::string noski = dir_.File("noski");
    ok_ = ok_ &&
          smx::test::RunOpenssl(
              {"req", "-x509", "-new", "-key", dir_.File("rsa2048.key.pem"), "-subj", "/CN=noski", "-days",
               "30", "-addext", "keyUsage=digitalSignature,keyEncipherment", "-addext",
               "subjectKeyIdentifier=none", "-out", noski + ".pem"},
              &log_) &&
          smx::test::RunOpenssl({"x509", "-in", noski + ".pem", "-outform", "DER", "-out", noski + ".der"},
                                &log_);
  }

  smx::test::TempDir dir_;
  bool ok_ = false;
  std::string log_;
};

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

template <typename T, typename Read>
smx::UniquePtr<T> ReadPem(const std::string& file, Read read) {
  const std::unique_ptr<FILE, FileCloser> stream(std::fopen(RsaTestPath(file).c_str(), "rb"));
  smx::UniquePtr<T> object(stream == nullptr ? nullptr : read(stream.get()));
  EXPECT_NE(object, nullptr) << file;
  return object;
}

}  // namespace

std::string RsaTestPath(const std::string& file) {
  const KeyDirectory& dir = KeyDirectory::Get();
  EXPECT_TRUE(dir.ok()) << dir.log();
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
  size_t out_len = static_cast<size_t>(EVP_PKEY_get_size(key));
  Bytes out(out_len);
  if (ctx == nullptr || 1 != EVP_PKEY_decrypt_init(ctx.get()) ||
      1 != EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) ||
      1 != EVP_PKEY_decrypt(ctx.get(), out.data(), &out_len, cipher.data(), cipher.size())) {
    return std::nullopt;
  }
  out.resize(out_len);
  return out;
}

}  // namespace smkernel::test
