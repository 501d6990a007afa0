// The request and answer texts of the online revocation query.
#include "crypto/sm/x509/crl_query_text.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

namespace smx {
namespace online_crl {
namespace {

constexpr std::string_view kRequestHead = "<request><head><type>3001</type></head><body><crldpn>";
constexpr std::string_view kRequestMiddle = "</crldpn><sn>";
constexpr std::string_view kRequestTail = "</sn></body></request>";
constexpr std::string_view kResultOk = "1001";
constexpr std::string_view kStatusRevoked = "0000";
constexpr std::string_view kStatusGood = "0001";
constexpr std::string_view kLdapScheme = "ldap://";

}  // namespace

std::optional<std::string_view> ExtractBetween(std::string_view data, std::string_view start,
                                               std::string_view end) {
  if (start.empty() || end.empty()) return std::nullopt;
  const size_t begin = data.find(start);
  if (begin == std::string_view::npos) return std::nullopt;
  const size_t from = begin + start.size();
  const size_t stop = data.find(end, from);
  if (stop == std::string_view::npos) return std::nullopt;
  return data.substr(from, stop - from);
}

std::string XmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::optional<std::string> FormatRequest(std::string_view crldpn, std::string_view serial_hex) {
  // Each escaped character grows by at most 5, so texts this long can never
  // fit; checking first keeps the work bounded whatever the input.
  if (crldpn.size() > kMaxRequestLen || serial_hex.size() > kMaxRequestLen) return std::nullopt;
  std::string request;
  request.reserve(kMaxRequestLen + 1);
  request += kRequestHead;
  request += XmlEscape(crldpn);
  request += kRequestMiddle;
  request += XmlEscape(serial_hex);
  request += kRequestTail;
  if (request.size() > kMaxRequestLen) return std::nullopt;
  return request;
}

Answer ParseResponse(std::string_view response) {
  // The answer is text: a NUL byte would end it early for a C reader and so
  // could hide a different status from one reader than from another.
  if (response.size() > kMaxResponseLen || response.find('\0') != std::string_view::npos) {
    return Answer::kMalformed;
  }
  const std::optional<std::string_view> result = ExtractBetween(response, "<result>", "</result>");
  if (!result || *result != kResultOk) return Answer::kMalformed;
  const std::optional<std::string_view> status = ExtractBetween(response, "<status>", "</status>");
  if (!status) return Answer::kMalformed;
  if (*status == kStatusRevoked) return Answer::kRevoked;
  if (*status == kStatusGood) return Answer::kGood;
  return Answer::kMalformed;
}

std::optional<std::string_view> NameFromDpText(std::string_view text) {
  const size_t scheme = text.find(kLdapScheme);
  if (scheme == std::string_view::npos) return text;
  const std::string_view rest = text.substr(scheme + kLdapScheme.size());
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view path = rest.substr(slash + 1);
  // Only a "?" after the host ends the DN (RFC 4516 §2); one inside the host
  // part must not give a name that ends before it begins.
  return path.substr(0, path.find('?'));
}

bool StartsWithCommonName(std::string_view name) {
  return name.size() >= 3 && (name[0] == 'c' || name[0] == 'C') && (name[1] == 'n' || name[1] == 'N') &&
         name[2] == '=';
}

bool ReverseDnOrder(std::span<char> dn) {
  // Component boundaries: [begin, end) of each, found left to right.
  std::array<std::pair<size_t, size_t>, kMaxDnComponents> parts;
  size_t num_parts = 0;
  size_t begin = 0;
  for (size_t i = 0; i <= dn.size(); ++i) {
    if (i < dn.size() && dn[i] == '\\') {
      ++i;  // the escaped character, whatever it is, belongs to the value
      if (i < dn.size()) continue;
    }
    if (i < dn.size() && dn[i] != ',') continue;
    const size_t end = std::min(i, dn.size());
    if (num_parts == kMaxDnComponents || end - begin >= kMaxDnComponentLen) return false;
    parts[num_parts++] = {begin, end};
    begin = end + 1;
  }
  std::string reversed;
  reversed.reserve(dn.size());
  for (size_t k = num_parts; k-- > 0;) {
    reversed.append(dn.data() + parts[k].first, parts[k].second - parts[k].first);
    if (k != 0) reversed += ',';
  }
  std::copy(reversed.begin(), reversed.end(), dn.begin());
  return true;
}

}  // namespace online_crl

int Get_SpecifiedStrFromStrData(const char *data, const char *start, const char *end, char **out) {
  if (out == nullptr) return -1;
  *out = nullptr;
  if (data == nullptr || start == nullptr || end == nullptr) return -1;
  const std::optional<std::string_view> text = online_crl::ExtractBetween(data, start, end);
  if (!text) return -1;
  char *copy = static_cast<char *>(OPENSSL_malloc(text->size() + 1));
  if (copy == nullptr) return -1;
  std::memcpy(copy, text->data(), text->size());
  copy[text->size()] = '\0';
  *out = copy;
  return 0;
}

int X509_Reverse_CRLDN_Order(char *dn) {
  if (dn == nullptr) return -1;
  try {
    return online_crl::ReverseDnOrder({dn, std::strlen(dn)}) ? 0 : -1;
  } catch (const std::bad_alloc &) {
    return -1;
  }
}

}  // namespace smx
