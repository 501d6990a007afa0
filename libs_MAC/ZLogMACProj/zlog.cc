// The zlog-style layer over log4cplus (see zlog.h).
#include "libs_MAC/ZLogMACProj/zlog.h"

#include <log4cplus/configurator.h>
#include <log4cplus/helpers/property.h>
#include <log4cplus/hierarchy.h>
#include <log4cplus/logger.h>
#include <log4cplus/loglevel.h>
#include <log4cplus/spi/factory.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "libs_MAC/ZLogMACProj/zara_doza.h"

// A category is a logger of the current hierarchy.
struct zlog_category_s {
  log4cplus::Logger logger;
};

namespace quzo_log {
namespace {

// zlog's NOTICE sits between INFO (20000) and WARN (30000) in log4cplus's
// numbering, so a logger set to NOTICE drops INFO and keeps WARN.
constexpr log4cplus::LogLevel kNoticeLogLevel = 25000;

const log4cplus::tstring& NoticeToString(log4cplus::LogLevel level) {
  static const log4cplus::tstring kNotice = LOG4CPLUS_TEXT("NOTICE");
  static const log4cplus::tstring kNone;  // log4cplus asks for "" when not ours
  return level == kNoticeLogLevel ? kNotice : kNone;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

// log4cplus's own level names are case-insensitive; so is ours.
log4cplus::LogLevel NoticeFromString(const log4cplus::tstring& text) {
  return EqualsIgnoringCase(text, "NOTICE") ? kNoticeLogLevel : log4cplus::NOT_SET_LOG_LEVEL;
}

// Once per process: log4cplus itself, then the NOTICE level. The level
// manager keeps every method pushed, so it must not be pushed again per start.
void EnsureLog4cplus() {
  static std::once_flag once;
  std::call_once(once, [] {
    log4cplus::initialize();
    log4cplus::LogLevelManager& manager = log4cplus::getLogLevelManager();
    manager.pushToStringMethod(NoticeToString);
    manager.pushFromStringMethod(NoticeFromString);
  });
}

bool MapLevel(int zlog_level, log4cplus::LogLevel* out) {
  switch (zlog_level) {
    case ZLOG_LEVEL_DEBUG:
      *out = log4cplus::DEBUG_LOG_LEVEL;
      return true;
    case ZLOG_LEVEL_INFO:
      *out = log4cplus::INFO_LOG_LEVEL;
      return true;
    case ZLOG_LEVEL_NOTICE:
      *out = kNoticeLogLevel;
      return true;
    case ZLOG_LEVEL_WARN:
      *out = log4cplus::WARN_LOG_LEVEL;
      return true;
    case ZLOG_LEVEL_ERROR:
      *out = log4cplus::ERROR_LOG_LEVEL;
      return true;
    case ZLOG_LEVEL_FATAL:
      *out = log4cplus::FATAL_LOG_LEVEL;
      return true;
    default:
      return false;
  }
}

std::string Trim(std::string_view text) {
  const auto not_space = [](char c) { return !std::isspace(static_cast<unsigned char>(c)); };
  auto first = std::find_if(text.begin(), text.end(), not_space);
  auto last = std::find_if(text.rbegin(), text.rend(), not_space).base();
  return first < last ? std::string(first, last) : std::string();
}

std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    out.push_back(Trim(std::string_view(text).substr(start, comma - start)));
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

// The appender that `key` defines ("appender.NAME" gives NAME), or an empty
// view for any other key, an appender's options ("appender.NAME.File")
// included.
std::string_view AppenderName(std::string_view key) {
  if (!key.starts_with("appender.")) return {};
  key.remove_prefix(9);
  if (key.find('.') != std::string_view::npos) return {};
  return key;
}

// PropertyConfigurator with access to its properties after log4cplus has
// expanded ${...} variables and stripped the "log4cplus." prefix, i.e. the
// values it is about to act on. Appender names never contain '.', as in
// log4cplus's own configureAppenders.
class Configurator : public log4cplus::PropertyConfigurator {
 public:
  Configurator(const log4cplus::helpers::Properties& props, log4cplus::Hierarchy& hierarchy)
      : PropertyConfigurator(props, hierarchy) {}

  // log4cplus reports a faulty file only on standard error and carries on
  // with whatever it could read; zlog refuses to start from it. Check what
  // log4cplus would skip: appender classes, logger levels, appender names.
  bool Valid() const {
    std::set<std::string> appender_names;
    for (const std::string& key : properties.propertyNames()) {
      const std::string_view name = AppenderName(key);
      if (name.empty()) continue;
      if (log4cplus::spi::getAppenderFactoryRegistry().get(properties.getProperty(key)) == nullptr) {
        return false;
      }
      appender_names.emplace(name);
    }
    for (const std::string& key : properties.propertyNames()) {
      if (key != "rootLogger" && !key.starts_with("logger.")) continue;
      std::vector<std::string> fields = SplitCommas(properties.getProperty(key));
      const std::string& level = fields.front();
      if (!level.empty() && !EqualsIgnoringCase(level, "INHERITED") &&
          log4cplus::getLogLevelManager().fromString(level) == log4cplus::NOT_SET_LOG_LEVEL) {
        return false;
      }
      for (size_t i = 1; i < fields.size(); ++i) {
        if (!fields[i].empty() && appender_names.count(fields[i]) == 0) return false;
      }
    }
    return true;
  }

  // Creates the directories of every appender's File and makes appending the
  // default, both before configure() opens the files.
  void PrepareFiles() {
    for (const std::string& key : properties.propertyNames()) {
      if (AppenderName(key).empty()) continue;
      const std::string prefix = key + ".";
      if (properties.exists(prefix + "File")) {
        autocreatedir(properties.getProperty(prefix + "File").c_str());
        if (!properties.exists(prefix + "Append")) properties.setProperty(prefix + "Append", "true");
      }
    }
  }

  // The names of the loggers the file configures.
  std::set<std::string> ConfiguredLoggers() const {
    std::set<std::string> names;
    for (const std::string& key : properties.propertyNames()) {
      if (key.starts_with("logger.")) names.insert(key.substr(7));
    }
    return names;
  }
};

struct State {
  std::unique_ptr<log4cplus::Hierarchy> hierarchy;
  std::set<std::string> configured;
  std::map<std::string, std::unique_ptr<zlog_category_s>> categories;

  // Compares addresses only: a stale pointer is never dereferenced.
  bool Owns(const zlog_category_s* category) const {
    for (const auto& entry : categories) {
      if (entry.second.get() == category) return true;
    }
    return false;
  }
};

// Writers hold it shared, start and stop exclusively. The state is a raw
// pointer on purpose: a hierarchy still running at exit must not be torn down
// by a static destructor that may run after log4cplus's own.
std::shared_mutex g_mutex;
State* g_state = nullptr;

bool IsRegularFile(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool ReadFile(const char* path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return false;
  *out = text.str();
  return true;
}

std::string Location(const char* text, size_t len) {
  return text == nullptr ? std::string() : std::string(text, len);
}

// Writes `message` under the shared lock, after checking the category and
// the level. `message` is only called when the record will be written.
template <typename MakeMessage>
void Write(zlog_category_t* category, const char* file, size_t filelen, const char* func, size_t funclen,
           long line, int level, MakeMessage message) {
  if (category == nullptr) return;
  log4cplus::LogLevel log_level;
  if (!MapLevel(level, &log_level)) return;
  try {
    std::shared_lock lock(g_mutex);
    if (g_state == nullptr || !g_state->Owns(category)) return;
    if (!category->logger.isEnabledFor(log_level)) return;
    std::string text;
    if (!message(&text)) return;
    const int line_number = static_cast<int>(std::clamp<long>(line, INT_MIN, INT_MAX));
    category->logger.forcedLog(log_level, text, Location(file, filelen).c_str(), line_number,
                               Location(func, funclen).c_str());
  } catch (...) {
    // zlog's writers return nothing; a record that cannot be built is lost.
  }
}

__attribute__((format(printf, 1, 0))) bool FormatV(const char* format, va_list args, std::string* out) {
  va_list measure;
  va_copy(measure, args);
  const int len = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (len < 0) return false;
  out->resize(static_cast<size_t>(len) + 1);
  va_list fill;
  va_copy(fill, args);
  std::vsnprintf(out->data(), out->size(), format, fill);
  va_end(fill);
  out->resize(static_cast<size_t>(len));
  return true;
}

void AppendHex(uint64_t value, int digits, std::string* out) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out->push_back(kDigits[(value >> shift) & 0xf]);
}

// The layout of `hexdump -C`: offset, sixteen bytes in two groups of eight,
// then the printable ones between bars.
std::string HexDump(const uint8_t* data, size_t len) {
  std::string out = std::to_string(len) + " bytes";
  for (size_t offset = 0; offset < len; offset += 16) {
    const size_t count = std::min<size_t>(16, len - offset);
    out += '\n';
    AppendHex(offset, offset >> 32 != 0 ? 16 : 8, &out);
    out += ' ';
    for (size_t i = 0; i < 16; ++i) {
      if (i == 8) out += ' ';
      out += ' ';
      if (i < count) {
        AppendHex(data[offset + i], 2, &out);
      } else {
        out += "  ";
      }
    }
    out += "  |";
    for (size_t i = 0; i < count; ++i) {
      const uint8_t c = data[offset + i];
      out += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '.';
    }
    out += '|';
  }
  return out;
}

}  // namespace
}  // namespace quzo_log

extern "C" {

int zlog_init(const char* confpath) {
  using namespace quzo_log;
  if (confpath == nullptr) return -1;
  try {
    EnsureLog4cplus();
    std::unique_lock lock(g_mutex);
    if (g_state != nullptr) return -1;
    std::string text;
    if (!IsRegularFile(confpath) || !ReadFile(confpath, &text)) return -1;
    std::istringstream stream(text);
    log4cplus::helpers::Properties props(stream);

    auto state = std::make_unique<State>();
    state->hierarchy = std::make_unique<log4cplus::Hierarchy>();
    Configurator configurator(props, *state->hierarchy);
    if (!configurator.Valid()) return -1;
    configurator.PrepareFiles();
    configurator.configure();
    state->configured = configurator.ConfiguredLoggers();
    g_state = state.release();
    return 0;
  } catch (...) {
    return -1;
  }
}

zlog_category_t* zlog_get_category(const char* cname) {
  using namespace quzo_log;
  if (cname == nullptr) return nullptr;
  try {
    std::unique_lock lock(g_mutex);
    if (g_state == nullptr || g_state->configured.count(cname) == 0) return nullptr;
    std::unique_ptr<zlog_category_s>& slot = g_state->categories[cname];
    if (!slot) slot.reset(new zlog_category_s{g_state->hierarchy->getInstance(cname)});
    return slot.get();
  } catch (...) {
    return nullptr;
  }
}

void zlog(zlog_category_t* category, const char* file, size_t filelen, const char* func, size_t funclen,
          long line, int level, const char* format, ...) {
  if (format == nullptr) return;
  va_list args;
  va_start(args, format);
  quzo_log::Write(category, file, filelen, func, funclen, line, level,
                  [&](std::string* out) { return quzo_log::FormatV(format, args, out); });
  va_end(args);
}

void hzlog(zlog_category_t* category, const char* file, size_t filelen, const char* func, size_t funclen,
           long line, int level, const void* buf, size_t buflen) {
  if (buf == nullptr && buflen != 0) return;
  quzo_log::Write(category, file, filelen, func, funclen, line, level, [&](std::string* out) {
    *out = quzo_log::HexDump(static_cast<const uint8_t*>(buf), buflen);
    return true;
  });
}

void zlog_fini(void) {
  using namespace quzo_log;
  try {
    std::unique_lock lock(g_mutex);
    std::unique_ptr<State> state(g_state);
    g_state = nullptr;
    if (!state) return;
    // Loggers refer to their hierarchy: release them first, then close every
    // appender before the hierarchy goes.
    state->categories.clear();
    state->hierarchy->shutdown();
  } catch (...) {
    // Closing a file cannot be retried from here; the layer is stopped.
  }
}

}  // extern "C"
