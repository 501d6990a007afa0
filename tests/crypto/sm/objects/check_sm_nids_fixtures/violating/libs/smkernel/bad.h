// A direct call inside a macro is reported; a ::smx:: call is not.
#define SMX_FIXTURE_NAME(n) OBJ_nid2sn(n)  // VIOLATION
inline int FixtureNid() { return ::smx::OBJ_txt2nid("sm3"); }
