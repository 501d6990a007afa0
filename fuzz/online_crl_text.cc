// Fuzz target: the online revocation query's text handling on arbitrary
// bytes, taken whole as a service's answer and as a DN to reverse, and split
// at the first newline into a distribution-point text and a serial number
// for the request. Checked: an answer read as revoked or good really holds
// result 1001 and that status; a reversed DN keeps its length and its
// characters, a refused one is left unchanged; a DN taken from a text lies
// inside it; a request never exceeds 1023 characters and keeps its frame;
// X509_Reverse_CRLDN_Order does to the text before the first NUL what the
// reversal does.
// Any violation aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/sm/x509/crl_query_text.h"

namespace {

constexpr size_t kMaxInput = 1 << 16;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "online_crl_text: %s\n", what);
    std::abort();
  }
}

bool Holds(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::vector<size_t> Histogram(std::string_view text) {
  std::vector<size_t> counts(256, 0);
  for (char c : text) ++counts[static_cast<uint8_t>(c)];
  return counts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  using smx::online_crl::Answer;

  const Answer answer = smx::online_crl::ParseResponse(input);
  if (answer != Answer::kMalformed) {
    Check(!Holds(input, std::string_view("\0", 1)), "an answer holding NUL was read");
    Check(Holds(input, "<result>1001</result>"), "an answer without result 1001 was read");
    Check(Holds(input, answer == Answer::kRevoked ? "<status>0000</status>" : "<status>0001</status>"),
          "an answer's status is not the one read");
  }

  std::string dn = input;
  const bool reversed = smx::online_crl::ReverseDnOrder(dn);
  if (reversed) {
    Check(dn.size() == input.size() && Histogram(dn) == Histogram(input), "reversal changed the characters");
  } else {
    Check(dn == input, "a refused DN was changed");
  }
  // The flat form reads up to the first NUL: the same as the view of that
  // prefix.
  std::vector<char> c_dn(input.begin(), input.end());
  c_dn.push_back('\0');
  const std::string prefix(input.c_str());
  std::string prefix_reversed = prefix;
  const bool prefix_ok = smx::online_crl::ReverseDnOrder(prefix_reversed);
  Check((smx::X509_Reverse_CRLDN_Order(c_dn.data()) == 0) == prefix_ok &&
            std::string(c_dn.data()) == (prefix_ok ? prefix_reversed : prefix),
        "X509_Reverse_CRLDN_Order disagrees with the reversal of the text before NUL");

  const size_t newline = input.find('\n');
  const std::string_view dp_text = std::string_view(input).substr(0, newline);
  const std::string_view serial =
      newline == std::string::npos ? std::string_view() : std::string_view(input).substr(newline + 1);
  if (const std::optional<std::string_view> name = smx::online_crl::NameFromDpText(dp_text)) {
    Check(name->empty() || (name->data() >= dp_text.data() &&
                            name->data() + name->size() <= dp_text.data() + dp_text.size()),
          "a DN outside its text");
    if (const std::optional<std::string> request = smx::online_crl::FormatRequest(*name, serial)) {
      Check(request->size() <= smx::online_crl::kMaxRequestLen, "a request over 1023 characters");
      Check(request->starts_with("<request><head><type>3001</type></head><body><crldpn>") &&
                request->ends_with("</sn></body></request>"),
            "a request lost its frame");
      const std::optional<std::string_view> sent =
          smx::online_crl::ExtractBetween(*request, "<crldpn>", "</crldpn>");
      Check(sent.has_value() && !Holds(*sent, "<"), "certificate text reached the request unescaped");
    }
  }
  return 0;
}
