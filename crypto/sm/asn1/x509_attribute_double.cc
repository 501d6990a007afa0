#include "crypto/sm/asn1/x509_attribute_double.h"

#include <openssl/asn1t.h>
#include <openssl/err.h>
#include <openssl/objects.h>

#include <cstring>
#include <memory>
#include <span>

#include "crypto/sm/common/byte_reader.h"

namespace {

struct AttributeFree {
  void operator()(X509_ATTRIBUTE_DOUBLE* p) const { X509_ATTRIBUTE_DOUBLE_free(p); }
};

// The PrintableString alphabet of X.680 §41.4: letters, digits, space and
// ' ( ) + , - . / : = ?
bool IsPrintable(const unsigned char* bytes, int len) {
  static constexpr char kPunctuation[] = " '()+,-./:=?";
  for (int i = 0; i < len; ++i) {
    const unsigned char c = bytes[i];
    const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!alnum && (c == '\0' || std::strchr(kPunctuation, c) == nullptr)) return false;
  }
  return true;
}

}  // namespace

extern "C" {

// The four arms as a CHOICE: making, freeing and encoding the value.
// clang-format off
ASN1_CHOICE(X509_ATTRIBUTE_DOUBLE_ARMS) = {
    ASN1_SET_OF(X509_ATTRIBUTE_DOUBLE_VALUE, value.set, ASN1_ANY),
    ASN1_SIMPLE(X509_ATTRIBUTE_DOUBLE_VALUE, value.single, ASN1_ANY),
    ASN1_SIMPLE(X509_ATTRIBUTE_DOUBLE_VALUE, value.challege_password, ASN1_PRINTABLESTRING),
    ASN1_SIMPLE(X509_ATTRIBUTE_DOUBLE_VALUE, value.tmppubkey, ASN1_OCTET_STRING),
} static_ASN1_CHOICE_END_selector(X509_ATTRIBUTE_DOUBLE_VALUE, X509_ATTRIBUTE_DOUBLE_ARMS, single)
// clang-format on

}  // extern "C"

namespace {

const ASN1_ITEM* Arms() { return ASN1_ITEM_rptr(X509_ATTRIBUTE_DOUBLE_ARMS); }

int NewValue(ASN1_VALUE** pval, const ASN1_ITEM*) { return ASN1_item_ex_new(pval, Arms()); }

void FreeValue(ASN1_VALUE** pval, const ASN1_ITEM*) { ASN1_item_ex_free(pval, Arms()); }

int EncodeValue(const ASN1_VALUE** pval, unsigned char** out, const ASN1_ITEM*, int tag, int aclass) {
  return ASN1_item_ex_i2d(pval, out, Arms(), tag, aclass);
}

// The identifier octets the package's ANY decoder reads but its encoder does
// not write back: a tag number below 31 in the high-tag-number form
// (X.690 §8.1.2.4 gives such numbers the one-octet form), and universal 0,
// which X.680 §8.6 reserves for the encoding rules (end-of-contents). A value
// `1f 00 00` would otherwise decode as tag 0 and encode as `00 00`, which no
// decoder takes back. ByteReader refuses the first under BER; the second is
// checked here.
bool HasWritableIdentifier(const unsigned char* in, long len) {
  if (len <= 0) return false;
  smx::ByteReader reader(std::span<const uint8_t>(in, static_cast<size_t>(len)));
  smx::TlvHeader header;
  return reader.ReadTlvHeader(&header, smx::Asn1Rules::kBer) &&
         !(header.tag.tag_class == smx::TagClass::kUniversal && header.tag.number == 0);
}

// The elements of a SET value must be written back as they were read, as the
// value itself (HasWritableIdentifier): encoded again, the SET decodes.
bool SetReadsBack(const STACK_OF(ASN1_TYPE) * set) {
  unsigned char* der = nullptr;
  const int der_len = i2d_ASN1_SET_ANY(set, &der);
  const unsigned char* p = der;
  STACK_OF(ASN1_TYPE)* again = der_len > 0 ? d2i_ASN1_SET_ANY(nullptr, &p, der_len) : nullptr;
  const bool ok = again != nullptr && p == der + der_len;
  sk_ASN1_TYPE_pop_free(again, ASN1_TYPE_free);
  OPENSSL_free(der);
  return ok;
}

// The package's template decoder tries the arms of a CHOICE as optional
// fields and refuses an optional ANY, so the value is decoded here: a SET is
// arm 0, any other element arm 1.
int DecodeValue(ASN1_VALUE** pval, const unsigned char** in, long len, const ASN1_ITEM*, int tag, int, char,
                ASN1_TLC*) {
  if (tag != -1) {
    ERR_raise(ERR_LIB_ASN1, ASN1_R_BAD_TEMPLATE);
    return 0;
  }
  if (!HasWritableIdentifier(*in, len)) {
    ERR_raise(ERR_LIB_ASN1, ASN1_R_BAD_OBJECT_HEADER);
    return 0;
  }
  const unsigned char* p = *in;
  ASN1_TYPE* any = d2i_ASN1_TYPE(nullptr, &p, len);
  ASN1_VALUE* made = nullptr;
  if (any == nullptr || !ASN1_item_ex_new(&made, Arms())) {
    ASN1_TYPE_free(any);
    return 0;
  }
  auto* value = reinterpret_cast<X509_ATTRIBUTE_DOUBLE_VALUE*>(made);
  if (ASN1_TYPE_get(any) == V_ASN1_SET) {
    ASN1_TYPE_free(any);
    const unsigned char* q = *in;
    value->value.set = d2i_ASN1_SET_ANY(nullptr, &q, p - *in);
    // The arm is chosen first, so that freeing the value frees the SET.
    value->single = X509_ATTRIBUTE_DOUBLE_SET;
    if (value->value.set == nullptr || q != p || !SetReadsBack(value->value.set)) {
      ERR_raise(ERR_LIB_ASN1, ASN1_R_BAD_OBJECT_HEADER);
      ASN1_item_ex_free(&made, Arms());
      return 0;
    }
  } else {
    value->value.single = any;
    value->single = X509_ATTRIBUTE_DOUBLE_SINGLE;
  }
  ASN1_item_ex_free(pval, Arms());
  *pval = made;
  *in = p;
  return 1;
}

const ASN1_EXTERN_FUNCS kValueFuncs = {
    nullptr, NewValue, FreeValue, nullptr, DecodeValue, EncodeValue, nullptr, nullptr, nullptr,
};

}  // namespace

extern "C" {

int X509_ATTRIBUTE_set1_data_double(STACK_OF(X509_ATTRIBUTE_DOUBLE) * *list, const ASN1_OBJECT* obj, int type,
                                    const unsigned char* bytes, int len) {
  if (list == nullptr || obj == nullptr || bytes == nullptr || len < 0) return 0;
  int arm = 0;
  int string_type = 0;
  if (type == B_ASN1_OCTET_STRING) {
    arm = X509_ATTRIBUTE_DOUBLE_TMPPUBKEY;
    string_type = V_ASN1_OCTET_STRING;
  } else if (type == B_ASN1_PRINTABLESTRING) {
    if (!IsPrintable(bytes, len)) return 0;
    arm = X509_ATTRIBUTE_DOUBLE_CHALLEGE_PASSWORD;
    string_type = V_ASN1_PRINTABLESTRING;
  } else {
    return 0;
  }

  // X509_ATTRIBUTE_DOUBLE_new makes the value with arm -1 (none chosen).
  std::unique_ptr<X509_ATTRIBUTE_DOUBLE, AttributeFree> attribute(X509_ATTRIBUTE_DOUBLE_new());
  if (!attribute) return 0;
  ASN1_OBJECT_free(attribute->object);
  attribute->object = OBJ_dup(obj);
  ASN1_STRING* value = ASN1_STRING_type_new(string_type);
  if (attribute->object == nullptr || value == nullptr || !ASN1_STRING_set(value, bytes, len)) {
    ASN1_STRING_free(value);
    return 0;
  }
  attribute->value->single = arm;
  if (arm == X509_ATTRIBUTE_DOUBLE_TMPPUBKEY) {
    attribute->value->value.tmppubkey = value;
  } else {
    attribute->value->value.challege_password = value;
  }

  STACK_OF(X509_ATTRIBUTE_DOUBLE)* target = *list;
  const bool made_list = target == nullptr;
  if (made_list) target = sk_X509_ATTRIBUTE_DOUBLE_new_null();
  if (target == nullptr || sk_X509_ATTRIBUTE_DOUBLE_push(target, attribute.get()) <= 0) {
    if (made_list) sk_X509_ATTRIBUTE_DOUBLE_free(target);
    return 0;
  }
  (void)attribute.release();
  *list = target;
  return 1;
}

// The package's template macros, laid out as its own sources lay them out.
// clang-format off
ASN1_ITEM_start(X509_ATTRIBUTE_DOUBLE_VALUE) ASN1_ITYPE_EXTERN, V_ASN1_ANY, nullptr, 0, &kValueFuncs, 0,
    "X509_ATTRIBUTE_DOUBLE_VALUE" ASN1_ITEM_end(X509_ATTRIBUTE_DOUBLE_VALUE)

ASN1_SEQUENCE(X509_ATTRIBUTE_DOUBLE) = {
    ASN1_SIMPLE(X509_ATTRIBUTE_DOUBLE, object, ASN1_OBJECT),
    ASN1_SIMPLE(X509_ATTRIBUTE_DOUBLE, value, X509_ATTRIBUTE_DOUBLE_VALUE),
} ASN1_SEQUENCE_END(X509_ATTRIBUTE_DOUBLE)

IMPLEMENT_ASN1_FUNCTIONS(X509_ATTRIBUTE_DOUBLE_VALUE)
IMPLEMENT_ASN1_FUNCTIONS(X509_ATTRIBUTE_DOUBLE)
// clang-format on

}  // extern "C"
