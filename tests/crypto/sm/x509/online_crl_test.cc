// The online revocation check against a scripted revocation service across a
// socket pair: each certificate of the shared test PKI's distribution-point
// variants (tests/support/pki/README.md) called directly on a context, then
// whole verifications through X509_verify_cert with the check selected.
// Requests are compared byte for byte with the exchange's fixed frame around
// the expected DN, written out here from the fixture's configuration, and
// the serial number as `openssl x509 -serial` prints it.
#include "crypto/sm/x509/online_crl.h"

#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <optional>
#include <string>
#include <vector>

#include "crypto/sm/common/unique_ptr.h"
#include "tests/crypto/sm/x509/revocation_responder.h"
#include "tests/support/openssl_fixtures.h"
#include "tests/support/pki_fixtures.h"

namespace smx::test {
namespace {

// The expected error when a case leaves the context's error untouched. ElevenComponentsNoCode uses
// it with a return of 0, so a failure that sets no error code is also a checked outcome.
constexpr int kNoCode = X509_V_OK;

// The serial number as the openssl command line prints it.
std::string CliSerial(const std::string& name) {
  // The serial comes from the command-line tool, not from the certificate object, so each request
  // is checked against an independent rendering of the number, including the negative and zero
  // serials of the direct cases.
  TempDir dir;
  std::string log;
  EXPECT_TRUE(
      RunOpenssl({"x509", "-in", PkiPath(name + ".pem"), "-noout", "-serial", "-out", dir.File("s")}, &log))
      << log;
  const std::optional<std::vector<uint8_t>> bytes = ReadFileBytes(dir.File("s"));
  std::string text = bytes ? std::string(bytes->begin(), bytes->end()) : "";
  EXPECT_TRUE(text.starts_with("serial=") && text.ends_with("\n")) << text;
  // The file holds "serial=", the number and a newline, and substr(7, size - 8) drops both.
  // "serial=1A\n" (10 bytes) gives "1A", and 8 bytes or fewer, too short to hold a digit, give an
  // empty string.
  return text.size() > 8 ? text.substr(7, text.size() - 8) : "";
}

// The request for a DN as it must appear on the wire (already XML-escaped).
std::string Request(const std::string& escaped_dn, const std::string& serial) {
  // The expected request is rebuilt by plain concatenation, so any difference in the frame, the
  // DN's escaping or the serial's spelling fails the byte-for-byte comparison.
  return "<request><head><type>3001</type></head><body><crldpn>" + escaped_dn + "</crldpn><sn>" + serial +
         "</sn></body></request>";
}

// As the cases below expect, result 1001 with status 0000 is reported as X509_V_ERR_CERT_REVOKED
// and with status 0001 passes. Another result or status, a missing status or unparsable text gives
// X509_V_ERR_UNABLE_TO_GET_CRL.
const std::string kRevoked = Answer("1001", "0000");
const std::string kGood = Answer("1001", "0001");

// Returning 1 for every error lets the check go on after a revocation. The case using it expects a
// return of 1 while the context still records X509_V_ERR_CERT_REVOKED.
int Permissive(int /*ok*/, X509_STORE_CTX* /*ctx*/) { return 1; }

// --- The check called directly, on a context holding one certificate ---

struct DirectCase {
  const char* name;
  const char* cert;
  bool transport;                    // callbacks set on the store
  int optional;                      // the store's "optional" setting
  std::vector<std::string> answers;  // the service's answers, in order
  // want_return is the check's return value and want_error the context's error afterwards. Both
  // are compared in every case, so a tolerated failure (optional or permissive) is told apart from
  // a clean pass by its error code.
  int want_return;
  int want_error;
  const char* want_dn;      // the DN sent, XML-escaped; nullptr: no request
  bool permissive = false;  // a verify callback that lets every error pass
};

// A good answer padded with 1 MiB of spaces. The responder still frames it, since its limit is 4
// MiB, but the case expects it refused as X509_V_ERR_UNABLE_TO_GET_CRL although the text it starts
// with is a good answer.
const std::string kHugeAnswer = kGood + std::string(size_t{1} << 20, ' ');

// Cases with a null want_dn fail before anything is sent, from the certificate alone or from the
// missing callbacks; the rest send exactly one request. ConnectionClosed scripts no answer, so the
// responder records the request and then closes. NulBeforeStatus passes 43 as the length so the
// string keeps its embedded NUL. The Optional cases show "optional" tolerating missing callbacks,
// missing distribution points or an unusable answer, but not the revocation of
// RevokedEvenWhenOptional.
const DirectCase kDirectCases[] = {
    {"NoCallbacks", "cdp_ldap", false, 0, {}, 0, X509_V_ERR_UNABLE_TO_GET_CRL, nullptr},
    {"NoCallbacksOptional", "cdp_ldap", false, 1, {}, 1, kNoCode, nullptr},
    {"LdapCommonNameFirstGood", "cdp_ldap", true, 0, {kGood}, 1, kNoCode, "CN=crl1,OU=ca,O=Test"},
    {"RevokedDefaultCallbackFails",
     "cdp_ldap",
     true,
     0,
     {kRevoked},
     0,
     X509_V_ERR_CERT_REVOKED,
     "CN=crl1,OU=ca,O=Test"},
    {"RevokedPermissiveCallbackGoesOn",
     "cdp_ldap",
     true,
     0,
     {kRevoked},
     1,
     X509_V_ERR_CERT_REVOKED,
     "CN=crl1,OU=ca,O=Test",
     true},
    {"RevokedEvenWhenOptional",
     "cdp_ldap",
     true,
     1,
     {kRevoked},
     0,
     X509_V_ERR_CERT_REVOKED,
     "CN=crl1,OU=ca,O=Test"},
    {"LdapCountryFirstReversed",
     "crlq_ldap_reversed",
     true,
     0,
     {kGood},
     1,
     kNoCode,
     "CN=crl1,OU=ca,O=Test,C=CN"},
    {"LdapLowerCaseCommonNameAfterHttpPoint",
     "crlq_http_then_ldap",
     true,
     0,
     {kGood},
     1,
     kNoCode,
     "cn=crl5,o=Test"},
    {"DirectoryName", "cdp_dirname", true, 0, {kGood}, 1, kNoCode, "CN=crl1,OU=ca,O=Test"},
    {"DirectoryNameXmlEscaped",
     "crlq_dirname_xml",
     true,
     0,
     {kGood},
     1,
     kNoCode,
     "CN=crl2,O=Bank \\&lt;Test\\&gt; &amp; Co,C=CN"},
    {"DirectoryNameEscapedCommaReversed",
     "crlq_dirname_comma",
     true,
     0,
     {kGood},
     1,
     kNoCode,
     "CN=crl3,O=Example\\, Inc.,C=CN"},
    {"SerialNegative", "crlq_serial_negative", true, 0, {kGood}, 1, kNoCode, "CN=crl1,OU=ca,O=Test"},
    {"SerialZero", "crlq_serial_zero", true, 0, {kGood}, 1, kNoCode, "CN=crl1,OU=ca,O=Test"},
    {"NoDistributionPoints", "rsa_ee", true, 0, {}, 0, X509_V_ERR_ONLINE_CRL_NO_DIST_POINTS, nullptr},
    {"NoDistributionPointsOptional", "rsa_ee", true, 1, {}, 1, kNoCode, nullptr},
    {"DamagedExtension", "crlq_damaged", true, 0, {}, 0, X509_V_ERR_ONLINE_CRL_NO_DIST_POINTS, nullptr},
    {"HttpOnly", "crlq_http_only", true, 0, {}, 0, X509_V_ERR_UNABLE_TO_GET_CRL, nullptr},
    {"LdapWithoutPath", "crlq_ldap_no_path", true, 0, {}, 0, X509_V_ERR_UNABLE_TO_GET_CRL, nullptr},
    {"LdapUriOverLimit", "crlq_ldap_too_long", true, 0, {}, 0, X509_V_ERR_UNABLE_TO_GET_CRL, nullptr},
    {"RequestOverLimit", "crlq_request_too_long", true, 0, {}, 0, X509_V_ERR_UNABLE_TO_GET_CRL, nullptr},
    {"ElevenComponentsNoCode", "crlq_ldap_eleven", true, 0, {}, 0, kNoCode, nullptr},
    {"ElevenComponentsOptional", "crlq_ldap_eleven", true, 1, {}, 1, kNoCode, nullptr},
    {"OtherResult",
     "cdp_ldap",
     true,
     0,
     {Answer("1002", "0001")},
     0,
     X509_V_ERR_UNABLE_TO_GET_CRL,
     "CN=crl1,OU=ca,O=Test"},
    {"OtherStatus",
     "cdp_ldap",
     true,
     0,
     {Answer("1001", "0002")},
     0,
     X509_V_ERR_UNABLE_TO_GET_CRL,
     "CN=crl1,OU=ca,O=Test"},
    {"NoStatus",
     "cdp_ldap",
     true,
     0,
     {"<result>1001</result>"},
     0,
     X509_V_ERR_UNABLE_TO_GET_CRL,
     "CN=crl1,OU=ca,O=Test"},
    {"Garbage",
     "cdp_ldap",
     true,
     0,
     {"HTTP/1.1 500 Oops\r\n\r\n"},
     0,
     X509_V_ERR_UNABLE_TO_GET_CRL,
     "CN=crl1,OU=ca,O=Test"},
    {"NulBeforeStatus",
     "cdp_ldap",
     true,
     0,
     {std::string("<result>1001</result>\0<status>0001</status>", 43)},
     0,
     X509_V_ERR_UNABLE_TO_GET_CRL,
     "CN=crl1,OU=ca,O=Test"},
    {"HugeAnswer",
     "cdp_ldap",
     true,
     0,
     {kHugeAnswer},
     0,
     X509_V_ERR_UNABLE_TO_GET_CRL,
     "CN=crl1,OU=ca,O=Test"},
    {"ConnectionClosed", "cdp_ldap", true, 0, {}, 0, X509_V_ERR_UNABLE_TO_GET_CRL, "CN=crl1,OU=ca,O=Test"},
    {"GarbageOptional", "cdp_ldap", true, 1, {"garbage"}, 1, kNoCode, "CN=crl1,OU=ca,O=Test"},
};

class DirectTest : public ::testing::TestWithParam<DirectCase> {};

TEST_P(DirectTest, CheckRevocation) {
  const DirectCase& c = GetParam();
  const UniquePtr<X509> cert = PkiCert(std::string(c.cert) + ".der");
  ASSERT_NE(cert, nullptr);
  RevocationResponder responder(c.answers);
  // A negative handle means socketpair failed and no service thread runs, so the case stops here
  // rather than running against no service.
  ASSERT_GE(responder.handle(), 0);

  const UniquePtr<X509_STORE> store(X509_STORE_new());
  ASSERT_NE(store, nullptr);
  // Without the callbacks the check has no way to send. The NoCallbacks cases expect this as
  // X509_V_ERR_UNABLE_TO_GET_CRL, or as a pass when optional.
  if (c.transport) {
    ASSERT_EQ(X509_STORE_set_send_cb(store.get(), RevocationResponder::Send), 1);
    ASSERT_EQ(X509_STORE_set_recv_cb(store.get(), RevocationResponder::Recv), 1);
    ASSERT_EQ(X509_STORE_set_online_crl_handle(store.get(), responder.handle()), 1);
  }
  // Set in every case, with or without transport, because NoCallbacksOptional depends on it.
  ASSERT_EQ(X509_STORE_set_online_crl_optional(store.get(), c.optional), 1);
  const UniquePtr<X509_STORE_CTX> ctx(X509_STORE_CTX_new());
  ASSERT_EQ(X509_STORE_CTX_init(ctx.get(), store.get(), cert.get(), nullptr), 1);
  // The check is called without X509_verify_cert, so the chain it reads is built by hand: one
  // certificate at depth 0.
  STACK_OF(X509)* chain = sk_X509_new_null();
  ASSERT_GT(sk_X509_push(chain, cert.get()), 0);
  // X509_STORE_CTX_set0_verified_chain hands the stack to the context, which frees it with its
  // certificates. The extra reference keeps that release and the one by `cert` balanced.
  X509_up_ref(cert.get());
  X509_STORE_CTX_set0_verified_chain(ctx.get(), chain);
  // Without X509_V_FLAG_CRL_CHECK the check returns 1 at once without asking anything (see
  // FlagsDecideWhatIsChecked), so every case sets it.
  X509_STORE_CTX_set_flags(ctx.get(), X509_V_FLAG_CRL_CHECK);
  if (c.permissive) X509_STORE_CTX_set_verify_cb(ctx.get(), Permissive);

  EXPECT_EQ(check_revocation_use_local_LDAP(ctx.get()), c.want_return);
  EXPECT_EQ(X509_STORE_CTX_get_error(ctx.get()), c.want_error);
  // Only the single end certificate is checked, so any error is reported at depth 0 and, when
  // there is one, for that certificate.
  EXPECT_EQ(X509_STORE_CTX_get_error_depth(ctx.get()), 0);
  if (c.want_error != kNoCode) {
    EXPECT_EQ(X509_STORE_CTX_get_current_cert(ctx.get()), cert.get());
  }

  // requests() returns a copy taken under the responder's lock, so it can be read while the
  // service thread is still waiting for another frame.
  const std::vector<std::string> requests = responder.requests();
  if (c.want_dn == nullptr) {
    EXPECT_TRUE(requests.empty());
  } else {
    ASSERT_EQ(requests.size(), 1u);
    // The DN comes from the case, the serial from the command-line tool for the same certificate
    // file.
    EXPECT_EQ(requests[0], Request(c.want_dn, CliSerial(c.cert)));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DirectTest, ::testing::ValuesIn(kDirectCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DirectCheckTest, FlagsDecideWhatIsChecked) {
  const UniquePtr<X509> cert = PkiCert("cdp_ldap.der");
  const UniquePtr<X509_STORE> store(X509_STORE_new());
  const UniquePtr<X509_STORE_CTX> ctx(X509_STORE_CTX_new());
  // No chain has been set on this context, so the check sees an empty chain.
  ASSERT_EQ(X509_STORE_CTX_init(ctx.get(), store.get(), cert.get(), nullptr), 1);
  // No CRL-check flag: nothing to do, even without callbacks.
  EXPECT_EQ(check_revocation_use_local_LDAP(ctx.get()), 1);
  // Checking all of an empty chain.
  X509_STORE_CTX_set_flags(ctx.get(), X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
  EXPECT_EQ(check_revocation_use_local_LDAP(ctx.get()), 1);
  // The end certificate of an empty chain: none, so the query cannot be made.
  X509_VERIFY_PARAM_clear_flags(X509_STORE_CTX_get0_param(ctx.get()), X509_V_FLAG_CRL_CHECK_ALL);
  EXPECT_EQ(check_revocation_use_local_LDAP(ctx.get()), 0);
  EXPECT_EQ(X509_STORE_CTX_get_error(ctx.get()), X509_V_ERR_UNABLE_TO_GET_CRL);
  EXPECT_EQ(check_revocation_use_local_LDAP(nullptr), 0);
}

// --- Whole verifications through X509_verify_cert ---

struct Verification {
  // result is X509_verify_cert's return; error and depth are the context's error and its depth,
  // read before the context is cleaned up.
  int result;
  int error;
  int depth;
};

// Verifies `leaf` with `untrusted` against the trusted `root`, the online
// check selected on the store with `flags` (X509_V_FLAG_CRL_CHECK and more).
class VerifyTest : public ::testing::Test {
 protected:
  // Replaces any previous store, so a test can call it twice to start over without transport or
  // "optional" settings.
  void SetUpStore(const std::string& root, unsigned long flags) {
    store_.reset(X509_STORE_new());
    ASSERT_NE(store_, nullptr);
    const UniquePtr<X509> root_cert = PkiCert(root + ".der");
    ASSERT_EQ(X509_STORE_add_cert(store_.get(), root_cert.get()), 1);
    // smx::X509_STORE_set_flags with X509_V_FLAG_ONLINE_CRL installs
    // check_revocation_use_local_LDAP as the store's revocation check, while X509_V_FLAG_CRL_CHECK
    // reaches the verify parameters and the selector bit does not (see
    // SelectorNeverReachesThePackage).
    ASSERT_EQ(smx::X509_STORE_set_flags(store_.get(), flags | X509_V_FLAG_ONLINE_CRL), 1);
  }

  // Only the responder's handle is stored, so the responder must outlive every verification made
  // with this store.
  void SetTransport(const RevocationResponder& responder) {
    ASSERT_EQ(X509_STORE_set_send_cb(store_.get(), RevocationResponder::Send), 1);
    ASSERT_EQ(X509_STORE_set_recv_cb(store_.get(), RevocationResponder::Recv), 1);
    ASSERT_EQ(X509_STORE_set_online_crl_handle(store_.get(), responder.handle()), 1);
  }

  // Set up per verification: called with the context after its init.
  template <typename Adjust>
  Verification Verify(const std::string& leaf, const std::vector<std::string>& untrusted, Adjust adjust) {
    const UniquePtr<X509> cert = PkiCert(leaf + ".der");
    // The untrusted stack stays owned here while the context only refers to it. It is therefore
    // freed after X509_STORE_CTX_cleanup.
    STACK_OF(X509)* others = sk_X509_new_null();
    for (const std::string& name : untrusted) {
      UniquePtr<X509> other = PkiCert(name + ".der");
      EXPECT_GT(sk_X509_push(others, other.get()), 0);
      other.release();
    }
    const UniquePtr<X509_STORE_CTX> ctx(X509_STORE_CTX_new());
    EXPECT_EQ(X509_STORE_CTX_init(ctx.get(), store_.get(), cert.get(), others), 1);
    // Runs after init so that context settings made here apply to this verification over the
    // store's, as ContextSettingsOverrideTheStores relies on.
    adjust(ctx.get());
    Verification out{X509_verify_cert(ctx.get()), X509_STORE_CTX_get_error(ctx.get()),
                     X509_STORE_CTX_get_error_depth(ctx.get())};
    X509_STORE_CTX_cleanup(ctx.get());
    sk_X509_pop_free(others, X509_free);
    return out;
  }

  Verification Verify(const std::string& leaf, const std::vector<std::string>& untrusted) {
    // A verification with no per-context settings.
    return Verify(leaf, untrusted, [](X509_STORE_CTX*) {});
  }

  // Rebuilt by SetUpStore; StoreOwnRevocationCheckKeepsPrecedence resets it directly.
  UniquePtr<X509_STORE> store_;
};

// The DN that cdp_ldap's distribution point yields, the same as in the direct cases.
const std::string kLdapDn = "CN=crl1,OU=ca,O=Test";

struct VerifyCase {
  const char* name;
  std::vector<std::string> answers;
  bool transport;
  int optional;
  Verification want;
  // Whether exactly one request is expected. It is false only without transport, where nothing can
  // be sent.
  bool requested;
};

// Without X509_V_FLAG_CRL_CHECK_ALL only the end certificate is checked, so every failure is
// expected at depth 0 and at most one answer is used.
const VerifyCase kVerifyCases[] = {
    {"Good", {kGood}, true, 0, {1, X509_V_OK, 0}, true},
    {"Revoked", {kRevoked}, true, 0, {0, X509_V_ERR_CERT_REVOKED, 0}, true},
    {"Garbage", {"\x01\x02garbage"}, true, 0, {0, X509_V_ERR_UNABLE_TO_GET_CRL, 0}, true},
    {"GarbageOptional", {"\x01\x02garbage"}, true, 1, {1, X509_V_OK, 0}, true},
    {"NoCallbacks", {}, false, 0, {0, X509_V_ERR_UNABLE_TO_GET_CRL, 0}, false},
    {"NoCallbacksOptional", {}, false, 1, {1, X509_V_OK, 0}, false},
};

class VerifyCaseTest : public VerifyTest, public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(VerifyCaseTest, EndEntityWithLdapDistributionPoint) {
  const VerifyCase& c = GetParam();
  // cdp_ldap is verified with rsa_ca as untrusted and rsa_root as the trusted root.
  SetUpStore("rsa_root", X509_V_FLAG_CRL_CHECK);
  RevocationResponder responder(c.answers);
  if (c.transport) SetTransport(responder);
  // Set after SetUpStore, which replaces the store.
  ASSERT_EQ(X509_STORE_set_online_crl_optional(store_.get(), c.optional), 1);

  const Verification got = Verify("cdp_ldap", {"rsa_ca"});
  EXPECT_EQ(got.result, c.want.result);
  EXPECT_EQ(got.error, c.want.error);
  EXPECT_EQ(got.depth, c.want.depth);
  const std::vector<std::string> requests = responder.requests();
  if (c.requested) {
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], Request(kLdapDn, CliSerial("cdp_ldap")));
  } else {
    EXPECT_TRUE(requests.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, VerifyCaseTest, ::testing::ValuesIn(kVerifyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VerifyTest, SelectorNeverReachesThePackage) {
  // 0x10000 is the package's X509_V_FLAG_SUITEB_128_LOS_ONLY: had it reached
  // the parameters, Suite B would refuse this RSA chain.
  SetUpStore("rsa_root", X509_V_FLAG_CRL_CHECK);
  EXPECT_EQ(X509_VERIFY_PARAM_get_flags(X509_STORE_get0_param(store_.get())) & 0x10000, 0u);
  // Setting X509_V_FLAG_ONLINE_CRL installed the online check on the store. Clearing it takes the
  // check away again but leaves X509_V_FLAG_CRL_CHECK in the parameters.
  EXPECT_EQ(X509_STORE_get_check_revocation(store_.get()), check_revocation_use_local_LDAP);
  ASSERT_EQ(smx::X509_STORE_clear_flags(store_.get(), X509_V_FLAG_ONLINE_CRL), 1);
  EXPECT_EQ(X509_STORE_get_check_revocation(store_.get()), nullptr);
  EXPECT_NE(X509_VERIFY_PARAM_get_flags(X509_STORE_get0_param(store_.get())) & X509_V_FLAG_CRL_CHECK, 0u);
  // Back to the package's own check: no CRL in the store.
  EXPECT_EQ(Verify("cdp_ldap", {"rsa_ca"}).error, X509_V_ERR_UNABLE_TO_GET_CRL);
}

// A store-supplied revocation check that accepts everything, used only to see whether it survives
// the selector flag.
int OwnCheck(X509_STORE_CTX* /*ctx*/) { return 1; }

TEST_F(VerifyTest, StoreOwnRevocationCheckKeepsPrecedence) {
  store_.reset(X509_STORE_new());
  // Set before the selector. smx::X509_STORE_set_flags must not replace it, and clearing the
  // selector must not remove it, as the two checks below expect.
  X509_STORE_set_check_revocation(store_.get(), OwnCheck);
  ASSERT_EQ(smx::X509_STORE_set_flags(store_.get(), X509_V_FLAG_CRL_CHECK | X509_V_FLAG_ONLINE_CRL), 1);
  EXPECT_EQ(X509_STORE_get_check_revocation(store_.get()), OwnCheck);
  ASSERT_EQ(smx::X509_STORE_clear_flags(store_.get(), X509_V_FLAG_ONLINE_CRL), 1);
  EXPECT_EQ(X509_STORE_get_check_revocation(store_.get()), OwnCheck);
}

TEST_F(VerifyTest, WithoutCrlCheckFlagNothingIsAsked) {
  // With flags 0 the online check is still installed through X509_V_FLAG_ONLINE_CRL, but
  // X509_V_FLAG_CRL_CHECK is off. The revoking responder is therefore never asked, and
  // verification passes.
  SetUpStore("rsa_root", 0);
  RevocationResponder responder({kRevoked});
  SetTransport(responder);
  const Verification got = Verify("cdp_ldap", {"rsa_ca"});
  EXPECT_EQ(got.result, 1);
  EXPECT_TRUE(responder.requests().empty());
}

// With X509_V_FLAG_CRL_CHECK_ALL one request goes out per certificate. They go in depth order from
// the end entity (0) to the trusted root (2), each with that certificate's own DN and serial.
TEST_F(VerifyTest, CheckAllAsksForEveryCertificateOfTheChain) {
  SetUpStore("crlq_root", X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
  RevocationResponder responder({kGood, kGood, kGood});
  SetTransport(responder);
  const Verification got = Verify("crlq_ee", {"crlq_ca"});
  EXPECT_EQ(got.result, 1);
  EXPECT_EQ(got.error, X509_V_OK);
  const std::vector<std::string> want = {Request("CN=ee crl,O=Test", CliSerial("crlq_ee")),
                                         Request("CN=ca crl,O=Test", CliSerial("crlq_ca")),
                                         Request("CN=root crl,O=Test", CliSerial("crlq_root"))};
  EXPECT_EQ(responder.requests(), want);
}

// The second answer revokes crlq_ca at depth 1 and the check stops there, so the root is never
// asked and only two requests are recorded.
TEST_F(VerifyTest, CheckAllReportsTheRevokedCertificatesDepth) {
  SetUpStore("crlq_root", X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
  RevocationResponder responder({kGood, kRevoked});
  SetTransport(responder);
  const Verification got = Verify("crlq_ee", {"crlq_ca"});
  EXPECT_EQ(got.result, 0);
  EXPECT_EQ(got.error, X509_V_ERR_CERT_REVOKED);
  EXPECT_EQ(got.depth, 1);
  EXPECT_EQ(responder.requests().size(), 2u);
}

// The end entity cdp_ldap passes on the one good answer. Then rsa_ca at depth 1 has no
// distribution points, which fails the check-all verification.
TEST_F(VerifyTest, CheckAllFailsOnACertificateWithoutDistributionPoints) {
  SetUpStore("rsa_root", X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
  RevocationResponder responder({kGood});
  SetTransport(responder);
  const Verification got = Verify("cdp_ldap", {"rsa_ca"});
  EXPECT_EQ(got.result, 0);
  EXPECT_EQ(got.error, X509_V_ERR_ONLINE_CRL_NO_DIST_POINTS);
  EXPECT_EQ(got.depth, 1);
}

// Without X509_V_FLAG_CRL_CHECK_ALL, missing distribution points on the end entity alone fail
// verification before any request is sent.
TEST_F(VerifyTest, EndEntityWithoutDistributionPoints) {
  SetUpStore("rsa_root", X509_V_FLAG_CRL_CHECK);
  RevocationResponder responder({kGood});
  SetTransport(responder);
  const Verification got = Verify("rsa_ee", {"rsa_ca"});
  EXPECT_EQ(got.result, 0);
  EXPECT_EQ(got.error, X509_V_ERR_ONLINE_CRL_NO_DIST_POINTS);
  EXPECT_TRUE(responder.requests().empty());
}

TEST_F(VerifyTest, DamagedDistributionPointsStopChainBuildingFirst) {
  // OpenSSL 3.0 marks a certificate whose extension does not decode as
  // invalid and finds no issuer for it, before any revocation check runs.
  SetUpStore("rsa_root", X509_V_FLAG_CRL_CHECK);
  RevocationResponder responder({kGood});
  SetTransport(responder);
  const Verification got = Verify("crlq_damaged", {"rsa_ca"});
  EXPECT_EQ(got.result, 0);
  EXPECT_EQ(got.error, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
  EXPECT_TRUE(responder.requests().empty());
}

// The store points at a revoking service and the context at a good one. The pass and the untouched
// store_service show that the context's handle wins.
TEST_F(VerifyTest, ContextSettingsOverrideTheStores) {
  SetUpStore("rsa_root", X509_V_FLAG_CRL_CHECK);
  RevocationResponder store_service({kRevoked});
  RevocationResponder context_service({kGood});
  SetTransport(store_service);
  const Verification got = Verify("cdp_ldap", {"rsa_ca"}, [&](X509_STORE_CTX* ctx) {
    EXPECT_EQ(X509_STORE_CTX_set_online_crl_handle(ctx, context_service.handle()), 1);
  });
  EXPECT_EQ(got.result, 1);
  EXPECT_TRUE(store_service.requests().empty());
  EXPECT_EQ(context_service.requests().size(), 1u);

  // A context with its own callbacks and "optional", over a store with none.
  SetUpStore("rsa_root", X509_V_FLAG_CRL_CHECK);
  RevocationResponder garbage_service({"garbage"});
  const Verification optional = Verify("cdp_ldap", {"rsa_ca"}, [&](X509_STORE_CTX* ctx) {
    EXPECT_EQ(X509_STORE_CTX_set_send_cb(ctx, RevocationResponder::Send), 1);
    EXPECT_EQ(X509_STORE_CTX_set_recv_cb(ctx, RevocationResponder::Recv), 1);
    EXPECT_EQ(X509_STORE_CTX_set_online_crl_handle(ctx, garbage_service.handle()), 1);
    EXPECT_EQ(X509_STORE_CTX_set_online_crl_optional(ctx, 1), 1);
  });
  // Passes on a garbage answer through the context's "optional". The single recorded request shows
  // the context's callbacks and handle carried the exchange.
  EXPECT_EQ(optional.result, 1);
  EXPECT_EQ(garbage_service.requests().size(), 1u);
}

// Each setter called here, and smx::X509_STORE_set_flags and clear_flags, return 0 for a null
// store or context.
TEST(SettersTest, NullArguments) {
  EXPECT_EQ(X509_STORE_set_send_cb(nullptr, RevocationResponder::Send), 0);
  EXPECT_EQ(X509_STORE_set_recv_cb(nullptr, RevocationResponder::Recv), 0);
  EXPECT_EQ(X509_STORE_CTX_set_send_cb(nullptr, RevocationResponder::Send), 0);
  EXPECT_EQ(X509_STORE_CTX_set_recv_cb(nullptr, RevocationResponder::Recv), 0);
  EXPECT_EQ(X509_STORE_set_online_crl_handle(nullptr, 3), 0);
  EXPECT_EQ(X509_STORE_CTX_set_online_crl_optional(nullptr, 1), 0);
  EXPECT_EQ(smx::X509_STORE_set_flags(nullptr, X509_V_FLAG_ONLINE_CRL), 0);
  EXPECT_EQ(smx::X509_STORE_clear_flags(nullptr, X509_V_FLAG_ONLINE_CRL), 0);
}

}  // namespace
}  // namespace smx::test
