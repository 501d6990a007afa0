// The texts of the online revocation query: the request, the answer, the
// marker search, the DN taken from an LDAP URL and the DN component reversal.
// Expected texts are written out by hand from the exchange's fixed format.
#include "crypto/sm/x509/crl_query_text.h"

#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include <optional>
#include <string>
#include <vector>

namespace smx::test {
namespace {

using online_crl::Answer;

// One Get_SpecifiedStrFromStrData case.
struct BetweenCase {
  const char* name;
  const char* data;  // nullptr: a NULL argument
  const char* start;
  const char* end;
  const char* want;  // nullptr: -1
};

// The result is the text after the first start marker, up to the first end marker after it. End
// markers before the start are skipped. The end search begins after the whole start marker, so in
// "<a>" the "a>" inside it does not count. An empty start marker is refused.
constexpr BetweenCase kBetweenCases[] = {
    {"Simple", "<a>x</a>", "<a>", "</a>", "x"},
    {"Empty", "<a></a>", "<a>", "</a>", ""},
    {"FirstStartNextEnd", "</a><a>one</a><a>two</a>", "<a>", "</a>", "one"},
    {"EndBeforeStartIgnored", "</a>zz<a>q</a>", "<a>", "</a>", "q"},
    {"NoStart", "x</a>", "<a>", "</a>", nullptr},
    {"NoEnd", "<a>x", "<a>", "</a>", nullptr},
    {"EndOnlyBeforeStart", "</a><a>x", "<a>", "</a>", nullptr},
    {"MarkersOverlapNotShared", "<a>", "<a>", "a>", nullptr},
    {"EmptyStartMarker", "<a>x</a>", "", "</a>", nullptr},
    {"NullData", nullptr, "<a>", "</a>", nullptr},
};

class BetweenTest : public ::testing::TestWithParam<BetweenCase> {};

TEST_P(BetweenTest, GetSpecifiedStrFromStrData) {
  const BetweenCase& c = GetParam();
  // out starts non-null, so the NULL expected on failure was written by the call.
  char* out = reinterpret_cast<char*>(1);
  // Unlike the flat functions of the distribution point texts, this one returns 0 on success and
  // -1 on failure.
  const int result = Get_SpecifiedStrFromStrData(c.data, c.start, c.end, &out);
  if (c.want == nullptr) {
    EXPECT_EQ(result, -1);
    EXPECT_EQ(out, nullptr);
    return;
  }
  ASSERT_EQ(result, 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::string(out), c.want);
  // The result is allocated with OpenSSL's allocator.
  OPENSSL_free(out);
}

INSTANTIATE_TEST_SUITE_P(Cases, BetweenTest, ::testing::ValuesIn(kBetweenCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A NULL start marker, a NULL end marker and a NULL output pointer each give -1.
TEST(BetweenNullTest, NullMarkersAndOutput) {
  char* out = nullptr;
  EXPECT_EQ(Get_SpecifiedStrFromStrData("<a>x</a>", nullptr, "</a>", &out), -1);
  EXPECT_EQ(Get_SpecifiedStrFromStrData("<a>x</a>", "<a>", nullptr, &out), -1);
  EXPECT_EQ(Get_SpecifiedStrFromStrData("<a>x</a>", "<a>", "</a>", nullptr), -1);
}

struct ReverseCase {
  const char* name;
  std::string dn;
  // Nothing means the DN is refused with -1 and must be left as it was.
  std::optional<std::string> want;  // nothing: -1 and unchanged
};

// Gives count parts of each_len copies of a, b, c and so on, joined by commas: Parts(3, 2) is
// "aa,bb,cc".
std::string Parts(size_t count, size_t each_len) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    if (i != 0) out += ',';
    out += std::string(each_len, static_cast<char>('a' + i % 26));
  }
  return out;
}

std::string Repeat(const std::string& unit, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += unit;
  return out;
}

// The DN is split at commas not escaped by a backslash, and spaces and empty parts are kept:
// "a,,b," is a, empty, b, empty, reversed to ",b,,a". An escaped backslash leaves the comma after
// it free to separate. At most 10 parts of at most 511 characters each are accepted. 600 commas
// make 601 parts, and "O=" with 300 escaped commas is one part of 602 characters; both are
// refused. "O=" plus 254 escaped commas plus "x" is exactly 511 and fits.
const ReverseCase kReverseCases[] = {
    {"ThreeParts", "a,b,c", "c,b,a"},
    {"LdapOrder", "C=CN,O=Example,OU=CRL,CN=crl1", "CN=crl1,OU=CRL,O=Example,C=CN"},
    {"OnePart", "CN=x", "CN=x"},
    {"EmptyText", "", ""},
    {"EmptyParts", "a,,b,", ",b,,a"},
    {"SpacesKept", "a , b", " b,a "},
    {"EscapedCommaStaysInValue", "O=A\\, Inc.,C=CN", "C=CN,O=A\\, Inc."},
    {"EscapedBackslashThenSeparator", "O=x\\\\,C=CN", "C=CN,O=x\\\\"},
    {"TrailingBackslash", "a,b\\", "b\\,a"},
    {"TenParts", Parts(10, 3), "jjj,iii,hhh,ggg,fff,eee,ddd,ccc,bbb,aaa"},
    {"ElevenParts", Parts(11, 1), std::nullopt},
    {"PartsOf511", Parts(2, 511), std::string(511, 'b') + "," + std::string(511, 'a')},
    {"PartOf512", Parts(2, 512), std::nullopt},
    {"ManyCommas", "O=" + std::string(600, ','), std::nullopt},
    {"LongEscapedValue", "C=CN,O=" + Repeat("\\,", 300), std::nullopt},
    {"EscapedValueOf511", "C=CN,O=" + Repeat("\\,", 254) + "x", "O=" + Repeat("\\,", 254) + "x,C=CN"},
};

class ReverseTest : public ::testing::TestWithParam<ReverseCase> {};

TEST_P(ReverseTest, X509ReverseCrlDnOrder) {
  const ReverseCase& c = GetParam();
  // The DN is reversed in place in a NUL-terminated copy, and the reversed text keeps the input's
  // length.
  std::vector<char> buffer(c.dn.begin(), c.dn.end());
  buffer.push_back('\0');
  const int result = X509_Reverse_CRLDN_Order(buffer.data());
  if (!c.want) {
    EXPECT_EQ(result, -1);
    EXPECT_EQ(std::string(buffer.data()), c.dn) << "a refused DN is left as it was";
    return;
  }
  EXPECT_EQ(result, 0);
  EXPECT_EQ(std::string(buffer.data()), *c.want);
  EXPECT_EQ(buffer.size(), c.dn.size() + 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReverseTest, ::testing::ValuesIn(kReverseCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReverseNullTest, Null) { EXPECT_EQ(X509_Reverse_CRLDN_Order(nullptr), -1); }

struct ResponseCase {
  const char* name;
  std::string text;
  Answer want;
};

// <result> must hold exactly 1001, and <status> must hold 0000 (revoked) or 0001 (good). Either
// order works, with or without an enclosing element. Anything else is malformed, as is a text with
// a NUL anywhere or one longer than kMaxResponseLen. The two elements take 42 characters, so
// adding kMaxResponseLen - 42 spaces gives the largest length accepted.
const ResponseCase kResponseCases[] = {
    {"Revoked", "<response><result>1001</result><status>0000</status></response>", Answer::kRevoked},
    {"Good", "<response><result>1001</result><status>0001</status></response>", Answer::kGood},
    {"BareMarkers", "<result>1001</result><status>0001</status>", Answer::kGood},
    {"StatusFirst", "<status>0000</status><result>1001</result>", Answer::kRevoked},
    {"OtherResult", "<result>1002</result><status>0000</status>", Answer::kMalformed},
    {"ResultWithSpace", "<result> 1001</result><status>0000</status>", Answer::kMalformed},
    {"NoResult", "<status>0000</status>", Answer::kMalformed},
    {"UnclosedResult", "<result>1001<status>0000</status>", Answer::kMalformed},
    {"NoStatus", "<result>1001</result>", Answer::kMalformed},
    {"UnclosedStatus", "<result>1001</result><status>0000", Answer::kMalformed},
    {"OtherStatus", "<result>1001</result><status>0002</status>", Answer::kMalformed},
    {"EmptyStatus", "<result>1001</result><status></status>", Answer::kMalformed},
    {"Empty", "", Answer::kMalformed},
    {"Garbage", "HTTP/1.1 500 Internal Server Error\r\n\r\n", Answer::kMalformed},
    {"NulBeforeStatus", std::string("<result>1001</result>\0<status>0000</status>", 43), Answer::kMalformed},
    {"NulAfterEverything", std::string("<result>1001</result><status>0001</status>\0", 43),
     Answer::kMalformed},
    {"Oversized",
     "<result>1001</result><status>0001</status>" + std::string(online_crl::kMaxResponseLen, ' '),
     Answer::kMalformed},
    {"LargestAccepted",
     "<result>1001</result><status>0001</status>" + std::string(online_crl::kMaxResponseLen - 42, ' '),
     Answer::kGood},
};

class ResponseTest : public ::testing::TestWithParam<ResponseCase> {};

TEST_P(ResponseTest, ParseResponse) {
  EXPECT_EQ(online_crl::ParseResponse(GetParam().text), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(Cases, ResponseTest, ::testing::ValuesIn(kResponseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The fixed frame around the two texts, written out.
std::string Request(const std::string& crldpn, const std::string& sn) {
  return "<request><head><type>3001</type></head><body><crldpn>" + crldpn + "</crldpn><sn>" + sn +
         "</sn></body></request>";
}

// The frame's own length: 1023 less this is the longest name that fits.
constexpr size_t kFrameLen = 88;

struct RequestCase {
  const char* name;
  std::string crldpn;
  std::string sn;
  std::optional<std::string> want;
};

// Names are XML-escaped before the limit is judged: 200 ampersands become 200 "&amp;", 1000
// characters, which with the frame pass 1023. The serials here hold no XML specials.
const RequestCase kRequestCases[] = {
    {"Plain", "CN=crl1,O=Example,C=CN", "1A2B", Request("CN=crl1,O=Example,C=CN", "1A2B")},
    {"XmlSpecialsEscaped", "CN=a<b>&\"'", "-01", Request("CN=a&lt;b&gt;&amp;&quot;&apos;", "-01")},
    {"InjectionStaysText", "x</crldpn><sn>00</sn>", "1",
     Request("x&lt;/crldpn&gt;&lt;sn&gt;00&lt;/sn&gt;", "1")},
    {"LongestThatFits", std::string(1023 - kFrameLen - 2, 'n'), "AB",
     Request(std::string(1023 - kFrameLen - 2, 'n'), "AB")},
    {"OneTooLong", std::string(1023 - kFrameLen - 1, 'n'), "AB", std::nullopt},
    {"EscapingPushesOver", std::string(200, '&'), "AB", std::nullopt},
    {"HugeName", std::string(100000, 'n'), "AB", std::nullopt},
};

class RequestTest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(RequestTest, FormatRequest) {
  const RequestCase& c = GetParam();
  // Checks the frame length that the limit cases are computed from.
  EXPECT_EQ(Request("", "").size(), kFrameLen);
  EXPECT_EQ(online_crl::FormatRequest(c.crldpn, c.sn), c.want);
}

INSTANTIATE_TEST_SUITE_P(Cases, RequestTest, ::testing::ValuesIn(kRequestCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct DpNameCase {
  const char* name;
  const char* text;
  const char* want;  // nullptr: no name
  bool common_name_first;
};

constexpr DpNameCase kDpNameCases[] = {
    {"LdapWithAttribute", "ldap://ldap.example.com/CN=crl1,O=Example,C=CN?certificateRevocationList;binary",
     "CN=crl1,O=Example,C=CN", true},
    {"LdapWithoutAttribute", "ldap://ldap.example.com:389/C=CN,O=Example,CN=crl1", "C=CN,O=Example,CN=crl1",
     false},
    {"LdapEmptyPath", "ldap://ldap.example.com/?x", "", false},
    {"LdapNoPath", "ldap://ldap.example.com", nullptr, false},
    {"QuestionMarkInHostIgnored", "ldap://h?x/cn=a?b", "cn=a", true},
    {"LowerCaseCommonName", "ldap://h/cn=a,o=b", "cn=a,o=b", true},
    {"MixedCaseCommonName", "ldap://h/cN=a", "cN=a", true},
    {"CommonNameNeedsEquals", "ldap://h/CNX=a", "CNX=a", false},
    {"LaterUrlInText", "CN=x,O=yldap://h/CN=z?a", "CN=z", true},
    {"DirectoryNameText", "CN=crl1,O=Example,C=CN", "CN=crl1,O=Example,C=CN", true},
    {"UpperCaseSchemeIsNoUrl", "LDAP://h/CN=z", "LDAP://h/CN=z", false},
};

class DpNameTest : public ::testing::TestWithParam<DpNameCase> {};

TEST_P(DpNameTest, NameFromDpText) {
  const DpNameCase& c = GetParam();
  const std::optional<std::string_view> got = online_crl::NameFromDpText(c.text);
  if (c.want == nullptr) {
    EXPECT_FALSE(got.has_value());
    return;
  }
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, c.want);
  // StartsWithCommonName is checked on the extracted name, not on the whole text.
  EXPECT_EQ(online_crl::StartsWithCommonName(*got), c.common_name_first);
}

INSTANTIATE_TEST_SUITE_P(Cases, DpNameTest, ::testing::ValuesIn(kDpNameCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace smx::test
