// Placeholder until the zlog layer lands: logging is always off.
#include "libs_MAC/ZLogMACProj/zara_doza.h"

extern "C" {

int zara_doza_init(void) { return QUZO_LOG_E_NO_CONFIG; }
int zara_doza_init_with_config_name(const char*) { return QUZO_LOG_E_NO_CONFIG; }
void zara_doza_fini(void) {}
int TRACE(int, const char*, ...) { return QUZO_LOG_E_NOT_INITIALIZED; }
int TRACE_BINARY(int, const void*, int) { return 0; }
int autocreatedir(const char* path) { return path == nullptr ? -1 : 0; }

}  // extern "C"
