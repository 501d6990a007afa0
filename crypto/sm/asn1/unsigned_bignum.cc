#include "crypto/sm/asn1/unsigned_bignum.h"

#include <openssl/bn.h>
#include <openssl/err.h>

namespace {

BIGNUM*& Number(ASN1_VALUE** pval) { return *reinterpret_cast<BIGNUM**>(pval); }
const BIGNUM* Number(const ASN1_VALUE** pval) { return *reinterpret_cast<const BIGNUM* const*>(pval); }

int NewNumber(ASN1_VALUE** pval, const ASN1_ITEM*) {
  Number(pval) = BN_new();
  return Number(pval) != nullptr;
}

// The number may be a private key: wipe it whatever it holds.
void FreeNumber(ASN1_VALUE** pval, const ASN1_ITEM*) {
  BN_clear_free(Number(pval));
  Number(pval) = nullptr;
}

// The item's size field: 0 for minimal bodies only, else the most octets a
// value may have once its leading 00 octets are skipped.
constexpr long kMinimalOnly = 0;
constexpr long kBelow2To256 = 32;

// Content octets to number: at least one octet and the top bit of the first
// clear (not negative). For the strict item a leading 00 only when the next
// octet needs it; for the lenient one any leading 00 octets, the rest at
// most `it->size` octets.
int ContentToNumber(ASN1_VALUE** pval, const unsigned char* cont, int len, int, char*, const ASN1_ITEM* it) {
  if (len < 1 || (cont[0] & 0x80) != 0) {
    ERR_raise(ERR_LIB_ASN1, len < 1 ? ASN1_R_TOO_SMALL : ASN1_R_ILLEGAL_INTEGER);
    return 0;
  }
  if (it->size == kMinimalOnly) {
    if (len > 1 && cont[0] == 0x00 && (cont[1] & 0x80) == 0) {
      ERR_raise(ERR_LIB_ASN1, ASN1_R_ILLEGAL_INTEGER);
      return 0;
    }
  } else {
    int skipped = 0;
    while (skipped < len && cont[skipped] == 0x00) ++skipped;
    if (len - skipped > it->size) {
      ERR_raise(ERR_LIB_ASN1, ASN1_R_TOO_LARGE);
      return 0;
    }
  }
  if (Number(pval) == nullptr && !NewNumber(pval, it)) return 0;
  if (BN_bin2bn(cont, len, Number(pval)) == nullptr) {
    FreeNumber(pval, it);
    return 0;
  }
  return 1;
}

// Number to content octets; with `cont` NULL only the length is returned.
// Negative numbers are refused by the structures' encode callbacks before
// this runs (unsigned_bignum.h users check with BN_is_negative).
int NumberToContent(const ASN1_VALUE** pval, unsigned char* cont, int*, const ASN1_ITEM*) {
  const BIGNUM* bn = Number(pval);
  if (bn == nullptr) return -1;
  const int num_bytes = BN_num_bytes(bn);
  // A 00 octet goes in front of a set top bit, and zero is the single octet 00.
  const int pad = (num_bytes == 0 || BN_num_bits(bn) % 8 == 0) ? 1 : 0;
  if (cont != nullptr) {
    if (pad) cont[0] = 0x00;
    BN_bn2bin(bn, cont + pad);
  }
  return num_bytes + pad;
}

const ASN1_PRIMITIVE_FUNCS kFuncs = {
    nullptr, 0, NewNumber, FreeNumber, nullptr, ContentToNumber, NumberToContent, nullptr,
};

}  // namespace

extern "C" {

// The package's template macros, laid out as its own sources lay them out.
// clang-format off
ASN1_ITEM_start(SMX_UNSIGNED_BIGNUM) ASN1_ITYPE_PRIMITIVE, V_ASN1_INTEGER, nullptr, 0, &kFuncs, kMinimalOnly,
    "SMX_UNSIGNED_BIGNUM" ASN1_ITEM_end(SMX_UNSIGNED_BIGNUM)

ASN1_ITEM_start(SMX_UNSIGNED_BIGNUM_256) ASN1_ITYPE_PRIMITIVE, V_ASN1_INTEGER, nullptr, 0, &kFuncs, kBelow2To256,
    "SMX_UNSIGNED_BIGNUM_256" ASN1_ITEM_end(SMX_UNSIGNED_BIGNUM_256)
// clang-format on

}  // extern "C"
