#include "lower/lower.h"

  #  include "lower/inner/inner.h"  // VIOLATION
// #include "upper/upper.h" in a comment is still a directive to the checker
// only when it starts the line.
