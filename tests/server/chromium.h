#pragma once
// Headless Chromium driven over its DevTools protocol through a pipe
// (--remote-debugging-pipe: JSON messages ending in a NUL byte on fds 3 and 4).

#include <sys/types.h>

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

namespace vantorq::testing {

class Chromium {
 public:
  // Starts /usr/bin/chromium (or $VANTORQ_CHROMIUM) with a fresh profile and
  // opens one page. Throws std::runtime_error when it doesn't answer.
  Chromium();
  ~Chromium();
  Chromium(const Chromium&) = delete;
  Chromium& operator=(const Chromium&) = delete;

  // Loads the address in the page.
  void open(const std::string& url);
  // Evaluates a JavaScript expression in the page (from the debugger, not by
  // the page itself) and returns its value.
  nlohmann::json eval(const std::string& expression);
  // Waits until the expression is true; false on time-out.
  bool wait_for(const std::string& expression, std::chrono::seconds limit = std::chrono::seconds(60));

 private:
  nlohmann::json call(const std::string& method, const nlohmann::json& params, bool in_page = true);

  TempDir profile_;
  pid_t pid_ = -1;
  int to_browser_ = -1, from_browser_ = -1;
  std::string pending_;
  std::string session_;
  int next_id_ = 1;
};

}  // namespace vantorq::testing
