#include "crypto/sm/objects/sm_object_bridge.h"

#include <openssl/objects.h>

#include <array>

#include "crypto/sm/objects/sm_object_table.h"

namespace smx {
namespace {

// A name is given to a created package object only when the package knows it
// in neither its short-name nor its long-name index. Otherwise the new object
// would shadow a package object in the package's own name lookups: our short
// name "sm4-cbc" is the package's long name of SM4-CBC (OID ...104.2), and
// OBJ_txt2obj tries short names first.
const char* NameIfFree(const char* name) {
  if (::OBJ_sn2nid(name) != NID_undef || ::OBJ_ln2nid(name) != NID_undef) return nullptr;
  return name;
}

class Bridge {
 public:
  Bridge() {
    for (const SmObject& row : SmObjectTable()) {
      if (row.empty()) continue;
      // A numeric OID text resolves without names. The package may already
      // know the OID: its own objects, or ones another component created.
      int package_nid = ::OBJ_txt2nid(row.oid);
      if (package_nid == NID_undef) {
        package_nid = ::OBJ_create(row.oid, NameIfFree(row.short_name), NameIfFree(row.long_name));
      }
      package_nids_[Slot(row.nid)] = package_nid;
    }
  }

  int PackageNid(int sm_nid) const {
    if (!IsSmNid(sm_nid)) return NID_undef;
    return package_nids_[Slot(sm_nid)];
  }

  int SmNid(int package_nid) const {
    if (package_nid == NID_undef) return NID_undef;
    for (size_t i = 0; i < package_nids_.size(); ++i) {
      if (package_nids_[i] == package_nid) return kSmNidFirst + static_cast<int>(i);
    }
    return NID_undef;
  }

 private:
  // Index of an SM NID in package_nids_. Every NID of the table and every one
  // IsSmNid accepts lies in [kSmNidFirst, kSmNidLast], so the difference is
  // never negative.
  static size_t Slot(int sm_nid) { return static_cast<size_t>(sm_nid - kSmNidFirst); }

  std::array<int, kSmNidLast - kSmNidFirst + 1> package_nids_{};
};

const Bridge& GetBridge() {
  // Initialised exactly once, even when threads race on the first call; the
  // objects it creates live in the package's table until the process ends.
  static const Bridge bridge;
  return bridge;
}

}  // namespace

int PackageNidFromSmNid(int sm_nid) { return GetBridge().PackageNid(sm_nid); }

int SmNidFromPackageNid(int package_nid) { return GetBridge().SmNid(package_nid); }

int ToSystemNid(int package_nid) {
  const int sm_nid = SmNidFromPackageNid(package_nid);
  if (sm_nid != NID_undef) return sm_nid;
  // Handing such a number on would make, say, a brainpoolP160r1 key look like
  // one on the SM2 example curve 921. Those objects stay unknown here.
  if (IsSmNid(package_nid)) return NID_undef;
  return package_nid;
}

}  // namespace smx
