// The texts of the online revocation query, beside online_crl.h: the request
// written to the revocation service, the reading of its answer, the
// distribution-point name taken from an LDAP URL (RFC 4516 §2: the DN is the
// path up to "?") and the reversal of a DN's component order.
//
// Everything here works on bounded views and never reads past them; hostile
// texts (missing markers, NUL bytes, oversized answers) give a failure, never
// more.
#ifndef SMX_CRYPTO_SM_X509_CRL_QUERY_TEXT_H_
#define SMX_CRYPTO_SM_X509_CRL_QUERY_TEXT_H_

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace smx {

// The flat forms of ExtractBetween and ReverseDnOrder below.
//
// 0 and a new heap copy in *out (free it with OPENSSL_free) of the text
// between the first `start` in `data` and the next `end`; -1 and *out = NULL
// when an argument is NULL, a marker is missing or empty, or memory runs out.
// `data` is read up to its NUL.
int Get_SpecifiedStrFromStrData(const char *data, const char *start, const char *end, char **out);

// 0 after reversing the order of the comma-separated components of the
// NUL-terminated `dn` in place (same length; "\," does not separate); -1,
// and `dn` unchanged, for NULL, more than 10 components or a component of 512
// characters or more.
int X509_Reverse_CRLDN_Order(char *dn);

namespace online_crl {

// The request text is at most this long; a longer request is a failed query.
inline constexpr size_t kMaxRequestLen = 1023;
// An answer longer than this is refused unread.
inline constexpr size_t kMaxResponseLen = size_t{1} << 20;
// A DN that X509_Reverse_CRLDN_Order accepts: at most this many components,
// each shorter than kMaxDnComponentLen characters.
inline constexpr size_t kMaxDnComponents = 10;
inline constexpr size_t kMaxDnComponentLen = 512;

// The text between the first `start` in `data` and the next `end` after it;
// nothing when either marker is missing or a marker is empty.
[[nodiscard]] std::optional<std::string_view> ExtractBetween(std::string_view data, std::string_view start,
                                                             std::string_view end);

// `text` with the five XML special characters as entity references (XML 1.0
// §4.6), so that certificate-controlled text cannot change the request's
// structure.
std::string XmlEscape(std::string_view text);

// "<request><head><type>3001</type></head><body><crldpn>NAME</crldpn>
// <sn>SERIAL</sn></body></request>" (on one line) with both texts
// XML-escaped; nothing when the result is longer than kMaxRequestLen.
[[nodiscard]] std::optional<std::string> FormatRequest(std::string_view crldpn, std::string_view serial_hex);

// What the revocation service said about a serial number.
enum class Answer {
  kRevoked,    // result 1001, status 0000
  kGood,       // result 1001, status 0001
  kMalformed,  // oversized, holds a NUL byte, no "<result>" of 1001, no
               // "<status>", or another status
};

[[nodiscard]] Answer ParseResponse(std::string_view response);

// The distribution-point name to ask about, from the first non-empty text of
// the certificate's distribution points. A text holding "ldap://" gives the
// path after the host: up to the first "?" after it, else to the end; the
// text after "ldap://" must hold a "/". Any other text is the name itself.
// Nothing for an LDAP URL without a path.
[[nodiscard]] std::optional<std::string_view> NameFromDpText(std::string_view text);

// True when `name` begins with a common-name component: "cn=" in either case.
[[nodiscard]] bool StartsWithCommonName(std::string_view name);

// Reverses the order of the components of `dn` in place: components are
// separated by "," not preceded by an escaping "\" (RFC 4514 §2.4), so an
// escaped comma stays inside its value. The text keeps its length. False,
// and `dn` unchanged, for more than kMaxDnComponents components or a
// component of kMaxDnComponentLen characters or more.
[[nodiscard]] bool ReverseDnOrder(std::span<char> dn);

}  // namespace online_crl
}  // namespace smx

#endif  // SMX_CRYPTO_SM_X509_CRL_QUERY_TEXT_H_
