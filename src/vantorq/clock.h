#pragma once
// The one source of time for the core: tests install their own clock.

#include <chrono>
#include <cstdint>
#include <string>

#include "vantorq/util.h"

namespace vantorq {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point now() const = 0;  // UTC instant
  virtual Date today() const = 0;                                 // local calendar date
};

// The clock in use; the system clock unless a test installed another.
const Clock& clock();
// Install a clock (not owned; must outlive its use). nullptr restores the system clock.
void set_clock(const Clock* c);

// Change stamp of clock().now(): "YYYY-MM-DDTHH:MM:SS.ffffffZ", exactly 27 characters.
std::string utc_stamp();
std::string utc_stamp(std::chrono::system_clock::time_point t);
// Whole seconds since the Unix epoch of clock().now().
std::int64_t epoch_seconds();
// Seconds since the Unix epoch of clock().now(), with microseconds.
double epoch_now();
// Such a moment as stored in a setting: "1767225600.000000".
std::string seconds_text(double s);

// A clock fixed at a given instant and date, movable by tests.
class FixedClock : public Clock {
 public:
  FixedClock(std::chrono::system_clock::time_point t, Date d) : t_(t), d_(d) {}
  std::chrono::system_clock::time_point now() const override { return t_; }
  Date today() const override { return d_; }
  void set(std::chrono::system_clock::time_point t) { t_ = t; }
  void advance(std::chrono::microseconds dt) { t_ += dt; }
  void set_today(Date d) { d_ = d; }

 private:
  std::chrono::system_clock::time_point t_;
  Date d_;
};

}  // namespace vantorq
