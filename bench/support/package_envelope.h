// The OpenSSL package opening a CMS envelope with the key and certificate of
// a PKCS#12 file (provider=default): the yardstick of the RSA envelope
// benchmarks, doing what RSA_DecryptDataFromDERCMSEnvelope does.
#ifndef SMX_BENCH_SUPPORT_PACKAGE_ENVELOPE_H_
#define SMX_BENCH_SUPPORT_PACKAGE_ENVELOPE_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

namespace smx::bench {

// Reads the PKCS#12 file `p12_file` from its start (d2i_PKCS12_fp),
// PKCS12_parse with `password`, d2i_CMS_bio of `der` and CMS_decrypt into
// memory. True when every step succeeds and the content is `expected_len`
// bytes long.
bool PackageOpenEnvelope(FILE* p12_file, const char* password, std::span<const uint8_t> der,
                         size_t expected_len);

}  // namespace smx::bench

#endif  // SMX_BENCH_SUPPORT_PACKAGE_ENVELOPE_H_
