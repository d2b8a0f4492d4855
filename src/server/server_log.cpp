/*
 * Builds each log line in full and writes it to standard error under one lock. Request lines pass
 * their method, target and address through printable first; log_line itself escapes nothing, so
 * its callers must do that for outside text.
 */
#include "server/server_log.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace vantorq::server {

namespace {

std::atomic<bool> request_lines{true};

// Keeps a peer's bytes from forging log lines or terminal escapes.
std::string printable(std::string_view text, std::size_t max) {
  std::string out;
  for (const char c : text) {
    // Tested before each byte, so an escape is never cut in half.
    if (out.size() >= max) {
      out += "...";
      break;
    }
    const auto u = static_cast<unsigned char>(c);
    // Space counts as unprintable too (%20), which keeps the space-separated fields of a request
    // line apart.
    if (u < 0x21 || u > 0x7e) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", u);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

void log_line(std::string_view text) {
  static std::mutex mu;
  std::string line = "vantorq-server: ";
  line.append(text);
  line += '\n';
  std::lock_guard lock(mu);
  std::size_t done = 0;
  // write may take only part of the line, so the loop continues from where it stopped; an error
  // drops the rest.
  while (done < line.size()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

void set_request_lines(bool on) { request_lines = on; }

// Without a '?', find gives npos and substr keeps the whole target.
std::string loggable_path(std::string_view target) { return printable(target.substr(0, target.find('?')), 200); }

void log_request(std::string_view method, std::string_view target, int status, double ms, std::string_view address) {
  if (!request_lines) return;
  char took[32];
  std::snprintf(took, sizeof took, "%.1f ms", ms);
  log_line(printable(method, 16) + " " + loggable_path(target) + " " + std::to_string(status) + " " + took + " " +
           printable(address, 64));
}

}  // namespace vantorq::server
