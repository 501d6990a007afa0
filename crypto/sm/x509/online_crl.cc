// The online revocation check and its settings.
#include "crypto/sm/x509/online_crl.h"

#include <openssl/asn1.h>
#include <openssl/crypto.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "crypto/sm/x509/crl_dp_text.h"
#include "crypto/sm/x509/crl_query_text.h"

namespace smx {
namespace online_crl {
namespace {

// At most this many distribution points of a certificate are read.
constexpr int kMaxDistPoints = 128;

// One store's or one context's settings; unset fields of a context fall back
// to its store's.
struct Settings {
  OnlineCrlSendCallback send = nullptr;
  OnlineCrlRecvCallback recv = nullptr;
  std::optional<int> handle;
  std::optional<int> optional;
};

void FreeSettings(void * /*parent*/, void *ptr, CRYPTO_EX_DATA * /*ad*/, int /*idx*/, long /*argl*/,
                  void * /*argp*/) {
  delete static_cast<Settings *>(ptr);
}

int StoreIndex() {
  static const int index = X509_STORE_get_ex_new_index(0, nullptr, nullptr, nullptr, FreeSettings);
  return index;
}

int ContextIndex() {
  static const int index = X509_STORE_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, FreeSettings);
  return index;
}

const Settings *Find(const X509_STORE *store) {
  if (store == nullptr || StoreIndex() < 0) return nullptr;
  return static_cast<const Settings *>(X509_STORE_get_ex_data(store, StoreIndex()));
}

const Settings *Find(const X509_STORE_CTX *ctx) {
  if (ctx == nullptr || ContextIndex() < 0) return nullptr;
  return static_cast<const Settings *>(X509_STORE_CTX_get_ex_data(ctx, ContextIndex()));
}

// The object's settings, made on first use; NULL when memory runs out.
template <typename Object, typename Get, typename Set>
Settings *Ensure(Object *object, int index, Get get, Set set) {
  if (object == nullptr || index < 0) return nullptr;
  if (auto *found = static_cast<Settings *>(get(object, index))) return found;
  auto *made = new (std::nothrow) Settings;
  if (made == nullptr) return nullptr;
  if (set(object, index, made) != 1) {
    delete made;
    return nullptr;
  }
  return made;
}

Settings *Ensure(X509_STORE *store) {
  return Ensure(store, StoreIndex(), X509_STORE_get_ex_data, X509_STORE_set_ex_data);
}

Settings *Ensure(X509_STORE_CTX *ctx) {
  return Ensure(ctx, ContextIndex(), X509_STORE_CTX_get_ex_data, X509_STORE_CTX_set_ex_data);
}

template <typename Object, typename Fn>
int Update(Object *object, Fn fn) {
  Settings *settings = Ensure(object);
  if (settings == nullptr) return 0;
  fn(*settings);
  return 1;
}

// What one check uses: the context's settings over its store's.
struct Effective {
  OnlineCrlSendCallback send = nullptr;
  OnlineCrlRecvCallback recv = nullptr;
  int handle = -1;
  bool optional = false;
};

Effective Resolve(const X509_STORE_CTX *ctx) {
  Effective out;
  for (const Settings *s : {Find(X509_STORE_CTX_get0_store(ctx)), Find(ctx)}) {
    if (s == nullptr) continue;
    if (s->send != nullptr) out.send = s->send;
    if (s->recv != nullptr) out.recv = s->recv;
    if (s->handle) out.handle = *s->handle;
    if (s->optional) out.optional = *s->optional == 1;
  }
  return out;
}

// The outcome of one certificate's query.
struct Verdict {
  enum class Kind { kGood, kRevoked, kFailed } kind;
  int error = X509_V_OK;  // for kFailed; X509_V_OK sets none
};

constexpr Verdict kGood{Verdict::Kind::kGood};
constexpr Verdict kRevoked{Verdict::Kind::kRevoked};
constexpr Verdict Failed(int error) { return {Verdict::Kind::kFailed, error}; }

struct FreeCString {
  void operator()(char *p) const { std::free(p); }
};
struct FreeDistPoints {
  void operator()(CRL_DIST_POINTS *p) const { CRL_DIST_POINTS_free(p); }
};

// The serial number as the package writes an INTEGER in hexadecimal
// (i2a_ASN1_INTEGER, as `openssl x509 -serial` prints it): "-" when
// negative, then two upper-case digits per content octet, "00" for zero;
// without i2a's line breaks after every 35 octets.
std::string SerialHex(const X509 &cert) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const ASN1_INTEGER *serial = X509_get0_serialNumber(&cert);
  const unsigned char *bytes = ASN1_STRING_get0_data(serial);
  const int num_bytes = ASN1_STRING_length(serial);
  std::string out = ASN1_STRING_type(serial) == V_ASN1_NEG_INTEGER ? "-" : "";
  if (bytes == nullptr || num_bytes <= 0) return out + "00";
  for (int i = 0; i < num_bytes; ++i) {
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0xf];
  }
  return out;
}

// The DN to ask about: the first non-empty text of the distribution points
// with a full name; nothing when there is none or its LDAP URL has no path.
std::optional<std::string> QueryName(const CRL_DIST_POINTS &points) {
  std::vector<std::string> texts;
  const int num_points = sk_DIST_POINT_num(&points);
  for (int i = 0; i < num_points && i < kMaxDistPoints; ++i) {
    const DIST_POINT *point = sk_DIST_POINT_value(&points, i);
    if (point == nullptr || point->distpoint == nullptr) continue;
    if (std::optional<std::string> text = DpText(*point->distpoint)) texts.push_back(std::move(*text));
  }
  for (const std::string &text : texts) {
    if (text.empty()) continue;
    const std::optional<std::string_view> name = NameFromDpText(text);
    if (!name) return std::nullopt;
    return std::string(*name);
  }
  return std::nullopt;
}

Verdict Exchange(const Effective &settings, const std::string &request) {
  if (settings.send(settings.handle, request.c_str(), static_cast<int>(request.size())) < 0) {
    return Failed(X509_V_ERR_UNABLE_TO_GET_CRL);
  }
  char *raw = nullptr;
  int raw_len = 0;
  const int received = settings.recv(settings.handle, &raw, &raw_len);
  const std::unique_ptr<char, FreeCString> response(raw);
  if (received < 0 || response == nullptr || raw_len < 0 || static_cast<size_t>(raw_len) > kMaxResponseLen) {
    return Failed(X509_V_ERR_UNABLE_TO_GET_CRL);
  }
  switch (ParseResponse({response.get(), static_cast<size_t>(raw_len)})) {
    case Answer::kRevoked:
      return kRevoked;
    case Answer::kGood:
      return kGood;
    case Answer::kMalformed:
      break;
  }
  return Failed(X509_V_ERR_UNABLE_TO_GET_CRL);
}

Verdict CheckCertificate(const X509 *cert, const Effective &settings) {
  if (cert == nullptr || settings.send == nullptr || settings.recv == nullptr) {
    return Failed(X509_V_ERR_UNABLE_TO_GET_CRL);
  }
  // NULL both when the extension is absent and when it does not decode.
  const std::unique_ptr<CRL_DIST_POINTS, FreeDistPoints> points(
      static_cast<CRL_DIST_POINTS *>(X509_get_ext_d2i(cert, NID_crl_distribution_points, nullptr, nullptr)));
  if (!points) return Failed(X509_V_ERR_ONLINE_CRL_NO_DIST_POINTS);

  std::optional<std::string> name = QueryName(*points);
  if (!name) return Failed(X509_V_ERR_UNABLE_TO_GET_CRL);
  // An LDAP DN is written most significant component last (RFC 4514 §2.1);
  // the service expects a name that starts with the CRL's own common name.
  if (!StartsWithCommonName(*name) && !ReverseDnOrder(*name)) return Failed(X509_V_OK);

  const std::optional<std::string> request = FormatRequest(*name, SerialHex(*cert));
  if (!request) return Failed(X509_V_ERR_UNABLE_TO_GET_CRL);
  return Exchange(settings, *request);
}

int CheckRevocation(X509_STORE_CTX *ctx) {
  const unsigned long flags = X509_VERIFY_PARAM_get_flags(X509_STORE_CTX_get0_param(ctx));
  if ((flags & X509_V_FLAG_CRL_CHECK) == 0) return 1;
  STACK_OF(X509) *chain = X509_STORE_CTX_get0_chain(ctx);
  int last = 0;
  if ((flags & X509_V_FLAG_CRL_CHECK_ALL) != 0) {
    last = sk_X509_num(chain) - 1;
  } else if (X509_STORE_CTX_get0_parent_ctx(ctx) != nullptr) {
    return 1;
  }
  const Effective settings = Resolve(ctx);
  for (int depth = 0; depth <= last; ++depth) {
    X509_STORE_CTX_set_error_depth(ctx, depth);
    X509 *cert = chain != nullptr && depth < sk_X509_num(chain) ? sk_X509_value(chain, depth) : nullptr;
    const Verdict verdict = CheckCertificate(cert, settings);
    if (verdict.kind == Verdict::Kind::kGood) continue;
    if (verdict.kind == Verdict::Kind::kRevoked) {
      // As the package's own CRL check: the verify callback decides.
      X509_STORE_CTX_set_current_cert(ctx, cert);
      X509_STORE_CTX_set_error(ctx, X509_V_ERR_CERT_REVOKED);
      const X509_STORE_CTX_verify_cb verify_cb = X509_STORE_CTX_get_verify_cb(ctx);
      if (verify_cb == nullptr || verify_cb(0, ctx) == 0) return 0;
      continue;
    }
    if (settings.optional) continue;
    X509_STORE_CTX_set_current_cert(ctx, cert);
    if (verdict.error != X509_V_OK) X509_STORE_CTX_set_error(ctx, verdict.error);
    return 0;
  }
  return 1;
}

}  // namespace
}  // namespace online_crl

int check_revocation_use_local_LDAP(X509_STORE_CTX *ctx) {
  if (ctx == nullptr) return 0;
  try {
    return online_crl::CheckRevocation(ctx);
  } catch (const std::bad_alloc &) {
    X509_STORE_CTX_set_error(ctx, X509_V_ERR_OUT_OF_MEM);
    return 0;
  }
}

int X509_STORE_set_send_cb(X509_STORE *store, OnlineCrlSendCallback cb) {
  return online_crl::Update(store, [&](online_crl::Settings &s) { s.send = cb; });
}

int X509_STORE_set_recv_cb(X509_STORE *store, OnlineCrlRecvCallback cb) {
  return online_crl::Update(store, [&](online_crl::Settings &s) { s.recv = cb; });
}

int X509_STORE_CTX_set_send_cb(X509_STORE_CTX *ctx, OnlineCrlSendCallback cb) {
  return online_crl::Update(ctx, [&](online_crl::Settings &s) { s.send = cb; });
}

int X509_STORE_CTX_set_recv_cb(X509_STORE_CTX *ctx, OnlineCrlRecvCallback cb) {
  return online_crl::Update(ctx, [&](online_crl::Settings &s) { s.recv = cb; });
}

int X509_STORE_set_online_crl_handle(X509_STORE *store, int handle) {
  return online_crl::Update(store, [&](online_crl::Settings &s) { s.handle = handle; });
}

int X509_STORE_CTX_set_online_crl_handle(X509_STORE_CTX *ctx, int handle) {
  return online_crl::Update(ctx, [&](online_crl::Settings &s) { s.handle = handle; });
}

int X509_STORE_set_online_crl_optional(X509_STORE *store, int optional) {
  return online_crl::Update(store, [&](online_crl::Settings &s) { s.optional = optional; });
}

int X509_STORE_CTX_set_online_crl_optional(X509_STORE_CTX *ctx, int optional) {
  return online_crl::Update(ctx, [&](online_crl::Settings &s) { s.optional = optional; });
}

int X509_STORE_set_flags(X509_STORE *store, unsigned long flags) {
  if (store == nullptr) return 0;
  // The selection is the store's revocation check itself: X509_STORE_CTX_init
  // copies it into every context. A check the store already has keeps
  // precedence.
  if ((flags & X509_V_FLAG_ONLINE_CRL) != 0) {
    if (X509_STORE_get_check_revocation(store) == nullptr) {
      X509_STORE_set_check_revocation(store, check_revocation_use_local_LDAP);
    }
  }
  return ::X509_STORE_set_flags(store, flags & ~X509_V_FLAG_ONLINE_CRL);
}

int X509_STORE_clear_flags(X509_STORE *store, unsigned long flags) {
  if (store == nullptr) return 0;
  if ((flags & X509_V_FLAG_ONLINE_CRL) != 0 &&
      X509_STORE_get_check_revocation(store) == check_revocation_use_local_LDAP) {
    X509_STORE_set_check_revocation(store, nullptr);
  }
  return X509_VERIFY_PARAM_clear_flags(X509_STORE_get0_param(store), flags & ~X509_V_FLAG_ONLINE_CRL);
}

}  // namespace smx
