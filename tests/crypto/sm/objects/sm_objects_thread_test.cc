// Concurrent first use of the facade: the bridge objects and the curve groups
// are created exactly once while many threads ask for them at the same moment.
#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/objects.h>

#include <latch>
#include <thread>
#include <vector>

#include "crypto/sm/common/unique_ptr.h"
#include "crypto/sm/objects/obj_facade.h"
#include "crypto/sm/objects/sm2_curves.h"
#include "crypto/sm/objects/sm_nids.h"
#include "crypto/sm/objects/sm_object_bridge.h"

namespace smx {
namespace {

struct Seen {
  int zuc_nid = 0;
  int zuc_package_nid = 0;
  const ASN1_OBJECT* zuc_object = nullptr;
  const EC_GROUP* curve = nullptr;
  size_t num_curves = 0;
  bool copies_equal = false;
};

TEST(SmObjectsThreadTest, ConcurrentFirstUseCreatesOnce) {
  constexpr int kThreads = 8;
  std::latch start(kThreads);
  std::vector<Seen> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      Seen& s = seen[t];
      // Alternate the first call so that each path races to build the state.
      if (t % 2 == 0) {
        s.zuc_nid = smx::OBJ_txt2nid("1.2.156.10197.1.105");
        s.curve = Sm2CurveGet0(NID_prime256v1SM2TEST);
      } else {
        s.curve = Sm2CurveGet0(NID_prime256v1SM2TEST);
        s.zuc_nid = smx::OBJ_txt2nid("1.2.156.10197.1.105");
      }
      s.zuc_package_nid = PackageNidFromSmNid(NID_ChinaZUC);
      s.zuc_object = smx::OBJ_nid2obj(NID_ChinaZUC);
      s.num_curves = smx::EC_get_builtin_curves(nullptr, 0);
      UniquePtr<EC_GROUP> copy(smx::EC_GROUP_new_by_curve_name(NID_prime256v1SM2));
      s.copies_equal = copy && EC_GROUP_cmp(copy.get(), Sm2CurveGet0(NID_prime256v1SM2), nullptr) == 0;
    });
  }
  for (std::thread& thread : threads) thread.join();

  ASSERT_NE(seen[0].zuc_package_nid, NID_undef);
  ASSERT_NE(seen[0].curve, nullptr);
  for (const Seen& s : seen) {
    EXPECT_EQ(s.zuc_nid, NID_ChinaZUC);
    EXPECT_EQ(s.zuc_package_nid, seen[0].zuc_package_nid);
    EXPECT_EQ(s.zuc_object, seen[0].zuc_object);
    EXPECT_EQ(s.curve, seen[0].curve);
    EXPECT_EQ(s.num_curves, seen[0].num_curves);
    EXPECT_TRUE(s.copies_equal);
  }
  EXPECT_EQ(::OBJ_txt2nid("1.2.156.10197.1.105"), seen[0].zuc_package_nid);
}

}  // namespace
}  // namespace smx
