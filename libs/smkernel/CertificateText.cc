// Text forms of a certificate's names, serial number and key identifier.
#include <openssl/bn.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "crypto/sm/objects/obj_facade.h"
#include "libs/smkernel/CertificateInternal.h"
#include "libs/smkernel/CertificateOperations.h"
#include "libs/smkernel/KernelTrace.h"

namespace smkernel {
namespace {

// The DN text is written into 1,024 bytes with its terminating zero: at
// most 1,023 characters.
constexpr size_t kMaxDnTextLength = 1023;

struct OpensslStringDeleter {
  void operator()(unsigned char* p) const { OPENSSL_free(p); }
};
using OpensslString = std::unique_ptr<unsigned char, OpensslStringDeleter>;

// `value` as UTF-8 into `out`; false when the conversion fails, gives
// nothing, or gives a zero byte: the zero-terminated text would end there
// and show a shorter name than the certificate holds ("bank.example\0.evil").
bool ToUtf8(const ASN1_STRING* value, std::string* out) {
  unsigned char* raw = nullptr;
  const int len = ASN1_STRING_to_UTF8(&raw, value);
  const OpensslString utf8(raw);
  if (len < 1 || std::memchr(raw, 0, static_cast<size_t>(len)) != nullptr) return false;
  out->assign(reinterpret_cast<const char*>(raw), static_cast<size_t>(len));
  return true;
}

// A new[] copy of `text` with its terminating zero, handed to *out.
void HandOut(const std::string& text, char** out, int* out_len) {
  auto copy = std::make_unique<char[]>(text.size() + 1);
  std::memcpy(copy.get(), text.data(), text.size());
  if (out_len != nullptr) *out_len = static_cast<int>(text.size());
  *out = copy.release();
}

// The entries of `name` from the last to the first, as "SN=value, SN=value"
// (the order of RFC 4514 §2.1).
QUZO_RESULT NameText(const KernelTrace& trace, const X509_NAME* name, char** out, int* out_len) {
  if (name == nullptr) return trace.Failed("X509_get_subject/issuer_name", QUZO_E_FAIL, "NULL == pName");
  const int num_entries = X509_NAME_entry_count(name);
  if (num_entries < 1) return trace.Failed("X509_NAME_entry_count", QUZO_E_FAIL, "nCount < 1");
  std::string text;
  for (int i = num_entries - 1; i >= 0; --i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
    const int nid = smx::OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry));
    if (nid == NID_undef) return trace.Failed("OBJ_obj2nid", QUZO_E_FAIL, "NID_undef == nNid");
    const char* short_name = smx::OBJ_nid2sn(nid);
    if (short_name == nullptr) return trace.Failed("OBJ_nid2sn", QUZO_E_FAIL, "NULL == pszShortName");
    std::string value;
    if (!ToUtf8(X509_NAME_ENTRY_get_data(entry), &value)) {
      return trace.Failed("ASN1_STRING_to_UTF8", QUZO_E_FAIL, "nValueLen < 1");
    }
    if (i != num_entries - 1) text += ", ";
    text += short_name;
    text += '=';
    text += value;
    if (text.size() > kMaxDnTextLength) return trace.Failed("Check buffer", QUZO_E_FAIL, "DN text too long");
  }
  HandOut(text, out, out_len);
  return QUZO_OK;
}

// `bytes` as upper-case hex through ConvertBinaryDataToString.
QUZO_RESULT HexOut(const KernelTrace& trace, const std::vector<uint8_t>& bytes, char** out, int* out_len) {
  char* text = nullptr;
  const QUZO_RESULT rc =
      ConvertBinaryDataToString(bytes.data(), static_cast<int>(bytes.size()), &text, false);
  if (rc != QUZO_OK) return trace.Failed("ConvertBinaryDataToString", rc, "QUZO_OK != nResult");
  if (out_len != nullptr) *out_len = static_cast<int>(2 * bytes.size());
  *out = text;
  return QUZO_OK;
}

}  // namespace
}  // namespace smkernel

extern "C" {

QUZO_RESULT GetX509SubjectCN(X509* pX509, char** ppszCN, int* pnCNLen) {
  const smkernel::KernelTrace trace("GetX509SubjectCN");
  if (pX509 == nullptr || ppszCN == nullptr || pnCNLen == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "NULL == pX509 || NULL == ppszCN || NULL == pnCNLen");
  }
  return trace.Guarded([&] {
    const X509_NAME* subject = X509_get_subject_name(pX509);
    if (subject == nullptr) return trace.Failed("X509_get_subject_name", QUZO_E_FAIL, "NULL == pName");
    const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (index < 0) return trace.Failed("X509_NAME_get_index_by_NID", QUZO_E_FAIL, "nIndex < 0");
    std::string cn;
    if (!smkernel::ToUtf8(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index)), &cn)) {
      return trace.Failed("ASN1_STRING_to_UTF8", QUZO_E_FAIL, "nCNLen < 1");
    }
    smkernel::HandOut(cn, ppszCN, pnCNLen);
    return QUZO_OK;
  });
}

QUZO_RESULT GetX509SubjectDN(X509* pX509, char** ppszDN, int* pnDNLen) {
  const smkernel::KernelTrace trace("GetX509SubjectDN");
  if (pX509 == nullptr || ppszDN == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG, "NULL == pX509 || NULL == ppszDN");
  }
  return trace.Guarded(
      [&] { return smkernel::NameText(trace, X509_get_subject_name(pX509), ppszDN, pnDNLen); });
}

QUZO_RESULT GetX509IssuerDN(X509* pX509, char** ppszDN, int* pnDNLen) {
  const smkernel::KernelTrace trace("GetX509IssuerDN");
  if (pX509 == nullptr || ppszDN == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG, "NULL == pX509 || NULL == ppszDN");
  }
  return trace.Guarded(
      [&] { return smkernel::NameText(trace, X509_get_issuer_name(pX509), ppszDN, pnDNLen); });
}

QUZO_RESULT GetX509SerialNumber(X509* pX509, char** ppszSerial, int* pnSerialLen) {
  const smkernel::KernelTrace trace("GetX509SerialNumber");
  if (pX509 == nullptr || ppszSerial == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG, "NULL == pX509 || NULL == ppszSerial");
  }
  return trace.Guarded([&] {
    const smx::UniquePtr<BIGNUM> serial(ASN1_INTEGER_to_BN(X509_get0_serialNumber(pX509), nullptr));
    if (serial == nullptr) return trace.OpensslFailed("ASN1_INTEGER_to_BN", QUZO_E_FAIL, "NULL == pBN");
    // The magnitude, minimal big-endian; the sign is dropped. A leading
    // 0x00 keeps a top bit from reading as a sign, as DER writes it.
    const int num_bytes = BN_num_bytes(serial.get());
    if (num_bytes < 1) return trace.Failed("BN_num_bytes", QUZO_E_FAIL, "serial number is zero");
    std::vector<uint8_t> bytes(static_cast<size_t>(num_bytes) + 1);
    BN_bn2bin(serial.get(), bytes.data() + 1);
    if ((bytes[1] & 0x80) == 0) bytes.erase(bytes.begin());
    return smkernel::HexOut(trace, bytes, ppszSerial, pnSerialLen);
  });
}

QUZO_RESULT GetX509SubjectKeyID(X509* pX509, char** ppszKeyID, int* pnKeyIDLen) {
  const smkernel::KernelTrace trace("GetX509SubjectKeyID");
  if (pX509 == nullptr || ppszKeyID == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG, "NULL == pX509 || NULL == ppszKeyID");
  }
  return trace.Guarded([&] {
    if (X509_get_ext_by_NID(pX509, NID_subject_key_identifier, -1) < 0) {
      return trace.Failed("X509_get_ext_by_NID", QUZO_E_FAIL, "no subjectKeyIdentifier extension");
    }
    // The extension's value decoded as the OCTET STRING it must be
    // (RFC 5280 §4.2.1.2), whatever form its length takes; a value that does
    // not decode, or a second such extension, gives nothing.
    int critical = 0;
    const smx::UniquePtr<ASN1_OCTET_STRING> key_id(static_cast<ASN1_OCTET_STRING*>(
        X509_get_ext_d2i(pX509, NID_subject_key_identifier, &critical, nullptr)));
    if (key_id == nullptr) return trace.OpensslFailed("X509_get_ext_d2i", QUZO_E_FAIL, "NULL == pKeyID");
    const int len = ASN1_STRING_length(key_id.get());
    if (len < 1) return trace.Failed("ASN1_STRING_length", QUZO_E_FAIL, "empty key identifier");
    const uint8_t* data = ASN1_STRING_get0_data(key_id.get());
    return smkernel::HexOut(trace, std::vector<uint8_t>(data, data + len), ppszKeyID, pnKeyIDLen);
  });
}

}  // extern "C"
