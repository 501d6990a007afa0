// Texts of CRL distribution points (RFC 5280 §4.2.1.13) for the online
// revocation query: the names of a point's full name, concatenated; a
// directory name as an RFC 4514 string; an LDAP URI as itself.
//
// The flat functions give a new NUL-terminated heap text in *text (free it
// with OPENSSL_free) and its length in *len on success, and NULL and 0 on
// failure. They return 1 on success, 0 when there is no text or a limit is
// exceeded, and -1 for a NULL argument or when memory runs out. Inputs are
// borrowed and only read.
#ifndef SMX_CRYPTO_SM_X509_CRL_DP_TEXT_H_
#define SMX_CRYPTO_SM_X509_CRL_DP_TEXT_H_

#include <openssl/x509v3.h>

#include <cstddef>
#include <optional>
#include <string>

namespace smx {

// The text of a distribution point's full name (GetGeneralNames); 0 for a
// name relative to the issuer, which has no text of its own.
int GetDP(const DIST_POINT_NAME *dp, char **text, int *len);

// The texts of all names, concatenated without separator, at most 5118
// characters (0 beyond). Stops at the first name that fails, with its result.
int GetGeneralNames(const GENERAL_NAMES *names, char **text, int *len);

// A directory name: its text (GetX509Name). A URI of at most 1024 characters:
// itself when it begins with "ldap", else an empty text; a longer URI, or one
// holding a NUL byte, gives 0. Any other kind of name: an empty text.
int GetGeneralName(const GENERAL_NAME *name, char **text, int *len);

// "type=value" for each attribute from the last of the name to the first,
// joined by ",": the type's short name (its dotted OID when it has none), the
// value as UTF-8 with the characters RFC 4514 §2.4 requires escaped
// (`"+,;<>\`, a leading "#" or space, a trailing space, control characters as
// "\XX"), so the components can be split again. At most 1024 characters; 0
// for an empty name, a value that does not convert to UTF-8, or a longer
// text.
int GetX509Name(const X509_NAME *name, char **text, int *len);

// Frees (OPENSSL_free) and clears each of the 128 entries of `urls`, texts
// given by the functions above; NULL entries and a NULL array are skipped.
void FreeLdapURLArray(char *urls[128]);

namespace online_crl {

inline constexpr size_t kMaxNameTextLen = 1024;
inline constexpr size_t kMaxUriLen = 1024;
inline constexpr size_t kMaxGeneralNamesTextLen = 5118;

// The texts behind the flat functions above; nothing where those return 0
// or less.
[[nodiscard]] std::optional<std::string> DpText(const DIST_POINT_NAME &dp);
[[nodiscard]] std::optional<std::string> GeneralNamesText(const GENERAL_NAMES &names);
[[nodiscard]] std::optional<std::string> GeneralNameText(const GENERAL_NAME &name);
[[nodiscard]] std::optional<std::string> NameText(const X509_NAME &name);

}  // namespace online_crl
}  // namespace smx

#endif  // SMX_CRYPTO_SM_X509_CRL_DP_TEXT_H_
