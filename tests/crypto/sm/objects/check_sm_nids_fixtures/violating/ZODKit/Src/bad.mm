static int fixture = OBJ_txt2nid("1.2.156.10197.1.401");  // VIOLATION
