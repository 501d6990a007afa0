// The flat functions that need no handle (ZODKitVariants.h): a whole-text
// pattern match, reading a whole file, verifying a plug-in file's RSA
// signature, an SM3 hash in Base64, and hex conversions.
#include <openssl/obj_mac.h>
#include <sys/types.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

#include "ZODKit/Src/CoreTrace.h"
#include "ZODKit/Src/Misc.h"
#include "ZODKit/Src/ZODKitVariants.h"
#include "crypto/sm/common/secret_buffer.h"
#include "libs/smkernel/Base64Utility.h"
#include "libs/smkernel/Base64UtilityInternal.h"
#include "libs/smkernel/RSASignature.h"
#include "libs/smkernel/SM3ZHashing.h"
#include "libs/smkernel/SMFileCertOperations.h"

namespace {

constexpr size_t kSm3Len = 32;

struct FileCloser {
  void operator()(FILE* fp) const { std::fclose(fp); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// The upper-case hex digit of a nibble, computed rather than looked up so
// that no memory index depends on the byte: '0' + n, plus 7 more for n > 9
// ((9 - n) is negative exactly then, and its arithmetic shift spreads the
// sign).
constexpr char HexDigit(uint8_t nibble) {
  const int n = nibble;
  return static_cast<char>('0' + n + (((9 - n) >> 8) & 7));
}

// The hex text of `bytes` in a new[] buffer.
char* NewHexText(std::span<const uint8_t> bytes) {
  auto text = std::make_unique<char[]>(2 * bytes.size() + 1);
  for (size_t i = 0; i < bytes.size(); ++i) {
    text[2 * i] = HexDigit(bytes[i] >> 4);
    text[2 * i + 1] = HexDigit(bytes[i] & 0x0F);
  }
  text[2 * bytes.size()] = '\0';
  return text.release();
}

// The size of a seekable stream, measured from its end, with the stream put
// back at its start; empty for a stream that cannot seek or tell.
bool MeasureStream(FILE* fp, off_t* size) {
  if (fseeko(fp, 0, SEEK_END) != 0) return false;
  const off_t end = ftello(fp);
  if (end < 0 || fseeko(fp, 0, SEEK_SET) != 0) return false;
  *size = end;
  return true;
}

}  // namespace

extern "C" {

QUZO_RESULT CheckStringMatchRegex(const char* pszString, const char* pszReg, bool* pIsMatch) {
  const zodkit::CoreTrace trace("CheckStringMatchRegex");
  return trace.Guarded([&]() -> QUZO_RESULT {
    const QUZO_RESULT code = CheckRegexMatch(pszReg, pszString, pIsMatch);
    if (code != QUZO_OK) return trace.Failed("CheckRegexMatch", code);
    trace.Ok("CheckRegexMatch");
    return QUZO_OK;
  });
}

QUZO_RESULT ReadFileSimple(FILE* fp, unsigned char** ppbyContent, int* pnContentSize) {
  const zodkit::CoreTrace trace("ReadFileSimple");
  if (fp == nullptr) return trace.Failed("Check fp", QUZO_E_INVALIDARG);
  if (ppbyContent == nullptr || pnContentSize == nullptr) {
    return trace.Failed("Check ppbyContent and pnContentSize", QUZO_E_INVALIDARG);
  }
  return trace.Guarded([&]() -> QUZO_RESULT {
    // The size is taken from the end of the stream: a pipe has none, and a
    // size of INT32_MAX or more would not fit the count with its terminator.
    off_t size = 0;
    if (!MeasureStream(fp, &size)) return trace.Failed("fseek", QUZO_E_READ_FAULT);
    if (size > static_cast<off_t>(INT32_MAX) - 1) return trace.Failed("Check file size", QUZO_E_READ_FAULT);
    const size_t len = static_cast<size_t>(size);
    // Value-initialised: zeroed, so the content ends with a zero byte.
    auto content = std::make_unique<unsigned char[]>(len + 1);
    trace.Ok("ALLOCATE_MEMORY : New buffer");
    // A file that shrank since it was measured, or a read error, delivers
    // fewer bytes: reported, not handed out as zeros.
    if (std::fread(content.get(), 1, len, fp) != len) return trace.Failed("fread", QUZO_E_READ_FAULT);
    *ppbyContent = content.release();
    *pnContentSize = static_cast<int>(len);
    return QUZO_OK;
  });
}

QUZO_RESULT VerifyPluginFileSignature(const char* pszSrcFilePath, const char* pszPKCS1SigFilePath,
                                      const char* pszBase64VerifyCert) {
  const zodkit::CoreTrace trace("VerifyPluginFileSignature");
  if (pszSrcFilePath == nullptr) return trace.Failed("Check pszSrcFilePath", QUZO_E_INVALIDARG);
  if (pszPKCS1SigFilePath == nullptr) return trace.Failed("Check pszPKCS1SigFilePath", QUZO_E_INVALIDARG);
  if (pszBase64VerifyCert == nullptr) return trace.Failed("Check pszBase64VerifyCert", QUZO_E_INVALIDARG);
  return trace.Guarded([&]() -> QUZO_RESULT {
    const File data(std::fopen(pszSrcFilePath, "rb"));
    if (!data) return trace.Failed("fopen pszSrcFilePath", QUZO_E_INVALIDARG);
    trace.Ok("fopen pszSrcFilePath");
    const File sig_file(std::fopen(pszPKCS1SigFilePath, "rb"));
    if (!sig_file) return trace.Failed("fopen pszPKCS1SigFilePath", QUZO_E_INVALIDARG);
    trace.Ok("fopen pszPKCS1SigFilePath");

    unsigned char* content = nullptr;
    int content_len = 0;
    QUZO_RESULT code = ReadFileSimple(sig_file.get(), &content, &content_len);
    if (code != QUZO_OK) return trace.Failed("ReadFileSimple for fpPkcs1SigFile", code);
    trace.Ok("ReadFileSimple for fpPkcs1SigFile");
    // The Base64 text of a signature: public, and already zero-terminated.
    const std::unique_ptr<unsigned char[]> signature_text(content);

    // The kernel's hash selector 64 is the library's number for SHA-1.
    code = RSA_VerifyFileSignature_PKCS1(data.get(), pszBase64VerifyCert, NID_sha1,
                                         reinterpret_cast<const char*>(signature_text.get()));
    if (code != QUZO_OK) return trace.Failed("RSA_VerifyFileSignature_PKCS1", code);
    trace.Ok("RSA_VerifyFileSignature_PKCS1");
    return QUZO_OK;
  });
}

void EncodeHexString(const unsigned char* pbyData, int nDataSize, char** ppszOut) {
  if (ppszOut == nullptr) return;
  const size_t len = pbyData == nullptr || nDataSize < 1 ? 0 : static_cast<size_t>(nDataSize);
  try {
    *ppszOut = NewHexText({pbyData, len});
  } catch (...) {
    // No result code to carry the failure: the caller sees no text.
    *ppszOut = nullptr;
  }
}

QUZO_RESULT Base64ToHex(const char* pszBase64, char** ppszHex) {
  const zodkit::CoreTrace trace("Base64ToHex");
  if (pszBase64 == nullptr) return trace.Failed("Check pszBase64", QUZO_E_INVALIDARG);
  if (ppszHex == nullptr) return trace.Failed("Check ppszHex", QUZO_E_INVALIDARG);
  return trace.Guarded([&]() -> QUZO_RESULT {
    const size_t text_len = std::strlen(pszBase64);
    if (text_len > static_cast<size_t>(INT_MAX)) return trace.Failed("Base64Decode", QUZO_E_FAIL);
    // The decoded bytes are never longer than the text; one byte more keeps
    // the buffer of an empty text a real one.
    smx::SecretBuffer decoded(text_len + 1);
    int decoded_len = static_cast<int>(decoded.size());
    if (!Base64Decode(pszBase64, static_cast<int>(text_len), decoded.data(), &decoded_len) ||
        decoded_len < 0 || static_cast<size_t>(decoded_len) > decoded.size()) {
      return trace.Failed("Base64Decode", QUZO_E_FAIL);
    }
    *ppszHex = NewHexText(decoded.span().first(static_cast<size_t>(decoded_len)));
    return QUZO_OK;
  });
}

}  // extern "C"

QUZO_RESULT CalculateSM3Hash(const unsigned char* pbyData, int nDataSize, const char* pszBase64Cert,
                             char** ppszBase64Hash) {
  const zodkit::CoreTrace trace("CalculateSM3Hash");
  if (pbyData == nullptr) return trace.Failed("Check data", QUZO_E_INVALIDARG);
  if (nDataSize < 1) return trace.Failed("Check data_size", QUZO_E_INVALIDARG);
  if (ppszBase64Hash == nullptr) return trace.Failed("Check base64HashValue", QUZO_E_INVALIDARG);
  return trace.Guarded([&]() -> QUZO_RESULT {
    const bool with_z = pszBase64Cert != nullptr;
    std::unique_ptr<u8[]> x, y;
    if (with_z) {
      smx::SecretBuffer cert;
      QUZO_RESULT code = smkernel::DecodeBase64(std::string_view(pszBase64Cert), &cert);
      if (code == QUZO_OK && cert.size() > static_cast<size_t>(INT_MAX)) code = QUZO_E_INVALIDARG;
      if (code != QUZO_OK) return trace.Failed("Base64DecodeEx base64_cert_data", code);
      trace.Ok("Base64DecodeEx base64_cert_data");
      u8* px = nullptr;
      u8* py = nullptr;
      int x_len = 0, y_len = 0;
      code = GetPublicKeyXYFromSM2Cert(cert.data(), static_cast<int>(cert.size()), &px, &x_len, &py, &y_len);
      // Public coordinates: nothing to wipe.
      x.reset(px);
      y.reset(py);
      if (code == QUZO_OK && (x_len != static_cast<int>(kSm3Len) || y_len != static_cast<int>(kSm3Len))) {
        code = QUZO_E_FAIL;
      }
      if (code != QUZO_OK) return trace.Failed("GetPublicKeyXYFromSM2Cert", code);
      trace.Ok("GetPublicKeyXYFromSM2Cert");
    }
    uint8_t digest[kSm3Len] = {};
    QUZO_RESULT code = CalculateSM3Hash(pbyData, nDataSize, x.get(), y.get(), digest, with_z);
    if (code != QUZO_OK) return trace.Failed("smkernel CalculateSM3Hash", code);
    trace.Ok("smkernel CalculateSM3Hash");
    smx::SecretBuffer text;
    code = smkernel::EncodeBase64(digest, ATL_BASE64_FLAG_NONE, &text);
    if (code != QUZO_OK) return trace.Failed("Base64EncodeEx pbySM3Hash", code);
    auto out = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(out.get(), text.data(), text.size());
    *ppszBase64Hash = out.release();
    trace.Ok("Base64EncodeEx pbySM3Hash");
    return QUZO_OK;
  });
}
