// Intel's ipsec-mb library (Debian package libipsec-mb-dev) as an independent
// ZUC-128 implementation, for cross-checks in tests and as the yardstick in
// bench/zuc_bench.cc. Its 128-EEA3 call takes any 16-byte IV, so it computes
// plain ZUC-128 encryption: in XOR the keystream of (key, IV).
#ifndef SMX_TESTS_CRYPTO_SM_ZUC_IPSEC_MB_ZUC_H_
#define SMX_TESTS_CRYPTO_SM_ZUC_IPSEC_MB_ZUC_H_

#include <intel-ipsec-mb.h>

#include <cstddef>
#include <cstdint>

namespace smx::test {

class IpsecMbZuc {
 public:
  // The longest message the library's single-buffer 128-EEA3 call accepts.
  static constexpr size_t kMaxLen = 8188;

  IpsecMbZuc() : mgr_(alloc_mb_mgr(0)) {
    if (mgr_ != nullptr) {
      init_mb_mgr_auto(mgr_, &arch_);
    }
  }
  ~IpsecMbZuc() { free_mb_mgr(mgr_); }
  IpsecMbZuc(const IpsecMbZuc&) = delete;
  IpsecMbZuc& operator=(const IpsecMbZuc&) = delete;

  bool ok() const { return mgr_ != nullptr && imb_get_errno(mgr_) == 0; }

  // out[0..len) = in[0..len) XOR the first len keystream bytes of (key, iv).
  // key and iv are 16 bytes; 1 <= len <= kMaxLen. False on any library error.
  bool Encrypt(const uint8_t* key, const uint8_t* iv, const uint8_t* in, uint8_t* out, size_t len) {
    if (mgr_ == nullptr || len == 0 || len > kMaxLen) {
      return false;
    }
    IMB_ZUC_EEA3_1_BUFFER(mgr_, key, iv, in, out, static_cast<uint32_t>(len));
    return imb_get_errno(mgr_) == 0;
  }

 private:
  IMB_MGR* mgr_;
  IMB_ARCH arch_ = IMB_ARCH_NONE;
};

}  // namespace smx::test

#endif  // SMX_TESTS_CRYPTO_SM_ZUC_IPSEC_MB_ZUC_H_
