#include "crypto/sm/objects/sm2_curves.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/obj_mac.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "crypto/sm/common/unique_ptr.h"
#include "crypto/sm/objects/sm_object_table.h"

// Inside namespace smx the unqualified names EC_GROUP_new_by_curve_name and
// EC_get_builtin_curves are the facade; the package's are called as ::...

namespace smx {
namespace {

// A curve y^2 = x^3 + ax + b over the prime field F_p with base point (x, y)
// of prime order `order`: 32-byte big-endian parameters, no seed. Both SM2
// curves have cofactor 1.
constexpr size_t kFieldLen = 32;
struct PrimeCurveData {
  uint8_t p[kFieldLen];
  uint8_t a[kFieldLen];
  uint8_t b[kFieldLen];
  uint8_t x[kFieldLen];
  uint8_t y[kFieldLen];
  uint8_t order[kFieldLen];
};
constexpr BN_ULONG kSm2Cofactor = 1;

// The recommended curve of GB/T 32918.5-2017 (SM2 parameter definition).
constexpr PrimeCurveData _SM2_CHINA_PRIME_256 = {
    // p
    {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
     0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
    // a
    {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
     0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFC},
    // b
    {0x28, 0xE9, 0xFA, 0x9E, 0x9D, 0x9F, 0x5E, 0x34, 0x4D, 0x5A, 0x9E, 0x4B, 0xCF, 0x65, 0x09, 0xA7,
     0xF3, 0x97, 0x89, 0xF5, 0x15, 0xAB, 0x8F, 0x92, 0xDD, 0xBC, 0xBD, 0x41, 0x4D, 0x94, 0x0E, 0x93},
    // Gx
    {0x32, 0xC4, 0xAE, 0x2C, 0x1F, 0x19, 0x81, 0x19, 0x5F, 0x99, 0x04, 0x46, 0x6A, 0x39, 0xC9, 0x94,
     0x8F, 0xE3, 0x0B, 0xBF, 0xF2, 0x66, 0x0B, 0xE1, 0x71, 0x5A, 0x45, 0x89, 0x33, 0x4C, 0x74, 0xC7},
    // Gy
    {0xBC, 0x37, 0x36, 0xA2, 0xF4, 0xF6, 0x77, 0x9C, 0x59, 0xBD, 0xCE, 0xE3, 0x6B, 0x69, 0x21, 0x53,
     0xD0, 0xA9, 0x87, 0x7C, 0xC6, 0x2A, 0x47, 0x40, 0x02, 0xDF, 0x32, 0xE5, 0x21, 0x39, 0xF0, 0xA0},
    // n
    {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
     0x72, 0x03, 0xDF, 0x6B, 0x21, 0xC6, 0x05, 0x2B, 0x53, 0xBB, 0xF4, 0x09, 0x39, 0xD5, 0x41, 0x23},
};

constexpr PrimeCurveData _SM2_CHINA_TEST_PRIME_256 = {
    // The 256-bit prime-field curve of the worked examples in GB/T 32918.2, .3
    // and .4 (signature, key exchange, encryption).
    // p
    {0x85, 0x42, 0xD6, 0x9E, 0x4C, 0x04, 0x4F, 0x18, 0xE8, 0xB9, 0x24, 0x35, 0xBF, 0x6F, 0xF7, 0xDE,
     0x45, 0x72, 0x83, 0x91, 0x5C, 0x45, 0x51, 0x7D, 0x72, 0x2E, 0xDB, 0x8B, 0x08, 0xF1, 0xDF, 0xC3},
    // a
    {0x78, 0x79, 0x68, 0xB4, 0xFA, 0x32, 0xC3, 0xFD, 0x24, 0x17, 0x84, 0x2E, 0x73, 0xBB, 0xFE, 0xFF,
     0x2F, 0x3C, 0x84, 0x8B, 0x68, 0x31, 0xD7, 0xE0, 0xEC, 0x65, 0x22, 0x8B, 0x39, 0x37, 0xE4, 0x98},
    // b
    {0x63, 0xE4, 0xC6, 0xD3, 0xB2, 0x3B, 0x0C, 0x84, 0x9C, 0xF8, 0x42, 0x41, 0x48, 0x4B, 0xFE, 0x48,
     0xF6, 0x1D, 0x59, 0xA5, 0xB1, 0x6B, 0xA0, 0x6E, 0x6E, 0x12, 0xD1, 0xDA, 0x27, 0xC5, 0x24, 0x9A},
    // Gx
    {0x42, 0x1D, 0xEB, 0xD6, 0x1B, 0x62, 0xEA, 0xB6, 0x74, 0x64, 0x34, 0xEB, 0xC3, 0xCC, 0x31, 0x5E,
     0x32, 0x22, 0x0B, 0x3B, 0xAD, 0xD5, 0x0B, 0xDC, 0x4C, 0x4E, 0x6C, 0x14, 0x7F, 0xED, 0xD4, 0x3D},
    // Gy
    {0x06, 0x80, 0x51, 0x2B, 0xCB, 0xB4, 0x2C, 0x07, 0xD4, 0x73, 0x49, 0xD2, 0x15, 0x3B, 0x70, 0xC4,
     0xE5, 0xD7, 0xFD, 0xFC, 0xBF, 0xA3, 0x6E, 0xA1, 0xA8, 0x58, 0x41, 0xB9, 0xE4, 0x6E, 0x09, 0xA2},
    // n
    {0x85, 0x42, 0xD6, 0x9E, 0x4C, 0x04, 0x4F, 0x18, 0xE8, 0xB9, 0x24, 0x35, 0xBF, 0x6F, 0xF7, 0xDD,
     0x29, 0x77, 0x20, 0x63, 0x04, 0x85, 0x62, 0x8D, 0x5A, 0xE7, 0x4E, 0xE7, 0xC3, 0x2E, 0x79, 0xB7},
};

struct Sm2CurveInfo {
  int nid;
  const char* comment;
  const PrimeCurveData& data;
  // The package's name for the curve, or NID_undef for explicit parameters.
  int package_curve_name;
};

const Sm2CurveInfo kSm2Curves[] = {
    {NID_prime256v1SM2, "China SM2 curve over a 256 bit prime field", _SM2_CHINA_PRIME_256, NID_sm2},
    {NID_prime256v1SM2TEST, "China SM2 Test curve over a 256 bit prime field", _SM2_CHINA_TEST_PRIME_256,
     NID_undef},
};

UniquePtr<BIGNUM> Bn(const uint8_t (&bytes)[kFieldLen]) {
  return UniquePtr<BIGNUM>(BN_bin2bn(bytes, kFieldLen, nullptr));
}

// Builds the group with the package's default prime-field method, as it
// builds its own named prime curves. Null on any failure.
UniquePtr<EC_GROUP> BuildGroup(const Sm2CurveInfo& info) {
  UniquePtr<BN_CTX> ctx(BN_CTX_new());
  UniquePtr<BIGNUM> p = Bn(info.data.p), a = Bn(info.data.a), b = Bn(info.data.b);
  UniquePtr<BIGNUM> x = Bn(info.data.x), y = Bn(info.data.y), order = Bn(info.data.order);
  UniquePtr<BIGNUM> cofactor(BN_new());
  if (!ctx || !p || !a || !b || !x || !y || !order || !cofactor ||
      !BN_set_word(cofactor.get(), kSm2Cofactor)) {
    return nullptr;
  }
  UniquePtr<EC_GROUP> group(EC_GROUP_new_curve_GFp(p.get(), a.get(), b.get(), ctx.get()));
  if (!group) return nullptr;
  UniquePtr<EC_POINT> generator(EC_POINT_new(group.get()));
  // Setting the coordinates also checks that the point lies on the curve.
  if (!generator ||
      !EC_POINT_set_affine_coordinates(group.get(), generator.get(), x.get(), y.get(), ctx.get()) ||
      !EC_GROUP_set_generator(group.get(), generator.get(), order.get(), cofactor.get())) {
    return nullptr;
  }
  if (info.package_curve_name != NID_undef) {
    EC_GROUP_set_curve_name(group.get(), info.package_curve_name);
    EC_GROUP_set_asn1_flag(group.get(), OPENSSL_EC_NAMED_CURVE);
  } else {
    // Without a name the parameters themselves must be encoded.
    EC_GROUP_set_asn1_flag(group.get(), OPENSSL_EC_EXPLICIT_CURVE);
  }
  return group;
}

struct Sm2Groups {
  UniquePtr<EC_GROUP> groups[std::size(kSm2Curves)];
};

const Sm2Groups& GetGroups() {
  // Built once (thread-safe static initialisation), then only read. Never
  // destroyed, so get0 pointers stay valid while other static objects are
  // destroyed at exit; the pointer keeps the groups reachable for leak checks.
  static const Sm2Groups* const groups = [] {
    auto* built = new Sm2Groups;
    for (size_t i = 0; i < std::size(kSm2Curves); ++i) built->groups[i] = BuildGroup(kSm2Curves[i]);
    return built;
  }();
  return *groups;
}

std::vector<EC_builtin_curve> BuildCurveList() {
  const size_t num_package = ::EC_get_builtin_curves(nullptr, 0);
  std::vector<EC_builtin_curve> list(num_package);
  ::EC_get_builtin_curves(list.data(), list.size());
  // The package's curves numbered 920 to 930 (brainpoolP160r1 to P320t1) are
  // left out: here those numbers are SM objects, and listing them would give
  // 921 twice, once for a 160-bit curve.
  std::erase_if(list, [](const EC_builtin_curve& c) { return IsSmNid(c.nid); });
  // The SM2 curves follow prime256v1, the other 256-bit prime curve, as in
  // the system's own curve table; at the end should the package lack it.
  auto after = std::find_if(list.begin(), list.end(),
                            [](const EC_builtin_curve& c) { return c.nid == NID_X9_62_prime256v1; });
  if (after != list.end()) ++after;
  std::vector<EC_builtin_curve> sm2;
  for (const Sm2CurveInfo& info : kSm2Curves) sm2.push_back({info.nid, info.comment});
  list.insert(after, sm2.begin(), sm2.end());
  return list;
}

}  // namespace

EC_GROUP* EC_GROUP_new_by_curve_name(int nid) {
  if (!IsSmNid(nid)) return ::EC_GROUP_new_by_curve_name(nid);
  const EC_GROUP* group = Sm2CurveGet0(nid);
  if (group == nullptr) {
    // 922 to 930 name no curve; never hand them to the package, which would
    // answer with a brainpool curve.
    ERR_raise(ERR_LIB_EC, EC_R_UNKNOWN_GROUP);
    return nullptr;
  }
  return EC_GROUP_dup(group);
}

size_t EC_get_builtin_curves(EC_builtin_curve* r, size_t nitems) {
  // The comments point into the package's and our static data; the list is
  // built once and never destroyed, like the package's own table.
  static const std::vector<EC_builtin_curve>* const list = new std::vector(BuildCurveList());
  if (r != nullptr) std::copy_n(list->begin(), std::min(nitems, list->size()), r);
  return list->size();
}

const EC_GROUP* Sm2CurveGet0(int nid) {
  for (size_t i = 0; i < std::size(kSm2Curves); ++i) {
    if (kSm2Curves[i].nid == nid) return GetGroups().groups[i].get();
  }
  return nullptr;
}

int Sm2CurveNid(const EC_GROUP* group) {
  if (group == nullptr) return NID_undef;
  for (const Sm2CurveInfo& info : kSm2Curves) {
    const EC_GROUP* sm2 = Sm2CurveGet0(info.nid);
    if (sm2 != nullptr && EC_GROUP_cmp(group, sm2, nullptr) == 0) return info.nid;
  }
  return NID_undef;
}

}  // namespace smx
