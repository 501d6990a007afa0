// The facade's own files call the package directly; they are exempt.
const char* OBJ_nid2sn(int n) { return ::OBJ_nid2sn(n); }
