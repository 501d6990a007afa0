// The system's own table of SM objects (NIDs 920 to 930).
//
// Each row carries the system number, short name, long name, the OID as dotted
// text and the DER content octets of the OID. The table is constant data; the
// lookups below only read it and are safe from any thread. Name lookups are
// case-sensitive, as the package's OBJ_sn2nid and OBJ_ln2nid are.
#ifndef SMX_CRYPTO_SM_OBJECTS_SM_OBJECT_TABLE_H_
#define SMX_CRYPTO_SM_OBJECTS_SM_OBJECT_TABLE_H_

#include <cstdint>
#include <span>

#include "crypto/sm/objects/sm_nids.h"

namespace smx {

struct SmObject {
  int nid;
  // Null for the empty row 929.
  const char* short_name;
  const char* long_name;
  const char* oid;
  // Content octets of the OID's DER encoding (no tag or length); empty for 929.
  std::span<const uint8_t> der;

  bool empty() const { return oid == nullptr; }
};

// Every row, 920 to 930 in order, including the empty row 929.
std::span<const SmObject> SmObjectTable();

// True for the numbers of the table, 920 to 930 (929 included).
constexpr bool IsSmNid(int nid) { return nid >= kSmNidFirst && nid <= kSmNidLast; }

// The row of `nid`, or null when `nid` is not a number of the table.
const SmObject* FindSmObject(int nid);

// The non-empty row with this short name / long name / OID text / OID content
// octets, or null. Null arguments find nothing.
const SmObject* FindSmObjectByShortName(const char* short_name);
const SmObject* FindSmObjectByLongName(const char* long_name);
const SmObject* FindSmObjectByOidText(const char* oid);
const SmObject* FindSmObjectByDer(std::span<const uint8_t> der);

}  // namespace smx

#endif  // SMX_CRYPTO_SM_OBJECTS_SM_OBJECT_TABLE_H_
