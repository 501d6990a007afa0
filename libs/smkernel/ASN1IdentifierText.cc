// The identifier reader of the kernel's DER readers.
#include "libs/smkernel/ASN1IdentifierText.h"

#include <openssl/asn1.h>
#include <openssl/objects.h>

#include <cstdint>
#include <span>

#include "crypto/sm/common/unique_ptr.h"

namespace smkernel::asn1 {

namespace {
constexpr int64_t kMaxIdentifierTlvLen = 1024;
}  // namespace

QUZO_RESULT ReadIdentifierText(const KernelTrace& trace, Source& source, const NodeEx& node,
                               const IdentifierSteps& steps, IdentifierText* out) {
  // The identifier is taken to be one octet, so the TLV starts one byte before the length octets;
  // e.g. ValueStart 10 with 1 length octet gives tlv_start 8.
  const int64_t tlv_start = node.ValueStart - node.LengthOctets - 1;
  const int64_t tlv_len = node.TotalLength;
  if (node.InfiniteLength != 0 || node.EndOfContentsOctets != 0 || tlv_start < 0 || tlv_len < 2 ||
      tlv_len > kMaxIdentifierTlvLen) {
    return trace.Failed(steps.d2i_step, QUZO_E_FAIL, steps.d2i_reason);
  }
  uint8_t tlv[kMaxIdentifierTlvLen];
  const std::span<uint8_t> bytes(tlv, static_cast<size_t>(tlv_len));
  if (!source.ReadAt(static_cast<uint64_t>(tlv_start), bytes)) {
    return trace.Failed(steps.d2i_step, QUZO_E_FAIL, steps.d2i_reason);
  }
  const unsigned char* cursor = bytes.data();
  const smx::UniquePtr<ASN1_OBJECT> object(
      d2i_ASN1_OBJECT(nullptr, &cursor, static_cast<long>(bytes.size())));
  // The cursor must stop exactly at the end, so trailing bytes after the identifier are refused.
  if (object == nullptr || cursor != bytes.data() + bytes.size()) {
    return trace.OpensslFailed(steps.d2i_step, QUZO_E_FAIL, steps.d2i_reason);
  }
  trace.Ok(steps.d2i_step);
  // With a null buffer the library only measures; the final 1 asks for dotted numbers, never
  // names.
  const int len = OBJ_obj2txt(nullptr, 0, object.get(), 1);
  if (len <= 0) return trace.OpensslFailed(steps.length_step, QUZO_E_FAIL, steps.length_reason);
  trace.Ok(steps.length_step);
  std::unique_ptr<char[]> text(new char[static_cast<size_t>(len) + 1]());
  // The second pass must print exactly the measured length into the zeroed len+1 buffer.
  if (OBJ_obj2txt(text.get(), len + 1, object.get(), 1) != len) {
    return trace.OpensslFailed(steps.text_step, QUZO_E_FAIL, steps.length_reason);
  }
  trace.Ok(steps.text_step);
  out->text = std::move(text);
  out->len = len;
  return QUZO_OK;
}

}  // namespace smkernel::asn1
