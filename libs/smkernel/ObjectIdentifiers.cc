// Object identifiers and algorithm identifiers. The crypto library does the
// arc arithmetic of the identifier's content octets (a2d_ASN1_OBJECT); the
// text is checked here first, because the library takes malformed texts such
// as "1..2", "1.2." and "1.2 3" and encodes something.
#include "libs/smkernel/ObjectIdentifiers.h"

#include <openssl/asn1.h>
#include <openssl/objects.h>

#include <climits>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "crypto/sm/common/byte_reader.h"
#include "crypto/sm/common/byte_writer.h"
#include "crypto/sm/objects/obj_facade.h"
#include "crypto/sm/objects/sm_object_table.h"
#include "libs/smkernel/ASN1EngineEx.h"
#include "libs/smkernel/KernelTrace.h"

namespace {

// Longer texts are refused unread: registered identifiers stay far below it,
// and the check must not walk an unterminated buffer without bound.
constexpr size_t kMaxOidTextLen = 1024;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether `text` is dotted decimal as X.660 §A.2 writes identifiers: two or
// more arcs, each digits only without a leading zero, separated by single
// dots; the first arc 0, 1 or 2, and the second below 40 under 0 and 1
// (X.690 §8.19.4 packs both into one subidentifier).
bool IsDottedOid(const char* text) {
  const size_t len = strnlen(text, kMaxOidTextLen + 1);
  if (len == 0 || len > kMaxOidTextLen) return false;
  const std::string_view s(text, len);
  size_t num_arcs = 0;
  std::string_view first;
  std::string_view second;
  size_t pos = 0;
  while (true) {
    const size_t start = pos;
    while (pos < s.size() && IsDigit(s[pos])) ++pos;
    const std::string_view arc = s.substr(start, pos - start);
    if (arc.empty() || (arc.size() > 1 && arc[0] == '0')) return false;
    if (num_arcs == 0) first = arc;
    if (num_arcs == 1) second = arc;
    ++num_arcs;
    if (pos == s.size()) break;
    if (s[pos] != '.') return false;
    ++pos;
  }
  if (num_arcs < 2) return false;
  if (first != "0" && first != "1" && first != "2") return false;
  if (first != "2" && (second.size() > 2 || (second.size() == 2 && second[0] >= '4'))) return false;
  return true;
}

// Whether `bytes` is zero or more whole DER elements.
bool IsDerElements(std::span<const uint8_t> bytes) {
  smx::ByteReader reader(bytes);
  while (!reader.empty()) {
    smx::DerTag tag;
    smx::ByteReader contents;
    if (!reader.ReadTlv(&tag, &contents, smx::Asn1Rules::kDer)) return false;
  }
  return true;
}

// Copies `bytes` into a new[] buffer handed to the caller.
QUZO_RESULT HandOut(const smkernel::KernelTrace& trace, std::span<const uint8_t> bytes, u8** out,
                    int* out_len) {
  if (bytes.size() > static_cast<size_t>(INT_MAX)) {
    return trace.Failed("Check size", QUZO_E_INVALIDARG, "nLength > INT_MAX");
  }
  std::unique_ptr<u8[]> buffer(new u8[bytes.empty() ? 1 : bytes.size()]);
  if (!bytes.empty()) std::memcpy(buffer.get(), bytes.data(), bytes.size());
  trace.Ok("New memory");
  *out = buffer.release();
  *out_len = static_cast<int>(bytes.size());
  return QUZO_OK;
}

// Appends `value` as a minimal DER INTEGER (X.690 §8.3.2): no leading zero
// octet unless the next octet has its top bit set.
bool AddUnsignedInteger(smx::ByteWriter* out, uint64_t value) {
  uint8_t octets[9];
  size_t n = 0;
  do {
    octets[8 - n] = static_cast<uint8_t>(value);
    value >>= 8;
    ++n;
  } while (value != 0);
  if ((octets[9 - n] & 0x80) != 0) octets[8 - n++] = 0x00;
  smx::ByteWriter contents;
  return out->AddDerChild(&contents, smx::der::kInteger) &&
         contents.AddBytes(std::span<const uint8_t>(octets + 9 - n, n));
}

// The shared body of both algorithm-identifier encoders: `gcm` selects the
// GCM parameter form.
QUZO_RESULT EncodeAlgorithmIdentifier(const char* function, const char* oid, const u8* params, int params_len,
                                      u8** out, int* out_len, bool with_sequence, bool gcm) {
  const smkernel::KernelTrace trace(function);
  if (oid == nullptr || out == nullptr || out_len == nullptr || params_len < 0 ||
      (params == nullptr && params_len > 0)) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "NULL == pszOID || NULL == ppbyOut || NULL == pnOutLength || nParamsLength < 0 || "
                        "NULL == pbyParams");
  }
  const std::span<const uint8_t> param_bytes(params, static_cast<size_t>(params_len));
  if (!IsDerElements(param_bytes)) {
    return trace.Failed("Check parameters", QUZO_E_INVALIDARG, "pbyParams are not whole DER elements");
  }
  size_t iv_len = 0;
  if (gcm) {
    // The IV length is read from the OCTET STRING itself, not guessed from
    // the size of its header.
    smx::ByteReader reader(param_bytes);
    smx::ByteReader iv;
    if (!reader.ReadTlvWithTag(&iv, smx::der::kOctetString) || !reader.empty()) {
      return trace.Failed("Check parameters", QUZO_E_INVALIDARG, "pbyParams is not one OCTET STRING");
    }
    iv_len = iv.remaining();
  }
  return trace.Guarded([&]() -> QUZO_RESULT {
    u8* oid_tlv = nullptr;
    int oid_tlv_len = 0;
    const QUZO_RESULT status = Encode_ObjectIdentifier(oid, &oid_tlv, &oid_tlv_len, true);
    if (status != QUZO_OK) return trace.Failed("Encode_ObjectIdentifier", status, "QUZO_OK != nResult");
    const std::unique_ptr<u8[]> oid_owner(oid_tlv);
    trace.Ok("Encode_ObjectIdentifier");

    std::vector<uint8_t> encoded;
    smx::ByteWriter root(&encoded);
    smx::ByteWriter sequence;
    smx::ByteWriter* body = &root;
    bool ok = true;
    if (with_sequence) {
      ok = root.AddDerChild(&sequence, smx::der::kSequence);
      body = &sequence;
    }
    ok = ok && body->AddBytes(std::span<const uint8_t>(oid_tlv, static_cast<size_t>(oid_tlv_len)));
    if (gcm) {
      // SEQUENCE { the IV's OCTET STRING, INTEGER the IV's length }.
      smx::ByteWriter gcm_params;
      ok = ok && body->AddDerChild(&gcm_params, smx::der::kSequence) && gcm_params.AddBytes(param_bytes);
      if (!ok || !AddUnsignedInteger(&gcm_params, iv_len)) {
        return trace.Failed("ASN1Encode(iv length)", QUZO_E_FAIL, "QUZO_OK != nResult");
      }
      trace.Ok("ASN1Encode(iv length)");
      if (!gcm_params.Flush()) return trace.Failed("ASN1Encode(iv)", QUZO_E_FAIL, "QUZO_OK != nResult");
      trace.Ok("ASN1Encode(iv)");
    } else {
      ok = ok && body->AddBytes(param_bytes);
    }
    if (!ok || !root.Flush()) {
      return trace.Failed("ASN1Encode(Algorithm identifier)", QUZO_E_FAIL, "QUZO_OK != nResult");
    }
    trace.Ok("ASN1Encode(Algorithm identifier)");
    return HandOut(trace, encoded, out, out_len);
  });
}

}  // namespace

QUZO_RESULT GetOIDFromNID(int nid, char** oidText, int* oidLength) {
  const smkernel::KernelTrace trace("GetOIDFromNID");
  if (oidText == nullptr || oidLength == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG, "NULL == ppszOID || NULL == pnOIDLength");
  }
  return trace.Guarded([&]() -> QUZO_RESULT {
    std::vector<char> text;
    if (smx::IsSmNid(nid)) {
      // The library gives these numbers to other objects: the system's own
      // table answers them.
      const smx::SmObject* row = smx::FindSmObject(nid);
      if (row == nullptr || row->empty()) {
        return trace.OpensslFailed("OBJ_nid2obj", QUZO_E_FAIL, "NULL == pASN1Obj");
      }
      trace.Ok("OBJ_nid2obj");
      text.assign(row->oid, row->oid + std::strlen(row->oid) + 1);
      trace.Ok("OBJ_obj2txt");
    } else {
      // get0: the table's own object, not released here.
      const ASN1_OBJECT* object = smx::OBJ_nid2obj(nid);
      if (object == nullptr) return trace.OpensslFailed("OBJ_nid2obj", QUZO_E_FAIL, "NULL == pASN1Obj");
      trace.Ok("OBJ_nid2obj");
      const int len = OBJ_obj2txt(nullptr, 0, object, 1);
      if (len <= 0) return trace.OpensslFailed("OBJ_obj2txt", QUZO_E_FAIL, "0 == nOIDLen");
      text.assign(static_cast<size_t>(len) + 1, '\0');
      if (OBJ_obj2txt(text.data(), len + 1, object, 1) != len) {
        return trace.OpensslFailed("OBJ_obj2txt", QUZO_E_FAIL, "nResult != nOIDLen");
      }
      trace.Ok("OBJ_obj2txt");
    }
    std::unique_ptr<char[]> out(new char[text.size()]);
    std::memcpy(out.get(), text.data(), text.size());
    *oidText = out.release();
    *oidLength = static_cast<int>(text.size() - 1);
    return QUZO_OK;
  });
}

QUZO_RESULT Encode_ObjectIdentifier(const char* oid, u8** out, int* outLength, bool bWithTag) {
  const smkernel::KernelTrace trace("Encode_ObjectIdentifier");
  if (oid == nullptr || out == nullptr || outLength == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "NULL == pszOID || NULL == ppbyOut || NULL == pnOutLength");
  }
  if (!IsDottedOid(oid)) {
    return trace.Failed("a2d_ASN1_OBJECT(1)", QUZO_E_FAIL, "nValueLength <= 0");
  }
  return trace.Guarded([&]() -> QUZO_RESULT {
    const int len = a2d_ASN1_OBJECT(nullptr, 0, oid, -1);
    if (len <= 0) return trace.OpensslFailed("a2d_ASN1_OBJECT(1)", QUZO_E_FAIL, "nValueLength <= 0");
    trace.Ok("a2d_ASN1_OBJECT(1)");
    std::unique_ptr<u8[]> content = std::make_unique<u8[]>(static_cast<size_t>(len));
    if (a2d_ASN1_OBJECT(content.get(), len, oid, -1) != len) {
      return trace.OpensslFailed("a2d_ASN1_OBJECT(2)", QUZO_E_FAIL, "nResult <= 0");
    }
    trace.Ok("a2d_ASN1_OBJECT(2)");
    if (!bWithTag) {
      *out = content.release();
      *outLength = len;
      return QUZO_OK;
    }
    u8* tlv = nullptr;
    int tlv_len = 0;
    const QUZO_RESULT status = ASN1Encode(0x06, content.get(), len, &tlv, &tlv_len);
    if (status != QUZO_OK) return trace.Failed("ASN1Encode", status, "QUZO_OK != nResult");
    trace.Ok("ASN1Encode");
    *out = tlv;
    *outLength = tlv_len;
    return QUZO_OK;
  });
}

QUZO_RESULT Encode_AlgorithmIdentifier(const char* oid, const u8* params, int paramsLength, u8** out,
                                       int* outLength, bool bWithSequence) {
  return EncodeAlgorithmIdentifier("Encode_AlgorithmIdentifier", oid, params, paramsLength, out, outLength,
                                   bWithSequence, false);
}

QUZO_RESULT Encode_AlgorithmIdentifier_GCM(const char* oid, const u8* params, int paramsLength, u8** out,
                                           int* outLength, bool bWithSequence) {
  return EncodeAlgorithmIdentifier("Encode_AlgorithmIdentifier_GCM", oid, params, paramsLength, out,
                                   outLength, bWithSequence, true);
}
