// The SM object table, its bridge to the package's objects and the smx::
// object lookups. Expected encodings of OIDs come from the package's own OID
// encoder, an implementation independent of our table.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/objects.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "crypto/sm/common/unique_ptr.h"
#include "crypto/sm/objects/obj_facade.h"
#include "crypto/sm/objects/sm_nids.h"
#include "crypto/sm/objects/sm_object_bridge.h"
#include "crypto/sm/objects/sm_object_table.h"

namespace smx {
namespace {

std::string Str(const char* s) { return s == nullptr ? "(null)" : s; }

// DER content octets of a dotted OID, as the package encodes it.
std::vector<uint8_t> PackageOidDer(const char* oid) {
  UniquePtr<ASN1_OBJECT> obj(::OBJ_txt2obj(oid, /*no_name=*/1));
  if (!obj) return {};
  const unsigned char* data = OBJ_get0_data(obj.get());
  return std::vector<uint8_t>(data, data + OBJ_length(obj.get()));
}

std::string OidText(const ASN1_OBJECT* obj) {
  char buf[128];
  const int len = OBJ_obj2txt(buf, sizeof(buf), obj, /*no_name=*/1);
  return len > 0 ? std::string(buf, len) : std::string();
}

// The rows as the system defines them. `package_nid` is the package's own
// object for the OID, or NID_undef where the bridge creates one.
struct Row {
  int nid;
  const char* short_name;
  const char* long_name;
  const char* oid;
  int package_nid;
};

constexpr Row kRows[] = {
    {920, "ChinaSM2256", "prime256v1SM2", "1.2.156.10197.1.301", NID_sm2},
    {921, "ChinaSM2TEST256", "prime256v1SM2TEST", "1.2.156.10197.1.888", NID_undef},
    {922, "sm3", "ChinaSM3", "1.2.156.10197.1.401", NID_sm3},
    {923, "sm4-cbc", "ChinaSM4-CBC", "1.2.156.10197.1.104", NID_undef},
    {924, "sm2-sm3", "ChinaSM2withSM3", "1.2.156.10197.1.501", NID_SM2_with_SM3},
    {925, "sm1-cbc", "ChinaSM1-CBC", "1.2.156.10197.1.102", NID_undef},
    {926, "zuc", "ChinaZUC", "1.2.156.10197.1.105", NID_undef},
    {927, "sm2-sm3-pkcs7", "ChinaSM2withSM3PKCS7", "1.2.156.10197.1.301.1", NID_undef},
    {928, "sm-pkcs7-data", "SM-pkcs7-data", "1.2.156.10197.6.1.4.2.1", NID_undef},
    {930, "sm-pkcs7-signedData", "SM-pkcs7-signed", "1.2.156.10197.6.1.4.2.2", NID_undef},
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.nid << " " << row.short_name; }

class SmObjectRowTest : public testing::TestWithParam<Row> {};

TEST_P(SmObjectRowTest, TableRowMatches) {
  const Row& row = GetParam();
  const SmObject* entry = FindSmObject(row.nid);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->nid, row.nid);
  EXPECT_STREQ(entry->short_name, row.short_name);
  EXPECT_STREQ(entry->long_name, row.long_name);
  EXPECT_STREQ(entry->oid, row.oid);
  EXPECT_EQ(std::vector<uint8_t>(entry->der.begin(), entry->der.end()), PackageOidDer(row.oid));
}

TEST_P(SmObjectRowTest, NumberGivesNames) {
  const Row& row = GetParam();
  EXPECT_STREQ(smx::OBJ_nid2sn(row.nid), row.short_name);
  EXPECT_STREQ(smx::OBJ_nid2ln(row.nid), row.long_name);
}

TEST_P(SmObjectRowTest, NamesAndOidTextGiveNumber) {
  const Row& row = GetParam();
  EXPECT_EQ(smx::OBJ_sn2nid(row.short_name), row.nid);
  EXPECT_EQ(smx::OBJ_ln2nid(row.long_name), row.nid);
  EXPECT_EQ(smx::OBJ_txt2nid(row.short_name), row.nid);
  EXPECT_EQ(smx::OBJ_txt2nid(row.long_name), row.nid);
  EXPECT_EQ(smx::OBJ_txt2nid(row.oid), row.nid);
}

TEST_P(SmObjectRowTest, NumberGivesObjectAndBack) {
  const Row& row = GetParam();
  const ASN1_OBJECT* obj = smx::OBJ_nid2obj(row.nid);
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(OidText(obj), row.oid);
  const unsigned char* data = OBJ_get0_data(obj);
  EXPECT_EQ(std::vector<uint8_t>(data, data + OBJ_length(obj)), PackageOidDer(row.oid));
  EXPECT_EQ(smx::OBJ_obj2nid(obj), row.nid);
}

TEST_P(SmObjectRowTest, DecodedObjectGivesNumber) {
  const Row& row = GetParam();
  // A full DER OBJECT IDENTIFIER, as it arrives in a certificate.
  const std::vector<uint8_t> content = PackageOidDer(row.oid);
  ASSERT_FALSE(content.empty());
  ASSERT_LT(content.size(), 128u);
  std::vector<uint8_t> der = {0x06, static_cast<uint8_t>(content.size())};
  der.insert(der.end(), content.begin(), content.end());
  const unsigned char* p = der.data();
  UniquePtr<ASN1_OBJECT> obj(d2i_ASN1_OBJECT(nullptr, &p, static_cast<long>(der.size())));
  ASSERT_TRUE(obj);
  EXPECT_EQ(smx::OBJ_obj2nid(obj.get()), row.nid);
}

TEST_P(SmObjectRowTest, BridgesToPackageObjectOfSameOid) {
  const Row& row = GetParam();
  const int package_nid = PackageNidFromSmNid(row.nid);
  ASSERT_NE(package_nid, NID_undef);
  if (row.package_nid != NID_undef) {
    EXPECT_EQ(package_nid, row.package_nid);
  } else {
    // Created at run time: above the package's built-in numbers.
    EXPECT_GT(package_nid, NID_SM2_with_SM3);
  }
  EXPECT_EQ(OidText(::OBJ_nid2obj(package_nid)), row.oid);
  EXPECT_EQ(::OBJ_txt2nid(row.oid), package_nid);
  EXPECT_EQ(SmNidFromPackageNid(package_nid), row.nid);
  EXPECT_EQ(ToSystemNid(package_nid), row.nid);
  // The package's own object and names for the OID map to the system number.
  EXPECT_EQ(smx::OBJ_obj2nid(::OBJ_nid2obj(package_nid)), row.nid);
  if (const char* sn = ::OBJ_nid2sn(package_nid)) {
    EXPECT_EQ(smx::OBJ_sn2nid(sn), row.nid) << sn;
  }
  if (const char* ln = ::OBJ_nid2ln(package_nid)) {
    EXPECT_EQ(smx::OBJ_ln2nid(ln), row.nid) << ln;
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, SmObjectRowTest, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& info) {
                           return std::to_string(info.param.nid);
                         });

TEST(SmObjectTableTest, HasElevenRowsInOrder) {
  const auto table = SmObjectTable();
  ASSERT_EQ(table.size(), 11u);
  for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i].nid, 920 + static_cast<int>(i));
  EXPECT_EQ(NID_ChinaSM4_CBC, 923);
  EXPECT_EQ(FindSmObject(919), nullptr);
  EXPECT_EQ(FindSmObject(931), nullptr);
}

TEST(SmObjectFacadeTest, KnownLookups) {
  EXPECT_EQ(smx::OBJ_txt2nid("1.2.156.10197.1.401"), 922);
  EXPECT_EQ(smx::OBJ_sn2nid("sm3"), 922);
  EXPECT_EQ(smx::OBJ_ln2nid("ChinaSM3"), 922);
  EXPECT_STREQ(smx::OBJ_nid2sn(NID_ChinaSM4_CBC), "sm4-cbc");
  EXPECT_STREQ(smx::OBJ_nid2ln(NID_ChinaSM4_CBC), "ChinaSM4-CBC");
  EXPECT_STREQ(smx::OBJ_nid2ln(930), "SM-pkcs7-signed");
}

TEST(SmObjectFacadeTest, PackageSpellingsOfSmObjectsGiveSystemNumbers) {
  EXPECT_EQ(smx::OBJ_sn2nid(SN_sm3), 922);  // "SM3"
  EXPECT_EQ(smx::OBJ_ln2nid(LN_sm3), 922);  // "sm3"
  EXPECT_EQ(smx::OBJ_txt2nid(SN_sm3), 922);
  EXPECT_EQ(smx::OBJ_sn2nid(SN_sm2), 920);
  EXPECT_EQ(smx::OBJ_txt2nid(LN_SM2_with_SM3), 924);
  EXPECT_EQ(smx::OBJ_obj2nid(::OBJ_nid2obj(NID_sm3)), 922);
}

// Our short name "sm4-cbc" is the package's long name of SM4-CBC
// (1.2.156.10197.1.104.2). The facade answers its own indexes; the package's
// lookups keep finding the package's object.
TEST(SmObjectFacadeTest, SharedNameDoesNotShadowPackageObject) {
  EXPECT_EQ(smx::OBJ_sn2nid("sm4-cbc"), 923);
  EXPECT_EQ(smx::OBJ_txt2nid("sm4-cbc"), 923);
  EXPECT_EQ(smx::OBJ_ln2nid("sm4-cbc"), NID_sm4_cbc);
  ASSERT_NE(PackageNidFromSmNid(923), NID_undef);
  EXPECT_EQ(::OBJ_txt2nid("sm4-cbc"), NID_sm4_cbc);
  EXPECT_EQ(::OBJ_sn2nid("sm4-cbc"), NID_undef);
  EXPECT_EQ(::OBJ_ln2nid("ChinaSM4-CBC"), PackageNidFromSmNid(923));
}

TEST(SmObjectFacadeTest, EmptyRowHasNoNamesAndNoObject) {
  // The package's 929 is a brainpool curve: the facade must not fall back to it.
  ASSERT_NE(::OBJ_nid2sn(929), nullptr);
  ERR_clear_error();
  EXPECT_EQ(smx::OBJ_nid2sn(929), nullptr);
  EXPECT_EQ(ERR_GET_REASON(ERR_get_error()), OBJ_R_UNKNOWN_NID);
  EXPECT_EQ(smx::OBJ_nid2ln(929), nullptr);
  EXPECT_EQ(ERR_GET_REASON(ERR_get_error()), OBJ_R_UNKNOWN_NID);
  EXPECT_EQ(smx::OBJ_nid2obj(929), nullptr);
  EXPECT_EQ(ERR_GET_REASON(ERR_get_error()), OBJ_R_UNKNOWN_NID);
  EXPECT_EQ(PackageNidFromSmNid(929), NID_undef);
  EXPECT_EQ(SmNidFromPackageNid(NID_undef), NID_undef);
}

// The package's objects numbered 920 to 930 must never come back with those
// numbers: a brainpoolP160r1 key would pass for one on SM2 curve 921.
class PackageObjectInSmRangeTest : public testing::TestWithParam<int> {};

TEST_P(PackageObjectInSmRangeTest, IsUnknownToFacade) {
  const int package_nid = GetParam();
  const char* sn = ::OBJ_nid2sn(package_nid);
  const char* ln = ::OBJ_nid2ln(package_nid);
  const ASN1_OBJECT* obj = ::OBJ_nid2obj(package_nid);
  ASSERT_NE(sn, nullptr);
  ASSERT_NE(ln, nullptr);
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(smx::OBJ_sn2nid(sn), NID_undef) << sn;
  EXPECT_EQ(smx::OBJ_ln2nid(ln), NID_undef) << ln;
  EXPECT_EQ(smx::OBJ_txt2nid(sn), NID_undef) << sn;
  EXPECT_EQ(smx::OBJ_txt2nid(OidText(obj).c_str()), NID_undef) << sn;
  EXPECT_EQ(smx::OBJ_obj2nid(obj), NID_undef) << sn;
}

INSTANTIATE_TEST_SUITE_P(Numbers, PackageObjectInSmRangeTest, testing::Range(920, 931));

// Numbers outside 920..930 are the package's, answered by the package.
class DelegatedNumberTest : public testing::TestWithParam<int> {};

TEST_P(DelegatedNumberTest, SameAsPackage) {
  const int nid = GetParam();
  EXPECT_EQ(Str(smx::OBJ_nid2sn(nid)), Str(::OBJ_nid2sn(nid)));
  EXPECT_EQ(Str(smx::OBJ_nid2ln(nid)), Str(::OBJ_nid2ln(nid)));
  EXPECT_EQ(smx::OBJ_nid2obj(nid), ::OBJ_nid2obj(nid));
  EXPECT_EQ(PackageNidFromSmNid(nid), NID_undef);
}

INSTANTIATE_TEST_SUITE_P(Numbers, DelegatedNumberTest,
                         testing::Values(NID_undef, 919, 931, NID_X9_62_prime256v1, NID_sha256, NID_sm3,
                                         NID_sm2, 99999));

// Objects outside the SM rows come back with the package's number from every
// kind of lookup.
class DelegatedObjectTest : public testing::TestWithParam<int> {};

TEST_P(DelegatedObjectTest, LookupsGivePackageNumber) {
  const int nid = GetParam();
  const char* sn = ::OBJ_nid2sn(nid);
  const char* ln = ::OBJ_nid2ln(nid);
  const ASN1_OBJECT* obj = ::OBJ_nid2obj(nid);
  ASSERT_NE(sn, nullptr);
  ASSERT_NE(ln, nullptr);
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(smx::OBJ_sn2nid(sn), nid) << sn;
  EXPECT_EQ(smx::OBJ_ln2nid(ln), nid) << ln;
  EXPECT_EQ(smx::OBJ_txt2nid(sn), nid) << sn;
  EXPECT_EQ(smx::OBJ_txt2nid(OidText(obj).c_str()), nid) << sn;
  EXPECT_EQ(smx::OBJ_obj2nid(obj), nid) << sn;
}

INSTANTIATE_TEST_SUITE_P(Numbers, DelegatedObjectTest,
                         testing::Values(931, NID_X9_62_prime256v1, NID_sha256, NID_sm4_cbc, NID_sm4_ecb,
                                         NID_pkcs7_signed, NID_X9_62_id_ecPublicKey));

TEST(SmObjectFacadeTest, OtherNamesDelegate) {
  EXPECT_STREQ(smx::OBJ_nid2sn(931), ::OBJ_nid2sn(931));
  EXPECT_STREQ(smx::OBJ_nid2sn(415), "prime256v1");
  EXPECT_EQ(smx::OBJ_txt2nid("prime256v1"), NID_X9_62_prime256v1);
  EXPECT_EQ(smx::OBJ_txt2nid("SHA256"), NID_sha256);
  EXPECT_EQ(smx::OBJ_txt2nid("2.16.840.1.101.3.4.2.1"), NID_sha256);
  EXPECT_EQ(smx::OBJ_ln2nid("sha256"), NID_sha256);
  EXPECT_EQ(smx::OBJ_obj2nid(::OBJ_nid2obj(NID_sha256)), NID_sha256);
  EXPECT_EQ(smx::OBJ_txt2nid("1.2.156.10197.1.999"), NID_undef);
  EXPECT_EQ(smx::OBJ_txt2nid("no-such-object"), NID_undef);
  EXPECT_EQ(smx::OBJ_sn2nid("SM3 "), NID_undef);
  ERR_clear_error();
}

TEST(SmObjectFacadeTest, NullArgumentsFindNothing) {
  EXPECT_EQ(smx::OBJ_txt2nid(nullptr), NID_undef);
  EXPECT_EQ(smx::OBJ_sn2nid(nullptr), NID_undef);
  EXPECT_EQ(smx::OBJ_ln2nid(nullptr), NID_undef);
  EXPECT_EQ(smx::OBJ_obj2nid(nullptr), NID_undef);
}

TEST(SmObjectBridgeTest, CreatingObjectsLeavesNoErrors) {
  // Every test runs in a fresh process: this call builds the bridge.
  ERR_clear_error();
  EXPECT_EQ(smx::OBJ_txt2nid("1.2.156.10197.1.105"), NID_ChinaZUC);
  EXPECT_EQ(ERR_peek_error(), 0u);
}

}  // namespace
}  // namespace smx
