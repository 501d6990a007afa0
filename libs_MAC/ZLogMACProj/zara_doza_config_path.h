/* The configuration file the logging facade reads when its start names none
 * and ZLOG_CONF_PATH is unset. A function of its own, in its own object file,
 * so that a test program can put another path in its place at link time
 * (ld --wrap) instead of writing under /usr/lib; products link this one. */
#ifndef ZLOGMACPROJ_ZARA_DOZA_CONFIG_PATH_H_
#define ZLOGMACPROJ_ZARA_DOZA_CONFIG_PATH_H_

#ifdef __cplusplus
extern "C" {
#endif

/* "/usr/lib/zerizud.conf" (get0: a constant text). */
const char *zara_doza_default_config_path(void);

#ifdef __cplusplus
}
#endif

#endif  // ZLOGMACPROJ_ZARA_DOZA_CONFIG_PATH_H_
