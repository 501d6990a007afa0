// Fixture for scripts/check_sm_nids: a clean tree.
#include "crypto/sm/objects/obj_facade.h"
#include "crypto/sm/objects/sm2_curves.h"

namespace smx {

EC_GROUP* Curve() { return smx::EC_GROUP_new_by_curve_name(920); }
const char* Short(int n) { return smx :: OBJ_nid2sn(n); }
int Nid() { return ::smx::OBJ_txt2nid("sm3"); }
// OBJ_nid2ln(920) is answered by the facade.
/* EVP_get_digestbynid(922) and
   EVP_get_cipherbynid(923) need the provider. */
const char* kMessage = "call OBJ_nid2obj(n) through smx";
const char kQuote = '"'; int after_quote = smx::OBJ_txt2nid("zuc");
long long kBig = 1'000'000;
int OBJ_nid2sn_calls = 0;

}  // namespace smx
