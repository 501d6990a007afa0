// Fixture for scripts/check_sm_nids: each line marked VIOLATION must be
// reported, no other line may be.
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/objects.h>

EC_GROUP* Curve() { return EC_GROUP_new_by_curve_name(920); }  // VIOLATION
const char* Short(int n) { return OBJ_nid2sn(n); }  // VIOLATION
const char* Long(int n) { return OBJ_nid2ln (n); }  // VIOLATION
ASN1_OBJECT* Obj(int n) { return ::OBJ_nid2obj(n); }  // VIOLATION
int Nid() { return OBJ_txt2nid("sm3") + OBJ_txt2nid("sm4-cbc"); }  // VIOLATION
const EVP_MD* Md() { return EVP_get_digestbynid(922); }  // VIOLATION
const EVP_CIPHER* Cipher() {
  return EVP_get_cipherbynid(  // VIOLATION
      923);
}
/* a block comment ends here */ int AfterComment() { return OBJ_txt2nid("x"); }  // VIOLATION
const char* Literal() { return "a \" quote"; } int n = OBJ_txt2nid("y");  // VIOLATION

// Not reported: qualified facade calls, comments, strings, longer names.
EC_GROUP* Fine() { return smx::EC_GROUP_new_by_curve_name(920); }
// EC_GROUP_new_by_curve_name(920) in a line comment
/* OBJ_nid2sn(920) in a block comment
   that spans OBJ_txt2nid("lines") */
const char* kText = "OBJ_nid2ln(920)";
int OBJ_nid2sn_count = 0;
int my_OBJ_txt2nid(const char*);
