#include "libs/smkernel/Base64Utility.h"

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <utility>

#include "crypto/sm/common/byte_reader.h"
#include "crypto/sm/common/byte_writer.h"
#include "libs/smkernel/Base64UtilityInternal.h"
#include "libs/smkernel/KernelTrace.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPad = '=';
constexpr int kLineChars = 76;  // 19 groups of 4 characters, made from 57 bytes
constexpr int kGroupsPerLine = kLineChars / 4;

// Value of every byte: 0..63 for the alphabet, -1 otherwise. Indexed by an
// unsigned byte, so bytes 0x80..0xFF are outside the alphabet.
constexpr std::array<int8_t, 256> MakeDecodeTable() {
  std::array<int8_t, 256> table{};
  for (auto& v : table) v = -1;
  for (int i = 0; i < 64; ++i) table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
  return table;
}
constexpr std::array<int8_t, 256> kDecodeTable = MakeDecodeTable();

// The decoder is lenient on purpose: texts reach it wrapped in lines, with
// stray spaces or with or without '=' padding, and all of these must decode.
// So every byte outside the alphabet (CR, LF, space, '=', NUL, anything else)
// is skipped. Returns the next alphabet value in `text`, reading past it, or
// -1 when the text ends first.
int NextAlphabetValue(smx::ByteReader* text) {
  uint8_t byte;
  while (text->ReadU8(&byte)) {
    const int v = kDecodeTable[byte];
    if (v >= 0) return v;
  }
  return -1;
}

void WriteGroup(uint32_t v, char* out) {
  out[0] = kAlphabet[(v >> 18) & 63];
  out[1] = kAlphabet[(v >> 12) & 63];
  out[2] = kAlphabet[(v >> 6) & 63];
  out[3] = kAlphabet[v & 63];
}

// Base64EncodeEx once its output pointer is checked: the text, without a
// terminator, into *out. A NULL `data` fails the encoding step.
QUZO_RESULT EncodeImpl(const smkernel::KernelTrace& trace, const uint8_t* data, int len, unsigned long flags,
                       smx::SecretBuffer* out) {
  trace.Ok("Check ppBase64EncodeStr");
  if (flags != ATL_BASE64_FLAG_NONE && flags != ATL_BASE64_FLAG_NOPAD && flags != ATL_BASE64_FLAG_NOCRLF) {
    return trace.Failed("Check Base64 flag parameter.", QUZO_E_INVALIDARG,
                        "ATL_BASE64_FLAG_NONE != dwFlags && ATL_BASE64_FLAG_NOPAD != dwFlags && "
                        "ATL_BASE64_FLAG_NOCRLF != dwFlags");
  }
  trace.Ok("Check Base64 flag parameter.");
  int length = Base64EncodeGetRequiredLength(len, flags);
  if (length <= 0) {
    return trace.Failed("Base64EncodeGetRequiredLength", QUZO_E_BASE64_ENCODE_FAILED, "nBase64Length <= 0");
  }
  trace.Ok("Base64EncodeGetRequiredLength");
  smx::SecretBuffer text(static_cast<size_t>(length));
  trace.Ok("New memory");
  if (!Base64Encode(data, len, reinterpret_cast<char*>(text.data()), &length, flags)) {
    return trace.Failed("Base64Encode", QUZO_E_BASE64_ENCODE_FAILED, "false == bSuccess");
  }
  trace.Ok("Base64Encode");
  text.Resize(static_cast<size_t>(length));
  *out = std::move(text);
  return QUZO_OK;
}

// Base64DecodeEx once its output pointers are checked: the decoded bytes
// into *out, whose storage keeps the text's length, zero after them.
QUZO_RESULT DecodeImpl(const smkernel::KernelTrace& trace, const char* text, int len,
                       smx::SecretBuffer* out) {
  const int capacity = Base64DecodeGetRequiredLength(len);
  if (capacity <= 0) {
    return trace.Failed("Base64DecodeGetRequiredLength", QUZO_E_BASE64_DECODE_FAILED, "nDecodeDataSize <= 0");
  }
  trace.Ok("Base64DecodeGetRequiredLength");
  // As long as the text: every four characters give at most three bytes, so
  // the decoder never runs out of room.
  smx::SecretBuffer data(static_cast<size_t>(capacity));
  trace.Ok("New memory");
  int length = capacity;
  if (!Base64Decode(text, len, data.data(), &length)) {
    return trace.Failed("Base64Decode", QUZO_E_BASE64_DECODE_FAILED, "false == bSuccess");
  }
  trace.Ok("Base64Decode");
  data.Resize(static_cast<size_t>(length));
  *out = std::move(data);
  return QUZO_OK;
}

// A span's length as the codec's int; one too long for it becomes -1, which
// the length steps refuse as they refuse a negative length.
int LengthAsInt(size_t len) { return len > INT_MAX ? -1 : static_cast<int>(len); }

}  // namespace

extern "C" {

int Base64EncodeGetRequiredLength(int nSrcLen, unsigned long dwFlags) {
  if (nSrcLen < 0) {
    return -1;
  }
  // In 64 bits: for long inputs the 32-bit arithmetic wraps.
  int64_t n = 4 * static_cast<int64_t>(nSrcLen) / 3;
  if ((dwFlags & ATL_BASE64_FLAG_NOPAD) == 0) {
    n += nSrcLen % 3;
  }
  const int64_t lines = n / kLineChars + 1;
  const int64_t r = n % kLineChars;
  if (r != 0 && r % 4 != 0) {
    n += 4 - r % 4;
  }
  if ((dwFlags & ATL_BASE64_FLAG_NOCRLF) == 0) {
    n += 2 * lines;
  }
  return n > INT_MAX ? -1 : static_cast<int>(n);
}

int Base64DecodeGetRequiredLength(int nSrcLen) { return nSrcLen; }

int DecodeBase64Char(unsigned int ch) { return ch < 256 ? kDecodeTable[ch] : -1; }

bool Base64Encode(const uint8_t* data, int nSrcLen, char* dest, int* pnDestLen, unsigned long dwFlags) {
  if (data == nullptr || dest == nullptr || pnDestLen == nullptr) {
    return false;
  }
  const int required = Base64EncodeGetRequiredLength(nSrcLen, dwFlags);
  if (required < 0 || *pnDestLen < required) {
    return false;
  }
  const bool line_breaks = (dwFlags & ATL_BASE64_FLAG_NOCRLF) == 0;
  const bool padding = (dwFlags & ATL_BASE64_FLAG_NOPAD) == 0;

  const int groups = nSrcLen / 3;
  const int full_lines = groups / kGroupsPerLine;
  const uint8_t* in = data;
  char* out = dest;
  // One pass per full line plus a last pass for the remaining groups (maybe
  // none). Each pass ends with CR LF; the very last one is taken back below,
  // so a text that ends on a full line keeps the break after that line.
  for (int line = 0; line <= full_lines; ++line) {
    const int k = line < full_lines ? kGroupsPerLine : groups % kGroupsPerLine;
    for (int g = 0; g < k; ++g, in += 3, out += 4) {
      WriteGroup(static_cast<uint32_t>(in[0]) << 16 | static_cast<uint32_t>(in[1]) << 8 | in[2], out);
    }
    if (line_breaks) {
      *out++ = '\r';
      *out++ = '\n';
    }
  }
  if (line_breaks) {
    out -= 2;
  }

  const int tail = nSrcLen % 3;
  if (tail > 0) {
    uint32_t v = static_cast<uint32_t>(in[0]) << 16;
    if (tail == 2) {
      v |= static_cast<uint32_t>(in[1]) << 8;
    }
    char group[4];
    WriteGroup(v, group);
    for (int i = 0; i <= tail; ++i) {
      *out++ = group[i];
    }
    if (padding) {
      for (int i = tail; i < 3; ++i) {
        *out++ = kPad;
      }
    }
  }
  *pnDestLen = static_cast<int>(out - dest);
  return true;
}

bool Base64Decode(const char* text, int nSrcLen, uint8_t* dest, int* pnDestLen) {
  if (text == nullptr || pnDestLen == nullptr) {
    return false;
  }
  if (nSrcLen < 1) {
    *pnDestLen = 0;
    return dest != nullptr;
  }
  const int capacity = *pnDestLen;
  smx::ByteReader in({reinterpret_cast<const uint8_t*>(text), static_cast<size_t>(nSrcLen)});
  // A NULL dest asks for the size; no group fits then. The writer fails on
  // the first group that does not fit, and so on every later one: only whole
  // groups are written, up to the first that overflows.
  std::span<uint8_t> room;
  if (dest != nullptr && capacity > 0) {
    room = {dest, static_cast<size_t>(capacity)};
  }
  smx::ByteWriter out(room);
  bool groups_fit = dest != nullptr;
  int count = 0;
  uint8_t next;
  // A zero byte where a group would begin ends the text.
  while (in.PeekU8(&next) && next != 0) {
    uint32_t v = 0;
    int chars = 0;
    for (int value; chars < 4 && (value = NextAlphabetValue(&in)) >= 0; ++chars) {
      v = v << 6 | static_cast<uint32_t>(value);
    }
    const int bits = 6 * chars;
    const int bytes = bits / 8;
    v <<= 24 - bits;
    const uint8_t group[3] = {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                              static_cast<uint8_t>(v)};
    // A negative size holds no group, not even an empty one.
    const std::span<const uint8_t> decoded = std::span(group).first(static_cast<size_t>(bytes));
    groups_fit = groups_fit && capacity >= 0 && out.AddBytes(decoded);
    count += bytes;
  }
  *pnDestLen = count;
  return groups_fit;
}

QUZO_RESULT Base64EncodeEx(const uint8_t* data, int nSrcLen, char** ppBase64EncodedStr, int* pnLength,
                           unsigned long dwFlags) {
  const smkernel::KernelTrace trace("Base64EncodeEx");
  return trace.Guarded([&]() -> QUZO_RESULT {
    if (ppBase64EncodedStr == nullptr) {
      return trace.Failed("Check ppBase64EncodeStr", QUZO_E_INVALIDARG, "NULL == ppBase64EncodedStr");
    }
    smx::SecretBuffer text;
    const QUZO_RESULT code = EncodeImpl(trace, data, nSrcLen, dwFlags, &text);
    if (code != QUZO_OK) return code;
    // A char array (the caller deletes[] a char*), with the terminator.
    const size_t length = text.size();
    std::unique_ptr<char[]> out(new char[length + 1]());
    std::memcpy(out.get(), text.data(), length);
    *ppBase64EncodedStr = out.release();
    if (pnLength != nullptr) {
      *pnLength = static_cast<int>(length);
    }
    return QUZO_OK;
  });
}

QUZO_RESULT Base64DecodeEx(const char* text, int nSrcLen, uint8_t** ppDecodedData, int* pnDecodedDataSize) {
  const smkernel::KernelTrace trace("Base64DecodeEx");
  return trace.Guarded([&]() -> QUZO_RESULT {
    if (ppDecodedData == nullptr || pnDecodedDataSize == nullptr) {
      return trace.Failed("Check Parameters", QUZO_E_INVALIDARG,
                          "NULL == ppDecodedData || NULL == pnDecodedDataSize");
    }
    smx::SecretBuffer data;
    const QUZO_RESULT code = DecodeImpl(trace, text, nSrcLen, &data);
    if (code != QUZO_OK) return code;
    // Handed out as allocated: as long as the text, zero after the bytes.
    const size_t length = data.size();
    data.Resize(static_cast<size_t>(nSrcLen));
    *pnDecodedDataSize = static_cast<int>(length);
    *ppDecodedData = data.Release();
    return QUZO_OK;
  });
}

}  // extern "C"

namespace smkernel {

QUZO_RESULT EncodeBase64(std::span<const uint8_t> data, unsigned long flags, smx::SecretBuffer* out) {
  const KernelTrace trace("Base64EncodeEx");
  if (out == nullptr) {
    return trace.Failed("Check ppBase64EncodeStr", QUZO_E_INVALIDARG, "NULL == ppBase64EncodedStr");
  }
  // An empty span may have no storage; empty input is still valid input.
  static constexpr uint8_t kEmpty = 0;
  return EncodeImpl(trace, data.empty() ? &kEmpty : data.data(), LengthAsInt(data.size()), flags, out);
}

QUZO_RESULT DecodeBase64(std::string_view text, smx::SecretBuffer* out) {
  const KernelTrace trace("Base64DecodeEx");
  if (out == nullptr) {
    return trace.Failed("Check Parameters", QUZO_E_INVALIDARG,
                        "NULL == ppDecodedData || NULL == pnDecodedDataSize");
  }
  return DecodeImpl(trace, text.data(), LengthAsInt(text.size()), out);
}

}  // namespace smkernel
