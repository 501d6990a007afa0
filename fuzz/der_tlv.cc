// ByteReader's ASN.1 element reading on arbitrary bytes.
//
// - Under DER, every element read is walked down to its leaves (up to a
//   depth cap); a failed read leaves the cursor where it was.
// - OpenSSL's ASN1_get_object, an independent reader, gives the same tag,
//   class, form, length and header size for every header our DER rules
//   accept.
// - Input that parses as DER throughout re-encodes with ByteWriter byte for
//   byte (DER headers are canonical), into a growable writer and into fixed
//   room of exactly the size; one byte less room fails.
// - Under BER, headers are walked through indefinite lengths and
//   end-of-contents elements, never reading past the input.
// Any violation aborts.
#include <openssl/asn1.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "crypto/sm/common/byte_reader.h"
#include "crypto/sm/common/byte_writer.h"

namespace {

constexpr size_t kMaxInput = 1 << 16;
constexpr int kMaxDepth = 32;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "der_tlv: %s\n", what);
    std::abort();
  }
}

int OpenSslClass(smx::TagClass tag_class) {
  switch (tag_class) {
    case smx::TagClass::kUniversal:
      return V_ASN1_UNIVERSAL;
    case smx::TagClass::kApplication:
      return V_ASN1_APPLICATION;
    case smx::TagClass::kContextSpecific:
      return V_ASN1_CONTEXT_SPECIFIC;
    case smx::TagClass::kPrivate:
      return V_ASN1_PRIVATE;
  }
  return -1;
}

// The element whose header `reader` has just read: from its first header
// byte to the end of the input.
std::span<const uint8_t> input_at(const smx::ByteReader& reader, const smx::TlvHeader& header) {
  return {reader.unread().data() - header.header_len, header.header_len + reader.remaining()};
}

void CompareWithOpenSsl(std::span<const uint8_t> input, const smx::TlvHeader& header) {
  const unsigned char* p = input.data();
  long len = 0;
  int tag = 0;
  int xclass = 0;
  const int ret = ASN1_get_object(&p, &len, &tag, &xclass, static_cast<long>(input.size()));
  Check((ret & 0x80) == 0, "OpenSSL refuses a header DER accepts");
  Check(((ret & V_ASN1_CONSTRUCTED) != 0) == header.tag.constructed, "constructed bit differs");
  Check(tag == static_cast<int>(header.tag.number), "tag number differs");
  Check(xclass == OpenSslClass(header.tag.tag_class), "class differs");
  Check(static_cast<size_t>(len) == header.content_len, "length differs");
  Check(static_cast<size_t>(p - input.data()) == header.header_len, "header size differs");
}

// Walks `reader` as a run of DER elements and re-encodes what it read into
// `out`, whose failures (too little room) the caller checks. Returns whether
// everything parsed.
bool WalkDer(smx::ByteReader reader, int depth, smx::ByteWriter* out) {
  while (!reader.empty()) {
    smx::TlvHeader header;
    const size_t before = reader.remaining();
    if (!reader.ReadTlvHeader(&header, smx::Asn1Rules::kDer)) {
      Check(reader.remaining() == before, "a failed header read moved the cursor");
      return false;
    }
    Check(!header.indefinite && header.content_len <= reader.remaining(), "header past the input");
    CompareWithOpenSsl(input_at(reader, header), header);
    smx::ByteReader contents;
    Check(reader.ReadChild(&contents, header.content_len), "contents not there");
    // Write failures stick in `out`; the caller looks at them once.
    smx::ByteWriter child;
    (void)out->AddDerChild(&child, header.tag);
    if (header.tag.constructed && depth < kMaxDepth) {
      if (!WalkDer(contents, depth + 1, &child)) {
        return false;
      }
    } else {
      (void)child.AddBytes(contents.unread());
    }
    (void)out->Flush();
  }
  return true;
}

void WalkBer(smx::ByteReader reader) {
  int open_indefinite = 0;
  while (!reader.empty()) {
    smx::TlvHeader header;
    const size_t before = reader.remaining();
    if (!reader.ReadTlvHeader(&header, smx::Asn1Rules::kBer)) {
      Check(reader.remaining() == before, "a failed BER header read moved the cursor");
      return;
    }
    Check(header.header_len >= 2 && header.header_len <= before, "BER header size");
    if (header.indefinite) {
      if (++open_indefinite > kMaxDepth) return;
    } else if (header.tag == smx::der::kEndOfContents) {
      if (open_indefinite == 0) return;
      --open_indefinite;
    } else if (!header.tag.constructed && !reader.Skip(header.content_len)) {
      Check(false, "BER contents past the input");
    }
    // Constructed elements of definite length are entered: their contents are
    // the next headers.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) {
    return 0;
  }
  const std::span<const uint8_t> input(data, size);
  WalkBer(smx::ByteReader(input));

  std::vector<uint8_t> encoded;
  smx::ByteWriter writer(&encoded);
  if (!WalkDer(smx::ByteReader(input), 0, &writer)) {
    return 0;
  }
  Check(writer.Flush(), "re-encoding into a growable writer failed");
  Check(encoded.size() == size && std::equal(encoded.begin(), encoded.end(), input.begin()),
        "DER does not re-encode byte for byte");

  // The same into fixed room: exactly the size, then one byte short.
  std::vector<uint8_t> room(size);
  smx::ByteWriter exact(room);
  Check(WalkDer(smx::ByteReader(input), 0, &exact) && exact.Flush() && room == encoded,
        "fixed room of the exact size");
  if (size > 0) {
    smx::ByteWriter tight(std::span<uint8_t>(room).first(size - 1));
    Check(WalkDer(smx::ByteReader(input), 0, &tight) && !tight.Flush(), "one byte too little room");
  }
  return 0;
}
