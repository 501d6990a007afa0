/*
 * Wraps the kernel's RSA envelope calls so tests get plain bytes and a result code back. The
 * encrypt helpers turn each form's output (DER buffer, Base64 text, output file) into DER bytes.
 * The decrypt helpers open a PKCS#12 file, the shared one by default, for the recipient key and
 * return the result and plaintext. Output pointers start as nullptr and lengths as -7, so a
 * failing call can be checked to leave them untouched, and every kernel buffer is freed with
 * delete[]. PackageEnvelope makes envelopes with the openssl command line, and DecodeParts pulls
 * their fields apart for shape checks.
 */
#include "tests/libs/smkernel/rsa_envelope_test_util.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "crypto/sm/common/unique_ptr.h"
#include "libs/smkernel/Base64Utility.h"
#include "libs/smkernel/CMSEnvelopeOperations.h"
#include "libs/smkernel/RSAEnvelope.h"
#include "tests/libs/smkernel/rsa_test_util.h"
#include "tests/support/pki_fixtures.h"

namespace smkernel::test {
namespace {

// An empty path selects the shared rsa_ee.p12. A failed open is recorded as a test failure, but
// the null FilePtr is still returned to the caller.
FilePtr OpenPfx(const std::string& p12) {
  const std::string path = p12.empty() ? smx::test::PkiPath("rsa_ee.p12") : p12;
  FilePtr file(std::fopen(path.c_str(), "rb"));
  EXPECT_NE(file, nullptr) << path;
  return file;
}

// A null password falls back to the shared PKCS#12 password.
const char* Password(const char* password) {
  return password != nullptr ? password : smx::test::kPkiP12Password;
}

// On success, out_len bytes are copied, and the byte after them must be zero, so the kernel's
// buffer has room for a terminator. On failure, out and out_len must still hold the caller's
// initial nullptr and -7.
Opened TakePlain(QUZO_RESULT result, u8* out, int out_len) {
  Opened opened;
  opened.result = result;
  if (result == QUZO_OK) {
    opened.plain.assign(out, out + out_len);
    EXPECT_EQ(out[out_len], 0) << "no zero byte after the plaintext";
    delete[] out;
  } else {
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(out_len, -7);
  }
  return opened;
}

Bytes Unbase64(const char* text) {
  u8* der = nullptr;
  int der_len = 0;
  EXPECT_EQ(Base64DecodeEx(text, static_cast<int>(std::strlen(text)), &der, &der_len), QUZO_OK);
  // A null buffer yields empty bytes instead of building a range from a null pointer.
  Bytes out(der, der + (der != nullptr ? der_len : 0));
  delete[] der;
  return out;
}

}  // namespace

Envelope EncryptData(const Bytes& plain, const Bytes& cert_der, int nid) {
  u8* der = nullptr;
  int der_len = -7;
  Envelope env;
  env.result = RSA_EncryptDataToDERCMSEnvelope(plain.data(), static_cast<int>(plain.size()), cert_der.data(),
                                               static_cast<int>(cert_der.size()), nid, &der, &der_len);
  env.der = TakeOutput(env.result, der, der_len, -7);
  return env;
}

Envelope EncryptBase64(const Bytes& plain, const Bytes& cert_der, int nid, unsigned long flags) {
  char* text = nullptr;
  int text_len = -7;
  Envelope env;
  env.result = RSA_EncryptDataToCMSEnvelope(plain.data(), static_cast<int>(plain.size()), cert_der.data(),
                                            static_cast<int>(cert_der.size()), nid, flags, &text, &text_len);
  if (env.result == QUZO_OK) {
    // The reported length must equal strlen, so it counts no terminator.
    EXPECT_EQ(text_len, static_cast<int>(std::strlen(text)));
    env.der = Unbase64(text);
    delete[] text;
  } else {
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(text_len, -7);
  }
  return env;
}

Envelope EncryptFile(const Bytes& plain, const Bytes& cert_der, int nid) {
  FilePtr in = TempFileWith(plain, static_cast<long>(plain.size() / 2));
  FilePtr out = TempFileWith({});
  Envelope env;
  env.result = RSA_EncryptFileToCMSEnvelope(in.get(), cert_der.data(), static_cast<int>(cert_der.size()), nid,
                                            out.get());
  // The output file is read back whatever the result, so a failing call yields whatever was
  // written before it failed.
  env.der = ReadAll(out.get());
  return env;
}

Opened DecryptData(const Bytes& der, const std::string& p12, const char* password) {
  FilePtr pfx = OpenPfx(p12);
  u8* out = nullptr;
  int out_len = -7;
  const QUZO_RESULT result = RSA_DecryptDataFromDERCMSEnvelope(der.data(), static_cast<int>(der.size()),
                                                               pfx.get(), Password(password), &out, &out_len);
  return TakePlain(result, out, out_len);
}

Opened DecryptBase64(const std::string& text, const std::string& p12, const char* password) {
  FilePtr pfx = OpenPfx(p12);
  u8* out = nullptr;
  int out_len = -7;
  const QUZO_RESULT result =
      RSA_DecryptDataFromCMSEnvelope(text.c_str(), pfx.get(), Password(password), &out, &out_len);
  return TakePlain(result, out, out_len);
}

Opened DecryptFile(const Bytes& der, const std::string& p12, const char* password) {
  FilePtr pfx = OpenPfx(p12);
  // The envelope is given to the kernel as a temporary file, and the plaintext is read from
  // another.
  FilePtr env = TempFileWith(der, static_cast<long>(der.size() / 3));
  FilePtr out = TempFileWith({});
  Opened opened;
  opened.result = RSA_DecryptFileFromCMSEnvelope(env.get(), pfx.get(), Password(password), out.get());
  opened.plain = ReadAll(out.get());
  return opened;
}

std::string Base64Text(const Bytes& bytes, unsigned long flags) {
  char* text = nullptr;
  int len = 0;
  EXPECT_EQ(Base64EncodeEx(bytes.data(), static_cast<int>(bytes.size()), &text, &len, flags), QUZO_OK);
  std::string out(text != nullptr ? text : "");
  delete[] text;
  return out;
}

std::optional<Bytes> PackageEnvelope(const smx::test::TempDir& dir, const Bytes& plain, const char* cipher,
                                     bool stream) {
  const std::string in = dir.File("package.in");
  const std::string out = dir.File("package.der");
  if (!smx::test::WriteFileBytes(in, plain)) return std::nullopt;
  // With -keyid, the recipient is named by subject key identifier, which DecodeParts returns as
  // rid. With -stream, the output becomes BER with indefinite lengths.
  std::vector<std::string> args = {"cms",     "-encrypt", "-provider", "legacy", "-provider",
                                   "default", "-binary",  "-keyid",    cipher,   "-in",
                                   in,        "-outform", "DER",       "-out",   out};
  if (stream) args.push_back("-stream");
  args.push_back(smx::test::PkiPath("rsa_ee.pem"));
  if (!Openssl(args)) return std::nullopt;
  return smx::test::ReadFileBytes(out);
}

EnvelopeParts DecodeParts(const Bytes& der) {
  EnvelopeParts parts;
  u8* rid = nullptr;
  int rid_len = 0;
  int key_len = 0;
  char* oid = nullptr;
  int oid_len = 0;
  // The decoder supplies the recipient id, the encrypted key length and the content OID. The
  // algorithm parameters and content length are found below by scanning the bytes.
  parts.result =
      Decode_CMSEnvelopeData(der.data(), static_cast<int>(der.size()), &rid, &rid_len, nullptr, &key_len,
                             nullptr, nullptr, nullptr, nullptr, &oid, &oid_len, nullptr, nullptr);
  if (parts.result != QUZO_OK) return parts;
  parts.rid.assign(rid, rid + rid_len);
  parts.key_len = key_len;
  parts.content_oid = oid;
  delete[] rid;
  delete[] oid;

  // 06 08 2A 86 48 86 F7 0D 03 xx: rsadsi encryptionAlgorithm 4 (RC4) or 7
  // (DES-EDE3-CBC), RFC 8018 Appendix B.2; inside SEQUENCE 30 len.
  const uint8_t prefix[] = {0x06, 0x08, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x03};
  // The first match of the OID prefix must sit inside a SEQUENCE whose tag is two bytes earlier
  // and whose length is one byte earlier. Only the short length form is handled here.
  const auto at = std::search(der.begin(), der.end(), std::begin(prefix), std::end(prefix));
  if (at - der.begin() < 2 || der.end() - at < 10 || *(at - 2) != 0x30) {
    parts.result = QUZO_E_FAIL;
    return parts;
  }
  // The SEQUENCE length counts from the OID tag. For DES-EDE3-CBC it is 0x12: 10 OID bytes plus 04
  // 08 and an 8-byte IV. For RC4 it is 0x0C: 10 OID bytes plus 05 00.
  const size_t seq_len = *(at - 1);
  const auto params_begin = at + 10;
  const auto seq_end = at + static_cast<long>(seq_len);
  if (seq_len < 10 || seq_end > der.end()) {
    parts.result = QUZO_E_FAIL;
    return parts;
  }
  parts.params.assign(params_begin, seq_end);
  // [0] IMPLICIT encryptedContent: 80, then a definite length (X.690 §8.1.3).
  if (seq_end == der.end() || *seq_end != 0x80 || der.end() - seq_end < 2) {
    parts.result = QUZO_E_FAIL;
    return parts;
  }
  const uint8_t first = *(seq_end + 1);
  // A short-form byte is the length itself. In long form, 0x82 01 00 means two length octets:
  // 1*256 + 0 = 256.
  const long num_length_octets = first < 0x80 ? 0 : (first & 0x7f);
  if (der.end() - seq_end < 2 + num_length_octets) {
    parts.result = QUZO_E_FAIL;
    return parts;
  }
  if (first < 0x80) {
    parts.content_len = first;
  } else {
    int len = 0;
    for (long i = 0; i < num_length_octets; ++i) len = len * 256 + *(seq_end + 2 + i);
    parts.content_len = len;
  }
  // The content is the last element of a definite envelope.
  parts.holds_content = der.end() - (seq_end + 2 + num_length_octets) == parts.content_len;
  return parts;
}

Bytes PkiSubjectKeyId(const std::string& name) {
  FilePtr file(std::fopen(smx::test::PkiPath(name + ".pem").c_str(), "rb"));
  // A missing file, certificate or key identifier extension gives empty bytes, which then fail to
  // match a real rid.
  if (file == nullptr) return {};
  const smx::UniquePtr<X509> cert(PEM_read_X509(file.get(), nullptr, nullptr, nullptr));
  const ASN1_OCTET_STRING* id = cert == nullptr ? nullptr : X509_get0_subject_key_id(cert.get());
  if (id == nullptr) return {};
  return Bytes(ASN1_STRING_get0_data(id), ASN1_STRING_get0_data(id) + ASN1_STRING_length(id));
}

}  // namespace smkernel::test
