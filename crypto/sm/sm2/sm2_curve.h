// The curve group behind a system curve number, for the length of one call.
#ifndef SMX_CRYPTO_SM_SM2_SM2_CURVE_H_
#define SMX_CRYPTO_SM_SM2_SM2_CURVE_H_

#include <openssl/ec.h>

#include "crypto/sm/common/unique_ptr.h"

namespace smx::sm2 {

class CurveGroup {
 public:
  // Curves 920 and 921 only: the cached read-only group (no copy is made).
  static CurveGroup Sm2(int curve_nid);
  // Any named curve: the cached group for 920 and 921, a new group for the
  // package's curves. Never passes 920 to 930 to the package.
  static CurveGroup Named(int curve_nid);

  const EC_GROUP* get() const { return group_; }
  explicit operator bool() const { return group_ != nullptr; }

 private:
  const EC_GROUP* group_ = nullptr;
  UniquePtr<EC_GROUP> owned_;
};

// The system's numbers of the SM2 curves.
inline constexpr int kRecommendedCurve = 920;  // GB/T 32918.5
inline constexpr int kExampleCurve = 921;      // worked examples of GB/T 32918.2 to .4

}  // namespace smx::sm2

#endif  // SMX_CRYPTO_SM_SM2_SM2_CURVE_H_
