#include "crypto/sm/asn1/x509_attribute_double.h"

#include <openssl/asn1t.h>
#include <openssl/objects.h>

#include <cstring>
#include <memory>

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

// A CHOICE is decoded by trying its arms in order, so a SET is arm 0 and
// every other value arm 1: arms 2 and 3 are never chosen by decoding.
ASN1_CHOICE(X509_ATTRIBUTE_DOUBLE_VALUE) = {
    ASN1_SET_OF(X509_ATTRIBUTE_DOUBLE_VALUE, value.set, ASN1_ANY),
    ASN1_SIMPLE(X509_ATTRIBUTE_DOUBLE_VALUE, value.single, ASN1_ANY),
    ASN1_SIMPLE(X509_ATTRIBUTE_DOUBLE_VALUE, value.challege_password, ASN1_PRINTABLESTRING),
    ASN1_SIMPLE(X509_ATTRIBUTE_DOUBLE_VALUE, value.tmppubkey, ASN1_OCTET_STRING),
} ASN1_CHOICE_END_selector(X509_ATTRIBUTE_DOUBLE_VALUE, X509_ATTRIBUTE_DOUBLE_VALUE, single)

ASN1_SEQUENCE(X509_ATTRIBUTE_DOUBLE) = {
    ASN1_SIMPLE(X509_ATTRIBUTE_DOUBLE, object, ASN1_OBJECT),
    ASN1_SIMPLE(X509_ATTRIBUTE_DOUBLE, value, X509_ATTRIBUTE_DOUBLE_VALUE),
} ASN1_SEQUENCE_END(X509_ATTRIBUTE_DOUBLE)

IMPLEMENT_ASN1_FUNCTIONS(X509_ATTRIBUTE_DOUBLE_VALUE)
IMPLEMENT_ASN1_FUNCTIONS(X509_ATTRIBUTE_DOUBLE)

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

}  // extern "C"
