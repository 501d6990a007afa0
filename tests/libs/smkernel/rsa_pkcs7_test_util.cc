/*
 * Checks PKCS#7 signatures two ways. PackageVerifies parses the DER and calls PKCS7_verify in
 * process. CommandLineVerifies and CommandLineSigns write the bytes into a temporary directory and
 * run openssl smime on them. The command-line helpers report a failed run as a test failure
 * carrying the tool's log, then return false or nothing.
 */
#include "tests/libs/smkernel/rsa_pkcs7_test_util.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/pkcs7.h>

#include <cstdio>
#include <vector>

#include "crypto/sm/common/unique_ptr.h"
#include "tests/support/openssl_fixtures.h"
#include "tests/support/pki_fixtures.h"

namespace smkernel::test {

using smx::test::PkiPath;

FilePtr P12File() { return FilePtr(std::fopen(PkiPath("rsa_ee.p12").c_str(), "rb")); }

bool PackageVerifies(const Bytes& der, const Bytes* detached_data, Bytes* content) {
  const unsigned char* p = der.data();
  const smx::UniquePtr<PKCS7> p7(d2i_PKCS7(nullptr, &p, static_cast<long>(der.size())));
  // A null from d2i_PKCS7 means the DER did not parse, which counts as not verifying.
  if (p7 == nullptr) return false;
  smx::UniquePtr<BIO> in;
  // With no detached data, in stays null, so PKCS7_verify reads the content embedded in the
  // SignedData.
  if (detached_data != nullptr)
    in.reset(BIO_new_mem_buf(detached_data->data(), static_cast<int>(detached_data->size())));
  const smx::UniquePtr<BIO> out(BIO_new(BIO_s_mem()));
  // PKCS7_NOVERIFY skips the signer's certificate chain, and PKCS7_BINARY keeps the content
  // untranslated, so out receives exactly the signed bytes.
  if (1 != PKCS7_verify(p7.get(), nullptr, nullptr, in.get(), out.get(), PKCS7_NOVERIFY | PKCS7_BINARY)) {
    return false;
  }
  char* bytes = nullptr;
  // The pointer goes into out's buffer, so the bytes are copied before out is freed at scope end.
  const long len = BIO_get_mem_data(out.get(), &bytes);
  if (content != nullptr) content->assign(bytes, bytes + len);
  return true;
}

bool CommandLineVerifies(const Bytes& der, const Bytes& data, bool attached) {
  const smx::test::TempDir dir;
  const std::string sig = dir.File("sig.der"), content = dir.File("data.bin"), out = dir.File("out.bin");
  if (!smx::test::WriteFileBytes(sig, der) || !smx::test::WriteFileBytes(content, data)) return false;
  std::vector<std::string> args = {"smime", "-verify",   "-inform", "DER",  "-in",
                                   sig,     "-noverify", "-binary", "-out", out};
  // A detached signature needs the data as -content, while an attached one carries it inside sig.
  if (!attached) args.insert(args.end(), {"-content", content});
  std::string log;
  if (!smx::test::RunOpenssl(args, &log)) {
    ADD_FAILURE() << log;
    return false;
  }
  // A clean run is not enough: the written content must also equal data byte for byte.
  return smx::test::ReadFileBytes(out) == data;
}

std::optional<Bytes> CommandLineSigns(const Bytes& data, const std::string& signer, const char* digest,
                                      bool attached, bool attributes) {
  const smx::test::TempDir dir;
  const std::string in = dir.File("data.bin"), out = dir.File("sig.der");
  if (!smx::test::WriteFileBytes(in, data)) return std::nullopt;
  std::vector<std::string> args = {"smime",
                                   "-sign",
                                   "-binary",
                                   "-md",
                                   digest,
                                   "-signer",
                                   PkiPath(signer + ".pem"),
                                   "-inkey",
                                   PkiPath("rsa_ee.key.pem"),
                                   "-outform",
                                   "DER",
                                   "-in",
                                   in,
                                   "-out",
                                   out};
  // -nodetach embeds the data in the signature, and -noattr leaves out the signed attributes.
  if (attached) args.push_back("-nodetach");
  if (!attributes) args.push_back("-noattr");
  std::string log;
  if (!smx::test::RunOpenssl(args, &log)) {
    ADD_FAILURE() << log;
    return std::nullopt;
  }
  return smx::test::ReadFileBytes(out);
}

}  // namespace smkernel::test
