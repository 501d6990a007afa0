#include "upper/upper.h"
#include "lower/lower.h"  // VIOLATION
