// Another default configuration file for the logging facade's tests. Programs
// that link zara_doza_config_seam are linked with
// --wrap=zara_doza_default_config_path, so the facade asks this seam for its
// default path. Product programs never link it.
#ifndef SMX_TESTS_LIBS_MAC_ZLOGMACPROJ_CONFIG_PATH_SEAM_H_
#define SMX_TESTS_LIBS_MAC_ZLOGMACPROJ_CONFIG_PATH_SEAM_H_

namespace quzo_log::test {

// Makes `path` the default configuration file in place of
// "/usr/lib/zerizud.conf"; NULL restores the built-in path. The text is
// copied. Call it like the start and stop operations: from one thread, while
// no other thread traces.
void SetDefaultConfigPath(const char* path);

}  // namespace quzo_log::test

#endif  // SMX_TESTS_LIBS_MAC_ZLOGMACPROJ_CONFIG_PATH_SEAM_H_
