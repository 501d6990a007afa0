/*
 * Holds the eleven SM rows as constant data, in NID order from 920. A lookup by number indexes the
 * table directly. Lookups by name, OID text or DER octets scan it linearly and skip the empty row
 * 929. Compile-time checks tie the row count and order to kSmNidFirst..kSmNidLast, which the
 * direct index depends on.
 */
#include "crypto/sm/objects/sm_object_table.h"

#include <algorithm>
#include <cstring>

namespace smx {
namespace {

// OID content octets: 1.2.156.10197 is 2A 81 1C CF 55 (ITU-T X.690 §8.19),
// followed by the arcs below it.
constexpr uint8_t kDerSm2Curve[] = {0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x82, 0x2D};
constexpr uint8_t kDerSm2TestCurve[] = {0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x86, 0x78};
constexpr uint8_t kDerSm3[] = {0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x83, 0x11};
constexpr uint8_t kDerSm4Cbc[] = {0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x68};
constexpr uint8_t kDerSm2WithSm3[] = {0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x83, 0x75};
constexpr uint8_t kDerSm1Cbc[] = {0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x66};
constexpr uint8_t kDerZuc[] = {0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x69};
constexpr uint8_t kDerSm2WithSm3Pkcs7[] = {0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x82, 0x2D, 0x01};
constexpr uint8_t kDerSmPkcs7Data[] = {0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x06, 0x01, 0x04, 0x02, 0x01};
constexpr uint8_t kDerSmPkcs7Signed[] = {0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x06, 0x01, 0x04, 0x02, 0x02};

// Rows must stay in NID order with no gaps, because FindSmObject and the bridge's slot array index
// by nid - 920. The asserts below reject any other layout.
constexpr SmObject kTable[] = {
    {NID_prime256v1SM2, "ChinaSM2256", "prime256v1SM2", "1.2.156.10197.1.301", kDerSm2Curve},
    {NID_prime256v1SM2TEST, "ChinaSM2TEST256", "prime256v1SM2TEST", "1.2.156.10197.1.888", kDerSm2TestCurve},
    {NID_ChinaSM3, "sm3", "ChinaSM3", "1.2.156.10197.1.401", kDerSm3},
    {NID_ChinaSM4_CBC, "sm4-cbc", "ChinaSM4-CBC", "1.2.156.10197.1.104", kDerSm4Cbc},
    {NID_ChinaSM2withSM3, "sm2-sm3", "ChinaSM2withSM3", "1.2.156.10197.1.501", kDerSm2WithSm3},
    {NID_ChinaSM1_CBC, "sm1-cbc", "ChinaSM1-CBC", "1.2.156.10197.1.102", kDerSm1Cbc},
    {NID_ChinaZUC, "zuc", "ChinaZUC", "1.2.156.10197.1.105", kDerZuc},
    {NID_ChinaSM2withSM3PKCS7, "sm2-sm3-pkcs7", "ChinaSM2withSM3PKCS7", "1.2.156.10197.1.301.1",
     kDerSm2WithSm3Pkcs7},
    {NID_SM_pkcs7_data, "sm-pkcs7-data", "SM-pkcs7-data", "1.2.156.10197.6.1.4.2.1", kDerSmPkcs7Data},
    // 929 is unassigned, like the package's own gaps in its NID numbering.
    {929, nullptr, nullptr, nullptr, {}},
    // The long name really ends in "signed", without "Data".
    {NID_SM_pkcs7_signed, "sm-pkcs7-signedData", "SM-pkcs7-signed", "1.2.156.10197.6.1.4.2.2",
     kDerSmPkcs7Signed},
};

// A new SM number needs kSmNidLast and this table extended together, or compilation stops here.
static_assert(std::size(kTable) == kSmNidLast - kSmNidFirst + 1);

constexpr bool RowsNumberedInOrder() {
  for (size_t i = 0; i < std::size(kTable); ++i) {
    if (kTable[i].nid != kSmNidFirst + static_cast<int>(i)) return false;
  }
  return true;
}
static_assert(RowsNumberedInOrder(), "FindSmObject indexes the table by nid - 920");

// The table is eleven rows: a linear scan beats any index here.
template <typename Match>
const SmObject* FindRow(Match match) {
  for (const SmObject& row : kTable) {
    // Skipping empty rows keeps strcmp away from 929's null names. It also keeps 929 out of every
    // name, OID text and DER result.
    if (!row.empty() && match(row)) return &row;
  }
  return nullptr;
}

// The match is exact and case-sensitive, so "sm3" finds row 922 but the package's "SM3" finds
// nothing here.
bool Same(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

}  // namespace

std::span<const SmObject> SmObjectTable() { return kTable; }

const SmObject* FindSmObject(int nid) {
  if (!IsSmNid(nid)) return nullptr;
  // For 929 this returns the empty row, not null, so callers check empty() before reading its
  // names.
  return &kTable[nid - kSmNidFirst];
}

const SmObject* FindSmObjectByShortName(const char* short_name) {
  if (short_name == nullptr) return nullptr;
  return FindRow([&](const SmObject& row) { return Same(row.short_name, short_name); });
}

const SmObject* FindSmObjectByLongName(const char* long_name) {
  if (long_name == nullptr) return nullptr;
  return FindRow([&](const SmObject& row) { return Same(row.long_name, long_name); });
}

const SmObject* FindSmObjectByOidText(const char* oid) {
  if (oid == nullptr) return nullptr;
  return FindRow([&](const SmObject& row) { return Same(row.oid, oid); });
}

const SmObject* FindSmObjectByDer(std::span<const uint8_t> der) {
  // std::ranges::equal also compares lengths. So sm2-sm3-pkcs7's OID, one arc longer than the
  // curve's, never matches the curve row, nor the curve's OID its row. An empty span matches
  // nothing, since the only empty row is skipped.
  return FindRow([&](const SmObject& row) { return std::ranges::equal(row.der, der); });
}

}  // namespace smx
