// Test hooks of the logging facade; product code never calls them.
#ifndef ZLOGMACPROJ_ZARA_DOZA_TESTING_H_
#define ZLOGMACPROJ_ZARA_DOZA_TESTING_H_

namespace quzo_log {

// Makes `path` the default configuration file in place of
// "/usr/lib/zerizud.conf", so tests need not write under /usr/lib; NULL
// restores the built-in path. The text is copied. Call it like the start and
// stop operations: from one thread, while no other thread traces.
void SetDefaultConfigPathForTesting(const char* path);

}  // namespace quzo_log

#endif  // ZLOGMACPROJ_ZARA_DOZA_TESTING_H_
