/*
 * Supplies the built-in default configuration path as a constant C string.
 */
#include "libs_MAC/ZLogMACProj/zara_doza_config_path.h"

extern "C" const char* zara_doza_default_config_path(void) { return "/usr/lib/zerizud.conf"; }
