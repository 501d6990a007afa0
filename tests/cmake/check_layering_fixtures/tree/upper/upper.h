#include "lower/lower.h"

#include "tests/helper.h"  // VIOLATION
