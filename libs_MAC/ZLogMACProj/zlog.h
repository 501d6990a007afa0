/* A zlog-style logging layer over log4cplus: zlog's five calls, so the
 * facade (zara_doza.h) is written against the zlog interface.
 *
 * The configuration file is a log4cplus properties file. A category is a
 * logger that file configures (a "log4cplus.logger.<name>" line). zlog's
 * levels map to log4cplus levels; NOTICE is a level of its own between INFO
 * and WARN, printed "NOTICE" and accepted as "NOTICE" in the file. Every
 * appender's File is passed to autocreatedir (zara_doza.h) before log4cplus
 * opens it, and file appenders append unless the file sets Append=false.
 *
 * Each zlog_init builds a fresh logger hierarchy; zlog_fini closes every
 * appender of it and makes every category handed out since invalid (a record
 * written to such a category is dropped). LOGGING.md describes the file. */
#ifndef ZLOGMACPROJ_ZLOG_H_
#define ZLOGMACPROJ_ZLOG_H_

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A category: opaque, owned by the layer, valid until zlog_fini. */
typedef struct zlog_category_s zlog_category_t;

/* zlog's level numbers. */
typedef enum {
  ZLOG_LEVEL_DEBUG = 20,
  ZLOG_LEVEL_INFO = 40,
  ZLOG_LEVEL_NOTICE = 60,
  ZLOG_LEVEL_WARN = 80,
  ZLOG_LEVEL_ERROR = 100,
  ZLOG_LEVEL_FATAL = 120
} zlog_level;

/* Starts the layer from the properties file `confpath`. Returns 0, or -1 when
 * the layer is already started, `confpath` is NULL or not a readable regular
 * file, or the file names an unknown level or appender class or a logger
 * refers to an appender it does not define. A failed start leaves the layer
 * stopped. */
int zlog_init(const char *confpath);

/* Returns the category for the logger `cname` when the started configuration
 * configures that logger, else NULL (nothing is created). The same name gives
 * the same pointer until zlog_fini. */
zlog_category_t *zlog_get_category(const char *cname);

/* Writes one printf-style record to `category` at zlog level `level`, with
 * the first `filelen` bytes of `file`, the first `funclen` bytes of `func`
 * and `line` as its location. A NULL or stale category, a level outside the
 * table above, or a level below the logger's threshold writes nothing. */
void zlog(zlog_category_t *category, const char *file, size_t filelen, const char *func, size_t funclen,
          long line, int level, const char *format, ...) __attribute__((format(printf, 8, 9)));

/* As zlog, with a hex dump of the `buflen` bytes at `buf` as the message: a
 * first line "<buflen> bytes", then per 16 bytes the offset (8 hex digits),
 * the bytes in hex and their printable ASCII between '|'. */
void hzlog(zlog_category_t *category, const char *file, size_t filelen, const char *func, size_t funclen,
           long line, int level, const void *buf, size_t buflen);

/* Stops the layer: closes every appender and drops the hierarchy. Harmless
 * when not started. */
void zlog_fini(void);

#ifdef __cplusplus
}
#endif

#endif /* ZLOGMACPROJ_ZLOG_H_ */
