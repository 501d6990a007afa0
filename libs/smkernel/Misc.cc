#include "libs/smkernel/Misc.h"

#include <sys/types.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "libs/smkernel/KernelTrace.h"

// fseeko and ftello measure with off_t; 64 bits make any size up to the
// 32-bit limit and beyond visible, so a large file is refused, never cut.
static_assert(sizeof(off_t) >= 8, "build with 64-bit file offsets");

namespace {

struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};
using MallocString = std::unique_ptr<char, FreeDeleter>;

}  // namespace

extern "C" {

QUZO_RESULT GetFileSize_Ex(FILE* fpFile, unsigned int* pnFileSize) {
  const smkernel::KernelTrace trace("GetFileSize_Ex");
  if (fpFile == nullptr || pnFileSize == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG, "NULL == fpFile || NULL == pnFileSize");
  }
  if (0 != fseeko(fpFile, 0, SEEK_END)) {
    return trace.Failed("fseek(SEEK_END)", QUZO_E_FAIL, "0 != nRet");
  }
  const off_t file_size = ftello(fpFile);
  if (ferror(fpFile)) {
    return trace.Failed("ftell", QUZO_E_FAIL, "ferror(fpFile)");
  }
  // A position query can fail without setting the error indicator.
  if (file_size < 0) {
    return trace.Failed("ftell", QUZO_E_FAIL, "nFileSize < 0");
  }
  if (0 != fseeko(fpFile, 0, SEEK_SET)) {
    return trace.Failed("fseek(SEEK_SET)", QUZO_E_FAIL, "0 != nRet");
  }
  if (static_cast<uint64_t>(file_size) > UINT32_MAX) {
    return trace.Failed("Check file size", QUZO_E_FAIL, "nFileSize > UINT32_MAX");
  }
  *pnFileSize = static_cast<unsigned int>(file_size);
  return QUZO_OK;
}

QUZO_RESULT ConvertBinaryDataToString(const u8* pbyData, int nDataLen, char** ppszText, bool bReversed) {
  const smkernel::KernelTrace trace("ConvertBinaryDataToString");
  if (ppszText == nullptr || nDataLen < 0 || (pbyData == nullptr && nDataLen > 0)) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "NULL == ppszText || nDataLen < 0 || (NULL == pbyData && nDataLen > 0)");
  }
  return trace.Guarded([&] {
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    const size_t num_bytes = static_cast<size_t>(nDataLen);
    // Value-initialised: zeroed, so the text ends with its zero byte.
    auto text = std::make_unique<char[]>(2 * num_bytes + 1);
    for (size_t i = 0; i < num_bytes; ++i) {
      const uint8_t byte = pbyData[bReversed ? num_bytes - 1 - i : i];
      text[2 * i] = kHexDigits[byte >> 4];
      text[2 * i + 1] = kHexDigits[byte & 0x0F];
    }
    *ppszText = text.release();
    return QUZO_OK;
  });
}

}  // extern "C"

QUZO_RESULT SplitString(const char* pszStr, const char* pszSplit, std::vector<char*>& vecStrings) {
  const smkernel::KernelTrace trace("SplitString");
  if (pszSplit == nullptr) {
    return trace.Failed("Check parameter(split)", QUZO_E_FAIL, "NULL == pszSplit");
  }
  // An empty separator matches everywhere without advancing: refused.
  if (*pszSplit == '\0') {
    return trace.Failed("Check parameter(split)", QUZO_E_FAIL, "'\\0' == *pszSplit");
  }
  if (pszStr == nullptr || *pszStr == '\0') {
    return QUZO_OK;
  }
  return trace.Guarded([&] {
    // The text is read once, into a private copy; the pieces are cut from it.
    const MallocString copy(strdup(pszStr));
    if (copy == nullptr) {
      return trace.Failed("strdup(pszStr)", QUZO_E_FAIL, "NULL == pszCopy");
    }
    // The pieces are collected first and appended only once all exist, so a
    // failure leaves the caller's vector as it was.
    std::vector<MallocString> pieces;
    const size_t split_len = std::strlen(pszSplit);
    const char* start = copy.get();
    while (true) {
      const char* hit = std::strstr(start, pszSplit);
      const size_t piece_len = hit != nullptr ? static_cast<size_t>(hit - start) : std::strlen(start);
      if (piece_len > 0) {
        MallocString piece(strndup(start, piece_len));
        if (piece == nullptr) {
          return trace.Failed("strndup(piece)", QUZO_E_FAIL, "NULL == pszPiece");
        }
        pieces.push_back(std::move(piece));
      }
      if (hit == nullptr) {
        break;
      }
      start = hit + split_len;
    }
    vecStrings.reserve(vecStrings.size() + pieces.size());
    for (MallocString& piece : pieces) {
      vecStrings.push_back(piece.release());
    }
    return QUZO_OK;
  });
}

void CleanupStringVector(std::vector<char*>& vecStrings) {
  for (char* piece : vecStrings) {
    std::free(piece);
  }
  vecStrings.clear();
}
