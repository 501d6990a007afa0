// Fuzz target: smx::d2i_PKCS12 (the SM data content type re-typed at DER
// level with the kernel's tree engine) on arbitrary bytes, then the
// unpacking of the authenticated safes and the charging of every derivation
// that shows without the password to the file's work budget.
//
// - A decoded file is one the package's own decoder reads too, and the
//   caller's cursor moves inside the input exactly as the package's does.
// - A file without the SM outer type is the package's: it encodes to the
//   package's bytes. One with it encodes otherwise only by its type.
// - The package's encoder may write what its decoder refuses (an ANY read
//   from a tag in the high-tag form below 31 comes back as another tag), so
//   a re-encoding need not read back; ours reads back whenever the package's
//   own decoding of the same input does: the re-typing adds no such case.
// - Unpacked safes carry no SM type, and each encodes.
// Any violation aborts.
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "crypto/sm/objects/sm_nids.h"
#include "crypto/sm/objects/sm_object_bridge.h"
#include "crypto/sm/pkcs7/sm_pkcs7.h"
#include "libs/smkernel/CertificatePfx.h"
#include "libs/smkernel/SMPkcs12.h"

namespace {

constexpr size_t kMaxInput = 1 << 16;
// DER of the OID 1.2.156.10197.6.1.4.2.1 (GM/T 0010 sm-pkcs7-data).
constexpr uint8_t kSmDataOid[] = {0x06, 0x0a, 0x2a, 0x81, 0x1c, 0xcf, 0x55, 0x06, 0x01, 0x04, 0x02, 0x01};

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "sm_pkcs12_der: %s\n", what);
    std::abort();
  }
}

std::vector<uint8_t> Encode(PKCS12* p12) {
  unsigned char* der = nullptr;
  const int len = i2d_PKCS12(p12, &der);
  std::vector<uint8_t> out(der, der + (len > 0 ? len : 0));
  OPENSSL_free(der);
  return out;
}

// Whether the package's decoder reads `der` whole.
bool ReadsBack(const std::vector<uint8_t>& der) {
  if (der.empty()) return false;
  const unsigned char* p = der.data();
  PKCS12* again = ::d2i_PKCS12(nullptr, &p, static_cast<long>(der.size()));
  const bool ok = again != nullptr && p == der.data() + der.size();
  PKCS12_free(again);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  const unsigned char* p = data;
  PKCS12* p12 = smx::d2i_PKCS12(nullptr, &p, static_cast<long>(size));
  if (p12 != nullptr) {
    Check(p > data && p <= data + size, "the cursor left the input");
    const unsigned char* q = data;
    PKCS12* stock = ::d2i_PKCS12(nullptr, &q, static_cast<long>(size));
    Check(stock != nullptr, "a file the package's decoder refuses was read");
    Check(q == p, "the cursor moved otherwise than the package's");

    const std::vector<uint8_t> ours = Encode(p12);
    const std::vector<uint8_t> package = Encode(stock);
    if (ours != package) {
      Check(std::search(package.begin(), package.end(), std::begin(kSmDataOid), std::end(kSmDataOid)) !=
                package.end(),
            "a file without the SM type encodes otherwise than the package's");
    }
    if (ReadsBack(package)) Check(ReadsBack(ours), "the re-typed file does not decode again");
    PKCS12_free(stock);

    STACK_OF(PKCS7)* safes = smx::PKCS12_unpack_authsafes(p12);
    const int sm_data = smx::PackageNidFromSmNid(smx::NID_SM_pkcs7_data);
    for (int i = 0; i < sk_PKCS7_num(safes); ++i) {
      PKCS7* safe = sk_PKCS7_value(safes, i);
      Check(::OBJ_obj2nid(safe->type) != sm_data && smx::PKCS7_type_nid(safe) != smx::NID_SM_pkcs7_data,
            "an unpacked safe kept the SM type");
      Check(i2d_PKCS7(safe, nullptr) > 0, "an unpacked safe does not encode");
    }
    // The work that shows without the password, charged as the reader
    // charges it before the MAC: never past the budget.
    smkernel::PfxWorkBudget budget;
    if (smkernel::ChargeMac(p12, &budget) == smkernel::PfxRead::kOk) {
      for (int i = 0; i < sk_PKCS7_num(safes); ++i) {
        PKCS7* safe = sk_PKCS7_value(safes, i);
        smkernel::PfxRead read = smkernel::ChargeEncryptedSafe(safe, &budget);
        if (read == smkernel::PfxRead::kOk && ::OBJ_obj2nid(safe->type) == NID_pkcs7_data) {
          STACK_OF(PKCS12_SAFEBAG)* bags = PKCS12_unpack_p7data(safe);
          if (bags != nullptr) read = smkernel::ChargeKeyBags(bags, &budget);
          sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
        }
        if (read != smkernel::PfxRead::kOk) break;
      }
    }
    Check(budget.spent() >= 0 && budget.spent() <= smkernel::kMaxPfxWork, "the budget was passed");
    sk_PKCS7_pop_free(safes, PKCS7_free);
    PKCS12_free(p12);
  }
  ERR_clear_error();
  return 0;
}
