#include "lower/detail.h"
#include <upper/upper.h>
#include "openssl/evp.h"
#include "upper/upper.h"  // VIOLATION
