// The logging facade (see zara_doza.h), written through the zlog-style layer.
#include "libs_MAC/ZLogMACProj/zara_doza.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "libs_MAC/ZLogMACProj/zara_doza_config_path.h"
#include "libs_MAC/ZLogMACProj/zlog.h"

namespace quzo_log {
namespace {

constexpr char kCategoryName[] = "quzo_category";
constexpr char kConfigPathVariable[] = "ZLOG_CONF_PATH";
constexpr size_t kInitialFormatSize = 4096;

// Records carry the facade's own location, never the caller's: this file's
// name and a fixed line per level, under the names "TRACE" and
// "TRACE_BINARY".
constexpr char kFacadeFile[] = __FILE_NAME__;
constexpr char kTraceFunction[] = "TRACE";
constexpr char kTraceBinaryFunction[] = "TRACE_BINARY";

struct LevelEntry {
  int zlog_level;
  long trace_line;
  long trace_binary_line;
};

// Indexed by trace level - 1. TRACE_NOTICE (4) is written as NOTICE, which is
// more severe than TRACE_INFO (3)'s INFO.
constexpr LevelEntry kLevels[] = {
    {ZLOG_LEVEL_ERROR, 295, 352},   // TRACE_ERROR
    {ZLOG_LEVEL_WARN, 298, 355},    // TRACE_WARN
    {ZLOG_LEVEL_INFO, 301, 358},    // TRACE_INFO
    {ZLOG_LEVEL_NOTICE, 304, 361},  // TRACE_NOTICE
};

const LevelEntry* FindLevel(int level) {
  if (level < TRACE_ERROR || level > TRACE_NOTICE) return nullptr;
  return &kLevels[level - TRACE_ERROR];
}

// The category of "quzo_category"; null while logging is off. Atomic because
// TRACE reads it without a lock while start and stop may (against the rules,
// but without harm) run on another thread; the layer drops records written
// to a category of a stopped configuration.
std::atomic<zlog_category_t*> g_ptr_zlogCategory{nullptr};

// S_ISREG, not a test of one mode bit: the bit of a regular file (0100000) is
// also set in the type of a socket (0140000).
bool IsRegularFile(const char* path) {
  struct stat st;
  return path != nullptr && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

int Start(const char* preferred_path) {
  if (g_ptr_zlogCategory.load() != nullptr) return 0;
  const char* path = preferred_path;
  if (!IsRegularFile(path)) {
    path = getenv(kConfigPathVariable);
    if (path == nullptr || path[0] == '\0' || !IsRegularFile(path)) return QUZO_LOG_E_NO_CONFIG;
  }
  if (zlog_init(path) != 0) return QUZO_LOG_E_INIT_FAILED;
  zlog_category_t* category = zlog_get_category(kCategoryName);
  if (category == nullptr) {
    zlog_fini();
    return QUZO_LOG_E_INIT_FAILED;
  }
  g_ptr_zlogCategory.store(category);
  return 0;
}

// Formats into a buffer of 4096 bytes, doubled until the text fits. Each
// attempt formats from its own copy of `args`: a va_list is consumed by use.
// A buffer that would no longer fit a signed 32-bit count counts as a failed
// allocation. vsnprintf reports an error (an unconvertible wide character, a
// text over INT_MAX) the same way whatever the buffer size, so a larger buffer
// cannot help; that is reported at once, as the allocation failure that
// doubling would end in.
// The format attribute lets the compiler check that `format` reaches
// vsnprintf only from TRACE's checked format argument.
__attribute__((format(printf, 1, 0))) int FormatTrace(const char* format, va_list args,
                                                      std::vector<char>* out) {
  size_t size = kInitialFormatSize;
  for (;;) {
    if (size > static_cast<size_t>(INT32_MAX)) return QUZO_LOG_E_OUT_OF_MEMORY;
    try {
      out->resize(size);
    } catch (const std::bad_alloc&) {
      return QUZO_LOG_E_OUT_OF_MEMORY;
    }
    va_list attempt;
    va_copy(attempt, args);
    const int len = vsnprintf(out->data(), out->size(), format, attempt);
    va_end(attempt);
    if (len < 0) return QUZO_LOG_E_OUT_OF_MEMORY;
    if (static_cast<size_t>(len) < size) return 0;
    while (size <= static_cast<size_t>(len)) size *= 2;
  }
}

}  // namespace

}  // namespace quzo_log

extern "C" {

int zara_doza_init(void) {
  try {
    return quzo_log::Start(zara_doza_default_config_path());
  } catch (...) {
    return QUZO_LOG_E_INIT_FAILED;
  }
}

int zara_doza_init_with_config_name(const char* path) {
  try {
    return quzo_log::Start(path != nullptr ? path : zara_doza_default_config_path());
  } catch (...) {
    return QUZO_LOG_E_INIT_FAILED;
  }
}

void zara_doza_fini(void) {
  quzo_log::g_ptr_zlogCategory.store(nullptr);
  zlog_fini();
}

int zara_doza_is_on(void) { return quzo_log::g_ptr_zlogCategory.load() != nullptr ? 1 : 0; }

int TRACE(int level, const char* format, ...) {
  using namespace quzo_log;
  zlog_category_t* category = g_ptr_zlogCategory.load();
  if (category == nullptr) return QUZO_LOG_E_NOT_INITIALIZED;
  if (format == nullptr) return 0;

  std::vector<char> text;  // released on every path out
  va_list args;
  va_start(args, format);
  const int rc = FormatTrace(format, args, &text);
  va_end(args);
  if (rc != 0) return rc;

  const LevelEntry* entry = FindLevel(level);
  if (entry == nullptr) return QUZO_LOG_E_BAD_LEVEL;
  // The text goes in as an argument of "%s": it is the message as it stands,
  // never a format of its own.
  zlog(category, kFacadeFile, sizeof(kFacadeFile) - 1, kTraceFunction, sizeof(kTraceFunction) - 1,
       entry->trace_line, entry->zlog_level, "%s", text.data());
  return 0;
}

int TRACE_BINARY(int level, const void* data, int length) {
  using namespace quzo_log;
  zlog_category_t* category = g_ptr_zlogCategory.load();
  if (category == nullptr) return 0;
  const LevelEntry* entry = FindLevel(level);
  if (entry == nullptr) return QUZO_LOG_E_BAD_LEVEL;
  if (data == nullptr || length < 0) return 0;
  hzlog(category, kFacadeFile, sizeof(kFacadeFile) - 1, kTraceBinaryFunction,
        sizeof(kTraceBinaryFunction) - 1, entry->trace_binary_line, entry->zlog_level, data,
        static_cast<size_t>(length));
  return 0;
}

int autocreatedir(const char* path) {
  if (path == nullptr) return -1;
  try {
    std::string prefix;
    for (const char* p = path; *p != '\0'; ++p) {
      // Errors are ignored: the directory may exist already, and the empty
      // text before a leading '/' names nothing.
      if (*p == '/' && !prefix.empty()) mkdir(prefix.c_str(), 0754);
      prefix.push_back(*p);
    }
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return 0;
}

}  // extern "C"
