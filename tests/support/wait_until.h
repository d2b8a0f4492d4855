#pragma once
// Waiting for something another thread or process makes happen, with a
// deadline, so that a test whose event never comes fails instead of hanging.

#include <chrono>
#include <thread>

namespace vantorq::testing {

// Looks at `done` every few milliseconds until it holds or `limit` has
// passed; whether it held.
template <class Done>
bool wait_until(Done done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace vantorq::testing
