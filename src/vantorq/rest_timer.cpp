/*
 * Chooses how long to rest from the exercise and rep count, and runs the countdown as a small
 * state machine over a supplied clock. While running, the end moment is kept and the time left is
 * worked out from it; while paused, the time left is kept instead. Reaching zero changes no state
 * until poll() notices it.
 */
#include "vantorq/rest_timer.h"

#include <cstdio>

#include "vantorq/exercises.h"

namespace vantorq {

using namespace std::chrono;

int rest_seconds(std::string_view exercise, std::optional<int> reps, const RestDefaults& d) {
  // Tested before the reps, so a jump drill of 3 reps gets the jump rest, not the heavy one.
  if (is_plyo(exercise)) return d.jump;
  if (reps && *reps >= 1 && *reps <= 3) return d.heavy;
  if (reps && *reps >= 4 && *reps <= 6) return d.medium;
  return d.light;
}

std::string rest_clock_text(milliseconds left) {
  if (left.count() < 0) left = milliseconds(0);
  // Round up: "0:01" shows until the last millisecond is gone.
  const auto secs = (left.count() + 999) / 1000;
  char buf[32];
  // 125000 ms gives 125 seconds, split into 2 and 5 and shown as 2:05.
  std::snprintf(buf, sizeof buf, "%lld:%02lld", static_cast<long long>(secs / 60), static_cast<long long>(secs % 60));
  return buf;
}

// Calling an empty std::function throws, so an empty source is replaced by the steady clock here.
RestTimer::RestTimer(Source now) : now_(now ? std::move(now) : Source([] { return steady_clock::now(); })) {}

void RestTimer::start(seconds length) {
  length_ = length;
  state_ = State::running;
  ends_ = now_() + length;
}

void RestTimer::toggle_pause() {
  if (state_ == State::running) {
    left_when_paused_ = remaining();
    state_ = State::paused;
  } else if (state_ == State::paused) {
    // The end moment is rebuilt from now, so time spent paused is not counted.
    ends_ = now_() + left_when_paused_;
    state_ = State::running;
  }
}

void RestTimer::add(seconds more) {
  switch (state_) {
    case State::running:
      ends_ += more;
      length_ += more;
      break;
    case State::paused:
      left_when_paused_ += more;
      length_ += more;
      break;
    case State::finished:
      start(more);
      break;
    case State::idle:
      break;
  }
}

void RestTimer::skip() { state_ = State::idle; }

bool RestTimer::poll() {
  if (state_ != State::running || now_() < ends_) return false;
  state_ = State::finished;
  return true;
}

RestTimer::State RestTimer::state() const { return state_; }

milliseconds RestTimer::remaining() const {
  switch (state_) {
    case State::running: {
      auto left = duration_cast<milliseconds>(ends_ - now_());
      return left.count() > 0 ? left : milliseconds(0);
    }
    case State::paused:
      return left_when_paused_;
    default:
      return milliseconds(0);
  }
}

std::string RestTimer::label() const {
  switch (state_) {
    case State::running:
      return "Rest " + rest_clock_text(remaining());
    case State::paused:
      return "Rest " + rest_clock_text(remaining()) + " (paused)";
    case State::finished:
      return "Rest over";
    case State::idle:
      break;
  }
  return {};
}

}  // namespace vantorq
