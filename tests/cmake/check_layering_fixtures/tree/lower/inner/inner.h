#include "lower/lower.h"
#include "lower/inner/inner_detail.h"
