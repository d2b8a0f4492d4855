#pragma once
// Shared pieces of the cloud tests: a store in a temp dir under a fixed clock,
// a local peer, and a transport with a short time-out.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "peer/peer.h"
#include "support/log_entries.h"
#include "support/temp_dir.h"
#include "vantorq/clock.h"
#include "vantorq/net/sync.h"
#include "vantorq/storage.h"

namespace vantorq::testing {

inline Transport quick_transport(std::chrono::milliseconds timeout = std::chrono::milliseconds(1500)) {
  http::Options o;
  o.timeout = timeout;
  return make_http_transport(o);
}

// 2025-01-20 08:15:02 UTC, epoch 1737360902.
inline std::chrono::system_clock::time_point jan20() {
  using namespace std::chrono;
  return sys_days{year{2025} / January / 20} + hours{8} + minutes{15} + seconds{2};
}

// A failure to reach the server, worded for the lifter: "Can't reach the
// server (<the cause>). Check the address and your connection."
inline bool reach_error(const CloudError& e) {
  const std::string m = e.what();
  const std::string tail = "). Check the address and your connection.";
  return e.code() == 0 && m.rfind("Can't reach the server (", 0) == 0 && m.size() > tail.size() + 25 &&
         m.compare(m.size() - tail.size(), tail.size(), tail) == 0;
}

// An address on 127.0.0.1 where nothing listens any more.
inline std::string closed_address() {
  int port;
  {
    Peer gone;
    port = gone.port();
  }
  return "http://127.0.0.1:" + std::to_string(port);
}

class ClockedTest : public ::testing::Test {
 protected:
  ClockedTest() : clk(jan20(), std::chrono::year{2025} / std::chrono::January / 20) { set_clock(&clk); }
  ~ClockedTest() override { set_clock(nullptr); }
  void tick(std::chrono::microseconds dt = std::chrono::seconds(1)) { clk.advance(dt); }

  FixedClock clk;
  TempDir dir;
};

}  // namespace vantorq::testing
