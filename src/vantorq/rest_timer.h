#pragma once
// The rest between sets: how long by the set's work, and a countdown with
// pause, +30 s and skip. Time comes from an injected monotonic source, so the
// countdown is driven and tested without waiting.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vantorq {

// Rest lengths in seconds by the set's work.
struct RestDefaults {
  int heavy = 180;   // 1 to 3 reps
  int medium = 120;  // 4 to 6 reps
  int light = 90;    // every other set
  int jump = 60;     // plyometric drills
};

// The rest after a done set of `exercise` with that many reps (0 or absent:
// an unknown count, treated as "other").
int rest_seconds(std::string_view exercise, std::optional<int> reps, const RestDefaults& d);

// "2:05"; never negative.
std::string rest_clock_text(std::chrono::milliseconds left);

class RestTimer {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Source = std::function<TimePoint()>;

  enum class State { idle, running, paused, finished };

  // `now` defaults to the steady clock.
  explicit RestTimer(Source now = {});

  // Starts (or restarts) a countdown of that length.
  void start(std::chrono::seconds length);
  // Pauses a running countdown or resumes a paused one.
  void toggle_pause();
  // Adds time to a running or paused countdown; a finished one starts again
  // with that much.
  void add(std::chrono::seconds more);
  // Ends the countdown at once without the alarm (or clears "Rest over").
  void skip();

  // Call from a periodic tick: true exactly once, when a running countdown
  // has reached zero (the moment to sound the alarm).
  bool poll();

  State state() const;
  // Time left (zero when idle or finished).
  std::chrono::milliseconds remaining() const;
  // Length of the current countdown, added time included.
  std::chrono::seconds length() const { return length_; }
  // "Rest 1:30", "Rest 1:30 (paused)", "Rest over"; empty when idle.
  std::string label() const;

 private:
  Source now_;
  State state_ = State::idle;
  TimePoint ends_{};
  std::chrono::milliseconds left_when_paused_{0};
  std::chrono::seconds length_{0};
};

}  // namespace vantorq
