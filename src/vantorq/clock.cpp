/*
 * Reads the time through one replaceable source. The stamp and epoch functions take their instant
 * from clock(), which returns the clock that set_clock() last stored in a shared atomic pointer,
 * or the built-in system clock while that pointer is null. The instant is then cut to microseconds
 * or whole seconds and returned as text or a number.
 */
#include "vantorq/clock.h"

#include <atomic>
#include <cstdio>
#include <ctime>

namespace vantorq {

namespace {

class SystemClock : public Clock {
 public:
  std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
  Date today() const override {
    std::time_t t = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's struct, so concurrent calls do not share a result buffer.
    localtime_r(&t, &local);
    return Date{std::chrono::year{local.tm_year + 1900}, std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
  }
};

const SystemClock system_clock_instance;
std::atomic<const Clock*> current{nullptr};

}  // namespace

const Clock& clock() {
  const Clock* c = current.load();
  return c ? *c : system_clock_instance;
}

void set_clock(const Clock* c) { current.store(c); }

std::string utc_stamp(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  auto us = time_point_cast<microseconds>(t);
  // floor rounds to the earlier day, so the time of day stays non-negative before 1970: -1 s gives
  // 1969-12-31 and 23:59:59.
  auto day_point = floor<days>(us);
  year_month_day ymd{day_point};
  hh_mm_ss hms{us - day_point};
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%06lldZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()), static_cast<long long>(hms.subseconds().count()));
  return buf;
}

std::string utc_stamp() { return utc_stamp(clock().now()); }

double epoch_now() {
  using namespace std::chrono;
  return static_cast<double>(duration_cast<microseconds>(clock().now().time_since_epoch()).count()) / 1e6;
}

std::string seconds_text(double s) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6f", s);
  return buf;
}

std::int64_t epoch_seconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(clock().now().time_since_epoch()).count();
}

}  // namespace vantorq
