#include "crypto/sm/sm2/sm2_curve.h"

#include "crypto/sm/objects/sm2_curves.h"

namespace smx::sm2 {

CurveGroup CurveGroup::Sm2(int curve_nid) {
  CurveGroup curve;
  if (curve_nid == kRecommendedCurve || curve_nid == kExampleCurve) {
    curve.group_ = smx::Sm2CurveGet0(curve_nid);
  }
  return curve;
}

CurveGroup CurveGroup::Named(int curve_nid) {
  CurveGroup curve = Sm2(curve_nid);
  if (!curve) {
    // The facade answers the system's numbers itself (922 to 930 are no
    // curves) and hands every other number to the package.
    curve.owned_.reset(smx::EC_GROUP_new_by_curve_name(curve_nid));
    curve.group_ = curve.owned_.get();
  }
  return curve;
}

}  // namespace smx::sm2
