// Sets TZ for the life of the object and restores the previous value (or
// its absence) afterwards, calling tzset both times so that the C library's
// local-time functions see each change.
#ifndef SMX_TESTS_SUPPORT_SCOPED_TIME_ZONE_H_
#define SMX_TESTS_SUPPORT_SCOPED_TIME_ZONE_H_

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace smx::test {

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> saved_;
};

}  // namespace smx::test

#endif  // SMX_TESTS_SUPPORT_SCOPED_TIME_ZONE_H_
