/* The logging facade: one trace call with four levels, written through the
 * zlog-style layer (zlog.h) to the category "quzo_category" once started.
 *
 * Until zara_doza_init or zara_doza_init_with_config_name succeeds, TRACE
 * returns QUZO_LOG_E_NOT_INITIALIZED at once and writes nothing. Start and stop
 * are called from one thread, before and after the threads that trace. */
#ifndef ZLOGMACPROJ_ZARA_DOZA_H_
#define ZLOGMACPROJ_ZARA_DOZA_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Trace levels. 4 is written as NOTICE, more severe than 3 (INFO). */
#define TRACE_ERROR 1
#define TRACE_WARN 2
#define TRACE_INFO 3
#define TRACE_NOTICE 4

/* The facade's result codes (signed 32-bit); 0 is success. */
static const int32_t QUZO_LOG_E_INIT_FAILED = 0x6002;
static const int32_t QUZO_LOG_E_OUT_OF_MEMORY = 0x6004;
static const int32_t QUZO_LOG_E_BAD_LEVEL = 0x6005;
static const int32_t QUZO_LOG_E_NOT_INITIALIZED = 0x6006;
static const int32_t QUZO_LOG_E_NO_CONFIG = 0x6007;

/* Starts logging from "/usr/lib/zerizud.conf" when that is a regular file,
 * else from the file named by ZLOG_CONF_PATH. Returns 0 (also when already
 * started), QUZO_LOG_E_NO_CONFIG or QUZO_LOG_E_INIT_FAILED. */
int zara_doza_init(void);

/* As zara_doza_init with `path` in place of the default file (NULL means the
 * default file). */
int zara_doza_init_with_config_name(const char *path);

/* Stops logging; TRACE is off again afterwards. Harmless when not started. */
void zara_doza_fini(void);

/* Whether logging is on, so that TRACE writes its records: 1 from a
 * successful start until zara_doza_fini, else 0. Lets a caller skip composing
 * a record that TRACE would drop at once. */
int zara_doza_is_on(void);

/* Writes one printf-style record at `level` (1 to 4). Returns 0,
 * QUZO_LOG_E_NOT_INITIALIZED, QUZO_LOG_E_BAD_LEVEL or
 * QUZO_LOG_E_OUT_OF_MEMORY (also when the text cannot be formatted, e.g. a
 * wide character the locale cannot convert). A NULL format writes nothing. */
int TRACE(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));

/* Writes one hex-dump record of `length` bytes at `level`. Returns 0 (also
 * while logging is off) or QUZO_LOG_E_BAD_LEVEL. NULL data or a negative
 * length writes nothing. */
int TRACE_BINARY(int level, const void *data, int length);

/* Creates every directory named by a prefix of `path` that ends before a '/'
 * (mode 0754, errors ignored); the last component is never created. Returns 0,
 * or -1 for a NULL path (or when no memory is left for the working copy). */
int autocreatedir(const char *path);

#ifdef __cplusplus
}
#endif

#endif /* ZLOGMACPROJ_ZARA_DOZA_H_ */
