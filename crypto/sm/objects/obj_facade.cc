#include "crypto/sm/objects/obj_facade.h"

#include <openssl/err.h>

#include <span>

#include "crypto/sm/objects/sm_object_bridge.h"
#include "crypto/sm/objects/sm_object_table.h"

// Inside namespace smx the unqualified names below are the facade itself; the
// package's functions are always called as ::OBJ_...

namespace smx {
namespace {

// The package's behaviour for a number with no object behind it.
void RaiseUnknownNid() { ERR_raise(ERR_LIB_OBJ, OBJ_R_UNKNOWN_NID); }

}  // namespace

const char* OBJ_nid2sn(int n) {
  const SmObject* row = FindSmObject(n);
  if (row == nullptr) return ::OBJ_nid2sn(n);
  if (row->empty()) RaiseUnknownNid();
  return row->short_name;
}

const char* OBJ_nid2ln(int n) {
  const SmObject* row = FindSmObject(n);
  if (row == nullptr) return ::OBJ_nid2ln(n);
  if (row->empty()) RaiseUnknownNid();
  return row->long_name;
}

ASN1_OBJECT* OBJ_nid2obj(int n) {
  const SmObject* row = FindSmObject(n);
  if (row == nullptr) return ::OBJ_nid2obj(n);
  const int package_nid = PackageNidFromSmNid(n);
  if (package_nid == NID_undef) {
    // The empty row, or an object the package could not create.
    RaiseUnknownNid();
    return nullptr;
  }
  return ::OBJ_nid2obj(package_nid);
}

int OBJ_obj2nid(const ASN1_OBJECT* o) {
  if (o == nullptr) return NID_undef;
  // Match by the OID itself first: an object decoded from DER carries no
  // number, and this needs no package object to exist.
  const unsigned char* data = ::OBJ_get0_data(o);
  if (data != nullptr) {
    if (const SmObject* row = FindSmObjectByDer(std::span(data, ::OBJ_length(o)))) return row->nid;
  }
  return ToSystemNid(::OBJ_obj2nid(o));
}

int OBJ_txt2nid(const char* s) {
  if (s == nullptr) return NID_undef;
  // The package's order: short name, long name, then dotted OID text.
  if (const SmObject* row = FindSmObjectByShortName(s)) return row->nid;
  if (const SmObject* row = FindSmObjectByLongName(s)) return row->nid;
  if (const SmObject* row = FindSmObjectByOidText(s)) return row->nid;
  // The package's names and OID spellings of bridged objects map back too.
  return ToSystemNid(::OBJ_txt2nid(s));
}

int OBJ_sn2nid(const char* s) {
  if (s == nullptr) return NID_undef;
  if (const SmObject* row = FindSmObjectByShortName(s)) return row->nid;
  return ToSystemNid(::OBJ_sn2nid(s));
}

int OBJ_ln2nid(const char* s) {
  if (s == nullptr) return NID_undef;
  if (const SmObject* row = FindSmObjectByLongName(s)) return row->nid;
  return ToSystemNid(::OBJ_ln2nid(s));
}

}  // namespace smx
