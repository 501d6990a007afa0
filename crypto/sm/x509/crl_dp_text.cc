// Texts of CRL distribution points for the online revocation query.
#include "crypto/sm/x509/crl_dp_text.h"

#include <openssl/asn1.h>
#include <openssl/crypto.h>
#include <openssl/objects.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "crypto/sm/objects/obj_facade.h"

namespace smx {
namespace online_crl {
namespace {

// An attribute type as text: its short name (the system's for an SM object),
// else its dotted OID.
std::optional<std::string> TypeText(const ASN1_OBJECT *obj) {
  // Prefers the short name of a known nid; an object with no nid, or whose nid has no short name,
  // falls back to its dotted OID.
  const int nid = smx::OBJ_obj2nid(obj);
  if (nid != NID_undef) {
    const char *sn = smx::OBJ_nid2sn(nid);
    if (sn != nullptr) return std::string(sn);
  }
  char oid[128];
  // With no_name set to 1 this writes the numeric form and returns its full length, so a return of
  // 128 or more means the text was cut off and nothing is given.
  const int n = OBJ_obj2txt(oid, sizeof(oid), obj, 1);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof(oid)) return std::nullopt;
  return std::string(oid, static_cast<size_t>(n));
}

// Appends `value` with the escapes of RFC 4514 §2.4.
void AppendEscapedValue(std::string *out, std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<uint8_t>(value[i]);
    const bool special = std::string_view("\"+,;<>\\").find(static_cast<char>(c)) != std::string_view::npos;
    // A one-character value " " counts both as leading and as trailing.
    const bool edge = (i == 0 && (c == '#' || c == ' ')) || (i + 1 == value.size() && c == ' ');
    // Control bytes become two hex digits, so 0x0a is written as "\0A". Bytes from 0x80 up, the
    // UTF-8 of other characters, pass unchanged.
    if (c < 0x20 || c == 0x7f) {
      *out += '\\';
      *out += kHex[c >> 4];
      *out += kHex[c & 0xf];
    } else {
      if (special || edge) *out += '\\';
      *out += static_cast<char>(c);
    }
  }
}

struct Utf8Free {
  void operator()(unsigned char *p) const { OPENSSL_free(p); }
};

// A heap copy of `text` for the flat functions; -1 when memory runs out.
int HandOut(const std::optional<std::string> &text, char **out, int *out_len) {
  // No text gives 0, and the outputs stay as Flat cleared them.
  if (!text) return 0;
  char *copy = static_cast<char *>(OPENSSL_malloc(text->size() + 1));
  if (copy == nullptr) return -1;
  // Copies the terminating NUL too, so *out is a C string of *out_len characters.
  std::memcpy(copy, text->c_str(), text->size() + 1);
  *out = copy;
  *out_len = static_cast<int>(text->size());
  return 1;
}

// The flat functions' common shape: outputs cleared first, no exception
// across the boundary.
template <typename Input, typename Fn>
int Flat(const Input *in, char **text, int *len, Fn fn) {
  // The outputs are cleared before the argument check, so any non-null output pointer reads NULL
  // and 0 on every failure.
  if (text != nullptr) *text = nullptr;
  if (len != nullptr) *len = 0;
  if (in == nullptr || text == nullptr || len == nullptr) return -1;
  try {
    // A std::bad_alloc thrown while building the text becomes -1 instead of crossing the C
    // boundary.
    return HandOut(fn(*in), text, len);
  } catch (const std::bad_alloc &) {
    return -1;
  }
}

}  // namespace

std::optional<std::string> NameText(const X509_NAME &name) {
  const int count = X509_NAME_entry_count(&name);
  if (count <= 0) return std::nullopt;
  std::string out;
  // Entries are written last to first, the order RFC 4514 strings use.
  for (int i = count - 1; i >= 0; --i) {
    const X509_NAME_ENTRY *entry = X509_NAME_get_entry(&name, i);
    if (entry == nullptr) return std::nullopt;
    const std::optional<std::string> type = TypeText(X509_NAME_ENTRY_get_object(entry));
    if (!type) return std::nullopt;
    unsigned char *utf8 = nullptr;
    const int utf8_len = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
    if (utf8_len < 0) return std::nullopt;
    // Frees the UTF-8 buffer on every exit from this iteration, the early returns included.
    const std::unique_ptr<unsigned char, Utf8Free> owned(utf8);
    const std::string_view value(reinterpret_cast<const char *>(utf8), static_cast<size_t>(utf8_len));
    if (i != count - 1) out += ',';
    out += *type;
    out += '=';
    AppendEscapedValue(&out, value);
    // Checked after each component, so an over-long name stops before its remaining entries are
    // converted.
    if (out.size() > kMaxNameTextLen) return std::nullopt;
  }
  return out;
}

std::optional<std::string> GeneralNameText(const GENERAL_NAME &name) {
  int type = 0;
  const void *value = GENERAL_NAME_get0_value(&name, &type);
  if (type == GEN_DIRNAME) return NameText(*static_cast<const X509_NAME *>(value));
  // A name of any other kind gives an empty text, which GeneralNamesText adds as nothing.
  if (type != GEN_URI) return std::string();
  const auto *uri = static_cast<const ASN1_IA5STRING *>(value);
  const auto uri_len = static_cast<size_t>(ASN1_STRING_length(uri));
  // The length is checked before the data is viewed, so an over-long URI is never copied.
  if (uri_len > kMaxUriLen) return std::nullopt;
  const std::string_view text(reinterpret_cast<const char *>(ASN1_STRING_get0_data(uri)), uri_len);
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  if (!text.starts_with("ldap")) return std::string();
  return std::string(text);
}

std::optional<std::string> GeneralNamesText(const GENERAL_NAMES &names) {
  std::string out;
  for (int i = 0; i < sk_GENERAL_NAME_num(&names); ++i) {
    const GENERAL_NAME *name = sk_GENERAL_NAME_value(&names, i);
    if (name == nullptr) return std::nullopt;
    const std::optional<std::string> text = GeneralNameText(*name);
    // The limit is checked before appending, and the first name that fails ends the whole result.
    if (!text || out.size() + text->size() > kMaxGeneralNamesTextLen) return std::nullopt;
    out += *text;
  }
  return out;
}

std::optional<std::string> DpText(const DIST_POINT_NAME &dp) {
  // Type 0 is a full name; a name relative to the issuer, or a missing list, gives nothing.
  if (dp.type != 0 || dp.name.fullname == nullptr) return std::nullopt;
  return GeneralNamesText(*dp.name.fullname);
}

}  // namespace online_crl

int GetDP(const DIST_POINT_NAME *dp, char **text, int *len) {
  return online_crl::Flat(dp, text, len, online_crl::DpText);
}

int GetGeneralNames(const GENERAL_NAMES *names, char **text, int *len) {
  return online_crl::Flat(names, text, len, online_crl::GeneralNamesText);
}

int GetGeneralName(const GENERAL_NAME *name, char **text, int *len) {
  return online_crl::Flat(name, text, len, online_crl::GeneralNameText);
}

int GetX509Name(const X509_NAME *name, char **text, int *len) {
  return online_crl::Flat(name, text, len, online_crl::NameText);
}

void FreeLdapURLArray(char *urls[128]) {
  if (urls == nullptr) return;
  // Each of the 128 slots is freed and set to NULL, so a second call on the same array frees
  // nothing again.
  for (size_t i = 0; i < 128; ++i) {
    OPENSSL_free(urls[i]);
    urls[i] = nullptr;
  }
}

}  // namespace smx
