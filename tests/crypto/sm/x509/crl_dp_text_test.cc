// Texts of CRL distribution points: directory names against the openssl
// command line's RFC 4514 form of the same certificate subject, general
// names of each kind, the length limits, and the flat functions' arguments.
#include "crypto/sm/x509/crl_dp_text.h"

#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "crypto/sm/common/unique_ptr.h"
#include "tests/support/openssl_fixtures.h"

namespace smx::test {
namespace {

// Deleter for a GENERAL_NAMES stack. GENERAL_NAMES_free also frees every name the stack holds,
// which NamesOf relies on after releasing each part into it.
struct FreeGeneralNames {
  void operator()(GENERAL_NAMES* p) const { GENERAL_NAMES_free(p); }
};
// Deleter for one GENERAL_NAME, together with the value set into it.
struct FreeGeneralName {
  void operator()(GENERAL_NAME* p) const { GENERAL_NAME_free(p); }
};
// Deleter for a DIST_POINT_NAME, which also frees the full name moved into it in DpTest.
struct FreeDistPointName {
  void operator()(DIST_POINT_NAME* p) const { DIST_POINT_NAME_free(p); }
};
using GeneralNamesPtr = std::unique_ptr<GENERAL_NAMES, FreeGeneralNames>;
using GeneralNamePtr = std::unique_ptr<GENERAL_NAME, FreeGeneralName>;

// What a flat function gave.
struct Text {
  // The function's return value; in the tests below, 1 means success, 0 a refused input and -1 bad
  // arguments.
  int result = 0;
  std::optional<std::string> text;  // nothing: *text was NULL
  // What the call wrote to *len; it stays -1 if the call never wrote it.
  int len = -1;
};

template <typename Fn, typename Input>
Text Call(Fn fn, const Input* input) {
  // out and len start at values no function should leave behind, so a NULL text or a zero length
  // afterwards was written by the call.
  char* out = reinterpret_cast<char*>(1);
  int len = -1;
  Text got;
  got.result = fn(input, &out, &len);
  got.len = len;
  if (out != nullptr) {
    // The text is taken as len bytes, so an embedded NUL would stay in it, and the byte at
    // out[len] must still be the terminator. The buffer is released with OPENSSL_free, so the
    // functions must allocate it with OpenSSL's allocator.
    got.text = std::string(out, static_cast<size_t>(len));
    EXPECT_EQ(out[len], '\0');
    OPENSSL_free(out);
  }
  return got;
}

void ExpectText(const Text& got, const std::string& want) {
  // Success means result 1 and a text of exactly want, with len equal to its size.
  EXPECT_EQ(got.result, 1);
  ASSERT_TRUE(got.text.has_value());
  EXPECT_EQ(*got.text, want);
  EXPECT_EQ(got.len, static_cast<int>(want.size()));
}

void ExpectNoText(const Text& got, int result) {
  // A failure must return result, write NULL to the text and write 0 to the length.
  EXPECT_EQ(got.result, result);
  EXPECT_FALSE(got.text.has_value());
  EXPECT_EQ(got.len, 0);
}

// --- Directory names against `openssl x509 -nameopt RFC2253,-esc_msb` ---

struct SubjectCase {
  const char* name;
  // In openssl req -subj syntax a slash starts each entry and a backslash escapes the next
  // character, so "A\, Inc." is one value holding a comma.
  const char* subj;  // `openssl req -subj` syntax
};

// The cases cover values that need RFC 4514 escaping, raw UTF-8 bytes, and an attribute type given
// only by its OID. The expected text comes from openssl, not from this table.
constexpr SubjectCase kSubjectCases[] = {
    {"Plain", "/C=CN/O=Example Bank/OU=CRL/CN=crl1"},
    {"CommaLessAmpersand", "/C=CN/O=A\\, Inc. <x> & y/CN=crl1"},
    {"LeadingHashPlusSemicolonQuoteBackslash", "/OU=#lead\\+plus;semi\"q\\\\b/CN=c"},
    {"LeadingAndTrailingSpace", "/CN= both ends /O=x"},
    {"Utf8", "/C=CN/O=\xe4\xb8\xad\xe6\x96\x87\xe9\x93\xb6\xe8\xa1\x8c/CN=crl"},
    {"UnknownType", "/1.2.3.4.5=v/CN=c"},
};

class SubjectTest : public ::testing::TestWithParam<SubjectCase> {};

TEST_P(SubjectTest, MatchesOpensslRfc4514Form) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  std::string log;
  // Makes a one-day self-signed certificate with an unencrypted P-256 key. -utf8 has req read the
  // subject as UTF-8, so the Utf8 case keeps its multi-byte characters.
  ASSERT_TRUE(RunOpenssl(
      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
       dir.File("k.pem"), "-out", dir.File("c.pem"), "-subj", GetParam().subj, "-utf8", "-days", "1"},
      &log))
      << log;
  // RFC2253 prints the entries last first, so Plain becomes CN=crl1,OU=CRL,O=Example Bank,C=CN.
  // -esc_msb switches off escaping of bytes above 127, so UTF-8 comes out unchanged.
  ASSERT_TRUE(RunOpenssl({"x509", "-in", dir.File("c.pem"), "-noout", "-subject", "-nameopt",
                          "RFC2253,-esc_msb", "-out", dir.File("subject.txt")},
                         &log))
      << log;
  const std::optional<std::vector<uint8_t>> printed = ReadFileBytes(dir.File("subject.txt"));
  ASSERT_TRUE(printed.has_value());
  std::string want(printed->begin(), printed->end());
  ASSERT_TRUE(want.starts_with("subject=") && want.ends_with("\n")) << want;
  // Drops the 8 characters of "subject=" and the final newline, hence size minus 9.
  want = want.substr(8, want.size() - 9);

  const std::unique_ptr<BIO, Deleter<BIO>> bio(BIO_new_file(dir.File("c.pem").c_str(), "r"));
  ASSERT_NE(bio, nullptr);
  const UniquePtr<X509> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  ASSERT_NE(cert, nullptr);
  // GetX509Name must match openssl's text byte for byte, in the same reversed order.
  ExpectText(Call(GetX509Name, X509_get_subject_name(cert.get())), want);
}

INSTANTIATE_TEST_SUITE_P(Cases, SubjectTest, ::testing::ValuesIn(kSubjectCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Names built in memory: limits and kinds ---

// A name of `count` entries "O=<value_len times 'v'>", UTF8String values
// (no length bound of the attribute type applies).
UniquePtr<X509_NAME> NameOf(size_t count, size_t value_len) {
  // Each entry goes at the end (loc -1) in an RDN of its own (set 0).
  UniquePtr<X509_NAME> name(X509_NAME_new());
  const std::string value(value_len, 'v');
  for (size_t i = 0; i < count; ++i) {
    EXPECT_EQ(X509_NAME_add_entry_by_txt(name.get(), "O", V_ASN1_UTF8STRING,
                                         reinterpret_cast<const unsigned char*>(value.data()),
                                         static_cast<int>(value.size()), -1, 0),
              1);
  }
  return name;
}

TEST(NameTextTest, LimitIs1024Characters) {
  // Nine entries "O=" + 100 characters, each with its comma, then a common
  // name (written first) that makes the text exactly 1024 characters long.
  UniquePtr<X509_NAME> fits(NameOf(9, 100));
  // Each O entry prints as "O=", 100 characters and its comma, 103 characters in all. The common
  // name needs "CN=". So 1024 - 927 - 3 = 94 characters of 'w' make exactly 1024.
  const std::string tail(1024 - 9 * 103 - 3, 'w');
  ASSERT_EQ(X509_NAME_add_entry_by_txt(fits.get(), "CN", V_ASN1_UTF8STRING,
                                       reinterpret_cast<const unsigned char*>(tail.data()),
                                       static_cast<int>(tail.size()), -1, 0),
            1);
  const Text got = Call(GetX509Name, fits.get());
  ASSERT_EQ(got.result, 1);
  EXPECT_EQ(got.len, 1024);
  EXPECT_TRUE(got.text->starts_with("CN=ww"));

  // One character more, 1025 in all, must be refused with result 0 and no partial text.
  const std::string over = tail + "w";
  UniquePtr<X509_NAME> too_long(NameOf(9, 100));
  ASSERT_EQ(X509_NAME_add_entry_by_txt(too_long.get(), "CN", V_ASN1_UTF8STRING,
                                       reinterpret_cast<const unsigned char*>(over.data()),
                                       static_cast<int>(over.size()), -1, 0),
            1);
  ExpectNoText(Call(GetX509Name, too_long.get()), 0);
  // A single value of 100000 characters is far over the limit. So are 5000 entries of "O=v", which
  // come to 19999 characters with their commas.
  ExpectNoText(Call(GetX509Name, NameOf(1, 100000).get()), 0);
  ExpectNoText(Call(GetX509Name, NameOf(5000, 1).get()), 0);
}

TEST(NameTextTest, EmptyNameAndControlCharacters) {
  // An empty name is refused with 0 rather than printed as an empty text.
  ExpectNoText(Call(GetX509Name, NameOf(0, 0).get()), 0);
  UniquePtr<X509_NAME> name(X509_NAME_new());
  // NUL and 0x1F are written as a backslash and two upper-case hex digits.
  static constexpr unsigned char kValue[] = {'a', 0x00, 'b', 0x1f, 'c'};
  ASSERT_EQ(X509_NAME_add_entry_by_txt(name.get(), "CN", V_ASN1_UTF8STRING, kValue, sizeof(kValue), -1, 0),
            1);
  ExpectText(Call(GetX509Name, name.get()), "CN=a\\00b\\1Fc");
}

TEST(NameTextTest, ValueThatIsNoTextFails) {
  // A BMPString of odd length does not convert to UTF-8 (nor does the
  // library accept one when adding an entry, so it is made odd afterwards).
  UniquePtr<X509_NAME> name(NameOf(1, 3));
  // The entry's data is the name's own string, so retyping it changes the name. Its three bytes
  // are no whole number of two-byte BMP characters.
  ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name.get(), 0));
  ASSERT_NE(value, nullptr);
  value->type = V_ASN1_BMPSTRING;
  ExpectNoText(Call(GetX509Name, name.get()), 0);
}

// A GeneralName of IA5String form: GEN_URI or GEN_EMAIL.
GeneralNamePtr Ia5Name(int type, const std::string& text) {
  GeneralNamePtr name(GENERAL_NAME_new());
  // GENERAL_NAME_set0_value hands value to name, so freeing name frees it too.
  ASN1_IA5STRING* value = ASN1_IA5STRING_new();
  EXPECT_EQ(ASN1_STRING_set(value, text.data(), static_cast<int>(text.size())), 1);
  GENERAL_NAME_set0_value(name.get(), type, value);
  return name;
}

GeneralNamePtr Uri(const std::string& text) { return Ia5Name(GEN_URI, text); }
GeneralNamePtr Email(const std::string& text) { return Ia5Name(GEN_EMAIL, text); }

GeneralNamePtr DirName(UniquePtr<X509_NAME> dn) {
  GeneralNamePtr name(GENERAL_NAME_new());
  // The name is released because set0 takes ownership; GENERAL_NAME_free then frees the X509_NAME.
  GENERAL_NAME_set0_value(name.get(), GEN_DIRNAME, dn.release());
  return name;
}

struct UriCase {
  const char* name;
  std::string uri;
  // An empty string, unlike nothing, means success with an empty text.
  std::optional<std::string> want;  // nothing: 0
};

const UriCase kUriCases[] = {
    {"Ldap", "ldap://h/CN=crl1,O=x?certificateRevocationList",
     "ldap://h/CN=crl1,O=x?certificateRevocationList"},
    {"LdapsPrefixCounts", "ldaps://h/CN=x", "ldaps://h/CN=x"},
    {"Http", "http://crl.example.com/ca.crl", ""},
    {"UpperCaseScheme", "LDAP://h/CN=x", ""},
    {"Empty", "", ""},
    {"LdapOf1024", "ldap://h/" + std::string(1024 - 9, 'x'), "ldap://h/" + std::string(1024 - 9, 'x')},
    {"LdapOf1025", "ldap://h/" + std::string(1025 - 9, 'x'), std::nullopt},
    {"HttpOf1025", "http://h/" + std::string(1025 - 9, 'x'), std::nullopt},
    {"NulInside", std::string("ldap://h/CN=a\0,O=b", 18), std::nullopt},
};

class UriTest : public ::testing::TestWithParam<UriCase> {};

TEST_P(UriTest, GetGeneralName) {
  const UriCase& c = GetParam();
  const GeneralNamePtr name = Uri(c.uri);
  if (c.want) {
    ExpectText(Call(GetGeneralName, name.get()), *c.want);
  } else {
    ExpectNoText(Call(GetGeneralName, name.get()), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, UriTest, ::testing::ValuesIn(kUriCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GeneralNameTest, OtherKinds) {
  ExpectText(Call(GetGeneralName, Email("crl@example.com").get()), "");
  // A directory name prints as GetX509Name prints it, and an empty one fails the same way. An
  // email gives an empty text.
  ExpectText(Call(GetGeneralName, DirName(NameOf(2, 1)).get()), "O=v,O=v");
  ExpectNoText(Call(GetGeneralName, DirName(NameOf(0, 0)).get()), 0);
}

GeneralNamesPtr NamesOf(std::vector<GeneralNamePtr> parts) {
  GeneralNamesPtr names(GENERAL_NAMES_new());
  // Each part is released into the stack, which then owns it. Push returns the new count, so a
  // failed push shows as 0.
  for (GeneralNamePtr& part : parts) EXPECT_GT(sk_GENERAL_NAME_push(names.get(), part.release()), 0);
  return names;
}

TEST(GeneralNamesTest, ConcatenatedWithoutSeparator) {
  std::vector<GeneralNamePtr> parts;
  parts.push_back(Uri("http://h/x.crl"));
  parts.push_back(Uri("ldap://h/CN=a"));
  parts.push_back(Email("e@x"));
  parts.push_back(DirName(NameOf(1, 2)));
  ExpectText(Call(GetGeneralNames, NamesOf(std::move(parts)).get()), "ldap://h/CN=aO=vv");
  ExpectText(Call(GetGeneralNames, NamesOf({}).get()), "");
}

TEST(GeneralNamesTest, LimitIs5118Characters) {
  const auto ldap = [](size_t len) { return Uri("ldap://" + std::string(len - 7, 'x')); };
  std::vector<GeneralNamePtr> fits;
  for (int i = 0; i < 4; ++i) fits.push_back(ldap(1024));
  // Four names of 1024 characters and one of 1022 make exactly 5118.
  fits.push_back(ldap(5118 - 4 * 1024));
  const Text got = Call(GetGeneralNames, NamesOf(std::move(fits)).get());
  EXPECT_EQ(got.result, 1);
  EXPECT_EQ(got.len, 5118);

  std::vector<GeneralNamePtr> over;
  for (int i = 0; i < 4; ++i) over.push_back(ldap(1024));
  // Here the last name is 1023 characters, so the sum is 5119 and is refused, although each name
  // is within its own limit.
  over.push_back(ldap(5119 - 4 * 1024));
  ExpectNoText(Call(GetGeneralNames, NamesOf(std::move(over)).get()), 0);
}

TEST(GeneralNamesTest, StopsAtFailingName) {
  std::vector<GeneralNamePtr> parts;
  parts.push_back(Uri("ldap://h/CN=a"));
  // The middle URI is 2009 characters, over the 1024 limit for one name. The whole list fails with
  // no partial text even though the first name succeeded.
  parts.push_back(Uri("ldap://h/" + std::string(2000, 'x')));
  parts.push_back(Uri("ldap://h/CN=b"));
  ExpectNoText(Call(GetGeneralNames, NamesOf(std::move(parts)).get()), 0);
}

TEST(DpTest, FullNameAndRelativeName) {
  std::unique_ptr<DIST_POINT_NAME, FreeDistPointName> full(DIST_POINT_NAME_new());
  // Type 0 holds a full name, a GENERAL_NAMES stack, whose text is what GetGeneralNames gives.
  full->type = 0;
  std::vector<GeneralNamePtr> parts;
  parts.push_back(Uri("ldap://h/CN=a"));
  // The stack is released into the DIST_POINT_NAME, which frees it.
  full->name.fullname = NamesOf(std::move(parts)).release();
  ExpectText(Call(GetDP, full.get()), "ldap://h/CN=a");

  std::unique_ptr<DIST_POINT_NAME, FreeDistPointName> relative(DIST_POINT_NAME_new());
  // Type 1 holds a relative name; this empty one is refused with 0.
  relative->type = 1;
  relative->name.relativename = sk_X509_NAME_ENTRY_new_null();
  ExpectNoText(Call(GetDP, relative.get()), 0);
}

TEST(FlatArgumentsTest, NullGivesMinusOne) {
  char* text = nullptr;
  int len = 0;
  const GeneralNamePtr name = Uri("ldap://h/CN=a");
  // A NULL input or a NULL output pointer gives -1, and none of these calls writes to text.
  EXPECT_EQ(GetDP(nullptr, &text, &len), -1);
  EXPECT_EQ(GetGeneralNames(nullptr, &text, &len), -1);
  EXPECT_EQ(GetGeneralName(nullptr, &text, &len), -1);
  EXPECT_EQ(GetX509Name(nullptr, &text, &len), -1);
  EXPECT_EQ(GetGeneralName(name.get(), nullptr, &len), -1);
  EXPECT_EQ(GetGeneralName(name.get(), &text, nullptr), -1);
  EXPECT_EQ(text, nullptr);
}

TEST(FreeLdapUrlArrayTest, FreesAndClearsEveryEntry) {
  // The array has 128 slots. Filling the first, a middle and the last slot checks that every slot
  // is freed and set to NULL; a NULL array is accepted too.
  char* urls[128] = {};
  const GeneralNamePtr name = Uri("ldap://h/CN=a");
  int len = 0;
  for (int i : {0, 5, 127}) ASSERT_EQ(GetGeneralName(name.get(), &urls[i], &len), 1);
  FreeLdapURLArray(urls);
  for (char* url : urls) EXPECT_EQ(url, nullptr);
  FreeLdapURLArray(nullptr);
}

}  // namespace
}  // namespace smx::test
