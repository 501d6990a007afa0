// Fuzz target: a CRL distribution points extension value (RFC 5280
// §4.2.1.13) as DER, decoded by the package, then turned into the texts of
// the online revocation query the way the check does: each point's text, the
// DN taken from it, reversed when it does not begin with a common name, and
// the request. Checked: the flat functions agree with the texts behind them;
// every text keeps its limit (a general name's 1024 characters, a point's
// 5118, a request's 1023); a reversal keeps the length. Any violation aborts.
#include <openssl/crypto.h>
#include <openssl/x509v3.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "crypto/sm/x509/crl_dp_text.h"
#include "crypto/sm/x509/crl_query_text.h"

namespace {

constexpr size_t kMaxInput = 1 << 16;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "crl_dist_points_text: %s\n", what);
    std::abort();
  }
}

// The flat function's result against the text behind it.
template <typename Fn, typename Input>
void CheckFlat(Fn fn, const Input* input, const std::optional<std::string>& want) {
  char* text = nullptr;
  int len = -1;
  const int result = fn(input, &text, &len);
  if (want) {
    Check(result == 1 && text != nullptr && len == static_cast<int>(want->size()) &&
              std::string(text, len) == *want,
          "a flat function disagrees with its text");
  } else {
    Check(result <= 0 && text == nullptr && len == 0, "a flat function gave a text where there is none");
  }
  OPENSSL_free(text);
}

void CheckPoint(const DIST_POINT_NAME& dp) {
  namespace oc = smx::online_crl;
  const std::optional<std::string> text = oc::DpText(dp);
  CheckFlat(smx::GetDP, &dp, text);
  if (dp.type == 0 && dp.name.fullname != nullptr) {
    for (int i = 0; i < sk_GENERAL_NAME_num(dp.name.fullname); ++i) {
      const GENERAL_NAME* name = sk_GENERAL_NAME_value(dp.name.fullname, i);
      const std::optional<std::string> one = oc::GeneralNameText(*name);
      CheckFlat(smx::GetGeneralName, name, one);
      Check(!one || one->size() <= oc::kMaxNameTextLen, "a general name's text over 1024");
    }
  }
  if (!text) return;
  Check(text->size() <= oc::kMaxGeneralNamesTextLen, "a point's text over 5118");
  const std::optional<std::string_view> dn = oc::NameFromDpText(*text);
  if (!dn) return;
  std::string name(*dn);
  if (!oc::StartsWithCommonName(name)) {
    const std::string before = name;
    if (!oc::ReverseDnOrder(name)) {
      Check(name == before, "a refused reversal changed the DN");
      return;
    }
    Check(name.size() == before.size(), "a reversal changed the length");
  }
  const std::optional<std::string> request = oc::FormatRequest(name, "-00FF");
  Check(!request || request->size() <= oc::kMaxRequestLen, "a request over 1023");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  const unsigned char* p = data;
  CRL_DIST_POINTS* points = d2i_CRL_DIST_POINTS(nullptr, &p, static_cast<long>(size));
  if (points == nullptr) return 0;
  for (int i = 0; i < sk_DIST_POINT_num(points); ++i) {
    const DIST_POINT* point = sk_DIST_POINT_value(points, i);
    if (point->distpoint != nullptr) CheckPoint(*point->distpoint);
  }
  CRL_DIST_POINTS_free(points);
  return 0;
}
